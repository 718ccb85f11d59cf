/*
 * Gathers the places worth a close view and paints them as discs on the sphere into the red
 * channel of a land and water map. ZoomPlaces turns the content tables, the ship routes and the
 * airport text into one list of centres and reaches. MakeLifeZoomMap lays down the land and water
 * values first and then raises the pixels near each place, so the order of the list does not
 * matter. ZoomClassAt turns a pixel's red value back into a class.
 */
#include "content/converters/zoom_map.h"

#include "content/converters/animals.h"
#include "content/converters/corals.h"
#include "content/converters/landmarks.h"
#include "content/converters/people.h"
#include "content/converters/trees.h"
#include "content/converters/vehicle_packs.h"
#include "services/math/pi.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace content {

namespace {

using math::kPi;
constexpr double kEarthKm = 6371.0;
// An airport draws the closest views as far as its airplanes are low enough to be seen in them.
constexpr double kAirportReachKm = 200.0;
// The lanes are followed in steps of at most this many degrees.
constexpr double kLaneStepDegrees = 0.5;

double Radians(double degrees) { return degrees * kPi / 180.0; }

// The dot product of two such vectors is the cosine of the angle between them, which both the
// lanes and the discs rely on.
std::array<double, 3> Unit(double latitude, double longitude) {
  const double phi = Radians(latitude), lambda = Radians(longitude);
  return {std::cos(phi) * std::cos(lambda), std::cos(phi) * std::sin(lambda), std::sin(phi)};
}

// The points of a great circle from a to b, at most kLaneStepDegrees apart (b left out).
void FollowLane(const std::pair<double, double>& a, const std::pair<double, double>& b, std::vector<TZoomPlace>& out) {
  const auto p = Unit(a.first, a.second), q = Unit(b.first, b.second);
  // Rounding can carry the product of equal directions just past 1, where acos gives NaN.
  const double dot = std::clamp(p[0] * q[0] + p[1] * q[1] + p[2] * q[2], -1.0, 1.0);
  const double angle = std::acos(dot);
  // Points 1.2 degrees apart give ceil(2.4) = 3 steps of 0.4 degrees; coinciding points still give
  // one.
  const int steps = std::max(1, static_cast<int>(std::ceil(angle * 180.0 / kPi / kLaneStepDegrees)));
  for (int k = 0; k < steps; ++k) {
    const double t = static_cast<double>(k) / steps;
    double v[3];
    // For coinciding points sin(angle) is about zero and cannot be divided by.
    if (angle < 1e-9) {
      std::copy(p.begin(), p.end(), v);
    } else {
      // Spherical interpolation: the weights keep v at unit length, so its z is directly the sine
      // of the latitude.
      const double wa = std::sin((1 - t) * angle) / std::sin(angle), wb = std::sin(t * angle) / std::sin(angle);
      for (int i = 0; i < 3; ++i) v[i] = wa * p[i] + wb * q[i];
    }
    const double latitude = std::asin(std::clamp(v[2], -1.0, 1.0)) * 180.0 / kPi;
    const double longitude = std::atan2(v[1], v[0]) * 180.0 / kPi;
    out.push_back({"ships", latitude, longitude, kZoomLaneKm});
  }
}

}  // namespace

// Adds to `skipped` without resetting it, so the caller sets its starting value.
std::vector<TZoomPlace> ZoomPlaces(const std::string& planeZones, int& skipped) {
  std::vector<TZoomPlace> places;
  for (const TLandmark& landmark : Landmarks()) places.push_back({"wonders", landmark.latitude, landmark.longitude, kZoomReachKm});
  for (const TAnimalHerd& herd : AnimalHerds()) {
    // The reach is counted from the edge of the herd's area, not from its centre; reefs, forests
    // and people do the same.
    places.push_back({"animals", herd.latitude, herd.longitude, herd.radiusKm + kZoomReachKm});
  }
  for (const TReef& reef : Reefs()) places.push_back({"reefs", reef.latitude, reef.longitude, reef.radiusKm + kZoomReachKm});
  for (const TForest& forest : Forests()) {
    places.push_back({"forests", forest.latitude, forest.longitude, forest.radiusKm + kZoomReachKm});
  }
  for (const TPeopleGroup& group : PeopleGroups()) {
    places.push_back({"people", group.latitude, group.longitude, group.radiusKm + kZoomReachKm});
  }
  for (const TShipRoute& route : DefaultShipRoutes()) {
    for (std::size_t k = 0; k < route.points.size(); ++k) {
      // The modulo leads the last point back to the first, and as each leg leaves out its end, no
      // corner is added twice.
      FollowLane(route.points[k], route.points[(k + 1) % route.points.size()], places);
    }
  }
  // "Z:<TAB>name", then "lon<TAB>lat<TAB>size", then the links.
  std::istringstream lines(planeZones);
  std::string line;
  bool placeNext = false;
  while (std::getline(lines, line)) {
    if (line.rfind("Z:", 0) == 0) {
      placeNext = true;
      continue;
    }
    // Only the line right after a "Z:" line is read as a place; the link lines are passed over.
    if (!placeNext) continue;
    placeNext = false;
    std::istringstream fields(line);
    double longitude = 0, latitude = 0, size = 0;
    if (!(fields >> longitude >> latitude >> size) || std::fabs(latitude) > 90 || std::fabs(longitude) > 360) {
      ++skipped;
      continue;
    }
    places.push_back({"airports", latitude, longitude, kAirportReachKm});
  }
  return places;
}

TImage MakeLifeZoomMap(const TImage& water, const std::vector<TZoomPlace>& places, int width, int height) {
  const TImage w = ResizeImage(water, width, height);
  TImage out = MakeImage(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = out.At(x, y);
      // Land gets a value in the middle third of the red range, which ZoomClassAt reads as class
      // 1.
      p[0] = w.At(x, y)[0] >= 128 ? 0 : 128;
      p[1] = p[2] = 0;
      p[3] = 255;
    }
  }
  // Each place marks the pixels whose centres lie within its reach (great-circle distance),
  // searched in the rows and columns that its reach can touch.
  const double degreesPerRow = 180.0 / height, degreesPerColumn = 360.0 / width;
  for (const TZoomPlace& place : places) {
    // A reach of 300 km is 0.0471 radians, or about 2.7 degrees.
    const double reach = place.reachKm / kEarthKm;  // radians
    const auto centre = Unit(place.latitude, place.longitude);
    const double cosReach = std::cos(reach);
    const double reachDegrees = reach * 180.0 / kPi;
    const int top = std::max(0, static_cast<int>(std::floor((90.0 - place.latitude - reachDegrees) / degreesPerRow)));
    const int bottom = std::min(height - 1, static_cast<int>(std::ceil((90.0 - place.latitude + reachDegrees) / degreesPerRow)));
    // The longitudes the reach spans (every one when it holds a pole).
    const double sinReach = std::sin(reach), cosCentre = std::cos(Radians(place.latitude));
    // Past this test sinReach / cosCentre is below 1, as the asin needs.
    const bool holdsPole = std::fabs(place.latitude) + reachDegrees >= 90.0 || sinReach >= cosCentre;
    // Meridians draw together towards the poles, so the span widens: a reach of 2.7 degrees at
    // latitude 60 spans about 5.4 degrees of longitude each way. One more column covers rounding.
    const double spanDegrees =
        holdsPole ? 180.0 : std::min(180.0, std::asin(sinReach / cosCentre) * 180.0 / kPi + degreesPerColumn);
    for (int y = top; y <= bottom; ++y) {
      const double latitude = 90.0 - (y + 0.5) * degreesPerRow;
      const int first = static_cast<int>(std::floor((place.longitude - spanDegrees + 180.0) / degreesPerColumn));
      const int last = static_cast<int>(std::ceil((place.longitude + spanDegrees + 180.0) / degreesPerColumn));
      // The cap at `width` columns keeps a full circle from visiting a column twice.
      for (int column = first; column <= std::min(last, first + width - 1); ++column) {
        // The remainder of a negative number is negative in C++, so the width is added: column -3
        // of 1024 becomes 1021.
        const int x = ((column % width) + width) % width;
        const double longitude = -180.0 + (x + 0.5) * degreesPerColumn;
        const auto point = Unit(latitude, longitude);
        const double dot = point[0] * centre[0] + point[1] * centre[1] + point[2] * centre[2];
        // The cosine falls as the angle grows, so this means "within reach" without an acos for
        // each pixel.
        if (dot >= cosReach) out.At(x, y)[0] = 255;
      }
    }
  }
  return out;
}

// An empty map gives class 0 everywhere. Longitudes wrap, so 190 reads the same column as -170.
int ZoomClassAt(const TImage& map, double latitude, double longitude) {
  if (map.Empty()) return 0;
  double u = (longitude + 180.0) / 360.0;
  u -= std::floor(u);
  const double v = (90.0 - latitude) / 180.0;
  const int x = std::min(map.Width - 1, std::max(0, static_cast<int>(map.Width * u)));
  // At the south pole v is 1, which would give the row just below the map without the clamp.
  const int y = std::min(map.Height - 1, std::max(0, static_cast<int>(map.Height * v)));
  const double red = map.At(x, y)[0] / 255.0;
  // Red 128 gives 1.5 and so class 1; 255 gives 3, which the clamp brings to 2.
  return std::clamp(static_cast<int>(red * 3.0), 0, 2);
}

}  // namespace content
