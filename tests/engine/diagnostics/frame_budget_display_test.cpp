#include "engine/diagnostics/frame_budget.h"
#include "services/log/program_log.h"
#include "tests/engine/test_engine.h"

#include <OgreCamera.h>
#include <OgreHardwarePixelBuffer.h>
#include <OgreRectangle2D.h>
#include <OgreRenderTexture.h>
#include <OgreSceneNode.h>
#include <OgreTextureManager.h>
#include <OgreViewport.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>
#include <unistd.h>

namespace {

constexpr int kSize = 128;
constexpr uint64_t kPixels = kSize * kSize;

struct TRow {
  double Fragments = 0, PerPixel = 0, Vertices = 0, Primitives = 0;
  std::string Objects;
};

// The table's rows by their first column (a group id or "total"), and its comment lines.
struct TTable {
  std::map<std::string, TRow> Rows;
  std::string Comments;
};

TTable ReadTable(const std::string& path) {
  TTable table;
  std::ifstream file(path);
  std::string line;
  while (std::getline(file, line)) {
    if (line.rfind("#", 0) == 0) {
      table.Comments += line + "\n";
      continue;
    }
    std::istringstream fields(line);
    std::string name;
    TRow row;
    if (!(fields >> name >> row.Fragments >> row.PerPixel >> row.Vertices >> row.Primitives)) continue;
    std::getline(fields >> std::ws, row.Objects);
    table.Rows[name] = row;
  }
  return table;
}

// A scene of two screen quads, the whole screen in group 50 and its left half in group 60,
// drawn into a small texture.
class FrameBudgetTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    test_engine::Engine& engine = test_engine::Get();
    Ogre::SceneManager* scene = engine.Scene;
    const auto quad = [scene](float right, Ogre::uint8 group) {
      auto* rectangle = new Ogre::Rectangle2D(true);
      rectangle->setCorners(-1.0f, 1.0f, right, -1.0f);
      rectangle->setBoundingBox(Ogre::AxisAlignedBox(Ogre::AxisAlignedBox::EXTENT_INFINITE));
      rectangle->setMaterial(Ogre::MaterialManager::getSingleton().getByName("Test/Surface", "General"));
      rectangle->setRenderQueueGroup(group);
      scene->getRootSceneNode()->attachObject(rectangle);
    };
    quad(1.0f, 50);
    quad(0.0f, 60);
    texture_ = Ogre::TextureManager::getSingleton().createManual(
        "frame budget target", "General", Ogre::TEX_TYPE_2D, kSize, kSize, 0, Ogre::PF_BYTE_RGBA,
        Ogre::TU_RENDERTARGET);
    Ogre::Camera* camera = scene->createCamera("frame budget camera");
    scene->getRootSceneNode()->createChildSceneNode()->attachObject(camera);
    Ogre::Viewport* viewport = texture_->getBuffer()->getRenderTarget()->addViewport(camera);
    viewport->setClearEveryFrame(true);
    viewport->setOverlaysEnabled(false);
  }

  void SetUp() override { path_ = ::testing::TempDir() + "frame_budget_" + std::to_string(getpid()) + ".txt"; }
  void TearDown() override { std::remove(path_.c_str()); }

  // Draws `frames` frames, each ended as the renderer ends them.
  static void Frames(CFrameBudget& budget, int frames) {
    for (int i = 0; i < frames; ++i) {
      texture_->getBuffer()->getRenderTarget()->update();
      budget.FrameEnded(kPixels);
    }
  }

  static Ogre::TexturePtr texture_;
  std::string path_;
};

Ogre::TexturePtr FrameBudgetTest::texture_;

TEST_F(FrameBudgetTest, WithoutAFileNothingIsKept) {
  EXPECT_EQ(CFrameBudget::FromEnvironment(nullptr, test_engine::Get().Scene), nullptr);
  EXPECT_EQ(CFrameBudget::FromEnvironment("", test_engine::Get().Scene), nullptr);
}

TEST_F(FrameBudgetTest, CountsEachGroupPerFrameFromTheEndOfTheStartUp) {
  std::unique_ptr<CFrameBudget> budget = CFrameBudget::FromEnvironment(path_.c_str(), test_engine::Get().Scene);
  ASSERT_NE(budget, nullptr);
  budget->WriteEverySeconds = 1e9;
  // The start-up: drawn, not measured.
  Frames(*budget, 3);
  EXPECT_FALSE(budget->Measuring());
  LogMessage("Content layers loaded in 0.25 s");
  Frames(*budget, 1);  // the frame during which the start-up ended
  ASSERT_TRUE(budget->Measuring());
  Frames(*budget, 6);
  EXPECT_EQ(budget->FramesMeasured(), 6u);
  // A write on the way names the groups' objects; the last write is the budget's own, at its end.
  ASSERT_TRUE(budget->Write());
  budget.reset();

  const TTable table = ReadTable(path_);
  EXPECT_NE(table.Comments.find("over 6 frames"), std::string::npos) << table.Comments;
  EXPECT_NE(table.Comments.find("llvmpipe counts them before the early depth"), std::string::npos);
  ASSERT_TRUE(table.Rows.count("50") == 1 && table.Rows.count("60") == 1 && table.Rows.count("total") == 1)
      << table.Comments;
  // Per frame, not summed over the frames: the whole screen once, then its half.
  const TRow& whole = table.Rows.at("50");
  const TRow& half = table.Rows.at("60");
  EXPECT_NEAR(whole.PerPixel, 1.0, 0.15);
  EXPECT_NEAR(half.PerPixel, 0.5, 0.1);
  EXPECT_NEAR(whole.Fragments, whole.PerPixel * kPixels, kPixels * 0.001);
  EXPECT_EQ(whole.Objects, "Test/Surface");
  EXPECT_EQ(half.Objects, "Test/Surface");
  EXPECT_EQ(whole.Primitives, 2.0);  // two triangles a quad a frame
  EXPECT_GE(whole.Vertices, 4.0);
  EXPECT_GT(table.Rows.at("total").PerPixel, 0.0);
  EXPECT_NEAR(table.Rows.at("total").PerPixel, whole.PerPixel + half.PerPixel, 0.01);
}

TEST_F(FrameBudgetTest, AFileThatCannotBeWrittenIsSaidOnceAndTheFramesGoOn) {
  test_engine::Engine& engine = test_engine::Get();
  const std::string path = ::testing::TempDir() + "no such folder " + std::to_string(getpid()) + "/budget";
  auto budget = CFrameBudget::FromEnvironment(path.c_str(), engine.Scene);
  ASSERT_NE(budget, nullptr);
  budget->WriteEverySeconds = 0.0;  // a write at every frame
  budget->StartMeasuring();
  Frames(*budget, 4);
  EXPECT_EQ(budget->FramesMeasured(), 3u);
  EXPECT_FALSE(budget->Write());
  budget.reset();
  size_t said = 0;
  for (const std::string& line : engine.Log.Lines()) said += line.rfind("Frame budget: cannot write " + path, 0) == 0;
  EXPECT_EQ(said, 1u);
}

// The trace: a line a frame with the fragments of each layer of objects, picked by name
// within one group, and of the rest.
TEST_F(FrameBudgetTest, TracesEachFrameByLayersOfNamedObjects) {
  test_engine::Engine& engine = test_engine::Get();
  Ogre::SceneManager* scene = engine.Scene;
  // Two more quads in one group: the left half "Herd_1", the right quarter "Tower_7".
  std::vector<std::unique_ptr<Ogre::Rectangle2D>> quads;
  for (const auto& [name, left, right] : {std::make_tuple("Herd_1", -1.0f, 0.0f), std::make_tuple("Tower_7", 0.5f, 1.0f)}) {
    quads.push_back(std::make_unique<Ogre::Rectangle2D>(std::string(name), true));
    quads.back()->setCorners(left, 1.0f, right, -1.0f);
    quads.back()->setBoundingBox(Ogre::AxisAlignedBox(Ogre::AxisAlignedBox::EXTENT_INFINITE));
    quads.back()->setMaterial(Ogre::MaterialManager::getSingleton().getByName("Test/Surface", "General"));
    quads.back()->setRenderQueueGroup(70);
    scene->getRootSceneNode()->attachObject(quads.back().get());
  }
  const std::string tracePath = path_ + ".trace";
  {
    auto budget = CFrameBudget::FromEnvironment(path_.c_str(), scene);
    ASSERT_NE(budget, nullptr);
    EXPECT_FALSE(budget->TraceFrames(tracePath, "animals"));
    EXPECT_FALSE(budget->TraceFrames(tracePath, "animals=(HA_"));
    int tag = 0;
    budget->FrameTagColumns = "step";
    budget->FrameTag = [&tag] { return std::to_string(++tag); };
    ASSERT_TRUE(budget->TraceFrames(tracePath, "animals=Herd_.*;wonders=Tower_.*;ships=Ship.*"));
    budget->StartMeasuring();
    Frames(*budget, 6);
    // While the budget still runs, the lines of the frames read back so far are in the file
    // already (a reader follows the frames as they end), not waiting in a buffer.
    std::ifstream early(tracePath);
    std::size_t written = 0;
    for (std::string line; std::getline(early, line);) written += !line.empty() && line[0] != '#';
    EXPECT_GE(written, 4u) << "the trace's lines wait in a buffer";
  }
  for (auto& quad : quads) scene->getRootSceneNode()->detachObject(quad.get());

  std::ifstream file(tracePath);
  std::string line, header, names;
  std::vector<std::vector<double>> rows;
  while (std::getline(file, line)) {
    if (line.rfind("# frame", 0) == 0) header = line;
    else if (line.rfind("#", 0) == 0) names += line + "\n";
    else {
      std::istringstream fields(line);
      std::vector<double> row;
      for (double value; fields >> value;) row.push_back(value);
      rows.push_back(row);
    }
  }
  std::remove(tracePath.c_str());
  EXPECT_EQ(header,
            "# frame pixels step animals wonders ships other animals_passed wonders_passed ships_passed other_passed");
  // Five measured frames (the first call only starts the measuring), each read back once.
  ASSERT_EQ(rows.size(), 5u);
  for (size_t i = 0; i < rows.size(); ++i) {
    ASSERT_EQ(rows[i].size(), 11u);
    EXPECT_EQ(rows[i][0], static_cast<double>(i));
    EXPECT_EQ(rows[i][1], static_cast<double>(kPixels));
    EXPECT_EQ(rows[i][2], static_cast<double>(i + 1));  // the tag taken as the frame ended
    EXPECT_NEAR(rows[i][3] / kPixels, 0.5, 0.1) << "the herd: half the frame";
    EXPECT_NEAR(rows[i][4] / kPixels, 0.25, 0.06) << "the tower: a quarter";
    EXPECT_EQ(rows[i][5], 0.0) << "no ship";
    EXPECT_NEAR(rows[i][6] / kPixels, 1.5, 0.2) << "the whole and the half quad of the other groups";
    // Nothing hides these quads: each of their samples passes the depth test.
    EXPECT_NEAR(rows[i][7] / kPixels, 0.5, 0.1) << "the herd's samples";
    EXPECT_NEAR(rows[i][8] / kPixels, 0.25, 0.06) << "the tower's samples";
    EXPECT_EQ(rows[i][9], 0.0) << "no ship's samples";
    EXPECT_NEAR(rows[i][10] / kPixels, 1.5, 0.2) << "the other groups' samples";
  }
  EXPECT_NE(names.find("# animals: Herd_ x1"), std::string::npos) << names;
  EXPECT_NE(names.find("# wonders: Tower_ x1"), std::string::npos) << names;
  size_t said = 0;
  for (const std::string& logged : engine.Log.Lines()) said += logged.rfind("Frame trace: the layer", 0) == 0;
  EXPECT_EQ(said, 2u);
}

}  // namespace
