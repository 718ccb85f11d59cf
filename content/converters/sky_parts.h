// The deep-space sky in three parts: "space.SSS" holds three pieces of one inward sphere,
// each a third of it from pole to pole, and each piece its own texture with its third of
// the sky map (equirectangular, west edge of the map at u = 0). The pieces are drawn one
// after the other, each replacing what is behind: together they shade every pixel of the
// sky once.
//
// Seams: the pieces share their edge vertices, and each texture holds, beside its own
// third, a border of the neighbouring thirds (kSkyPartBorderUnits at each side), so that
// where two pieces meet both sample the same texels of the map. Every level of every
// texture is cut from the same level of one mipmap chain of the whole map, with the
// borders on whole compression blocks, down to the level where a border is one texel
// wide: both textures decode the seam's texels alike there. Below that level (a third of
// the sky under 24 texels across) the levels are made from the texture's own.
#pragma once

#include "content/converters/image.h"

#include <array>
#include <string>
#include <vector>

namespace content {

constexpr int kSkyParts = 3;
// Across the map, a part's texture spans kSkyPartUnits units: its own third
// (kSkyPartCoreUnits) and a border of kSkyPartBorderUnits at each side.
constexpr int kSkyPartCoreUnits = 22;
constexpr int kSkyPartBorderUnits = 1;
constexpr int kSkyPartUnits = kSkyPartCoreUnits + 2 * kSkyPartBorderUnits;

// "Milkyway01.dds" to "Milkyway03.dds": the textures of parts 0 to 2.
std::string SkyPartTextureName(int part);

// The u across part `part`'s texture (0 at its left edge) of the map's u `mapU` (0 to 1,
// west to east). Part p shows the map from p / 3 to (p + 1) / 3.
double SkyPartTextureU(int part, double mapU);

// Texels of one unit at the first level for a map of `width` texels, at most `maxWidth`
// across the whole sky: 32 times the whole number (at least 1) nearest to the map's
// width over 66 x 32. The whole map then spans 66 units.
int SkyPartUnitTexels(int width, int maxWidth);

// The mipmap chains of the three parts' textures (level 0 first, down to 1 x 1): the map
// resampled to 66 units across (and the nearest power of two, at most 16384, for half
// that many texels down), then cut as above.
std::array<std::vector<TImage>, kSkyParts> MakeSkyPartLevels(const TImage& map, int maxWidth);

}  // namespace content
