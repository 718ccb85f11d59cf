// The coastlines of the globe from the binned shoreline files of the gmt-gshhg packages
// (netCDF): the Earth in bins of a few degrees, each with the level of its south-west corner
// (0 sea, 1 land, 2 lake, 3 island in a lake, 4 pond) and the pieces of shoreline that cross
// it, in bin-relative coordinates from 0 to 65535. An odd level is land. From them, the land
// of an equirectangular map and a signed distance field of the coast, which the globe's
// programs draw the coast from when the camera is close, so that it stays smooth at any
// magnification.
#pragma once

#include "content/converters/image.h"

#include <cstdint>
#include <string>
#include <vector>

namespace content {

struct TShorePoint {
  uint16_t X = 0;  // east of the bin's west edge, 65535 = the east edge
  uint16_t Y = 0;  // north of the bin's south edge, 65535 = the north edge
};

struct TShoreSegment {
  int Bin = 0;    // row * BinsAcross + column; rows from the north, columns east from 0 degrees
  int Level = 0;  // the level on the segment's inner side
  std::vector<TShorePoint> Points;
};

struct TShorelines {
  int BinsAcross = 0;
  int BinsDown = 0;
  std::vector<uint8_t> CornerLevels;  // per bin, the level at its south-west corner
  std::vector<TShoreSegment> Segments;
};

// Reads a binned shoreline file. The grounding line of Antarctica (level 6) is left out: the
// ice front is its coast. False, with a reason, when the file cannot be read or its tables
// do not fit together.
bool ReadShorelines(const std::string& path, TShorelines& shorelines, std::string& reason);

// The land of a map of width x height (west edge at -180 degrees, top row at the north
// pole): 255 in red, green and blue where a pixel's centre lies on land (an odd level), else
// 0; alpha 255.
TImage RasteriseLand(const TShorelines& shorelines, int width, int height);

// The coast as a signed distance in pixels of a map of width x height, measured to the
// nearest piece of shoreline, positive over land, held to [-band, band] and stored as
// 128 + distance / band * 127 in red, green and blue (128 on the coast itself).
TImage CoastDistanceField(const TShorelines& shorelines, int width, int height, float band);

// A map of width x height that is land (0) wherever any pixel of `field` under it is land
// (above 128), else 255 (water): the places where the globe's land must be drawn so that the
// coast of the field has land under it.
TImage LandUnderField(const TImage& field, int width, int height);

}  // namespace content
