#include "scene/airplanes/dispatcher.h"

#include "engine/base_application.h"
#include "engine/geometry/geometry.h"
#include "scene/airplanes/plane.h"
#include "engine/utilities/engine_utilities.h"
#include "services/log/log_line.h"

#include <OgreException.h>
#include <OgreSceneNode.h>

#include <boost/lexical_cast.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

template <>
CDispatcher* Ogre::Singleton<CDispatcher>::msSingleton = nullptr;

namespace {

const char* const kZonesFile = "PlaneZones.txt";

bool IsZoneHeader(const std::vector<std::string>& fields) { return fields.size() >= 2 && fields[0] == "Z:"; }

// Longitudes may be written from -360 to 360, latitudes from -90 to 90; a zone spans at
// most half the globe.
bool InGlobeRanges(const TTargetZone& zone) {
  return std::isfinite(zone.lat) && std::isfinite(zone.lon) && std::isfinite(zone.size) &&
         zone.lat >= -90.0f && zone.lat <= 90.0f && zone.lon >= -360.0f && zone.lon <= 360.0f &&
         zone.size >= 0.0f && zone.size <= 180.0f;
}

// The numbers line: lon, lat, size, each stored as soon as it is read. Throws on a line
// with too few fields or a field that is no number.
void ReadZoneNumbers(const std::vector<std::string>& fields, TTargetZone& zone) {
  float* targets[] = {&zone.lon, &zone.lat, &zone.size};
  for (size_t k = 0; k < 3; ++k) {
    if (k >= fields.size()) throw boost::bad_lexical_cast();
    *targets[k] = boost::lexical_cast<float>(fields[k]);
  }
}

// The links line: every field a zone index, appended as it is read.
void ReadZoneLinks(const std::vector<std::string>& fields, TTargetZone& zone) {
  for (const std::string& field : fields) zone.links.push_back(boost::lexical_cast<int64_t>(field));
}

}  // namespace

void ParseTargetZones(const std::vector<std::vector<std::string>>& lines, std::vector<TTargetZone>& zones,
                      const char* caller) {
  const size_t first = zones.size();
  const size_t count = lines.size();
  size_t skipped = 0;
  size_t i = 0;
  while (i < count) {
    if (!IsZoneHeader(lines[i])) {
      if (!lines[i].empty()) ++skipped;
      ++i;
      continue;
    }
    if (i + 1 >= count) break;  // a header on the last line adds no zone
    zones.emplace_back();
    TTargetZone& zone = zones.back();
    try {
      ReadZoneNumbers(lines[i + 1], zone);
    } catch (const std::exception&) {
      LogMessage(FormatString("%s: Exception while reading zones.", caller));
      i += 2;
      continue;
    }
    if (!InGlobeRanges(zone)) {
      LogMessage(FormatString("%s: Zone %lu lies outside the globe (longitude %g, latitude %g, size %g); no "
                              "airplane flies to it.",
                              caller, static_cast<unsigned long>(zones.size() - 1), zone.lon, zone.lat, zone.size));
      zone.usable = false;
    }
    if (i + 2 >= count) break;  // numbers on the last line: the zone has no links
    try {
      ReadZoneLinks(lines[i + 2], zone);
    } catch (const std::exception&) {
      LogMessage(FormatString("%s: Exception while reading zones.", caller));
    }
    i += 3;
  }
  if (skipped > 0) {
    LogMessage(FormatString("%s: %lu lines that belong to no zone skipped.", caller, static_cast<unsigned long>(skipped)));
  }
  // Links are indices into the whole list, so they can be checked only now.
  for (size_t z = first; z < zones.size(); ++z) {
    std::vector<int64_t>& links = zones[z].links;
    auto bad = std::remove_if(links.begin(), links.end(), [&](int64_t link) {
      const bool known = link >= 0 && link < static_cast<int64_t>(zones.size()) && zones[static_cast<size_t>(link)].usable;
      if (!known) {
        LogMessage(FormatString("%s: Zone %lu links to zone %lld, which does not exist or is unusable; link dropped.",
                                caller, static_cast<unsigned long>(z), static_cast<long long>(link)));
      }
      return !known;
    });
    links.erase(bad, links.end());
  }
}

void CDispatcher::LoadTargetZones() {
  std::vector<std::vector<std::string>> lines;
  try {
    lines = LoadTokensFromFile(kZonesFile, "\t");
  } catch (const Ogre::Exception& e) {
    LogMessage(FormatString("%s: Can't read %s: %s", __PRETTY_FUNCTION__, kZonesFile, e.getDescription().c_str()));
    throw;
  }
  ParseTargetZones(lines, zones, __PRETTY_FUNCTION__);
  // A file of no zone at all (damaged, or some other file) leaves every airplane without a
  // target: they fly on straight ahead.
  if (std::none_of(zones.begin(), zones.end(), [](const TTargetZone& zone) { return zone.usable; })) {
    LogMessage(FormatString("%s: %s holds no zone an airplane can fly to (%lu lines read); the airplanes fly on "
                            "without targets.",
                            __PRETTY_FUNCTION__, kZonesFile, static_cast<unsigned long>(lines.size())));
  }
}

std::vector<int64_t> CDispatcher::FindCandidateZones(const Ogre::Vector3& position, const Ogre::Vector3& heading,
                                                     int64_t fromZone) const {
  const bool fromValid = fromZone >= 0 && fromZone < static_cast<int64_t>(zones.size());
  const Ogre::Vector3 n = position.normalisedCopy();
  std::vector<std::pair<int64_t, float>> kept;
  for (size_t i = 0; i < zones.size(); ++i) {
    const TTargetZone& zone = zones[i];
    if (!zone.usable) continue;
    if (fromValid) {
      const auto& links = zones[static_cast<size_t>(fromZone)].links;
      if (std::find(links.begin(), links.end(), static_cast<int64_t>(i)) == links.end()) continue;
    }
    const Ogre::Vector3 c = LatLongToVector(zone.lat, zone.lon, 1.0f);
    const float a = c.angleBetween(n).valueDegrees();
    if (!(a > 20.0f && a < 100.0f)) continue;
    const Ogre::Vector3 along = (c - c.dotProduct(n) * n).normalisedCopy();
    kept.emplace_back(static_cast<int64_t>(i), heading.angleBetween(along).valueDegrees());
  }
  std::vector<int64_t> result;
  if (!kept.empty()) {
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    for (size_t k = 0; k < kept.size() && k < 3; ++k) result.push_back(kept[k].first);
    return result;
  }
  if (!fromValid) {
    std::vector<int64_t> usable;
    for (size_t i = 0; i < zones.size(); ++i) {
      if (zones[i].usable) usable.push_back(static_cast<int64_t>(i));
    }
    if (!usable.empty()) result.push_back(usable[static_cast<size_t>(std::rand()) % usable.size()]);
    return result;
  }
  return zones[static_cast<size_t>(fromZone)].links;
}

int64_t CDispatcher::ChooseZone(const std::vector<int64_t>& candidates) const {
  if (candidates.empty()) return -1;
  const int64_t zone = candidates[static_cast<size_t>(std::rand()) % candidates.size()];
  return IsZone(zone) ? zone : -1;
}

Ogre::Vector3 CDispatcher::RandomPointInZone(int64_t zone, float radius) const {
  const TTargetZone& z = zones[static_cast<size_t>(zone)];
  const float u1 = RandomUnit();
  const float u2 = RandomUnit();
  return LatLongToVector(z.lat + u2 * z.size, z.lon + u1 * z.size, radius);
}

void CDispatcher::StartRoute(const CPlane* plane, const Ogre::Vector3& position, const Ogre::Vector3& heading) {
  std::vector<TRoutePoint>& route = routes[plane];
  route.assign(1, TRoutePoint{-1, position});
  const int64_t zone = ChooseZone(FindCandidateZones(position, heading, -1));
  // Without any zone the airplane flies on straight ahead until one can be chosen.
  if (zone >= 0) route.push_back(TRoutePoint{zone, RandomPointInZone(zone, position.length())});
}

void CDispatcher::UpdateRoute(const CPlane* plane, const Ogre::Vector3& position, const Ogre::Vector3& heading) {
  auto found = routes.find(plane);
  if (found == routes.end()) return;
  std::vector<TRoutePoint>& route = found->second;
  if (route.size() >= 2 && position.distance(route[1].point) >= kReachDistance) return;
  if (route.size() >= 2) route[0] = route[1];
  int64_t zone = ChooseZone(FindCandidateZones(position, heading, route[0].zone));
  // A reached zone whose links name nothing to choose: any zone ahead will do.
  if (zone < 0 && route[0].zone >= 0) zone = ChooseZone(FindCandidateZones(position, heading, -1));
  route.resize(1);
  if (zone >= 0) route.push_back(TRoutePoint{zone, RandomPointInZone(zone, position.length())});
}

void CDispatcher::StartRoute(const CPlane* plane) { StartRoute(plane, plane->FlightPosition(), plane->FlightHeading()); }

void CDispatcher::UpdateRoute(const CPlane* plane) { UpdateRoute(plane, plane->FlightPosition(), plane->FlightHeading()); }

const std::vector<TRoutePoint>* CDispatcher::FindRoute(const CPlane* plane) const {
  auto found = routes.find(plane);
  return found == routes.end() ? nullptr : &found->second;
}
