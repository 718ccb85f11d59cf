// The surface-smoothing and height-parameters effects: their values by the camera's
// height, the view direction and the tuning values of the scale points.
#include "services/math/pi.h"
#include "sky/effects/height_params_effect.h"
#include "sky/effects/surface_smoothing_effect.h"

#include "services/context/context.h"
#include "sky/scale/scale_controller.h"
#include "support/view_scale_fixture.h"

#include <OgreCamera.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace {

constexpr float kRadius = 18600.0f;
constexpr float kDegree = math::kRadiansPerDegreeF;

// Tuning lines must be loaded before Start, because Start initialises the scale controller from
// the tuning. A test then makes its effect with the filled Context, moves the camera with Place
// and calls UpdateParameters itself.
class SurfaceEffectsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(Env.LoadFivePoints()); }
  // A failed ASSERT leaves only this helper: the test is marked failed but its body runs on with
  // the line not loaded.
  void Load(const std::string& line) { ASSERT_TRUE(Env.Load(line)) << line; }
  // After the tuning lines: the scale controller at scale point 1 and a camera.
  void Start() {
    Controller = std::make_unique<ScaleController>(&Env.Tuning);
    Controller->Init();
    Scene = Env.Engine.Root().createSceneManager();
    Camera = Scene->createCamera("effects camera");
    // An odd value that represents exactly as a float, so that it can be recognised again in
    // HidingParams.w.
    Camera->setNearClipDistance(12.5f);
    Node = Scene->getRootSceneNode()->createChildSceneNode();
    Node->attachObject(Camera);
    Context.tuning = &Env.Tuning;
    Context.scaleController = Controller.get();
    Context.camera = Camera;
    Context.sceneManager = Scene;
  }
  // The camera at `position`, looking at `target`; the scale controller updated.
  void Place(const Ogre::Vector3& position, const Ogre::Vector3& target) {
    // The position comes first, since lookAt turns the node from where it stands at that moment.
    Node->setPosition(position);
    Node->lookAt(target, Ogre::Node::TS_WORLD);
    // No frame is rendered here, so the node's derived position and orientation, which its camera
    // follows, are brought up to date by hand.
    Node->_update(true, false);
    Controller->Update();
  }

  // Declared first and so destroyed last: the controller and the context keep pointers to its
  // tuning. Scene, Camera and Node are plain pointers to objects that the engine owns.
  test_support::ViewScaleEngine Env{"surface-effects"};
  std::unique_ptr<ScaleController> Controller;
  Ogre::SceneManager* Scene = nullptr;
  Ogre::Camera* Camera = nullptr;
  Ogre::SceneNode* Node = nullptr;
  TContext Context;
};

TEST(HorizonAngleTest, FollowsTheHeightAndIsZeroOnOrInsideTheGlobe) {
  // The angle is acos(radius / distance): at 2R acos(0.5) is 60 degrees, at R times the root of 2
  // it is 45. At or below the surface the quotient would reach 1 or more, or divide by zero at the
  // centre, and the answer is 0.
  const struct {
    float Distance;
    float Expected;
  } cases[] = {{2.0f * kRadius, math::kPiF / 3.0f}, {kRadius * std::sqrt(2.0f), math::kPiF / 4.0f},
               {kRadius * 1.0001f, 0.0141407f}, {kRadius, 0.0f}, {kRadius * 0.5f, 0.0f}, {0.0f, 0.0f}};
  for (const auto& c : cases) EXPECT_NEAR(HorizonAngle(kRadius, c.Distance), c.Expected, 1e-5f) << c.Distance;
}

TEST_F(SurfaceEffectsTest, HidingAndSmoothingFollowTheHorizonAngleAndTheTunedAngles) {
  // Each tuned angle is taken off the horizon angle before the cosine. With 60 degrees at 2R, the
  // start gives 60 - 20 = 40 for x and the end gives 60 - 40 = 20 for y.
  Load("Buildings.01.StartDisappearAngle 20");
  Load("Buildings.01.EndDisappearAngle 40");
  Load("Buildings.01.NearDistance 3");
  Load("Surface.01.StartSmoothingAngle 70");   // beyond the horizon angle at 2R: cos 0
  Load("Surface.01.EndSmoothingAngle -150");   // 210 degrees: held at cos pi
  Load("Surface.01.HeightFactor 0.5");
  Start();
  CSurfaceSmoothingEffect effect(&Context);
  Place(Ogre::Vector3(0, -2.0f * kRadius, 0), Ogre::Vector3::ZERO);  // horizon angle 60 degrees
  effect.UpdateParameters(&Context);
  EXPECT_NEAR(effect.HidingParams.x, std::cos(40.0f * kDegree), 1e-5f);
  EXPECT_NEAR(effect.HidingParams.y, std::cos(20.0f * kDegree), 1e-5f);
  EXPECT_FLOAT_EQ(effect.HidingParams.z, 3.0f);
  EXPECT_FLOAT_EQ(effect.HidingParams.w, 12.5f);
  // 60 - 70 is -10 degrees, held at 0, whose cosine is 1. Without the hold x would be cos 10,
  // about 0.985, and y would be cos 210, about -0.866, instead of -1.
  EXPECT_FLOAT_EQ(effect.SmoothingParams.x, 1.0f);
  EXPECT_FLOAT_EQ(effect.SmoothingParams.y, -1.0f);
  EXPECT_FLOAT_EQ(effect.SmoothingParams.z, kRadius);
  EXPECT_FLOAT_EQ(effect.SmoothingParams.w, 0.5f);
  for (const TEffectParameter& p : effect.GetParameters()) EXPECT_TRUE(p.Dirty) << p.Name;
}

TEST_F(SurfaceEffectsTest, UntunedAnglesGiveTheCosineOfTheHorizonAngleAtEveryHeight) {
  Start();
  CSurfaceSmoothingEffect effect(&Context);
  // Set after the effect was made, so the expected values hold only if the radius in use at each
  // update is the context's current one.
  Context.earthSphere.setRadius(1000.0f);
  // With no angles tuned nothing is taken off, and the cosine of acos(radius / distance) is the
  // quotient itself, for example 1000 / 4000 = 0.25. The last row lies inside the globe, where the
  // angle is 0 and the cosine 1.
  const struct {
    float Distance;
    float Cosine;  // of the horizon angle: radius / distance
  } heights[] = {{1000.5f, 1000.0f / 1000.5f}, {1500.0f, 2.0f / 3.0f}, {4000.0f, 0.25f}, {1e6f, 1e-3f},
                 {900.0f, 1.0f}};
  for (const auto& h : heights) {
    SCOPED_TRACE(h.Distance);
    Place(Ogre::Vector3(0, 0, h.Distance), Ogre::Vector3::ZERO);
    effect.UpdateParameters(&Context);
    EXPECT_NEAR(effect.HidingParams.x, h.Cosine, 1e-5f);
    EXPECT_NEAR(effect.HidingParams.y, h.Cosine, 1e-5f);
    EXPECT_FLOAT_EQ(effect.HidingParams.z, 1.0f);
    EXPECT_NEAR(effect.SmoothingParams.x, h.Cosine, 1e-5f);
    EXPECT_NEAR(effect.SmoothingParams.y, h.Cosine, 1e-5f);
    EXPECT_FLOAT_EQ(effect.SmoothingParams.z, 1000.0f);
    EXPECT_FLOAT_EQ(effect.SmoothingParams.w, 1.0f);
  }
}

TEST_F(SurfaceEffectsTest, CameraTargetIsWhereTheViewCentreMeetsTheGlobeAndStaysWhenItMisses) {
  Start();
  CSurfaceSmoothingEffect effect(&Context);
  // A near plane this close makes the engine's own viewport ray useless; the effect's is not.
  Camera->setNearClipDistance(0.001f);
  // Three radii from the centre on the -y side; looking at twice this point turns the view
  // straight away from the globe.
  const Ogre::Vector3 far(0, -3.0f * kRadius, 0);

  // Looking into space from the start: nothing was ever hit.
  Place(far, far * 2.0f);
  effect.UpdateParameters(&Context);
  EXPECT_EQ(effect.CameraTarget, Ogre::Vector3::ZERO);

  // Expected is the unit direction from the globe's centre to the point hit. The order of the rows
  // matters: the two that miss expect the value left by the row before them. The line past the
  // limb passes the centre at 6 / sqrt(13), about 1.66 radii. From inside, the answer is the
  // camera's own direction from the centre, not the point where the ray leaves the globe.
  const struct {
    const char* What;
    Ogre::Vector3 Position;
    Ogre::Vector3 LookAt;
    Ogre::Vector3 Expected;
  } views[] = {
      {"straight down", far, Ogre::Vector3::ZERO, Ogre::Vector3(0, -1, 0)},
      {"at a point off the centre", far, Ogre::Vector3(0, -kRadius * 0.6f, kRadius * 0.8f), Ogre::Vector3(0, -0.6f, 0.8f)},
      {"past the limb into space", far, Ogre::Vector3(0, 0, 2.0f * kRadius), Ogre::Vector3(0, -0.6f, 0.8f)},
      {"away, with the globe behind", far, far * 2.0f, Ogre::Vector3(0, -0.6f, 0.8f)},
      {"from inside the globe", Ogre::Vector3(kRadius * 0.5f, 0, 0), Ogre::Vector3(kRadius, 0, kRadius),
       Ogre::Vector3(1, 0, 0)},
  };
  // One effect serves all rows, since a new one would start again from zero and could not show
  // that the last hit is kept.
  for (const auto& v : views) {
    SCOPED_TRACE(v.What);
    Place(v.Position, v.LookAt);
    effect.UpdateParameters(&Context);
    EXPECT_NEAR(effect.CameraTarget.x, v.Expected.x, 1e-4f);
    EXPECT_NEAR(effect.CameraTarget.y, v.Expected.y, 1e-4f);
    EXPECT_NEAR(effect.CameraTarget.z, v.Expected.z, 1e-4f);
  }
}

TEST_F(SurfaceEffectsTest, NullContextChangesNothing) {
  Start();
  CSurfaceSmoothingEffect smoothing(&Context);
  CHeightParamsEffect height(&Context);
  // The context given at construction does not stand in for the null one: values stay zero and no
  // parameter is marked dirty.
  smoothing.UpdateParameters(nullptr);
  height.UpdateParameters(nullptr);
  EXPECT_EQ(smoothing.HidingParams, Ogre::Vector4::ZERO);
  EXPECT_EQ(height.LightmapParams, Ogre::Vector4::ZERO);
  for (const CEffect* e : {static_cast<const CEffect*>(&smoothing), static_cast<const CEffect*>(&height)}) {
    for (const TEffectParameter& p : e->GetParameters()) EXPECT_FALSE(p.Dirty) << p.Name;
  }
}

TEST(HeightParamsEffectTest, HoldsTheFactorsBetweenZeroAndOneAndFollowsTheWonders) {
  // With wonders shown, Lightmap holds the lightmap factor, the night lights factor, a third value
  // equal to the opacity in these rows, and 0. Factors are held to 0..1, so 3 becomes 1 and -2
  // becomes 0. With wonders off it is (0, 1, 0, 0) whatever is tuned: the 0.7 of the last row does
  // not appear, while its opacity of 0.4 still does.
  const struct {
    const char* Lines[3];
    bool ShowWonders;
    Ogre::Vector4 Lightmap;
    float Opacity;
  } cases[] = {
      {{nullptr, nullptr, nullptr}, true, {0, 0, 1, 0}, 1.0f},
      {{nullptr, nullptr, nullptr}, false, {0, 1, 0, 0}, 1.0f},
      {{"Buildings.01.Opacity 1.5", "Surface.01.Lighting.LightmapFactor 0.25", "Surface.01.Lighting.NightLightsFactor 3"},
       true, {0.25f, 1, 1, 0}, 1.0f},
      {{"Buildings.01.Opacity -0.5", "Surface.01.Lighting.LightmapFactor -2", "Surface.01.Lighting.NightLightsFactor 0.5"},
       true, {0, 0.5f, 0, 0}, 0.0f},
      {{"Buildings.01.Opacity 0.4", "Surface.01.Lighting.LightmapFactor 0.7", nullptr}, false, {0, 1, 0, 0}, 0.4f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.Lines[0] ? c.Lines[0] : "untuned") << ", wonders " << c.ShowWonders);
    // A fresh environment for each row, so that no tuning line carries over into the next one.
    test_support::ViewScaleEngine env("height-params");
    ASSERT_TRUE(env.LoadFivePoints());
    for (const char* line : c.Lines) {
      if (line != nullptr) {
        ASSERT_TRUE(env.Load(line)) << line;
      }
    }
    ScaleController controller(&env.Tuning);
    controller.Init();
    TContext context;
    context.tuning = &env.Tuning;
    context.scaleController = &controller;
    context.showRirodoz = c.ShowWonders;
    CHeightParamsEffect effect(&context);
    // Opaque before the first update, even where the row tunes another opacity.
    EXPECT_EQ(effect.Opacity, 1.0f);
    // The controller goes first, so that the effect reads factors for the current scale.
    controller.Update();
    effect.UpdateParameters(&context);
    EXPECT_EQ(effect.LightmapParams, c.Lightmap);
    EXPECT_EQ(effect.Opacity, c.Opacity);
  }
}

}  // namespace
