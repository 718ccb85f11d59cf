/*
 * Checks where lens flares stand on the screen, how they turn and fade, and how their quads follow
 * the tuning and the window scale. The placement tests call free functions with plain numbers and
 * need no engine. The others build a flare system in a scene, add its flares and then link it to
 * the tuning tree, which overwrites the values the flares were added with. A rebuilt quad gets a
 * mesh with a new name, so comparing names before and after a change tells which quads were
 * rebuilt.
 */
#include "sky/sun/lens_flares.h"

#include "services/math/pi.h"
#include "support/view_scale_fixture.h"

#include <OgreEntity.h>
#include <OgreMeshManager.h>
#include <OgreSceneManager.h>
#include <OgreSubMesh.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr float kDegree = math::kRadiansPerDegreeF;

TEST(LensFlarePlacement, FlaresLieOnTheLineFromTheSunThroughTheCentre) {
  const float width = 1280.0f;
  const float height = 720.0f;
  struct Case {
    float sx, sy, position, x, y;
  };
  const Case cases[] = {
      {100.0f, 50.0f, 0.0f, 100.0f, 50.0f},    // at the sun
      {100.0f, 50.0f, 0.5f, 640.0f, 360.0f},   // at the centre, whatever the sun's place
      {-300.0f, 900.0f, 0.5f, 640.0f, 360.0f}, // also for a sun off the screen
      {100.0f, 50.0f, 1.0f, 1180.0f, 670.0f},  // the sun mirrored through the centre
      {100.0f, 50.0f, 0.25f, 370.0f, 205.0f},  // between
      {100.0f, 50.0f, 1.5f, 1720.0f, 980.0f},  // beyond the mirror image
  };
  for (const Case& c : cases) {
    // The flare stands at sun + 2 * position * (centre - sun). For position 0.25 and the sun at
    // (100, 50) that is 100 + 0.5 * 540 = 370 and 50 + 0.5 * 310 = 205.
    const Ogre::Vector2 p = FlareScreenPoint(c.sx, c.sy, width, height, c.position);
    EXPECT_NEAR(p.x, c.x, 1e-3f) << c.position;
    EXPECT_NEAR(p.y, c.y, 1e-3f) << c.position;
    // On the line through the sun and the centre.
    const Ogre::Vector2 toSun(c.sx - width / 2, c.sy - height / 2);
    const Ogre::Vector2 toFlare(p.x - width / 2, p.y - height / 2);
    // A zero cross product means both offsets from the centre are parallel. At position 0.5 the
    // flare's offset is itself zero, so there the two coordinate checks above carry the test.
    EXPECT_NEAR(toSun.crossProduct(toFlare), 0.0f, 1e-2f);
  }
}

TEST(LensFlarePlacement, TheQuadsTurnAlongTheLine) {
  // The turn a has sin a = -dx / L and cos a = dy / L for the sun's offset (dx, dy).
  for (int degrees = 0; degrees < 360; degrees += 15) {
    const float dx = 300.0f * std::cos(degrees * kDegree);
    const float dy = 300.0f * std::sin(degrees * kDegree);
    const float a = FlareLineAngle(dx, dy);
    // Sine and cosine are compared instead of the angle, because -PI and +PI are the same turn and
    // either may come out near the wrap.
    EXPECT_NEAR(std::sin(a), -dx / 300.0f, 1e-5f) << degrees;
    EXPECT_NEAR(std::cos(a), dy / 300.0f, 1e-5f) << degrees;
    EXPECT_GE(a, -Ogre::Math::PI - 1e-5f);
    EXPECT_LE(a, Ogre::Math::PI + 1e-5f);
  }
  // The sun at the centre: no turn.
  EXPECT_EQ(FlareLineAngle(0.0f, 0.0f), 0.0f);
  // Straight above the centre (screen y down): half a turn the negative way.
  EXPECT_NEAR(FlareLineAngle(0.0f, -10.0f), -Ogre::Math::PI, 1e-6f);
}

TEST(LensFlarePlacement, HideFactorAndOpacity) {
  const float low = 0.5f * kDegree;
  const float high = 7.0f * kDegree;
  struct Case {
    float degrees, factor;
  };
  // Between the limits the factor rises linearly: 3.75 degrees gives (3.75 - 0.5) / (7 - 0.5) =
  // 0.5. Below the lower limit it stays 0 and above the upper one 1.
  const Case cases[] = {{0.0f, 0.0f}, {0.4f, 0.0f}, {0.5f, 0.0f}, {3.75f, 0.5f}, {7.0f, 1.0f}, {40.0f, 1.0f}};
  for (const Case& c : cases) EXPECT_NEAR(FlareHideFactor(c.degrees * kDegree, low, high), c.factor, 1e-5f) << c.degrees;
  // Equal limits: a step at the limit, no division by zero.
  EXPECT_EQ(FlareHideFactor(0.01f, 0.02f, 0.02f), 0.0f);
  EXPECT_EQ(FlareHideFactor(0.03f, 0.02f, 0.02f), 1.0f);

  struct Opacity {
    float visibility, alpha, scale, opacity;
  };
  const Opacity opacities[] = {
      {0.3f, 2.0f, 1.0f, 0.6f}, {1.0f, 2.0f, 1.0f, 1.0f}, {0.5f, 1.0f, 0.5f, 0.25f}, {0.0f, 1.0f, 1.0f, 0.0f},
      {0.8f, -1.0f, 1.0f, 0.0f}};
  // Opacity is the product of the three factors clamped to 0..1: 0.3 * 2 * 1 = 0.6, while 1 * 2 *
  // 1 is cut to 1 and a negative alpha gives 0.
  for (const Opacity& o : opacities) {
    EXPECT_NEAR(FlareOpacity(o.visibility, o.alpha, o.scale), o.opacity, 1e-6f) << o.visibility << " " << o.alpha;
  }
}

class LensFlaresTuning : public ::testing::Test {
 protected:
  LensFlaresTuning() : engine_("lens-flares") {
    scene_ = engine_.Engine.Root().createSceneManager();
  }
  // The system's entities live in the scene, so the system has to go before the scene manager
  // does.
  ~LensFlaresTuning() override {
    system_.reset();
    engine_.Engine.Root().destroySceneManager(scene_);
  }

  // The start positions 0, 0.1, 0.2 and the size 256 differ on purpose from the tuning defaults,
  // so a value that was not replaced shows up in the checks.
  void Create(int count) {
    system_ = std::make_unique<CLensFlaresSystem>(scene_);
    for (int i = 0; i < count; ++i) system_->AddFlare("", static_cast<float>(i) * 0.1f, 256.0f);
  }

  test_support::ViewScaleEngine engine_;
  Ogre::SceneManager* scene_;
  std::unique_ptr<CLensFlaresSystem> system_;
};

TEST_F(LensFlaresTuning, TunedValuesReplaceTheInitialOnesAndASizeRebuildsOnlyItsQuad) {
  // Loaded before the system is linked, so these two values must win over the defaults that
  // linking brings.
  ASSERT_TRUE(engine_.Load("Sun.LensFlares.Flare02.Position 0.77"));
  ASSERT_TRUE(engine_.Load("Sun.LensFlares.HideAngleMax 10"));
  Create(5);
  for (LensFlare* flare : system_->flares) {
    ASSERT_NE(flare->billboard->entity, nullptr);
    EXPECT_EQ(flare->billboard->entity->getRenderQueueGroup(), 101);
    EXPECT_EQ(flare->billboard->entity->getParentSceneNode(), scene_->getRootSceneNode());
  }
  system_->AddToTuningControl("Sun.LensFlares.", &engine_.Tuning);

  EXPECT_NEAR(system_->hideAngleMin, 0.5f * kDegree, 1e-7f);
  EXPECT_NEAR(system_->hideAngleMax, 10.0f * kDegree, 1e-7f);
  for (std::size_t i = 0; i < system_->flares.size(); ++i) {
    const LensFlare* flare = system_->flares[i];
    // The default position of flare i is (i + 1) * 0.1, so flare 0 moves from 0 to 0.1. Flare 2
    // takes the loaded 0.77, since the names count from 00.
    EXPECT_FLOAT_EQ(flare->position, i == 2 ? 0.77f : static_cast<float>(i + 1) * 0.1f) << i;
    EXPECT_EQ(flare->size, 200.0f);
    EXPECT_EQ(flare->billboard->halfSize, 200.0f);
    EXPECT_EQ(flare->alpha, 1.0f);
  }
  EXPECT_TRUE(engine_.Tuning.HasParameter("Sun.LensFlares.Flare04.Alpha"));
  // Five flares get the names 00 to 04, so 05 must not exist.
  EXPECT_FALSE(engine_.Tuning.HasParameter("Sun.LensFlares.Flare05.Alpha"));

  std::vector<std::string> meshes;
  for (const LensFlare* flare : system_->flares) meshes.push_back(flare->billboard->mesh->getName());
  // Hidden before the size changes, to show that the rebuild carries the visibility over instead
  // of leaving a visible quad.
  system_->flares[3]->billboard->entity->setVisible(false);
  engine_.Change("Sun.LensFlares.Flare03.Size", 120.0f);
  for (std::size_t i = 0; i < system_->flares.size(); ++i) {
    const CLensFlareBillBoard* billboard = system_->flares[i]->billboard;
    if (i == 3) {
      EXPECT_NE(billboard->mesh->getName(), meshes[i]);
      EXPECT_EQ(billboard->halfSize, 120.0f);
      // The rebuilt quad: corners at +-120 pixels, and the entity keeps its visibility.
      EXPECT_EQ(billboard->mesh->getSubMesh(0)->vertexData->vertexCount, 4u);
      EXPECT_FALSE(billboard->entity->getVisible());
      // The replaced mesh must leave the mesh manager too, or each size change would add one more.
      EXPECT_FALSE(Ogre::MeshManager::getSingleton().resourceExists(meshes[i], "General"));
    } else {
      EXPECT_EQ(billboard->mesh->getName(), meshes[i]) << i;
    }
  }
}

TEST_F(LensFlaresTuning, ANewWindowScaleRebuildsEveryQuadAtItsFlaresSize) {
  Create(3);
  system_->AddToTuningControl("Sun.LensFlares.", &engine_.Tuning);
  std::vector<std::string> meshes;
  for (const LensFlare* flare : system_->flares) meshes.push_back(flare->billboard->mesh->getName());
  system_->SetWindowScale(1.5f);
  EXPECT_EQ(system_->windowScale, 1.5f);
  for (std::size_t i = 0; i < system_->flares.size(); ++i) {
    EXPECT_EQ(system_->flares[i]->windowScale, 1.5f);
    // The window scale is kept beside the size and not multiplied into it, so halfSize stays 200
    // although the mesh is new.
    EXPECT_EQ(system_->flares[i]->billboard->halfSize, 200.0f);
    EXPECT_NE(system_->flares[i]->billboard->mesh->getName(), meshes[i]);
  }
  // Destroying the system takes every quad's entity and mesh with it.
  const std::string entity = system_->flares[0]->billboard->entity->getName();
  // Names are copied as strings, because the flares they come from are gone after the reset.
  const std::string mesh = system_->flares[0]->billboard->mesh->getName();
  system_.reset();
  EXPECT_FALSE(scene_->hasEntity(entity));
  EXPECT_FALSE(Ogre::MeshManager::getSingleton().resourceExists(mesh, "General"));
}

TEST_F(LensFlaresTuning, AnInactiveSystemOrOneWithoutViewportPlacesNothing) {
  Create(2);
  system_->AddToTuningControl("Sun.LensFlares.", &engine_.Tuning);
  // A marker value: any placement would overwrite it, so finding 7 at the end covers both the
  // inactive update and the active one without a viewport.
  system_->flares[0]->billboard->screenX = 7.0f;
  system_->Update(1.0f);
  system_->active = true;
  system_->Update(1.0f);  // no viewport
  EXPECT_EQ(system_->flares[0]->billboard->screenX, 7.0f);
}

}  // namespace
