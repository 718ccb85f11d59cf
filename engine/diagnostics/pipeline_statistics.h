// What each render-queue group of the scene costs the GL: a render-queue listener that
// brackets every group with pipeline-statistics queries (fragment-shader and vertex-shader
// invocations, primitives submitted) and sums them per group. The counts do not depend on
// the machine: they say what a frame asks of any GL. Zero everywhere where the driver lacks
// GL_ARB_pipeline_statistics_query (the engine does not wrap these queries: they are called
// directly, through the GL library the render system loaded).
//
// Reading a query's result right after its group waits for the GL to finish that group.
// Tools that count a frame or two read at once (ReadBack::AtOnce); a renderer that keeps
// counting reads one frame late (ReadBack::NextFrame): FrameEnded, once a frame, reads the
// counts of the frame before the one that ended, whose work the GL has finished by then,
// and ReadAll waits for the rest.
#pragma once

#include <OgreRenderObjectListener.h>
#include <OgreRenderQueueListener.h>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <vector>

// The GL function of that name from the GL library the render system loaded (never loaded
// here); null without one.
void* GlFunction(const char* name);

class PipelineStatistics : public Ogre::RenderQueueListener, public Ogre::RenderObjectListener {
 public:
  struct TCounts {
    uint64_t Fragments = 0;
    uint64_t Vertices = 0;
    uint64_t Primitives = 0;
    // Samples that passed the depth and stencil tests (GL_SAMPLES_PASSED): what reached the
    // screen. Only counted while CountSamples is on.
    uint64_t Samples = 0;
  };

  enum class ReadBack { AtOnce, NextFrame };

  explicit PipelineStatistics(ReadBack readBack = ReadBack::AtOnce);
  // The query objects go back to the GL (the context must still be there: the engine keeps
  // it until the process ends).
  ~PipelineStatistics() override;

  PipelineStatistics(const PipelineStatistics&) = delete;
  PipelineStatistics& operator=(const PipelineStatistics&) = delete;

  // Groups are counted while this is on (a frame or several).
  bool Counting = false;
  // Also counts the samples that pass the depth test. Off by default: only one sample
  // query may run at a time, and a caller may hold its own.
  bool CountSamples = false;
  // The counts read back so far, summed per group id.
  std::map<uint8_t, TCounts> Groups;

  // When set, the objects of a group are counted apart by account: the scene manager (its
  // render-object listener) tells of every renderable before it is drawn, and a renderable
  // of another account than the one before it closes the queries and opens new ones. Each
  // group starts in account 0.
  std::function<int(Ogre::Renderable&)> Account;
  // When set, called with every count as it is read back: the frame it was drawn in (the
  // frames ended before it), its group and account.
  std::function<void(uint64_t frame, uint8_t group, int account, const TCounts& counts)> Reader;

  // The frames ended so far while counting.
  uint64_t FramesEnded() const { return m_Frame; }

  // The sum over all groups.
  TCounts Total() const;
  // Whether the GL has the queries (else nothing is ever counted).
  bool Usable() const;

  // ReadBack::NextFrame: the end of a frame. The counts of the frame before it are read and
  // added to Groups; those of the frame that just ended stay with the GL for another frame.
  void FrameEnded();
  // Reads every count still outstanding (waits for the GL when it has not finished).
  void ReadAll();

  void renderQueueStarted(Ogre::uint8 queueGroupId, const Ogre::String& invocation, bool& skipThisInvocation) override;
  void renderQueueEnded(Ogre::uint8 queueGroupId, const Ogre::String& invocation, bool& repeatThisInvocation) override;
  void notifyRenderSingleObject(Ogre::Renderable* renderable, const Ogre::Pass* pass,
                                const Ogre::AutoParamDataSource* source, const Ogre::LightList* lights,
                                bool suppressRenderStateChanges) override;

 private:
  using QuerySet = std::array<unsigned, 4>;  // the three statistics, then the samples
  // One bracketed group whose counts the GL still holds.
  struct TPending {
    uint64_t Frame = 0;
    uint8_t Group = 0;
    int Account = 0;
    bool Samples = false;  // the fourth query was run
    QuerySet Queries{};
  };

  using Gen = void (*)(int, unsigned*);
  using Delete = void (*)(int, const unsigned*);
  using BeginQuery = void (*)(unsigned, unsigned);
  using EndQuery = void (*)(unsigned);
  using Result = void (*)(unsigned, unsigned, uint64_t*);

  QuerySet TakeQueries();
  // Opens the queries of a new bracket of `group` in `account`.
  void Open(uint8_t group, int account);
  void Close();
  void Read(const TPending& pending);

  const ReadBack m_ReadBack;
  Gen m_Gen = nullptr;
  Delete m_Delete = nullptr;
  BeginQuery m_Begin = nullptr;
  EndQuery m_End = nullptr;
  Result m_Result = nullptr;
  std::vector<QuerySet> m_Free;      // query sets made and not in use
  std::deque<TPending> m_Pending;    // oldest first
  uint64_t m_Frame = 0;              // frames ended so far
  bool m_Active = false;             // a group is bracketed now
  uint8_t m_Group = 0;               // the group bracketed now
  int m_Account = 0;                 // its account
  bool m_Samples = false;            // the bracket open now counts samples
};
