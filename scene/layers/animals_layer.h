// The layers of the living things that stand on the globe as small entities: the animals
// (with the corals) and the people. Both give their entities the objects' template
// materials, hand them all to an entity manager that merges them into batches and plays the
// skinned ones' animations near the centre of the view, and drive it once per frame; they
// differ only in their packs, their manager's name and the names that may be picked.
#pragma once

#include "engine/picking/object_picker.h"
#include "scene/layers/layer.h"

#include <OgreMaterial.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Ogre {
class Entity;
}  // namespace Ogre

class AnimatedEntityManager;
class AnimationStartRadius;

class AnimalsBaseLayer : public Layer {
 public:
  AnimalsBaseLayer(const TContext* context, const std::string& name);
  ~AnimalsBaseLayer() override;

  void Update() override;

  // The template of an entity's material: "OrbiquaLightmapBump" when its first pass has a
  // "Bump" unit, else "OrbiquaLightmap".
  static std::string EntityTemplate(bool hasBumpUnit);

  AnimatedEntityManager* GetManager() const { return m_Manager; }
  const std::string& GetManagerName() const { return m_ManagerName; }
  const std::string& GetPickFilter() const { return m_PickFilter; }
  uint8_t GetRenderQueue() const { return m_RenderQueue; }

 protected:
  // Batches the entities of the packs the subclass has loaded.
  bool LoadImpl(WorkerThread* worker) override;
  // Loads one pack of the subclass; a missing or damaged pack is logged and left out.
  void LoadPack(const std::string& pack);

  uint8_t m_RenderQueue = 49;
  std::string m_ManagerName;
  std::string m_PickFilter;

 private:
  AnimatedEntityManager* m_Manager = nullptr;
  std::vector<std::shared_ptr<CObjectPicker::CObject>> m_PickObjects;
  std::unique_ptr<AnimationStartRadius> m_AnimationStartRadius;
};

class AnimalsLayer : public AnimalsBaseLayer {
 public:
  explicit AnimalsLayer(const TContext* context);

  // The packs, in the order they load.
  std::vector<std::string> m_Packs = {"Animals.SSS", "Corals.SSS"};

 protected:
  bool LoadImpl(WorkerThread* worker) override;
};

class HumansLayer : public AnimalsBaseLayer {
 public:
  explicit HumansLayer(const TContext* context);

  std::vector<std::string> m_Packs = {"People.SSS"};

 protected:
  bool LoadImpl(WorkerThread* worker) override;
};
