#include "content/converters/zoom_map.h"

#include "content/converters/landmarks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace content;

// A map of 360 x 180 (a degree a pixel), all sea but a band of land from 0 to 40 degrees
// east.
TImage SeaWithLand() {
  TImage water = MakeImage(360, 180);
  for (int y = 0; y < 180; ++y) {
    for (int x = 0; x < 360; ++x) {
      const bool land = x >= 180 && x < 220;
      water.At(x, y)[0] = land ? 0 : 255;
      water.At(x, y)[3] = 255;
    }
  }
  return water;
}

TEST(ZoomMap, PlacesOpenEveryLevelWithinTheirReachOnLandAndSea) {
  const std::vector<TZoomPlace> places = {
      {"wonders", 30.0, 31.0, 300.0},     // on the land band
      {"ships", -20.0, -60.0, 200.0},      // at sea
      {"animals", 10.0, 179.5, 300.0},     // across the date line
      {"forests", 89.5, 0.0, 150.0},       // at the pole: every longitude
  };
  const TImage map = MakeLifeZoomMap(SeaWithLand(), places, 720, 360);
  struct TCase {
    const char* where;
    double latitude, longitude;
    int zoomClass;
  };
  // 300 km is about 2.7 degrees of latitude.
  const TCase cases[] = {
      {"the wonder", 30.0, 31.0, 2},           {"2 degrees north of it", 32.0, 31.0, 2},
      {"4 degrees north of it", 34.0, 31.0, 1}, {"land far from any place", -40.0, 20.0, 1},
      {"the sea lane", -20.0, -60.0, 2},       {"the open sea beside it", -20.0, -64.0, 0},
      {"the open sea", 0.0, -120.0, 0},        {"west of the date line", 10.0, 178.0, 2},
      {"east of the date line", 10.0, -178.5, 2}, {"far east of it", 10.0, -170.0, 0},
      {"the pole's other side", 89.2, 180.0, 2},
  };
  for (const TCase& c : cases) EXPECT_EQ(ZoomClassAt(map, c.latitude, c.longitude), c.zoomClass) << c.where;
  // Only red carries the class; the map stays opaque.
  EXPECT_EQ(map.At(100, 100)[1], 0);
  EXPECT_EQ(map.At(100, 100)[3], 255);
}

TEST(ZoomMap, EveryLayerOfTheContentHasPlacesAndTheAirportsComeFromTheirZones) {
  const std::string zones =
      "Z:\tLondon\n-0.45\t51.47\t2.0\n1\t2\n"
      "Z:\tBroken\nnot a place\n0\n"
      "Z:\tTokyo\n139.78\t35.55\t1.5\n0\n";
  int skipped = 0;
  const std::vector<TZoomPlace> places = ZoomPlaces(zones, skipped);
  EXPECT_EQ(skipped, 1);
  for (const char* layer : {"wonders", "animals", "reefs", "forests", "people", "ships", "airports"}) {
    EXPECT_TRUE(std::any_of(places.begin(), places.end(), [&](const TZoomPlace& p) { return p.layer == layer; })) << layer;
  }
  EXPECT_EQ(std::count_if(places.begin(), places.end(), [](const TZoomPlace& p) { return p.layer == "airports"; }), 2);
  // Every wonder draws the closest views.
  const TImage map = MakeLifeZoomMap(SeaWithLand(), places, 1024, 512);
  for (const TLandmark& landmark : Landmarks()) {
    EXPECT_EQ(ZoomClassAt(map, landmark.latitude, landmark.longitude), 2) << landmark.name;
  }
  // The sea lanes are followed between their points, not only at them.
  const auto lanes = std::count_if(places.begin(), places.end(), [](const TZoomPlace& p) { return p.layer == "ships"; });
  EXPECT_GT(lanes, 200);
}

}  // namespace
