// A sub-mesh lent an index list for one render-queue group: the chosen list is in place
// while that group draws and only then, the sub-mesh's own comes back after, and a list
// declined, drawn whole, too wide for its buffer or empty leaves nothing drawn that the
// mesh could not draw.
#include "engine/geometry/lent_index_list.h"

#include "engine/geometry/buffer_reading.h"
#include "tests/engine/test_engine.h"

#include <OgreManualObject.h>
#include <OgreMesh.h>
#include <OgreMeshManager.h>
#include <OgreSceneManager.h>
#include <OgreSubMesh.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr Ogre::uint8 kGroup = 40;

class LentIndexListDisplay : public ::testing::Test {
 protected:
  LentIndexListDisplay() : engine_(test_engine::Get()), scene_(engine_.Root->createSceneManager()) {
    const std::string name = "lent index list mesh";
    if (!Ogre::MeshManager::getSingleton().resourceExists(name, "General")) {
      Ogre::ManualObject object(name);
      object.begin("BaseWhite", Ogre::RenderOperation::OT_TRIANGLE_LIST);
      for (int i = 0; i < 6; ++i) object.position(static_cast<float>(i), static_cast<float>(i % 2), 0.0f);
      object.triangle(0, 1, 2);
      object.triangle(3, 4, 5);
      object.end();
      object.convertToMesh(name);
    }
    mesh_ = Ogre::MeshManager::getSingleton().getByName(name, "General");
    sub_ = mesh_->getSubMesh(0);
    own_ = sub_->indexData;
  }
  ~LentIndexListDisplay() override { engine_.Root->destroySceneManager(scene_); }

  std::unique_ptr<CLentIndexList> Lender() {
    return std::make_unique<CLentIndexList>(scene_, sub_, kGroup, Ogre::HardwareIndexBuffer::IT_16BIT,
                                            [this](std::vector<uint32_t>& indices) {
                                              ++asked_;
                                              indices = chosen_;
                                              return choose_;
                                            });
  }
  void Start(CLentIndexList& lender, Ogre::uint8 group) {
    bool skip = false;
    lender.renderQueueStarted(group, "", skip);
  }
  void End(CLentIndexList& lender, Ogre::uint8 group) {
    bool repeat = false;
    lender.renderQueueEnded(group, "", repeat);
  }

  test_engine::Engine& engine_;
  Ogre::SceneManager* scene_;
  Ogre::MeshPtr mesh_;
  Ogre::SubMesh* sub_ = nullptr;
  Ogre::IndexData* own_ = nullptr;
  std::vector<uint32_t> chosen_{3, 4, 5};
  bool choose_ = true;
  int asked_ = 0;
};

TEST_F(LentIndexListDisplay, LendsTheChosenListWhileItsGroupDrawsAndGivesTheOwnBack) {
  std::unique_ptr<CLentIndexList> lender = Lender();
  // Another group: nothing asked, nothing lent.
  Start(*lender, kGroup - 1);
  EXPECT_EQ(asked_, 0);
  EXPECT_EQ(sub_->indexData, own_);

  Start(*lender, kGroup);
  ASSERT_TRUE(lender->Lent());
  ASSERT_NE(sub_->indexData, own_);
  EXPECT_EQ(ReadIndices(*sub_->indexData), chosen_);
  EXPECT_TRUE(lender->LastLent());
  EXPECT_EQ(lender->LastIndexCount(), 3u);
  // The group started again while lent (a repeated group) keeps the list in place.
  Start(*lender, kGroup);
  EXPECT_EQ(asked_, 1);
  End(*lender, kGroup + 1);
  EXPECT_TRUE(lender->Lent());
  End(*lender, kGroup);
  EXPECT_FALSE(lender->Lent());
  EXPECT_EQ(sub_->indexData, own_);
  EXPECT_EQ(ReadIndices(*own_), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));

  // A longer list the next time: the buffer grows.
  chosen_ = {0, 1, 2, 3, 4, 5, 5, 4, 3};
  Start(*lender, kGroup);
  EXPECT_EQ(ReadIndices(*sub_->indexData), chosen_);
  End(*lender, kGroup);

  // Gone while lent (the scene torn down in the middle of the group): the own list is back.
  Start(*lender, kGroup);
  ASSERT_TRUE(lender->Lent());
  lender.reset();
  EXPECT_EQ(sub_->indexData, own_);
}

TEST_F(LentIndexListDisplay, DrawsTheOwnListWhereNoneIsLentAndNothingForAnEmptyOne) {
  struct TCase {
    const char* Name;
    bool Choose;
    bool Whole;
    std::vector<uint32_t> Chosen;
    bool Lent;
    std::vector<uint32_t> Drawn;  // while the group draws
  };
  const TCase cases[] = {
      {"declined", false, false, {3, 4, 5}, false, {0, 1, 2, 3, 4, 5}},
      {"drawn whole", true, true, {3, 4, 5}, false, {0, 1, 2, 3, 4, 5}},
      {"too wide for 16 bits", true, false, {3, 4, 70000}, false, {0, 1, 2, 3, 4, 5}},
      {"empty", true, false, {}, true, {0, 0, 0}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    engine_.Log.Clear();
    std::unique_ptr<CLentIndexList> lender = Lender();
    lender->DrawWhole = c.Whole;
    choose_ = c.Choose;
    chosen_ = c.Chosen;
    Start(*lender, kGroup);
    EXPECT_EQ(lender->Lent(), c.Lent);
    EXPECT_EQ(lender->LastLent(), c.Lent);
    EXPECT_EQ(ReadIndices(*sub_->indexData), c.Drawn);
    End(*lender, kGroup);
    EXPECT_EQ(sub_->indexData, own_);
    bool logged = false;
    for (const std::string& line : engine_.Log.Lines()) logged = logged || line.find("16-bit") != std::string::npos;
    EXPECT_EQ(logged, c.Chosen.size() == 3 && c.Chosen[2] == 70000);
  }
}

}  // namespace
