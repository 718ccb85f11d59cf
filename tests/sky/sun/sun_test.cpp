#include "sky/sun/sun.h"

#include "engine/geometry/geometry.h"
#include "services/context/context.h"
#include "sky/scale/scale_controller.h"
#include "sky/sun/lens_flares.h"
#include "sky/sun/solar_position.h"
#include "services/time/astronomical_time.h"
#include "tests/sky/sun/sun_scene_fixture.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreLight.h>
#include <OgreMeshManager.h>
#include <OgreSceneNode.h>
#include <OgreSubMesh.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

// 2000-03-20 12:00 UTC, the day of the March equinox.
constexpr int64_t kEquinoxNoonTicks = int64_t{953553600} * 10000000;
constexpr double kEquinoxNoonJulianDay = 2451624.0;
int64_t EquinoxNoon() { return kEquinoxNoonTicks; }

class SunTest : public ::testing::Test {
 protected:
  SunTest() : engine_("sun") {
    SetAstronomicalTickSource(&EquinoxNoon);
    engine_.LoadFivePoints();
  }
  ~SunTest() override {
    sun_.reset();
    scale_.reset();
    SetAstronomicalTickSource(nullptr);
  }

  void Create() {
    scale_ = std::make_unique<ScaleController>(&engine_.Tuning);
    scale_->Init();
    context_.tuning = &engine_.Tuning;
    context_.sceneManager = engine_.Scene;
    context_.scaleController = scale_.get();
    sun_ = std::make_unique<CSun>(&context_);
    sun_->Init();
  }

  test_support::SunSceneEngine engine_;
  TContext context_;
  std::unique_ptr<ScaleController> scale_;
  std::unique_ptr<CSun> sun_;
};

TEST_F(SunTest, WithoutTheBillboardTheSunIsInert) {
  Create();
  EXPECT_EQ(sun_->GetNode(), nullptr);
  EXPECT_EQ(sun_->GetLensFlares(), nullptr);
  EXPECT_EQ(sun_->light, nullptr);
  EXPECT_EQ(sun_->testEntity, nullptr);
  EXPECT_FALSE(engine_.Scene->hasLight("Sun"));
  EXPECT_TRUE(sun_->rays.rays.empty());
  context_.camera = engine_.AddCamera(Ogre::Vector3(0, 0, 40000), Ogre::Vector3::NEGATIVE_UNIT_Z);
  sun_->Update(1.0f);
  sun_->UpdateVisibility(Ogre::Sphere(Ogre::Vector3::ZERO, 0.0f));
  EXPECT_EQ(sun_->GetTotalAlpha(), 0.0f);
  EXPECT_EQ(sun_->GetVisibility(Ogre::Vector3::ZERO, 1.0f), 0.0f);
}

TEST_F(SunTest, InitTakesTheBillboardAndMakesTheLightFlaresRaysAndTestPoints) {
  Ogre::SceneNode* node = engine_.AddSun({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  Create();
  EXPECT_EQ(sun_->GetNode(), node);
  EXPECT_TRUE(sun_->active);
  ASSERT_NE(sun_->light, nullptr);
  EXPECT_EQ(sun_->light->getName(), "Sun");
  EXPECT_EQ(sun_->light->getType(), Ogre::Light::LT_DIRECTIONAL);
  EXPECT_EQ(sun_->billboard->getRenderQueueGroup(), 45);
  // The square of 1600 units, with the engine's padding of its bounds.
  EXPECT_NEAR(sun_->billboardDiagonal, 1600.0f, 40.0f);
  ASSERT_NE(sun_->GetLensFlares(), nullptr);
  EXPECT_TRUE(sun_->GetLensFlares()->active);
  EXPECT_EQ(sun_->GetLensFlares()->flares.size(), 17u);
  EXPECT_EQ(sun_->rays.rays.size(), 12u);

  // The test points: 20 spokes of 5 points, drawn only by the occlusion test.
  ASSERT_NE(sun_->testEntity, nullptr);
  EXPECT_FALSE(sun_->testEntity->isAttached());
  const Ogre::SubMesh* points = sun_->testEntity->getMesh()->getSubMesh(0);
  EXPECT_EQ(points->operationType, Ogre::RenderOperation::OT_POINT_LIST);
  EXPECT_EQ(points->vertexData->vertexCount, 100u);
  // Without a render system there are no occlusion queries: the measure stays 0.
  EXPECT_TRUE(sun_->pointQueries.empty());

  // The tuning of the sun, with its defaults.
  const struct {
    const char* name;
    float value;
  } parameters[] = {{"Sun.ScaleFactor", 20.0f},
                    {"Sun.RaysRotationSpeed", 1.0f},
                    {"Sun.Rotation.SpeedOnCameraMove", 3.0f},
                    {"Sun.Rotation.Noise.NoiseFreq", 1.1f},
                    {"Sun.Rotation.Noise.NoiseScale", 0.2f},
                    {"Sun.Rotation.Noise.NoiseStr", 0.2f},
                    {"Sun.Rotation.Noise.Speed", 0.2f},
                    {"Sun.LensFlares.HideAngleMax", 7.0f},
                    {"Sun.SunRays.FadeTime", 1.0f}};
  for (const auto& p : parameters) {
    ASSERT_TRUE(engine_.Tuning.HasParameter(p.name)) << p.name;
    EXPECT_FLOAT_EQ(engine_.Tuning.GetValue(p.name).Value, p.value) << p.name;
  }
  engine_.Change("Sun.Rotation.Noise.Speed", 0.7f);
  EXPECT_FLOAT_EQ(sun_->noiseSpeed, 0.7f);

  // Destroying the sun takes its light and test points; the billboard stays in the scene.
  const std::string testMesh = sun_->testEntity->getMesh()->getName();
  sun_.reset();
  EXPECT_FALSE(engine_.Scene->hasLight("Sun"));
  EXPECT_FALSE(Ogre::MeshManager::getSingleton().resourceExists(testMesh, "General"));
  EXPECT_TRUE(engine_.Scene->hasEntity("bb2_Sun01"));
}

TEST_F(SunTest, StandsAtTheSubsolarPointFacesTheCameraAndLightsAlongItsDirection) {
  // "Sun.ScaleFactor" is registered only: the scale comes from the per-point values.
  ASSERT_TRUE(engine_.Load("Sun.ScaleFactor 99"));
  for (int point = 1; point <= 5; ++point) {
    ASSERT_TRUE(engine_.Load("Sun.0" + std::to_string(point) + ".ScaleFactor 5000"));
  }
  Ogre::SceneNode* node = engine_.AddSun({1, 2, 3, 4, 5, 6, 7, 8});
  Create();

  float latitude = 0;
  float longitude = 0;
  SubsolarPointAt(kEquinoxNoonJulianDay, latitude, longitude);
  const Ogre::Vector3 expected = LatLongToVector(latitude, longitude, 3e8f);
  // Placed at initialisation already.
  EXPECT_LT(node->getPosition().distance(expected), 1.0f);
  // Noon at Greenwich on the equinox: the sun stands over latitude 0, longitude 0 (-Y), and
  // the light shines along minus that direction.
  EXPECT_LT(node->getPosition().normalisedCopy().angleBetween(Ogre::Vector3::NEGATIVE_UNIT_Y).valueDegrees(), 2.5f);
  EXPECT_TRUE(sun_->light->getDerivedDirection().positionEquals(-expected.normalisedCopy(), 1e-5f));

  const Ogre::Vector3 eye(20000.0f, -30000.0f, 5000.0f);
  Ogre::Camera* camera = engine_.AddCamera(eye, expected - eye);
  context_.camera = camera;
  engine_.Advance(0.04f);
  sun_->Update(1.0f);
  EXPECT_EQ(node->getScale(), Ogre::Vector3(5000.0f, 1.0f, 5000.0f));
  EXPECT_FLOAT_EQ(sun_->sunRadius, test_support::kFakeSunRayRadius * 5000.0f);
  // The billboard's normal (local Y) points at the camera, whatever its spin.
  const Ogre::Vector3 toCamera = (eye - node->getPosition()).normalisedCopy();
  EXPECT_GT(node->getOrientation().yAxis().dotProduct(toCamera), 0.99999f);

  // The test points lie on the sun's disc as seen just inside the far plane: 20 spokes
  // from a fifth of the radius to the rim, across the line of sight.
  const float far = 0.99f * camera->getFarClipDistance();
  const float distance = node->getPosition().distance(eye);
  const Ogre::Vector3 d = (node->getPosition() - eye).normalisedCopy();
  const Ogre::Vector3 centre = eye + d * far;
  const float radius = sun_->sunRadius * far / distance;
  EXPECT_TRUE(sun_->GetLensFlares()->sunPoint.positionEquals(centre, 1e-2f));
  const Ogre::HardwareVertexBufferSharedPtr buffer =
      sun_->testEntity->getMesh()->getSubMesh(0)->vertexData->vertexBufferBinding->getBuffer(0);
  std::vector<float> values(300);
  buffer->readData(0, values.size() * sizeof(float), values.data());
  for (int i = 0; i < 100; ++i) {
    const Ogre::Vector3 p(values[3 * i], values[3 * i + 1], values[3 * i + 2]);
    const Ogre::Vector3 offset = p - centre;
    EXPECT_NEAR(offset.length(), radius * static_cast<float>(i % 5 + 1) / 5.0f, radius * 1e-3f) << i;
    EXPECT_NEAR(offset.dotProduct(d), 0.0f, radius * 1e-3f) << i;
  }
}

}  // namespace
