// Tree crowns: lower levels drop the triangles inside an ellipsoid fitted into each tree's
// box, by corners or by centres, every level draws the level-0 entities, each tree chooses
// its own level, and sorted leaves are ordered from the inside out.
#include "scene/entities/trees_entity_manager.h"

#include "tests/scene/entities/entity_fixture.h"

#include <OgrePass.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>

#include <algorithm>

namespace {

using entity_test::EntityTest;
using entity_test::MakeEntity;

// A crown in its own space: box (-10, -10, 0) .. (10, 10, 20), so that the ellipsoid of
// factor 1 is centred on the origin with semi-axes 10, 10, 20.
entity_test::TMeshData Crown() {
  entity_test::TMeshData shape;
  shape.positions = {
      {-1, 0, 5},   {1, 0, 5},    {0, 1, 5},     // 0 inside
      {10, 10, 20}, {9, 10, 20},  {10, 9, 20},   // 1 outside, at the top corner
      {-3, 0, 20},  {3, 0, 20},   {0, 0, 20},    // 2 centre exactly on the surface, corners outside
      {0, 0, 5},    {1, 0, 5},    {10, 10, 20},  // 3 two corners inside, one outside
      {-10, -10, 0}, {-9, -10, 0}, {-10, -9, 0}, // 4 outside, at the bottom corner
  };
  for (uint32_t i = 0; i < 15; ++i) shape.indices.push_back(i);
  return shape;
}

enum : int { kInside = 1, kOutside = 2, kOnSurface = 4, kMixed = 8, kLow = 16 };
const int kTriangleBits[] = {kInside, kOutside, kOnSurface, kMixed, kLow};

// The triangles of `list` as bits, by the first index of each (the crown's triangle k
// starts at base + 3k).
int Kept(const EntityRecord::TIndexList& list, uint32_t base) {
  int bits = 0;
  for (size_t t = 0; t + 2 < list.size(); t += 3) bits |= kTriangleBits[(list[t] - base) / 3];
  return bits;
}

// A manager whose records the test may mark.
struct MarkedTrees : TreesEntityManager {
  using TreesEntityManager::TreesEntityManager;
  using TreesEntityManager::MutableBatches;
};

class TreesEntityManagerTest : public EntityTest {
 protected:
  // A crown on the globe, turned and moved, so that the reduction must undo the transform.
  Ogre::Entity* Tree(const std::string& name, float longitude = 0.0f) {
    const Ogre::Vector3 p = entity_test::OnGlobe(0, longitude, 18600.0f);
    return MakeEntity(scene_, layer_, name, "Leaf", Crown(), p,
                      entity_test::Upright(p) * Ogre::Quaternion(Ogre::Degree(30), Ogre::Vector3::UNIT_Z));
  }
  // A crown only moved by whole units: its corners come back exactly.
  Ogre::Entity* PlainTree(const std::string& name, float x) {
    return MakeEntity(scene_, layer_, name, "Leaf", Crown(), Ogre::Vector3(x, 0, 0));
  }
};

TEST_F(TreesEntityManagerTest, LowerLevelsDropTrianglesInsideTheEllipsoid) {
  struct TCase {
    const char* name;
    float factor;
    float byCenters;
    int kept;
  };
  const std::vector<TCase> cases = {
      {"factor 0 keeps everything", 0.0f, 0.0f, kInside | kOutside | kOnSurface | kMixed | kLow},
      {"by corners", 1.0f, 0.0f, kOutside | kOnSurface | kMixed | kLow},
      {"by centres", 1.0f, 1.0f, kOutside | kLow},
      {"small ellipsoid by corners", 0.5f, 0.0f, kOutside | kOnSurface | kMixed | kLow},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TuningControl tuning;
    entity_test::SetTuning(tuning, "Trees.LOD.2.RadiusFactor", c.factor);
    entity_test::SetTuning(tuning, "Trees.LOD.2.ReduceByCenters", c.byCenters);
    TreesEntityManager manager(scene_, layer_, &tuning, "Trees", 3);
    EXPECT_FALSE(manager.PerBatchLevel());
    manager.SetLodsEnabled(true);
    manager.AddEntity(PlainTree(std::string("Crown ") + c.name, 0.0f));
    manager.AddEntity(PlainTree(std::string("Crown_noLOD ") + c.name, 100.0f));
    manager.CreateGeometry("Trees_leaves_EEM_", true, false);
    ASSERT_EQ(manager.Batches().size(), 1u);
    for (const EntityRecord& record : manager.Batches()[0]) {
      const uint32_t base = record.lodIndices[0].front();
      EXPECT_EQ(Kept(record.lodIndices[0], base), 31);
      // Level 1 has no parameters in the tuning tree: factor 0, everything stays.
      EXPECT_EQ(record.lodIndices[1], record.lodIndices[0]);
      if (record.noLod) {
        EXPECT_EQ(record.lodIndices[2], record.lodIndices[0]);
      } else {
        EXPECT_EQ(Kept(record.lodIndices[2], base), c.kept);
      }
    }
    // Every level draws the very entities of level 0.
    EXPECT_EQ(manager.BatchEntities()[1], manager.BatchEntities()[0]);
    EXPECT_EQ(manager.BatchEntities()[2], manager.BatchEntities()[0]);
  }
}

TEST_F(TreesEntityManagerTest, ParameterChangesRebuildTheListsOnlyWhenTheyMatter) {
  MarkedTrees manager(scene_, layer_, &tuning_, "Trees", 3);
  // Linked without defaults: the missing parameters read 0.
  EXPECT_TRUE(tuning_.HasParameter("Trees.LOD.1.RadiusFactor"));
  EXPECT_FLOAT_EQ(tuning_.GetParameter("Trees.LOD.2.ReduceByCenters", 7).Value, 0.0f);
  // A change before any batch exists is only stored.
  entity_test::SetTuning(tuning_, "Trees.LOD.1.RadiusFactor", 1.0f);
  EXPECT_FLOAT_EQ(manager.reduceSettings[1].radiusFactor, 1.0f);
  manager.SetLodsEnabled(true);
  manager.AddEntity(Tree("Oak"));
  manager.CreateGeometry("Trees_braches_EEM_", true, false);
  EntityRecord& record = manager.MutableBatches()[0][0];
  const uint32_t base = record.lodIndices[0].front();
  EXPECT_EQ(Kept(record.lodIndices[1], base), kOutside | kOnSurface | kMixed | kLow);

  record.lodIndices[1].clear();  // a marker: only a rebuild refills it
  entity_test::SetTuning(tuning_, "Trees.LOD.1.RadiusFactor", 1.005f);
  EXPECT_TRUE(record.lodIndices[1].empty());
  EXPECT_FLOAT_EQ(manager.reduceSettings[1].radiusFactor, 1.0f);
  entity_test::SetTuning(tuning_, "Trees.LOD.1.RadiusFactor", 1.02f);
  EXPECT_EQ(Kept(record.lodIndices[1], base), kOutside | kOnSurface | kMixed | kLow);
  entity_test::SetTuning(tuning_, "Trees.LOD.1.ReduceByCenters", 1.0f);
  EXPECT_EQ(Kept(record.lodIndices[1], base), kOutside | kLow);
  EXPECT_TRUE(manager.reduceSettings[1].reduceByCenters);
}

TEST_F(TreesEntityManagerTest, EachTreeDrawsAtItsOwnLevelFromTheSharedBuffer) {
  entity_test::SetTuning(tuning_, "Trees.LOD.1.RadiusFactor", 1.02f);
  entity_test::SetTuning(tuning_, "Trees.LOD.1.ReduceByCenters", 1.0f);
  TreesEntityManager manager(scene_, layer_, &tuning_, "Trees", 2);
  manager.SetLodsEnabled(true);
  manager.AddEntity(Tree("Near", 0.0f));
  manager.AddEntity(Tree("Far", 30.0f));
  manager.CreateGeometry("Trees_leaves_EEM_", true, false);
  entity_test::SetTuning(tuning_, "Trees.LOD.1.Distance", 25000.0f);
  entity_test::Aim(camera_, entity_test::OnGlobe(0, 0, 40000), Ogre::Vector3::ZERO);
  manager.Update(camera_, 0.0f);
  // Near: 21400 away, all 5 triangles; Far: 25600 away, 2 triangles.
  EXPECT_EQ(manager.TriangleCount(), 7u);
  Ogre::Entity* merged = manager.BatchEntities()[0][0];
  EXPECT_TRUE(merged->getVisible());
  EXPECT_EQ(merged->getMesh()->getSubMesh(0)->indexData->indexCount, 21u);
}

TEST_F(TreesEntityManagerTest, SortedLeavesGoFromTheInsideOutWithoutDepthWrites) {
  entity_test::SetTuning(tuning_, "Trees.LOD.1.RadiusFactor", 1.0f);
  TreesEntityManager manager(scene_, layer_, &tuning_, "Trees", 2);
  manager.SetLodsEnabled(true);
  manager.SetDepthSortedLeaves(true);
  manager.AddEntity(Tree("Birch"));
  manager.CreateGeometry("Trees_leaves_EEM_", true, false);

  const EntityRecord& record = manager.Batches()[0][0];
  const Ogre::Matrix4 toLocal = record.worldTransform.inverse();
  const auto& all = record.lodIndices[0];
  // Read the merged positions back and check the order of the centroid distances.
  const auto& buffer =
      manager.BatchEntities()[0][0]->getMesh()->getSubMesh(0)->vertexData->vertexBufferBinding->getBuffer(0);
  std::vector<float> v(buffer->getSizeInBytes() / 4);
  buffer->readData(0, buffer->getSizeInBytes(), v.data());
  std::vector<float> distances;
  for (size_t t = 0; t + 2 < all.size(); t += 3) {
    Ogre::Vector3 sum = Ogre::Vector3::ZERO;
    for (size_t k = 0; k < 3; ++k) sum += toLocal * Ogre::Vector3(&v[all[t + k] * 8]);
    distances.push_back((sum / 3.0f).squaredLength());
  }
  ASSERT_EQ(distances.size(), 5u);
  EXPECT_TRUE(std::is_sorted(distances.begin(), distances.end()));
  // The reduced list keeps that order.
  const auto& reduced = record.lodIndices[1];
  EXPECT_LT(reduced.size(), all.size());
  auto position = all.begin();
  for (uint32_t index : reduced) {
    position = std::find(position, all.end(), index);
    ASSERT_NE(position, all.end());
  }
  const Ogre::MaterialPtr& material = manager.BatchEntities()[0][0]->getSubEntity(0)->getMaterial();
  EXPECT_FALSE(material->getTechnique(0)->getPass(0)->getDepthWriteEnabled());
  manager.SetDepthSortedLeaves(false);
  EXPECT_TRUE(material->getTechnique(0)->getPass(0)->getDepthWriteEnabled());
}

}  // namespace
