#include "content/converters/landmarks.h"

#include "engine/scene_objects/object_manager.h"
#include "engine/scene_objects/scene_object.h"
#include "engine/scene_objects/skeleton.h"
#include "engine/scene_pack/manual_texture_loader.h"
#include "engine/scene_pack/scene_loader.h"
#include "scene/entities/animated_entity_manager.h"
#include "services/scene_pack/scene_pack_contract.h"
#include "services/time/global_timer.h"

#include "support/headless_engine.h"

#include <OgreEntity.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSkeletonInstance.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>

using namespace content;

namespace {

std::array<double, 3> Column(const TMatrix& m, int c) { return {m[c], m[4 + c], m[8 + c]}; }

double Dot(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// A square of side 2 lying at height z, one material.
TModelMesh Square(const std::string& material, float z) {
  TModelMesh mesh;
  mesh.material = material;
  const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  for (const auto& c : corners) {
    TModelVertex v;
    v.position = {c[0], z, c[1]};  // the reader's frame: +Y up
    v.normal = {0, 1, 0};
    mesh.vertices.push_back(v);
  }
  mesh.indices = {0, 2, 1, 0, 3, 2};
  return mesh;
}

// Stands in for the AC3D reader: a model of a stand (object "Stand") and a wheel (object
// "Wheel"), leaving out the objects named in `drop`.
TModel FakeAc3d(const std::string&, const std::string& prefix, const std::vector<std::string>& drop) {
  TModel model;
  model.textures.push_back({prefix + "grey.dds", "DDS"});
  TModelMaterial material;
  material.name = prefix + "grey";
  material.maps.push_back({pack::kMapDiffuse, prefix + "grey.dds"});
  model.materials.push_back(material);
  TModelNode node;
  node.name = prefix;
  const auto dropped = [&](const char* name) { return std::find(drop.begin(), drop.end(), name) != drop.end(); };
  if (!dropped("Stand")) node.meshes.push_back(Square(material.name, 0));
  if (!dropped("Wheel")) node.meshes.push_back(Square(material.name, 10));
  model.nodes.push_back(node);
  return model;
}

}  // namespace

TEST(Landmarks, GlobeTransformStandsTheModelUpAlongTheRadius) {
  struct TCase {
    double latitude, longitude, heading;
  };
  const TCase cases[] = {{0, 0, 0},     {0, 90, 0},       {45, -120, 0}, {-33.86, 151.21, 0},
                         {89.5, 10, 0}, {29.98, 31.13, 90}, {-80, 0, 180}};
  const double radius = pack::kEarthRadius;
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.latitude << ", " << c.longitude << " heading " << c.heading);
    const TMatrix m = GlobeTransform(c.latitude, c.longitude, radius, c.heading);
    const std::array<double, 3> point = GlobePoint(c.latitude, c.longitude, radius);
    EXPECT_NEAR(std::sqrt(Dot(point, point)), radius, 1e-6);
    // The origin on the globe at its latitude and longitude.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(m[4 * i + 3], point[i], 0.01);
    EXPECT_NEAR(std::asin(point[2] / radius) * 180 / M_PI, c.latitude, 1e-9);
    // +Z up along the radius; +X and +Y level with the ground; a right-handed frame.
    const auto x = Column(m, 0), y = Column(m, 1), z = Column(m, 2);
    EXPECT_NEAR(Dot(z, point) / radius, 1.0, 1e-6);
    EXPECT_NEAR(Dot(x, point), 0.0, 0.01);
    EXPECT_NEAR(Dot(y, point), 0.0, 0.01);
    EXPECT_NEAR(Dot(x, y), 0.0, 1e-6);
    const std::array<double, 3> xy{x[1] * y[2] - x[2] * y[1], x[2] * y[0] - x[0] * y[2], x[0] * y[1] - x[1] * y[0]};
    EXPECT_NEAR(Dot(xy, z), 1.0, 1e-6);
    // Heading 0: +Y towards the north pole; 90: towards the east; 180: the south.
    const std::array<double, 3> east{std::cos(c.longitude * M_PI / 180), std::sin(c.longitude * M_PI / 180), 0};
    const double towardsPole = y[2] / std::max(1e-9, std::cos(c.latitude * M_PI / 180));
    EXPECT_NEAR(towardsPole, std::cos(c.heading * M_PI / 180), 1e-6);
    EXPECT_NEAR(Dot(y, east), std::sin(c.heading * M_PI / 180), 1e-6);
  }
}

TEST(Landmarks, TableNamesEachLandmarkOnceAtAPlaceOnTheGlobe) {
  std::set<std::string> names;
  int turning = 0;
  for (const TLandmark& landmark : Landmarks()) {
    SCOPED_TRACE(landmark.name);
    EXPECT_TRUE(names.insert(landmark.name).second);
    EXPECT_LE(std::fabs(landmark.latitude), 90.0);
    EXPECT_LE(std::fabs(landmark.longitude), 180.0);
    EXPECT_GT(landmark.scale, 0.0f);
    for (char c : landmark.name) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '_') << c;
    if (!landmark.turningParts.empty()) {
      ++turning;
      EXPECT_FALSE(landmark.stillParts.empty());
      EXPECT_GT(landmark.turnSeconds, 0.0f);
    }
  }
  EXPECT_GE(names.size(), 12u);
  EXPECT_GE(turning, 2);
}

TEST(Landmarks, ShapesAreClosedAndFaceOutwards) {
  const TModelMesh shapes[] = {MakePyramidMesh(10, 6, "Stone"), MakeObeliskMesh(2, 20, "Stone")};
  for (const TModelMesh& mesh : shapes) {
    ASSERT_EQ(mesh.indices.size() % 3, 0u);
    for (std::size_t t = 0; t < mesh.indices.size(); t += 3) {
      const auto& a = mesh.vertices[mesh.indices[t]].position;
      const auto& b = mesh.vertices[mesh.indices[t + 1]].position;
      const auto& c = mesh.vertices[mesh.indices[t + 2]].position;
      const std::array<double, 3> u{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
      const std::array<double, 3> n{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
      // Clockwise seen from outside: the anticlockwise normal points into the shape.
      const std::array<double, 3> out{a[0] + b[0] + c[0], a[1] + b[1] + c[1], 0};
      EXPECT_LT(Dot(n, out), 0.0) << "triangle " << t / 3;
    }
  }
  EXPECT_EQ(MakePyramidMesh(10, 6, "Stone").indices.size(), 4u * 3);
}

// The pack of a generated pyramid and a turning landmark, loaded as the renderer loads it:
// each object stands at its place, and the turning one's skeleton leads to its animated node.
TEST(Landmarks, TheEngineFindsThePlacedLandmarksAndTheTurningNode) {
  TLandmarkSources sources;
  sources.readAc3d = FakeAc3d;
  TLandmark pyramid{"Test_pyramid", 29.9792, 31.1342, TLandmarkSource::Pyramid, "", 40.0f, 0, {}, {}, {}, {1, 0, 0}, 0};
  TLandmark wheel{"Test_wheel", -33.86, 151.21, TLandmarkSource::FlightGear, "wheel.ac", 2.0f, 30, {"Wheel"}, {"Stand"},
                  {0, 0, 10}, {0, 1, 0}, 8.0f};
  sources.only = {pyramid, wheel};
  std::vector<std::string> report;
  const ScenePack::Scene scene = MakeLandmarksPack(sources, report);
  EXPECT_EQ(report.size(), 3u);
  std::string bytes;
  ASSERT_TRUE(scene.SerializeToString(&bytes));

  const bool hadTextureLoader = ManualTextureLoader::getSingletonPtr() != nullptr;
  const std::string folder = test_support::MakeScratchFolder("landmarks");
  {
    test_support::HeadlessEngine engine(folder);
    CSkeletonManager skeletons;
    Ogre::SceneManager* sceneManager = engine.Root().createSceneManager();
    ObjectManager objects;
    objects.SceneManager = sceneManager;
    CGlobalTimer timer([] { return 0ul; }, [] {});
    CSceneLoader loader;
    loader.RootNode = sceneManager->getRootSceneNode();
    loader.TangentCacheFileName = folder + "/none.SSS.tbs";
    loader.BuildScene(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), sceneManager);
    sceneManager->getRootSceneNode()->_update(true, false);

    struct TPlaced {
      const char* node;
      const TLandmark* landmark;
    };
    for (const TPlaced& placed : {TPlaced{"MB_Test_pyramid", &pyramid}, TPlaced{"MB_Test_wheel_base", &wheel},
                                  TPlaced{"Rotation_Test_wheel", &wheel}}) {
      SCOPED_TRACE(placed.node);
      ASSERT_TRUE(sceneManager->hasEntity(placed.node));
      Ogre::SceneNode* node = sceneManager->getSceneNode(placed.node);
      const auto expected = GlobePoint(placed.landmark->latitude, placed.landmark->longitude, pack::kEarthRadius - 1.0);
      const Ogre::Vector3 position = node->_getDerivedPosition();
      EXPECT_NEAR(position.x, expected[0], 0.05);
      EXPECT_NEAR(position.y, expected[1], 0.05);
      EXPECT_NEAR(position.z, expected[2], 0.05);
      const Ogre::Vector3 up = node->_getDerivedOrientation() * Ogre::Vector3::UNIT_Z;
      EXPECT_NEAR(up.dotProduct(position.normalisedCopy()), 1.0f, 1e-5f);
    }

    Ogre::Entity* turning = sceneManager->getEntity("Rotation_Test_wheel");
    ASSERT_NE(turning->getSkeleton(), nullptr);
    Object* animated = AnimatedEntityManager::FindAnimatedBoneNode(sceneManager, turning);
    ASSERT_NE(animated, nullptr);
    EXPECT_EQ(animated->GetAnimEndMs(), 8000u);
    ASSERT_TRUE(sceneManager->hasSceneNode("Test_wheel_axle"));
    EXPECT_EQ(sceneManager->getSceneNode("Test_wheel_axle")->getParentSceneNode()->getName(), "Rotation_Test_wheel");
    // The still entity carries no skeleton: it is batched, not animated.
    EXPECT_EQ(sceneManager->getEntity("MB_Test_wheel_base")->getSkeleton(), nullptr);
    for (const std::string& line : engine.Lines()) EXPECT_EQ(line.find("skipped"), std::string::npos) << line;
  }
  if (!hadTextureLoader) delete ManualTextureLoader::getSingletonPtr();
  std::filesystem::remove_all(folder);
}
