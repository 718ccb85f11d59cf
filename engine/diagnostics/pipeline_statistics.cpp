#include "engine/diagnostics/pipeline_statistics.h"

#include <dlfcn.h>

namespace {

constexpr unsigned kQueryResult = 0x8866;  // GL_QUERY_RESULT
// GL_FRAGMENT_SHADER_INVOCATIONS_ARB, GL_VERTEX_SHADER_INVOCATIONS_ARB,
// GL_PRIMITIVES_SUBMITTED_ARB, in the order of TCounts.
constexpr std::array<unsigned, 3> kTargets{0x82F4, 0x82F0, 0x82EF};
constexpr unsigned kSamplesPassed = 0x8914;  // GL_SAMPLES_PASSED

}  // namespace

void* GlFunction(const char* name) {
  void* gl = dlopen("libGL.so.1", RTLD_LAZY | RTLD_NOLOAD);
  if (gl == nullptr) return nullptr;
  using Lookup = void* (*)(const unsigned char*);
  auto lookup = reinterpret_cast<Lookup>(dlsym(gl, "glXGetProcAddress"));
  dlclose(gl);  // only drops the reference taken above: the render system keeps the library
  return lookup != nullptr ? lookup(reinterpret_cast<const unsigned char*>(name)) : nullptr;
}

PipelineStatistics::PipelineStatistics(ReadBack readBack) : m_ReadBack(readBack) {
  m_Gen = reinterpret_cast<Gen>(GlFunction("glGenQueries"));
  m_Delete = reinterpret_cast<Delete>(GlFunction("glDeleteQueries"));
  m_Begin = reinterpret_cast<BeginQuery>(GlFunction("glBeginQuery"));
  m_End = reinterpret_cast<EndQuery>(GlFunction("glEndQuery"));
  m_Result = reinterpret_cast<Result>(GlFunction("glGetQueryObjectui64v"));
}

PipelineStatistics::~PipelineStatistics() {
  if (!Usable() || m_Delete == nullptr) return;
  if (m_Active) Close();
  for (const TPending& pending : m_Pending) m_Free.push_back(pending.Queries);
  for (const QuerySet& set : m_Free) m_Delete(static_cast<int>(set.size()), set.data());
}

PipelineStatistics::TCounts PipelineStatistics::Total() const {
  TCounts total;
  for (const auto& group : Groups) {
    total.Fragments += group.second.Fragments;
    total.Vertices += group.second.Vertices;
    total.Primitives += group.second.Primitives;
    total.Samples += group.second.Samples;
  }
  return total;
}

bool PipelineStatistics::Usable() const {
  return m_Gen != nullptr && m_Begin != nullptr && m_End != nullptr && m_Result != nullptr;
}

void PipelineStatistics::FrameEnded() {
  ++m_Frame;
  // The frame before the one that ended: m_Frame - 2 and older.
  while (!m_Pending.empty() && m_Pending.front().Frame + 2 <= m_Frame) {
    Read(m_Pending.front());
    m_Pending.pop_front();
  }
}

void PipelineStatistics::ReadAll() {
  // A group still bracketed has no result yet: it stays.
  const size_t open = m_Active ? 1 : 0;
  while (m_Pending.size() > open) {
    Read(m_Pending.front());
    m_Pending.pop_front();
  }
}

void PipelineStatistics::renderQueueStarted(Ogre::uint8 queueGroupId, const Ogre::String&, bool& skipThisInvocation) {
  // A group that another listener skips does not end: it is not bracketed.
  if (!Counting || skipThisInvocation || m_Active || !Usable()) return;
  Open(queueGroupId, 0);
}

void PipelineStatistics::renderQueueEnded(Ogre::uint8, const Ogre::String&, bool&) {
  if (!m_Active) return;
  Close();
  if (m_ReadBack == ReadBack::AtOnce) ReadAll();
}

void PipelineStatistics::notifyRenderSingleObject(Ogre::Renderable* renderable, const Ogre::Pass*,
                                                  const Ogre::AutoParamDataSource*, const Ogre::LightList*, bool) {
  if (!m_Active || !Account || renderable == nullptr) return;
  const int account = Account(*renderable);
  if (account == m_Account) return;
  const uint8_t group = m_Group;
  Close();
  Open(group, account);
}

void PipelineStatistics::Open(uint8_t group, int account) {
  TPending pending;
  pending.Frame = m_Frame;
  pending.Group = group;
  pending.Account = account;
  pending.Queries = TakeQueries();
  for (size_t i = 0; i < kTargets.size(); ++i) m_Begin(kTargets[i], pending.Queries[i]);
  pending.Samples = CountSamples;
  if (pending.Samples) m_Begin(kSamplesPassed, pending.Queries[3]);
  m_Pending.push_back(pending);
  m_Samples = pending.Samples;
  m_Active = true;
  m_Group = group;
  m_Account = account;
}

void PipelineStatistics::Close() {
  m_Active = false;
  for (const unsigned target : kTargets) m_End(target);
  if (m_Samples) m_End(kSamplesPassed);
  m_Samples = false;
}

PipelineStatistics::QuerySet PipelineStatistics::TakeQueries() {
  if (!m_Free.empty()) {
    const QuerySet set = m_Free.back();
    m_Free.pop_back();
    return set;
  }
  QuerySet set{};
  m_Gen(static_cast<int>(set.size()), set.data());
  return set;
}

void PipelineStatistics::Read(const TPending& pending) {
  std::array<uint64_t, 4> counts{};
  for (size_t i = 0; i < kTargets.size(); ++i) m_Result(pending.Queries[i], kQueryResult, &counts[i]);
  if (pending.Samples) m_Result(pending.Queries[3], kQueryResult, &counts[3]);
  const TCounts read{counts[0], counts[1], counts[2], counts[3]};
  TCounts& group = Groups[pending.Group];
  group.Fragments += read.Fragments;
  group.Vertices += read.Vertices;
  group.Primitives += read.Primitives;
  group.Samples += read.Samples;
  m_Free.push_back(pending.Queries);
  if (Reader) Reader(pending.Frame, pending.Group, pending.Account, read);
}
