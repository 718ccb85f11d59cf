// Draws the program's icon: the Earth as a lit globe seen from space, from the day map of
// the built content, into square PNG files with a transparent background.
//
//   orbiqua-globe-icon DAY_MAP OUT_FOLDER SIZE...
//
// writes OUT_FOLDER/<SIZE>x<SIZE>/apps/orbiqua.png for each size (the layout of an icon
// theme). A day map that is missing or cannot be read gives a plain blue globe, so that a
// build without content still installs an icon; the reason is printed.
#include <Magick++.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
// The place under the viewer: Africa and Europe, tilted a little towards the north.
constexpr double kCentreLongitude = 15.0 * kPi / 180.0;
constexpr double kCentreLatitude = 20.0 * kPi / 180.0;
// The ocean's colour where the day map is dark (the renderer draws the water apart).
constexpr double kOcean[3] = {0.05, 0.18, 0.45};
constexpr double kAtmosphere[3] = {0.45, 0.7, 1.0};

struct Map {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;

  void Sample(double u, double v, double out[3]) const {
    if (rgb.empty()) {
      for (int c = 0; c < 3; ++c) out[c] = 0.0;
      return;
    }
    const double x = u * width - 0.5;
    const double y = std::clamp(v * height - 0.5, 0.0, height - 1.0);
    const int x0 = static_cast<int>(std::floor(x));
    const int y0 = static_cast<int>(std::floor(y));
    const double fx = x - x0;
    const double fy = y - y0;
    auto at = [&](int px, int py, int c) {
      px = ((px % width) + width) % width;  // the map wraps round in longitude
      py = std::clamp(py, 0, height - 1);
      return rgb[(static_cast<size_t>(py) * width + px) * 3 + c] / 255.0;
    };
    for (int c = 0; c < 3; ++c) {
      const double top = at(x0, y0, c) * (1 - fx) + at(x0 + 1, y0, c) * fx;
      const double bottom = at(x0, y0 + 1, c) * (1 - fx) + at(x0 + 1, y0 + 1, c) * fx;
      out[c] = top * (1 - fy) + bottom * fy;
    }
  }
};

Map ReadDayMap(const std::string& path) {
  Map map;
  try {
    Magick::Image image;
    image.read(path);
    // The icon is at most 256 pixels wide: a map of 1024 columns is more than enough.
    image.filterType(Magick::LanczosFilter);
    image.resize(Magick::Geometry("1024x512!"));
    map.width = static_cast<int>(image.columns());
    map.height = static_cast<int>(image.rows());
    map.rgb.resize(static_cast<size_t>(map.width) * map.height * 3);
    image.write(0, 0, map.width, map.height, "RGB", Magick::CharPixel, map.rgb.data());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orbiqua-globe-icon: no day map (%s); drawing a plain globe\n", e.what());
    map = Map();
  }
  return map;
}

// The globe's colour at a point of the disc (x, y in -1..1, inside the unit circle).
void GlobeColour(const Map& map, double x, double y, double out[3]) {
  const double z = std::sqrt(std::max(0.0, 1.0 - x * x - y * y));
  // Turn the view's point into the Earth's frame: tilt about the horizontal axis.
  const double wy = y * std::cos(kCentreLatitude) + z * std::sin(kCentreLatitude);
  const double wz = -y * std::sin(kCentreLatitude) + z * std::cos(kCentreLatitude);
  const double latitude = std::asin(std::clamp(wy, -1.0, 1.0));
  const double longitude = kCentreLongitude + std::atan2(x, wz);
  double u = (longitude + kPi) / (2 * kPi);
  u -= std::floor(u);
  const double v = (kPi / 2 - latitude) / kPi;
  double day[3];
  map.Sample(u, v, day);
  const double luminance = 0.3 * day[0] + 0.59 * day[1] + 0.11 * day[2];
  const double water = std::clamp(1.0 - luminance / 0.12, 0.0, 1.0);
  // The sun stands at the upper left, a little in front.
  const double lx = -0.55, ly = 0.45, lz = 0.70;
  const double lit = std::max(0.0, (x * lx + y * ly + z * lz) / std::sqrt(lx * lx + ly * ly + lz * lz));
  const double shade = 0.18 + 0.95 * lit;
  const double rim = std::pow(1.0 - z, 3.0) * 0.8;
  for (int c = 0; c < 3; ++c) {
    const double surface = day[c] * (1 - water) + kOcean[c] * water;
    out[c] = std::clamp(surface * shade * (1 - rim) + kAtmosphere[c] * rim * (0.3 + 0.7 * lit), 0.0, 1.0);
  }
}

std::vector<unsigned char> DrawIcon(const Map& map, int size) {
  constexpr int kSamples = 4;  // per side of a pixel: smooth edges
  const double radius = 0.94;
  std::vector<unsigned char> rgba(static_cast<size_t>(size) * size * 4, 0);
  for (int py = 0; py < size; ++py) {
    for (int px = 0; px < size; ++px) {
      double sum[3] = {0, 0, 0};
      int covered = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const double x = ((px + (sx + 0.5) / kSamples) / size * 2 - 1) / radius;
          const double y = (1 - (py + (sy + 0.5) / kSamples) / size * 2) / radius;
          if (x * x + y * y > 1.0) continue;
          double colour[3];
          GlobeColour(map, x, y, colour);
          for (int c = 0; c < 3; ++c) sum[c] += colour[c];
          ++covered;
        }
      }
      if (covered == 0) continue;
      unsigned char* out = &rgba[(static_cast<size_t>(py) * size + px) * 4];
      for (int c = 0; c < 3; ++c) out[c] = static_cast<unsigned char>(std::lround(sum[c] / covered * 255.0));
      out[3] = static_cast<unsigned char>(std::lround(255.0 * covered / (kSamples * kSamples)));
    }
  }
  return rgba;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: orbiqua-globe-icon DAY_MAP OUT_FOLDER SIZE...\n");
    return 2;
  }
  Magick::InitializeMagick(argv[0]);
  const Map map = ReadDayMap(argv[1]);
  for (int i = 3; i < argc; ++i) {
    const int size = std::atoi(argv[i]);
    if (size < 16 || size > 1024) {
      std::fprintf(stderr, "orbiqua-globe-icon: size %s is not between 16 and 1024\n", argv[i]);
      return 2;
    }
    const std::filesystem::path folder =
        std::filesystem::path(argv[2]) / (std::to_string(size) + "x" + std::to_string(size)) / "apps";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const std::vector<unsigned char> rgba = DrawIcon(map, size);
    try {
      Magick::Image icon;
      icon.read(size, size, "RGBA", Magick::CharPixel, rgba.data());
      icon.magick("PNG");
      icon.write((folder / "orbiqua.png").string());
    } catch (const std::exception& e) {
      std::fprintf(stderr, "orbiqua-globe-icon: cannot write %s: %s\n", (folder / "orbiqua.png").c_str(), e.what());
      return 1;
    }
  }
  return 0;
}
