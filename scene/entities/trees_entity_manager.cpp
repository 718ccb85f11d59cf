/*
 * Makes the lower levels of trees by thinning their level-0 triangle lists, and can sort those
 * lists from the inside out. FinishLods drives both: it sorts first, then cuts each lower level
 * from the level-0 list, then lets the levels share the first level's entities. Vertex positions
 * are read from the merged mesh once per batch and turned into each tree's own space by its
 * inverse world transform. A tuning change runs FinishLods again.
 */
#include "scene/entities/trees_entity_manager.h"

#include "engine/geometry/buffer_reading.h"
#include "services/log/log_line.h"

#include <OgreEntity.h>
#include <OgreMesh.h>
#include <OgrePass.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>
#include <OgreTechnique.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

TreesEntityManager::TreesEntityManager(Ogre::SceneManager* sceneManager, Ogre::SceneNode* parent,
                                       TuningControl* tuning, const std::string& tuningPrefix, size_t lodCount)
    : EarthEntitiesManager(sceneManager, parent, tuning, tuningPrefix, lodCount) {
  SetPerBatchLevel(false);
  reduceSettings.resize(LevelCount());
  // Level 0 gets no setting: it is the full list the other levels are cut from.
  for (size_t i = 1; i < LevelCount(); ++i) {
    const std::string base = FormatString("%s.LOD.%i.", tuningPrefix.c_str(), static_cast<int>(i));
    AddParameterLink(base + "RadiusFactor", base + "ReduceByCenters", [this, i](float factor, float centers) {
      const bool byCenters = centers > 0.5f;
      TReduceSetting& setting = reduceSettings[i];
      // The factor is compared with the last one taken, so small steps add up: from 0.50, 0.505 is
      // passed over but 0.52 rebuilds the levels.
      if (std::fabs(factor - setting.radiusFactor) > 0.01f || byCenters != setting.reduceByCenters) {
        setting.radiusFactor = factor;
        setting.reduceByCenters = byCenters;
        FinishLods();
      }
    });
  }
}

void TreesEntityManager::SetDepthWrite(Ogre::Entity* entity, bool on) {
  if (entity->getNumSubEntities() == 0) return;
  // The flag belongs to the material's pass, so it changes for everything drawn with that
  // material.
  const Ogre::MaterialPtr& material = entity->getSubEntity(0)->getMaterial();
  if (!material || material->getNumTechniques() == 0) return;
  Ogre::Technique* technique = material->getTechnique(0);
  if (technique->getNumPasses() == 0) return;
  technique->getPass(0)->setDepthWriteEnabled(on);
}

void TreesEntityManager::SetDepthSortedLeaves(bool on) {
  sortedLeaves = on;
  // Depth writing changes at once; the triangles are sorted only in the next FinishLods.
  for (Ogre::Entity* entity : BatchEntities()[0]) SetDepthWrite(entity, !on);
}

std::vector<Ogre::Vector3> TreesEntityManager::ReadBatchPositions(size_t batch) const {
  std::vector<Ogre::Vector3> positions;
  if (batch >= BatchEntities()[0].size()) return positions;
  const Ogre::VertexData* data = BatchEntities()[0][batch]->getMesh()->getSubMesh(0)->vertexData;
  if (data != nullptr) ReadPositions(*data, positions);
  return positions;
}

void TreesEntityManager::ReduceRecordLod(EntityRecord& record, size_t level,
                                         const std::vector<Ogre::Vector3>& positions) {
  // Level 0 is refused because its list is the source: it would be read and replaced at once.
  if (level == 0 || level >= LevelCount() || level >= record.lodIndices.size()) return;
  const EntityRecord::TIndexList& all = record.lodIndices[0];
  EntityRecord::TIndexList& reduced = record.lodIndices[level];
  if (record.noLod) {
    reduced = all;
    return;
  }

  // The ellipsoid: centred on the box's bottom in z, half the box wide in x and y and the
  // whole height high, scaled by the level's factor.
  Ogre::Vector3 minimum = Ogre::Vector3::ZERO;
  Ogre::Vector3 size = Ogre::Vector3::ZERO;
  // An infinite box gives a centre of NaN (minus infinity plus infinity) and a null box leaves the
  // axes at zero; either way no point counts as inside and the level keeps the full list.
  if (record.localBounds.isInfinite()) {
    minimum = Ogre::Vector3(-std::numeric_limits<float>::infinity());
    size = Ogre::Vector3(std::numeric_limits<float>::infinity());
  } else if (record.localBounds.isFinite()) {
    minimum = record.localBounds.getMinimum();
    size = record.localBounds.getMaximum() - minimum;
  }
  const TReduceSetting& setting = reduceSettings[level];
  const float f = setting.radiusFactor;
  const Ogre::Vector3 centre(minimum.x + size.x / 2.0f, minimum.y + size.y / 2.0f, minimum.z);
  // For a box 4 by 4 and 10 high with factor 0.8 the axes are 1.6, 1.6 and 8: a point 7 up the
  // middle gives 0.77 and is inside, one at the bottom 1.8 off the middle gives 1.27 and is
  // outside.
  const Ogre::Vector3 axes(f * size.x / 2.0f, f * size.y / 2.0f, f * size.z);
  // A zero axis gives infinite or undefined quotients: the comparison with 1 then fails and
  // the triangle stays.
  auto inside = [&](const Ogre::Vector3& p) {
    const Ogre::Vector3 d = (p - centre) / axes;
    return d.x * d.x + d.y * d.y + d.z * d.z <= 1.0f;
  };

  // The positions are in world space but the ellipsoid is fitted to the local box.
  const Ogre::Matrix4 toLocal = record.worldTransform.inverse();
  auto local = [&](uint32_t index) {
    // An index without a position becomes NaN, which fails the inside test, so its triangle is
    // kept.
    return index < positions.size() ? toLocal * positions[index] : Ogre::Vector3(std::numeric_limits<float>::quiet_NaN());
  };
  // Counted first: the list then takes no more room than it holds.
  std::vector<bool> kept;
  size_t count = 0;
  for (size_t t = 0; t + 2 < all.size(); t += 3) {
    const Ogre::Vector3 a = local(all[t]);
    const Ogre::Vector3 b = local(all[t + 1]);
    const Ogre::Vector3 c = local(all[t + 2]);
    // By corners, a triangle that crosses the surface stays; by centres, it goes when its middle
    // is inside, which thins the list more.
    const bool drop = setting.reduceByCenters ? inside((a + b + c) * 0.33333334f)
                                              : (inside(a) && inside(b) && inside(c));
    kept.push_back(!drop);
    if (!drop) count += 3;
  }
  EntityRecord::TIndexList list;
  list.reserve(count);
  for (size_t k = 0; k < kept.size(); ++k) {
    if (!kept[k]) continue;
    // Kept triangles stay in level-0 order, so a sorted list gives sorted lower levels.
    for (size_t i = 0; i < 3; ++i) list.push_back(all[3 * k + i]);
  }
  reduced.swap(list);
}

void TreesEntityManager::SortLeafTriangles() {
  std::vector<std::pair<float, size_t>> order;
  EntityRecord::TIndexList sorted;
  std::vector<std::vector<EntityRecord>>& batches = MutableBatches();
  for (size_t batch = 0; batch < batches.size(); ++batch) {
    const std::vector<Ogre::Vector3> positions = ReadBatchPositions(batch);
    for (EntityRecord& record : batches[batch]) {
      EntityRecord::TIndexList& list = record.lodIndices[0];
      const Ogre::Matrix4 toLocal = record.worldTransform.inverse();
      order.clear();
      for (size_t t = 0; t + 2 < list.size(); t += 3) {
        Ogre::Vector3 sum = Ogre::Vector3::ZERO;
        for (size_t k = 0; k < 3; ++k) {
          // A vertex without a position adds nothing to the sum, as if it lay at the tree's
          // origin.
          if (list[t + k] < positions.size()) sum += toLocal * positions[list[t + k]];
        }
        // The squared length orders as the distance does: a centre at (0, 0, 2) gives 4 and goes
        // before (1, 2, 2) with 9. The second value is the offset of the triangle's first index.
        order.emplace_back((sum * 0.33333334f).squaredLength(), t);
      }
      std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      sorted.clear();
      sorted.reserve(list.size());
      for (const auto& entry : order) {
        for (size_t k = 0; k < 3; ++k) sorted.push_back(list[entry.second + k]);
      }
      // The old list's storage passes to `sorted` and is used again for the next record.
      list.swap(sorted);
    }
  }
}

void TreesEntityManager::FinishLods() {
  // Sorting must come before the reduction, which copies the level-0 order into the lower levels.
  if (sortedLeaves) SortLeafTriangles();
  if (LodsEnabled()) {
    std::vector<std::vector<EntityRecord>>& batches = MutableBatches();
    for (size_t batch = 0; batch < batches.size(); ++batch) {
      const std::vector<Ogre::Vector3> positions = ReadBatchPositions(batch);
      for (EntityRecord& record : batches[batch]) {
        // Each level is cut from level 0, not from the level before, so a later call with a
        // smaller factor brings triangles back.
        for (size_t level = 1; level < LevelCount(); ++level) ReduceRecordLod(record, level, positions);
      }
    }
    ShareFirstLevelEntities();
  }
  if (sortedLeaves) {
    // This only turns depth writing off; turning it on again is left to SetDepthSortedLeaves.
    for (Ogre::Entity* entity : BatchEntities()[0]) SetDepthWrite(entity, false);
  }
}
