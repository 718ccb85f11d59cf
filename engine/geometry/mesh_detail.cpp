#include "engine/geometry/mesh_detail.h"

#include "services/log/log_line.h"
#include "services/text/printable_text.h"

#include <MeshLodGenerator/OgreLodConfig.h>
#include <MeshLodGenerator/OgreMeshLodGenerator.h>
#include <OgreException.h>
#include <OgreMath.h>
#include <OgrePixelCountLodStrategy.h>
#include <OgreSubMesh.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <exception>
#include <memory>
#include <string>
#include <thread>

namespace {

// Why the generator cannot take `mesh`, empty when it can: it reads triangle lists through
// their indices and their vertices' positions.
std::string Unfit(const Ogre::MeshPtr& mesh) {
  if (mesh->getNumSubMeshes() == 0) return "it has no sub-meshes";
  for (unsigned short k = 0; k < mesh->getNumSubMeshes(); ++k) {
    const Ogre::SubMesh* sub = mesh->getSubMesh(k);
    if (sub->operationType != Ogre::RenderOperation::OT_TRIANGLE_LIST) {
      return FormatString("sub-mesh %u is no triangle list", static_cast<unsigned>(k));
    }
    if (!sub->indexData || !sub->indexData->indexBuffer || sub->indexData->indexCount < 3) {
      return FormatString("sub-mesh %u has no triangles", static_cast<unsigned>(k));
    }
    const Ogre::VertexData* vertices = sub->useSharedVertices ? mesh->sharedVertexData : sub->vertexData;
    if (!vertices || vertices->vertexCount == 0 ||
        !vertices->vertexDeclaration->findElementBySemantic(Ogre::VES_POSITION)) {
      return FormatString("sub-mesh %u has no vertex positions", static_cast<unsigned>(k));
    }
  }
  return std::string();
}

// The processor time of the calling thread: what the work takes whatever else runs.
double ThreadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

size_t TriangleCount(const Ogre::MeshPtr& mesh) {
  size_t indices = 0;
  for (unsigned short k = 0; k < mesh->getNumSubMeshes(); ++k) indices += mesh->getSubMesh(k)->indexData->indexCount;
  return indices / 3;
}

std::string BadLevels(const std::vector<TMeshDetailLevel>& levels) {
  if (levels.empty()) return "no levels are asked for";
  float pixels = INFINITY;
  float share = 1.0f;
  for (const TMeshDetailLevel& level : levels) {
    // Negated tests catch NaN too.
    if (!(level.BelowPixels > 0.0f && level.BelowPixels < pixels)) {
      return "the levels' pixel sizes do not fall from one level to the next";
    }
    if (!(level.KeptShare > 0.0f && level.KeptShare < share)) {
      return "the levels' shares of vertices do not fall below 1 from one level to the next";
    }
    pixels = level.BelowPixels;
    share = level.KeptShare;
  }
  return std::string();
}

}  // namespace

float PixelCountLodValue(float pixels) { return 0.25f * Ogre::Math::PI * pixels * pixels; }

namespace {

// The generator is a singleton of OGRE's that keeps no state between meshes: one for the
// program, borrowed where the program made one, kept to the end.
Ogre::MeshLodGenerator* Generator() {
  static std::unique_ptr<Ogre::MeshLodGenerator> own;
  Ogre::MeshLodGenerator* generator = Ogre::MeshLodGenerator::getSingletonPtr();
  if (!generator) {
    own = std::make_unique<Ogre::MeshLodGenerator>();
    generator = own.get();
  }
  return generator;
}

std::string TriangleCounts(const Ogre::MeshPtr& mesh) {
  std::string counts;
  for (unsigned short lod = 0; lod < mesh->getNumLodLevels(); ++lod) {
    size_t indices = 0;
    for (unsigned short k = 0; k < mesh->getNumSubMeshes(); ++k) {
      const Ogre::SubMesh* sub = mesh->getSubMesh(k);
      const Ogre::IndexData* data = lod == 0 ? sub->indexData : sub->mLodFaceList[lod - 1];
      indices += data ? data->indexCount : 0;
    }
    counts += FormatString("%s%zu", counts.empty() ? "" : ", ", indices / 3);
  }
  return counts;
}

}  // namespace

// One mesh's reduction: made ready and finished on the thread that made the work, which
// alone reads and writes the mesh's buffers; the reduction itself runs on one of the work's
// threads over copies of the buffers (OGRE's buffer input and output providers).
//
// What runs on that thread is the generator's _process over the buffer providers: the input
// provider reads the copy its constructor took here (positions, normals, indices), the cost,
// collapser and output provider work on the LodData and on plain index arrays, and nothing of
// it calls the log, the resource and mesh managers, a hardware buffer or the GL (those calls
// are in the providers' constructors and in inject, both made here). OGRE's own log calls in
// that code are compiled into debug builds of OGRE only. Engine mutexes are empty in
// Debian's OGRE, so this is what makes the threads safe;
// tests/engine/geometry/mesh_detail_test.cpp records every such call with its thread.
//
// The generator checks two ways. Its OgreAssert checks (an index size other than 16 or 32
// bits, say) throw an exception, which the thread keeps as text. Its plain assert checks
// are compiled in as well: they call __assert_fail, which ends the whole program, and no
// handler catches them. They test the generator's own bookkeeping in the output providers
// and in the outside marker, not the mesh, so they hold for every mesh that Unfit lets
// through: triangle lists with indices and positions, the indices within the vertices (the
// scene packs' loader refuses a list with an index past its vertices). The outside marker
// is not used: the configuration leaves its weight at 0.
struct CMeshDetailWork::TJob {
  Ogre::MeshPtr Mesh;
  Ogre::MeshLodGenerator* Generator = nullptr;
  Ogre::LodConfig Config;
  Ogre::LodCollapseCostPtr Cost;
  Ogre::LodDataPtr Data;
  Ogre::LodInputProviderPtr Input;
  Ogre::LodOutputProviderPtr Output;
  Ogre::LodCollapserPtr Collapser;
  std::atomic<bool> Reduced{false};
  bool Finished = false;
  std::string Error;
  double CpuMs = 0.0;

  void Reduce() {
    const double start = ThreadCpuMs();
    try {
      Generator->_process(Config, Cost.get(), Data.get(), Input.get(), Output.get(), Collapser.get());
    } catch (const std::exception& error) {
      Error = error.what();
    } catch (...) {
      Error = "unknown error";
    }
    // The reduction's working data and its copy of the buffers (the bulk of its memory) go
    // at once, not with the work: the output provider keeps the levels for inject.
    Data.reset();
    Input.reset();
    CpuMs = ThreadCpuMs() - start;
    Reduced = true;
  }
};

namespace {
// The reductions share one thread: each holds a whole mesh's working data while it runs.
constexpr size_t kMostThreads = 1;
}  // namespace

CMeshDetailWork::CMeshDetailWork(const std::vector<Ogre::MeshPtr>& meshes, const std::vector<TMeshDetailLevel>& levels)
    : start(std::chrono::steady_clock::now()) {
  const double startCpu = ThreadCpuMs();
  for (const Ogre::MeshPtr& mesh : meshes) {
    if (!mesh) continue;
    if (mesh->getNumLodLevels() > 1) {
      ++withLevels;
      continue;
    }
    std::string unfit = Unfit(mesh);
    if (unfit.empty()) unfit = BadLevels(levels);
    if (!unfit.empty()) {
      LogMessage(FormatString("Mesh %s keeps its one level of detail: %s.", PrintableText(mesh->getName()).c_str(),
                              unfit.c_str()));
      continue;
    }
    if (TriangleCount(mesh) < kFewestDetailTriangles) continue;
    auto job = std::make_unique<TJob>();
    job->Mesh = mesh;
    job->Config.mesh = mesh;
    job->Config.strategy = Ogre::AbsolutePixelCountLodStrategy::getSingletonPtr();
    // The buffer providers: the reduction works on copies, the mesh takes the result here.
    job->Config.advanced.useBackgroundQueue = true;
    // The vertex normals stay weighed in (the generator's default): without them thin
    // flat parts such as wings and fins go first, and a coarse airplane falls apart.
    for (const TMeshDetailLevel& level : levels) {
      job->Config.createGeneratedLodLevel(PixelCountLodValue(level.BelowPixels), 1.0f - level.KeptShare,
                                          Ogre::LodLevel::VRM_PROPORTIONAL);
    }
    try {
      // The generator is looked up here: the thread touches no singleton of the engine.
      job->Generator = Generator();
      job->Generator->_resolveComponents(job->Config, job->Cost, job->Data, job->Input, job->Output, job->Collapser);
    } catch (const std::exception& error) {
      job->Error = error.what();
      job->Reduced = true;
    }
    jobs.push_back(std::move(job));
  }
  // Each thread takes the next job not yet taken until none is left.
  const size_t count = std::min(kMostThreads, jobs.size());
  for (size_t k = 0; k < count; ++k) {
    threads.emplace_back([this] {
      for (size_t next = nextJob++; next < jobs.size(); next = nextJob++) {
        if (!jobs[next]->Reduced) jobs[next]->Reduce();
      }
    });
  }
  hereCpuMs = ThreadCpuMs() - startCpu;
}

CMeshDetailWork::~CMeshDetailWork() { JoinThreads(); }

void CMeshDetailWork::JoinThreads() {
  for (std::thread& thread : threads) {
    if (thread.joinable()) thread.join();
  }
}

bool CMeshDetailWork::Finish(bool wait) {
  if (pending() == 0) return true;
  const double startCpu = ThreadCpuMs();
  if (wait) JoinThreads();
  for (auto& job : jobs) {
    if (job->Finished || !job->Reduced) continue;
    job->Finished = true;
    const std::string name = PrintableText(job->Mesh->getName());
    if (job->Error.empty()) {
      try {
        job->Output->inject();
        Ogre::MeshLodGenerator::_configureMeshLodUsage(job->Config);
      } catch (const std::exception& error) {
        job->Error = error.what();
      }
    }
    reduceCpuMs += job->CpuMs;
    if (!job->Error.empty()) {
      LogMessage(FormatString("Mesh %s keeps its one level of detail: %s", name.c_str(), job->Error.c_str()));
      job->Mesh->removeLodLevels();
    } else {
      ++withLevels;
      LogMessage(FormatString("Mesh %s: %u levels of detail (%s triangles), %.1f ms of processor time.",
                              name.c_str(), static_cast<unsigned>(job->Mesh->getNumLodLevels()),
                              TriangleCounts(job->Mesh).c_str(), job->CpuMs));
    }
    // The work lets go of the mesh and of what the reduction made: whoever keeps the mesh
    // keeps its levels, and a mesh no one keeps goes now.
    job->Output.reset();
    job->Collapser.reset();
    job->Cost.reset();
    job->Config.mesh.reset();
    job->Mesh.reset();
  }
  hereCpuMs += ThreadCpuMs() - startCpu;
  if (pending() > 0) return false;
  JoinThreads();  // ended with their last job
  LogMessage(FormatString("Levels of detail of %zu meshes after %.1f ms (%.1f ms of processor time on the calling "
                          "thread, %.1f ms on %zu threads of their own).",
                          jobs.size(),
                          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(),
                          hereCpuMs, reduceCpuMs, threads.size()));
  return true;
}

size_t CMeshDetailWork::pending() const {
  size_t count = 0;
  for (const auto& job : jobs) count += job->Finished ? 0 : 1;
  return count;
}

size_t AddMeshDetailLevels(const std::vector<Ogre::MeshPtr>& meshes, const std::vector<TMeshDetailLevel>& levels) {
  CMeshDetailWork work(meshes, levels);
  work.Finish(true);
  return work.WithLevels();
}

bool AddMeshDetailLevels(const Ogre::MeshPtr& mesh, const std::vector<TMeshDetailLevel>& levels) {
  return AddMeshDetailLevels(std::vector<Ogre::MeshPtr>{mesh}, levels) == 1;
}
