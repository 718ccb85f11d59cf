// The ground's detail up close: six terrain pictures that tile (desert, grassland, savanna,
// forest, snow, rock) and one of a town's streets and buildings, turned into two tiling
// textures of four channels each. A ground channel holds the picture's brightness relative
// to its surroundings (128 = as bright as the ground around it), so that the globe's program
// can lay it over the day map's colour without changing that colour on average; the town
// channels hold the streets and the buildings (255 where they are), which shape the night
// lights up close.
//   first:  desert, grassland, savanna, buildings
//   second: forest, snow, rock, streets
#pragma once

#include "content/converters/image.h"

#include <array>

namespace content {

enum TGroundCover { kDesert, kGrassland, kSavanna, kForest, kSnow, kRock, kGroundCovers };

// The brightness of `picture` at size x size divided by its own blurred brightness (a box of
// a sixteenth of the tile, wrapping round, so that the tile still repeats seamlessly), 128
// for 1, held to [0, 255].
TImage RelativeBrightness(const TImage& picture, int size);

// 255 where the town picture shows streets (blue over the blocks' yellow and the ground's
// olive), 255 where it shows buildings (yellow), else 0; red = streets, green = buildings.
TImage TownMasks(const TImage& town, int size);

std::array<TImage, 2> MakeGroundDetail(const std::array<TImage, kGroundCovers>& covers, const TImage& town, int size);

}  // namespace content
