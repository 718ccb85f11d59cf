// The deep-space sphere in three parts: the parts of "space.SSS" cover the sphere once,
// meet on the same vertices and show, through their textures as the sky's program samples
// them, the sky map where it belongs; the textures' levels are whole chains that hold the
// same texels (and the same compressed blocks) where two parts meet.
#include "content/converters/dds_writer.h"
#include "content/converters/scene_packs.h"
#include "services/math/pi.h"
#include "tests/content/converters/pack_mesh_view.h"
#include "content/converters/sky_parts.h"
#include "support/headless_engine.h"

#include <gtest/gtest.h>

#include <OgreDataStream.h>
#include <OgreImage.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

using namespace content;

namespace {

using math::kPi;

using TVertex = test_support::TPackVertex;
using test_support::IndexAt;
using test_support::VertexAt;

// Where a ray from the centre along `d` meets the mesh: the texture coordinates there and
// whether the hit lies clear of the triangle's edges (by `margin` in barycentric terms).
struct THit {
  int Count = 0;        // hits clear of the edges
  int NearEdge = 0;     // hits within the margin of an edge
  float U = 0, V = 0;   // of the last clear hit
};

THit Cast(const ScenePack::Mesh& mesh, const double d[3], double margin) {
  THit hit;
  for (int t = 0; t < mesh.numindices() / 3; ++t) {
    const TVertex a = VertexAt(mesh, IndexAt(mesh, 3 * t)), b = VertexAt(mesh, IndexAt(mesh, 3 * t + 1)),
                  c = VertexAt(mesh, IndexAt(mesh, 3 * t + 2));
    const double e1[3] = {b.P[0] - a.P[0], b.P[1] - a.P[1], b.P[2] - a.P[2]};
    const double e2[3] = {c.P[0] - a.P[0], c.P[1] - a.P[1], c.P[2] - a.P[2]};
    const double p[3] = {d[1] * e2[2] - d[2] * e2[1], d[2] * e2[0] - d[0] * e2[2], d[0] * e2[1] - d[1] * e2[0]};
    const double det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
    if (std::fabs(det) < 1e-12) continue;  // the degenerate triangles at the poles
    const double s[3] = {-a.P[0], -a.P[1], -a.P[2]};
    const double u = (s[0] * p[0] + s[1] * p[1] + s[2] * p[2]) / det;
    const double q[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2], s[0] * e1[1] - s[1] * e1[0]};
    const double v = (d[0] * q[0] + d[1] * q[1] + d[2] * q[2]) / det;
    const double along = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) / det;
    if (along <= 0 || u < -margin || v < -margin || u + v > 1 + margin) continue;
    if (u < margin || v < margin || u + v > 1 - margin) {
      ++hit.NearEdge;
      continue;
    }
    ++hit.Count;
    hit.U = static_cast<float>((1 - u - v) * a.UV[0] + u * b.UV[0] + v * c.UV[0]);
    hit.V = static_cast<float>((1 - u - v) * a.UV[1] + u * b.UV[1] + v * c.UV[1]);
  }
  return hit;
}

const ScenePack::Mesh& PartMesh(const ScenePack::Scene& space, int part) {
  for (const auto& o : space.geomobject()) {
    if (o.object().name() == pack::kSpaceSpheres[part]) return o.meshframe(0).mesh(0);
  }
  ADD_FAILURE() << "no " << pack::kSpaceSpheres[part];
  return space.geomobject(0).meshframe(0).mesh(0);
}

// Directions spread over the sphere, the same in every run.
std::vector<std::array<double, 3>> Directions(int count) {
  std::mt19937 random(47);
  std::normal_distribution<double> normal;
  std::vector<std::array<double, 3>> out;
  while (static_cast<int>(out.size()) < count) {
    std::array<double, 3> d = {normal(random), normal(random), normal(random)};
    const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (length < 1e-6) continue;
    for (double& c : d) c /= length;
    out.push_back(d);
  }
  return out;
}

// The map's u (west edge 0) of a direction in the globe frame, as the whole sphere showed
// it: column i at longitude -180 + 360 i / slices with u = i / slices, sampled at 1 - u.
double MapU(const std::array<double, 3>& d) {
  const double lon = std::atan2(d[0], -d[1]);
  return 1.0 - (lon + kPi) / (2 * kPi);
}

// A smooth sky map that tells every place of it from the others.
TImage PatternMap(int width, int height) {
  TImage map = MakeImage(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double u = (x + 0.5) / width, v = (y + 0.5) / height;
      uint8_t* p = map.At(x, y);
      p[0] = static_cast<uint8_t>(std::lround(128 + 100 * std::sin(2 * kPi * u)));
      p[1] = static_cast<uint8_t>(std::lround(128 + 100 * std::cos(2 * kPi * u)));
      p[2] = static_cast<uint8_t>(std::lround(30 + 200 * v));
      p[3] = 255;
    }
  }
  return map;
}

// Bilinear sampling with the edges clamped, as the sky's texture units do.
std::array<double, 3> Sample(const TImage& image, double u, double v) {
  const double x = std::clamp(u * image.Width - 0.5, 0.0, image.Width - 1.0);
  const double y = std::clamp(v * image.Height - 0.5, 0.0, image.Height - 1.0);
  const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
  const int x1 = std::min(x0 + 1, image.Width - 1), y1 = std::min(y0 + 1, image.Height - 1);
  const double fx = x - x0, fy = y - y0;
  std::array<double, 3> out{};
  for (int c = 0; c < 3; ++c) {
    out[c] = (1 - fy) * ((1 - fx) * image.At(x0, y0)[c] + fx * image.At(x1, y0)[c]) +
             fy * ((1 - fx) * image.At(x0, y1)[c] + fx * image.At(x1, y1)[c]);
  }
  return out;
}

Ogre::DataStreamPtr Stream(const std::string& bytes) {
  return Ogre::DataStreamPtr(new Ogre::MemoryDataStream(const_cast<char*>(bytes.data()), bytes.size(), false, true));
}

}  // namespace

// Every direction from the centre meets exactly one part (away from the triangles' edges,
// where a ray may graze two), so that the parts together shade each pixel of the sky once.
TEST(SkyParts, ThePartsCoverTheSphereOnceWithoutOverlap) {
  const ScenePack::Scene space = MakeSpacePack(false);
  ASSERT_EQ(space.geomobject_size(), kSkyParts);
  int counted = 0;
  for (const auto& d : Directions(3000)) {
    int hits = 0, nearEdge = 0;
    for (int part = 0; part < kSkyParts; ++part) {
      const THit hit = Cast(PartMesh(space, part), d.data(), 1e-6);
      hits += hit.Count;
      nearEdge += hit.NearEdge;
    }
    if (nearEdge > 0 && hits == 0) continue;
    EXPECT_EQ(hits, 1) << d[0] << " " << d[1] << " " << d[2];
    if (hits == 1 && nearEdge == 0) ++counted;
  }
  EXPECT_GT(counted, 2900);
}

// Where two parts meet they share their vertices bit for bit (no crack between them), and
// both show the map there: the seam between part p and the next stands where the map's u
// is (p + 1) / 3, and the two textures, sampled at their vertices' coordinates as the sky's
// program samples them, give the map's colour of that place.
TEST(SkyParts, NeighbouringPartsShareTheirEdgeVerticesAndTheMapThere) {
  const ScenePack::Scene space = MakeSpacePack(false);
  const TImage map = PatternMap(2048, 1024);
  const auto levels = MakeSkyPartLevels(map, 2048);
  const int columns = kSpaceSlices / kSkyParts + 1, rows = kSpaceSlices / 2 + 1;
  for (int part = 0; part < kSkyParts; ++part) {
    const int next = (part + 1) % kSkyParts;
    const ScenePack::Mesh& a = PartMesh(space, part);
    const ScenePack::Mesh& b = PartMesh(space, next);
    ASSERT_EQ(a.numvertices(), columns * rows);
    // Part p's first column meets its neighbour's last (the map runs against the columns).
    for (int row = 0; row < rows; ++row) {
      SCOPED_TRACE(testing::Message() << "part " << part << " row " << row);
      const TVertex left = VertexAt(a, row * columns), right = VertexAt(b, row * columns + columns - 1);
      EXPECT_EQ(std::memcmp(left.P, right.P, sizeof left.P), 0);
      EXPECT_EQ(left.UV[1], right.UV[1]);
      // The rows at the poles are one point each, of no longitude.
      if (row == 0 || row == rows - 1) continue;
      const double length = std::sqrt(left.P[0] * left.P[0] + left.P[1] * left.P[1] + left.P[2] * left.P[2]);
      const std::array<double, 3> d = {left.P[0] / length, left.P[1] / length, left.P[2] / length};
      const double seam = MapU(d);
      EXPECT_NEAR(std::remainder(seam - (part + 1) / 3.0, 1.0), 0.0, 1e-5);
      const std::array<double, 3> wanted = Sample(map, seam, left.UV[1]);
      const std::array<double, 3> mine = Sample(levels[part][0], 1.0 - left.UV[0], left.UV[1]);
      const std::array<double, 3> theirs = Sample(levels[next][0], 1.0 - right.UV[0], right.UV[1]);
      for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(mine[c], wanted[c], 4.0) << "channel " << c;
        EXPECT_NEAR(theirs[c], wanted[c], 4.0) << "channel " << c;
      }
    }
  }
}

// Through its mesh and its own texture, sampled as the sky's program does (at 1 - u, the
// edges clamped), each part shows the map as the whole sphere with the whole map did.
TEST(SkyParts, EachPartShowsTheMapWhereTheWholeSphereShowedIt) {
  const TImage map = PatternMap(2048, 1024);
  const auto levels = MakeSkyPartLevels(map, 2048);
  const ScenePack::Scene space = MakeSpacePack(false);
  int checked = 0;
  for (const auto& d : Directions(1500)) {
    if (std::fabs(d[2]) > 0.85) continue;  // the flat faces bend the map most near the poles
    for (int part = 0; part < kSkyParts; ++part) {
      const THit hit = Cast(PartMesh(space, part), d.data(), 0.0);
      if (hit.Count == 0) continue;
      const std::array<double, 3> shown = Sample(levels[part][0], 1.0 - hit.U, hit.V);
      const std::array<double, 3> wanted = Sample(map, MapU(d), hit.V);
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(shown[c], wanted[c], 4.0) << "part " << part << " channel " << c;
      ++checked;
    }
  }
  EXPECT_GT(checked, 1000);
}

// Each part's levels halve down to 1 x 1 as the GL expects of a whole chain, and the
// engine reads the file made of them.
TEST(SkyParts, LevelsFormWholeChainsThatTheEngineReads) {
  const auto folder = test_support::MakeScratchFolder("sky-parts");
  test_support::HeadlessEngine engine(folder);
  const auto parts = MakeSkyPartLevels(PatternMap(2048, 1024), 2048);
  for (int part = 0; part < kSkyParts; ++part) {
    const std::vector<TImage>& levels = parts[part];
    ASSERT_EQ(levels.size(), 11u);  // 768 x 1024 down to 1 x 1
    EXPECT_EQ(levels[0].Width, kSkyPartUnits * 32);
    EXPECT_EQ(levels[0].Height, 1024);
    for (std::size_t m = 0; m < levels.size(); ++m) {
      EXPECT_EQ(levels[m].Width, std::max(1, levels[0].Width >> m)) << part << " level " << m;
      EXPECT_EQ(levels[m].Height, std::max(1, levels[0].Height >> m)) << part << " level " << m;
    }
    Ogre::Image read;
    const std::string dds = EncodeDdsLevels(levels, TBlockFormat::BC1);
    read.load(Stream(dds), "dds");
    EXPECT_EQ(read.getWidth(), 768u);
    EXPECT_EQ(read.getHeight(), 1024u);
    EXPECT_EQ(read.getNumMipmaps(), 10u);
  }
  EXPECT_EQ(SkyPartTextureName(0), "Milkyway01.dds");
  EXPECT_EQ(SkyPartTextureName(2), "Milkyway03.dds");
  std::filesystem::remove_all(folder);
}

// Where two parts meet, both textures hold the same texels of the map on both sides of the
// seam at every level cut from the whole map's chain, and, where the border is a
// compression block or more, the same compressed blocks: the seam decodes alike in both.
TEST(SkyParts, NeighboursHoldTheSameTexelsAndBlocksAtTheirSeams) {
  const auto parts = MakeSkyPartLevels(PatternMap(2048, 1024), 2048);
  std::array<std::string, kSkyParts> files;
  for (int part = 0; part < kSkyParts; ++part) files[part] = EncodeDdsLevels(parts[part], TBlockFormat::BC1);
  for (int part = 0; part < kSkyParts; ++part) {
    const int next = (part + 1) % kSkyParts;
    std::size_t offsetA = 128, offsetB = 128;  // of the level in each file
    for (int m = 0, unit = 32; unit >= 1; ++m, unit /= 2) {
      const TImage& a = parts[part][m];
      const TImage& b = parts[next][m];
      ASSERT_EQ(a.Width, kSkyPartUnits * unit);
      // The last two units of part p are the first two of part p + 1.
      for (int y = 0; y < a.Height; ++y) {
        ASSERT_EQ(std::memcmp(a.At(kSkyPartCoreUnits * unit, y), b.At(0, y), 2 * unit * 4), 0)
            << part << " level " << m << " row " << y;
      }
      if (2 * unit >= 4) {
        const int blocksA = a.Width / 4, blocksB = b.Width / 4, shared = 2 * unit / 4;
        for (int by = 0; by < (a.Height + 3) / 4; ++by) {
          const char* inA = files[part].data() + offsetA + (static_cast<std::size_t>(by) * blocksA + blocksA - shared) * 8;
          const char* inB = files[next].data() + offsetB + static_cast<std::size_t>(by) * blocksB * 8;
          EXPECT_EQ(std::memcmp(inA, inB, static_cast<std::size_t>(shared) * 8), 0) << part << " level " << m;
        }
      }
      offsetA += CompressedLevelSize(a.Width, a.Height, TBlockFormat::BC1);
      offsetB += CompressedLevelSize(b.Width, b.Height, TBlockFormat::BC1);
    }
  }
}
