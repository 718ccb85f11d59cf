// Where the living things of the globe stand: groups scattered about a place (a herd on
// its grazing grounds, a wood, a reef), each member at its own latitude, longitude and
// heading, the same on every run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace content {

// A group of living things of one kind around a place: a forest, a crowd of people.
struct TLivingGroup {
  std::string place;
  std::string kind;
  double latitude;
  double longitude;
  double radiusKm;
  int count;
};

struct TPlacement {
  double latitude = 0;
  double longitude = 0;
  double heading = 0;  // degrees from north towards east
};

// `count` points within `radiusKm` of the centre (evenly over the disc), headings at
// random; `seed` picks the pattern.
std::vector<TPlacement> ScatterAround(double latitude, double longitude, double radiusKm, int count, uint32_t seed);

// A seed from a name, so that each group keeps its pattern when others are added.
uint32_t SeedOf(const std::string& name);

}  // namespace content
