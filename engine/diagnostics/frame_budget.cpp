#include "engine/diagnostics/frame_budget.h"

#include "services/log/program_log.h"

#include <OgreEntity.h>
#include <OgreLogManager.h>
#include <OgreManualObject.h>
#include <OgreMesh.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSimpleRenderable.h>
#include <OgreSubEntity.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// The label of one object: its mesh, else its material, else its kind.
std::string ObjectLabel(const Ogre::MovableObject& object) {
  if (const auto* entity = dynamic_cast<const Ogre::Entity*>(&object)) {
    if (entity->getMesh()) return entity->getMesh()->getName();
  }
  if (const auto* simple = dynamic_cast<const Ogre::SimpleRenderable*>(&object)) {
    if (simple->getMaterial()) return simple->getMaterial()->getName();
  }
  if (const auto* manual = dynamic_cast<const Ogre::ManualObject*>(&object)) {
    if (!manual->getSections().empty()) return manual->getSections().front()->getMaterialName();
  }
  return object.getMovableType();
}

}  // namespace

std::unique_ptr<CFrameBudget> CFrameBudget::FromEnvironment(const char* path, Ogre::SceneManager* scene) {
  if (path == nullptr || path[0] == '\0' || scene == nullptr) return nullptr;
  return std::make_unique<CFrameBudget>(path, scene);
}

CFrameBudget::CFrameBudget(std::string path, Ogre::SceneManager* scene) : m_Path(std::move(path)), m_Scene(scene) {
  m_Scene->addRenderQueueListener(&m_Statistics);
  if (Ogre::LogManager* logs = Ogre::LogManager::getSingletonPtr()) {
    std::lock_guard<std::recursive_mutex> lock(ProgramLogMutex());
    m_Log = logs->getDefaultLog();
    if (m_Log != nullptr) m_Log->addListener(this);
  }
  LogMessage(FormatString("Frame budget: %s per render-queue group, from the end of the start-up%s", m_Path.c_str(),
                          m_Statistics.Usable() ? "" : " (the GL has no pipeline statistics: every count is 0)"));
}

CFrameBudget::~CFrameBudget() {
  // The scene may be half taken down by now: the labels of the last write stay.
  if (m_Statistics.Counting) WriteTable(false);
  CloseTrace();
  m_Scene->removeRenderQueueListener(&m_Statistics);
  std::lock_guard<std::recursive_mutex> lock(ProgramLogMutex());
  // Only from the log it was added to, and only while that log is still the default one.
  if (m_Log != nullptr) {
    Ogre::LogManager* logs = Ogre::LogManager::getSingletonPtr();
    if (logs != nullptr && logs->getDefaultLog() == m_Log) m_Log->removeListener(this);
  }
}

void CFrameBudget::messageLogged(const Ogre::String& message, Ogre::LogMessageLevel, bool, const Ogre::String&,
                                 bool&) {
  // Any thread may log: only a flag is set here.
  if (message.compare(0, std::strlen(kStartupEndLine), kStartupEndLine) == 0) m_StartRequested = true;
}

void CFrameBudget::StartMeasuring() { m_StartRequested = true; }

bool CFrameBudget::TraceFrames(const std::string& path, const std::string& layers) {
  CloseTrace();
  std::vector<std::pair<std::string, std::regex>> parsed;
  size_t start = 0;
  while (start < layers.size()) {
    size_t end = layers.find(';', start);
    if (end == std::string::npos) end = layers.size();
    const std::string item = layers.substr(start, end - start);
    start = end + 1;
    if (item.empty()) continue;
    const size_t eq = item.find('=');
    if (eq == std::string::npos || eq == 0) {
      LogMessage(FormatString("Frame trace: the layer \"%s\" is no name=regex", item.c_str()));
      return false;
    }
    try {
      parsed.emplace_back(item.substr(0, eq), std::regex(item.substr(eq + 1)));
    } catch (const std::regex_error& e) {
      LogMessage(FormatString("Frame trace: the layer \"%s\" does not read: %s", item.c_str(), e.what()));
      return false;
    }
  }
  m_Trace = std::fopen(path.c_str(), "w");
  if (m_Trace == nullptr) {
    LogMessage(FormatString("Frame trace: cannot write %s: %s", path.c_str(), std::strerror(errno)));
    return false;
  }
  m_Layers = std::move(parsed);
  m_AccountNames.assign(m_Layers.size() + 1, {});
  std::fprintf(m_Trace, "# frame pixels %s", FrameTagColumns.c_str());
  for (const auto& layer : m_Layers) std::fprintf(m_Trace, " %s", layer.first.c_str());
  std::fprintf(m_Trace, " other");
  for (const auto& layer : m_Layers) std::fprintf(m_Trace, " %s_passed", layer.first.c_str());
  std::fprintf(m_Trace, " other_passed\n");
  m_Statistics.Account = [this](Ogre::Renderable& renderable) { return AccountOf(renderable); };
  m_Statistics.Reader = [this](uint64_t frame, uint8_t, int account, const PipelineStatistics::TCounts& counts) {
    TTraceFrame& traced = m_TraceFrames[frame];
    traced.Fragments.resize(m_Layers.size() + 1, 0);
    traced.Samples.resize(m_Layers.size() + 1, 0);
    traced.Fragments[static_cast<size_t>(account)] += counts.Fragments;
    traced.Samples[static_cast<size_t>(account)] += counts.Samples;
  };
  m_Statistics.CountSamples = true;
  m_Scene->addRenderObjectListener(&m_Statistics);
  LogMessage(FormatString("Frame trace: %s, a line per frame for %zu layers", path.c_str(), m_Layers.size()));
  return true;
}

int CFrameBudget::AccountOf(Ogre::Renderable& renderable) {
  const auto known = m_Accounts.find(&renderable);
  if (known != m_Accounts.end()) return known->second;
  std::string name;
  if (auto* sub = dynamic_cast<Ogre::SubEntity*>(&renderable)) {
    if (sub->getParent() != nullptr) name = sub->getParent()->getName();
  } else if (auto* object = dynamic_cast<Ogre::MovableObject*>(&renderable)) {
    name = object->getName();
  }
  int account = 0;
  for (size_t i = 0; i < m_Layers.size(); ++i) {
    if (!name.empty() && std::regex_match(name, m_Layers[i].second)) {
      account = static_cast<int>(i + 1);
      break;
    }
  }
  std::string shape;
  for (const char c : name) {
    if (!std::isdigit(static_cast<unsigned char>(c))) shape += c;
  }
  ++m_AccountNames[static_cast<size_t>(account)][shape.empty() ? "(unnamed)" : shape];
  m_Accounts.emplace(&renderable, account);
  return account;
}

void CFrameBudget::FlushTrace(uint64_t frame) {
  if (m_Trace == nullptr) return;
  bool wrote = false;
  while (!m_TraceFrames.empty() && m_TraceFrames.begin()->first < frame) {
    const auto entry = m_TraceFrames.begin();
    TTraceFrame& traced = entry->second;
    traced.Fragments.resize(m_Layers.size() + 1, 0);
    traced.Samples.resize(m_Layers.size() + 1, 0);
    std::fprintf(m_Trace, "%llu %llu %s", static_cast<unsigned long long>(entry->first),
                 static_cast<unsigned long long>(traced.Pixels), traced.Tag.c_str());
    for (size_t i = 1; i < traced.Fragments.size(); ++i) {
      std::fprintf(m_Trace, " %llu", static_cast<unsigned long long>(traced.Fragments[i]));
    }
    std::fprintf(m_Trace, " %llu", static_cast<unsigned long long>(traced.Fragments[0]));
    for (size_t i = 1; i < traced.Samples.size(); ++i) {
      std::fprintf(m_Trace, " %llu", static_cast<unsigned long long>(traced.Samples[i]));
    }
    std::fprintf(m_Trace, " %llu\n", static_cast<unsigned long long>(traced.Samples[0]));
    m_TraceFrames.erase(entry);
    wrote = true;
  }
  // Whoever reads the trace while the renderer runs (the screenshots of bench/life_in_view.sh
  // are named by its clock) sees every frame as it ends, not a buffer's worth later.
  if (wrote) std::fflush(m_Trace);
}

void CFrameBudget::CloseTrace() {
  if (m_Trace == nullptr) return;
  m_Statistics.ReadAll();
  FlushTrace(m_Statistics.FramesEnded());
  for (size_t account = 0; account < m_AccountNames.size(); ++account) {
    std::fprintf(m_Trace, "# %s:", account == 0 ? "other" : m_Layers[account - 1].first.c_str());
    for (const auto& name : m_AccountNames[account]) std::fprintf(m_Trace, " %s x%d", name.first.c_str(), name.second);
    std::fprintf(m_Trace, "\n");
  }
  std::fclose(m_Trace);
  m_Trace = nullptr;
  m_Scene->removeRenderObjectListener(&m_Statistics);
  m_Statistics.Account = nullptr;
  m_Statistics.Reader = nullptr;
  m_Statistics.CountSamples = false;
}

void CFrameBudget::FrameEnded(uint64_t pixels) {
  if (m_Statistics.Counting) {
    ++m_Frames;
    m_Pixels += pixels;
    if (m_Trace != nullptr) {
      // The frame that has just ended is the one counted since the last call.
      TTraceFrame& traced = m_TraceFrames[m_Statistics.FramesEnded()];
      traced.Pixels = pixels;
      traced.Tag = FrameTag ? FrameTag() : std::string("-");
    }
    m_Statistics.FrameEnded();
    // The frames before the one that ended are read back in full.
    if (m_Statistics.FramesEnded() >= 1) FlushTrace(m_Statistics.FramesEnded() - 1);
    const auto now = std::chrono::steady_clock::now();
    if (std::chrono::duration<double>(now - m_LastWrite).count() >= WriteEverySeconds) Write();
  } else if (m_StartRequested) {
    m_Statistics.Counting = true;
    m_LastWrite = std::chrono::steady_clock::now();
  }
}

std::map<uint8_t, std::string> CFrameBudget::GroupLabels() const {
  std::map<uint8_t, std::map<std::string, int>> found;
  std::function<void(const Ogre::SceneNode&)> visit = [&](const Ogre::SceneNode& node) {
    for (const Ogre::MovableObject* object : node.getAttachedObjects()) {
      if (object->isVisible()) ++found[object->getRenderQueueGroup()][ObjectLabel(*object)];
    }
    for (const Ogre::Node* child : node.getChildren()) visit(static_cast<const Ogre::SceneNode&>(*child));
  };
  visit(*m_Scene->getRootSceneNode());
  std::map<uint8_t, std::string> labels;
  for (const auto& group : found) {
    std::vector<std::pair<std::string, int>> names(group.second.begin(), group.second.end());
    std::stable_sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::string& label = labels[group.first];
    const size_t shown = std::min<size_t>(names.size(), 3);
    for (size_t i = 0; i < shown; ++i) {
      if (i > 0) label += ", ";
      label += names[i].first;
      if (names[i].second > 1) label += " x" + std::to_string(names[i].second);
    }
    if (names.size() > shown) label += FormatString(", +%zu more", names.size() - shown);
  }
  return labels;
}

bool CFrameBudget::Write() { return WriteTable(true); }

bool CFrameBudget::WriteTable(bool refreshLabels) {
  m_LastWrite = std::chrono::steady_clock::now();
  // Every count of the frames measured so far (the last frame's wait for the GL: once per write).
  m_Statistics.ReadAll();
  const double frames = static_cast<double>(std::max<uint64_t>(m_Frames, 1));
  const double pixels = m_Frames > 0 ? static_cast<double>(m_Pixels) / static_cast<double>(m_Frames) : 0.0;
  const auto perPixel = [pixels](double count) { return pixels > 0.0 ? count / pixels : 0.0; };
  if (refreshLabels) m_Labels = GroupLabels();
  const std::map<uint8_t, std::string>& labels = m_Labels;

  const std::string temporary = m_Path + ".part";
  std::FILE* file = std::fopen(temporary.c_str(), "w");
  if (file == nullptr) {
    if (!m_WriteFailed) {
      LogMessage(FormatString("Frame budget: cannot write %s: %s", temporary.c_str(), std::strerror(errno)));
    }
    m_WriteFailed = true;
    return false;
  }
  std::fprintf(file,
               "# Frame budget: means per frame over %llu frames after the start-up, %.0f pixels a frame. "
               "fragments: fragment-shader invocations (llvmpipe counts them before the early depth and stencil "
               "tests, so hidden fragments count too); fragments_per_pixel: fragments over the frame's pixels "
               "(overdraw); vertices: vertex-shader invocations; primitives: primitives submitted.\n",
               static_cast<unsigned long long>(m_Frames), pixels);
  std::fprintf(file, "%-6s %14s %19s %12s %12s  %s\n", "group", "fragments", "fragments_per_pixel", "vertices",
               "primitives", "objects");
  for (const auto& group : m_Statistics.Groups) {
    const PipelineStatistics::TCounts& counts = group.second;
    // Groups that drew nothing in any frame (empty ones) are left out.
    if (counts.Fragments == 0 && counts.Vertices == 0 && counts.Primitives == 0) continue;
    const auto label = labels.find(group.first);
    std::fprintf(file, "%-6u %14.0f %19.3f %12.0f %12.0f  %s\n", static_cast<unsigned>(group.first),
                 static_cast<double>(counts.Fragments) / frames, perPixel(static_cast<double>(counts.Fragments) / frames),
                 static_cast<double>(counts.Vertices) / frames, static_cast<double>(counts.Primitives) / frames,
                 label != labels.end() ? label->second.c_str() : "-");
  }
  const PipelineStatistics::TCounts total = m_Statistics.Total();
  std::fprintf(file, "%-6s %14.0f %19.3f %12.0f %12.0f\n", "total", static_cast<double>(total.Fragments) / frames,
               perPixel(static_cast<double>(total.Fragments) / frames), static_cast<double>(total.Vertices) / frames,
               static_cast<double>(total.Primitives) / frames);
  const bool written = std::fclose(file) == 0 && std::rename(temporary.c_str(), m_Path.c_str()) == 0;
  if (!written && !m_WriteFailed) LogMessage(FormatString("Frame budget: cannot write %s", m_Path.c_str()));
  m_WriteFailed = !written;
  return written;
}
