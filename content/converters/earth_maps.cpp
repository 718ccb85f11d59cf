#include "content/converters/earth_maps.h"

#include "services/math/pi.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cmath>
#include <utility>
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
    const double latitude = (0.5 - (y + 0.5) / h) * math::kPi;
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

namespace {

// The day colour of open water: blue and not bright.
bool LooksLikeOpenWater(const uint8_t* p) {
  const int r = p[0], g = p[1], b = p[2];
  return b >= r + 8 && b + 4 >= g && r + g + b < 300;
}

// Along the coasts the water may also be teal (shallows, reefs, silt) or as dark as the
// day map's sea over the shelves, nearly black and hardly blue. The darkest land, tropical
// forest, is as dark only where it has more red than blue.
bool LooksLikeCoastalWater(const uint8_t* p) {
  const int r = p[0], g = p[1], b = p[2];
  return (b >= r + 8 && r + g + b < 300) || (r + g + b < 45 && b >= r);
}

// Below this share of the depth map's land level the depth map says sea, far enough from
// its coast that the two maps' coasts cannot disagree; but it follows the ground below sea
// level too, under the ice shelves and in the dry depressions inland.
constexpr int kSeaShare = 65;  // percent

// Where the depth map says sea, the day colour shows water unless it has more red than
// blue (sand, rock, mud, forest) or is the white of ice.
bool LooksLikeSea(const uint8_t* p) {
  const int r = p[0], g = p[1], b = p[2];
  return b >= r && std::min({r, g, b}) < 150;
}

void SetGrey(TImage& image, std::size_t i, uint8_t v) {
  uint8_t* p = &image.Pixels[i * 4];
  p[0] = p[1] = p[2] = v;
  p[3] = 255;
}

// A map's last column that stands apart from both its neighbours (the column before it and,
// round the date line, the first), where those two agree, in a quarter of its rows or more
// is no data but the source's own seam: it takes the values of the column before it.
void MendSeamAtLastColumn(TImage& image) {
  if (image.Width < 3 || image.Height < 4) return;
  const int last = image.Width - 1;
  const auto apart = [](int a, int b) { return std::abs(a - b) > 16; };
  int off = 0;
  for (int y = 0; y < image.Height; ++y) {
    const int value = image.At(last, y)[0], before = image.At(last - 1, y)[0], after = image.At(0, y)[0];
    if (apart(value, before) && apart(value, after) && !apart(before, after)) ++off;
  }
  if (off * 4 < image.Height) return;
  for (int y = 0; y < image.Height; ++y) std::memcpy(image.At(last, y), image.At(last - 1, y), 4);
}

}  // namespace

TImage WaterMaskFromDayColour(const TImage& day) {
  TImage out = MakeImage(day.Width, day.Height);
  const std::size_t n = static_cast<std::size_t>(day.Width) * day.Height;
  for (std::size_t i = 0; i < n; ++i) SetGrey(out, i, LooksLikeOpenWater(&day.Pixels[i * 4]) ? 255 : 0);
  return out;
}

TWaterMaps MakeWaterMaps(const TImage& day, const TImage& depth) {
  TWaterMaps maps;
  const int w = day.Width, h = day.Height;
  maps.Water = WaterMaskFromDayColour(day);
  maps.Shallow = MakeImage(w, h);
  for (std::size_t i = 3; i < maps.Shallow.Pixels.size(); i += 4) maps.Shallow.Pixels[i] = 255;
  if (depth.Empty() || day.Empty()) return maps;
  // The land level is the source's own top: resampled, the level overshoots along the coasts.
  int landLevel = 0;
  for (std::size_t i = 3; i < depth.Pixels.size(); i += 4) landLevel = std::max<int>(landLevel, depth.Pixels[i]);
  // A depth map without land says nothing of the coasts.
  if (landLevel < 128) return maps;
  TImage source = ExtractChannel(depth, 3, false);
  MendSeamAtLastColumn(source);
  const TImage level = ResizeImage(source, w, h);
  const auto at = [w](int x, int y) { return static_cast<std::size_t>(y) * w + x; };
  const auto levelAt = [&](std::size_t i) { return static_cast<int>(level.Pixels[i * 4]); };
  // The sea: where the depth map lies well below land and the day colour agrees, and from
  // there every pixel of the coast band that looks like water and touches it (columns wrap
  // round).
  std::vector<uint8_t> sea(static_cast<std::size_t>(w) * h, 0);
  std::vector<std::size_t> front;
  for (std::size_t i = 0; i < sea.size(); ++i) {
    if (levelAt(i) * 100 < landLevel * kSeaShare && LooksLikeSea(&day.Pixels[i * 4])) {
      sea[i] = 1;
      front.push_back(i);
    }
  }
  while (!front.empty()) {
    const std::size_t i = front.back();
    front.pop_back();
    const int x = static_cast<int>(i % w), y = static_cast<int>(i / w);
    for (int dy = -1; dy <= 1; ++dy) {
      const int yy = y + dy;
      if (yy < 0 || yy >= h) continue;
      for (int dx = -1; dx <= 1; ++dx) {
        const std::size_t j = at(((x + dx) % w + w) % w, yy);
        if (sea[j] || levelAt(j) >= landLevel || !LooksLikeCoastalWater(&day.Pixels[j * 4])) continue;
        sea[j] = 1;
        front.push_back(j);
      }
    }
  }
  for (std::size_t i = 0; i < sea.size(); ++i) {
    if (!sea[i]) continue;
    SetGrey(maps.Water, i, 255);
    SetGrey(maps.Shallow, i, static_cast<uint8_t>(std::min(255, levelAt(i) * 255 / landLevel)));
  }
  return maps;
}

void CarryShallowOntoLand(TImage& shallow, const TImage& water, int pixels) {
  const int w = shallow.Width, h = shallow.Height;
  if (shallow.Empty() || water.Width != w || water.Height != h) return;
  const auto at = [w](int x, int y) { return static_cast<std::size_t>(y) * w + ((x % w) + w) % w; };
  // Whether a pixel holds a value: the water's from the start, the land's once a step gave one.
  std::vector<uint8_t> known(static_cast<std::size_t>(w) * h, 0);
  for (std::size_t i = 0; i < known.size(); ++i) known[i] = water.Pixels[i * 4] >= 128;
  std::vector<std::pair<std::size_t, uint8_t>> given;
  for (int step = 0; step < pixels; ++step) {
    given.clear();
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        if (known[at(x, y)]) continue;
        int sum = 0, count = 0;
        for (int dy = -1; dy <= 1; ++dy) {
          const int yy = y + dy;
          if (yy < 0 || yy >= h) continue;
          for (int dx = -1; dx <= 1; ++dx) {
            const std::size_t j = at(x + dx, yy);
            if (!known[j]) continue;
            sum += shallow.Pixels[j * 4];
            ++count;
          }
        }
        if (count > 0) given.emplace_back(at(x, y), static_cast<uint8_t>((sum + count / 2) / count));
      }
    }
    if (given.empty()) break;
    for (const auto& [i, value] : given) {
      SetGrey(shallow, i, value);
      known[i] = 1;
    }
  }
}

void LiftCoastalLand(TImage& day, const TImage& water) {
  const int w = day.Width, h = day.Height;
  if (day.Empty() || water.Width != w || water.Height != h) return;
  const auto isWater = [&](int x, int y) { return water.At(((x % w) + w) % w, y)[0] >= 128; };
  // Whether a land pixel touches water (columns wrap round, rows stop at the poles).
  std::vector<uint8_t> coastal(static_cast<std::size_t>(w) * h, 0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (isWater(x, y)) continue;
      for (int dy = -1; dy <= 1 && !coastal[static_cast<std::size_t>(y) * w + x]; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          const int yy = y + dy;
          if (yy >= 0 && yy < h && isWater(x + dx, yy)) {
            coastal[static_cast<std::size_t>(y) * w + x] = 1;
            break;
          }
        }
      }
    }
  }
  const TImage original = day;
  const auto luma = [](const uint8_t* p) { return 299 * p[0] + 587 * p[1] + 114 * p[2]; };
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (!coastal[static_cast<std::size_t>(y) * w + x]) continue;
      int sum[3] = {0, 0, 0}, count = 0;
      for (int dy = -2; dy <= 2; ++dy) {
        const int yy = y + dy;
        if (yy < 0 || yy >= h) continue;
        for (int dx = -2; dx <= 2; ++dx) {
          const int xx = ((x + dx) % w + w) % w;
          if (isWater(xx, yy) || coastal[static_cast<std::size_t>(yy) * w + xx]) continue;
          const uint8_t* p = original.At(xx, yy);
          for (int c = 0; c < 3; ++c) sum[c] += p[c];
          ++count;
        }
      }
      if (count == 0) continue;
      const uint8_t mean[3] = {static_cast<uint8_t>(sum[0] / count), static_cast<uint8_t>(sum[1] / count),
                               static_cast<uint8_t>(sum[2] / count)};
      uint8_t* p = day.At(x, y);
      if (luma(p) < luma(mean)) std::copy(mean, mean + 3, p);
    }
  }
}

TImage OceanDryMap(const TImage& water, const TImage& field, int margin) {
  const int w = water.Width, h = water.Height;
  TImage dry = MakeImage(w, h);
  if (water.Empty()) return dry;
  margin = std::max(margin, 0);
  // The wet pixels: water in the mask or anything short of inland in the field under them.
  std::vector<uint8_t> wet(static_cast<std::size_t>(w) * h, 0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) wet[static_cast<std::size_t>(y) * w + x] = water.At(x, y)[0] > 0;
  }
  if (!field.Empty()) {
    for (int sy = 0; sy < field.Height; ++sy) {
      const int y = static_cast<int>(static_cast<long long>(sy) * h / field.Height);
      for (int sx = 0; sx < field.Width; ++sx) {
        if (field.At(sx, sy)[0] < 255) wet[static_cast<std::size_t>(y) * w + static_cast<long long>(sx) * w / field.Width] = 1;
      }
    }
  }
  // Spread by the margin along the rows, then along the columns (a square of 2 margin + 1):
  // a running count of the wet pixels in the window.
  const auto wrap = [](int value, int size) { return ((value % size) + size) % size; };
  std::vector<uint8_t> rows(wet.size(), 0);
  for (int y = 0; y < h; ++y) {
    const uint8_t* line = &wet[static_cast<std::size_t>(y) * w];
    int count = 0;
    for (int k = -margin; k <= margin; ++k) count += line[wrap(k, w)];
    for (int x = 0; x < w; ++x) {
      rows[static_cast<std::size_t>(y) * w + x] = count > 0;
      count += line[wrap(x + margin + 1, w)] - line[wrap(x - margin, w)];
    }
  }
  for (int x = 0; x < w; ++x) {
    const auto at = [&](int y) { return rows[static_cast<std::size_t>(wrap(y, h)) * w + x]; };
    int count = 0;
    for (int k = -margin; k <= margin; ++k) count += at(k);
    for (int y = 0; y < h; ++y) {
      uint8_t* p = dry.At(x, y);
      p[0] = p[1] = p[2] = count > 0 ? 0 : 255;
      p[3] = 255;
      count += at(y + margin + 1) - at(y - margin);
    }
  }
  return dry;
}

}  // namespace content
