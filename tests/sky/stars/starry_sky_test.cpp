// The sky without a render system: its turn with the sidereal time, the twinkle rates and
// phases, the pictures' brightness and colour, and what each tuning parameter does.
#include "sky/stars/starry_sky.h"

#include "engine/base_application.h"
#include "engine/tuning/tuning_control.h"
#include "services/context/context.h"
#include "services/math/pi.h"
#include "sky/stars/constellation.h"
#include "sky/stars/constellation_image.h"
#include "tests/support/headless_engine.h"

#include <OgreMath.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace {

// Length of a sidereal day in the unit of the Julian dates below, about 0.99727 of a solar day.
// Adding a fraction of it to a date turns the sky by the same fraction of a full circle, which is
// how the rotation test gets its expected angles.
constexpr double kSiderealDay = 1.0 / 1.0027379038908448;

// Writes the number into the stored parameter and then passes it through SetParameter. The tests
// read the sky straight after this call, so a change has to arrive within it, with no frame update
// in between.
void Set(TuningControl& tuning, const std::string& name, float value) {
  tuning.GetValue(name).Value = value;
  tuning.SetParameter(name, value);
}

// Fixture with a headless engine, one scene manager and a tuning tree of its own for each test.
// The sky gets the address of context_, so the context, the tree and the engine are declared
// before sky_ and outlive it.
class StarrySkyTuning : public ::testing::Test {
 protected:
  StarrySkyTuning() : folder_(test_support::MakeScratchFolder("starry-sky")), engine_(folder_) {
    scene_ = engine_.Root().createSceneManager();
    context_.tuning = &tuning_;
    context_.sceneManager = scene_;
  }
  // The sky goes first, because its space node hangs under the root node of the scene. The scene
  // goes next, while the engine's Root still exists to destroy it.
  ~StarrySkyTuning() override {
    sky_.reset();
    engine_.Root().destroySceneManager(scene_);
    std::filesystem::remove_all(folder_);
  }

  // Builds the sky from context_ as it stands at the call, so a test that wants another context
  // must change it beforehand. InitStars runs here as well; a test that needs a sky without stars
  // has to construct its own.
  CStarrySky& MakeSky() {
    sky_ = std::make_unique<CStarrySky>(&context_, scene_->getRootSceneNode());
    sky_->InitStars();
    return *sky_;
  }

  std::string folder_;
  test_support::HeadlessEngine engine_;
  Ogre::SceneManager* scene_ = nullptr;
  TuningControl tuning_;
  TContext context_;
  std::unique_ptr<CStarrySky> sky_;
};

}  // namespace

// The angle runs from 0 down towards -2 PI over one sidereal day and then starts again. A quarter
// of a day past the epoch gives a quarter turn, -PI / 2.
TEST(StarrySkyRotation, TurnsOnceASiderealDayAgainstTheEarth) {
  EXPECT_EQ(SkyRotationAngle(2451545.0), 0.0f);
  EXPECT_NEAR(SkyRotationAngle(2451545.0 + 0.5 * kSiderealDay), -Ogre::Math::PI, 1e-5);
  EXPECT_NEAR(SkyRotationAngle(2451545.0 + 0.25 * kSiderealDay), -Ogre::Math::HALF_PI, 1e-5);
  // A whole number of sidereal days later (or earlier) the sky stands as at the epoch.
  EXPECT_NEAR(SkyRotationAngle(2451545.0 + 3650.0 * kSiderealDay), 0.0f, 1e-3);
  // Before the epoch the day fraction must still count upwards: -0.75 of a turn is the same place
  // as +0.25, hence -PI / 2. Cutting off the whole part towards zero would leave +3 PI / 2,
  // outside the range checked below.
  EXPECT_NEAR(SkyRotationAngle(2451545.0 - 0.75 * kSiderealDay), -Ogre::Math::HALF_PI, 1e-5);
  // One date well before the epoch, one just after it and one well after it, all held to the
  // half-open range above -2 PI and up to 0.
  for (double jd : {2433282.5, 2451545.3, 2469807.5}) {
    const float theta = SkyRotationAngle(jd);
    EXPECT_LE(theta, 0.0f) << jd;
    EXPECT_GT(theta, -Ogre::Math::TWO_PI) << jd;
  }
}

// The pairs come from a list that lasts as long as the process. The first rate of a pair lies in
// [0.75, 0.9) and the second in [1.1, 1.25), so one is always slower and the other faster than 1.
TEST(StarrySkyTwinkle, EachStarKeepsItsRatesForTheWholeProcess) {
  const std::vector<std::pair<float, float>> first = TwinklePairs(1000);
  ASSERT_GE(first.size(), 1000u);
  for (const auto& [a, b] : first) {
    EXPECT_GE(a, 0.75f);
    EXPECT_LT(a, 0.9f);
    EXPECT_GE(b, 1.1f);
    EXPECT_LT(b, 1.25f);
  }
  ProgramRandom().discard(17);  // other users of the generator change nothing
  const std::vector<std::pair<float, float>> again = TwinklePairs(500);
  // Compares 1000 pairs although 500 were asked for: a smaller request must still return the list
  // as long as an earlier call made it.
  EXPECT_TRUE(std::equal(again.begin(), again.begin() + 1000, first.begin()));
  const std::vector<std::pair<float, float>> more = TwinklePairs(3000);
  ASSERT_GE(more.size(), 3000u);
  EXPECT_TRUE(std::equal(first.begin(), first.begin() + 1000, more.begin()));  // grows, keeps the old
}

TEST(StarrySkyTwinkle, PhasesStartWithinHalfATurn) {
  for (int which : {1, 2}) {
    EXPECT_GE(CStarrySky::TwinklePhase(which), 0.0f);
    EXPECT_LT(CStarrySky::TwinklePhase(which), Ogre::Math::PI);
  }
  // TwinklePhase returns a reference, so comparing addresses shows that the two phases are
  // separate variables and that advancing one leaves the other alone.
  EXPECT_NE(&CStarrySky::TwinklePhase(1), &CStarrySky::TwinklePhase(2));
}

TEST(ConstellationPicture, ColourPacksRedFirst) {
  // The arguments come as alpha, red, green, blue, while the bytes in memory run red, green, blue,
  // alpha. Values are clamped to 0..1 first, so green -1 becomes 0 and blue 2 becomes 255. Red 0.5
  // gives 127.5, which is cut to 127, not rounded.
  const uint32_t packed = CConstellationImage::PackColour(1.0f, 0.5f, -1.0f, 2.0f);
  uint8_t bytes[4];
  std::memcpy(bytes, &packed, 4);
  EXPECT_EQ(bytes[0], 127);  // red
  EXPECT_EQ(bytes[1], 0);    // green
  EXPECT_EQ(bytes[2], 255);  // blue
  EXPECT_EQ(bytes[3], 255);  // alpha
}

TEST(ConstellationPicture, BrightnessFloorRisesOverTheAnimationTime) {
  CConstellationImage::TShared& shared = CConstellationImage::Shared();
  // The shared settings serve all pictures and outlast this test, so they are copied here and put
  // back at the end. The checks in between are EXPECTs, which do not return early, so a failed one
  // cannot skip the restore.
  const CConstellationImage::TShared saved = shared;
  shared.minBrightness = 0.0f;
  shared.maxBrightness = 1.0f;
  shared.animationTime = 2.0f;
  CConstellationImage image(nullptr);
  image.fixed = true;
  // Going from 0 to 1 in 2 seconds is 0.5 a second, so a step of half a second adds 0.25. Three
  // more such steps reach 1.
  image.UpdateFixedBrightness(0.5f);
  EXPECT_FLOAT_EQ(image.fixedBrightness, 0.25f);
  for (int frame = 0; frame < 3; ++frame) image.UpdateFixedBrightness(0.5f);
  EXPECT_FLOAT_EQ(image.fixedBrightness, 1.0f);
  image.UpdateFixedBrightness(0.5f);
  EXPECT_FLOAT_EQ(image.fixedBrightness, 1.0f);  // stays at the top
  image.fixed = false;
  // Once the picture is no longer fixed, the floor sinks at the same rate: one second takes 0.5
  // off the full 1.
  image.UpdateFixedBrightness(1.0f);
  EXPECT_FLOAT_EQ(image.fixedBrightness, 0.5f);

  // No animation time: the floor goes straight to its target, never by an infinite step.
  for (float time : {0.0f, -1.0f}) {
    shared.animationTime = time;
    image.fixed = true;
    image.UpdateFixedBrightness(0.04f);
    EXPECT_EQ(image.fixedBrightness, 1.0f) << time;
    image.fixed = false;
    image.UpdateFixedBrightness(0.04f);
    EXPECT_EQ(image.fixedBrightness, 0.0f) << time;
  }
  shared = saved;
}

TEST(ConstellationPicture, AxesOfThePicture) {
  Ogre::Vector3 d, right, up;
  // Along the pole the fixed axes serve.
  CConstellationImage::PictureAxes(Ogre::Vector3(0, 0, 5), 0, 0, 0, d, right, up);
  // The direction comes back normalised, (0, 0, 5) as (0, 0, 1). Here d x Z is zero and gives no
  // right axis, which is why fixed ones are needed.
  EXPECT_TRUE(d.positionEquals(Ogre::Vector3::UNIT_Z));
  EXPECT_TRUE(right.positionEquals(Ogre::Vector3::UNIT_X));
  EXPECT_TRUE(up.positionEquals(Ogre::Vector3::UNIT_Y));
  // Elsewhere: right = d x Z, up = d x right (towards -Z for a direction on the equator); a
  // turn moves all three about +Z.
  CConstellationImage::PictureAxes(Ogre::Vector3(0, -1, 0), Ogre::Math::HALF_PI, 0, 0, d, right, up);
  // Before the turn d is (0, -1, 0), right is (-1, 0, 0) and up is (0, 0, -1). A quarter turn
  // about +Z takes d to (1, 0, 0) and right to (0, -1, 0), and leaves up alone because it lies on
  // the turning axis.
  EXPECT_TRUE(d.positionEquals(Ogre::Vector3(1, 0, 0), 1e-5f)) << d;
  EXPECT_TRUE(right.positionEquals(Ogre::Vector3(0, -1, 0), 1e-5f)) << right;
  EXPECT_TRUE(up.positionEquals(Ogre::Vector3(0, 0, -1), 1e-5f)) << up;
  // A picture without data is left as it is.
  CConstellationImage image(nullptr);
  // With one vertex the list is not empty, so it is the missing data itself that UpdateGeometry
  // has to notice.
  image.vertices.push_back({1, 1, 0, 0});
  EXPECT_NO_THROW(image.UpdateGeometry());
}

TEST_F(StarrySkyTuning, DefaultsAndStartValues) {
  CStarrySky& sky = MakeSky();
  EXPECT_TRUE(sky.StarsInitialised());
  EXPECT_TRUE(sky.Stars().empty());  // no catalogue in this engine: logged, nothing built
  EXPECT_FLOAT_EQ(tuning_.GetValue("StarrySky.Stars.StarrySkyMode.AlphaBegin").Value, 0.2f);
  EXPECT_FLOAT_EQ(tuning_.GetValue("StarrySky.Space.Yaw").Value, -1.02f);
  EXPECT_FLOAT_EQ(sky.TwinkleSpeed(), 1.0f);
  EXPECT_FLOAT_EQ(sky.TwinkleAmbient(), 0.5f);
  EXPECT_FLOAT_EQ(sky.StarSize(), 20.0f);
  EXPECT_FLOAT_EQ(sky.LineIndent(), 1500000.0f);
  EXPECT_FLOAT_EQ(sky.LineWidth(), 1.0f);
  EXPECT_FLOAT_EQ(sky.BoundariesWidth(), 0.0f);  // a linked parameter the file lacks starts at 0
  EXPECT_EQ(sky.ConstellationsColour(), Ogre::ColourValue::White);
  EXPECT_EQ(sky.BoundariesColour(), Ogre::ColourValue(0, 0, 0, 0));
  EXPECT_FLOAT_EQ(CConstellationImage::Shared().animationTime, 1.0f);  // a default of its own
  // Angles are tuned in degrees but kept in radians.
  EXPECT_FLOAT_EQ(CConstellationImage::Shared().fixedAngle, 10.0f * math::kRadiansPerDegreeF);
  EXPECT_TRUE(sky.SkyMode().Value.positionEquals(Ogre::Vector3(9, 7, 42)));
  EXPECT_FLOAT_EQ(sky.MoonSize().Value, 1.0f);
  EXPECT_FLOAT_EQ(tuning_.GetValue("StarrySky.Planets.ScaleAnimationSpeed").Value, 0.0f);
}

TEST_F(StarrySkyTuning, ChangesReachTheSky) {
  CStarrySky& sky = MakeSky();
  // Negative widths are clamped, so -3 ends as 0.
  Set(tuning_, "StarrySky.Constellations.LinesWidth", -3.0f);
  EXPECT_EQ(sky.LineWidth(), 0.0f);
  Set(tuning_, "StarrySky.Constellations.BoundariesLinesWidth", 2.5f);
  EXPECT_EQ(sky.BoundariesWidth(), 2.5f);
  Set(tuning_, "StarrySky.Constellations.LinesIndent", 2.0f);
  EXPECT_EQ(sky.LineIndent(), 1000000.0f);  // before the constellations exist: only stored
  Set(tuning_, "StarrySky.Stars.TwinkleSpeed", 0.0f);
  EXPECT_EQ(sky.TwinkleSpeed(), 0.0f);
  Set(tuning_, "StarrySky.Constellations.StarSize", 33.0f);
  EXPECT_EQ(sky.StarSize(), 33.0f);
  // One channel changes and the other three keep their values, here the ones of the white start
  // colour. The boundary colour below starts from all zeros instead.
  Set(tuning_, "StarrySky.Constellations.Color.g", 0.25f);
  EXPECT_EQ(sky.ConstellationsColour(), Ogre::ColourValue(1, 0.25f, 1, 1));
  Set(tuning_, "StarrySky.Constellations.BoundariesColor.r", 0.5f);
  EXPECT_EQ(sky.BoundariesColour(), Ogre::ColourValue(0.5f, 0, 0, 0));
  Set(tuning_, "StarrySky.Images.Color.g", 0.5f);
  EXPECT_EQ(CConstellationImage::Shared().colour, CConstellationImage::PackColour(1, 1, 0.5f, 1));
  Set(tuning_, "StarrySky.Images.MaxBrightnessAngle", 90.0f);
  EXPECT_FLOAT_EQ(CConstellationImage::Shared().maxBrightnessAngle, Ogre::Math::HALF_PI);
  Set(tuning_, "StarrySky.Images.AnimationTime", 4.0f);
  EXPECT_EQ(CConstellationImage::Shared().animationTime, 4.0f);
  // The shared settings outlive this sky, so the time goes back to 1, the value the test of the
  // defaults expects.
  Set(tuning_, "StarrySky.Images.AnimationTime", 1.0f);
}

TEST_F(StarrySkyTuning, SpaceSpheresFollowTheirTuning) {
  CStarrySky& sky = MakeSky();
  Ogre::SceneNode* space = sky.SpaceNode();
  ASSERT_NE(space, nullptr);
  EXPECT_EQ(space->getParent(), scene_->getRootSceneNode());
  EXPECT_TRUE(space->getPosition().positionEquals(Ogre::Vector3::ZERO));  // Offset 0
  EXPECT_TRUE(space->getScale().positionEquals(Ogre::Vector3(600000.0f)));
  // Yaw, then pitch, then roll, each about the node's own axes.
  const Ogre::Quaternion expected = Ogre::Quaternion(Ogre::Radian(-1.02f), Ogre::Vector3::UNIT_Y) *
                                    Ogre::Quaternion(Ogre::Radian(0.46f), Ogre::Vector3::UNIT_X) *
                                    Ogre::Quaternion(Ogre::Radian(-0.19f), Ogre::Vector3::UNIT_Z);
  EXPECT_TRUE(sky.SpaceOrientation().equals(expected, Ogre::Radian(1e-5f)));
  EXPECT_TRUE(space->getOrientation().equals(expected, Ogre::Radian(1e-5f)));

  Set(tuning_, "StarrySky.Space.Offset", 1.0f);
  // The offset moves the node along its own turned z axis, in units of 600000. The tolerance of
  // half a unit allows for float rounding at that size.
  EXPECT_TRUE(space->getPosition().positionEquals(expected.zAxis() * 600000.0f, 0.5f));
  Set(tuning_, "StarrySky.Space.Scale", 2.0f);
  // Scale stretches the z axis alone: 2 doubles 600000 to 1200000 there, while x and y stay.
  EXPECT_TRUE(space->getScale().positionEquals(Ogre::Vector3(600000.0f, 600000.0f, 1200000.0f)));
}

TEST_F(StarrySkyTuning, ConstellationsNeedTheStarsFirst) {
  // Built directly, since MakeSky would already have called InitStars.
  CStarrySky sky(&context_, scene_->getRootSceneNode());
  engine_.ClearLog();
  sky.InitConstellations(scene_);
  EXPECT_FALSE(sky.ConstellationsInitialised());
  bool logged = false;
  for (const std::string& line : engine_.Lines()) {
    logged = logged || line.find("CStarrySky::InitStars should be called first.") != std::string::npos;
  }
  EXPECT_TRUE(logged);
}

TEST_F(StarrySkyTuning, WithoutATuningTreeEveryDefaultIsLoggedAndNothingLinked) {
  context_.tuning = nullptr;
  engine_.ClearLog();
  CStarrySky& sky = MakeSky();
  std::size_t lines = 0;
  for (const std::string& line : engine_.Lines()) lines += line.find("Tuning control isn't set.") != std::string::npos;
  // A lower bound, so that further parameters with defaults do not break the test.
  EXPECT_GE(lines, 28u);
  // With a tuning tree these two start at 1 and 1500000. Without one the defaults do not reach the
  // members, which stay at 0.
  EXPECT_EQ(sky.TwinkleSpeed(), 0.0f);  // construction values
  EXPECT_EQ(sky.LineIndent(), 0.0f);
}

TEST(ConstellationPicking, ARayMeetsTheConstellationInsideItsBoundary) {
  CConstellation square("CON_Square", nullptr, nullptr);
  EXPECT_TRUE(square.ids.empty());  // no objects database: no IDs
  // The corners go round the outline in order, so that neighbours in the list share an edge. They
  // span 20 degrees each way about right ascension 110, declination 0.
  for (const auto& [ra, dec] : {std::pair<float, float>{100, -10}, {120, -10}, {120, 10}, {100, 10}}) {
    square.boundary.push_back(SkyPosition(ra, dec));
  }
  const Ogre::Vector3 inside = SkyPosition(110.0f, 2.0f).normalisedCopy();
  const Ogre::Vector3 outside = SkyPosition(125.0f, 0.0f).normalisedCopy();
  SkyPickRotation() = Ogre::Quaternion::IDENTITY;
  EXPECT_TRUE(square.TestRay(Ogre::Ray(Ogre::Vector3::ZERO, inside)));
  const CObjectPicker::TPickHit hit = square.IntersectRay(Ogre::Ray(Ogre::Vector3::ZERO, inside));
  // Stops the test while the pick rotation is still the identity, so a failure here leaves no
  // turned sky behind for other tests.
  ASSERT_TRUE(hit.hit);
  EXPECT_TRUE(hit.point.positionEquals(inside * 300000000.0f, 1.0f));
  EXPECT_FALSE(square.IntersectRay(Ogre::Ray(Ogre::Vector3::ZERO, outside)).hit);
  EXPECT_FALSE(square.IntersectRay(Ogre::Ray(Ogre::Vector3::ZERO, -inside)).hit);  // behind

  // With the sky turned by theta, the world ray must point where the turned constellation
  // stands: the pick rotation (the inverse turn) brings it back.
  const Ogre::Quaternion sky(Ogre::Radian(-1.0f), Ogre::Vector3::UNIT_Z);
  SkyPickRotation() = sky.Inverse();
  EXPECT_TRUE(square.IntersectRay(Ogre::Ray(Ogre::Vector3::ZERO, sky * inside)).hit);
  // The pick rotation swings this unturned ray by 1 radian, about 57 degrees, well off a square 20
  // degrees wide.
  EXPECT_FALSE(square.IntersectRay(Ogre::Ray(Ogre::Vector3::ZERO, inside)).hit);
  // GetPosition goes the other way and returns the centre where the turned sky shows it. Both
  // sides are normalised, so the distance plays no part.
  EXPECT_TRUE(square.GetPosition().normalisedCopy().positionEquals(sky * SkyPosition(110.0f, 0.0f).normalisedCopy(), 1e-3f));
  SkyPickRotation() = Ogre::Quaternion::IDENTITY;
}
