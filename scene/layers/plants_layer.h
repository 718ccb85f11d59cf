// The layer of the trees: each tree of the pack is a node "MTRS_..." carrying its trunk (or
// a whole tree drawn with an "_alpha" material) under its own name, with child entities of
// leaves ("Trees_leaves...") and branches ("Trees_branches..."). The parts take the two
// tree templates and go to three entity managers (leaves, branches, trunks) that merge them
// into batches with levels of detail by distance.
#pragma once

#include "scene/layers/layer.h"

#include <set>
#include <string>

namespace Ogre {
class Entity;
}  // namespace Ogre

class EarthEntitiesManager;
class TreesEntityManager;

class PlantsLayer : public Layer {
 public:
  explicit PlantsLayer(const TContext* context);
  ~PlantsLayer() override;

  void Update() override;

  // Where a tree node's own entity goes: to the leaves when its material name holds
  // "_alpha", else to the trunks.
  static bool IsLeavesMaterial(const std::string& materialName);
  // What a child entity of a tree is, by its name: 1 leaves, 2 branches, 0 neither.
  static int ChildPart(const std::string& entityName);

  TreesEntityManager* GetLeaves() const { return m_Leaves; }
  TreesEntityManager* GetBranches() const { return m_Branches; }
  EarthEntitiesManager* GetTrunks() const { return m_Trunks; }

  std::string m_Pack = "Trees.SSS";

 protected:
  bool LoadImpl(WorkerThread* worker) override;

 private:
  // Gives the material its template once (whether or not the clone succeeds).
  void PrepareMaterial(const std::string& material, const char* templateName, std::set<std::string>& handled);

  TreesEntityManager* m_Leaves = nullptr;
  TreesEntityManager* m_Branches = nullptr;
  EarthEntitiesManager* m_Trunks = nullptr;
};
