/*
 * Checks picking by ray against entities whose meshes are built by hand, so that the expected hit
 * points can be worked out on paper. An entity is placed on a node, a CGeomObject copies its
 * geometry, TestRay gives a coarse answer on a box and IntersectRay the exact one on triangles.
 * Other tests go through CObjectPicker, which turns proxy entities into such objects with ids from
 * the objects database, keeps their list and sorts the hits. The reference radius is shared by the
 * whole process, so the tests that depend on its first reading run isolated.
 */
#include "engine/picking/object_picker.h"

#include "engine/database/objects_db.h"
#include "support/headless_engine.h"
#include "support/isolated_test.h"
#include "support/zip_writer.h"
#include "tests/engine/database/objects_db_writer.h"

#include <OgreEntity.h>
#include <OgreHardwareBufferManager.h>
#include <OgreMesh.h>
#include <OgreMeshManager.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubMesh.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using Ogre::Vector3;
using CObject = CObjectPicker::CObject;
using CGeomObject = CObjectPicker::CGeomObject;

// Vertex data with a normal before the position, so that the position has an offset and the
// vertex a stride of its own.
Ogre::VertexData* MakeVertexData(const std::vector<Vector3>& positions) {
  auto* data = new Ogre::VertexData();
  data->vertexCount = positions.size();
  data->vertexDeclaration->addElement(0, 0, Ogre::VET_FLOAT3, Ogre::VES_NORMAL);
  data->vertexDeclaration->addElement(0, 12, Ogre::VET_FLOAT3, Ogre::VES_POSITION);
  // Without positions there is a declaration but no bound buffer, the state that the case "no
  // vertices, height scaled" needs.
  if (positions.empty()) return data;
  // The stride of 24 bytes is two vectors of three floats: the normal at 0, the position at 12.
  auto buffer = Ogre::HardwareBufferManager::getSingleton().createVertexBuffer(
      24, positions.size(), Ogre::HardwareBuffer::HBU_STATIC);
  std::vector<float> values;
  for (const Vector3& p : positions) values.insert(values.end(), {0.f, 0.f, 1.f, p.x, p.y, p.z});
  buffer->writeData(0, values.size() * sizeof(float), values.data());
  data->vertexBufferBinding->setBinding(0, buffer);
  return data;
}

void SetIndices(Ogre::SubMesh* sub, const std::vector<uint16_t>& indices) {
  // Without indices the submesh keeps an indexCount of 0 and gets no buffer.
  if (indices.empty()) return;
  auto buffer = Ogre::HardwareBufferManager::getSingleton().createIndexBuffer(
      Ogre::HardwareIndexBuffer::IT_16BIT, indices.size(), Ogre::HardwareBuffer::HBU_STATIC);
  buffer->writeData(0, indices.size() * sizeof(uint16_t), indices.data());
  sub->indexData->indexBuffer = buffer;
  sub->indexData->indexStart = 0;
  sub->indexData->indexCount = indices.size();
}

// Describes one submesh for Mesh(). With shared set, the indices count into the shared list and
// vertices should stay empty, since Mesh() merges them into the bounds in either case.
struct TSub {
  bool shared;
  std::vector<Vector3> vertices;  // own vertices (shared == false)
  std::vector<uint16_t> indices;
};

class PickerTest : public ::testing::Test {
 protected:
  PickerTest()
      : folder_(test_support::MakeScratchFolder("picker")),
        engine_(std::make_unique<test_support::HeadlessEngine>(folder_ + "/log")),
        scene_(engine_->Root().createSceneManager()) {}
  ~PickerTest() override {
    // The database goes before the engine, and the folder last, because the log and the zip
    // archive lie in it.
    db_.reset();
    engine_.reset();
    std::filesystem::remove_all(folder_);
  }

  // Builds a mesh in memory from shared vertices, submeshes or both. The counter gives each mesh a
  // name of its own, which Ogre requires within a group. A caller can pass bounds that differ from
  // the vertices, to tell which box the picker used.
  Ogre::MeshPtr Mesh(const std::vector<Vector3>& shared, const std::vector<TSub>& subs,
                     const Ogre::AxisAlignedBox* bounds = nullptr) {
    Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual("mesh" + std::to_string(++meshes_), "General");
    if (!shared.empty()) mesh->sharedVertexData = MakeVertexData(shared);
    Ogre::AxisAlignedBox box;
    for (const Vector3& p : shared) box.merge(p);
    for (const TSub& s : subs) {
      Ogre::SubMesh* sub = mesh->createSubMesh();
      sub->useSharedVertices = s.shared;
      if (!s.shared) sub->vertexData = MakeVertexData(s.vertices);
      for (const Vector3& p : s.vertices) box.merge(p);
      SetIndices(sub, s.indices);
    }
    // Ogre does not work out the bounds of a mesh filled by hand, so they are set here. The false
    // leaves out the padding, which would blur the box tests.
    mesh->_setBounds(bounds ? *bounds : box, false);
    mesh->load();
    return mesh;
  }

  // A mesh of triangles (three positions each) on its own vertex data.
  Ogre::MeshPtr Triangles(const std::vector<Vector3>& corners, const Ogre::AxisAlignedBox* bounds = nullptr) {
    std::vector<uint16_t> indices;
    // Each corner gets its own index, 0, 1, 2 and so on, so triangles share no vertices. The
    // 16-bit cast limits a mesh to 65536 corners.
    for (size_t i = 0; i < corners.size(); ++i) indices.push_back(static_cast<uint16_t>(i));
    return Mesh({}, {{false, corners, indices}}, bounds);
  }

  // Puts an entity on a new node called name + "Node", by which the tests look the node up later.
  // The transform is relative to parent, or to the root node when that is null.
  Ogre::Entity* Place(const Ogre::MeshPtr& mesh, const std::string& name, const Vector3& position = Vector3::ZERO,
                      const Vector3& scale = Vector3::UNIT_SCALE,
                      const Ogre::Quaternion& orientation = Ogre::Quaternion::IDENTITY,
                      Ogre::SceneNode* parent = nullptr) {
    Ogre::Entity* entity = scene_->createEntity(name, mesh);
    Ogre::SceneNode* node = (parent ? parent : scene_->getRootSceneNode())->createChildSceneNode(name + "Node");
    node->setPosition(position);
    node->setScale(scale);
    node->setOrientation(orientation);
    node->attachObject(entity);
    return entity;
  }

  // The objects database with the records of objects_db_writer.h, from a zip location.
  void OpenDatabase() {
    test_support::ZipWriter zip;
    zip.Add("objects.db", objects_db_test::BuildObjectsDb(folder_ + "/scratch.db"));
    ASSERT_TRUE(zip.Write(folder_ + "/db.zip"));
    auto& rgm = Ogre::ResourceGroupManager::getSingleton();
    // The location has to be registered before Init, which gets just the bare file name. The
    // picker is not handed db_; that it is alive is what the tests with records rely on.
    rgm.addResourceLocation(folder_ + "/db.zip", "Zip", "General");
    rgm.initialiseAllResourceGroups();
    db_ = std::make_unique<CObjectsDB>("en");
    db_->Init("objects.db", "en");
  }

  bool LoggedEnding(const std::string& end) const {
    for (const auto& line : engine_->Lines()) {
      // Only the end is compared, as the log puts more text before the message. The size is
      // checked first because the subtraction is unsigned and would wrap for a line shorter than
      // the ending.
      if (line.size() >= end.size() && line.compare(line.size() - end.size(), end.size(), end) == 0) return true;
    }
    return false;
  }

  // Members are initialised in this order, and it matters: the engine needs the folder, the scene
  // manager the engine.
  std::string folder_;
  std::unique_ptr<test_support::HeadlessEngine> engine_;
  Ogre::SceneManager* scene_;
  std::unique_ptr<CObjectsDB> db_;
  int meshes_ = 0;
};

std::vector<Vector3> Cube() {  // the twelve triangles of the cube from -1 to 1
  const Vector3 c[8] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                        {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
  const int faces[12][3] = {{0, 1, 2}, {0, 2, 3}, {4, 6, 5}, {4, 7, 6}, {0, 4, 5}, {0, 5, 1},
                            {3, 2, 6}, {3, 6, 7}, {0, 3, 7}, {0, 7, 4}, {1, 5, 6}, {1, 6, 2}};
  std::vector<Vector3> out;
  // Twelve triangles give 36 positions; a corner used by several triangles is repeated.
  for (const auto& f : faces) out.insert(out.end(), {c[f[0]], c[f[1]], c[f[2]]});
  return out;
}

// A triangle in the plane x = 98. At z = 0 it spans y from -2/3 to 2/3, so a ray along the X axis
// meets it at (98, 0, 0).
const std::vector<Vector3> kFacingX = {{98, -1, -1}, {98, 1, -1}, {98, 0, 2}};

// In each case coarse is what TestRay must return, hit and point what IntersectRay must. On a miss
// the point is the ray's origin, so the distance check holds for misses too. The cube scaled by 2
// at x = 100 reaches from 98 to 102, hence its hit at 98.
TEST_F(PickerTest, RayCases) {
  // Far larger than the cube: a ray at y = 3 passes through this box but above the vertices, which
  // end at y = 1. The answer of TestRay thus shows which of the two boxes it used.
  const Ogre::AxisAlignedBox wide(Vector3(-5), Vector3(5));
  struct Case {
    const char* name;
    std::vector<Vector3> triangles;
    Vector3 position, scale;
    Ogre::Quaternion orientation;
    float radius, heightScale;
    Ogre::Ray ray;
    bool coarse, hit;
    Vector3 point;
    const Ogre::AxisAlignedBox* bounds;
  } cases[] = {
      {"box along +X", Cube(), {100, 0, 0}, Vector3(2), Ogre::Quaternion::IDENTITY, 0, 1,
       Ogre::Ray(Vector3::ZERO, Vector3::UNIT_X), true, true, {98, 0, 0}, nullptr},
      {"box along +Y", Cube(), {100, 0, 0}, Vector3(2), Ogre::Quaternion::IDENTITY, 0, 1,
       Ogre::Ray(Vector3::ZERO, Vector3::UNIT_Y), false, false, Vector3::ZERO, nullptr},
      {"ray starting past the box", Cube(), {100, 0, 0}, Vector3(2), Ogre::Quaternion::IDENTITY, 0, 1,
       Ogre::Ray(Vector3(200, 0, 0), Vector3::UNIT_X), false, false, {200, 0, 0}, nullptr},
      {"triangle", kFacingX, Vector3::ZERO, Vector3(1), Ogre::Quaternion::IDENTITY, 0, 1,
       Ogre::Ray(Vector3::ZERO, Vector3::UNIT_X), true, true, {98, 0, 0}, nullptr},
      {"triangle from behind", kFacingX, Vector3::ZERO, Vector3(1), Ogre::Quaternion::IDENTITY, 0, 1,
       Ogre::Ray(Vector3(200, 0, 0), Vector3::NEGATIVE_UNIT_X), true, true, {98, 0, 0}, nullptr},
      {"first triangle in index order, not the nearest",
       {{120, -1, -1}, {120, 1, -1}, {120, 0, 2}, {98, -1, -1}, {98, 1, -1}, {98, 0, 2}}, Vector3::ZERO, Vector3(1),
       Ogre::Quaternion::IDENTITY, 0, 1, Ogre::Ray(Vector3::ZERO, Vector3::UNIT_X), true, true, {120, 0, 0}, nullptr},
      {"turned a quarter about Z", kFacingX, Vector3::ZERO, Vector3(1),
       Ogre::Quaternion(Ogre::Degree(90), Vector3::UNIT_Z), 0, 1, Ogre::Ray(Vector3::ZERO, Vector3::UNIT_Y), true,
       true, {0, 98, 0}, nullptr},
      {"height scale 1 tests the local box", Cube(), {100, 0, 0}, Vector3(1), Ogre::Quaternion::IDENTITY, 100,
       1 + 1e-8f, Ogre::Ray(Vector3(0, 3, 0), Vector3::UNIT_X), true, false, {0, 3, 0}, &wide},
      {"another height scale tests the box of the vertices", Cube(), {100, 0, 0}, Vector3(1),
       Ogre::Quaternion::IDENTITY, 100, 1.001f, Ogre::Ray(Vector3(0, 3, 0), Vector3::UNIT_X), false, false,
       {0, 3, 0}, &wide},
      {"raised by the height scale", {{-1, -1, 12}, {1, -1, 12}, {0, 1, 12}}, Vector3::ZERO, Vector3(1),
       Ogre::Quaternion::IDENTITY, 10, 2, Ogre::Ray(Vector3(0, 0, 100), Vector3::NEGATIVE_UNIT_Z), true, true,
       {0, 0, 14.05f}, nullptr},
      {"no vertices, height scaled", {}, Vector3::ZERO, Vector3(1), Ogre::Quaternion::IDENTITY, 10, 3,
       Ogre::Ray(Vector3(5, 5, 5), Vector3::UNIT_X), false, false, {5, 5, 5}, nullptr},
  };
  // In the raised case the corner (-1, -1, 12) is 12.083 from the origin. Its height of 2.083 over
  // the radius 10 doubles, so it moves out to 14.166 and its z becomes 14.07. The corner (0, 1,
  // 12) gets z = 14.035, and between them the ray meets the triangle at about 14.05.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ogre::Entity* entity = Place(Triangles(c.triangles, c.bounds), std::string(c.name), c.position, c.scale, c.orientation);
    CGeomObject object(entity, {});
    // In a float 1 + 1e-8f is exactly 1, so that case counts as unscaled and uses the mesh's
    // declared bounds, while 1.001 switches to a box around the vertices.
    object.SetHeightScale(c.radius, c.heightScale);
    EXPECT_EQ(object.TestRay(c.ray), c.coarse);
    const CObjectPicker::TPickHit hit = object.IntersectRay(c.ray);
    EXPECT_EQ(hit.hit, c.hit);
    EXPECT_LT(hit.point.distance(c.point), 0.05f) << hit.point;
  }
}

// A point keeps its direction from the origin, and its distance becomes radius + (distance -
// radius) * scale. With radius 10 and scale 2, a distance of 12 gives 10 + 2 * 2 = 14.
TEST_F(PickerTest, TheHeightScaleMovesPointsAwayFromTheReferenceSphere) {
  Ogre::Entity* entity = Place(Triangles({{0, 0, 12}, {0, 0, 0}, {12, 0, 0}}), "raised", Vector3::ZERO);
  CGeomObject object(entity, {});
  object.SetHeightScale(10, 2);
  const CObjectPicker::TGeometry world = object.GetWorldGeometry();
  ASSERT_EQ(world.vertexCount, 3u);
  EXPECT_EQ(Vector3(world.vertices.get()), Vector3(0, 0, 14));
  // The formula alone would give the distance -10, but the origin has no direction to move in.
  EXPECT_EQ(Vector3(world.vertices.get() + 3), Vector3::ZERO);  // the origin stays
  EXPECT_EQ(Vector3(world.vertices.get() + 6), Vector3(14, 0, 0));

  Ogre::Entity* away = Place(Triangles({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}), "away", Vector3(12, 0, 0));
  CGeomObject placed(away, {});
  placed.SetHeightScale(10, 2);
  EXPECT_EQ(placed.GetPosition(), Vector3(14, 0, 0));
  // Back to 12: the scale works on the node's position, not on the result of the scale set before.
  placed.SetHeightScale(10, 1);
  EXPECT_EQ(placed.GetPosition(), Vector3(12, 0, 0));
}

// Four shared and three own vertices make 7, though two submeshes use the shared ones. The own
// block starts at 4, so its indices {0, 2, 1} become {4, 6, 5}; the third submesh goes back to
// base 0 and keeps {1, 3, 2}.
TEST_F(PickerTest, SharedVerticesAreCopiedOnceAndIndicesOffsetByTheirBase) {
  const std::vector<Vector3> shared = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
  const std::vector<Vector3> own = {{5, 5, 5}, {6, 5, 5}, {5, 6, 5}};
  Ogre::Entity* entity = Place(Mesh(shared, {{true, {}, {0, 1, 2}}, {false, own, {0, 2, 1}}, {true, {}, {1, 3, 2}}}),
                               "mixed", Vector3(0, 0, 10));
  CGeomObject object(entity, {});
  ASSERT_EQ(object.VertexCount(), 7u);
  ASSERT_EQ(object.IndexCount(), 9u);
  const std::vector<uint16_t> indices(object.Indices(), object.Indices() + 9);
  EXPECT_EQ(indices, (std::vector<uint16_t>{0, 1, 2, 4, 6, 5, 1, 3, 2}));
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(Vector3(object.LocalVertices() + 3 * i), shared[i]);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(Vector3(object.LocalVertices() + 3 * (4 + i)), own[i]);

  // The frozen transform is the node's own.
  const CObjectPicker::TGeometry world = object.GetWorldGeometry();
  // Vertex 4 is the first of the own ones, (5, 5, 5), moved by the node's z of 10.
  EXPECT_EQ(Vector3(world.vertices.get() + 3 * 4), Vector3(5, 5, 15));
}

TEST_F(PickerTest, ObjectsOfOneMeshShareOneCopyAndEachPicksAtItsOwnPlace) {
  const Ogre::MeshPtr mesh = Triangles(kFacingX);
  CGeomObject first(Place(mesh, "first"), {});
  auto second = std::make_unique<CGeomObject>(Place(mesh, "second", Vector3(0, 50, 0)), std::unordered_set<int32_t>{});
  // The pointers are the same, not just the values: the geometry is copied once per mesh, and the
  // place is kept per object.
  EXPECT_EQ(second->LocalVertices(), first.LocalVertices());
  EXPECT_EQ(second->Indices(), first.Indices());
  const CObjectPicker::TPickHit here = first.IntersectRay(Ogre::Ray(Vector3::ZERO, Vector3::UNIT_X));
  const CObjectPicker::TPickHit there = second->IntersectRay(Ogre::Ray(Vector3(0, 50, 0), Vector3::UNIT_X));
  ASSERT_TRUE(here.hit && there.hit);
  EXPECT_LT(here.point.distance(Vector3(98, 0, 0)), 0.05f) << here.point;
  EXPECT_LT(there.point.distance(Vector3(98, 50, 0)), 0.05f) << there.point;
  // The second object sits at y = 50, so sharing the local vertices must not make it answer a ray
  // at y = 0.
  EXPECT_FALSE(second->IntersectRay(Ogre::Ray(Vector3::ZERO, Vector3::UNIT_X)).hit);

  // The copy outlives any one of its objects.
  second.reset();
  EXPECT_EQ(Vector3(first.LocalVertices() + 6), Vector3(98, 0, 2));

  // New vertices in the mesh: an object made afterwards copies them, the old one keeps its own.
  Ogre::SubMesh* sub = mesh->getSubMesh(0);
  // The submesh owns its vertex data, so the old block is deleted before the pointer is replaced.
  // The new one may land at the same address, and the change has to be noticed even then.
  delete sub->vertexData;
  sub->vertexData = MakeVertexData({{40, -1, -1}, {40, 1, -1}, {40, 0, 2}});
  CGeomObject after(Place(mesh, "after"), {});
  EXPECT_NE(after.LocalVertices(), first.LocalVertices());
  EXPECT_EQ(Vector3(after.LocalVertices()), Vector3(40, -1, -1));
  EXPECT_EQ(Vector3(first.LocalVertices()), Vector3(98, -1, -1));
  EXPECT_EQ(after.IndexCount(), 3u);
}

TEST_F(PickerTest, DebugDrawingAppendsTheEdgesOfEachTriangle) {
  CGeomObject object(Place(Triangles(kFacingX), "debug"), {});
  // The list outlives the object and the test, so it is emptied both before and after.
  DebugLines().clear();
  object.DrawDebug();
  ASSERT_EQ(DebugLines().size(), 3u);
  EXPECT_EQ(DebugLines()[0].from, kFacingX[0]);
  // The third edge closes the loop back to the first corner.
  EXPECT_EQ(DebugLines()[2].to, kFacingX[0]);
  EXPECT_EQ(DebugLines()[1].colour, Ogre::ColourValue::White);
  DebugLines().clear();
}

// Entities whose names match the pattern are looked up in the database. One with records becomes a
// pick object, and its entity, its mesh and, if nothing else is attached there, its node are
// removed. One without is hidden and stays. "Other" does not match and is left as it was.
TEST_F(PickerTest, StaticProxiesBecomePickObjects) {
  OpenDatabase();
  Ogre::Entity* tower = Place(Triangles(kFacingX), "Tower07", Vector3(0, 0, 1));
  Ogre::Entity* decor = scene_->createEntity("Decor", Triangles(kFacingX));
  // A second entity on the same node, which keeps Tower07Node from being removed.
  tower->getParentSceneNode()->attachObject(decor);
  Ogre::Entity* palm = Place(Triangles(kFacingX), "Palm", Vector3(0, 0, 2));
  Ogre::SceneNode* palmChild = palm->getParentSceneNode()->createChildSceneNode("PalmChild");
  // Trailing digits are dropped for the lookup: Tower07 is found as Tower, and Rock3 is reported
  // as Rock. Tower7b ends in a letter and keeps its whole name.
  Place(Triangles(kFacingX), "Tower7b");
  Place(Triangles(kFacingX), "Rock3");
  Place(Triangles(kFacingX), "Other");
  // Read now, because PrepareObjects destroys the entity and the mesh.
  const std::string towerMesh = tower->getMesh()->getName();
  engine_->ClearLog();

  CObjectPicker picker(nullptr, scene_, 1.0f);
  // With true as the last argument the transform is taken once, so the node is no longer needed.
  // MovingProxiesFollowTheirNode passes false.
  const auto objects = picker.PrepareObjects("Tower.*|Palm|Rock.*", scene_, true);

  ASSERT_EQ(objects.size(), 2u);  // in name order: Palm, Tower07
  EXPECT_EQ(objects[0]->ids, (std::unordered_set<int32_t>{13}));
  EXPECT_EQ(objects[1]->ids, (std::unordered_set<int32_t>{10, 11, 12}));  // looked up as "Tower"
  EXPECT_EQ(objects[1]->types, (std::map<int32_t, int32_t>{{10, 1}, {11, 1}, {12, 2}}));
  EXPECT_TRUE(objects[1]->IsGeometric());
  // The objects returned have also been added to the picker, in the same order.
  EXPECT_EQ(picker.Objects(), objects);

  EXPECT_FALSE(scene_->hasEntity("Tower07"));
  EXPECT_FALSE(scene_->hasEntity("Palm"));
  // With the mesh gone, the ray tests at the end run on the object's own copy of the geometry.
  EXPECT_FALSE(Ogre::MeshManager::getSingleton().resourceExists(towerMesh, "General"));
  EXPECT_TRUE(scene_->hasSceneNode("Tower07Node"));  // still holds "Decor"
  EXPECT_FALSE(scene_->hasSceneNode("PalmNode"));    // emptied: removed with its children
  EXPECT_FALSE(scene_->hasSceneNode("PalmChild"));
  (void)palmChild;

  // Without records: logged under the name looked up last, hidden, left in the scene.
  EXPECT_TRUE(LoggedEnding(": Tower7b not found in DB."));
  EXPECT_TRUE(LoggedEnding(": Rock not found in DB."));
  EXPECT_FALSE(scene_->getEntity("Tower7b")->getVisible());
  EXPECT_FALSE(scene_->getEntity("Rock3")->getVisible());
  EXPECT_TRUE(scene_->getEntity("Other")->getVisible());

  // The frozen transform of the proxy's node.
  const Ogre::Ray ray(Vector3(0, 0, 1), Vector3::UNIT_X);
  EXPECT_TRUE(objects[1]->TestRay(ray));
  EXPECT_EQ(objects[1]->IntersectRay(ray).point, Vector3(98, 0, 1));
}

TEST_F(PickerTest, MovingProxiesFollowTheirNode) {
  OpenDatabase();
  Ogre::Entity* proxy = Place(Triangles(kFacingX), "Palm", Vector3(0, 0, 0));
  Ogre::SceneNode* node = proxy->getParentSceneNode();
  CObjectPicker picker(nullptr, scene_, 1.0f);
  const auto objects = picker.PrepareObjects("Palm", scene_, false);
  ASSERT_EQ(objects.size(), 1u);
  // The node is kept although its entity is gone, since the object goes on reading its transform.
  EXPECT_TRUE(scene_->hasSceneNode("PalmNode"));
  EXPECT_FALSE(scene_->hasEntity("Palm"));

  // Moved after the object was made: the hit follows to z = 50, and a ray through the old place
  // finds nothing.
  node->setPosition(0, 0, 50);
  EXPECT_EQ(objects[0]->GetPosition(), Vector3(0, 0, 50));
  EXPECT_FALSE(objects[0]->TestRay(Ogre::Ray(Vector3::ZERO, Vector3::UNIT_X)));
  EXPECT_EQ(objects[0]->IntersectRay(Ogre::Ray(Vector3(0, 0, 50), Vector3::UNIT_X)).point, Vector3(98, 0, 50));
}

TEST_F(PickerTest, WithoutADatabaseEveryProxyIsHidden) {
  Place(Triangles(kFacingX), "Palm");
  CObjectPicker picker(nullptr, scene_, 1.0f);
  EXPECT_TRUE(picker.PrepareObjects("Palm", scene_, true).empty());
  EXPECT_FALSE(scene_->getEntity("Palm")->getVisible());
  // A null scene manager gives an empty list.
  EXPECT_TRUE(picker.PrepareObjects("Palm", nullptr, true).empty());
}

// The object far is added before near, and once more at the end. The ray gives three hits, near at
// 98 and far twice at 120; aside lies at y = 50 and is missed.
TEST_F(PickerTest, PicksAreNearestFirstAndEveryRemovalEmptiesThem) {
  CObjectPicker picker(nullptr, scene_, 1.0f);
  auto far = std::make_shared<CGeomObject>(Place(Triangles({{120, -1, -1}, {120, 1, -1}, {120, 0, 2}}), "far"),
                                           std::unordered_set<int32_t>{1});
  auto near = std::make_shared<CGeomObject>(Place(Triangles(kFacingX), "near"), std::unordered_set<int32_t>{2});
  auto aside = std::make_shared<CGeomObject>(Place(Triangles(kFacingX), "aside", Vector3(0, 50, 0)),
                                             std::unordered_set<int32_t>{3});
  picker.AddObject(far);
  picker.AddObject(near);
  picker.AddObject(aside);
  picker.AddObject(far);

  // Held by reference, so it is read only before the first RemoveObject, which empties the
  // picker's results.
  const auto& results = picker.Pick(Ogre::Ray(Vector3::ZERO, Vector3::UNIT_X));
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].object, near);
  EXPECT_EQ(results[0].point, Vector3(98, 0, 0));
  EXPECT_EQ(results[1].object, far);

  const auto stranger = std::make_shared<CGeomObject>(Place(Triangles(kFacingX), "stranger"), std::unordered_set<int32_t>{});
  // The stranger was never added: the list of four stays as it is, but the results are dropped all
  // the same.
  picker.RemoveObject(stranger);
  EXPECT_TRUE(picker.Results().empty());
  EXPECT_EQ(picker.Objects().size(), 4u);

  picker.RemoveObject(far);  // the first entry only
  EXPECT_EQ(picker.Objects(), (std::vector<std::shared_ptr<CObject>>{near, aside, far}));
  // One reference is the local variable, the other the picker's list. A third would mean that an
  // old result still holds the object.
  EXPECT_EQ(near.use_count(), 2);
}

// The reference radius is read once per process, so these run in processes of their own.
TEST(PickerRadiusTest, TheFirstAdditionOfTheProcessFixesTheRadius) {
  test_support::RunIsolated([] {
    const std::string folder = test_support::MakeScratchFolder("picker-radius");
    {
      // The inner block ends the engine, and before it the objects made later, so that the folder
      // can be removed afterwards.
      test_support::HeadlessEngine engine(folder);
      TuningControl tuning;
      tuning.GetValue("EarthRadius").Value = 18600;
      Ogre::SceneManager* scene = engine.Root().createSceneManager();
      CObjectPicker first(&tuning, scene, 2.0f);
      // A mesh without submeshes is enough, as only the values set by AddObject are read.
      auto a = std::make_shared<CGeomObject>(scene->createEntity("a", Ogre::MeshManager::getSingleton().createManual("m", "General")),
                                             std::unordered_set<int32_t>{});
      first.AddObject(a);
      EXPECT_EQ(a->Radius(), 18600.0f);
      EXPECT_EQ(a->HeightScale(), 2.0f);

      // Neither the new value nor the second picker's null tuning changes the radius any more. The
      // height scale, in contrast, belongs to each picker and is 3 here.
      tuning.GetValue("EarthRadius").Value = 5;
      CObjectPicker second(nullptr, scene, 3.0f);
      auto b = std::make_shared<CGeomObject>(scene->createEntity("b", "m"), std::unordered_set<int32_t>{});
      second.AddObject(b);
      EXPECT_EQ(b->Radius(), 18600.0f);
      EXPECT_EQ(b->HeightScale(), 3.0f);
    }
    std::filesystem::remove_all(folder);
  });
}

TEST(PickerRadiusTest, WithoutATuningTreeTheRadiusIsZero) {
  test_support::RunIsolated([] {
    const std::string folder = test_support::MakeScratchFolder("picker-radius0");
    {
      test_support::HeadlessEngine engine(folder);
      Ogre::SceneManager* scene = engine.Root().createSceneManager();
      CObjectPicker picker(nullptr, scene, 2.0f);
      auto a = std::make_shared<CGeomObject>(scene->createEntity("a", Ogre::MeshManager::getSingleton().createManual("m", "General")),
                                             std::unordered_set<int32_t>{});
      picker.AddObject(a);
      // Added twice to show that the lack of a tuning tree is logged once: the 0 of the first
      // addition counts as read.
      picker.AddObject(a);
      EXPECT_EQ(a->Radius(), 0.0f);
      int lines = 0;
      for (const auto& line : engine.Lines()) lines += line.find(": Tuning control isn't set.") != std::string::npos;
      EXPECT_EQ(lines, 1);
    }
    std::filesystem::remove_all(folder);
  });
}

}  // namespace
