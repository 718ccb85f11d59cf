// orbiqua-content: the converters of the content pipeline, one command per kind of
// output. content/build-content.sh calls them with the files of the unpacked packages;
// every failure is one line naming the file and the reason, and exit status 1.
#include "content/converters/cloud_caps.h"
#include "content/converters/coast_tiles.h"
#include "content/converters/coastlines.h"
#include "content/converters/constellation_file.h"
#include "content/converters/constellation_sources.h"
#include "content/converters/dds_writer.h"
#include "content/converters/earth_maps.h"
#include "content/converters/ground_detail.h"
#include "content/converters/image.h"
#include "content/converters/kstars_catalogue.h"
#include "content/converters/ac3d_model.h"
#include "content/converters/animals.h"
#include "content/converters/corals.h"
#include "content/converters/people.h"
#include "content/converters/trees.h"
#include "content/converters/landmarks.h"
#include "content/converters/pole_markers.h"
#include "content/converters/zip_archive.h"
#include "content/converters/manifest.h"
#include "content/converters/model.h"
#include "content/converters/plane_zones.h"
#include "content/converters/preview_picture.h"
#include "content/converters/scene_packs.h"
#include "content/converters/sky_parts.h"
#include "content/converters/sprites.h"
#include "content/converters/star_catalogue.h"
#include "content/converters/tuning_values.h"
#include "content/converters/vehicle_packs.h"
#include "content/converters/zoom_map.h"

#include <zlib.h>

#include <vorbis/vorbisfile.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <map>
#include <set>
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

// The map tiles of the globe (day colour, clouds, normals) overlap their neighbours by 32
// pixels: each carries a 16-pixel border repeating the next tile's edge. Joined with the
// borders the map would show a repeated strip and a step at every join and at the date line.
constexpr int kMapTileBorder = 16;
// The cloud imagery has seams of its own along the date line and the prime meridian, where
// its cover steps from one column to the next.
constexpr double kCloudSeamLongitudes[] = {-180.0, 0.0};

// The coast's distance field: twice the maps' width, up to this, and the distance it holds
// on either side of the coast, in its pixels.
constexpr int kCoastFieldMaxWidth = 8192;
constexpr float kCoastFieldBand = 4.0f;

// The ocean leaves out its quads over the land farther than this from any water (the water
// mask's or the coast field's): one of its own quads, 16 pixels of the default maps, which
// the levels of the maps that the whole globe is drawn with (up to the third, near its
// rim) do not reach across, so that no coast mixes into them. There the ocean would only
// be shaded to be discarded.
constexpr double kOceanDryMarginDegrees = 1.40625;

// The coast's signed distance field (kCoastFieldBand pixels each side) from a binned
// shoreline file, at twice the map's width.
TImage LoadCoastField(const std::string& path, int mapWidth) {
  TShorelines shorelines;
  std::string reason;
  if (!ReadShorelines(path, shorelines, reason)) Fail(path, "does not read as binned shorelines: " + reason);
  const int width = std::min(2 * mapWidth, kCoastFieldMaxWidth);
  return CoastDistanceField(shorelines, width, width / 2, kCoastFieldBand);
}

// earth OUT WIDTH SURFACE_WIDTH world*8 clouds*8 normals*8 OCEAN_DEPTH [SHORELINES [PLANE_ZONES]]:
// the day map and the normal map are SURFACE_WIDTH wide, the other maps WIDTH; the
// airplanes' zones ("PlaneZones.txt") mark their airports on the zoom map; the reefs (the
// corals' places) go into the shallow water's map beside the shelves.
void Earth(const std::vector<std::string>& args) {
  constexpr std::size_t kTiles = 3;  // the first tile's argument
  if (args.size() < kTiles + 24 + 1 || args.size() > kTiles + 24 + 3) {
    Fail("earth", "needs OUT WIDTH SURFACE_WIDTH, 24 tiles, the ocean-depth map and optionally the binned shorelines and "
                  "the airplanes' zones");
  }
  const bool hasShorelines = args.size() >= kTiles + 24 + 2;
  const std::string zonesText = args.size() == kTiles + 24 + 3 ? ReadFile(args.back()) : std::string();
  const std::string out = args[0];
  const int width = ParseSize(args[1]);
  const int surfaceWidth = ParseSize(args[2]);
  std::vector<std::future<TImage>> loads;
  for (std::size_t i = kTiles; i < kTiles + 24 + 1; ++i) loads.push_back(std::async(std::launch::async, LoadImage, args[i]));
  std::future<TImage> coastField;
  if (hasShorelines) coastField = std::async(std::launch::async, LoadCoastField, args[kTiles + 24 + 1], width);
  std::array<std::array<TImage, 8>, 3> tiles;
  for (std::size_t i = 0; i < 24; ++i) tiles[i / 8][i % 8] = loads[i].get();
  const std::string& depthPath = args[kTiles + 24];
  const TImage depth = loads[24].get();
  if (depth.Width != 2 * depth.Height) Fail(depthPath, "is not a 2:1 map");
  // The day colour and the relief at the surface maps' width, the clouds at the others'.
  std::array<TImage, 3> maps;
  TImage surfaceDay;
  for (int k = 0; k < 3; ++k) {
    std::string reason;
    if (!JoinTiles(tiles[k], maps[k], reason, kMapTileBorder)) Fail(args[kTiles + 8 * k], reason);
    if (maps[k].Width != 2 * maps[k].Height) Fail(args[kTiles + 8 * k], "tiles do not make a 2:1 map");
    if (k == 1) {
      for (double longitude : kCloudSeamLongitudes) {
        const int column = static_cast<int>(std::lround((longitude + 180.0) / 360.0 * maps[k].Width));
        SoftenSeam(maps[k], column, maps[k].Width / 128);
      }
    }
    if (k == 0) surfaceDay = ResizeImage(maps[k], surfaceWidth, surfaceWidth / 2);
    maps[k] = ResizeImage(maps[k], k == 2 ? surfaceWidth : width, (k == 2 ? surfaceWidth : width) / 2);
    tiles[k] = {};
  }
  const TImage& world = maps[0];
  const TImage night = ExtractChannel(world, 3, true);
  const TWaterMaps waterMaps = MakeWaterMaps(world, depth);
  const TImage& water = waterMaps.Water;
  // The day map's coast is lifted along the water that its own pixels show.
  if (surfaceDay.Width == world.Width) {
    LiftCoastalLand(surfaceDay, water);
  } else {
    LiftCoastalLand(surfaceDay, MakeWaterMaps(surfaceDay, depth).Water);
  }
  WriteFile(Join(out, "Earth_day.dds"), EncodeDds(surfaceDay, TBlockFormat::BC1));
  surfaceDay = {};
  WriteFile(Join(out, "Nightlights_01.dds"), EncodeDds(night, TBlockFormat::BC4, 0));
  WriteFile(Join(out, pack::kWaterMaskTexture), EncodeDds(water, TBlockFormat::BC4, 0));
  // The shallow water changes slowly: half the maps' width is plenty. The shelves and the
  // reefs share one texture, so that the ocean reads both at once. The shelves reach a few
  // of the smaller map's pixels onto the land, where the ocean's reads at the coast filter.
  {
    TImage shelves = waterMaps.Shallow;
    CarryShallowOntoLand(shelves, water, 8);
    TImage shallow = ResizeImage(shelves, width / 2, width / 4);
    const TImage reefs = MakeReefMask(shallow.Width, shallow.Height);
    for (std::size_t k = 0; k < shallow.Pixels.size(); k += 4) shallow.Pixels[k + 1] = reefs.Pixels[k];
    WriteFile(Join(out, pack::kOceanDepthTexture), EncodeDds(shallow, TBlockFormat::BC5, 0));
  }
  // The cloud imagery stops short of the poles: its caps are filled and fade out.
  FillPolarCloudCaps(maps[1], 3);
  WriteFile(Join(out, "Clouds_01.dds"), EncodeDds(maps[1], TBlockFormat::BC4, 3));
  WriteFile(Join(out, "Earth_normal.dds"), EncodeDds(maps[2], TBlockFormat::BC1));
  int skippedZones = 0;
  const std::vector<TZoomPlace> places = ZoomPlaces(zonesText, skippedZones);
  if (skippedZones) std::cerr << args.back() << ": " << skippedZones << " zones skipped\n";
  WriteFile(Join(out, "EarthBaseZoomMap.tga"), EncodeTga(MakeLifeZoomMap(water, places, 1024, 512)));
  // The land is drawn wherever the coast's field has land too, so that its coast, drawn up
  // close, always has ground under it; over the water mask's sea the ocean hides it.
  TImage landWater = water;
  TImage field;
  if (coastField.valid()) {
    field = coastField.get();
    TCoastTiles tiles;
    std::string reason;
    if (!TileCoastField(field, tiles, reason)) Fail(pack::kCoastFieldTexture, reason);
    WriteFile(Join(out, pack::kCoastFieldTexture), EncodeGreyPng(tiles.Tiles));
    WriteFile(Join(out, pack::kCoastIndexTexture), EncodePng(tiles.Index));
    const TImage under = LandUnderField(field, water.Width, water.Height);
    for (std::size_t i = 0; i < landWater.Pixels.size(); i += 4) {
      if (under.Pixels[i] == 0) landWater.Pixels[i] = landWater.Pixels[i + 1] = landWater.Pixels[i + 2] = 0;
    }
  }
  std::string pack;
  const int dryMargin = static_cast<int>(std::ceil(kOceanDryMarginDegrees / 360.0 * water.Width));
  if (!MakeEarthPack(landWater, kOceanSlices, OceanDryMap(water, field, dryMargin)).SerializeToString(&pack)) {
    Fail(pack::kEarthPack, "cannot be encoded");
  }
  WriteFile(Join(out, pack::kEarthPack), pack);
}

// ground-detail OUT SIZE DESERT GRASSLAND SAVANNA FOREST SNOW ROCK TOWN: the tiling detail
// of the ground up close and of the towns' lights.
void GroundDetail(const std::vector<std::string>& args) {
  if (args.size() != 2 + kGroundCovers + 1) Fail("ground-detail", "needs OUT SIZE, six ground pictures and a town picture");
  const int size = ParseSize(args[1]);
  std::array<TImage, kGroundCovers> covers;
  for (int c = 0; c < kGroundCovers; ++c) covers[c] = LoadImage(args[2 + c]);
  const std::array<TImage, 2> detail = MakeGroundDetail(covers, LoadImage(args[2 + kGroundCovers]), size);
  for (int k = 0; k < 2; ++k) {
    const std::string png = EncodePng(detail[k]);
    if (png.empty()) Fail(pack::kGroundDetailTextures[k], "cannot be encoded");
    WriteFile(Join(args[0], pack::kGroundDetailTextures[k]), png);
  }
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

// sky-parts IN OUTDIR MAXWIDTH: the sky map's three parts ("Milkyway01.dds" to
// "Milkyway03.dds"), at most MAXWIDTH texels across the whole sky.
void SkyParts(const std::vector<std::string>& args) {
  if (args.size() != 3) Fail("sky-parts", "needs IN OUTDIR MAXWIDTH");
  const TImage map = LoadImage(args[0]);
  const auto parts = MakeSkyPartLevels(map, ParseSize(args[2]));
  for (int part = 0; part < kSkyParts; ++part) {
    WriteFile(Join(args[1], SkyPartTextureName(part)), EncodeDdsLevels(parts[part], TBlockFormat::BC1));
  }
}

void Sprites(const std::vector<std::string>& args) {
  if (args.size() != 1) Fail("sprites", "needs OUT");
  WriteFile(Join(args[0], "Star01.dds"), EncodeDds(MakeStarSprite(64, 6.0f), TBlockFormat::BC3));
  WriteFile(Join(args[0], "Star02.dds"), EncodeDds(MakeStarSprite(64, 3.0f), TBlockFormat::BC3));
  WriteFile(Join(args[0], "Sun.dds"), EncodeDds(MakeSunGlow(512), TBlockFormat::BC3));
  WriteFile(Join(args[0], "Sunrays.dds"), EncodeDds(MakeSunRays(256, 256), TBlockFormat::BC3));
  // Every fragment of the ocean reads the wave normals three times: in plain pixels (256 KiB).
  WriteFile(Join(args[0], "Sea_bump01.dds"), EncodePlainDds(MakeWaveNormals(256)));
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
      // The cloud shells find their levels along the line of sight: the mesh only carries
      // them and the light scattered in front of them, as finely as the atmosphere's.
      {pack::kCloudsPack, MakeCloudsPack(slices / 2)}, {pack::kAtmospherePack, MakeAtmospherePack(slices / 2)},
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

// landmarks OUT ZEROAD_ZIP FLIGHTGEAR_SCENERY: "Rirodoz.SSS" from 0 A.D.'s art archive and
// FlightGear's scenery folder (the one holding "Models/").
void LandmarksCommand(const std::vector<std::string>& args) {
  if (args.size() != 3) Fail("landmarks", "needs OUT ZEROAD_ZIP FLIGHTGEAR_SCENERY");
  std::error_code ec;
  if (!std::filesystem::is_regular_file(args[1], ec)) Fail(args[1], "missing");
  CZipArchive zip(args[1]);
  if (!zip.IsOpen()) Fail(args[1], "cannot be opened as a zip archive");
  TLandmarkSources sources;
  sources.zeroAd = &zip;
  sources.flightGearRoot = args[2];
  sources.readAc3d = [](const std::string& path, const std::string& prefix, const std::vector<std::string>& drop) {
    TAc3dOptions options;
    options.dropObjects = drop;
    options.maxTextureSize = 512;
    return ReadAc3dModel(path, prefix, options);
  };
  std::vector<std::string> report;
  const ScenePack::Scene scene = MakeLandmarksPack(sources, report);
  for (const std::string& line : report) std::cerr << kLandmarksPack << ": " << line << "\n";
  std::string bytes;
  if (!scene.SerializeToString(&bytes)) Fail(kLandmarksPack, "cannot be encoded");
  WriteFile(args[0], bytes);
}

// animals|trees|corals|people OUT ZEROAD_ZIP: the living things of the globe from 0 A.D.'s
// art archive: "Animals.SSS", "Trees.SSS", "Corals.SSS" (the corals are made here and take
// only their textures from the archive), "People.SSS".
void LivingPackCommand(const std::string& command, const std::vector<std::string>& args) {
  if (args.size() != 2) Fail(command, "needs OUT ZEROAD_ZIP");
  std::error_code ec;
  if (!std::filesystem::is_regular_file(args[1], ec)) Fail(args[1], "missing");
  CZipArchive zip(args[1]);
  if (!zip.IsOpen()) Fail(args[1], "cannot be opened as a zip archive");
  std::vector<std::string> report;
  const char* pack = command == "animals"  ? kAnimalsPack
                     : command == "trees"  ? kTreesPack
                     : command == "people" ? kPeoplePack
                                           : kCoralsPack;
  const ScenePack::Scene scene = command == "animals"  ? MakeAnimalsPack(zip, report)
                                 : command == "trees"  ? MakeTreesPack(zip, report)
                                 : command == "people" ? MakePeoplePack(zip, report)
                                                       : MakeCoralsPack(zip, report);
  for (const std::string& line : report) std::cerr << pack << ": " << line << "\n";
  std::string bytes;
  if (!scene.SerializeToString(&bytes)) Fail(pack, "cannot be encoded");
  WriteFile(args[0], bytes);
  std::cerr << pack << ": " << scene.geomobject_size() << " objects, " << bytes.size() / 1024 << " KiB\n";
}

// pole-markers OUT FONT: "Pole_stars.SSS", its letters drawn in the font.
void PoleMarkersCommand(const std::vector<std::string>& args) {
  if (args.size() != 2) Fail("pole-markers", "needs OUT FONT");
  ReadFile(args[1]);
  std::string bytes;
  if (!MakePoleMarkersPack(args[1]).SerializeToString(&bytes)) Fail(kPoleMarkersPack, "cannot be encoded");
  WriteFile(args[0], bytes);
}

// One line per object with triangles: its name, parent, triangle count and size (x, y, z).
void PrintPackSummary(const std::string& pack, const ScenePack::Scene& scene) {
  for (const ScenePack::GeomObject& object : scene.geomobject()) {
    if (object.meshframe_size() == 0) continue;
    int triangles = 0;
    float low[3] = {1e30f, 1e30f, 1e30f}, high[3] = {-1e30f, -1e30f, -1e30f};
    for (const ScenePack::Mesh& mesh : object.meshframe(0).mesh()) {
      triangles += mesh.numindices() / 3;
      const std::size_t stride = mesh.numvertices() > 0 ? mesh.vertices().size() / static_cast<std::size_t>(mesh.numvertices()) : 0;
      for (int v = 0; stride >= 12 && v < mesh.numvertices(); ++v) {
        float p[3];
        std::memcpy(p, mesh.vertices().data() + static_cast<std::size_t>(v) * stride, 12);
        for (int k = 0; k < 3; ++k) low[k] = std::min(low[k], p[k]), high[k] = std::max(high[k], p[k]);
      }
    }
    if (object.object().name().rfind("bb2_", 0) == 0) continue;
    std::fprintf(stderr, "%s: %s%s%s: %d triangles, %.1f x %.1f x %.1f\n", pack.c_str(), object.object().name().c_str(),
                 object.object().parentname().empty() ? "" : " under ", object.object().parentname().c_str(), triangles,
                 high[0] - low[0], high[1] - low[1], high[2] - low[2]);
  }
  std::fprintf(stderr, "%s: %d materials, %d textures, %d routes\n", pack.c_str(), scene.material_size(),
               scene.textureimage_size(), scene.spline_size());
}

// Writes the light maps of the model's textures that take one ("<texture>_Light.dds").
void WriteLightMaps(const std::string& out, const TModel& model, const std::map<std::string, TImage>& images) {
  for (const auto& [texture, lightMap] : LightMapNames(model)) {
    const auto image = images.find(texture);
    if (image == images.end()) continue;
    TImage light = MakeWindowLightMap(image->second);
    if (light.Width > 1024 || light.Height > 1024) light = ResizeImage(light, std::min(light.Width, 1024), std::min(light.Height, 1024));
    WriteFile(Join(out, lightMap), EncodeDds(light, TBlockFormat::BC1));
  }
}

// planes OUT GROUP=FILE.ac:LENGTH...: "planes.SSS", "Planes_contrail.dds" and the light maps.
void Planes(const std::vector<std::string>& args) {
  if (args.size() < 2) Fail("planes", "needs OUT and GROUP=FILE.ac:LENGTH...");
  std::vector<TPlaneSource> sources;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::size_t eq = args[i].find('='), colon = args[i].rfind(':');
    if (eq == std::string::npos || colon == std::string::npos || colon < eq) Fail(args[i], "not GROUP=FILE.ac:LENGTH");
    const float length = std::strtof(args[i].c_str() + colon + 1, nullptr);
    if (!(length > 0 && length < 1000)) Fail(args[i], "a length from 0 to 1000 scene units");
    sources.push_back({args[i].substr(0, eq), args[i].substr(eq + 1, colon - eq - 1), length});
  }
  std::map<std::string, TImage> images;
  TModel model;
  try {
    model = MakePlanesModel(sources, &images);
  } catch (const std::exception& e) {
    Fail("planes", e.what());
  }
  ScenePack::Scene scene;
  AddModel(scene, model);
  std::string bytes;
  if (!scene.SerializeToString(&bytes)) Fail(kPlanesPack, "cannot be encoded");
  WriteFile(Join(args[0], kPlanesPack), bytes);
  PrintPackSummary(kPlanesPack, scene);
  WriteFile(Join(args[0], kContrailTexture), EncodeDds(MakeContrailImage(256, 64), TBlockFormat::BC3));
  WriteLightMaps(args[0], model, images);
}

// ships OUT WIDTH WORLD*8 NODE=FILE.ac:LENGTH[:DROP,DROP...]...: "ships.SSS" and light maps.
void Ships(const std::vector<std::string>& args) {
  if (args.size() < 11) Fail("ships", "needs OUT WIDTH, 8 world tiles and NODE=FILE.ac:LENGTH[:DROP,...]...");
  const int width = ParseSize(args[1]);
  std::array<TImage, 8> tiles;
  for (std::size_t i = 0; i < 8; ++i) tiles[i] = LoadImage(args[2 + i]);
  TImage world;
  std::string reason;
  if (!JoinTiles(tiles, world, reason, kMapTileBorder)) Fail(args[2], reason);
  const TImage water = WaterMaskFromDayColour(ResizeImage(world, width, width / 2));
  std::vector<TShipSource> sources;
  for (std::size_t i = 10; i < args.size(); ++i) {
    const std::string& a = args[i];
    const std::size_t eq = a.find('=');
    if (eq == std::string::npos) Fail(a, "not NODE=FILE.ac:LENGTH[:DROP,...]");
    std::vector<std::string> parts;
    std::stringstream rest(a.substr(eq + 1));
    for (std::string part; std::getline(rest, part, ':');) parts.push_back(part);
    if (parts.size() < 2) Fail(a, "not NODE=FILE.ac:LENGTH[:DROP,...]");
    TShipSource source;
    source.node = a.substr(0, eq);
    source.acPath = parts[0];
    source.length = std::strtof(parts[1].c_str(), nullptr);
    if (!(source.length > 0 && source.length < 1000)) Fail(a, "a length from 0 to 1000 scene units");
    if (parts.size() > 2) {
      std::stringstream drops(parts[2]);
      for (std::string d; std::getline(drops, d, ',');) source.dropObjects.push_back(d);
    }
    sources.push_back(source);
  }
  // The ships sail on the ocean's surface ("Ships.Radius" in content/values.txt).
  constexpr float kSailRadius = pack::kEarthRadius * 1.0002f;
  std::map<std::string, TImage> images;
  ScenePack::Scene scene;
  TModel lights;
  try {
    scene = MakeShipsPack(sources, DefaultShipRoutes(), water, kSailRadius, 1.0, &images);
  } catch (const std::exception& e) {
    Fail("ships", e.what());
  }
  std::string bytes;
  if (!scene.SerializeToString(&bytes)) Fail(kShipsPack, "cannot be encoded");
  WriteFile(Join(args[0], kShipsPack), bytes);
  // The renderer gives every wake the look of "ship_waves.png".
  WriteFile(Join(args[0], "ship_waves.png"), EncodePng(MakeWakeImage()));
  PrintPackSummary(kShipsPack, scene);
  // The light maps of the materials that take one, read back from the pack.
  for (const ScenePack::Material& m : scene.material()) {
    TModelMaterial material;
    material.name = m.name();
    for (const ScenePack::TextureMap& map : m.texturemap()) {
      material.maps.push_back({map.typename_(), map.texture_size() ? map.texture(0) : std::string()});
    }
    lights.materials.push_back(material);
  }
  WriteLightMaps(args[0], lights, images);
}

// zones OUT APT.DAT.GZ TRAFFIC.xml...: "PlaneZones.txt".
void Zones(const std::vector<std::string>& args) {
  if (args.size() < 3) Fail("zones", "needs OUT APT.DAT.GZ and traffic files");
  TRouteCounts counts;
  for (std::size_t i = 2; i < args.size(); ++i) {
    std::string reason;
    if (!CountTrafficFlights(ReadFile(args[i]), counts, reason)) Fail(args[i], "does not read as traffic: " + reason);
  }
  std::set<std::string> wanted;
  for (const auto& entry : counts) {
    wanted.insert(entry.first.first);
    wanted.insert(entry.first.second);
  }
  ReadFile(args[1]);
  gzFile in = gzopen(args[1].c_str(), "rb");
  if (in == nullptr) Fail(args[1], "cannot be read");
  TAirportReader reader(wanted);
  std::string pending;
  char buffer[1 << 16];
  int n;
  while ((n = gzread(in, buffer, sizeof buffer)) > 0) {
    pending.append(buffer, static_cast<std::size_t>(n));
    std::size_t start = 0, end;
    while ((end = pending.find('\n', start)) != std::string::npos) {
      reader.Line(pending.substr(start, end - start));
      start = end + 1;
    }
    pending.erase(0, start);
  }
  const bool failed = n < 0;
  gzclose(in);
  if (failed) Fail(args[1], "does not decompress");
  reader.Line(pending);
  const std::map<std::string, TAirport> airports = reader.Finish();
  const std::vector<TPlaneZone> zones = MakePlaneZones(airports, counts);
  if (zones.size() < 2) Fail(args[1], "gives fewer than two zones");
  WriteFile(args[0], WritePlaneZones(zones));
  std::cerr << kPlaneZonesFile << ": " << zones.size() << " zones from " << counts.size() << " routes between "
            << airports.size() << " airports\n";
}

}  // namespace

int main(int argc, char** argv) {
  const std::map<std::string, std::function<void(const std::vector<std::string>&)>> commands = {
      {"earth", Earth},   {"ground-detail", GroundDetail}, {"texture", Texture}, {"sky-parts", SkyParts}, {"sprites", Sprites},
      {"stars", Stars},
      {"packs", Packs},   {"values", Values},   {"constellations", Constellations},
      {"credits", Credits}, {"check-image", CheckImage}, {"check-ogg", CheckOgg}, {"preview", Preview},
      {"landmarks", LandmarksCommand}, {"pole-markers", PoleMarkersCommand},
      {"animals", [](const std::vector<std::string>& a) { LivingPackCommand("animals", a); }},
      {"trees", [](const std::vector<std::string>& a) { LivingPackCommand("trees", a); }},
      {"corals", [](const std::vector<std::string>& a) { LivingPackCommand("corals", a); }},
      {"people", [](const std::vector<std::string>& a) { LivingPackCommand("people", a); }},
      {"planes", Planes}, {"ships", Ships}, {"zones", Zones}};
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
