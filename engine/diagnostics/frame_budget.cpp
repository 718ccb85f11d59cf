#include "engine/diagnostics/frame_budget.h"

#include "services/log/program_log.h"

#include <OgreEntity.h>
#include <OgreLogManager.h>
#include <OgreManualObject.h>
#include <OgreMesh.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSimpleRenderable.h>

#include <algorithm>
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

void CFrameBudget::FrameEnded(uint64_t pixels) {
  if (m_Statistics.Counting) {
    ++m_Frames;
    m_Pixels += pixels;
    m_Statistics.FrameEnded();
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
