// The polar caps of the cloud map. The satellite imagery of the clouds stops short of the
// poles (near 81 N and 73 S, along a ragged line), and the cover ends there as if cut
// with scissors: seen from above a pole the clouds stop on a ring around it.
#pragma once

#include "content/converters/image.h"

#include <vector>

namespace content {

// The faintest density (0..255) the cloud layers show: the lowest layer's threshold in the
// clouds' fragment program (0.12).
constexpr int kFaintestCloudDensity = 31;

// Where the imagery stops, in each column of an equirectangular map: the row nearest the
// pole (northern: counted from the top, southern: from the bottom) whose `channel` is above
// `threshold`, taken as the poleward-most over three degrees of longitude on either side of
// the column, so that a clear patch just short of the line does not count as its end, and
// then averaged over ten degrees on either side, so that the line runs smoothly. The line
// runs near one latitude, the first from the pole on which a quarter of the columns hold
// clouds: a column clear for more than four degrees short of it ends four degrees short of
// it (the rest is clear sky). Never nearer the equator than 60 degrees of latitude.
std::vector<int> CloudImageryEdge(const TImage& map, int channel, bool north, int threshold = 16);

// Fills each cap of `channel` beyond the imagery's edge with a haze drawn out from the band
// of eight degrees inside it: the band averaged down each column and blurred along the row,
// the more the further from the edge (over the same width of ground at every latitude).
// Over the last four degrees short of the edge, where the imagery thins out, its clouds turn
// into the haze; from there to `clearLatitude` both fade out, what shows of them (the
// density above kFaintestCloudDensity) from the start, the faint rest over the last fifth
// of the way. The clouds run on over the edge and fade away towards the pole rather than
// stopping on a line; the poles themselves stay clear.
void FillPolarCloudCaps(TImage& map, int channel, double clearLatitude = 85.0);

}  // namespace content
