// The coarse levels of the globe's surface grids: what they merge, that they leave no gap
// (the same outline, every inner edge shared by two triangles, the same area, the same
// winding), what they refuse, and the levels they give a mesh.
#include "scene/layers/land_levels.h"

#include "support/headless_engine.h"

#include <OgreDistanceLodStrategy.h>
#include <OgreHardwareBufferManager.h>
#include <OgreMeshManager.h>
#include <OgreSubMesh.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// A grid of cells of 1/720 x 1/360 of the texture (the land's half degrees) whose first
// cell is at (row0, column0); `present(row, column)` chooses the cells, each two triangles
// as the content writes them.
struct TGrid {
  std::vector<Ogre::Vector2> uvs;
  std::vector<uint32_t> indices;
};

template <typename Present>
TGrid MakeGrid(int rows, int columns, int row0, int column0, Present present) {
  TGrid grid;
  std::map<std::pair<int, int>, uint32_t> vertexAt;
  const auto vertex = [&](int row, int column) {
    const auto found = vertexAt.find({row, column});
    if (found != vertexAt.end()) return found->second;
    const uint32_t index = static_cast<uint32_t>(grid.uvs.size());
    grid.uvs.emplace_back(static_cast<float>(column0 + column) / 720.0f, static_cast<float>(row0 + row) / 360.0f);
    vertexAt.emplace(std::make_pair(row, column), index);
    return index;
  };
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      if (!present(row, column)) continue;
      const uint32_t a = vertex(row, column), b = vertex(row, column + 1), c = vertex(row + 1, column),
                     d = vertex(row + 1, column + 1);
      grid.indices.insert(grid.indices.end(), {a, d, c, a, b, d});
    }
  }
  return grid;
}

// A whole 8 x 8 grid whose first 2 x 2 cells are each drawn as a single triangle (the
// north-west, north-east and south-east corners), as a sphere's patch draws the cells at its
// pole: the south-west corner of the first cell of the second row is no vertex of the list.
TGrid HalvedCorner() {
  TGrid grid = MakeGrid(8, 8, 0, 0, [](int, int) { return true; });
  const TGrid whole = grid;
  grid.indices.clear();
  for (size_t t = 0; t < whole.indices.size(); t += 6) {
    const Ogre::Vector2 nw = whole.uvs[whole.indices[t]];
    const bool halved = nw.x < 1.5f / 720.0f && nw.y < 1.5f / 360.0f;
    // Each cell is (a, d, c), (a, b, d): a halved one keeps the second.
    grid.indices.insert(grid.indices.end(), whole.indices.begin() + static_cast<long>(t) + (halved ? 3 : 0),
                        whole.indices.begin() + static_cast<long>(t) + 6);
  }
  return grid;
}

using TEdge = std::pair<uint32_t, uint32_t>;

// How many triangles use each edge (by its two vertices, either way round).
std::map<TEdge, int> EdgeUses(const std::vector<uint32_t>& indices) {
  std::map<TEdge, int> uses;
  for (size_t t = 0; t + 2 < indices.size(); t += 3) {
    for (size_t k = 0; k < 3; ++k) {
      const uint32_t a = indices[t + k], b = indices[t + (k + 1) % 3];
      ++uses[{std::min(a, b), std::max(a, b)}];
    }
  }
  return uses;
}

std::set<TEdge> Outline(const std::map<TEdge, int>& uses) {
  std::set<TEdge> outline;
  for (const auto& use : uses) {
    if (use.second == 1) outline.insert(use.first);
  }
  return outline;
}

// Twice the signed area in texture units of each triangle.
std::vector<double> Areas(const TGrid& grid, const std::vector<uint32_t>& indices) {
  std::vector<double> areas;
  for (size_t t = 0; t + 2 < indices.size(); t += 3) {
    const Ogre::Vector2 a = grid.uvs[indices[t]], b = grid.uvs[indices[t + 1]], c = grid.uvs[indices[t + 2]];
    areas.push_back(static_cast<double>((b - a).crossProduct(c - a)));
  }
  return areas;
}

TEST(LandLevels, TheCoarseGridMergesWholeBlocksAndMeetsTheFineCellsWithoutGaps) {
  std::mt19937 random(7);
  std::bernoulli_distribution coast(0.8);
  std::vector<std::vector<bool>> land(12, std::vector<bool>(14));
  for (auto& row : land) {
    for (size_t k = 0; k < row.size(); ++k) row[k] = coast(random);
  }
  const struct {
    const char* name;
    TGrid grid;
    size_t mostTriangles;  // the coarse level has no more
  } cases[] = {
      {"whole 8 x 8", MakeGrid(8, 8, 60, 100, [](int, int) { return true; }), 72},
      {"odd 5 x 5 at odd rows and columns", MakeGrid(5, 5, 61, 101, [](int, int) { return true; }), 50},
      {"an L", MakeGrid(6, 6, 0, 0, [](int row, int column) { return row < 2 || column < 2; }), 72},
      {"a coast", MakeGrid(12, 14, 120, 360, [&land](int row, int column) { return land[row][column]; }), 1000},
      {"cells drawn as single triangles", HalvedCorner(), 72},
  };
  for (const auto& c : cases) {
    for (int merges = 1; merges <= 3; ++merges) {
      SCOPED_TRACE(std::string(c.name) + ", merged " + std::to_string(merges) + " times");
      const std::vector<uint32_t> coarse = CoarseGridIndices(c.grid.uvs, c.grid.indices, merges);
      ASSERT_FALSE(coarse.empty());
      ASSERT_EQ(coarse.size() % 3, 0u);
      for (uint32_t index : coarse) ASSERT_LT(index, c.grid.uvs.size());
      EXPECT_LT(coarse.size(), c.grid.indices.size());
      EXPECT_LE(coarse.size() / 3, c.mostTriangles);
      // Each level has no more triangles than the one before.
      if (merges > 1) {
        EXPECT_LE(coarse.size(), CoarseGridIndices(c.grid.uvs, c.grid.indices, merges - 1).size());
      }
      // No gap: the same outline, and every other edge between exactly two triangles.
      const std::map<TEdge, int> fineUses = EdgeUses(c.grid.indices), coarseUses = EdgeUses(coarse);
      EXPECT_EQ(Outline(coarseUses), Outline(fineUses));
      for (const auto& use : coarseUses) EXPECT_LE(use.second, 2);
      // The same area, every triangle wound as the fine ones.
      const std::vector<double> fine = Areas(c.grid, c.grid.indices), merged = Areas(c.grid, coarse);
      double fineSum = 0.0, mergedSum = 0.0;
      for (double a : fine) fineSum += a;
      for (double a : merged) {
        mergedSum += a;
        EXPECT_GT(a * fine.front(), 0.0) << "a triangle wound the other way or without area";
      }
      EXPECT_NEAR(mergedSum, fineSum, std::abs(fineSum) * 1e-5);
    }
  }
  // 8 x 8 cells, 16 blocks: the 4 inner ones keep no middle point (two triangles), the 8 on
  // a side keep one (a fan of five), the 4 in a corner two (a fan of six).
  const TGrid whole = MakeGrid(8, 8, 0, 0, [](int, int) { return true; });
  EXPECT_EQ(CoarseGridIndices(whole.uvs, whole.indices).size() / 3, 4u * 2u + 8u * 5u + 4u * 6u);
  // Merged again, 16 x 16 cells in 16 blocks of 4 x 4: the 4 inner ones two triangles, the
  // 8 on a side keep the 3 points of the mesh's edge (a fan of seven), the 4 in a corner 6
  // (a fan of ten).
  const TGrid wider = MakeGrid(16, 16, 0, 0, [](int, int) { return true; });
  EXPECT_EQ(CoarseGridIndices(wider.uvs, wider.indices, 2).size() / 3, 4u * 2u + 8u * 7u + 4u * 10u);
  // A block of 4 x 4 beside one that is not whole keeps the points of the 2 x 2 blocks
  // and the cells across: 8 x 4 cells, the east half without its last cell.
  const TGrid beside = MakeGrid(4, 8, 0, 0, [](int row, int column) { return row < 3 || column < 7; });
  const std::vector<uint32_t> mixed = CoarseGridIndices(beside.uvs, beside.indices, 2);
  const std::map<TEdge, int> mixedUses = EdgeUses(mixed);
  EXPECT_EQ(Outline(mixedUses), Outline(EdgeUses(beside.indices)));
  for (const auto& use : mixedUses) EXPECT_LE(use.second, 2);
}

// Filling the gaps, a block that holds a cell of the list is drawn whole, from the vertices
// beside the list's own, and a block of gaps alone stays out; where a corner has no vertex
// the block stays as the list draws it. Without filling, the vertices beside the list change
// nothing.
TEST(LandLevels, FillingTheGapsDrawsEachBlockWithACellWholeAndLeavesBlocksOfGapsOut) {
  // 8 x 8 cells whose three western columns are drawn (a coast), with a vertex at every
  // point of the grid or only at the list's own.
  const auto coast = [](int, int column) { return column < 3; };
  TGrid beside = MakeGrid(8, 8, 120, 360, [](int, int) { return true; });
  const TGrid own = MakeGrid(8, 8, 120, 360, coast);
  beside.indices.clear();
  for (size_t t = 0; t < own.indices.size(); ++t) {
    const Ogre::Vector2 uv = own.uvs[own.indices[t]];
    const auto at = std::find(beside.uvs.begin(), beside.uvs.end(), uv);
    ASSERT_NE(at, beside.uvs.end());
    beside.indices.push_back(static_cast<uint32_t>(at - beside.uvs.begin()));
  }
  const double cell = 1.0 / (720.0 * 360.0);
  const auto area = [&](const TGrid& grid, const std::vector<uint32_t>& indices) {
    double sum = 0.0;
    for (double a : Areas(grid, indices)) sum += a;
    return std::abs(sum) / 2.0 / cell;
  };
  const struct {
    const char* name;
    const TGrid& grid;
    bool fill;
    double cells;  // the area the coarse level covers, in cells
  } cases[] = {
      {"filled, with every point", beside, true, 2 * 16},
      {"filled, with the list's points alone", own, true, 8 * 3},
      {"not filled, with every point", beside, false, 8 * 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint32_t> coarse = CoarseGridIndices(c.grid.uvs, c.grid.indices, 2, c.fill);
    ASSERT_FALSE(coarse.empty());
    for (uint32_t index : coarse) ASSERT_LT(index, c.grid.uvs.size());
    EXPECT_NEAR(area(c.grid, coarse), c.cells, 1e-3);
    for (const auto& use : EdgeUses(coarse)) EXPECT_LE(use.second, 2);
    for (double a : Areas(c.grid, coarse)) EXPECT_GE(a * Areas(c.grid, c.grid.indices).front(), 0.0);
  }
}

TEST(LandLevels, ListsThatAreNoSuchGridHaveNoCoarseLevel) {
  const TGrid whole = MakeGrid(4, 4, 0, 0, [](int, int) { return true; });
  TGrid wide = whole;  // one triangle over two cells
  wide.indices[1] = static_cast<uint32_t>(std::find(whole.uvs.begin(), whole.uvs.end(),
                                                    Ogre::Vector2(2.0f / 720.0f, 1.0f / 360.0f)) -
                                          whole.uvs.begin());
  TGrid offGrid = whole;  // a vertex a third of a cell off
  offGrid.uvs[5].x += 1.0f / 2160.0f;
  TGrid outOfRange = whole;
  outOfRange.indices.back() = static_cast<uint32_t>(whole.uvs.size());
  const struct {
    const char* name;
    TGrid grid;
  } cases[] = {
      {"a triangle over two cells", wide},
      {"a vertex off the grid", offGrid},
      {"an index past the vertices", outOfRange},
      {"no whole block", MakeGrid(4, 4, 0, 0, [](int row, int column) { return (row + column) % 2 == 0; })},
      {"nothing", TGrid{}},
  };
  for (const auto& c : cases) EXPECT_TRUE(CoarseGridIndices(c.grid.uvs, c.grid.indices).empty()) << c.name;
}

class LandLevelsMeshTest : public ::testing::Test {
 protected:
  LandLevelsMeshTest()
      : folder_(test_support::MakeScratchFolder("land-levels")),
        engine_(std::make_unique<test_support::HeadlessEngine>(folder_)) {}
  ~LandLevelsMeshTest() override {
    engine_.reset();
    std::filesystem::remove_all(folder_);
  }

  // A mesh of one sub-mesh per grid (position and one texture set, 16-bit indices).
  static Ogre::MeshPtr MakeMesh(const std::string& name, const std::vector<TGrid>& grids) {
    Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual(name, "General");
    for (const TGrid& grid : grids) {
      Ogre::SubMesh* sub = mesh->createSubMesh();
      sub->useSharedVertices = false;
      sub->vertexData = new Ogre::VertexData();
      sub->vertexData->vertexCount = grid.uvs.size();
      Ogre::VertexDeclaration* declaration = sub->vertexData->vertexDeclaration;
      declaration->addElement(0, 0, Ogre::VET_FLOAT3, Ogre::VES_POSITION);
      declaration->addElement(0, 12, Ogre::VET_FLOAT2, Ogre::VES_TEXTURE_COORDINATES, 0);
      std::vector<float> vertices;
      for (const Ogre::Vector2& uv : grid.uvs) vertices.insert(vertices.end(), {uv.x, uv.y, 0.0f, uv.x, uv.y});
      Ogre::HardwareVertexBufferSharedPtr buffer = Ogre::HardwareBufferManager::getSingleton().createVertexBuffer(
          20, grid.uvs.size(), Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, true);
      buffer->writeData(0, vertices.size() * sizeof(float), vertices.data());
      sub->vertexData->vertexBufferBinding->setBinding(0, buffer);
      const std::vector<uint16_t> narrow(grid.indices.begin(), grid.indices.end());
      sub->indexData->indexCount = narrow.size();
      sub->indexData->indexBuffer = Ogre::HardwareBufferManager::getSingleton().createIndexBuffer(
          Ogre::HardwareIndexBuffer::IT_16BIT, narrow.size(), Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, true);
      sub->indexData->indexBuffer->writeData(0, narrow.size() * 2, narrow.data());
    }
    // Loaded as the scene loader loads a pack's mesh (the coarse level is added to loaded
    // meshes); a manual mesh that is never loaded keeps its sub-meshes when it goes.
    mesh->load();
    return mesh;
  }

  std::string folder_;
  std::unique_ptr<test_support::HeadlessEngine> engine_;
};

TEST_F(LandLevelsMeshTest, AMeshOfGridsGetsTheCoarseLevelsBeyondTheirDistancesOnce) {
  const TGrid first = MakeGrid(6, 6, 0, 0, [](int, int) { return true; });
  const TGrid second = MakeGrid(4, 8, 20, 40, [](int row, int) { return row < 2; });
  Ogre::MeshPtr mesh = MakeMesh("Land_tiles", {first, second});
  // Distances that do not rise give no levels.
  EXPECT_FALSE(AddCoarseGridLevels(mesh, {24000.0f, 12000.0f}));
  EXPECT_FALSE(AddCoarseGridLevels(mesh, {}));
  ASSERT_EQ(mesh->getNumLodLevels(), 1);
  ASSERT_TRUE(AddCoarseGridLevels(mesh, {12000.0f, 24000.0f}));
  ASSERT_EQ(mesh->getNumLodLevels(), 3);
  const std::vector<TGrid> grids = {first, second};
  for (unsigned short k = 0; k < 2; ++k) {
    const Ogre::SubMesh* sub = mesh->getSubMesh(k);
    ASSERT_EQ(sub->mLodFaceList.size(), 2u);
    for (int merges = 1; merges <= 2; ++merges) {
      SCOPED_TRACE(std::to_string(k) + " at level " + std::to_string(merges));
      const std::vector<uint32_t> expected = CoarseGridIndices(grids[k].uvs, grids[k].indices, merges);
      const Ogre::IndexData* level = sub->mLodFaceList[merges - 1];
      ASSERT_EQ(level->indexCount, expected.size());
      std::vector<uint16_t> written(expected.size());
      level->indexBuffer->readData(0, written.size() * 2, written.data());
      EXPECT_TRUE(std::equal(written.begin(), written.end(), expected.begin()));
    }
    EXPECT_EQ(sub->indexData->indexCount, grids[k].indices.size());  // the fine level as it was
  }
  // The whole 4 x 4 block of the first grid draws as one cell at the second level.
  EXPECT_LT(mesh->getSubMesh(0)->mLodFaceList[1]->indexCount, mesh->getSubMesh(0)->mLodFaceList[0]->indexCount);
  // The level by the distance from the camera to the mesh's box.
  const Ogre::LodStrategy* strategy = mesh->getLodStrategy();
  EXPECT_EQ(strategy, Ogre::DistanceLodBoxStrategy::getSingletonPtr());
  EXPECT_EQ(mesh->getLodIndex(strategy->transformUserValue(11000.0f)), 0);
  EXPECT_EQ(mesh->getLodIndex(strategy->transformUserValue(13000.0f)), 1);
  EXPECT_EQ(mesh->getLodIndex(strategy->transformUserValue(25000.0f)), 2);
  // A second time the mesh has its levels already.
  EXPECT_FALSE(AddCoarseGridLevels(mesh, {12000.0f}));
  EXPECT_EQ(mesh->getNumLodLevels(), 3);
}

TEST_F(LandLevelsMeshTest, AMeshWithASubMeshThatIsNoGridStaysAsItIs) {
  const TGrid grid = MakeGrid(4, 4, 0, 0, [](int, int) { return true; });
  const TGrid checkerboard = MakeGrid(4, 4, 0, 0, [](int row, int column) { return (row + column) % 2 == 0; });
  Ogre::MeshPtr mesh = MakeMesh("Mixed_tiles", {grid, checkerboard});
  EXPECT_FALSE(AddCoarseGridLevels(mesh, {12000.0f}));
  EXPECT_EQ(mesh->getNumLodLevels(), 1);
  EXPECT_TRUE(mesh->getSubMesh(0)->mLodFaceList.empty());
}

}  // namespace
