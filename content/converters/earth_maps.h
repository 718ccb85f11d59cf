// The maps of the globe, made from eight square tiles of an equirectangular map of the
// Earth (four across the northern half, west to east, then four across the southern):
// day colour (tile colour), night lights (inverted tile alpha), clouds (alpha of the cloud
// tiles), normal map (colour of the normal tiles), the water mask (from the ocean-depth map
// and the day colour), the shallowness of the sea (from the ocean-depth map) and the zoom
// map whose red channel gives each place's zoom class.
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

// The water of the globe, from the day colour and the ocean-depth map (any size; its
// alpha runs from 0 over water deeper than the shelves through grey over shallow water up
// to its top level over land), both maps of the day colour's size, grey in red, green and
// blue:
//   Water    255 over water, else 0. The sea is where the depth map lies well below its
//            land level and the day colour is no land's (more red than blue) or ice's
//            (white): the depth map follows the ground below sea level also under the ice
//            shelves and in dry depressions. From there the sea takes, through the band
//            along the coasts where the two maps' coasts may disagree, every pixel joined
//            to it whose day colour looks like water (blue, teal, or as dark as the day
//            map's sea, which over the shelves is nearly black and hardly blue); further
//            the lakes of the day colour are water.
//   Shallow  the sea's shallowness for its colour: 0 over the deep sea, rising over the
//            shelves to 255 at the coast; 0 over the lakes and over land.
// An empty depth map, or one without land, leaves the day colour alone to decide, all deep.
struct TWaterMaps {
  TImage Water;
  TImage Shallow;
};
TWaterMaps MakeWaterMaps(const TImage& day, const TImage& depth);

// The sea's shallowness (MakeWaterMaps' Shallow) carried `pixels` pixels onto the land
// beside it, for the map the ocean reads: there the ocean draws nothing, but its filtered
// reads at the coast mix in those pixels, and with the land's 0 the water right at the coast
// read as deep sea, a dark rim between the land and the light shelf. Each step gives the
// land pixels that touch the sea or an earlier step the mean of those neighbours (columns
// wrap round); the water's own pixels, lakes too, stay as they are. `water` is the water
// mask of the same size.
void CarryShallowOntoLand(TImage& shallow, const TImage& water, int pixels);

// The day colour's land along the coasts of the water mask (of the same size), brightened:
// resampled from a larger map, a coastal pixel is part sea, and the day map's sea is
// nearly black, so the coast would show a dark line where the land meets the water. A
// land pixel beside the water that is darker than the land just inland of it (pixels two
// away that touch no water) takes that land's mean colour; water, and islets with no
// such land, stay as they are. Alpha is left alone.
void LiftCoastalLand(TImage& day, const TImage& water);

// Where the ocean draws nothing at all, for a map of the water mask's size: 255 where
// neither the water mask (any value above 0) nor the coast's distance field (any value
// below its top, the land beyond its band; any size, empty for none) shows water within
// `margin` pixels of the mask round a pixel, else 0. The ocean's program discards every
// fragment where both read no water; the margin keeps the pixels that their filtered
// levels (a level's pixel spans 2^level of the map's, its filter two of them) can still
// mix a coast into. Longitudes wrap round; so do the rows beyond the poles, as a
// repeating texture reads them.
TImage OceanDryMap(const TImage& water, const TImage& field, int margin);

}  // namespace content
