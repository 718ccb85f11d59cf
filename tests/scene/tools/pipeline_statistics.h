// What each render-queue group of the scene costs the GL, frame by frame: a render-queue
// listener that brackets every group with pipeline-statistics queries (fragment-shader and
// vertex-shader invocations, primitives submitted) and sums them per group. The counts do
// not depend on the machine: they say what a frame asks of any GL. Zero everywhere where the
// driver lacks GL_ARB_pipeline_statistics_query. Header only; the GL library must be loaded
// (the engine's render system loads it).
#pragma once

#include <OgreRenderQueueListener.h>

#include <dlfcn.h>

#include <array>
#include <cstdint>
#include <map>

class PipelineStatistics : public Ogre::RenderQueueListener {
 public:
  struct TCounts {
    uint64_t Fragments = 0;
    uint64_t Vertices = 0;
    uint64_t Primitives = 0;
  };

  PipelineStatistics() {
    void* gl = dlopen("libGL.so.1", RTLD_LAZY | RTLD_NOLOAD);
    if (gl == nullptr) return;
    using Lookup = void* (*)(const unsigned char*);
    auto lookup = reinterpret_cast<Lookup>(dlsym(gl, "glXGetProcAddress"));
    if (lookup == nullptr) return;
    const auto get = [&](const char* name) { return lookup(reinterpret_cast<const unsigned char*>(name)); };
    gen_ = reinterpret_cast<Gen>(get("glGenQueries"));
    begin_ = reinterpret_cast<BeginQuery>(get("glBeginQuery"));
    end_ = reinterpret_cast<EndQuery>(get("glEndQuery"));
    result_ = reinterpret_cast<Result>(get("glGetQueryObjectui64v"));
  }

  // Counting runs between these two (a frame or several).
  bool Counting = false;
  std::map<uint8_t, TCounts> Groups;

  TCounts Total() const {
    TCounts total;
    for (const auto& group : Groups) {
      total.Fragments += group.second.Fragments;
      total.Vertices += group.second.Vertices;
      total.Primitives += group.second.Primitives;
    }
    return total;
  }

  void renderQueueStarted(Ogre::uint8 queueGroupId, const Ogre::String&, bool&) override {
    if (!Counting || !Usable() || active_) return;
    if (queries_[0] == 0) gen_(3, queries_.data());
    for (size_t i = 0; i < kTargets.size(); ++i) begin_(kTargets[i], queries_[i]);
    active_ = true;
    (void)queueGroupId;
  }

  void renderQueueEnded(Ogre::uint8 queueGroupId, const Ogre::String&, bool&) override {
    if (!active_) return;
    active_ = false;
    std::array<uint64_t, 3> counts{};
    for (size_t i = 0; i < kTargets.size(); ++i) {
      end_(kTargets[i]);
      result_(queries_[i], kQueryResult, &counts[i]);
    }
    TCounts& group = Groups[queueGroupId];
    group.Fragments += counts[0];
    group.Vertices += counts[1];
    group.Primitives += counts[2];
  }

 private:
  static constexpr unsigned kQueryResult = 0x8866;  // GL_QUERY_RESULT
  // GL_FRAGMENT_SHADER_INVOCATIONS_ARB, GL_VERTEX_SHADER_INVOCATIONS_ARB,
  // GL_PRIMITIVES_SUBMITTED_ARB
  static constexpr std::array<unsigned, 3> kTargets{0x82F4, 0x82F0, 0x82EF};
  using Gen = void (*)(int, unsigned*);
  using BeginQuery = void (*)(unsigned, unsigned);
  using EndQuery = void (*)(unsigned);
  using Result = void (*)(unsigned, unsigned, uint64_t*);

  bool Usable() const { return gen_ != nullptr && begin_ != nullptr && end_ != nullptr && result_ != nullptr; }

  Gen gen_ = nullptr;
  BeginQuery begin_ = nullptr;
  EndQuery end_ = nullptr;
  Result result_ = nullptr;
  std::array<unsigned, 3> queries_{};
  bool active_ = false;
};
