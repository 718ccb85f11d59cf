// The polar caps of the cloud map. The satellite imagery of the clouds stops short of the
// poles (near 81 N and 73 S, along a ragged line), and the cover ends there as if cut
// with scissors: seen from above a pole the clouds stop on a ring around it.
#pragma once

#include "content/converters/image.h"

#include <vector>

namespace content {

// Where the imagery stops, in each column of an equirectangular map: the row nearest the
// pole (northern: counted from the top, southern: from the bottom) whose `channel` is above
// `threshold`, taken as the poleward-most over three degrees of longitude on either side
// of the column and averaged over as many, so that a clear patch just short of the line
// does not count as its end. The line runs near one latitude, the first from the pole on
// which a quarter of the columns hold clouds: a column clear for more than four degrees
// short of it ends four degrees short of it (the rest is clear sky). Never nearer the
// equator than 60 degrees of latitude.
std::vector<int> CloudImageryEdge(const TImage& map, int channel, bool north, int threshold = 16);

// Fills each cap of `channel` beyond the imagery's edge from the latitudes just short of
// it: the rows there mirrored about the edge, blurred along the row the more the further
// they lie beyond it (over the same width of ground at every latitude). The whole cover,
// imagery and fill, then thins out smoothly over the `fadeDegrees` before `clearLatitude`,
// where it ends: the clouds run on over the edge and fade away towards the pole rather
// than stopping on a line. What the imagery holds beyond its edge stays where it is
// denser than the fill.
void FillPolarCloudCaps(TImage& map, int channel, double clearLatitude = 84.5, double fadeDegrees = 10.0);

}  // namespace content
