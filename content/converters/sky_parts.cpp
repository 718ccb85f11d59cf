#include "content/converters/sky_parts.h"

#include "content/converters/dds_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace content {
namespace {

constexpr int kMapUnits = kSkyParts * kSkyPartCoreUnits;

// The nearest power of two to `value`, from 1 to 16384.
int NearestPowerOfTwo(double value) {
  int p = 1;
  while (p < 16384 && p * 2 <= value) p *= 2;
  if (p < 16384 && value - p > p * 2 - value) p *= 2;
  return p;
}

// Columns [first, first + width) of `level`, counted round the sky (the map's west and
// east edges meet).
TImage CropAround(const TImage& level, int first, int width) {
  TImage out = MakeImage(width, level.Height);
  for (int y = 0; y < level.Height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int column = ((first + x) % level.Width + level.Width) % level.Width;
      std::memcpy(out.At(x, y), level.At(column, y), 4);
    }
  }
  return out;
}

}  // namespace

std::string SkyPartTextureName(int part) {
  char name[32];
  std::snprintf(name, sizeof name, "Milkyway%02d.dds", part + 1);
  return name;
}

double SkyPartTextureU(int part, double mapU) {
  return (mapU * kMapUnits - (part * kSkyPartCoreUnits - kSkyPartBorderUnits)) / kSkyPartUnits;
}

int SkyPartUnitTexels(int width, int maxWidth) {
  const double across = std::min(width, maxWidth);
  return 32 * std::max(1, static_cast<int>(std::lround(across / (kMapUnits * 32))));
}

std::array<std::vector<TImage>, kSkyParts> MakeSkyPartLevels(const TImage& map, int maxWidth) {
  const int unit = SkyPartUnitTexels(map.Width, maxWidth);
  const int width = kMapUnits * unit;
  const int height = NearestPowerOfTwo(static_cast<double>(map.Height) * width / map.Width);
  // The whole map's chain: the map's width is even at every level that is cut (a unit of
  // at least one texel), so its box filter never needs the map's other edge.
  const std::vector<TImage> whole = BuildMipChain(ResizeImage(map, width, height));
  std::array<std::vector<TImage>, kSkyParts> parts;
  for (int part = 0; part < kSkyParts; ++part) {
    std::vector<TImage>& levels = parts[part];
    int levelUnit = unit;
    for (std::size_t m = 0; m < whole.size() && levelUnit >= 1; ++m, levelUnit /= 2) {
      levels.push_back(CropAround(whole[m], (part * kSkyPartCoreUnits - kSkyPartBorderUnits) * levelUnit,
                                  kSkyPartUnits * levelUnit));
    }
    // Further levels from the last one cut.
    const std::vector<TImage> rest = BuildMipChain(levels.back());
    levels.insert(levels.end(), rest.begin() + 1, rest.end());
  }
  return parts;
}

}  // namespace content
