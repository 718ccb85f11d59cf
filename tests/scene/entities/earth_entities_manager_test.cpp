// Batching, level choice and culling of the entity manager: batches split by material and by
// the vertex cap, vertices baked into world space with their normals, triangle lists offset
// into the batch, the level of detail by distance, the globe's horizon, and what a frame
// writes into the batches' index buffers, and how small on the screen an entity may be.
#include "scene/entities/earth_entities_manager.h"

#include "tests/scene/entities/entity_fixture.h"
#include "tests/support/pretty_function.h"

#include <OgreResourceGroupManager.h>
#include <OgreSubEntity.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>

namespace {

using entity_test::Box;
using entity_test::EntityTest;
using entity_test::MakeEntity;
using entity_test::OnGlobe;
using entity_test::Strip;
using entity_test::Upright;

// Copies buffer 0 of the first submesh whole, a float being four bytes. Callers take it as eight
// interleaved floats per vertex: position at 0, normal at 3, texture coordinates at 6. The submesh
// must have its own vertex data, since shared vertices aren't looked at.
std::vector<float> ReadFloats(Ogre::Entity* entity) {
  const auto& buffer = entity->getMesh()->getSubMesh(0)->vertexData->vertexBufferBinding->getBuffer(0);
  std::vector<float> out(buffer->getSizeInBytes() / 4);
  buffer->readData(0, buffer->getSizeInBytes(), out.data());
  return out;
}

// The count and the buffer in this data are checked separately: indexCount is what would be drawn,
// while the buffer can hold more than that after a frame has drawn only some records.
const Ogre::IndexData* Indices(Ogre::Entity* entity) { return entity->getMesh()->getSubMesh(0)->indexData; }

// The render priority an object was given (the engine keeps it without a getter).
struct PriorityOf : Ogre::MovableObject {
  // Naming the member through PriorityOf is what lets a derived struct reach a protected field.
  // The resulting pointer still belongs to Ogre::MovableObject, so it works on an object of any
  // derived class, with no cast and no PriorityOf ever created.
  static Ogre::ushort Get(const Ogre::MovableObject& object) { return object.*(&PriorityOf::mRenderQueuePriority); }
};

class EarthEntitiesManagerTest : public EntityTest {};

// One set of entities to add and the batches it must give. Sizes count entities, not vertices, and
// the batches follow in material name order, each material's entities being taken last-first.
struct TSplitCase {
  const char* name;
  std::vector<std::pair<std::string, size_t>> entities;  // material, vertex count
  std::vector<size_t> batchSizes;                          // in build order
  size_t tooLargeLogs;
  bool wideLast;  // the last batch has 32-bit indices
};

TEST_F(EarthEntitiesManagerTest, BatchesSplitByMaterialEntityCountAndVertexCap) {
  // With 30000 vertices each, two entities make 60000 and a third would make 90000, past 65535, so
  // the batches hold 2 and 1. "Leaf" is added first, yet the single "Bark" entity forms the first
  // batch. In the last case the 30-vertex entity is taken first, and the one of 70000 gets a batch
  // to itself.
  const std::vector<TSplitCase> cases = {
      {"200 per batch", std::vector<std::pair<std::string, size_t>>(250, {"Bark", 100}), {200, 50}, 0, false},
      {"vertex cap", std::vector<std::pair<std::string, size_t>>(3, {"Bark", 30000}), {2, 1}, 0, false},
      // 30000 + 30000 + 5535 = 65535 vertices: one batch, nothing logged.
      {"exactly at the cap", {{"Bark", 30000}, {"Bark", 5535}, {"Bark", 30000}}, {3}, 0, false},
      {"by material", {{"Leaf", 10}, {"Bark", 10}, {"Leaf", 10}}, {1, 2}, 0, false},
      {"alone too large", {{"Bark", 70000}, {"Bark", 30}}, {1, 1}, 1, true},
  };
  for (const TSplitCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing here makes the count at the end of the loop body belong to this case alone. It also
    // means that after the loop only the last case's messages remain, and the check of the full
    // message below relies on "alone too large" staying last.
    engine_->ClearLog();
    EarthEntitiesManager manager(scene_, layer_, &tuning_, c.name, 1);
    for (size_t k = 0; k < c.entities.size(); ++k) {
      const std::string name = std::string(c.name) + "_" + std::to_string(k);
      manager.AddEntity(MakeEntity(scene_, layer_, name, c.entities[k].first, Strip(c.entities[k].second),
                                   Ogre::Vector3(static_cast<float>(k) * 10.0f, 0, 0)));
    }
    manager.CreateGeometry(std::string(c.name) + "_EEM_", true, false);
    ASSERT_EQ(manager.Batches().size(), c.batchSizes.size());
    // Batches and merged entities run in parallel: index b in a level's list of merged entities is
    // the entity that draws batch b. The loop below depends on this pairing.
    ASSERT_EQ(manager.BatchEntities()[0].size(), c.batchSizes.size());
    for (size_t b = 0; b < c.batchSizes.size(); ++b) {
      EXPECT_EQ(manager.Batches()[b].size(), c.batchSizes[b]) << b;
      size_t vertices = 0;
      for (const EntityRecord& record : manager.Batches()[b]) {
        EXPECT_EQ(record.batchIndex, b);
        EXPECT_EQ(record.entity, nullptr);  // destroyed with destroyOriginals
        vertices += record.lodIndices[0].size();
      }
      const auto& buffer = Indices(manager.BatchEntities()[0][b])->indexBuffer;
      const bool wide = buffer->getType() == Ogre::HardwareIndexBuffer::IT_32BIT;
      // Only the batch of the oversized entity may go to 32-bit indices. Its small neighbour in
      // the same case must stay at 16 bits, so width is decided per batch and not per manager.
      EXPECT_EQ(wide, c.wideLast && b + 1 == c.batchSizes.size()) << b;
      // The cap holds for 16-bit batches. A wide one may exceed it, so it only gets a loose upper
      // bound here.
      EXPECT_LE(manager.BatchEntities()[0][b]->getMesh()->getSubMesh(0)->vertexData->vertexCount,
                wide ? 1000000u : 65535u);
    }
    EXPECT_EQ(CountContaining("has too many vertices"), c.tooLargeLogs);
  }
  // The message opens with the signature of the logging method, which can be spelled with string
  // or with std::string, so either form passes. The entity named is number 0, the one with 70000
  // vertices.
  EXPECT_TRUE(LoggedPrefix("virtual void EarthEntitiesManager::CreateGeometry(const string&, bool, bool): Entity "
                           "\"alone too large_0\" has too many vertices (70000).") ||
              LoggedPrefix(test_support::PrettyFunction(
                               "virtual void EarthEntitiesManager::CreateGeometry(const std::string&, bool, bool)") +
                           ": Entity \"alone too large_0\" has too many vertices (70000)."));
}

TEST_F(EarthEntitiesManagerTest, WideBatchKeepsEveryIndexOfItsLargeEntity) {
  EarthEntitiesManager manager(scene_, layer_, &tuning_, "Wide", 1);
  // 70002 vertices lie past the 65535 cap, so this one entity forces a 32-bit batch.
  manager.AddEntity(MakeEntity(scene_, layer_, "Huge", "Bark", Strip(70002)));
  manager.CreateGeometry("Wide_EEM_", false, false);
  const EntityRecord& record = manager.Batches()[0][0];
  ASSERT_EQ(record.lodIndices[0].size(), 70002u);
  // Cut to 16 bits, 70001 would come out as 70001 - 65536 = 4465.
  EXPECT_EQ(record.lodIndices[0].back(), 70001u);  // no 16-bit wrap
  Ogre::Entity* merged = manager.BatchEntities()[0][0];
  // Read before any Update, when the merged entity still draws every record, so its index count
  // equals the length of the one record's list. The read takes four bytes per index and is right
  // only for a 32-bit buffer.
  std::vector<uint32_t> written(Indices(merged)->indexCount);
  Indices(merged)->indexBuffer->readData(0, written.size() * 4, written.data());
  EXPECT_TRUE(record.lodIndices[0].IsWide());
  EXPECT_EQ(written, std::vector<uint32_t>(record.lodIndices[0].begin(), record.lodIndices[0].end()));
}

TEST_F(EarthEntitiesManagerTest, VerticesAreBakedIntoWorldSpaceAndIndicesOffsetIntoTheBatch) {
  entity_test::TMeshData triangle;
  triangle.positions = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  // A slanted normal is needed to tell the right transform from the wrong one. Under the scale (2,
  // 1, 1) and the quarter turn, the plain matrix would send (1, 1, 0) to (2, 1, 0) and then (-1,
  // 2, 0), while the inverse transpose gives the direction (-2, 1, 0). The z normal would come out
  // alike both ways.
  const Ogre::Vector3 slanted = Ogre::Vector3(1, 1, 0).normalisedCopy();
  triangle.normals = {slanted, slanted, Ogre::Vector3::UNIT_Z};
  triangle.indices = {0, 1, 2};
  // About z this turn sends (x, y) to (-y, x).
  const Ogre::Quaternion quarterTurn(Ogre::Degree(90), Ogre::Vector3::UNIT_Z);

  EarthEntitiesManager manager(scene_, layer_, &tuning_, "Bake", 1);
  // Built last-first: "Moved" starts the batch, its neighbour "Plain" follows.
  manager.AddEntity(MakeEntity(scene_, layer_, "Plain", "Bark", triangle, Ogre::Vector3(110, 200, 300)));
  manager.AddEntity(MakeEntity(scene_, layer_, "Moved", "Bark", triangle, Ogre::Vector3(100, 200, 300), quarterTurn,
                               Ogre::Vector3(2, 1, 1)));
  // The originals are kept, because the records' entity pointers are followed below to read names.
  // With the first flag true those pointers would be null.
  manager.CreateGeometry("Bake_EEM_", false, false);

  ASSERT_EQ(manager.Batches().size(), 1u);
  const std::vector<EntityRecord>& records = manager.Batches()[0];
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].entity->getName(), "Moved");
  EXPECT_EQ(records[1].entity->getName(), "Plain");
  EXPECT_EQ(records[0].lodIndices[0], (EntityRecord::TIndexList{0, 1, 2}));
  // "Moved" fills vertices 0 to 2 of the batch, so the 0, 1, 2 of "Plain" are raised by 3.
  EXPECT_EQ(records[1].lodIndices[0], (EntityRecord::TIndexList{3, 4, 5}));
  // A batch of 16-bit indices keeps its lists at 16 bits an index.
  EXPECT_FALSE(records[0].lodIndices[0].IsWide());

  const std::vector<float> v = ReadFloats(manager.BatchEntities()[0][0]);
  ASSERT_EQ(v.size(), 6u * 8u);
  // Views three floats in place, without copying the buffer. For example at(3, 3) starts at float
  // 27, the normal of the first vertex of "Plain".
  auto at = [&](size_t vertex, size_t offset) { return Ogre::Vector3(&v[vertex * 8 + offset]); };
  // Scaled by 2 in x, turned a quarter about z, moved: (1, 0, 0) -> (0, 2, 0) + (100, 200, 300).
  EXPECT_TRUE(at(0, 0).positionEquals(Ogre::Vector3(100, 202, 300), 1e-3f));
  // The scale in x leaves (0, 1, 0) alone, the turn makes it (-1, 0, 0), and the move gives (99,
  // 200, 300).
  EXPECT_TRUE(at(1, 0).positionEquals(Ogre::Vector3(99, 200, 300), 1e-3f));
  // Normals go through the inverse transpose: (1, 1, 0) -> (0.5, 1, 0) -> turned (-1, 0.5, 0).
  EXPECT_TRUE(at(0, 3).positionEquals(Ogre::Vector3(-2, 1, 0).normalisedCopy(), 1e-5f));
  EXPECT_TRUE(at(2, 3).positionEquals(Ogre::Vector3::UNIT_Z, 1e-5f));
  // Texture coordinates are copied as they are; the second entity is only moved.
  EXPECT_FLOAT_EQ(v[0 * 8 + 6], 0.5f);
  EXPECT_TRUE(at(3, 0).positionEquals(Ogre::Vector3(111, 200, 300), 1e-3f));
  EXPECT_TRUE(at(3, 3).positionEquals(slanted, 1e-5f));

  // The bounds must come from the baked vertices of both entities: the smallest x, 99, and the
  // largest y, 202, are from "Moved", the largest x, 111, from "Plain", and z reaches 301 in both
  // through the vertex (0, 0, 1).
  const Ogre::AxisAlignedBox& bounds = manager.BatchEntities()[0][0]->getMesh()->getBounds();
  EXPECT_TRUE(bounds.getMinimum().positionEquals(Ogre::Vector3(99, 200, 300), 1e-3f));
  EXPECT_TRUE(bounds.getMaximum().positionEquals(Ogre::Vector3(111, 202, 301), 1e-3f));
  // The merged entity draws a clone of the batch material, named with the name counter.
  const std::string material = manager.BatchEntities()[0][0]->getSubEntity(0)->getMaterialName();
  // Only the prefix is compared, since the rest of the clone's name depends on a counter.
  EXPECT_EQ(material.compare(0, 4, "Bark"), 0);
  EXPECT_NE(material, "Bark");
  EXPECT_EQ(manager.CollectMaterials().size(), 1u);
  EXPECT_EQ(manager.BatchEntities()[0][0]->getName().compare(0, 9, "Bake_EEM_"), 0);
}

TEST_F(EarthEntitiesManagerTest, LevelIsChosenByDistanceOverrideAndSwitch) {
  // Three levels need two thresholds, one for entering level 1 and one for level 2. The manager's
  // name is the prefix of its tuning parameters.
  EarthEntitiesManager manager(scene_, layer_, &tuning_, "Lod", 3);
  EXPECT_FLOAT_EQ(tuning_.GetParameter("Lod.LOD.1.Distance", 0).Value, 30000.0f);
  EXPECT_FLOAT_EQ(tuning_.GetParameter("Lod.LOD.2.Distance", 0).Value, 45000.0f);
  // A negative override means that none is set and distance decides.
  EXPECT_FLOAT_EQ(manager.LodOverride(), -1.0f);
  const Ogre::Vector3 camera = Ogre::Vector3::ZERO;
  struct TCase {
    bool enabled;
    float override;
    float distance;
    float factor;
    size_t level;
  };
  // A threshold must be exceeded: 30000 stays at level 0 and 30001 gives 1. A positive factor
  // scales the distance, so 80000 * 0.5 = 40000 falls between 30000 and 45000 and gives level 1,
  // while 0 and -1 leave it at 80000, level 2. An override ignores distance and drops its
  // fraction, 1.7 giving 1. An override of 5 is past the last of the three levels and gives 0.
  const std::vector<TCase> cases = {
      {false, -1, 50000, 0, 0},   {true, -1, 30000, 0, 0},  {true, -1, 30001, 0, 1},
      {true, -1, 45000, 0, 1},    {true, -1, 45001, 0, 2},  {true, -1, 80000, 0.5f, 1},
      {true, -1, 80000, -1, 2},   {true, 0.5f, 80000, 0, 0}, {true, 1.7f, 10, 0, 1},
      {true, 5, 80000, 0, 0},     {true, 0, 80000, 0, 0},
  };
  for (const TCase& c : cases) {
    manager.SetLodsEnabled(c.enabled);
    entity_test::SetTuning(tuning_, "Lod.LOD.Override", c.override);
    EXPECT_EQ(manager.ChooseLod(Ogre::Vector3(c.distance, 0, 0), camera, c.factor), c.level)
        << c.enabled << " " << c.override << " " << c.distance << " " << c.factor;
  }
  // Changed after construction, the threshold still takes effect, so it is read when a level is
  // chosen and not fixed by the constructor. The override has to return to -1 first, since the
  // last case above left it at 0, which would force level 0.
  entity_test::SetTuning(tuning_, "Lod.LOD.1.Distance", 100.0f);
  entity_test::SetTuning(tuning_, "Lod.LOD.Override", -1.0f);
  manager.SetLodsEnabled(true);
  EXPECT_EQ(manager.ChooseLod(Ogre::Vector3(200, 0, 0), camera, 0), 1u);
  // The parameter works as a switch, and a value as small as 0.05 already counts as off.
  entity_test::SetTuning(tuning_, "Lod.DrawNearestFirst", 0.05f);
  EXPECT_FALSE(manager.DrawsNearestFirst());
}

TEST_F(EarthEntitiesManagerTest, WithoutTuningEveryReadIsLoggedAndLevelZeroIsChosen) {
  EarthEntitiesManager manager(scene_, layer_, nullptr, "Bare", 3);
  // These are logged by the constructor alone, before the test asks for anything.
  EXPECT_GE(CountContaining("Tuning control isn't set."), 4u);
  manager.SetLodsEnabled(true);
  // Without tuning the override reads as 0 and not as the usual -1. That is a valid override to
  // level 0, which agrees with level 0 being chosen below even at a distance of a million.
  EXPECT_FLOAT_EQ(manager.LodOverride(), 0.0f);
  EXPECT_TRUE(manager.DrawsNearestFirst());
  EXPECT_EQ(manager.ChooseLod(Ogre::Vector3(1e6f, 0, 0), Ogre::Vector3::ZERO, 0), 0u);
}

// The frame's statistics over records all round the globe, from cameras far and near: the
// cells spare tests but change no verdict.
TEST_F(EarthEntitiesManagerTest, RecordsAllRoundTheGlobeAreDrawnAsTheirOwnTestsFindThem) {
  // The grid has 9 latitudes and 30 longitudes, 270 records. That is more than the 200 a batch
  // takes, so the counts must also add up across batches.
  EarthEntitiesManager manager(scene_, layer_, &tuning_, "Round", 1);
  int n = 0;
  for (float latitude = -60; latitude <= 60; latitude += 15) {
    for (float longitude = -180; longitude < 180; longitude += 12) {
      // Heights cycle through 18600, 18640 and 18680. Both this line and the size read n before
      // the entity's name increments it, so all three refer to the same record.
      const Ogre::Vector3 p = OnGlobe(latitude, longitude, 18600.0f + 40.0f * static_cast<float>(n % 3));
      const float size = n % 7 == 0 ? 1500.0f : 50.0f;  // some tall enough to show past the horizon
      Ogre::Entity* entity =
          MakeEntity(scene_, layer_, "Round" + std::to_string(n++), "Bark", Box(Ogre::Vector3(size)), p, Upright(p));
      manager.AddEntity(entity);
    }
  }
  manager.CreateGeometry("Round_EEM_", true, false);
  // Without this check an empty manager would leave the loops below with nothing to compare.
  ASSERT_FALSE(manager.Batches().empty());
  // Two cameras are far out on an axis and three are nearer the globe, the lowest at 18650, which
  // is beneath the tops of some of the records.
  const Ogre::Vector3 cameras[] = {Ogre::Vector3(0, -60000, 0), OnGlobe(30, 40, 25000), OnGlobe(-10, 100, 19200),
                                   OnGlobe(50, -120, 18650), Ogre::Vector3(0, 0, 90000)};
  for (const Ogre::Vector3& position : cameras) {
    SCOPED_TRACE(testing::Message() << position);
    entity_test::Aim(camera_, position, Ogre::Vector3::ZERO);
    manager.Update(camera_, 0.0f);
    size_t visible = 0, above = 0;
    for (const auto& batch : manager.Batches()) {
      for (const EntityRecord& record : batch) {
        // The frustum comes first, so the visible count includes records the globe hides, and the
        // count above the horizon is a subset of it. This loop repeats both tests record by record
        // to get totals independent of the manager's shortcuts.
        if (!camera_->isVisible(record.worldBounds)) continue;
        ++visible;
        if (CHorizonCells::IsAboveHorizon(record, camera_->getDerivedPosition())) ++above;
      }
    }
    // Each camera must have at least one record in the frustum but behind the globe. Otherwise the
    // horizon would reject nothing and the comparison would prove little.
    EXPECT_GT(visible, above);
    EXPECT_EQ(manager.VisibleCount(), visible);
    EXPECT_EQ(manager.AboveHorizonCount(), above);
  }
}

TEST_F(EarthEntitiesManagerTest, AFrameDrawsOnlyWhatTheCameraSeesAboveTheHorizonNearestFirst) {
  EarthEntitiesManager manager(scene_, layer_, &tuning_, "Frame", 1);
  // Each entity is a box of 12 triangles, that is 36 indices, set upright on the globe. The counts
  // below are multiples of these.
  auto add = [&](const std::string& name, const std::string& material, float latitude, float longitude) {
    const Ogre::Vector3 p = OnGlobe(latitude, longitude, 18600.0f);
    Ogre::Entity* entity = MakeEntity(scene_, layer_, name, material, Box(Ogre::Vector3(50)), p, Upright(p));
    manager.AddEntity(entity);
  };
  add("Front", "Bark", 0, 0);       // under the camera
  add("Beside", "Bark", 5, 3);      // near it
  add("Behind", "Bark", 0, 180);    // on the far side
  add("Aside", "Leaf", 0, 90);      // past the horizon
  // Destroying the originals leaves the records without entity pointers, so "Front" has to be
  // found by its bounds further down.
  manager.CreateGeometry("Frame_EEM_", true, false);
  ASSERT_EQ(manager.Batches().size(), 2u);  // Bark, Leaf

  // Before CreateGeometry nothing happens; before the first frame the batches draw everything.
  EXPECT_EQ(Indices(manager.BatchEntities()[0][0])->indexCount, 3u * 36u);

  entity_test::Aim(camera_, Ogre::Vector3(0, -60000, 0), Ogre::Vector3::ZERO);
  // Of the four records in the frustum only "Front" and "Beside" clear the horizon: 2 boxes of 12
  // triangles give 24, and 2 of 36 indices give 72. The Leaf batch has nothing left to draw and is
  // hidden whole.
  manager.Update(camera_, 0.0f);
  EXPECT_EQ(manager.VisibleCount(), 4u);        // Behind and Aside are in the frustum too,
  EXPECT_EQ(manager.AboveHorizonCount(), 2u);   // but the globe hides them
  EXPECT_EQ(manager.TriangleCount(), 24u);
  Ogre::Entity* bark = manager.BatchEntities()[0][0];
  Ogre::Entity* leaf = manager.BatchEntities()[0][1];
  EXPECT_TRUE(bark->getVisible());
  EXPECT_FALSE(leaf->getVisible());
  EXPECT_EQ(Indices(bark)->indexCount, 72u);
  // Nearest first: "Front" (directly below) before "Beside".
  const EntityRecord* front = nullptr;
  for (const EntityRecord& r : manager.Batches()[0]) {
    // "Front" lies near (0, -18600, 0). "Beside", 3 degrees of longitude away, also has y below
    // -18000, but its x is some 970, so the limit on x is what tells them apart. "Behind" has a
    // positive y.
    if (r.worldBounds.getCenter().y < -18000 && std::fabs(r.worldBounds.getCenter().x) < 1) front = &r;
  }
  ASSERT_NE(front, nullptr);
  std::vector<uint16_t> written(72);
  // 72 indices of two bytes each make the 144 bytes. Because the lists are written one after
  // another, the first index in the buffer shows which record was put first.
  Indices(bark)->indexBuffer->readData(0, 144, written.data());
  EXPECT_EQ(written.front(), front->lodIndices[0].front());

  // Turned to the limb: the Leaf batch is drawn, the Bark batch hidden, its buffer untouched.
  entity_test::Aim(camera_, Ogre::Vector3(60000, 0, 0), Ogre::Vector3::ZERO);
  manager.Update(camera_, 0.0f);
  EXPECT_EQ(manager.AboveHorizonCount(), 1u);
  EXPECT_EQ(manager.TriangleCount(), 12u);
  EXPECT_FALSE(bark->getVisible());
  EXPECT_TRUE(leaf->getVisible());
  // The 72 is left over from the frame before. A hidden batch keeps its old count, so the count
  // says what is drawn only while the entity is visible.
  EXPECT_EQ(Indices(bark)->indexCount, 72u);
  EXPECT_EQ(Indices(leaf)->indexCount, 36u);

  // Both batches in view: priorities follow the distance, nearest first or last.
  entity_test::Aim(camera_, OnGlobe(0, 45, 60000), Ogre::Vector3::ZERO);
  manager.Update(camera_, 0.0f);
  ASSERT_TRUE(bark->getVisible() && leaf->getVisible());
  // Distance is measured to the centre of the whole batch's box, not to its nearest record. The
  // nearer batch is worked out here so that the test doesn't depend on how the boxes happen to
  // lie.
  const bool leafNearer = camera_->getDerivedPosition().squaredDistance(leaf->getWorldBoundingBox(true).getCenter()) <
                          camera_->getDerivedPosition().squaredDistance(bark->getWorldBoundingBox(true).getCenter());
  Ogre::Entity* nearer = leafNearer ? leaf : bark;
  Ogre::Entity* farther = leafNearer ? bark : leaf;
  auto priority = [](Ogre::Entity* e) { return PriorityOf::Get(*e); };
  // Within a render queue group the engine draws lower priorities first, so 0 for the nearer batch
  // puts it in front of the other in drawing order.
  EXPECT_EQ(priority(nearer), 0);
  EXPECT_EQ(priority(farther), 1);
  // The switch is picked up by the next Update, with no rebuilding of the batches. Only the order
  // turns round.
  entity_test::SetTuning(tuning_, "Frame.DrawNearestFirst", 0.0f);
  manager.Update(camera_, 0.0f);
  EXPECT_EQ(priority(nearer), 1);
  EXPECT_EQ(priority(farther), 0);
  EXPECT_EQ(nearer->getRenderQueueGroup(), 49);

  // The switch is followed by an Update before anything is checked. That frame has to hide both
  // batches and bring the triangle count to zero, not leave the last frame's values standing.
  manager.SetEnabled(false);
  manager.Update(camera_, 0.0f);
  EXPECT_FALSE(bark->getVisible() || leaf->getVisible());
  EXPECT_EQ(manager.TriangleCount(), 0u);
}

// The screen size that decides whether a record is drawn (less than kSmallestDrawnPixels
// is not): a sphere around the box, seen by the fixture's camera (45 degrees high).
TEST_F(EarthEntitiesManagerTest, TheScreenSizeOfABoxFollowsItsDistanceAndTheViewsHeight) {
  const float kInfinite = std::numeric_limits<float>::infinity();
  const Ogre::AxisAlignedBox cube(Ogre::Vector3(-1, -1, -1), Ogre::Vector3(1, 1, 1));  // radius sqrt(3)
  // The tangent of half the 45 degree view angle. At distance d the view is 2 * d * tan(22.5) high
  // and the sphere 2 * r across, so its share of the height is r / (d * tan(22.5)), and the view's
  // height in pixels turns that into pixels.
  const float perPixel = std::tan(Ogre::Degree(22.5f).valueRadians());
  const struct {
    const char* name;
    Ogre::AxisAlignedBox box;
    float distance;
    float height;
    float pixels;
  } cases[] = {
      {"near", cube, 1000.0f, 720.0f, std::sqrt(3.0f) / 1000.0f / perPixel * 720.0f},  // 3.01
      {"five times as far", cube, 5000.0f, 720.0f, std::sqrt(3.0f) / 5000.0f / perPixel * 720.0f},  // 0.60
      {"a taller view", cube, 5000.0f, 1080.0f, std::sqrt(3.0f) / 5000.0f / perPixel * 1080.0f},
      {"the camera inside", cube, 1.0f, 720.0f, kInfinite},
      {"no extent", Ogre::AxisAlignedBox(Ogre::AxisAlignedBox::EXTENT_INFINITE), 1000.0f, 720.0f, kInfinite},
  };
  for (const auto& c : cases) {
    // The eye is passed apart from the camera, so the fixture's camera need not be moved for each
    // distance. In "the camera inside" the distance of 1 is less than the radius of 1.73, and
    // there infinity stands for a size no limit can reject.
    const Ogre::Vector3 eye(0, -c.distance, 0);
    const float pixels = CDetailLevels::ScreenPixels(c.box, *camera_, eye, c.height);
    // Infinity needs its own branch, as the difference of two infinities is not a number and a
    // near comparison would fail.
    if (std::isinf(c.pixels)) {
      EXPECT_TRUE(std::isinf(pixels)) << c.name << ": " << pixels;
    } else {
      EXPECT_NEAR(pixels, c.pixels, c.pixels * 1e-4f) << c.name;
    }
  }
  // The limit must lie between the 0.60 and 3.01 pixels worked out above, so the same cube is
  // drawn at 1000 and dropped at 5000.
  EXPECT_GT(CDetailLevels::ScreenPixels(cube, *camera_, Ogre::Vector3(0, -1000, 0), 720.0f),
            EarthEntitiesManager::kSmallestDrawnPixels);
  EXPECT_LT(CDetailLevels::ScreenPixels(cube, *camera_, Ogre::Vector3(0, -5000, 0), 720.0f),
            EarthEntitiesManager::kSmallestDrawnPixels);
  // Without perspective, size on the screen doesn't shrink with distance, so the result is
  // infinite and the cube isn't dropped even at 5000. This comes last because it changes the
  // camera used by the checks above.
  camera_->setProjectionType(Ogre::PT_ORTHOGRAPHIC);
  EXPECT_TRUE(std::isinf(CDetailLevels::ScreenPixels(cube, *camera_, Ogre::Vector3(0, -5000, 0), 720.0f)));
}

TEST_F(EarthEntitiesManagerTest, LevelEntitiesReplaceTheirSourcesOrTheSourceStandsIn) {
  EarthEntitiesManager manager(scene_, layer_, &tuning_, "Levels", 3);
  manager.SetLodsEnabled(true);
  // Above the globe's surface, where the camera can see them.
  const Ogre::Vector3 place(0, -19000, 0);
  // The ending _LOD0 makes the manager look for _LOD1 and _LOD2 under the same base name. "Oak"
  // has no such ending, so its own mesh serves every level and nothing is logged as missing.
  manager.AddEntity(MakeEntity(scene_, layer_, "Pine_LOD0", "Bark", Strip(9), place));
  manager.AddEntity(MakeEntity(scene_, layer_, "Oak", "Bark", Strip(6), place + Ogre::Vector3(5, 0, 0)));
  // Not passed to AddEntity: level entities are found in the scene by name when the geometry is
  // built, so they must exist before CreateGeometry.
  MakeEntity(scene_, layer_, "Pine_LOD1", "Bark", Strip(6), place);
  // A level entity of two parts.
  Ogre::MeshPtr twoParts = entity_test::MakeMesh("Pine_LOD2_mesh", "Bark", Strip(3));
  Ogre::SubMesh* second = twoParts->createSubMesh();
  second->useSharedVertices = false;
  // The second part gets its own copy of the vertices, so that the two submeshes don't share one
  // vertex data object.
  second->vertexData = twoParts->getSubMesh(0)->vertexData->clone();
  layer_->createChildSceneNode("Pine_LOD2")->attachObject(scene_->createEntity("Pine_LOD2", twoParts));

  manager.CreateGeometry("Levels_EEM_", false, false);
  ASSERT_EQ(manager.Batches().size(), 1u);
  // Each level has its own merged entity for the same batch, so one batch makes three entities
  // here.
  ASSERT_EQ(manager.BatchEntities()[1].size(), 1u);
  ASSERT_EQ(manager.BatchEntities()[2].size(), 1u);
  const auto& records = manager.Batches()[0];
  ASSERT_EQ(records.size(), 2u);
  // Found by name, so the test doesn't depend on the order of records within the batch.
  const EntityRecord& pine = records[0].entity->getName() == "Pine_LOD0" ? records[0] : records[1];
  const EntityRecord& oak = &pine == &records[0] ? records[1] : records[0];
  EXPECT_EQ(pine.lodIndices[0].size(), 9u);
  EXPECT_EQ(pine.lodIndices[1].size(), 6u);   // from Pine_LOD1
  EXPECT_EQ(pine.lodIndices[2].size(), 9u);   // Pine_LOD2 has two parts: the source stands in
  EXPECT_EQ(oak.lodIndices[1].size(), 6u);
  // The level entity goes although the originals are kept: that flag covers the sources, not the
  // level meshes taken in for them. "Pine_LOD2" wasn't used and so stays.
  EXPECT_FALSE(scene_->hasEntity("Pine_LOD1"));  // used, then destroyed
  EXPECT_TRUE(scene_->hasEntity("Pine_LOD2"));
  EXPECT_EQ(CountContaining("Entity Pine_LOD2 has more than one subentity."), 1u);
  EXPECT_EQ(CountContaining("Can't find"), 0u);

  // Drawn at level 1 by override: the level-1 entity shows with the level-1 lists.
  entity_test::SetTuning(tuning_, "Levels.LOD.Override", 1.0f);
  entity_test::Aim(camera_, place + Ogre::Vector3(0, -500, 0), place);
  manager.Update(camera_, 0.0f);
  EXPECT_FALSE(manager.BatchEntities()[0][0]->getVisible());
  EXPECT_TRUE(manager.BatchEntities()[1][0]->getVisible());
  // Six indices from "Pine_LOD1" and six from "Oak", whose source stands in at level 1. At level 0
  // the sum would be 9 + 6 = 15.
  EXPECT_EQ(Indices(manager.BatchEntities()[1][0])->indexCount, 12u);
}

TEST_F(EarthEntitiesManagerTest, MissingLevelEntityIsLoggedOncePerLevel) {
  EarthEntitiesManager manager(scene_, layer_, &tuning_, "Missing", 3);
  manager.SetLodsEnabled(true);
  manager.AddEntity(MakeEntity(scene_, layer_, "Fir_LOD0", "Bark", Strip(3)));
  manager.CreateGeometry("Missing_EEM_", false, false);
  EXPECT_EQ(CountContaining("Can't find Fir_LOD1."), 1u);
  EXPECT_EQ(CountContaining("Can't find Fir_LOD2."), 1u);
  // The source's own list takes the place of a missing level, so a record has a usable list at
  // every level.
  EXPECT_EQ(manager.Batches()[0][0].lodIndices[2], manager.Batches()[0][0].lodIndices[0]);
}

TEST_F(EarthEntitiesManagerTest, OriginalsAreDestroyedWithTheirNodesAndMeshesUnlessKept) {
  EarthEntitiesManager manager(scene_, layer_, &tuning_, "Keep", 1);
  manager.AddEntity(MakeEntity(scene_, layer_, "Stump", "Bark", Strip(3)));
  manager.CreateGeometry("Keep_EEM_", true, false);
  EXPECT_FALSE(scene_->hasEntity("Stump"));
  EXPECT_FALSE(scene_->hasSceneNode("Stump"));
  // The mesh has to leave the mesh manager too, or its name and memory would stay taken after the
  // entity is gone.
  EXPECT_FALSE(Ogre::MeshManager::getSingleton().resourceExists("Stump_mesh", "General"));
  const std::string merged = manager.BatchEntities()[0][0]->getName();
  EXPECT_TRUE(scene_->hasSceneNode(merged));
}

// Notes, as each batch's mesh is made, which of the named sources still exist.
class SourcesAtEachBatch : public Ogre::ResourceGroupListener {
 public:
  SourcesAtEachBatch(Ogre::SceneManager* scene, std::vector<std::string> names)
      : m_Scene(scene), m_Names(std::move(names)) {
    // The engine keeps a bare pointer to the listener, so the destructor must take it back before
    // this object goes.
    Ogre::ResourceGroupManager::getSingleton().addResourceGroupListener(this);
  }
  ~SourcesAtEachBatch() override { Ogre::ResourceGroupManager::getSingleton().removeResourceGroupListener(this); }

  void resourceCreated(const Ogre::ResourcePtr& resource) override {
    // The call comes for resources of every kind, materials among them. Only those made by the
    // mesh manager mark the start of a batch.
    if (resource->getCreator() != Ogre::MeshManager::getSingletonPtr()) return;
    std::string alive;
    for (const std::string& name : m_Names) {
      // Names are joined with single spaces in the order they were given, so the result can be
      // compared as one string. It is empty once no source is left.
      if (m_Scene->hasEntity(name)) alive += (alive.empty() ? "" : " ") + name;
    }
    Seen.push_back(alive);
  }

  std::vector<std::string> Seen;

 private:
  Ogre::SceneManager* m_Scene;
  std::vector<std::string> m_Names;
};

// A source goes as soon as its batch is built, so that a layer's sources and all of its
// batches never lie in memory together; one kept (skinned, with keepSkinned) stays, and
// with reductions, which read the sources' meshes once every batch is built, every source
// waits for them.
TEST_F(EarthEntitiesManagerTest, SourcesGoAsTheirBatchesAreBuiltUnlessReductionsNeedThem) {
  for (const bool reduced : {false, true}) {
    SCOPED_TRACE(reduced ? "with reductions" : "without reductions");
    // The tag keeps entity, mesh and tuning names of the two passes apart.
    const std::string tag = reduced ? "R" : "P";
    EarthEntitiesManager manager(scene_, layer_, &tuning_, "Grove" + tag, 1);
    // Must come before CreateGeometry, which has to know of the reductions to hold the sources
    // back.
    if (reduced) manager.SetDetailLevels({{40.0f, 0.5f}});
    std::vector<std::string> names;
    for (const char* material : {"Bark", "Leaf"}) {
      for (int k = 0; k < 2; ++k) {
        names.push_back(tag + material + std::to_string(k));
        manager.AddEntity(MakeEntity(scene_, layer_, names.back(), material, Strip(30), Ogre::Vector3(k * 10.0f, 0, 0)));
      }
    }
    std::vector<std::string> seen;
    {
      // Created after the sources, so their own meshes aren't noted, and gone at the end of the
      // block, so later meshes aren't either. The notes are copied out before it is destroyed.
      SourcesAtEachBatch listener(scene_, names);
      manager.CreateGeometry("Grove" + tag + "_EEM_", true, false);
      seen = listener.Seen;
    }
    // The batch of each material in name order: its mesh is made before its sources are read.
    const std::vector<std::string> expected =
        reduced ? std::vector<std::string>{tag + "Bark0 " + tag + "Bark1 " + tag + "Leaf0 " + tag + "Leaf1",
                                           tag + "Bark0 " + tag + "Bark1 " + tag + "Leaf0 " + tag + "Leaf1"}
                : std::vector<std::string>{tag + "Bark0 " + tag + "Bark1 " + tag + "Leaf0 " + tag + "Leaf1",
                                           tag + "Leaf0 " + tag + "Leaf1"};
    // Only the first two notes are compared, so further meshes made during the call don't disturb
    // the test.
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + 2), expected);
    // With reductions the sources may outlive CreateGeometry, so their absence is checked only
    // after this call, which serves both cases.
    manager.FinishDetail(true);
    for (const std::string& name : names) EXPECT_FALSE(scene_->hasEntity(name)) << name;
    // Every batch holds its sources' vertices.
    ASSERT_EQ(manager.BatchEntities()[0].size(), 2u);
    // Two sources of 30 vertices, eight floats each, make 480. This shows that an early release
    // took nothing away before it had been read.
    for (Ogre::Entity* batch : manager.BatchEntities()[0]) EXPECT_EQ(ReadFloats(batch).size(), 2u * 30u * 8u);
  }
}

// Entities that draw one mesh in several places are batched each in its own place, and the
// mesh goes with the last of them.
TEST_F(EarthEntitiesManagerTest, EntitiesSharingAMeshAreBakedInTheirOwnPlaces) {
  EarthEntitiesManager manager(scene_, layer_, &tuning_, "Copse", 1);
  const entity_test::TMeshData triangle = Strip(3);
  Ogre::Entity* first = MakeEntity(scene_, layer_, "Birch0", "Bark", triangle, Ogre::Vector3(100, 0, 0));
  manager.AddEntity(first);
  for (int k = 1; k < 3; ++k) {
    const std::string name = "Birch" + std::to_string(k);
    // No new mesh is made: all three entities draw "Birch0_mesh", so it must not go with the first
    // source destroyed while another still has to be read.
    Ogre::Entity* entity = scene_->createEntity(name, first->getMesh());
    layer_->createChildSceneNode(name, Ogre::Vector3(100.0f + 10.0f * k, 0, 0))->attachObject(entity);
    manager.AddEntity(entity);
  }
  manager.CreateGeometry("Copse_EEM_", true, false);
  for (int k = 0; k < 3; ++k) EXPECT_FALSE(scene_->hasEntity("Birch" + std::to_string(k)));
  EXPECT_FALSE(Ogre::MeshManager::getSingleton().resourceExists("Birch0_mesh", "General"));
  ASSERT_EQ(manager.BatchEntities()[0].size(), 1u);
  const std::vector<float> floats = ReadFloats(manager.BatchEntities()[0][0]);
  ASSERT_EQ(floats.size(), 3u * 3u * 8u);
  // A multiset leaves the build order open but still counts duplicates, so three copies baked in
  // one place would fail.
  std::multiset<float> starts;
  // The x of each entity's first vertex: vertices 0, 3 and 6, eight floats apart, hence floats 0,
  // 24 and 48.
  for (int v = 0; v < 9; v += 3) starts.insert(floats[8 * v]);
  EXPECT_EQ(starts, (std::multiset<float>{100.0f, 110.0f, 120.0f}));
}

TEST_F(EarthEntitiesManagerTest, EntitiesOutsideTheLayoutAreLeftAloneAndEmptyOnesLeftOut) {
  EarthEntitiesManager manager(scene_, layer_, &tuning_, "Layout", 1);
  manager.AddEntity(MakeEntity(scene_, layer_, "Plain", "Bark", Strip(3)));
  // Another layout: position only.
  Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual("Odd_mesh", "General");
  Ogre::SubMesh* sub = mesh->createSubMesh();
  sub->useSharedVertices = false;
  sub->vertexData = new Ogre::VertexData();
  sub->vertexData->vertexCount = 3;
  // Three floats make 12 bytes a vertex, against the 32 of the batches' layout. With no normal or
  // texture coordinates it can't be copied into a batch.
  sub->vertexData->vertexDeclaration->addElement(0, 0, Ogre::VET_FLOAT3, Ogre::VES_POSITION);
  sub->vertexData->vertexBufferBinding->setBinding(
      0, Ogre::HardwareBufferManager::getSingleton().createVertexBuffer(12, 3, Ogre::HardwareBuffer::HBU_STATIC, true));
  mesh->_setBounds(Ogre::AxisAlignedBox(0, 0, 0, 1, 1, 1));
  Ogre::Entity* odd = scene_->createEntity("Odd", mesh);
  layer_->attachObject(odd);
  manager.AddEntity(odd);
  // Still 1: the entity is turned away on being added, not later when the batches are built.
  EXPECT_EQ(manager.AddedCount(), 1u);
  EXPECT_EQ(CountContaining("Entity \"Odd\" has another vertex layout than the batches."), 1u);

  // A mesh with no submesh gives an entity without sub-entities, so there is neither a material to
  // sort it by nor vertices to bake.
  Ogre::MeshPtr none = Ogre::MeshManager::getSingleton().createManual("None_mesh", "General");
  none->_setBounds(Ogre::AxisAlignedBox(0, 0, 0, 1, 1, 1));
  Ogre::Entity* empty = scene_->createEntity("None", none);
  manager.AddEntity(empty);
  EXPECT_EQ(manager.AddedCount(), 1u);
  EXPECT_EQ(CountContaining("Entity \"None\" has no sub-entities and is left out."), 1u);

  manager.CreateGeometry("Layout_EEM_", true, false);
  // Originals are destroyed here, but "Odd" was never taken in, so it must survive and go on being
  // drawn by itself.
  EXPECT_TRUE(scene_->hasEntity("Odd"));
  EXPECT_EQ(manager.Batches().size(), 1u);
}

TEST_F(EarthEntitiesManagerTest, DestructionRemovesEveryMergedEntityNodeAndMesh) {
  std::string mesh;
  {
    EarthEntitiesManager manager(scene_, layer_, &tuning_, "Gone", 1);
    manager.AddEntity(MakeEntity(scene_, layer_, "Log", "Bark", Strip(3)));
    manager.CreateGeometry("Gone_EEM_", false, false);
    // Kept as a copy, because the entity is gone once the block ends. The merged entity, its node
    // and its mesh all share this one name.
    mesh = manager.BatchEntities()[0][0]->getName();
    manager.Update(camera_, 0.0f);  // before nothing is visible: fine
  }
  EXPECT_FALSE(scene_->hasEntity(mesh));
  EXPECT_FALSE(scene_->hasSceneNode(mesh));
  EXPECT_FALSE(Ogre::MeshManager::getSingleton().resourceExists(mesh, "General"));
  // A source kept by CreateGeometry doesn't belong to the manager and outlives it.
  EXPECT_TRUE(scene_->hasEntity("Log"));
}

}  // namespace
