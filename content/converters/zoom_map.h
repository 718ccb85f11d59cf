// "EarthBaseZoomMap.tga": where the automatic flight may go down to the closest views. The
// red channel gives the zoom class: 255 (class 2, every level) around the places where the
// globe's layers have something to show (wonders and landmarks, animal herds, reefs,
// forests, people, the sea lanes of the ships and the airplanes' airports), 128 (class 1)
// over other land, 0 (class 0) over the open sea.
#pragma once

#include "content/converters/image.h"

#include <string>
#include <vector>

namespace content {

// A place that draws the closest views: every point within `reachKm` of its centre.
struct TZoomPlace {
  std::string layer;  // "wonders", "animals", "reefs", "forests", "people", "ships", "airports"
  double latitude;
  double longitude;
  double reachKm;
};

// How far from a place the flight may take the closest level. The closest view looks down
// from 300 scene units (about 100 km, values.txt) and sees some 30 to 40 km each side of
// the circled point, so a place lies in it only when the point comes that near. The level
// stays only while the circled point is inside a place's reach, so a narrow reach keeps the
// place in the closest view; but the flight takes the closest level only when the point is
// inside a reach as a level change falls due, and a glide down ends only if the point is
// still inside. The point drifts slowly near the ground (values.txt); this reach favours
// how often the closest level comes over how often it shows the place.
constexpr double kZoomReachKm = 300.0;
// The sea lanes: this far each side of a route (the ships keep close to it).
constexpr double kZoomLaneKm = 150.0;

// The places of every layer of the content, from the tables the packs are made from; the
// airports from the text of "PlaneZones.txt" (empty: none). Lines of that text that do not
// read are counted in `skipped`.
std::vector<TZoomPlace> ZoomPlaces(const std::string& planeZones, int& skipped);

// The zoom map of `width` x `height` (equirectangular, u eastwards from 180 W, v southwards
// from the north pole): class 0 where `water` (of any size, 255 water) is water, class 1
// on land, class 2 within the reach of a place, on land or water.
TImage MakeLifeZoomMap(const TImage& water, const std::vector<TZoomPlace>& places, int width, int height);

// The zoom class (0 to 2) a map gives at a latitude and longitude, read as the renderer's
// scale controller reads it.
int ZoomClassAt(const TImage& map, double latitude, double longitude);

}  // namespace content
