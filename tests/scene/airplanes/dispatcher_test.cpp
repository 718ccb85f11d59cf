// The target-zone file's reader and the dispatcher's choice of targets.
#include "scene/airplanes/dispatcher.h"

#include "engine/base_application.h"
#include "engine/geometry/geometry.h"
#include "support/headless_engine.h"

#include <OgreException.h>
#include <OgreResourceGroupManager.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

namespace {

using TLines = std::vector<std::vector<std::string>>;

// The base for the tests here: each test gets its own scratch folder and an engine started on it,
// whose log the tests read back.
class Zones : public ::testing::Test {
 protected:
  Zones() : folder_(test_support::MakeScratchFolder("plane-zones")), engine_(folder_) {}
  ~Zones() override { std::filesystem::remove_all(folder_); }

  std::vector<TTargetZone> Parse(const TLines& lines) {
    std::vector<TTargetZone> zones;
    ParseTargetZones(lines, zones, "test");
    return zones;
  }
  // Counts lines, not hits: a line holding the text twice adds one. Both ends must come from the
  // same container, so Lines() has to hand out the same one on each call.
  size_t Logged(const std::string& text) const {
    return static_cast<size_t>(std::count_if(engine_.Lines().begin(), engine_.Lines().end(),
                                             [&](const std::string& l) { return l.find(text) != std::string::npos; }));
  }

  // Must stay declared before engine_, because members are built in this order and the engine is
  // given the folder's path.
  std::string folder_;
  test_support::HeadlessEngine engine_;
};

TEST_F(Zones, ZoneNumbersAndLinksAreReadAsTheFileGivesThem) {
  // Each zone is a header, a line of numbers and a line of links; a fourth number is ignored and
  // "+3" reads as 3. Zone 0 links to zones further down, so a link can be judged only once the
  // whole file is read.
  const auto zones = Parse({{"Z:", "0"}, {"20", "45.5", "3", "extra"}, {"1", "-2", "+3"},
                            {"Z:", "1"}, {"1", "2", "3"}, {"0"},
                            {"Z:", "2"}, {"1", "2", "3"}, {"0"},
                            {"Z:", "3"}, {"5", "6", "7"}, {}});
  ASSERT_EQ(zones.size(), 4u);
  EXPECT_FLOAT_EQ(zones[0].lon, 20.0f);
  EXPECT_FLOAT_EQ(zones[0].lat, 45.5f);
  EXPECT_FLOAT_EQ(zones[0].size, 3.0f);
  // -2 names no zone: dropped with a log line; the others keep their order.
  EXPECT_EQ(zones[0].links, (std::vector<int64_t>{1, 3}));
  EXPECT_EQ(Logged("links to zone -2"), 1u);
  EXPECT_TRUE(zones[3].links.empty());
}

// One damaged input and what must be left of it: the number of zones, the fields of zone 0 and the
// count of exceptions logged.
struct TBadCase {
  const char* name;
  TLines lines;
  size_t zones;
  float lon, lat, size;
  std::vector<int64_t> links;  // of zone 0
  size_t exceptions;           // "Exception while reading zones." lines
};

TEST_F(Zones, BadLinesAreLoggedAndSkipped) {
  // What was read before the bad field stays. {"20", "abc", "3"} leaves lon 20 with lat and size
  // 0, and the link line after it gives nothing; {"1", "x", "0"} keeps link 1 and loses 0. In the
  // last case 0 is a zone's link to itself and stays, 7 names no zone, and the twenty nines
  // overflow int64_t and raise the exception.
  const TBadCase cases[] = {
      {"word in the numbers", {{"Z:", "0"}, {"20", "abc", "3"}, {"1"}, {"Z:", "1"}, {"1", "2", "3"}, {"0"}},
       2, 20, 0, 0, {}, 1},
      {"word in the links", {{"Z:", "0"}, {"20", "40", "3"}, {"1", "x", "0"}, {"Z:", "1"}, {"1", "2", "3"}, {}},
       2, 20, 40, 3, {1}, 1},
      {"empty link field", {{"Z:", "0"}, {"20", "40", "3"}, {"1", "", "0"}, {"Z:", "1"}, {"1", "2", "3"}, {}},
       2, 20, 40, 3, {1}, 1},
      {"too few numbers", {{"Z:", "0"}, {"20", "40"}, {"0"}}, 1, 20, 40, 0, {}, 1},
      {"headers that are none", {{"Z:"}, {"1", "2", "3"}, {"z:", "0"}, {"1", "2", "3"}, {"Z", "0"}, {"1", "2", "3"}},
       0, 0, 0, 0, {}, 0},
      {"header on the last line", {{"Z:", "0"}, {"1", "2", "3"}, {}, {"Z:", "1"}}, 1, 1, 2, 3, {}, 0},
      {"numbers on the last line", {{"Z:", "0"}, {"1", "2", "3"}}, 1, 1, 2, 3, {}, 0},
      {"link too large", {{"Z:", "0"}, {"1", "2", "3"}, {"0", "7", "99999999999999999999"}}, 1, 1, 2, 3, {0}, 1},
  };
  for (const TBadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one engine, so lines logged by the case before would be counted again.
    engine_.ClearLog();
    const auto zones = Parse(c.lines);
    // ends the whole test on a mismatch, because the checks below index zones[0].
    ASSERT_EQ(zones.size(), c.zones);
    EXPECT_EQ(Logged("Exception while reading zones."), c.exceptions);
    if (c.zones == 0) continue;
    EXPECT_FLOAT_EQ(zones[0].lon, c.lon);
    EXPECT_FLOAT_EQ(zones[0].lat, c.lat);
    EXPECT_FLOAT_EQ(zones[0].size, c.size);
    EXPECT_EQ(zones[0].links, c.links);
  }
}

// Latitude 95, longitude 400 and a NaN longitude each make a zone unusable. Such zones stay in the
// list, since links name zones by their position and removing one would shift the rest. Zone 3
// links to just these three and so ends with no links.
TEST_F(Zones, ZonesOutsideTheGlobeAreNeverTargetsAndLinksToThemAreDropped) {
  const auto zones = Parse({{"Z:", "0"}, {"10", "95", "3"}, {"1"},
                            {"Z:", "1"}, {"400", "10", "3"}, {"0"},
                            {"Z:", "2"}, {"nan", "10", "3"}, {"0"},
                            {"Z:", "3"}, {"10", "10", "3"}, {"0", "1", "2"},
                            {"stray", "line"}});
  ASSERT_EQ(zones.size(), 4u);
  EXPECT_FALSE(zones[0].usable);
  EXPECT_FALSE(zones[1].usable);
  EXPECT_FALSE(zones[2].usable);
  EXPECT_TRUE(zones[3].usable);
  EXPECT_TRUE(zones[3].links.empty());
  EXPECT_EQ(Logged("lies outside the globe"), 3u);
  EXPECT_EQ(Logged("1 lines that belong to no zone skipped."), 1u);
}

// PlaneZones.txt has not been written here. The log line alone is not enough: the exception must
// also reach the caller.
TEST_F(Zones, AMissingFileIsLoggedAndRaisedToTheCaller) {
  CDispatcher dispatcher;
  EXPECT_THROW(dispatcher.LoadTargetZones(), Ogre::Exception);
  EXPECT_EQ(Logged("Can't read PlaneZones.txt"), 1u);
}

// A zone file that holds nothing to fly to, damaged or not: one line names the file, and
// an airplane's route stays where it starts (it flies on straight ahead).
TEST_F(Zones, AFileWithoutAUsableZoneIsNamedOnceAndTheAirplanesFlyOn) {
  std::string garbage(2715, '\0');
  // A xorshift generator with a fixed start value, so each run tests the same bytes. The start
  // value must not be zero, or all the bytes would be zero.
  uint32_t state = 2463534242u;
  for (char& c : garbage) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    c = static_cast<char>(state & 0xff);
  }
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"random bytes", garbage},
      {"only a zone outside the globe", "Z:\t0\n10\t95\t3\n\n"},
      {"empty", ""},
  };
  Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // folder is added as a resource location.
    std::ofstream(folder_ + "/PlaneZones.txt", std::ios::binary | std::ios::trunc) << c.text;
    groups.addResourceLocation(folder_, "FileSystem", "ZoneFiles");
    engine_.ClearLog();
    CDispatcher dispatcher;
    ASSERT_NO_THROW(dispatcher.LoadTargetZones());
    groups.removeResourceLocation(folder_, "ZoneFiles");
    EXPECT_EQ(Logged("PlaneZones.txt holds no zone an airplane can fly to"), 1u);
    // No CPlane lives at this address. It serves as a key for the route, so the dispatcher must
    // not read through it.
    const CPlane* plane = reinterpret_cast<const CPlane*>(&dispatcher);
    dispatcher.StartRoute(plane, LatLongToVector(0.0f, 0.0f, 19000.0f), Ogre::Vector3::UNIT_X);
    ASSERT_NE(dispatcher.FindRoute(plane), nullptr);
    EXPECT_EQ(dispatcher.FindRoute(plane)->size(), 1u);
  }
}

// A zone whose origin corner lies `angle` degrees from (lat 0, lon 0) along the equator.
TTargetZone ZoneAt(float lat, float lon, std::vector<int64_t> links = {}) {
  // The usable flag keeps its default, and the tests below count on such zones being accepted as
  // targets.
  TTargetZone zone;
  zone.lat = lat;
  zone.lon = lon;
  zone.size = 2.0f;
  zone.links = std::move(links);
  return zone;
}

// Adds a dispatcher with no zones and an airplane's position and heading; each test fills in the
// zones it needs.
class Dispatcher : public Zones {
 protected:
  // Fixed seeds for both random generators, so that draws from them repeat from run to run.
  Dispatcher() {
    ProgramRandom().seed(26);
    std::srand(26);
  }
  // A key made from an address, as above; taking the address of dispatcher_ before it is built is
  // allowed, using the object is not.
  const CPlane* plane_ = reinterpret_cast<const CPlane*>(&dispatcher_);
  CDispatcher dispatcher_;
  // At lat 0, lon 0, heading east (towards +X), 19000 from the centre.
  Ogre::Vector3 position_ = LatLongToVector(0.0f, 0.0f, 19000.0f);
  Ogre::Vector3 heading_ = Ogre::Vector3::UNIT_X;
};

TEST_F(Dispatcher, CandidatesAreTheThreeZonesInTheRingThatNeedTheSmallestTurn) {
  dispatcher_.zones = {
      ZoneAt(0, 40),    // 0: straight ahead
      ZoneAt(30, 30),   // 1: north-east
      ZoneAt(-40, 10),  // 2: south
      ZoneAt(0, -50),   // 3: behind
      ZoneAt(20, 35),   // 4: a little north of ahead
      ZoneAt(0, 10),    // 5: too near (10 degrees)
      ZoneAt(0, 150),   // 6: too far (150 degrees)
  };
  // -1 means the airplane comes from no zone, so all zones compete. Measured to the corners, the
  // turns are 0 degrees for zone 0, about 32 for zone 4, 49 for zone 1, 78 for zone 2 and 180 for
  // zone 3; the first three are taken, smallest first.
  EXPECT_EQ(dispatcher_.FindCandidateZones(position_, heading_, -1), (std::vector<int64_t>{0, 4, 1}));
  // From a zone, only its links count.
  dispatcher_.zones[6].links = {2, 3, 5};
  // Zone 5 is linked but too near, and the list is not filled up with unlinked zones, though zone
  // 0 lies straight ahead.
  EXPECT_EQ(dispatcher_.FindCandidateZones(position_, heading_, 6), (std::vector<int64_t>{2, 3}));

  std::set<int64_t> chosen;
  // Starting again replaces the airplane's route, so it has two points each time. Many rounds are
  // needed for each candidate to come up at least once.
  for (int k = 0; k < 200; ++k) {
    dispatcher_.StartRoute(plane_, position_, heading_);
    const auto* route = dispatcher_.FindRoute(plane_);
    ASSERT_NE(route, nullptr);
    ASSERT_EQ(route->size(), 2u);
    EXPECT_EQ((*route)[0].zone, -1);
    chosen.insert((*route)[1].zone);
    // The target lies in its zone, at the airplane's own height.
    const TTargetZone& zone = dispatcher_.zones[static_cast<size_t>((*route)[1].zone)];
    const Ogre::Vector3 target = (*route)[1].point;
    EXPECT_NEAR(target.length(), 19000.0f, 0.5f);
    // The poles lie on the z axis, so latitude is the arcsine of z over the length.
    const float lat = Ogre::Math::ASin(target.z / target.length()).valueDegrees();
    EXPECT_GE(lat, zone.lat - 1e-3f);
    EXPECT_LE(lat, zone.lat + zone.size + 1e-3f);
  }
  EXPECT_EQ(chosen, (std::set<int64_t>{0, 1, 4}));
}

TEST_F(Dispatcher, WithoutZonesInTheRingAnyZoneAndThenTheReachedZonesLinksAreTaken) {
  // All three zones lie within about 7 degrees of the airplane, nearer than the ring begins, so
  // the choice falls back to any zone.
  dispatcher_.zones = {ZoneAt(0, 5, {1}), ZoneAt(5, 0, {0}), ZoneAt(-5, -5, {0})};
  std::set<int64_t> chosen;
  for (int k = 0; k < 100; ++k) {
    dispatcher_.StartRoute(plane_, position_, heading_);
    chosen.insert(dispatcher_.FindRoute(plane_)->at(1).zone);
  }
  EXPECT_EQ(chosen.size(), 3u);

  // Reached zone 0 (links {1}): the next target lies in zone 1.
  auto& route = dispatcher_.routes[plane_];
  // Puts the target just within reach. The update must move it to the front as the new start and
  // pick the next target from its links. Since route is a reference into the map, it shows the
  // result directly.
  route[1] = TRoutePoint{0, position_ + Ogre::Vector3(0, 0, 999.9f)};
  dispatcher_.UpdateRoute(plane_, position_, heading_);
  EXPECT_EQ(route[0].zone, 0);
  EXPECT_EQ(route[1].zone, 1);
}

TEST_F(Dispatcher, ATargetIsReachedOnlyWithinAThousandUnits) {
  dispatcher_.zones = {ZoneAt(0, 40), ZoneAt(0, 45)};
  dispatcher_.StartRoute(plane_, position_, heading_);
  auto& route = dispatcher_.routes[plane_];
  // Exactly 1000 units away does not count as reached, so the start keeps zone -1 and the target
  // stays for the second half of the test.
  route[1] = TRoutePoint{0, position_ + Ogre::Vector3(0, 0, 1000.0f)};
  dispatcher_.UpdateRoute(plane_, position_, heading_);
  EXPECT_EQ(route[0].zone, -1);
  route[1].point = position_ + Ogre::Vector3(0, 0, 999.9f);
  dispatcher_.UpdateRoute(plane_, position_, heading_);
  EXPECT_EQ(route[0].zone, 0);
  // The old start is dropped when the target takes its place, so a route does not grow as the
  // airplane flies.
  EXPECT_EQ(route.size(), 2u);
}

TEST_F(Dispatcher, WithoutAnyZoneTheAirplaneFliesOnWithoutATarget) {
  dispatcher_.StartRoute(plane_, position_, heading_);
  ASSERT_EQ(dispatcher_.FindRoute(plane_)->size(), 1u);
  dispatcher_.UpdateRoute(plane_, position_, heading_);
  EXPECT_EQ(dispatcher_.FindRoute(plane_)->size(), 1u);
  // A reached zone whose links name nothing: the route goes on to any zone ahead.
  dispatcher_.zones = {ZoneAt(0, 40), ZoneAt(0, 1)};
  // The target is the airplane's own position, so it counts as reached at once. Zone 1 has no
  // links, and of the two zones only zone 0, 40 degrees ahead, is in the ring; zone 1 is 1 degree
  // away.
  dispatcher_.routes[plane_] = {TRoutePoint{-1, position_}, TRoutePoint{1, position_}};
  dispatcher_.UpdateRoute(plane_, position_, heading_);
  EXPECT_EQ(dispatcher_.FindRoute(plane_)->at(1).zone, 0);
  dispatcher_.EraseRoute(plane_);
  EXPECT_EQ(dispatcher_.FindRoute(plane_), nullptr);
}

}  // namespace
