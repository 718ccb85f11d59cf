/*
 * Cuts a grey field into square blocks, gathers them as bordered tiles in one image and records in
 * a second, small image which tile each block uses; the reverse function rebuilds the field from
 * the two. Tiling takes two passes, because the tiles' image can only be sized once the number of
 * kept tiles is known: blocks are first copied and compared in memory, then laid out. Both
 * directions rest on the same tile side and border width, so those constants must change together.
 */
#include "content/converters/coast_tiles.h"

#include "services/scene_pack/scene_pack_contract.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

namespace content {

namespace {

constexpr int kBlock = pack::kCoastFieldBlock;
constexpr int kBorder = pack::kCoastTileBorder;
constexpr int kTile = kBlock + 2 * kBorder;

// The field's grey at (x, y), the column wrapped and the row held at the edges.
uint8_t GreyAt(const TImage& field, int x, int y) {
  // The remainder keeps the sign of x, hence the second one: in a field 8 wide, x = -1 gives -1,
  // then 7, then 7.
  x = ((x % field.Width) + field.Width) % field.Width;
  y = std::clamp(y, 0, field.Height - 1);
  return field.At(x, y)[0];
}

}  // namespace

bool TileCoastField(const TImage& field, TCoastTiles& tiles, std::string& reason) {
  // Both refusals in this function come before `tiles` is written, so a false return leaves the
  // caller's tiles as they were.
  if (field.Empty() || field.Width % kBlock != 0 || field.Height % kBlock != 0) {
    reason = "the field's sides are no multiples of " + std::to_string(kBlock);
    return false;
  }
  const int across = field.Width / kBlock, down = field.Height / kBlock;
  // Each block with its ring of neighbours' pixels, in the order the tiles are written.
  std::vector<std::vector<uint8_t>> kept;
  std::map<uint8_t, int> uniformTiles;
  std::vector<int> blockTile(static_cast<std::size_t>(across) * down, 0);
  std::vector<uint8_t> tile(static_cast<std::size_t>(kTile) * kTile);
  for (int by = 0; by < down; ++by) {
    for (int bx = 0; bx < across; ++bx) {
      for (int y = 0; y < kTile; ++y) {
        for (int x = 0; x < kTile; ++x) {
          tile[static_cast<std::size_t>(y) * kTile + x] = GreyAt(field, bx * kBlock + x - kBorder, by * kBlock + y - kBorder);
        }
      }
      const auto [low, high] = std::minmax_element(tile.begin(), tile.end());
      int index = 0;
      // The border takes part in the comparison: a block of one value beside a differing neighbour
      // gets its own tile, as a shared one would carry the wrong border.
      if (*low == *high) {
        const auto found = uniformTiles.find(*low);
        if (found != uniformTiles.end()) {
          index = found->second;
        } else {
          index = static_cast<int>(kept.size());
          uniformTiles[*low] = index;
          kept.push_back(tile);
        }
      } else {
        index = static_cast<int>(kept.size());
        kept.push_back(tile);
      }
      blockTile[static_cast<std::size_t>(by) * across + bx] = index;
    }
  }
  // Rounded up to whole rows: 256 tiles need one row, 257 need two. The index has one byte for the
  // row, so 256 rows is the limit.
  const int rows = (static_cast<int>(kept.size()) + kCoastTileColumns - 1) / kCoastTileColumns;
  if (rows > 256) {
    reason = std::to_string(kept.size()) + " tiles of the coast are more than the index can name";
    return false;
  }
  tiles.Tiles = MakeImage(kCoastTileColumns * kTile, std::max(rows, 1) * kTile);
  for (std::size_t t = 0; t < kept.size(); ++t) {
    const int left = static_cast<int>(t % kCoastTileColumns) * kTile, top = static_cast<int>(t / kCoastTileColumns) * kTile;
    for (int y = 0; y < kTile; ++y) {
      for (int x = 0; x < kTile; ++x) {
        uint8_t* p = tiles.Tiles.At(left + x, top + y);
        p[0] = p[1] = p[2] = kept[t][static_cast<std::size_t>(y) * kTile + x];
        p[3] = 255;
      }
    }
  }
  tiles.Index = MakeImage(across, down);
  for (int by = 0; by < down; ++by) {
    for (int bx = 0; bx < across; ++bx) {
      const int t = blockTile[static_cast<std::size_t>(by) * across + bx];
      uint8_t* p = tiles.Index.At(bx, by);
      // Tile 300, for example, is written as column 44, row 1.
      p[0] = static_cast<uint8_t>(t % kCoastTileColumns);
      p[1] = static_cast<uint8_t>(t / kCoastTileColumns);
      p[2] = 0;
      p[3] = 255;
    }
  }
  return true;
}

bool UntileCoastField(const TCoastTiles& tiles, TImage& field, std::string& reason) {
  if (tiles.Index.Empty() || tiles.Tiles.Width % kTile != 0 || tiles.Tiles.Height % kTile != 0) {
    reason = "the tiles' image is no whole number of tiles";
    return false;
  }
  const int columns = tiles.Tiles.Width / kTile, rows = tiles.Tiles.Height / kTile;
  // The field is replaced before the index entries are checked, so a false return from the loop
  // leaves it partly filled.
  field = MakeImage(tiles.Index.Width * kBlock, tiles.Index.Height * kBlock);
  for (int by = 0; by < tiles.Index.Height; ++by) {
    for (int bx = 0; bx < tiles.Index.Width; ++bx) {
      const uint8_t* entry = tiles.Index.At(bx, by);
      if (entry[0] >= columns || entry[1] >= rows) {
        reason = "block " + std::to_string(bx) + ", " + std::to_string(by) + " names no tile";
        return false;
      }
      for (int y = 0; y < kBlock; ++y) {
        for (int x = 0; x < kBlock; ++x) {
          // Only the tile's inner pixels are copied; the border repeats pixels that other blocks
          // supply.
          const uint8_t grey = tiles.Tiles.At(entry[0] * kTile + kBorder + x, entry[1] * kTile + kBorder + y)[0];
          uint8_t* p = field.At(bx * kBlock + x, by * kBlock + y);
          p[0] = p[1] = p[2] = grey;
          p[3] = 255;
        }
      }
    }
  }
  return true;
}

}  // namespace content
