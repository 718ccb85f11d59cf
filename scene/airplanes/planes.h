// The airplane set of the wonders layer: loads the airplane scene pack, sorts the models
// into groups by the middle part of their node names ("Plane_<group>_<number>"), and keeps
// the parameters that fade all airplanes out as the view scale changes.
#pragma once

#include "engine/geometry/mesh_detail.h"
#include "engine/scene_objects/power_manager_object.h"
#include "engine/tuning/tuning_listener.h"
#include "scene/airplanes/plane_group.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Ogre {
class SceneNode;
}

struct TContext;

class CPlanes : public CPowerManagerObject, public CTuningControlListener {
 public:
  explicit CPlanes(const TContext* context);
  // Destroys the groups, then the resource group "Planes".
  ~CPlanes() override;

  bool IsChanging() override { return false; }
  // Whether any airplane of any group flies.
  bool IsActive() override;

  // Loads the airplanes of the scene pack under `parent`. Creates the dispatcher and reads
  // the target zones the first time; errors of the pack and of the zones file go on to the
  // caller. Starts making the models' levels of detail (see FinishDetail).
  void Init(const std::string& fileName, Ogre::SceneNode* parent);

  // Gives the airplane models the levels of detail made so far (with `wait`, all of them,
  // waiting for the rest); until then they draw all their triangles. Called every frame;
  // true once nothing is left to do.
  bool FinishDetail(bool wait);

  // The airplanes' fade factor at a view scale (already limited to the controller's bounds):
  // 1 over close views, 0 over the whole globe.
  float FadeFactor(float scale) const;

  // The group name of an airplane node ("Plane_Big_Jet_01" -> "Big_Jet"); empty for a node
  // that is no airplane.
  static std::string GroupNameOf(const std::string& nodeName);

  const TContext* context;
  std::unique_ptr<CMeshDetailWork> detailWork;  // the models' levels of detail, while made
  std::vector<std::unique_ptr<CPlaneGroup>> groups;  // in name order
  CPlaneGroup::TPlaneCreated planeCreated;
  float fadeOutStart = -0.5f;
  float fadeOutLength = 0.25f;
};

// Releases the program's dispatcher and its zones (the next Init reads them again).
void ReleaseDispatcher();
