// Scene nodes of pack objects, node animations, cameras, lights and splines, built by the
// loader's node operations on a scene without a render system.
#include "engine/scene_pack/scene_loader.h"

#include "engine/scene_objects/earth_scene_manager.h"
#include "engine/geometry/spline.h"
#include "support/headless_engine.h"
#include "tests/support/scene_pack_writer.h"

#include <OgreAnimation.h>
#include <OgreAnimationTrack.h>
#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreKeyFrame.h>
#include <OgreLight.h>
#include <OgreMeshManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using test_support::PackIdentity;
using test_support::PackTranslation;
using test_support::ScenePackWriter;
using test_support::TPackMatrix;

// A loader on a fresh scene, hanging its objects under a "Layer" node.
class SceneNodesTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so folder_ is filled before engine_ takes it. The
  // spline manager follows through its member initializer, and the loader comes last, once the
  // scene and its "Layer" node exist.
  SceneNodesTest()
      : folder_(test_support::MakeScratchFolder("scene-nodes")),
        engine_(std::make_unique<test_support::HeadlessEngine>(folder_)) {
    // createSceneManager finds the type by name among the registered factories, so the
    // registration has to come first.
    EarthSceneManagerFactory::Register(engine_->Root());
    scene_ = engine_->Root().createSceneManager(EarthSceneManager::TYPE_NAME, "Nodes");
    layer_ = scene_->getRootSceneNode()->createChildSceneNode("Layer");
    loader_ = std::make_unique<CSceneLoader>();
    loader_->RootNode = layer_;
  }
  // The explicit resets let the loader and the spline manager go while the engine is still alive,
  // and let the engine go before its folder is deleted. Left to the members' own destructors, the
  // engine would still be running when remove_all runs. scene_ and layer_ are plain pointers into
  // the engine and are not freed here.
  ~SceneNodesTest() override {
    loader_.reset();
    splines_.reset();
    engine_.reset();
    std::filesystem::remove_all(folder_);
  }

  // Builds the object nodes of the writer's pack as the loader does: objects in file order,
  // each unless its name already has a node.
  void BuildObjectNodes(ScenePackWriter& pack) {
    // The whole map is filled before the first node is made, because an object may name a parent
    // that comes later in the pack. Clearing it first drops the pointers into an earlier pack,
    // while the loader's NodesByName keeps the nodes that pack produced.
    objects_.clear();
    for (const auto& object : pack.Scene().geomobject()) objects_.emplace(object.object().name(), &object);
    for (const auto& object : pack.Scene().geomobject()) {
      // Creating a child may already have created its parent. The count check then passes over the
      // parent when the loop reaches it, so it is not built a second time.
      if (loader_->NodesByName.count(object.object().name()) == 0) loader_->CreateObjectNode(scene_, objects_, object);
    }
  }

  std::string ParentName(const std::string& node) const {
    Ogre::Node* parent = scene_->getSceneNode(node)->getParent();
    return parent ? parent->getName() : std::string("<none>");
  }

  // Compares whole lines, letter for letter, over everything this test's engine has logged so far.
  // An expected count of 1 therefore shows both that the message appeared and that it was not
  // repeated.
  int CountLines(const std::string& line) const {
    int n = 0;
    for (const auto& l : engine_->Lines()) n += l == line;
    return n;
  }

  // Entities share one manual mesh without geometry, since the light tests need nothing but names
  // and light masks. The lookup comes first because creating a second mesh under the same name
  // would throw.
  Ogre::Entity* MakeEntity(const std::string& name) {
    Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().getByName("empty", "General");
    if (!mesh) mesh = Ogre::MeshManager::getSingleton().createManual("empty", "General");
    return scene_->createEntity(name, mesh);
  }

  std::string folder_;
  std::unique_ptr<test_support::HeadlessEngine> engine_;
  // The tests never pass this manager to the loader, yet they read from it what CreateSpline
  // registered. It has to exist before a spline is created.
  std::unique_ptr<CSplineManager> splines_ = std::make_unique<CSplineManager>();
  Ogre::SceneManager* scene_ = nullptr;
  Ogre::SceneNode* layer_ = nullptr;
  std::unique_ptr<CSceneLoader> loader_;
  // Maps object names to messages inside the writer's pack without owning them, so the entries are
  // good only while that pack lives.
  CSceneLoader::TGeomObjectMap objects_;
};

// Row r, column c of the engine matrix is value 4c + r of the pack matrix.
TPackMatrix PackMatrixOf(const Ogre::Matrix4& m) {
  // The indices swap rows and columns: the engine's m[2][3] goes to value 4*3+2 = 14, and m[3][2]
  // goes to value 4*2+3 = 11.
  TPackMatrix values{};
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) values[4 * c + r] = m[r][c];
  }
  return values;
}

// A perspective projection of 90 degrees, near 1, far 1001.
TPackMatrix PackPerspective() {
  // Depth is (1.001z - 1.001) / z, which is 0 at z = 1 and 1 at z = 1001. The ones at m[0][0] and
  // m[1][1] give a half angle of atan(1) = 45 degrees each way. m[3][3] must stay zero, because
  // the divisor is z alone.
  Ogre::Matrix4 m = Ogre::Matrix4::ZERO;
  m[0][0] = m[1][1] = 1.0f;
  m[2][2] = 1.001f;
  m[2][3] = -1.001f;
  m[3][2] = 1.0f;
  return PackMatrixOf(m);
}

// The tolerance applies to each component and absorbs the rounding of matrix decomposition. Both
// vectors are printed on failure, since EXPECT_TRUE alone would show just a false.
void ExpectNear(const Ogre::Vector3& actual, const Ogre::Vector3& expected) {
  EXPECT_TRUE(actual.positionEquals(expected, 1e-4f)) << actual << " != " << expected;
}

// The child comes first in the pack, so its parent must be looked up in the object map and created
// on demand. The derived position (0,5,0) + (1,0,0) = (1,5,0) shows that the parent's transform
// reaches the child.
TEST_F(SceneNodesTest, AChildListedBeforeItsParentHangsUnderIt) {
  ScenePackWriter pack;
  pack.AddGeomObject("Child", PackTranslation(1, 0, 0), "Parent");
  pack.AddGeomObject("Parent", PackTranslation(0, 5, 0));
  BuildObjectNodes(pack);

  EXPECT_EQ(ParentName("Parent"), "Layer");
  EXPECT_EQ(ParentName("Child"), "Parent");
  // The size is asserted before the operator[] lookup, because that operator adds an entry for a
  // name it does not find.
  ASSERT_EQ(loader_->NodesByName.size(), 2u);
  EXPECT_EQ(loader_->NodesByName["Child"], scene_->getSceneNode("Child"));
  ExpectNear(scene_->getSceneNode("Child")->_getDerivedPosition(), Ogre::Vector3(1, 5, 0));
}

TEST_F(SceneNodesTest, ParentsOutsideThePackPutTheNodeUnderTheRoot) {
  // A node of this name exists from an earlier pack, but it is no object of this pack.
  ScenePackWriter earlier;
  earlier.AddGeomObject("Elsewhere", PackTranslation(7, 0, 0));
  // After this call NodesByName holds "Elsewhere". The next BuildObjectNodes clears the object map
  // but not the nodes, which sets up a name that has a node and no object.
  BuildObjectNodes(earlier);

  ScenePackWriter pack;
  pack.AddGeomObject("UnderSceneRoot", PackIdentity(), "Scene Root");
  pack.AddGeomObject("WithoutParent");
  pack.AddGeomObject("UnderForeign", PackIdentity(), "Elsewhere");
  BuildObjectNodes(pack);

  for (const char* name : {"UnderSceneRoot", "WithoutParent", "UnderForeign"}) {
    EXPECT_EQ(ParentName(name), "Layer") << name;
  }
}

TEST_F(SceneNodesTest, WithoutARootNodeNoNodeIsMade) {
  // Without a root there is nowhere to hang even the topmost parent, so neither the child nor the
  // parent it asks for may appear in the map or in the scene.
  loader_->RootNode = nullptr;
  ScenePackWriter pack;
  pack.AddGeomObject("Child", PackIdentity(), "Parent");
  pack.AddGeomObject("Parent");
  BuildObjectNodes(pack);
  EXPECT_TRUE(loader_->NodesByName.empty());
  EXPECT_FALSE(scene_->hasSceneNode("Child"));
  EXPECT_FALSE(scene_->hasSceneNode("Parent"));
}

// Parent names that loop would recurse without end: the object that closes the loop is
// logged and hung under the root.
TEST_F(SceneNodesTest, ALoopOfParentsIsLoggedAndBrokenAtTheRoot) {
  ScenePackWriter pack;
  // A asks for B, B asks for C, and C asks for A, which is still being built. C falls back to the
  // root, then B is hung under C and A under B as the calls return. Just one link of the loop is
  // cut.
  pack.AddGeomObject("A", PackIdentity(), "B");
  pack.AddGeomObject("B", PackIdentity(), "C");
  pack.AddGeomObject("C", PackIdentity(), "A");
  // The shortest loop: the object is its own parent, so it is both the one that closes the loop
  // and the one it leads back to.
  pack.AddGeomObject("Self", PackTranslation(0, 0, 3), "Self");
  BuildObjectNodes(pack);

  EXPECT_EQ(ParentName("A"), "B");
  EXPECT_EQ(ParentName("B"), "C");
  EXPECT_EQ(ParentName("C"), "Layer");
  EXPECT_EQ(ParentName("Self"), "Layer");
  EXPECT_EQ(CountLines("WARNING: Parents of 'C' loop back to 'A'; it is placed under the scene root."), 1);
  EXPECT_EQ(CountLines("WARNING: Parents of 'Self' loop back to 'Self'; it is placed under the scene root."), 1);
  EXPECT_EQ(loader_->NodesByName.size(), 4u);
}

TEST_F(SceneNodesTest, CamerasAndLightsFindTheirParentByStoredNameElseTheRoot) {
  ScenePackWriter pack;
  pack.AddGeomObject("Mast", PackTranslation(0, 0, 4));
  BuildObjectNodes(pack);
  EXPECT_EQ(loader_->FindParentNode("Mast"), scene_->getSceneNode("Mast"));
  EXPECT_EQ(loader_->FindParentNode("Missing"), layer_);
  EXPECT_EQ(loader_->FindParentNode(""), layer_);
  // A failed lookup must leave no entry behind. A stray name in NodesByName would make the count
  // check in BuildObjectNodes pass over a real object of that name.
  EXPECT_EQ(loader_->NodesByName.count("Missing"), 0u);
  EXPECT_EQ(loader_->NodesByName.count(""), 0u);
}

TEST_F(SceneNodesTest, TheFirstFrameSetsTheRestTransformOverAnIdentityInitialState) {
  const Ogre::Quaternion turn(Ogre::Degree(90), Ogre::Vector3::UNIT_Z);
  Ogre::Matrix4 transform;
  transform.makeTransform(Ogre::Vector3(1, 2, 3), Ogre::Vector3(2, 2, 2), turn);
  ScenePack::ObjectProperties properties;
  properties.set_name("Posed");
  // A start time is set although there is a single frame. The checks at the end show that this
  // value alone does not produce the range bindings.
  properties.set_animtimestart(100);
  ScenePackWriter::AddMatrixFrame(properties, 0, PackMatrixOf(transform));

  Ogre::SceneNode* node = loader_->CreateNode(scene_, layer_, properties);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->getParent(), layer_);
  ExpectNear(node->getPosition(), Ogre::Vector3(1, 2, 3));
  ExpectNear(node->getScale(), Ogre::Vector3(2, 2, 2));
  EXPECT_TRUE(node->getOrientation().equals(turn, Ogre::Degree(0.1f)));
  // The current pose comes from the frame, but the initial state stays at identity. Ogre applies
  // animation keys relative to the initial state once a node is reset to it, so a rest pose stored
  // there would be counted twice.
  ExpectNear(node->getInitialPosition(), Ogre::Vector3::ZERO);
  ExpectNear(node->getInitialScale(), Ogre::Vector3::UNIT_SCALE);

  // One frame: no animation and no range values.
  EXPECT_FALSE(scene_->hasAnimation("Posed_anim"));
  EXPECT_FALSE(node->getUserObjectBindings().getUserAny("AnimStartTime").has_value());
  EXPECT_FALSE(node->getUserObjectBindings().getUserAny("AnimEndTime").has_value());
}

TEST_F(SceneNodesTest, FramesAtZeroOneAndTwoAndAHalfSecondsMakeAThreeKeyAnimation) {
  ScenePack::ObjectProperties properties;
  properties.set_name("Mover");
  properties.set_animtimestart(0);
  properties.set_animtimeend(2500);
  ScenePackWriter::AddMatrixFrame(properties, 0, PackTranslation(0, 0, 0));
  ScenePackWriter::AddMatrixFrame(properties, 1000, PackTranslation(10, 0, 0));
  ScenePackWriter::AddMatrixFrame(properties, 2500, PackTranslation(10, 30, 0));

  Ogre::SceneNode* node = loader_->CreateNode(scene_, layer_, properties);
  ASSERT_TRUE(scene_->hasAnimation("Mover_anim"));
  Ogre::Animation* animation = scene_->getAnimation("Mover_anim");
  // Frame times are stored in milliseconds and the engine counts in seconds: 2500 / 1000 = 2.5.
  EXPECT_FLOAT_EQ(animation->getLength(), 2.5f);
  EXPECT_EQ(animation->getInterpolationMode(), Ogre::Animation::IM_LINEAR);
  ASSERT_TRUE(animation->hasNodeTrack(0));
  Ogre::NodeAnimationTrack* track = animation->getNodeTrack(0);
  EXPECT_EQ(track->getAssociatedNode(), node);
  ASSERT_EQ(track->getNumKeyFrames(), 3u);
  const float times[] = {0.0f, 1.0f, 2.5f};
  const Ogre::Vector3 places[] = {{0, 0, 0}, {10, 0, 0}, {10, 30, 0}};
  for (unsigned short k = 0; k < 3; ++k) {
    EXPECT_FLOAT_EQ(track->getNodeKeyFrame(k)->getTime(), times[k]);
    ExpectNear(track->getNodeKeyFrame(k)->getTranslate(), places[k]);
  }
  const auto& bindings = node->getUserObjectBindings();
  // The bindings keep the pack's milliseconds, unlike the key times. any_cast needs the exact
  // stored type, so storing these values as anything but uint32_t would throw here.
  EXPECT_EQ(Ogre::any_cast<uint32_t>(bindings.getUserAny("AnimStartTime")), 0u);
  EXPECT_EQ(Ogre::any_cast<uint32_t>(bindings.getUserAny("AnimEndTime")), 2500u);

  // Applied over the identity initial state, a key is the node's whole transform.
  animation->apply(1.75f);
  // 1.75 s lies halfway between the keys at 1.0 and 2.5 s (0.75 / 1.5), so y is half of 30 while x
  // stays at 10. Animation::apply adds to the node's current pose without resetting it, and the
  // first frame left this node at the origin.
  ExpectNear(node->getPosition(), Ogre::Vector3(10, 15, 0));
}

TEST_F(SceneNodesTest, DuplicatesAreLoggedAndSkipped) {
  ScenePack::ObjectProperties first;
  first.set_name("Twin");
  ScenePackWriter::AddMatrixFrame(first, 0, PackTranslation(1, 0, 0));
  ScenePack::ObjectProperties second = first;
  // The copy keeps the name and gets a different place and a second frame. If the duplicate were
  // processed at all, it would either move the node or create an animation.
  second.clear_matrixframe();
  ScenePackWriter::AddMatrixFrame(second, 0, PackTranslation(9, 0, 0));
  ScenePackWriter::AddMatrixFrame(second, 1000, PackTranslation(9, 9, 0));

  Ogre::SceneNode* node = loader_->CreateNode(scene_, layer_, first);
  // A repeated node returns the one that already exists, so callers can go on using it. Repeated
  // cameras and lights return null instead, as checked below.
  EXPECT_EQ(loader_->CreateNode(scene_, layer_, second), node);
  ExpectNear(node->getPosition(), Ogre::Vector3(1, 0, 0));
  EXPECT_FALSE(scene_->hasAnimation("Twin_anim"));
  EXPECT_EQ(CountLines("WARNING: Duplicate node 'Twin'."), 1);

  ScenePackWriter pack;
  const ScenePack::Camera& camera = pack.AddCamera("Eye", PackPerspective());
  ASSERT_NE(loader_->CreateCamera(scene_, layer_, camera), nullptr);
  EXPECT_EQ(loader_->CreateCamera(scene_, layer_, camera), nullptr);
  EXPECT_EQ(CountLines("Already has camera: Eye"), 1);

  const ScenePack::Light& light = pack.AddLight("Lamp", ScenePack::Light::POINT);
  ASSERT_NE(loader_->CreateLight(scene_, layer_, light), nullptr);
  EXPECT_EQ(loader_->CreateLight(scene_, layer_, light), nullptr);
  EXPECT_EQ(CountLines("ERROR: Ligth Lamp already exists."), 1);
  EXPECT_TRUE(scene_->hasSceneNode("Lamp"));
  // The refused light must not be recorded either, so the loader's list still matches the lights
  // in the scene.
  EXPECT_EQ(loader_->Lights.size(), 1u);
}

TEST_F(SceneNodesTest, ShortMatricesAreLoggedInsteadOfRead) {
  ScenePack::ObjectProperties properties;
  properties.set_name("Short");
  ScenePack::MatrixFrame* frame = properties.add_matrixframe();
  frame->set_time(0);
  // Three values where a matrix needs sixteen. The node is still made, because a missing pose can
  // be replaced by the identity.
  for (int i = 0; i < 3; ++i) frame->mutable_matrix()->add_values(5.0f);
  Ogre::SceneNode* node = loader_->CreateNode(scene_, layer_, properties);
  ASSERT_NE(node, nullptr);
  ExpectNear(node->getPosition(), Ogre::Vector3::ZERO);
  EXPECT_EQ(CountLines("WARNING: Matrix of 'Short' at 0 ms has 3 values; the identity is used."), 1);

  ScenePackWriter pack;
  ScenePack::Camera& camera = pack.AddCamera("Squint", PackPerspective());
  camera.mutable_projectionmatrix()->mutable_values()->Truncate(15);
  EXPECT_EQ(loader_->CreateCamera(scene_, layer_, camera), nullptr);
  EXPECT_FALSE(scene_->hasCamera("Squint"));
  EXPECT_EQ(CountLines("WARNING: Camera 'Squint' has a projection of 15 values; it is skipped."), 1);

  // A projection whose near distance is not positive (the identity) gives no frustum: the
  // camera is left out, the load goes on.
  const ScenePack::Camera& flat = pack.AddCamera("Flat", test_support::PackIdentity());
  // The identity has m[3][2] = 0 and m[3][3] = 1, so it reads as orthographic: near is -m23 / m22
  // = -0 and far is (1 - m23) / m22 = 1. These are the two distances in the logged text, minus
  // sign included.
  EXPECT_EQ(loader_->CreateCamera(scene_, layer_, flat), nullptr);
  EXPECT_FALSE(scene_->hasCamera("Flat"));
  // The rejection must leave no empty scene node behind for the missing camera.
  EXPECT_FALSE(scene_->hasSceneNode("Flat"));
  EXPECT_EQ(CountLines("WARNING: Camera 'Flat' has a projection that gives no frustum (clip distances -0 and 1); it "
                       "is skipped."),
            1);
}

// One projection and the frustum expected from it. The digits in the field names are row and
// column of the engine matrix, and the entries not listed are zero.
struct TProjectionCase {
  const char* name;
  float m00, m11, m22, m23, m32, m33;
  Ogre::ProjectionType type;
  float nearDistance, farDistance, aspect;
  float fovDegrees;               // perspective only
  float orthoWidth, orthoHeight;  // orthographic only
};

TEST_F(SceneNodesTest, ProjectionMatricesGiveTheCameraTheirFrustum) {
  // The bottom row decides the type: m32 = 1 with m33 = 0 is perspective, the reverse
  // orthographic. Aspect is m11 / m00, so "Wide" gives 1 / 0.5 = 2 with its vertical angle still
  // 90 degrees. In the orthographic case near is 0.01 / 0.001 = 10, far is 1.01 / 0.001 = 1010,
  // and the window is 2 / 0.01 = 200 by 2 / 0.02 = 100.
  const TProjectionCase cases[] = {
      {"Perspective", 1.0f, 1.0f, 1.001f, -1.001f, 1.0f, 0.0f, Ogre::PT_PERSPECTIVE, 1.0f, 1001.0f, 1.0f, 90.0f, 0, 0},
      {"Wide", 0.5f, 1.0f, 1.001f, -1.001f, 1.0f, 0.0f, Ogre::PT_PERSPECTIVE, 1.0f, 1001.0f, 2.0f, 90.0f, 0, 0},
      {"Orthographic", 0.01f, 0.02f, 0.001f, -0.01f, 0.0f, 1.0f, Ogre::PT_ORTHOGRAPHIC, 10.0f, 1010.0f, 2.0f, 0,
       200.0f, 100.0f},
  };
  for (const TProjectionCase& c : cases) {
    SCOPED_TRACE(c.name);
    Ogre::Matrix4 m = Ogre::Matrix4::ZERO;
    m[0][0] = c.m00;
    m[1][1] = c.m11;
    m[2][2] = c.m22;
    m[2][3] = c.m23;
    m[3][2] = c.m32;
    m[3][3] = c.m33;
    ScenePackWriter pack;
    const ScenePack::Camera& message = pack.AddCamera(c.name, PackMatrixOf(m));
    Ogre::SceneNode* node = loader_->CreateCamera(scene_, layer_, message);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->getName(), c.name);
    EXPECT_EQ(node->getParent(), layer_);
    Ogre::Camera* camera = scene_->getCamera(c.name);
    EXPECT_EQ(camera->getParentSceneNode(), node);
    EXPECT_EQ(camera->getProjectionType(), c.type);
    EXPECT_NEAR(camera->getNearClipDistance(), c.nearDistance, 1e-3f * c.nearDistance);
    // The tolerance grows with the distance. A perspective far plane is m23 / (1 - m22), and
    // subtracting 1.001 from 1 in floats leaves few exact digits, which an absolute tolerance fit
    // for the near plane would not allow for.
    EXPECT_NEAR(camera->getFarClipDistance(), c.farDistance, 1e-3f * c.farDistance);
    EXPECT_NEAR(camera->getAspectRatio(), c.aspect, 1e-5f);
    if (c.type == Ogre::PT_PERSPECTIVE) {
      EXPECT_NEAR(camera->getFOVy().valueDegrees(), c.fovDegrees, 1e-3f);
    } else {
      EXPECT_NEAR(camera->getOrthoWindowWidth(), c.orthoWidth, 1e-2f);
      EXPECT_NEAR(camera->getOrthoWindowHeight(), c.orthoHeight, 1e-2f);
    }
  }
}

TEST_F(SceneNodesTest, LightsTakeTypeColoursAndAttenuationOnlyWhenComplete) {
  ScenePackWriter pack;
  ScenePack::Light& spot = pack.AddLight("Spot", ScenePack::Light::SPOT);
  test_support::SetPackColor(spot.mutable_diffuse(), 0.5f, 0.25f, 1.0f, 1.0f);
  test_support::SetPackColor(spot.mutable_specular(), 0.1f, 0.2f, 0.3f, 1.0f);
  // Range and the three factors are passed to the engine together, so this light sets all four.
  // "Sun" below leaves out the quadratic one.
  spot.set_range(500.0f);
  spot.set_attenconst(0.5f);
  spot.set_attenlinear(0.25f);
  spot.set_attenquad(0.125f);
  ScenePack::Light& sun = pack.AddLight("Sun", ScenePack::Light::DIRECTIONAL);
  sun.set_range(500.0f);  // without the other three the engine's default stays
  sun.set_attenconst(0.5f);
  sun.set_attenlinear(0.25f);
  pack.AddLight("Bulb", ScenePack::Light::POINT);

  // FindParentNode returns the root for a name without a node, so the parent argument is never
  // null here.
  for (const auto& light : pack.Scene().light()) {
    ASSERT_NE(loader_->CreateLight(scene_, loader_->FindParentNode(light.object().parentname()), light), nullptr);
  }
  Ogre::Light* spotLight = scene_->getLight("Spot");
  EXPECT_EQ(spotLight->getType(), Ogre::Light::LT_SPOTLIGHT);
  EXPECT_EQ(spotLight->getDiffuseColour(), Ogre::ColourValue(0.5f, 0.25f, 1.0f));
  EXPECT_EQ(spotLight->getSpecularColour(), Ogre::ColourValue(0.1f, 0.2f, 0.3f));
  EXPECT_FLOAT_EQ(spotLight->getAttenuationRange(), 500.0f);
  EXPECT_FLOAT_EQ(spotLight->getAttenuationConstant(), 0.5f);
  EXPECT_FLOAT_EQ(spotLight->getAttenuationLinear(), 0.25f);
  EXPECT_FLOAT_EQ(spotLight->getAttenuationQuadric(), 0.125f);
  EXPECT_EQ(spotLight->getParentSceneNode(), scene_->getSceneNode("Spot"));

  Ogre::Light* sunLight = scene_->getLight("Sun");
  EXPECT_EQ(sunLight->getType(), Ogre::Light::LT_DIRECTIONAL);
  // A default-constructed light supplies the engine's own defaults, so the test holds no copy of
  // those numbers. Neither the 500 nor the 0.5 set on "Sun" may show up.
  const Ogre::Light defaults;
  EXPECT_FLOAT_EQ(sunLight->getAttenuationRange(), defaults.getAttenuationRange());
  EXPECT_FLOAT_EQ(sunLight->getAttenuationConstant(), defaults.getAttenuationConstant());
  EXPECT_EQ(scene_->getLight("Bulb")->getType(), Ogre::Light::LT_POINT);
  EXPECT_EQ(loader_->Lights.size(), 3u);
}

TEST_F(SceneNodesTest, TheThirtySecondExcludingLightTakesBit31AndTheNextIsRefused) {
  // The counter is reached by reference and outlives this fixture's loader and scene. It is saved
  // here and put back right after the lights are made, so the bits used here do not carry over
  // into other tests.
  uint32_t& counter = SceneLightMaskCounter();
  const uint32_t saved = counter;
  Ogre::Entity* statue = MakeEntity("Statue");
  Ogre::Entity* tree = MakeEntity("Tree");

  ScenePackWriter pack;
  pack.AddLight("Plain", ScenePack::Light::POINT);  // no exclusions: takes no bit
  ScenePack::Light& thirtyFirst = pack.AddLight("L31", ScenePack::Light::POINT);
  thirtyFirst.add_excludedobject("Statue");
  thirtyFirst.add_excludedobject("Tree");
  ScenePack::Light& thirtySecond = pack.AddLight("L32", ScenePack::Light::POINT);
  thirtySecond.add_excludedobject("Tree");
  // A name without an entity is passed over, and the light still takes its bit for the exclusions
  // that do exist.
  thirtySecond.add_excludedobject("NoSuchEntity");
  ScenePack::Light& thirtyThird = pack.AddLight("L33", ScenePack::Light::POINT);
  thirtyThird.add_excludedobject("Statue");

  // With 30 bits taken, "L31" gets bit 30 and "L32" gets bit 31, the last one of a 32-bit mask.
  // "L33" then finds the counter at 32. Starting here avoids creating thirty lights first.
  counter = 30;
  for (const auto& light : pack.Scene().light()) loader_->CreateLight(scene_, layer_, light);
  const uint32_t after = counter;
  counter = saved;

  // A light reaches an object when their masks share a bit. The full mask is the engine's default,
  // kept by a light that excludes nothing and also by "L33", whose request was refused.
  EXPECT_EQ(scene_->getLight("Plain")->getLightMask(), 0xFFFFFFFFu);
  EXPECT_EQ(scene_->getLight("L31")->getLightMask(), 1u << 30);
  EXPECT_EQ(scene_->getLight("L32")->getLightMask(), 0x80000000u);
  EXPECT_EQ(scene_->getLight("L33")->getLightMask(), 0xFFFFFFFFu);
  // The refused light does not advance the counter, which would otherwise read 33.
  EXPECT_EQ(after, 32u);
  // The statue loses bit 30 alone and keeps the rest, so "L31" shares no bit with it. The refused
  // "L33" leaves no trace here. For the tree below, combining both exclusions would have given
  // 0x3FFFFFFF.
  EXPECT_EQ(statue->getLightMask(), ~(1u << 30));
  // The later light's mask replaces the earlier one.
  EXPECT_EQ(tree->getLightMask(), 0x7FFFFFFFu);
  EXPECT_EQ(CountLines("ERROR: Lightmask doesn't support more than 32 light sources in world"), 1);
}

TEST_F(SceneNodesTest, ASplineUnderATranslatedParentStoresWorldAndLocalPaths) {
  Ogre::SceneNode* base = layer_->createChildSceneNode("Base", Ogre::Vector3(4, 0, 0));
  // The node lies two levels deep, so its world position is 4 + 6 = 10 along x. A path built from
  // the direct parent's offset alone would start at 6.
  Ogre::SceneNode* dock = base->createChildSceneNode("Dock", Ogre::Vector3(6, 0, 0));

  ScenePackWriter pack;
  ScenePack::Spline& route = pack.AddSpline("Route", {{0, 0, 0}, {1, 2, 3}});
  ScenePack::Spline& lifted = pack.AddSpline("Lifted", {{0, 0, 0}, {1, 0, 0}});
  // The second spline carries a transform of its own and is created without a node, so its world
  // path can get the 5 along z from this matrix alone.
  test_support::SetPackMatrix(lifted.mutable_object()->mutable_matrixframe(0)->mutable_matrix(),
                              PackTranslation(0, 0, 5));
  loader_->CreateSpline(dock, route);
  loader_->CreateSpline(nullptr, lifted);

  TSplineEntry* entry = splines_->FindEntry("Route");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->Node, dock);
  ASSERT_EQ(entry->World.Points.size(), 4u);  // a guard point at each end
  // Index 0 is a guard point, so the pack's own points start at index 1. World points have the
  // node's offset added: (1,2,3) becomes (11,2,3). Local points stay as stored.
  ExpectNear(entry->World.Points[1].Position, Ogre::Vector3(10, 0, 0));
  ExpectNear(entry->World.Points[2].Position, Ogre::Vector3(11, 2, 3));
  ExpectNear(entry->Local.Points[1].Position, Ogre::Vector3(0, 0, 0));
  ExpectNear(entry->Local.Points[2].Position, Ogre::Vector3(1, 2, 3));
  EXPECT_EQ(entry->World.SamplesPerSegment, 10);

  TSplineEntry* liftedEntry = splines_->FindEntry("Lifted");
  ASSERT_NE(liftedEntry, nullptr);
  EXPECT_EQ(liftedEntry->Node, nullptr);
  ExpectNear(liftedEntry->World.Points[2].Position, Ogre::Vector3(1, 0, 5));
  // The spline's own matrix goes into the world path and not into the local one, which stays at
  // (1,0,0) against (1,0,5).
  ExpectNear(liftedEntry->Local.Points[2].Position, Ogre::Vector3(1, 0, 0));
  EXPECT_EQ(loader_->SplineNames, (std::list<std::string>{"Route", "Lifted"}));
}

TEST_F(SceneNodesTest, ASplineWithOnePointIsLoggedAndNotRegistered) {
  ScenePackWriter pack;
  const ScenePack::Spline& stub = pack.AddSpline("Stub", {{1, 1, 1}});
  loader_->CreateSpline(layer_, stub);
  EXPECT_EQ(splines_->FindEntry("Stub"), nullptr);
  // The name list must hold registered splines and no others, so a rejected one may not leave its
  // name there.
  EXPECT_TRUE(loader_->SplineNames.empty());
  EXPECT_EQ(CountLines("Wrning: spline 'Stub' contains less than two points."), 1);
}

// Values that give no place (no numbers, or a matrix that flattens space, which the engine's
// decomposition cannot take) never reach a node: the identity stands in, logged; a spline
// with such a point is left out.
TEST_F(SceneNodesTest, ValuesThatGiveNoPlaceAreLoggedAndLeftOut) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Each case breaks one thing. "NoNumber" keeps a valid scale and has a bad translation, while
  // "Flat" has finite values and a zero x axis, which makes the determinant 0. Together they need
  // two separate checks with separate messages.
  const struct {
    const char* Name;
    float First;   // the matrix's first value (1 in the identity)
    float Moved;   // its x translation
    const char* Logged;
  } cases[] = {
      {"NoNumber", 1.0f, nan, "WARNING: Matrix of 'NoNumber' at 0 ms holds values that are no numbers; the identity is used."},
      {"Flat", 0.0f, 5.0f, "WARNING: Matrix of 'Flat' at 0 ms gives no placement; the identity is used."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    test_support::TPackMatrix values = test_support::PackTranslation(c.Moved, 0, 0);
    values[0] = c.First;
    ScenePack::ObjectProperties properties;
    properties.set_name(c.Name);
    test_support::ScenePackWriter::AddMatrixFrame(properties, 0, values);
    // The second frame makes the node animated, so the matrices are read again for the keys and
    // not just once for the rest pose.
    test_support::ScenePackWriter::AddMatrixFrame(properties, 1000, values);  // and a key
    Ogre::SceneNode* node = loader_->CreateNode(scene_, layer_, properties);
    ASSERT_NE(node, nullptr);
    ExpectNear(node->getPosition(), Ogre::Vector3::ZERO);
    ExpectNear(node->getScale(), Ogre::Vector3::UNIT_SCALE);
    // Both counted lines say "at 0 ms", so they come from the first frame: once as the rest
    // transform and once as the first key. A message for the frame at 1000 ms would carry another
    // time and is not counted.
    EXPECT_EQ(CountLines(c.Logged), 2);  // the rest transform and the key
  }

  ScenePackWriter pack;
  // The spline has two points, so it passes the length check, and a single bad coordinate is
  // enough to reject all of it.
  const ScenePack::Spline& lost = pack.AddSpline("Lost", {{0, 0, 0}, {nan, 1, 1}});
  loader_->CreateSpline(layer_, lost);
  EXPECT_EQ(splines_->FindEntry("Lost"), nullptr);
  EXPECT_EQ(CountLines("WARNING: Spline 'Lost' has a point that is no place; it is skipped."), 1);
}

}  // namespace
