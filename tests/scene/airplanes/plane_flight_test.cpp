// The airplane's flight, visibility, light and contrail arithmetic, without a scene.
#include "scene/airplanes/plane.h"
#include "scene/airplanes/plane_group.h"
#include "scene/airplanes/planes.h"

#include <OgreMath.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

Ogre::Vector3 AtAngle(float degrees) {
  return Ogre::Vector3(std::sin(Ogre::Degree(degrees).valueRadians()), 0, std::cos(Ogre::Degree(degrees).valueRadians()));
}

TEST(PlaneFlight, VisibilityFallsWithTheAngleFromTheCamera) {
  const TPlaneAlphaParams params{0.0f, 1.0f, 1.0f, 1.0f};
  const Ogre::Vector3 camera(0, 0, 50000);
  EXPECT_FLOAT_EQ(PlaneAlpha(Ogre::Vector3(0, 0, 19000), camera, params), 1.0f);
  EXPECT_NEAR(PlaneAlpha(19000 * AtAngle(60), camera, params), 0.5f, 1e-5f);
  EXPECT_NEAR(PlaneAlpha(19000 * AtAngle(90), camera, params), 0.0f, 1e-6f);
  EXPECT_FLOAT_EQ(PlaneAlpha(Ogre::Vector3(0, 0, -19000), camera, params), 0.0f);
  // Max and Power shape it.
  EXPECT_NEAR(PlaneAlpha(19000 * AtAngle(60), camera, TPlaneAlphaParams{0.0f, 0.8f, 1.0f, 2.0f}), 0.2f, 1e-5f);
  // At the ends of the clamp: the full Max in view, none behind the limb, except with no
  // power at all, where every point has the full Max.
  EXPECT_FLOAT_EQ(PlaneAlpha(Ogre::Vector3(0, 0, 19000), camera, TPlaneAlphaParams{0.0f, 0.8f, 1.0f, 3.0f}), 0.8f);
  EXPECT_FLOAT_EQ(PlaneAlpha(Ogre::Vector3(0, 0, -19000), camera, TPlaneAlphaParams{0.0f, 0.8f, 1.0f, 3.0f}), 0.0f);
  EXPECT_FLOAT_EQ(PlaneAlpha(Ogre::Vector3(0, 0, -19000), camera, TPlaneAlphaParams{0.0f, 0.8f, 1.0f, 0.0f}), 0.8f);
  // The camera's direction given once for many points gives the same values.
  EXPECT_EQ(PlaneAlphaTowards(19000 * AtAngle(60), camera.normalisedCopy(), params),
            PlaneAlpha(19000 * AtAngle(60), camera, params));
}

TEST(PlaneFlight, ANinetyDegreeTurnBanksMostInItsMiddle) {
  float total = 90.0f, remaining = 90.0f;
  int frames = 0;
  float firstBank = 0, middleBank = 0, lastBank = 0;
  while (std::fabs(remaining) > 1.1920929e-7f && frames < 1000) {
    const TTurnStep step = StepTurn(total, remaining, 0.1f, 10.0f, 10.0f);
    EXPECT_NEAR(Ogre::Radian(step.Yaw).valueDegrees(), 1.0f, 1e-4f);
    EXPECT_LE(step.Bank, 0.0f);  // opposite to a positive (left) turn
    if (frames == 0) firstBank = step.Bank;
    if (frames == 45) middleBank = step.Bank;
    lastBank = step.Bank;
    ++frames;
  }
  EXPECT_EQ(frames, 90);
  EXPECT_EQ(total, 0.0f);
  EXPECT_NEAR(Ogre::Radian(firstBank).valueDegrees(), 0.0f, 1e-3f);  // sin(pi) at the start
  EXPECT_NEAR(Ogre::Radian(middleBank).valueDegrees(), -0.25f * 10.0f, 1e-3f);
  EXPECT_NEAR(Ogre::Radian(lastBank).valueDegrees(), -2.5f * std::sin(Ogre::Math::PI / 90.0f), 1e-3f);
  // A right turn banks the other way.
  total = remaining = -90.0f;
  StepTurn(total, remaining, 0.1f, 10.0f, 10.0f);
  EXPECT_GT(StepTurn(total, remaining, 0.1f, 10.0f, 10.0f).Bank, 0.0f);
}

TEST(PlaneFlight, OnlyHeadingChangesAboveTwoDegreesPlanATurn) {
  const Ogre::Vector3 up = Ogre::Vector3::UNIT_Z, forward = Ogre::Vector3::UNIT_X;
  struct {
    float degrees;
    float planned;
  } cases[] = {{0, 0}, {2, 0}, {-2, 0}, {2.5f, 2.5f}, {-30, -30}, {120, 120}};
  for (const auto& c : cases) {
    const Ogre::Vector3 target = 19000 * (Ogre::Quaternion(Ogre::Degree(c.degrees), up) * forward) + 500 * up;
    EXPECT_NEAR(PlanTurn(up, forward, target), c.planned, 1e-3f) << c.degrees;
  }
}

TEST(PlaneFlight, FlightFramesStayOrthonormalOnTheGreatCircle) {
  Ogre::Vector3 r = Ogre::Vector3::UNIT_Y, f = Ogre::Vector3::UNIT_X;
  const Ogre::Vector3 axis = r.crossProduct(f);
  for (int k = 0; k < 2000; ++k) {
    const TFlightFrame frame = FlyOn(r, f, 0.0f, k % 2 ? 0.2f : -0.2f, 0.01f);
    EXPECT_NEAR(frame.X.length(), 1.0f, 1e-4f);
    EXPECT_NEAR(frame.Y.length(), 1.0f, 1e-4f);
    EXPECT_NEAR(frame.Z.length(), 1.0f, 1e-4f);
    EXPECT_NEAR(frame.X.dotProduct(frame.Y), 0.0f, 1e-4f);
    EXPECT_NEAR(frame.Y.dotProduct(frame.Z), 0.0f, 1e-4f);
    EXPECT_NEAR(frame.Z.dotProduct(frame.X), 0.0f, 1e-4f);
    EXPECT_NEAR(frame.X.crossProduct(frame.Y).dotProduct(frame.Z), 1.0f, 1e-4f);
    // Straight flight keeps to the plane of its great circle.
    EXPECT_NEAR(frame.Up.dotProduct(axis), 0.0f, 1e-3f);
    r = frame.Up;
    f = frame.Z;
  }
  // 2000 steps of 0.01 rad: 20 rad along the circle.
  EXPECT_NEAR(r.angleBetween(Ogre::Quaternion(Ogre::Radian(20.0f), axis) * Ogre::Vector3::UNIT_Y).valueRadians(), 0.0f,
              1e-2f);
}

TEST(PlaneFlight, NamesOfAirplanesGroupsAndNumberedMaterials) {
  EXPECT_EQ(PlaneNameOf("Plane_Jet_01"), "Plane_Jet");
  EXPECT_EQ(PlaneNameOf("Plane_Jet"), "Plane_Jet");
  EXPECT_EQ(PlaneNameOf("ab"), "ab");
  EXPECT_EQ(CPlanes::GroupNameOf("Plane_Jet_01"), "Jet");
  EXPECT_EQ(CPlanes::GroupNameOf("Plane_Big_Jet_01"), "Big_Jet");
  EXPECT_EQ(CPlanes::GroupNameOf("Plane_01"), "");
  EXPECT_EQ(CPlanes::GroupNameOf("PlaneJet_01"), "");
  EXPECT_EQ(NextNumberedName("Glow07"), "Glow08");
  EXPECT_EQ(NextNumberedName("Glow99"), "Glow100");
  EXPECT_EQ(NextNumberedName("Glow"), "Glow_01");
  EXPECT_EQ(NextNumberedName("G07"), "G07_01");
  EXPECT_EQ(NextNumberedName("Glow107"), "Glow107_01");
}

TEST(PlaneLights, NightSideFactorAcrossTheBorder) {
  const Ogre::Vector3 sun(0, 0, 1e8f);
  struct {
    float degrees;
    float factor;
  } cases[] = {{0, 0}, {78, 0}, {84, 0.4775f}, {90, 1}, {150, 1}};
  for (const auto& c : cases) {
    EXPECT_NEAR(PlaneLightFactor(19000 * AtAngle(c.degrees), sun, 0.0f, 0.2f, 0.5f), 0.5f * c.factor, 2e-3f)
        << c.degrees;
  }
  // A border of no width: a sharp edge.
  EXPECT_FLOAT_EQ(PlaneLightFactor(19000 * AtAngle(89), sun, 0.0f, 0.0f, 1.0f), 0.0f);
  EXPECT_FLOAT_EQ(PlaneLightFactor(19000 * AtAngle(91), sun, 0.0f, 0.0f, 1.0f), 1.0f);
}

TEST(PlaneLights, FlashRhythm) {
  struct {
    float clock;
    bool red, white;
  } cases[] = {{0.0f, true, false}, {0.7f, true, false}, {0.8f, false, false}, {1.5f, false, true},
               {3.5f, true, false}, {4.5f, false, true}, {4.95f, false, false}};
  for (const auto& c : cases) {
    const TFlashState state = FlashState(c.clock, 3.0f, 0.7f, 1.2f, 0.7f);
    EXPECT_EQ(state.Red, c.red) << c.clock;
    EXPECT_EQ(state.White, c.white) << c.clock;
  }
  const TFlashState none = FlashState(1.0f, 0.0f, 0.7f, 1.2f, 0.7f);
  EXPECT_FALSE(none.Red || none.White);
}

TEST(PlaneSet, FadeFactorFollowsTheViewScale) {
  CPlanes planes(nullptr);
  struct {
    float scale, factor;
  } cases[] = {{0.0f, 1}, {0.5f, 1}, {0.75f, 1}, {0.8125f, 0.5f}, {0.875f, 0}, {1.0f, 0}};
  for (const auto& c : cases) EXPECT_NEAR(planes.FadeFactor(c.scale), c.factor, 1e-5f) << c.scale;
}

// A straight chain of `m` points along +X with t from 0 to 1.
TTrace Chain(size_t m) {
  TTrace trace;
  for (size_t i = 0; i < m; ++i) {
    TTracePoint point;
    point.position = Ogre::Vector3(100.0f * i, 0, 19000);
    point.direction = Ogre::Vector3::UNIT_X;
    point.t = m > 1 ? static_cast<float>(i) / static_cast<float>(m - 1) : 0.0f;
    point.alpha = 1.0f;
    trace.points.push_back(point);
  }
  return trace;
}

// The contrails' look in these tests: 30 units wide, fully opaque, eight tiles.
TTraceParams RibbonParams() {
  TTraceParams params;
  params.BaseWidth = 30.0f;
  params.Alpha = 1.0f;
  params.Tiles = 8.0f;
  params.TCParam = 1.0f;
  return params;
}

TEST(PlaneContrails, RibbonOfAChain) {
  const TTraceParams params = RibbonParams();
  const Ogre::Vector3 camera(0, -50000, 19000);
  std::vector<TTraceVertex> vertices(64);
  std::vector<uint16_t> indices(64);

  // A lone point has no segment to draw.
  size_t v = 0, k = 0;
  FillTraceRibbon(Chain(1), params, camera, vertices.data(), indices.data(), v, k);
  EXPECT_EQ(v, 0u);
  EXPECT_EQ(k, 0u);

  v = 2;
  k = 0;
  FillTraceRibbon(Chain(3), params, camera, vertices.data(), indices.data(), v, k);
  EXPECT_EQ(v, 8u);
  EXPECT_EQ(k, 12u);
  EXPECT_EQ(std::vector<uint16_t>(indices.begin(), indices.begin() + 12),
            (std::vector<uint16_t>{2, 3, 5, 5, 4, 2, 4, 5, 7, 7, 6, 4}));
  // Front point: alpha 0, half width 0.2 × BaseWidth; middle (t 0.5): alpha 0.5, 1.2 ×;
  // end (t 1): alpha 0.
  const auto halfWidth = [&](size_t point) {
    const TTraceVertex& a = vertices[2 + 2 * point];
    const TTraceVertex& b = vertices[3 + 2 * point];
    return Ogre::Vector3(a.x - b.x, a.y - b.y, a.z - b.z).length() / 2;
  };
  EXPECT_EQ(vertices[2].a, 0);
  EXPECT_NEAR(halfWidth(0), 0.2f * 30.0f, 1e-3f);
  EXPECT_EQ(vertices[4].a, 127);
  EXPECT_NEAR(halfWidth(1), 1.2f * 30.0f, 1e-3f);
  EXPECT_EQ(vertices[6].a, 0);
  EXPECT_FLOAT_EQ(vertices[4].u, 0.5f * 8.0f);
  EXPECT_EQ(vertices[4].v, 0.0f);
  EXPECT_EQ(vertices[5].v, 1.0f);
  // The ribbon lies across the view: its side is at right angles to the camera direction.
  const Ogre::Vector3 side(vertices[4].x - vertices[5].x, vertices[4].y - vertices[5].y, vertices[4].z - vertices[5].z);
  EXPECT_NEAR(side.normalisedCopy().dotProduct(camera.normalisedCopy()), 0.0f, 1e-5f);
}

// The segments whose two ends are fully clear draw nothing: they are left out, with the
// points only they use; a segment with one end in sight keeps both its points.
TEST(PlaneContrails, SegmentsClearAtBothEndsAreLeftOut) {
  const TTraceParams params = RibbonParams();
  const Ogre::Vector3 camera(0, -50000, 19000);
  struct {
    std::vector<float> alphas;  // of the points of a chain of 7 (front first)
    size_t vertices;
    std::vector<uint16_t> firstCorners;  // the first index of each segment drawn
  } cases[] = {
      {{1, 1, 1, 1, 1, 1, 1}, 14, {0, 2, 4, 6, 8, 10}},
      {{1, 1, 1, 0, 0, 0, 0}, 8, {0, 2, 4}},        // behind the limb from the fourth point on
      {{0, 0, 0, 0, 1, 1, 1}, 8, {0, 2, 4}},        // coming out from behind the limb
      {{0, 0, 0, 0, 0, 0, 0}, 0, {}},
      {{1, 1, 0, 0, 0, 1, 1}, 12, {0, 2, 6, 8}},    // a gap: the points after it start anew
  };
  for (const auto& c : cases) {
    TTrace trace = Chain(7);
    size_t i = 0;
    for (TTracePoint& point : trace.points) point.alpha = c.alphas[i++];
    std::vector<TTraceVertex> vertices(64);
    std::vector<uint16_t> indices(64);
    size_t v = 0, k = 0;
    FillTraceRibbon(trace, params, camera, vertices.data(), indices.data(), v, k);
    EXPECT_EQ(v, c.vertices);
    std::vector<uint16_t> corners;
    for (size_t s = 0; s < k; s += 6) corners.push_back(indices[s]);
    EXPECT_EQ(corners, c.firstCorners);
    // Every index names a written vertex, and every written vertex is used.
    std::vector<bool> used(v, false);
    for (size_t s = 0; s < k; ++s) {
      ASSERT_LT(indices[s], v);
      used[indices[s]] = true;
    }
    EXPECT_EQ(std::count(used.begin(), used.end(), false), 0);
  }
}

}  // namespace
