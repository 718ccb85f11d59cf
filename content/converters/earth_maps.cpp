#include "content/converters/earth_maps.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace content {

bool JoinTiles(const std::array<TImage, 8>& tiles, TImage& map, std::string& reason, int border) {
  const int w = tiles[0].Width, h = tiles[0].Height;
  for (const TImage& tile : tiles) {
    if (tile.Width != w || tile.Height != h || tile.Empty()) {
      reason = "tiles differ in size";
      return false;
    }
  }
  if (border < 0 || 2 * border >= w || 2 * border >= h) {
    reason = "tiles are no larger than their borders";
    return false;
  }
  const int innerWidth = w - 2 * border, innerHeight = h - 2 * border;
  map = MakeImage(4 * innerWidth, 2 * innerHeight);
  for (int i = 0; i < 8; ++i) {
    const TImage inner = border > 0 ? CropImage(tiles[i], border, border, innerWidth, innerHeight) : tiles[i];
    PasteImage(map, inner, (i % 4) * innerWidth, (i / 4) * innerHeight);
  }
  return true;
}

void SoftenSeam(TImage& map, int column, int halfWidth) {
  if (map.Empty() || halfWidth <= 0) return;
  const int w = map.Width, h = map.Height;
  const auto wrap = [w](int x) { return ((x % w) + w) % w; };
  const int left = wrap(column - 1), right = wrap(column);
  // The step across the seam in each row, smoothed over the neighbouring rows so that the
  // clouds' own detail at the seam does not count as the step.
  constexpr int kRows = 8;
  std::vector<float> steps(static_cast<std::size_t>(h) * 4);
  for (int y = 0; y < h; ++y) {
    const int y0 = std::max(0, y - kRows), y1 = std::min(h - 1, y + kRows);
    for (int c = 0; c < 4; ++c) {
      float sum = 0;
      for (int r = y0; r <= y1; ++r) sum += static_cast<float>(map.At(right, r)[c]) - static_cast<float>(map.At(left, r)[c]);
      steps[static_cast<std::size_t>(y) * 4 + c] = sum / static_cast<float>(y1 - y0 + 1);
    }
  }
  for (int y = 0; y < h; ++y) {
    // The same width of ground in every row: towards the poles a column covers less.
    const double latitude = (0.5 - (y + 0.5) / h) * 3.14159265358979323846;
    const int rowWidth = std::min(w / 4, static_cast<int>(std::lround(halfWidth / std::max(std::cos(latitude), 0.05))));
    for (int k = 0; k < rowWidth; ++k) {
      const float fade = 0.5f * (1.0f - (static_cast<float>(k) + 0.5f) / static_cast<float>(rowWidth));
      uint8_t* l = map.At(wrap(column - 1 - k), y);
      uint8_t* r = map.At(wrap(column + k), y);
      for (int c = 0; c < 4; ++c) {
        const float step = steps[static_cast<std::size_t>(y) * 4 + c] * fade;
        l[c] = static_cast<uint8_t>(std::clamp(std::lround(l[c] + step), 0L, 255L));
        r[c] = static_cast<uint8_t>(std::clamp(std::lround(r[c] - step), 0L, 255L));
      }
    }
  }
}

TImage ExtractChannel(const TImage& image, int channel, bool invert) {
  TImage out = MakeImage(image.Width, image.Height);
  const std::size_t n = static_cast<std::size_t>(image.Width) * image.Height;
  for (std::size_t i = 0; i < n; ++i) {
    uint8_t v = image.Pixels[i * 4 + channel];
    if (invert) v = static_cast<uint8_t>(255 - v);
    out.Pixels[i * 4] = out.Pixels[i * 4 + 1] = out.Pixels[i * 4 + 2] = v;
    out.Pixels[i * 4 + 3] = 255;
  }
  return out;
}

TImage WaterMaskFromDayColour(const TImage& day) {
  TImage out = MakeImage(day.Width, day.Height);
  const std::size_t n = static_cast<std::size_t>(day.Width) * day.Height;
  for (std::size_t i = 0; i < n; ++i) {
    const int r = day.Pixels[i * 4], g = day.Pixels[i * 4 + 1], b = day.Pixels[i * 4 + 2];
    const bool water = b >= r + 8 && b + 4 >= g && r + g + b < 300;
    const uint8_t v = water ? 255 : 0;
    out.Pixels[i * 4] = out.Pixels[i * 4 + 1] = out.Pixels[i * 4 + 2] = v;
    out.Pixels[i * 4 + 3] = 255;
  }
  return out;
}

TImage MakeZoomMap(const TImage& water, const TImage& night, int width, int height) {
  const TImage w = ResizeImage(water, width, height);
  const TImage n = ResizeImage(night, width, height);
  TImage out = MakeImage(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = out.At(x, y);
      const bool isWater = w.At(x, y)[0] >= 128;
      const bool isTown = !isWater && n.At(x, y)[0] >= 48;
      p[0] = isWater ? 0 : isTown ? 255 : 128;
      p[1] = p[2] = 0;
      p[3] = 255;
    }
  }
  return out;
}

}  // namespace content
