// The content pipeline's readers of the airport list (apt.dat lines) and the traffic
// schedules (XML) behind "PlaneZones.txt", and the zones made from what they read.
#include "content/converters/plane_zones.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  content::TAirportReader reader;
  std::size_t start = 0, end;
  while ((end = text.find('\n', start)) != std::string::npos) {
    reader.Line(text.substr(start, end - start));
    start = end + 1;
  }
  reader.Line(text.substr(start));
  const auto airports = reader.Finish();
  content::TRouteCounts counts;
  std::string reason;
  content::CountTrafficFlights(text, counts, reason);
  // Every airport of the list flies to the next one.
  std::string previous;
  for (const auto& entry : airports) {
    if (!previous.empty()) ++counts[{previous, entry.first}];
    previous = entry.first;
  }
  content::WritePlaneZones(content::MakePlaneZones(airports, counts));
  return 0;
}
