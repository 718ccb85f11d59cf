// Levels of detail for meshes that are mostly seen small: coarser index buffers over the
// mesh's own vertices, made once by OGRE's mesh LOD generator. The entities of the mesh
// pick their level themselves each frame from the size of their bounding sphere on the
// screen (OGRE's absolute pixel-count strategy), so a few-pixel model draws only the
// vertices the coarse level's indices name. Skeletons, animations and materials are the
// mesh's own and stay as they are.
#pragma once

#include <OgreMesh.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

// One coarser level: used while the mesh's bounding sphere measures less than
// `BelowPixels` across on the screen, keeping `KeptShare` (0..1) of the mesh's distinct
// vertex positions (about the same share of its triangles).
struct TMeshDetailLevel {
  float BelowPixels = 0.0f;
  float KeptShare = 1.0f;
};

// The pixel-count strategy's value for a bounding sphere `pixels` across on the screen:
// OGRE estimates the area in pixels of the disc of the mesh's bounding radius times the
// node's largest derived scale, at the distance of the entity's node.
float PixelCountLodValue(float pixels);

// A mesh of fewer triangles costs little however small it is drawn: it gets no levels.
constexpr size_t kFewestDetailTriangles = 400;

// Adds `levels` (largest BelowPixels first, each keeping less than the one before) to
// meshes. A mesh that has levels already is left alone; a mesh the generator cannot take
// (no sub-meshes, sub-meshes without indices or of other than triangle lists, bad levels, a
// failed reduction) keeps its single level, with a log line, as does a mesh of fewer than
// kFewestDetailTriangles (quietly). The meshes are reduced one after the other on a thread
// of the work's own over copies of their buffers, each reduction's working data
// freed as it ends (a wonder of 40,000 triangles holds some tens of megabytes while it runs);
// the thread that made the work (the one of the render system) copies the buffers and hands
// the levels to the meshes. Until then the meshes draw as they are.
// Logs each mesh's levels and the time taken.
class CMeshDetailWork {
 public:
  // Copies the meshes' buffers and starts the reductions.
  CMeshDetailWork(const std::vector<Ogre::MeshPtr>& meshes, const std::vector<TMeshDetailLevel>& levels);
  // Waits for the reductions that still run; their meshes keep one level.
  ~CMeshDetailWork();
  CMeshDetailWork(const CMeshDetailWork&) = delete;
  CMeshDetailWork& operator=(const CMeshDetailWork&) = delete;

  // Hands the levels of the reductions that have ended to their meshes; with `wait`, waits
  // for the others first. True once every mesh has its levels (or keeps its one level).
  bool Finish(bool wait);
  // The meshes that have coarser levels so far.
  size_t WithLevels() const { return withLevels; }

 private:
  struct TJob;
  size_t pending() const;

  void JoinThreads();

  std::vector<std::unique_ptr<TJob>> jobs;
  std::vector<std::thread> threads;
  std::atomic<size_t> nextJob{0};
  std::chrono::steady_clock::time_point start;
  size_t withLevels = 0;
  double hereCpuMs = 0.0;
  double reduceCpuMs = 0.0;
};

// The whole work for `meshes` at once: how many of them have coarser levels then.
size_t AddMeshDetailLevels(const std::vector<Ogre::MeshPtr>& meshes, const std::vector<TMeshDetailLevel>& levels);
// The same for one mesh: whether it has coarser levels.
bool AddMeshDetailLevels(const Ogre::MeshPtr& mesh, const std::vector<TMeshDetailLevel>& levels);
