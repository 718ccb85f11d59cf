// The coast's distance field as the renderer holds it. Far from any coast the field is one
// value over whole regions (all land or all sea), so only the blocks of it that hold a coast
// are kept, each as a tile with a border of its neighbours' pixels round it (so that the
// filtered samples at a block's edge, and a pixel beyond it, come out as the whole field's),
// and an index tells each block's tile. Blocks of one value share a tile of that value.
#pragma once

#include "content/converters/image.h"

#include <string>

namespace content {

struct TCoastTiles {
  TImage Tiles;  // tiles of kCoastFieldBlock + 2 kCoastTileBorder pixels, kCoastTileColumns across, grey in red
  TImage Index;  // per block of the field: its tile's column in red, its row in green
};

// Tiles across the tiles' image: the index holds a tile's column and row in a byte each.
constexpr int kCoastTileColumns = 256;

// The tiles and the index of a field whose sides are multiples of the block. Columns wrap
// (the field spans the whole longitude), rows are held at the top and bottom edges. False,
// with a reason, when the sides do not fit or the tiles need more rows than the index holds.
bool TileCoastField(const TImage& field, TCoastTiles& tiles, std::string& reason);

// The whole field again (grey in red, green and blue, alpha 255): the inverse of
// TileCoastField. False, with a reason, when an index entry names no tile of the image.
bool UntileCoastField(const TCoastTiles& tiles, TImage& field, std::string& reason);

}  // namespace content
