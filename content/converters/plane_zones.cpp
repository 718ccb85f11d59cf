/*
 * Turns an airport list and traffic files into a small network of linked zones, written as text.
 * TAirportReader takes the list line by line and places the airports; CountTrafficFlights adds up
 * flights per unordered pair of airport codes. MakePlaneZones combines the two: it ranks airports
 * by flights, lets the busiest found zones, merges near ones into them and links zones by the
 * flights between them. WritePlaneZones prints the result. A link is a zone's position in the
 * list, so the zones must not be reordered after linking.
 */
#include "content/converters/plane_zones.h"

#include "services/math/pi.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace content {
namespace {

using math::kPi;

// Splits at whitespace of any length, so tabs and the carriage return of a CRLF line disappear
// too.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  std::string field;
  while (in >> field) fields.push_back(field);
  return fields;
}

// A finite number of the whole field, or false.
bool Number(const std::string& text, double& value) {
  // strtod reads nothing from an empty text and leaves end at its start, which the test below
  // would take for a whole field of value 0.
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  // Refuses trailing characters, as in 12x, and the inf and nan that strtod accepts.
  return end == text.c_str() + text.size() && std::isfinite(value);
}

bool OnGlobe(double lat, double lon) { return lat >= -90 && lat <= 90 && lon >= -180 && lon <= 180; }

// The angle between two places by the spherical law of cosines. Longitude enters through a cosine,
// so 179 and -179 on the equator are 2 degrees apart, not 358.
double Degrees(double lat0, double lon0, double lat1, double lon1) {
  const double a0 = lat0 * kPi / 180, a1 = lat1 * kPi / 180, d = (lon1 - lon0) * kPi / 180;
  const double c = std::sin(a0) * std::sin(a1) + std::cos(a0) * std::cos(a1) * std::cos(d);
  // Rounding can push c just past 1 for equal places, where acos would give NaN.
  return std::acos(std::clamp(c, -1.0, 1.0)) * 180 / kPi;
}

// Printable ASCII, no tabs: the zone names go into a tab-separated file.
std::string CleanName(const std::string& text) {
  // Works byte by byte: a letter that takes two bytes in UTF-8 becomes two spaces.
  std::string out;
  for (char c : text) out += (c >= 32 && c < 127) ? c : ' ';
  return out.empty() ? std::string("Airport") : out;
}

}  // namespace

// Stores the airport being read, if there is one, and clears the state for the next. An airport
// ends only where another header begins or the input stops, hence the calls from Line and Finish.
// A complete datum wins over the runway ends, whose mean is used otherwise: latitudes 50.0 and
// 50.2 give 50.1. An airport with neither is dropped.
void TAirportReader::Close() {
  if (!m_Code.empty()) {
    double lat = 0, lon = 0;
    bool placed = false;
    if (m_HasDatumLat && m_HasDatumLon) {
      lat = m_DatumLat, lon = m_DatumLon, placed = true;
    } else if (m_Ends > 0) {
      lat = m_SumLat / m_Ends, lon = m_SumLon / m_Ends, placed = true;
    }
    if (placed && OnGlobe(lat, lon)) {
      m_Current.lat = lat;
      m_Current.lon = lon;
      // A later airport with the same code replaces the earlier one.
      m_Airports[m_Code] = m_Current;
    }
  }
  m_Code.clear();
  m_Current = TAirport();
  m_SumLat = m_SumLon = 0;
  m_Ends = 0;
  // The datum values themselves may stay, as they are read only when both flags are set.
  m_HasDatumLat = m_HasDatumLon = false;
}

void TAirportReader::Line(const std::string& line) {
  const std::vector<std::string> f = Fields(line);
  if (f.empty()) return;
  const std::string& code = f[0];
  if (code == "1" || code == "16" || code == "17") {
    // The previous airport is closed before the new header is judged; otherwise runways below an
    // unwanted or short header would be added to it.
    Close();
    if (f.size() < 5) {
      ++m_Skipped;
      return;
    }
    if (!m_Wanted.empty() && m_Wanted.count(f[4]) == 0) return;
    m_Code = f[4];
    std::string name;
    // The name is whatever follows the code, joined with single spaces; when nothing follows, the
    // code stands in.
    for (std::size_t i = 5; i < f.size(); ++i) name += (i > 5 ? " " : "") + f[i];
    m_Current.name = CleanName(name.empty() ? m_Code : name);
    return;
  }
  // Passes over lines before the first header and those under a header that was not taken.
  if (m_Code.empty()) return;
  double lat = 0, lon = 0;
  if (code == "100") {
    // Two ends of nine fields each after eight fields of the runway; latitude and longitude
    // second and third of each end.
    for (std::size_t at : {9u, 18u}) {
      // The ends are judged one by one: a line cut short after its first end still adds that end,
      // and the other counts as skipped.
      if (at + 1 < f.size() && Number(f[at], lat) && Number(f[at + 1], lon) && OnGlobe(lat, lon)) {
        m_SumLat += lat, m_SumLon += lon, ++m_Ends;
      } else {
        ++m_Skipped;
      }
    }
  } else if (code == "101") {
    for (std::size_t at : {4u, 7u}) {
      if (at + 1 < f.size() && Number(f[at], lat) && Number(f[at + 1], lon) && OnGlobe(lat, lon)) {
        m_SumLat += lat, m_SumLon += lon, ++m_Ends;
      }
    }
  } else if (code == "1302" && f.size() >= 3) {
    double v = 0;
    // Latitude and longitude come on separate lines, so each has its own flag and Close asks for
    // both.
    if (f[1] == "datum_lat" && Number(f[2], v) && v >= -90 && v <= 90) m_DatumLat = v, m_HasDatumLat = true;
    if (f[1] == "datum_lon" && Number(f[2], v) && v >= -180 && v <= 180) m_DatumLon = v, m_HasDatumLon = true;
  }
}

std::map<std::string, TAirport> TAirportReader::Finish() {
  Close();
  return m_Airports;
}

// Adds to what counts already holds, so one map can gather several files. Both failures return
// before the map is touched.
bool CountTrafficFlights(const std::string& xml, TRouteCounts& counts, std::string& reason) {
  pugi::xml_document document;
  const pugi::xml_parse_result parsed = document.load_buffer(xml.data(), xml.size());
  if (!parsed) {
    reason = parsed.description();
    return false;
  }
  const pugi::xml_node list = document.child("trafficlist");
  if (!list) {
    reason = "no <trafficlist>";
    return false;
  }
  for (const pugi::xml_node flight : list.children("flight")) {
    // In pugixml a missing child gives an empty node whose value is an empty text, so an
    // incomplete flight falls out at the test below.
    std::string from = flight.child("departure").child_value("port");
    std::string to = flight.child("arrival").child_value("port");
    if (from.empty() || to.empty() || from == to) continue;
    // Puts the codes in order, so that flights from B to A and from A to B add to one count.
    if (to < from) std::swap(from, to);
    ++counts[{from, to}];
  }
  return true;
}

std::vector<TPlaneZone> MakePlaneZones(const std::map<std::string, TAirport>& airports, const TRouteCounts& counts,
                                       int maxZones, double joinDegrees, int maxLinks) {
  std::map<std::string, int> traffic;
  for (const auto& [pair, n] : counts) {
    // Pairs with an airport of unknown place are left out. A flight counts for both of its ends.
    if (airports.count(pair.first) && airports.count(pair.second)) {
      traffic[pair.first] += n;
      traffic[pair.second] += n;
    }
  }
  std::vector<std::pair<int, std::string>> busiest;
  for (const auto& [code, n] : traffic) busiest.emplace_back(n, code);
  // Equal traffic is ordered by code, which keeps the ranking fixed for the same input.
  std::sort(busiest.begin(), busiest.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });

  std::vector<TPlaneZone> zones;
  std::map<std::string, int> zoneOf;
  for (const auto& [n, code] : busiest) {
    const TAirport& airport = airports.at(code);
    int nearest = -1;
    // Starting from joinDegrees makes the limit and the search for the nearest zone one test. With
    // a limit of 4, zones at 3 and 2 degrees lead to the second, and one at 5 does not qualify.
    double distance = joinDegrees;
    for (std::size_t z = 0; z < zones.size(); ++z) {
      const double d = Degrees(airport.lat, airport.lon, zones[z].lat, zones[z].lon);
      if (d <= distance) distance = d, nearest = static_cast<int>(z);
    }
    if (nearest >= 0) {
      // The zone keeps the name and place of the airport that founded it; a joining airport adds
      // only its flights.
      zones[static_cast<std::size_t>(nearest)].flights += n;
      zoneOf[code] = nearest;
    } else if (static_cast<int>(zones.size()) < maxZones) {
      // Once maxZones zones exist, an airport far from them is dropped, while near ones still
      // join.
      TPlaneZone zone;
      zone.name = airport.name;
      zone.lat = airport.lat;
      zone.lon = airport.lon;
      zone.flights = n;
      zoneOf[code] = static_cast<int>(zones.size());
      zones.push_back(zone);
    }
  }
  const std::size_t count = zones.size();
  std::vector<std::vector<int>> between(count, std::vector<int>(count, 0));
  for (const auto& [pair, n] : counts) {
    const auto a = zoneOf.find(pair.first), b = zoneOf.find(pair.second);
    // Flights inside one zone, or with an airport that got no zone, link nothing.
    if (a == zoneOf.end() || b == zoneOf.end() || a->second == b->second) continue;
    between[static_cast<std::size_t>(a->second)][static_cast<std::size_t>(b->second)] += n;
    between[static_cast<std::size_t>(b->second)][static_cast<std::size_t>(a->second)] += n;
  }
  std::vector<std::set<int>> links(count);
  for (std::size_t z = 0; z < count; ++z) {
    std::vector<std::pair<int, int>> partners;
    for (std::size_t o = 0; o < count; ++o) {
      if (between[z][o] > 0) partners.emplace_back(between[z][o], static_cast<int>(o));
    }
    std::sort(partners.begin(), partners.end(), [](const auto& a, const auto& b) {
      return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    // maxLinks limits the partners a zone picks itself. Each link is entered on both sides, so
    // being picked by others can add more.
    for (int k = 0; k < maxLinks && k < static_cast<int>(partners.size()); ++k) {
      links[z].insert(partners[static_cast<std::size_t>(k)].second);
      links[static_cast<std::size_t>(partners[static_cast<std::size_t>(k)].second)].insert(static_cast<int>(z));
    }
  }
  // A lone zone has no neighbour and keeps an empty list; without the count test, nearest would
  // stay -1 and be used as an index.
  for (std::size_t z = 0; z < count && count > 1; ++z) {
    if (!links[z].empty()) continue;
    // No flights to another zone: the nearest one.
    int nearest = -1;
    double best = 1e9;
    for (std::size_t o = 0; o < count; ++o) {
      if (o == z) continue;
      const double d = Degrees(zones[z].lat, zones[z].lon, zones[o].lat, zones[o].lon);
      if (d < best) best = d, nearest = static_cast<int>(o);
    }
    links[z].insert(nearest);
    links[static_cast<std::size_t>(nearest)].insert(static_cast<int>(z));
  }
  const int most = zones.empty() ? 1 : std::max(1, zones.front().flights);
  for (std::size_t z = 0; z < count; ++z) {
    zones[z].links.assign(links[z].begin(), links[z].end());
    // 3 degrees for the quietest zone up to 7 for the busiest.
    zones[z].size = 3.0 + 4.0 * std::sqrt(static_cast<double>(zones[z].flights) / most);
  }
  return zones;
}

std::string WritePlaneZones(const std::vector<TPlaneZone>& zones) {
  std::string out;
  char line[96];
  for (const TPlaneZone& zone : zones) {
    out += "Z:\t" + zone.name + "\n";
    std::snprintf(line, sizeof line, "%.2f\t%.2f\t%.1f\n", zone.lon, zone.lat, zone.size);
    out += line;
    // Links are zone positions counted from 0. A zone without links still gets its empty line, so
    // a zone takes three lines in any case.
    for (std::size_t k = 0; k < zone.links.size(); ++k) out += (k ? "\t" : "") + std::to_string(zone.links[k]);
    out += "\n";
  }
  return out;
}

}  // namespace content
