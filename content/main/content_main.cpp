// orbiqua-content: the converters of the content pipeline, one command per kind of
// output. content/build-content.sh calls them with the files of the unpacked packages;
// every failure is one line naming the file and the reason, and exit status 1.
#include "content/converters/constellation_file.h"
#include "content/converters/constellation_sources.h"
#include "content/converters/dds_writer.h"
#include "content/converters/earth_maps.h"
#include "content/converters/image.h"
#include "content/converters/kstars_catalogue.h"
#include "content/converters/manifest.h"
#include "content/converters/preview_picture.h"
#include "content/converters/scene_packs.h"
#include "content/converters/sprites.h"
#include "content/converters/star_catalogue.h"
#include "content/converters/tuning_values.h"

#include <vorbis/vorbisfile.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace content;

struct TFailure {
  std::string Line;
};

[[noreturn]] void Fail(const std::string& file, const std::string& reason) {
  throw TFailure{file + ": " + reason};
}

std::string ReadFile(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) Fail(path, "missing");
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (!in && !in.eof()) Fail(path, "cannot be read");
  return bytes.str();
}

// Writes beside the target and renames, so that a reader never sees half a file.
void WriteFile(const std::string& path, const std::string& bytes) {
  const std::string temporary = path + ".part";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) Fail(path, "cannot be written");
  }
  std::error_code ec;
  std::filesystem::rename(temporary, path, ec);
  if (ec) Fail(path, "cannot be written: " + ec.message());
}

TImage LoadImage(const std::string& path) {
  TImage image;
  std::string reason;
  if (!DecodeImage(ReadFile(path), image, reason)) Fail(path, "does not decode as an image: " + reason);
  return image;
}

int ParseSize(const std::string& text) {
  const int value = std::atoi(text.c_str());
  if (value < 4 || value > 16384 || (value & (value - 1)) != 0) Fail(text, "not a power of two from 4 to 16384");
  return value;
}

int PowerOfTwoAtMost(int value, int limit) {
  int p = 1;
  while (p * 2 <= value && p * 2 <= limit) p *= 2;
  // Round up when the next power is closer, within the limit.
  if (p * 2 <= limit && value - p > p * 2 - value) p *= 2;
  return p;
}

TBlockFormat ParseFormat(const std::string& text) {
  if (text == "bc1") return TBlockFormat::BC1;
  if (text == "bc3") return TBlockFormat::BC3;
  if (text == "bc4") return TBlockFormat::BC4;
  Fail(text, "unknown block format (bc1, bc3, bc4)");
}

std::string Join(const std::string& folder, const std::string& name) {
  return (std::filesystem::path(folder) / name).string();
}

// The ocean sphere of "Earth.SSS": fine enough that the land below never shows through.
constexpr int kOceanSlices = 512;

// The map tiles of the globe (day colour, clouds, normals) overlap their neighbours by 32
// pixels: each carries a 16-pixel border repeating the next tile's edge. Joined with the
// borders the map would show a repeated strip and a step at every join and at the date line.
constexpr int kMapTileBorder = 16;
// The cloud imagery has seams of its own along the date line and the prime meridian, where
// its cover steps from one column to the next.
constexpr double kCloudSeamLongitudes[] = {-180.0, 0.0};

// earth OUT WIDTH world*8 clouds*8 normals*8
void Earth(const std::vector<std::string>& args) {
  if (args.size() != 2 + 24) Fail("earth", "needs OUT WIDTH and 24 tiles");
  const std::string out = args[0];
  const int width = ParseSize(args[1]);
  std::vector<std::future<TImage>> loads;
  for (std::size_t i = 2; i < args.size(); ++i) loads.push_back(std::async(std::launch::async, LoadImage, args[i]));
  std::array<std::array<TImage, 8>, 3> tiles;
  for (std::size_t i = 0; i < loads.size(); ++i) tiles[i / 8][i % 8] = loads[i].get();
  std::array<TImage, 3> maps;
  for (int k = 0; k < 3; ++k) {
    std::string reason;
    if (!JoinTiles(tiles[k], maps[k], reason, kMapTileBorder)) Fail(args[2 + 8 * k], reason);
    if (maps[k].Width != 2 * maps[k].Height) Fail(args[2 + 8 * k], "tiles do not make a 2:1 map");
    if (k == 1) {
      for (double longitude : kCloudSeamLongitudes) {
        const int column = static_cast<int>(std::lround((longitude + 180.0) / 360.0 * maps[k].Width));
        SoftenSeam(maps[k], column, maps[k].Width / 128);
      }
    }
    maps[k] = ResizeImage(maps[k], width, width / 2);
    tiles[k] = {};
  }
  const TImage& world = maps[0];
  const TImage night = ExtractChannel(world, 3, true);
  const TImage water = WaterMaskFromDayColour(world);
  WriteFile(Join(out, "Earth_day.dds"), EncodeDds(world, TBlockFormat::BC1));
  WriteFile(Join(out, "Nightlights_01.dds"), EncodeDds(night, TBlockFormat::BC4, 0));
  WriteFile(Join(out, "Ocean_Poles_alpha.dds"), EncodeDds(water, TBlockFormat::BC4, 0));
  WriteFile(Join(out, "Clouds_01.dds"), EncodeDds(maps[1], TBlockFormat::BC4, 3));
  WriteFile(Join(out, "Earth_normal.dds"), EncodeDds(maps[2], TBlockFormat::BC1));
  WriteFile(Join(out, "EarthBaseZoomMap.tga"), EncodeTga(MakeZoomMap(water, night, 1024, 512)));
  std::string pack;
  if (!MakeEarthPack(water, kOceanSlices).SerializeToString(&pack)) Fail(pack::kEarthPack, "cannot be encoded");
  WriteFile(Join(out, pack::kEarthPack), pack);
}

// preview OUT WIDTH HEIGHT world*8: the front end's still picture of the globe (JPEG).
void Preview(const std::vector<std::string>& args) {
  if (args.size() != 3 + 8) Fail("preview", "needs OUT WIDTH HEIGHT and 8 tiles");
  const int width = std::atoi(args[1].c_str());
  const int height = std::atoi(args[2].c_str());
  if (width < 16 || height < 16 || width > 4096 || height > 4096) Fail(args[1], "not a picture size from 16 to 4096");
  std::array<TImage, 8> tiles;
  for (std::size_t i = 0; i < 8; ++i) tiles[i] = LoadImage(args[3 + i]);
  TImage map;
  std::string reason;
  if (!JoinTiles(tiles, map, reason, kMapTileBorder)) Fail(args[3], reason);
  // A map of 2048 x 1024 carries more than the picture can show.
  if (map.Width > 2048) map = ResizeImage(map, 2048, 1024);
  // Europe and Africa in the morning light.
  const std::string jpeg = EncodeJpeg(RenderGlobePicture(map, width, height, 20.0, 15.0), 90);
  if (jpeg.empty()) Fail(args[0], "cannot be encoded");
  WriteFile(args[0], jpeg);
}

// texture IN OUT FORMAT MAXWIDTH [CHANNEL]
void Texture(const std::vector<std::string>& args) {
  if (args.size() < 4 || args.size() > 5) Fail("texture", "needs IN OUT FORMAT MAXWIDTH [CHANNEL]");
  TImage image = LoadImage(args[0]);
  const TBlockFormat format = ParseFormat(args[2]);
  const int limit = ParseSize(args[3]);
  const int width = PowerOfTwoAtMost(image.Width, limit);
  const int height = std::max(1, PowerOfTwoAtMost(static_cast<int>(static_cast<long long>(image.Height) * width / image.Width), 16384));
  image = ResizeImage(image, width, height);
  WriteFile(args[1], EncodeDds(image, format, args.size() == 5 ? std::atoi(args[4].c_str()) : 0));
}

void Sprites(const std::vector<std::string>& args) {
  if (args.size() != 1) Fail("sprites", "needs OUT");
  WriteFile(Join(args[0], "Star01.dds"), EncodeDds(MakeStarSprite(64, 6.0f), TBlockFormat::BC3));
  WriteFile(Join(args[0], "Star02.dds"), EncodeDds(MakeStarSprite(64, 3.0f), TBlockFormat::BC3));
  WriteFile(Join(args[0], "Sun.dds"), EncodeDds(MakeSunGlow(512), TBlockFormat::BC3));
  WriteFile(Join(args[0], "Sunrays.dds"), EncodeDds(MakeSunRays(256, 256), TBlockFormat::BC3));
  WriteFile(Join(args[0], "Sea_bump01.dds"), EncodeDds(MakeWaveNormals(256), TBlockFormat::BC1));
}

std::vector<TCatalogueStar> LoadStars(const std::string& named, const std::string& unnamed) {
  std::vector<TCatalogueStar> stars;
  for (const std::string& path : {named, unnamed}) {
    TCatalogueReadResult read = ReadKStarsCatalogue(ReadFile(path));
    if (!read.Error.empty()) Fail(path, "does not decode as a star catalogue: " + read.Error);
    if (read.Skipped) std::cerr << path << ": " << read.Skipped << " records skipped\n";
    stars.insert(stars.end(), read.Stars.begin(), read.Stars.end());
  }
  return stars;
}

void Stars(const std::vector<std::string>& args) {
  if (args.size() != 3) Fail("stars", "needs OUT NAMED UNNAMED");
  const std::vector<TCatalogueStar> stars = LoadStars(args[1], args[2]);
  if (stars.empty()) Fail(args[1], "holds no star");
  WriteFile(args[0], WriteStarCatalogue(stars));
  std::cerr << "stars.bin: " << stars.size() << " stars\n";
}

template <class T>
T Report(const std::string& path, TParsed<T> parsed) {
  if (parsed.Skipped) std::cerr << path << ": " << parsed.Skipped << " lines skipped\n";
  return std::move(parsed.Value);
}

// constellations OUT NAMED UNNAMED CROSSID NAMES FIGURES1 FIGURES2 BOUNDARIES
void Constellations(const std::vector<std::string>& args) {
  if (args.size() != 8) Fail("constellations", "needs OUT NAMED UNNAMED CROSSID NAMES FIGURES1 FIGURES2 BOUNDARIES");
  const std::vector<TCatalogueStar> stars = LoadStars(args[1], args[2]);
  const auto crossId = Report(args[3], ParseCrossIdentification(ReadFile(args[3])));
  const auto names = Report(args[4], ParseConstellationNames(ReadFile(args[4])));
  const auto set1 = Report(args[5], ParseFigures(ReadFile(args[5])));
  const auto set2 = Report(args[6], ParseFigures(ReadFile(args[6])));
  const auto boundaries = Report(args[7], ParseBoundaries(ReadFile(args[7])));
  if (crossId.empty()) Fail(args[3], "holds no identification");
  if (set1.empty()) Fail(args[5], "holds no figure");
  if (boundaries.empty()) Fail(args[7], "holds no boundary");
  const TConstellationBuild build = BuildConstellations(set1, set2, names, boundaries, crossId, stars);
  WriteFile(args[0], WriteConstellationFile(build.Constellations));
  std::cerr << "constellations.bin: " << build.Constellations.size() << " constellations, " << build.MissingStars
            << " figure segments without catalogue stars\n";
}

void Packs(const std::vector<std::string>& args) {
  if (args.size() != 2) Fail("packs", "needs OUT SLICES");
  const int slices = ParseSize(args[1]);
  const std::pair<const char*, ScenePack::Scene> packs[] = {
      {pack::kCloudsPack, MakeCloudsPack(slices)},     {pack::kAtmospherePack, MakeAtmospherePack(slices / 2)},
      {pack::kSunPack, MakeSunPack()},                 {pack::kSpacePack, MakeSpacePack(false)},
      {pack::kLowSpacePack, MakeSpacePack(true)},      {pack::kPlanetsPack, MakePlanetsPack()}};
  for (const auto& [name, scene] : packs) {
    std::string bytes;
    if (!scene.SerializeToString(&bytes)) Fail(name, "cannot be encoded");
    WriteFile(Join(args[0], name), bytes);
  }
}

void Values(const std::vector<std::string>& args) {
  if (args.size() != 3) Fail("values", "needs OUT BASE ADDITIONS");
  const std::string additions = ReadFile(args[2]);
  const std::string merged = MergeTuningFiles(ReadFile(args[1]), additions);
  std::vector<std::string> problems;
  if (!CheckTuningFile(merged, additions, problems)) Fail(args[2], problems.front());
  WriteFile(args[0], merged);
}

void Credits(const std::vector<std::string>& args) {
  if (args.size() != 2) Fail("credits", "needs MANIFEST OUT");
  std::vector<TSource> sources;
  std::string error;
  if (!ParseManifest(ReadFile(args[0]), sources, error)) Fail(args[0], error);
  WriteFile(args[1], MakeCredits(sources));
}

void CheckImage(const std::vector<std::string>& args) {
  for (const std::string& path : args) LoadImage(path);
}

void CheckOgg(const std::vector<std::string>& args) {
  for (const std::string& path : args) {
    ReadFile(path);
    OggVorbis_File file;
    if (ov_fopen(path.c_str(), &file) != 0) Fail(path, "does not decode as Ogg Vorbis");
    const double seconds = ov_time_total(&file, -1);
    ov_clear(&file);
    if (!(seconds > 0)) Fail(path, "holds no sound");
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::map<std::string, std::function<void(const std::vector<std::string>&)>> commands = {
      {"earth", Earth},   {"texture", Texture}, {"sprites", Sprites},         {"stars", Stars},
      {"packs", Packs},   {"values", Values},   {"constellations", Constellations},
      {"credits", Credits}, {"check-image", CheckImage}, {"check-ogg", CheckOgg}, {"preview", Preview}};
  if (argc < 2 || !commands.count(argv[1])) {
    std::fprintf(stderr, "usage: orbiqua-content COMMAND ARGS...; commands:");
    for (const auto& entry : commands) std::fprintf(stderr, " %s", entry.first.c_str());
    std::fprintf(stderr, "\n");
    return 2;
  }
  try {
    commands.at(argv[1])(std::vector<std::string>(argv + 2, argv + argc));
  } catch (const TFailure& failure) {
    std::fprintf(stderr, "orbiqua-content: %s\n", failure.Line.c_str());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orbiqua-content: %s: %s\n", argv[1], e.what());
    return 1;
  }
  return 0;
}
