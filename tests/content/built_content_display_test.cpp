// The built default set, end to end: the archive beside the programs holds every file the
// scene asks for, the catalogues and the tuning file read back as the renderer reads them,
// and the globe of Earth.SSS draws with its day map, loaded as the renderer loads it by
// default. Skipped when no content was built.
#include "content/converters/coast_tiles.h"
#include "content/converters/image.h"
#include "content/converters/scene_packs.h"
#include "services/scene_pack/scene_pack_contract.h"
#include "engine/geometry/buffer_reading.h"
#include "engine/scene_pack/manual_texture_loader.h"
#include "engine/scene_pack/scene_loader.h"
#include "scene/layers/land_levels.h"
#include "engine/tuning/tuning_control.h"
#include "engine/geometry/geometry.h"
#include "engine/utilities/engine_utilities.h"
#include "services/time/global_timer.h"
#include "sky/scale/scale_controller.h"
#include "sky/stars/constellation_file.h"
#include "tests/engine/test_engine.h"
#include "tests/support/probe_run.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreHardwarePixelBuffer.h>
#include <OgreImage.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreRenderTexture.h>
#include <OgreSubMesh.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneNode.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreViewport.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <vector>

namespace {

using test_support::ContentBuilt;

std::string ReadResource(const std::string& name) {
  Ogre::DataStreamPtr stream = Ogre::ResourceGroupManager::getSingleton().openResource(name, "General");
  return stream->getAsString();
}

#define SKIP_WITHOUT_CONTENT()                                                                       \
  if (!ContentBuilt()) GTEST_SKIP() << "no built content in " ORBIQUA_BIN_DIR "/../content: run "   \
                                       "content/build-content.sh (scripts/test.sh and run.sh do)"

// One channel of the top level of a block-compressed DDS file of one channel ("ATI1") or
// two ("ATI2", red then green), unpacked: eight-byte blocks of 4 x 4 pixels per channel,
// two end values and sixteen three-bit picks between them.
struct TChannelMap {
  int Width = 0, Height = 0;
  std::vector<uint8_t> Values;
  int At(int x, int y) const { return Values[static_cast<std::size_t>(y) * Width + x]; }
};

TChannelMap UnpackChannelDds(const std::string& dds, int channel = 0) {
  TChannelMap map;
  const int channels = dds.compare(84, 4, "ATI2") == 0 ? 2 : 1;
  if (channel >= channels) {
    ADD_FAILURE() << "no channel " << channel << " in a file of " << channels;
    return map;
  }
  uint32_t height = 0, width = 0;
  std::memcpy(&height, dds.data() + 12, 4);
  std::memcpy(&width, dds.data() + 16, 4);
  map.Width = static_cast<int>(width);
  map.Height = static_cast<int>(height);
  map.Values.resize(static_cast<std::size_t>(width) * height);
  const int blocksX = (map.Width + 3) / 4, blocksY = (map.Height + 3) / 4;
  for (int by = 0; by < blocksY; ++by) {
    for (int bx = 0; bx < blocksX; ++bx) {
      const auto* block = reinterpret_cast<const uint8_t*>(
          dds.data() + 128 + ((static_cast<std::size_t>(by) * blocksX + bx) * channels + channel) * 8);
      int palette[8] = {block[0], block[1]};
      for (int i = 2; i < 8; ++i) {
        palette[i] = block[0] > block[1] ? ((8 - i) * block[0] + (i - 1) * block[1]) / 7
                     : i < 6             ? ((6 - i) * block[0] + (i - 1) * block[1]) / 5
                     : i == 6            ? 0
                                         : 255;
      }
      uint64_t picks = 0;
      for (int i = 0; i < 6; ++i) picks |= static_cast<uint64_t>(block[2 + i]) << (8 * i);
      for (int p = 0; p < 16; ++p) {
        const int x = bx * 4 + p % 4, y = by * 4 + p / 4;
        if (x < map.Width && y < map.Height) map.Values[static_cast<std::size_t>(y) * map.Width + x] = static_cast<uint8_t>(palette[(picks >> (3 * p)) & 7]);
      }
    }
  }
  return map;
}

// Earth.SSS in the test engine's scene, loaded by the first test that asks for it, its
// textures as the renderer's layers load them for an empty settings store (its option
// "ShrinkTextures" "true"): the shared texture loader drops the top level of every map at
// least its threshold (2048) wide.
bool EarthLoaded(test_engine::Engine& engine) {
  if (engine.Scene->hasEntity("Ocean")) return true;
  CSceneLoader loader;
  ManualTextureLoader::getSingleton().ShrinkEnabled = true;
  return loader.LoadScene("Earth.SSS", engine.Scene) == 0;
}

}  // namespace

TEST(BuiltContent, ArchiveHoldsEveryFileTheSceneLoads) {
  SKIP_WITHOUT_CONTENT();
  test_engine::Get();
  std::vector<std::string> names = {
      "Earth.SSS", "clouds.SSS", "atmosphere.SSS", "sun.SSS", "space.SSS", "space_low.SSS", "planets.SSS",
      "Earth_day.dds", "Earth_normal.dds", "Nightlights_01.dds", "Clouds_01.dds", "Ocean_Poles_alpha.dds", "Ocean_depth.dds",
      "EarthBaseZoomMap.tga", "Moon.dds", "Mercury.dds", "Venus.dds", "Mars.dds", "Jupiter.dds", "Saturn.dds",
      "Uranus.dds", "Neptune.dds", "Pluto.dds", "Saturn_rings.dds", "Uranus_rings.dds", "Milkyway01.dds",
      "Milkyway02.dds", "Milkyway03.dds", "Milkyway_low.dds", "Star01.dds", "Star02.dds", "Sun.dds", "Sunrays.dds", "Sea_bump01.dds", "stars.bin", "constellations.bin",
      "music01.ogg", "values.txt", "CREDITS.md"};
  for (int i = 0; i <= 16; ++i) names.push_back(Ogre::StringUtil::format("Flare%02i.jpg", i));
  for (const std::string& name : names) {
    EXPECT_TRUE(Ogre::ResourceGroupManager::getSingleton().resourceExists("General", name)) << name;
  }
  // Every DDS file reads as the renderer reads it: block-compressed, with its mipmaps; only
  // the wave normals, small and read three times by every fragment of the ocean, are plain.
  for (const std::string& name : names) {
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".dds") != 0) continue;
    Ogre::Image image;
    image.load(Ogre::ResourceGroupManager::getSingleton().openResource(name, "General"), "dds");
    EXPECT_EQ(Ogre::PixelUtil::isCompressed(image.getFormat()), name != "Sea_bump01.dds") << name;
    EXPECT_GT(image.getNumMipmaps(), 0u) << name;
  }
  Ogre::Image night;
  night.load(Ogre::ResourceGroupManager::getSingleton().openResource("Nightlights_01.dds", "General"), "dds");
  EXPECT_EQ(night.getFormat(), Ogre::PF_BC4_UNORM);
  EXPECT_EQ(night.getWidth(), 2 * night.getHeight());
  Ogre::TexturePtr nightTexture = Ogre::TextureManager::getSingleton().load("Nightlights_01.dds", "General");
  EXPECT_EQ(nightTexture->getFormat(), Ogre::PF_BC4_UNORM);
  // The water's ".ktx" request resolves to the DDS variant.
  CSceneLoader loader;
  std::string resolved;
  EXPECT_TRUE(loader.ResolveTextureVariant("Ocean_Poles_alpha.ktx", resolved));
  EXPECT_EQ(resolved, "Ocean_Poles_alpha.dds");
}

// The water mask and the shallow water at known places: the ocean covers the shallow seas
// whose day colour is nearly black (the land tiles, which drew them from that colour, left
// them black) and leaves the land, the ice shelves and the dry ground below sea level to
// the land tiles; the shelves are shallow and the open sea deep; the reefs, in the shallow
// water's second channel, lie where the corals stand and nowhere in the open sea.
TEST(BuiltContent, WaterMaskHoldsTheShallowSeasAndLeavesTheLand) {
  SKIP_WITHOUT_CONTENT();
  test_engine::Get();
  const TChannelMap water = UnpackChannelDds(ReadResource("Ocean_Poles_alpha.dds"));
  const std::string shallowBytes = ReadResource("Ocean_depth.dds");
  ASSERT_EQ(shallowBytes.compare(84, 4, "ATI2"), 0) << "the shallow water's map has two channels";
  const TChannelMap shallow = UnpackChannelDds(shallowBytes);
  const TChannelMap reefs = UnpackChannelDds(shallowBytes, 1);
  ASSERT_EQ(water.Width, 2 * water.Height);
  ASSERT_EQ(shallow.Width, 2 * shallow.Height);
  // The mean of a map over the 3 x 3 pixels round a place.
  const auto at = [](const TChannelMap& map, double latitude, double longitude) {
    const int x = static_cast<int>((longitude + 180.0) / 360.0 * map.Width);
    const int y = static_cast<int>((90.0 - latitude) / 180.0 * map.Height);
    int sum = 0;
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) sum += map.At((x + dx + map.Width) % map.Width, std::clamp(y + dy, 0, map.Height - 1));
    }
    return sum / 9;
  };
  const struct {
    const char* Place;
    double Latitude, Longitude;
    bool Water;
  } places[] = {
      {"the shelf off north-west Australia", -16.0, 123.0, true}, {"the Persian Gulf", 27.0, 51.0, true},
      {"the Java Sea", -5.0, 110.0, true},          {"the Yellow Sea", 35.0, 123.0, true},
      {"the open Pacific", -10.0, -140.0, true},    {"inland Australia", -25.0, 130.0, false},
      {"the Sahara", 23.0, 10.0, false},            {"the Qattara Depression", 29.5, 27.0, false},
      {"the Ross Ice Shelf", -79.0, 175.0, false},  {"Greenland", 72.0, -40.0, false},
  };
  for (const auto& place : places) {
    if (place.Water) {
      EXPECT_GT(at(water, place.Latitude, place.Longitude), 240) << place.Place;
    } else {
      EXPECT_LT(at(water, place.Latitude, place.Longitude), 15) << place.Place;
    }
  }
  EXPECT_GT(at(shallow, -16.0, 123.0), 100) << "the shelf off north-west Australia";
  EXPECT_GT(at(shallow, 24.0, -78.3), 150) << "the Great Bahama Bank";
  EXPECT_LT(at(shallow, -14.0, 119.5), 20) << "the deep Indian Ocean";
  EXPECT_LT(at(shallow, -10.0, -140.0), 20) << "the open Pacific";
  EXPECT_GT(at(reefs, -16.6, 146.2), 200) << "the Great Barrier Reef";
  EXPECT_GT(at(reefs, 17.3, -87.8), 200) << "the Belize Barrier Reef";
  EXPECT_LT(at(reefs, -10.0, -140.0), 5) << "the open Pacific";
  EXPECT_LT(at(reefs, 30.0, -40.0), 5) << "the mid-Atlantic";
}

// The cloud map is made of eight tiles and wraps round at the date line: across the joins
// and the wrap the cover runs on like anywhere else (no step, no repeated strip that the
// globe would show as a straight seam).
TEST(BuiltContent, CloudMapRunsOnAcrossItsTileJoinsAndTheDateLine) {
  SKIP_WITHOUT_CONTENT();
  test_engine::Get();
  const TChannelMap clouds = UnpackChannelDds(ReadResource("Clouds_01.dds"));
  ASSERT_EQ(clouds.Width, 2 * clouds.Height);
  ASSERT_GE(clouds.Height, 64);
  // The mean step between column x - 1 and x (wrapping round), and between row y - 1 and y.
  auto columnStep = [&](int x) {
    double sum = 0;
    for (int y = 0; y < clouds.Height; ++y) sum += std::abs(clouds.At(x, y) - clouds.At((x + clouds.Width - 1) % clouds.Width, y));
    return sum / clouds.Height;
  };
  auto rowStep = [&](int y) {
    double sum = 0;
    for (int x = 0; x < clouds.Width; ++x) sum += std::abs(clouds.At(x, y) - clouds.At(x, y - 1));
    return sum / clouds.Width;
  };
  std::vector<double> columns, rows;
  for (int x = 0; x < clouds.Width; ++x) columns.push_back(columnStep(x));
  for (int y = 1; y < clouds.Height; ++y) rows.push_back(rowStep(y));
  auto median = [](std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  const double typicalColumn = median(columns), typicalRow = median(rows);
  ASSERT_GT(typicalColumn, 0.5) << "the map holds clouds";
  // The joins of the four tiles across (x = 0 is the date line) and of the two rows.
  for (int k = 0; k < 4; ++k) {
    const int x = k * clouds.Width / 4;
    EXPECT_LT(columnStep(x), 2.0 * typicalColumn) << "join at column " << x;
  }
  EXPECT_LT(rowStep(clouds.Height / 2), 2.0 * typicalRow) << "join at the equator";
  // Nowhere a strip repeats: columns 32 apart (at the source's scale) differ as much as
  // neighbouring clouds do.
  for (int k = 0; k < 4; ++k) {
    const int x = k * clouds.Width / 4;
    for (int shift = 4; shift <= clouds.Width / 128; ++shift) {
      double sum = 0;
      for (int y = 0; y < clouds.Height; ++y) sum += std::abs(clouds.At((x + 2) % clouds.Width, y) - clouds.At((x + 2 - shift + clouds.Width) % clouds.Width, y));
      EXPECT_GT(sum / clouds.Height, 0.5 * typicalColumn) << "column " << x + 2 << " repeats " << shift << " to the west";
    }
  }
}

TEST(BuiltContent, CataloguesAndTuningReadBack) {
  SKIP_WITHOUT_CONTENT();
  test_engine::Get();
  const std::string stars = ReadResource("stars.bin");
  EXPECT_EQ(stars.size() % 92, 0u);
  const std::size_t count = stars.size() / 92;
  EXPECT_GT(count, 40000u);
  float brightest = 99;
  for (std::size_t i = 0; i < count; ++i) {
    float ra, dec, mag;
    std::memcpy(&ra, stars.data() + i * 92 + 4, 4);
    std::memcpy(&dec, stars.data() + i * 92 + 8, 4);
    std::memcpy(&mag, stars.data() + i * 92 + 12, 4);
    ASSERT_TRUE(ra >= 0 && ra < 360 && dec >= -90 && dec <= 90) << i;
    brightest = std::min(brightest, mag);
  }
  EXPECT_NEAR(brightest, -1.46f, 0.05f);  // Sirius

  const std::string constellationBytes = ReadResource("constellations.bin");
  TConstellationFileReport report;
  const auto constellations = ReadConstellationFile(reinterpret_cast<const uint8_t*>(constellationBytes.data()),
                                                    constellationBytes.size(), count, report);
  EXPECT_TRUE(report.Clean()) << DescribeConstellationFileReport(report, constellations.size());
  EXPECT_GE(constellations.size(), 88u);
  std::size_t segments = 0;
  for (const auto& c : constellations) {
    for (const auto& line : c.Sets[0]) {
      segments += line.size() - 1;
      for (uint32_t index : line) ASSERT_LT(index, count) << c.Name;
    }
  }
  EXPECT_GT(segments, 600u);

  TuningControl tuning;
  EXPECT_TRUE(tuning.Load("values.txt"));
  EXPECT_FLOAT_EQ(tuning.GetValue("EarthRadius").Value, 18600.0f);
  EXPECT_FLOAT_EQ(tuning.GetValue("Scale.NumPoints").Value, 5.0f);
  EXPECT_TRUE(tuning.HasParameter("BackgroundColor.r"));  // the renderer's own keys stay

  // The zoom map loads as the scale controller loads it: open sea in the middle of the
  // Atlantic (class 0), Paris by its airports and the woods nearby (class 2).
  Ogre::Image zoom;
  zoom.load(Ogre::ResourceGroupManager::getSingleton().openResource("EarthBaseZoomMap.tga", "General"), "tga");
  auto red = [&](double lat, double lon) {
    const int x = static_cast<int>(zoom.getWidth() * (lon + 180) / 360), y = static_cast<int>(zoom.getHeight() * (90 - lat) / 180);
    return zoom.getColourAt(x, y, 0).r;
  };
  EXPECT_LT(red(0, -30), 1.0f / 3);
  EXPECT_GT(red(48.86, 2.35), 2.0f / 3);
}

// The renderer's scale controller reads the built zoom map: every level down to the closest
// at the wonders' places, the people's and the herds', at most the middle level over the
// open ocean.
TEST(BuiltContent, TheZoomMapLeadsTheClosestViewsToTheLife) {
  SKIP_WITHOUT_CONTENT();
  test_engine::Get();
  std::unique_ptr<CGlobalTimer> timer;
  if (CGlobalTimer::getSingletonPtr() == nullptr) timer = std::make_unique<CGlobalTimer>([] { return 0ul; }, [] {});
  TuningControl tuning;
  ASSERT_TRUE(tuning.Load("values.txt"));
  ScaleController controller(&tuning);
  controller.Init();
  ASSERT_EQ(controller.PointCount, 5u);
  const auto at = [](float latitude, float longitude) { return LatLongToVector(latitude, longitude, 18600.0f); };
  struct TPlace {
    const char* name;
    float latitude, longitude;
    int zoomClass;
  };
  const TPlace places[] = {
      {"Giza", 29.98f, 31.13f, 2},          {"Serengeti", -2.33f, 34.83f, 2},   {"Great Barrier Reef", -16.6f, 146.2f, 2},
      {"Amazon", -3.5f, -62.0f, 2},          {"Rome", 41.79f, 12.56f, 2},        {"open Pacific", -30.0f, -140.0f, 0},
      {"open South Atlantic", -35.0f, -15.0f, 0}, {"Southern Ocean", -55.0f, 90.0f, 0},
  };
  for (const TPlace& place : places) {
    EXPECT_EQ(controller.ZoomClassAt(at(place.latitude, place.longitude)), place.zoomClass) << place.name;
  }
  // The automatic camera's choices: the closest level (4) comes up at Giza, never over the
  // open Pacific, where the levels stay within 0 to 2.
  std::set<std::size_t> atGiza, overPacific;
  controller.ChooseLevelForPosition(at(29.98f, 31.13f), true, false);  // the first pick, 0 to 2 anywhere
  for (int i = 0; i < 40; ++i) {
    atGiza.insert(controller.ChooseLevelForPosition(at(29.98f, 31.13f), true, false).newLevel);
    overPacific.insert(controller.ChooseLevelForPosition(at(-30.0f, -140.0f), true, false).newLevel);
  }
  EXPECT_TRUE(atGiza.count(4)) << "the closest level is never chosen at Giza";
  EXPECT_LE(*overPacific.rbegin(), 2u);
}

// The ocean of Earth.SSS leaves out its quads over the inland (so that they are neither
// shaded nor discarded fragment by fragment), and only those: each quad it lacks lies, with
// a land cell to spare round it, where neither the water mask nor the coast's field shows
// water, and the land's cells cover it at every level the land is drawn with. Every quad
// with sea or coast under it is there.
TEST(BuiltContent, TheOceanLacksOnlyItsQuadsOverTheInland) {
  SKIP_WITHOUT_CONTENT();
  test_engine::Engine& engine = test_engine::Get();
  ASSERT_TRUE(EarthLoaded(engine));
  const auto trianglesOf = [](const Ogre::SubMesh& sub, std::vector<Ogre::Vector2>& uvs, std::vector<uint32_t>& indices) {
    const Ogre::VertexData* vertices = sub.useSharedVertices ? sub.parent->sharedVertexData : sub.vertexData;
    return vertices != nullptr && sub.indexData != nullptr && ReadTextureCoordinates(*vertices, uvs) &&
           !(indices = ReadIndices(*sub.indexData)).empty();
  };
  // Each triangle's cell of a grid of `columns` x `rows` over the texture, by its north-west corner.
  const auto cellOf = [](const std::vector<Ogre::Vector2>& uvs, const uint32_t* t, int columns, int rows) {
    const float u = std::min({uvs[t[0]].x, uvs[t[1]].x, uvs[t[2]].x});
    const float v = std::min({uvs[t[0]].y, uvs[t[1]].y, uvs[t[2]].y});
    return std::make_pair(static_cast<int>(std::lround(u * columns)), static_cast<int>(std::lround(v * rows)));
  };

  // The ocean's quads.
  const int slices = content::kOceanSlices, stacks = slices / 2;
  std::vector<bool> quadShown(static_cast<std::size_t>(slices) * stacks, false);
  {
    const Ogre::MeshPtr mesh = engine.Scene->getEntity("Ocean")->getMesh();
    ASSERT_EQ(mesh->getNumSubMeshes(), 1u);
    std::vector<Ogre::Vector2> uvs;
    std::vector<uint32_t> indices;
    ASSERT_TRUE(trianglesOf(*mesh->getSubMesh(0), uvs, indices));
    for (std::size_t t = 0; t < indices.size(); t += 3) {
      const auto [column, row] = cellOf(uvs, &indices[t], slices, stacks);
      ASSERT_TRUE(column >= 0 && column < slices && row >= 0 && row < stacks);
      quadShown[static_cast<std::size_t>(row) * slices + column] = true;
    }
  }
  // The land's cells, at its own level and at the coarse levels of afar (a coarse triangle
  // covers the cells of its box).
  const int cellColumns = static_cast<int>(std::lround(360.0 / content::kCellDegrees)), cellRows = cellColumns / 2;
  std::vector<bool> fine(static_cast<std::size_t>(cellColumns) * cellRows, false);
  std::vector<bool> coarse[2] = {std::vector<bool>(fine.size(), false), std::vector<bool>(fine.size(), false)};
  for (Ogre::Entity* continent : FindEntities("Continent_.*", engine.Scene)) {
    for (const Ogre::SubMesh* sub : continent->getMesh()->getSubMeshes()) {
      std::vector<Ogre::Vector2> uvs;
      std::vector<uint32_t> indices;
      ASSERT_TRUE(trianglesOf(*sub, uvs, indices)) << continent->getName();
      for (std::size_t t = 0; t < indices.size(); t += 3) {
        const auto [column, row] = cellOf(uvs, &indices[t], cellColumns, cellRows);
        fine[static_cast<std::size_t>(row) * cellColumns + column] = true;
      }
      for (int merges = 1; merges <= 2; ++merges) {
        std::vector<uint32_t> far = CoarseGridIndices(uvs, indices, merges);
        if (far.empty()) far = indices;
        for (std::size_t t = 0; t < far.size(); t += 3) {
          const auto [west, north] = cellOf(uvs, &far[t], cellColumns, cellRows);
          const float u = std::max({uvs[far[t]].x, uvs[far[t + 1]].x, uvs[far[t + 2]].x});
          const float v = std::max({uvs[far[t]].y, uvs[far[t + 1]].y, uvs[far[t + 2]].y});
          const int east = static_cast<int>(std::lround(u * cellColumns)), south = static_cast<int>(std::lround(v * cellRows));
          for (int row = north; row < south; ++row) {
            for (int column = west; column < east; ++column) {
              coarse[merges - 1][static_cast<std::size_t>(row) * cellColumns + column] = true;
            }
          }
        }
      }
    }
  }

  const TChannelMap water = UnpackChannelDds(ReadResource("Ocean_Poles_alpha.dds"));
  content::TCoastTiles tiles;
  content::TImage field;
  std::string reason;
  ASSERT_TRUE(content::DecodeImage(ReadResource(pack::kCoastFieldTexture), tiles.Tiles, reason)) << reason;
  ASSERT_TRUE(content::DecodeImage(ReadResource(pack::kCoastIndexTexture), tiles.Index, reason)) << reason;
  ASSERT_TRUE(content::UntileCoastField(tiles, field, reason)) << reason;
  // Whether a map shows anything but inland (`inland`) in the box of texture coordinates,
  // widened by a land cell.
  const auto wetIn = [](int width, int height, const auto& at, int inland, double u0, double u1, double v0, double v1) {
    const double margin = content::kCellDegrees / 360.0;
    const int x0 = static_cast<int>(std::floor((u0 - margin) * width)), x1 = static_cast<int>(std::ceil((u1 + margin) * width));
    const int y0 = static_cast<int>(std::floor((v0 - 2 * margin) * height));
    const int y1 = static_cast<int>(std::ceil((v1 + 2 * margin) * height));
    for (int y = std::max(y0, 0); y < std::min(y1, height); ++y) {
      for (int x = x0; x < x1; ++x) {
        if (at(((x % width) + width) % width, y) != inland) return true;
      }
    }
    return false;
  };
  int lacking = 0;
  for (int row = 0; row < stacks; ++row) {
    for (int column = 0; column < slices; ++column) {
      if (quadShown[static_cast<std::size_t>(row) * slices + column]) continue;
      ++lacking;
      const double u0 = static_cast<double>(column) / slices, u1 = static_cast<double>(column + 1) / slices;
      const double v0 = static_cast<double>(row) / stacks, v1 = static_cast<double>(row + 1) / stacks;
      const std::string quad = "the ocean's quad at latitude " + std::to_string(90.0 - 180.0 * v0) + ", longitude " +
                               std::to_string(360.0 * u0 - 180.0);
      EXPECT_FALSE(wetIn(water.Width, water.Height, [&](int x, int y) { return water.At(x, y); }, 0, u0, u1, v0, v1))
          << quad << " is missing within a land cell of the water mask's water";
      EXPECT_FALSE(wetIn(field.Width, field.Height, [&](int x, int y) { return field.At(x, y)[0]; }, 255, u0, u1, v0, v1))
          << quad << " is missing within a land cell of the coast";
      for (int r = static_cast<int>(std::floor(v0 * cellRows)); r < static_cast<int>(std::ceil(v1 * cellRows)); ++r) {
        for (int c = static_cast<int>(std::floor(u0 * cellColumns)); c < static_cast<int>(std::ceil(u1 * cellColumns)); ++c) {
          const std::size_t cell = static_cast<std::size_t>(r) * cellColumns + c;
          ASSERT_TRUE(fine[cell] && coarse[0][cell] && coarse[1][cell])
              << quad << " is missing where the land does not cover it ("
              << (!fine[cell] ? "fine" : !coarse[0][cell] ? "coarse" : "coarser") << " level)";
        }
      }
    }
  }
  // The inland of the continents and the ice of the poles: well over a tenth of the quads.
  EXPECT_GT(lacking, slices * stacks / 10);
}

TEST(BuiltContent, GlobeDrawsWithItsDayMap) {
  SKIP_WITHOUT_CONTENT();
  test_engine::Engine& engine = test_engine::Get();
  CSceneLoader loader;
  ASSERT_TRUE(EarthLoaded(engine));
  ASSERT_TRUE(engine.Scene->hasEntity("Continent_N00_E000"));  // the Sahara's tile
  ASSERT_TRUE(engine.Scene->hasEntity("Continent_Arctica"));
  ASSERT_TRUE(engine.Scene->hasEntity("Earth_rivers"));
  ASSERT_TRUE(engine.Scene->hasEntity("Ocean"));

  // The day map drawn plainly, without the surface materials' light.
  std::string day;
  ASSERT_TRUE(loader.LoadTexture("Earth_day.dds", day));
  Ogre::MaterialPtr plain = Ogre::MaterialManager::getSingleton().getByName("Test/Surface", "General")->clone("Content/PlainDay");
  Ogre::Pass* pass = plain->getTechnique(0)->getPass(0);
  pass->getFragmentProgramParameters()->setNamedConstant("surfaceColour", Ogre::ColourValue::White);
  pass->getFragmentProgramParameters()->setNamedConstant("surfaceMode", 0);
  pass->getTextureUnitState(0)->setTextureName(day);
  pass->getTextureUnitState(0)->setTextureFiltering(Ogre::TFO_BILINEAR);
  pass->setCullingMode(Ogre::CULL_ANTICLOCKWISE);
  // The ocean sphere lies over the land and shows the same map.
  engine.Scene->getEntity("Earth_rivers")->setVisible(false);
  for (Ogre::Entity* entity : FindEntities("Continent_.*|Ocean", engine.Scene)) entity->setMaterial(plain);

  const int w = 256, h = 256;
  Ogre::TexturePtr texture = Ogre::TextureManager::getSingleton().createManual(
      "content target", "General", Ogre::TEX_TYPE_2D, w, h, 0, Ogre::PF_BYTE_RGBA, Ogre::TU_RENDERTARGET);
  Ogre::Camera* camera = engine.Scene->createCamera("content camera");
  camera->setNearClipDistance(100.0f);
  camera->setFarClipDistance(200000.0f);
  camera->setFOVy(Ogre::Degree(40));
  camera->setAspectRatio(1.0f);
  Ogre::SceneNode* node = engine.Scene->getRootSceneNode()->createChildSceneNode();
  node->attachObject(camera);
  // Above latitude 20, longitude 10 (the Sahara), north up.
  node->setPosition(Ogre::Vector3(0.3f, -1.0f, 0.36f).normalisedCopy() * 60000.0f);
  node->lookAt(Ogre::Vector3::ZERO, Ogre::Node::TS_WORLD);
  node->setFixedYawAxis(true, Ogre::Vector3::UNIT_Z);
  node->lookAt(Ogre::Vector3::ZERO, Ogre::Node::TS_WORLD);
  Ogre::RenderTarget* target = texture->getBuffer()->getRenderTarget();
  Ogre::Viewport* viewport = target->addViewport(camera);
  viewport->setBackgroundColour(Ogre::ColourValue(1, 0, 1));
  viewport->setOverlaysEnabled(false);
  target->update();

  std::vector<Ogre::uint8> pixels(w * h * 4);
  Ogre::PixelBox box(w, h, 1, Ogre::PF_BYTE_RGBA, pixels.data());
  target->copyContentsToMemory(box, box);
  // A picture to look at, when $ORBIQUA_TEST_SCREENSHOTS names a folder for them.
  if (const char* pictures = std::getenv("ORBIQUA_TEST_SCREENSHOTS")) {
    Ogre::Image shot;
    shot.loadDynamicImage(pixels.data(), w, h, 1, Ogre::PF_BYTE_RGBA);
    shot.save(std::string(pictures) + "/orbiqua-built-content-globe.png");
  }

  int background = 0, sea = 0, land = 0;
  for (int i = 0; i < w * h; ++i) {
    const int r = pixels[i * 4], g = pixels[i * 4 + 1], b = pixels[i * 4 + 2];
    if (r > 240 && g < 20 && b > 240) {
      ++background;
    } else if (b > r + 8) {
      ++sea;
    } else if (r + g > 2 * b + 30) {
      ++land;
    }
  }
  EXPECT_GT(background, w * h / 10);  // the globe does not fill the frame
  EXPECT_GT(sea, w * h / 20);
  EXPECT_GT(land, w * h / 20);  // desert and savanna
  const Ogre::uint8* centre = &pixels[(h / 2 * w + w / 2) * 4];
  EXPECT_GT(centre[0] + 0, centre[2] + 20) << "the Sahara is sandy";
  // The map made at the imagery's 8192 x 4096, drawn at half that as the renderer draws it
  // by default (unshrunk it would be whole, from a map made at 4096 x 2048 half as wide).
  const Ogre::TexturePtr dayMap =
      Ogre::TextureManager::getSingleton().getByName(day, Ogre::ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME);
  ASSERT_TRUE(dayMap) << day;
  EXPECT_EQ(dayMap->getWidth(), 4096u);
  EXPECT_EQ(dayMap->getHeight(), 2048u);

  target->removeAllViewports();
  engine.Scene->destroyCamera(camera);
  Ogre::TextureManager::getSingleton().remove(texture);
}
