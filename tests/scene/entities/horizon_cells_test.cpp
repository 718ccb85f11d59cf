// The entity managers' horizon: a record is hidden where the globe hides each corner of
// its box, and a cell of records only where it hides every record in it.
#include "scene/entities/horizon_cells.h"

#include "tests/scene/entities/entity_fixture.h"

#include <cmath>
#include <vector>

namespace {

using entity_test::OnGlobe;
using entity_test::Upright;

// A record standing upright on the globe at `position`: a 20 x 20 box `height` tall.
EntityRecord UprightRecord(const Ogre::Vector3& position, float height) {
  EntityRecord record;
  Ogre::Matrix4 transform;
  transform.makeTransform(position, Ogre::Vector3::UNIT_SCALE, Upright(position));
  record.worldTransform = transform;
  record.localBounds = Ogre::AxisAlignedBox(Ogre::Vector3(-10, -10, 0), Ogre::Vector3(10, 10, height));
  record.worldBounds = record.localBounds;
  record.worldBounds.transform(transform);
  return record;
}

TEST(EarthEntitiesHorizon, TheGlobeHidesWhatLiesBehindItsHorizon) {
  const Ogre::Vector3 camera(0, -40000, 0);
  struct TCase {
    const char* name;
    float angle;  // degrees from the point under the camera
    float height;
    bool above;
  };
  // The horizon lies 62.6 degrees from the point under a camera 40000 from the centre.
  const std::vector<TCase> cases = {
      {"under the camera", 0, 20, true},   {"far side", 180, 20, false}, {"just past the horizon", 80, 20, false},
      {"tall past the horizon", 80, 2000, true}, {"near the limb", 60, 20, true},
  };
  for (const TCase& c : cases) {
    const float a = Ogre::Degree(c.angle).valueRadians();
    const Ogre::Vector3 position = Ogre::Vector3(std::sin(a), -std::cos(a), 0) * 18600.0f;
    const EntityRecord record = UprightRecord(position, c.height);
    EXPECT_EQ(CHorizonCells::IsAboveHorizon(record, camera), c.above) << c.name;
  }
}

// A cell of records is taken as hidden only when each record in it would be: the boxes of
// a patch of upright records, each tested alone against the cell's verdict.
TEST(EarthEntitiesHorizon, ACellIsHiddenOnlyWhereTheGlobeHidesEveryRecordInIt) {
  struct TCase {
    const char* name;
    Ogre::Vector3 camera;
    float latitude, longitude;  // the patch's corner, 4 degrees each way
    float height;
    bool hidden;
  };
  const std::vector<TCase> cases = {
      {"far side", Ogre::Vector3(0, -40000, 0), 0, 176, 20, true},
      {"far side, close camera", Ogre::Vector3(0, -19500, 0), 10, 100, 20, true},
      {"past the horizon", Ogre::Vector3(0, -40000, 0), -2, 84, 20, true},
      {"tall past the horizon", Ogre::Vector3(0, -40000, 0), -2, 84, 3000, false},
      {"across the horizon", Ogre::Vector3(0, -40000, 0), -2, 60, 20, false},
      {"under the camera", Ogre::Vector3(0, -40000, 0), -2, -2, 20, false},
      {"camera on the sphere", Ogre::Vector3(0, -CHorizonCells::kOccluderRadius - 3.3f, 0), 0, 176, 20, false},
      {"camera inside the globe", Ogre::Vector3(0, -1000, 0), 0, 176, 20, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<EntityRecord> records;
    Ogre::AxisAlignedBox cell;
    for (float latitude = c.latitude; latitude <= c.latitude + 4; latitude += 1) {
      for (float longitude = c.longitude; longitude <= c.longitude + 4; longitude += 1) {
        // On the globe as OnGlobe puts it, the equator in the x-y plane.
        const Ogre::Vector3 position = OnGlobe(latitude, longitude, 18600.0f);
        const EntityRecord record = UprightRecord(position, c.height);
        cell.merge(record.worldBounds);
        for (const Ogre::Vector3& corner : record.localBounds.getAllCorners()) cell.merge(record.worldTransform * corner);
        records.push_back(record);
      }
    }
    const bool hidden = CHorizonCells::HiddenBehindGlobe(cell, c.camera);
    EXPECT_EQ(hidden, c.hidden);
    if (!hidden) continue;
    for (const EntityRecord& record : records) EXPECT_FALSE(CHorizonCells::IsAboveHorizon(record, c.camera));
  }
}

}  // namespace
