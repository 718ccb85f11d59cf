// A group of airplanes of one model: the flight and contrail parameters of its airplanes,
// and the frame by frame work of keeping up to MaxActivePlanes of them in the air: starting
// hidden airplanes, making copies when all fly, ending flights once their time is over and
// the airplane is out of sight, and drawing the contrails of all of them as one mesh.
#pragma once

#include "engine/tuning/tuning_listener.h"
#include "scene/airplanes/plane.h"

#include <OgreMaterial.h>
#include <OgreMesh.h>
#include <OgreRenderable.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Ogre {
class Entity;
class SceneNode;
}  // namespace Ogre

struct TContext;

// The contrail parameters of a group (see CPlaneGroup::AddToTuning).
struct TTraceParams {
  float Len = 100.0f;        // segment length
  uint32_t Count = 40;       // points of a new chain, at least 2
  float BaseWidth = 30.0f;
  float Tiles = 8.0f;
  float TCSpeed = 0.0f;
  float TCParam = 0.0f;
  float Alpha = 0.0f;
  float Frequency = 0.0f;
  float Strength = 0.0f;
};

// One contrail vertex as the mesh holds it (24 bytes).
struct TTraceVertex {
  float x, y, z;
  uint8_t r, g, b, a;
  float u, v;
};
static_assert(sizeof(TTraceVertex) == 24, "contrail vertex layout");

// Writes the ribbon of one chain: two vertices per point (from `vertices[v]`) and six
// indices per segment (from `indices[k]`); v and k move on. Segments clear at both ends
// draw nothing and are left out, and so are the points no drawn segment uses.
void FillTraceRibbon(const TTrace& trace, const TTraceParams& params, const Ogre::Vector3& camera,
                     TTraceVertex* vertices, uint16_t* indices, size_t& v, size_t& k);

class CPlaneGroup : public CTuningControlListener {
 public:
  using TPlaneCreated = std::function<void(CPlane*)>;

  CPlaneGroup(const std::string& name, const TContext* context, Ogre::SceneNode* parentNode);
  // Takes the airplanes out of the object picker, then releases them and the contrails.
  ~CPlaneGroup() override;

  // Registers the group's parameters with the context's tuning tree.
  void AddToTuning();
  // Makes an airplane of a loaded model (the node's first object must be an entity).
  void AddPlane(Ogre::SceneNode* node);
  // One frame of the group.
  void Update();
  // Fades the group's airplanes and contrails.
  void SetBaseAlpha(float factor);

  // Contrails (plane_traces.cpp).
  void UpdateTraces();
  void CreateTraces(size_t n);
  void CreateTracesMaterial(const std::string& name);

  // The number of airplanes in flight.
  size_t FlyingCount() const;

  std::string name;
  // Tuning values.
  float radiusLow = 0.0f, radiusHigh = 0.0f;
  float speedLow = 0.0f, speedHigh = 0.0f;
  float angleSpeed = 0.0f;
  float planeScale = 1.3f;
  float rollAngle = 10.0f;
  float minFlightTime = 30.0f;
  float maxFlightTime = 300.0f;
  float timeBeforeHide = 10.0f;
  uint32_t maxActivePlanes = 30;
  TTraceParams trace;

  std::vector<std::shared_ptr<CPlane>> airplanes;
  TPlaneCreated planeCreated;

  std::string tracesName;
  Ogre::MeshPtr tracesMesh;
  Ogre::Entity* tracesEntity = nullptr;
  Ogre::MaterialPtr tracesMaterial;
  size_t tracesCapacity = 0;
  bool tracesWithoutMaterial = false;  // the template material is missing: no contrails

  uint8_t renderQueue = 50;
  // The contrails' draw priority within that render queue group, one of each group's own
  // (CPlanes gives them out): the ribbons of all groups hang from one node and so lie, for
  // the engine, at one depth, and it would blend those of one priority in the order of
  // their passes' places in memory, which changes from run to run where two groups' ribbons
  // cross.
  uint16_t tracesPriority = Ogre::Renderable::DEFAULT_PRIORITY;
  bool enabled = true;
  bool stopping = false;
  bool unique = false;
  const TContext* context;
  Ogre::SceneNode* parentNode;

 private:
  // Registers a new airplane: tuning, picker, callback.
  void Adopt(const std::shared_ptr<CPlane>& plane);
};
