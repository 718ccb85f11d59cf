// The wonders layer: the world's wonders and landmarks standing on the globe (the small and
// animated ones merged into batches by an entity manager that plays their animations near
// the view centre), the airplanes with their lights and contrails, the ships on their sea
// lanes and the pole markers. Every material of the wonders takes the look of the
// program's template materials ("Orbiqua" and its light-map and bump variants), lit by the
// sun and hazed by the atmosphere like the globe under them.
//
// Each of its parts loads on its own: a pack that is missing or damaged leaves that part
// out (logged once) and the others load.
#pragma once

#include "engine/scene_objects/billboard.h"
#include "scene/layers/layer.h"

#include <OgreMaterial.h>

#include <functional>
#include <memory>
#include <set>
#include <string>

namespace Ogre {
class Entity;
class SceneNode;
}  // namespace Ogre

class AnimatedEntityManager;
class AnimationStartRadius;
class CGlobeHorizon;
class CMeshDetailWork;
class CPlane;
class CPlanes;
class CShipControl;
class RirodozLayer : public Layer {
 public:
  explicit RirodozLayer(const TContext* context);
  // Takes the airplanes out of the power manager, lets go of the light billboards, the
  // materials and the animation radius, deletes the ships, the airplanes and the buildings'
  // manager, and unhooks the light listeners still on nodes of the layer before the base
  // destroys them.
  ~RirodozLayer() override;

  void Update() override;
  // Hands the levels of detail of the wonders, airplanes and ships that have been made on
  // worker threads to their meshes (Update does, without `wait`); with `wait`, waits for
  // the rest first. True once all have them.
  bool FinishDetail(bool wait);

  // The template a building material takes: "Orbiqua", plus "Lightmap" when its first pass
  // has a "Lightmap" unit, plus "Bump" when its sub-mesh carries binormals.
  static std::string BuildingTemplate(bool hasLightmapUnit, bool hasBinormals);
  // The tuning key of an animated building's speed.
  static std::string AnimationSpeedKey(const std::string& entityName);
  // The light map that goes with a diffuse texture: the name cut before its last '.', with
  // "_Light.dds" appended.
  static std::string LightmapNameFor(const std::string& diffuseTexture);

  AnimatedEntityManager* GetBuildings() const { return m_Buildings; }
  CPlanes* GetPlanes() const { return m_Planes; }
  CShipControl* GetShips() const { return m_Ships; }
  const std::set<Ogre::MaterialPtr>& GetMaterialSet() const { return m_MaterialSet; }
  CBillBoard& GetLightBillboards() { return m_LightBillboards; }

 protected:
  bool LoadImpl(WorkerThread* worker) override;

  void InitBuildings();
  void InitPlanes();
  void InitShips();
  void InitPoleStars();
  void InitLightmaps();

  // The packs of the four parts.
  std::string m_BuildingsPack = "Rirodoz.SSS";
  std::string m_PlanesPack = "planes.SSS";
  std::string m_ShipsPack = "ships.SSS";
  std::string m_PoleStarsPack = "Pole_stars.SSS";

 private:
  // Gives one sub-entity material of a building its template clone (once per material).
  void PrepareBuildingMaterial(Ogre::Entity* entity, size_t subEntity, std::set<std::string>& processed);
  // Sets up the light billboards of one airplane.
  void PreparePlaneLights(CPlane* plane);
  // Runs one part of the load; a failure is logged with the part's name and the rest goes on.
  void LoadPart(const char* part, const std::function<void()>& load);
  // The camera's node, the target the light billboards face.
  Ogre::SceneNode* CameraNode() const;

  AnimatedEntityManager* m_Buildings = nullptr;
  CPlanes* m_Planes = nullptr;
  std::unique_ptr<CGlobeHorizon> m_Horizon;  // leaves airplanes and ships behind the globe out
  std::unique_ptr<CMeshDetailWork> m_ShipDetail;  // the ships' levels of detail, while made
  CShipControl* m_Ships = nullptr;
  std::unique_ptr<AnimationStartRadius> m_AnimationStartRadius;
  std::set<Ogre::MaterialPtr> m_MaterialSet;
  CBillBoard m_LightBillboards;
};
