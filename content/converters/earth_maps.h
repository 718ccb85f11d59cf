// The maps of the globe, made from eight square tiles of an equirectangular map of the
// Earth (four across the northern half, west to east, then four across the southern):
// day colour (tile colour), night lights (inverted tile alpha), clouds (alpha of the cloud
// tiles), normal map (colour of the normal tiles), the water mask (from the day colour)
// and the zoom map whose red channel gives each place's zoom class.
#pragma once

#include "content/converters/image.h"

#include <array>

namespace content {

// Joins eight tiles of one size: [0..3] the northern row, [4..7] the southern row.
// Each tile may carry a `border` of pixels on every side that repeats its neighbours'
// edge (the eastern tile's border wraps round to the western one, the polar borders lie
// beyond the poles): the border is cut off, so that every place of the map appears once
// and neighbouring tiles meet without a repeated strip. False (with a reason) when the
// tiles differ in size or are no larger than their borders.
bool JoinTiles(const std::array<TImage, 8>& tiles, TImage& map, std::string& reason, int border = 0);

// Takes the step out of a straight north-south seam between the columns `column` - 1 and
// `column` (wrapping round) of an equirectangular map: in every row and channel the
// difference across the seam, averaged over the rows near it, is spread over `halfWidth`
// columns on each side at the equator (more towards the poles, the same width of ground,
// at most a quarter of the map), half raising one side and half lowering the other, fading
// out away from the seam. What lies on either side keeps its own shapes; only the line
// along the seam goes.
void SoftenSeam(TImage& map, int column, int halfWidth);

// One channel of the image (0 red ... 3 alpha), optionally inverted, copied into red,
// green and blue; alpha 255.
TImage ExtractChannel(const TImage& image, int channel, bool invert);

// 255 where the day colour shows open water (dark and blue), else 0.
TImage WaterMaskFromDayColour(const TImage& day);

// Zoom classes in the red channel: 0 over water (class 0), 128 over land (class 1), 255
// where night lights mark towns (class 2). `water` and `night` must be of one size; the
// result has the given size.
TImage MakeZoomMap(const TImage& water, const TImage& night, int width, int height);

}  // namespace content
