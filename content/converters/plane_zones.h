// The airplanes' target zones ("PlaneZones.txt"): the busiest airports of the scheduled
// traffic, near ones joined into one zone, linked by the flights between them.
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace content {

constexpr char kPlaneZonesFile[] = "PlaneZones.txt";

struct TAirport {
  std::string name;
  double lat = 0.0;
  double lon = 0.0;
};

// Reads an airport list of the X-Plane "apt.dat" layout line by line: an airport header
// ("1", "16" or "17": elevation, two flags, code, name), then its runways ("100": the
// ends' latitude and longitude; "101" water, "102" helipads) or a datum ("1302 datum_lat"
// / "datum_lon"). Keeps the airports whose codes are in `wanted` (all when empty), placed
// at their datum or the middle of their runway ends. Lines it cannot read are counted.
class TAirportReader {
 public:
  explicit TAirportReader(std::set<std::string> wanted = {}) : m_Wanted(std::move(wanted)) {}
  void Line(const std::string& line);
  // The airports read so far (the last one closed).
  std::map<std::string, TAirport> Finish();
  int Skipped() const { return m_Skipped; }

 private:
  void Close();
  std::set<std::string> m_Wanted;
  std::map<std::string, TAirport> m_Airports;
  std::string m_Code;
  TAirport m_Current;
  double m_SumLat = 0, m_SumLon = 0;
  int m_Ends = 0;
  bool m_HasDatumLat = false, m_HasDatumLon = false;
  double m_DatumLat = 0, m_DatumLon = 0;
  int m_Skipped = 0;
};

// Flights between airports, each pair once (codes in order), counted over all traffic files.
using TRouteCounts = std::map<std::pair<std::string, std::string>, int>;

// Adds the flights of one traffic file (XML: <trafficlist><flight><departure><port>,
// <arrival><port>...). False, with the reason, when it is no such XML.
bool CountTrafficFlights(const std::string& xml, TRouteCounts& counts, std::string& reason);

struct TPlaneZone {
  std::string name;
  double lon = 0, lat = 0, size = 0;  // degrees
  int flights = 0;
  std::vector<int> links;  // indices of zones
};

// At most `maxZones` zones around the busiest airports (with a known place), airports within
// `joinDegrees` of a busier one joining its zone; each zone linked to the zones it has most
// flights with (at most `maxLinks`, both ways), and every zone to at least one.
std::vector<TPlaneZone> MakePlaneZones(const std::map<std::string, TAirport>& airports, const TRouteCounts& counts,
                                       int maxZones = 40, double joinDegrees = 4.0, int maxLinks = 8);

// The zones in the airplanes' format: "Z:<TAB>name", "lon<TAB>lat<TAB>size", the links.
std::string WritePlaneZones(const std::vector<TPlaneZone>& zones);

}  // namespace content
