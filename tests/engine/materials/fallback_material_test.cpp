// The report of materials drawn with the plain fallback, on an engine without a render
// system: which renderables it reports, once per material and once per reason, and which
// techniques it counts as holding a program that failed to compile.
#include "engine/materials/fallback_material.h"
#include "tests/support/headless_engine.h"

#include <OgreException.h>
#include <OgreGpuProgramManager.h>
#include <OgreHighLevelGpuProgram.h>
#include <OgreHighLevelGpuProgramManager.h>
#include <OgreManualObject.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreSceneManager.h>
#include <OgreTechnique.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// A program of a language of its own whose source never compiles.
class BrokenProgram : public Ogre::HighLevelGpuProgram {
 public:
  using Ogre::HighLevelGpuProgram::HighLevelGpuProgram;
  const Ogre::String& getLanguage() const override { return Language(); }
  bool isSupported() const override { return !hasCompileError(); }
  static const Ogre::String& Language() {
    static const Ogre::String language = "broken";
    return language;
  }

 protected:
  void loadFromSource() override {
    OGRE_EXCEPT(Ogre::Exception::ERR_RENDERINGAPI_ERROR, "no compiler for this", "BrokenProgram");
  }
  void createLowLevelImpl() override {}
  void unloadHighLevelImpl() override {}
  void buildConstantDefinitions() const override { createParameterMappingStructures(true); }
};

class BrokenProgramFactory : public Ogre::HighLevelGpuProgramFactory {
 public:
  const Ogre::String& getLanguage() const override { return BrokenProgram::Language(); }
  Ogre::GpuProgram* create(Ogre::ResourceManager* creator, const Ogre::String& name, Ogre::ResourceHandle handle,
                           const Ogre::String& group, bool isManual, Ogre::ManualResourceLoader* loader) override {
    return new BrokenProgram(creator, name, handle, group, isManual, loader);
  }
};

class FallbackReportTest : public ::testing::Test {
 protected:
  FallbackReportTest()
      : folder_(test_support::MakeScratchFolder("fallback-report")),
        engine_(std::make_unique<test_support::HeadlessEngine>(folder_)),
        scene_(engine_->Root().createSceneManager()),
        // Made by a render system elsewhere; programs and their parameters need it.
        programs_(std::make_unique<Ogre::GpuProgramManager>()) {
    Ogre::HighLevelGpuProgramManager::getSingleton().addFactory(&factory_);
  }
  ~FallbackReportTest() override {
    Ogre::HighLevelGpuProgramManager::getSingleton().removeFactory(&factory_);
    programs_.reset();
    engine_.reset();
    std::filesystem::remove_all(folder_);
  }

  // A material whose pass uses the fragment program `program` of `language` (none when
  // empty).
  static Ogre::MaterialPtr MakeMaterial(const std::string& name, const std::string& program,
                                        const std::string& language) {
    auto& programs = Ogre::HighLevelGpuProgramManager::getSingleton();
    if (!program.empty() && !programs.getByName(program, "General")) {
      programs.createProgram(program, "General", language, Ogre::GPT_FRAGMENT_PROGRAM)->setSource("text");
    }
    Ogre::MaterialPtr material = Ogre::MaterialManager::getSingleton().create(name, "General");
    if (!program.empty()) material->getTechnique(0)->getPass(0)->setFragmentProgram(program);
    return material;
  }

  // A renderable of `material`: the section of a manual object.
  Ogre::Renderable* MakeRenderable(const std::string& material) {
    Ogre::ManualObject* object = scene_->createManualObject();
    object->begin(material, Ogre::RenderOperation::OT_TRIANGLE_LIST, "General");
    object->position(0, 0, 0);
    object->position(1, 0, 0);
    object->position(0, 1, 0);
    object->end();
    return object->getSections().front();
  }

  size_t ReportLines() const {
    size_t count = 0;
    for (const std::string& line : engine_->Lines()) count += line.find(" cannot be drawn: ") != std::string::npos;
    return count;
  }

  std::string folder_;
  std::unique_ptr<test_support::HeadlessEngine> engine_;
  Ogre::SceneManager* scene_;
  std::unique_ptr<Ogre::GpuProgramManager> programs_;
  BrokenProgramFactory factory_;
};

// The engine hands a renderable its default material when the renderable's own has no
// supported technique: each such material is reported once, and materials that fail for
// a reason already told (clones of one template) are not told again.
TEST_F(FallbackReportTest, ReportsEachMaterialOnceAndEachReasonOnce) {
  MakeMaterial("Surface/One", "Test/UnknownFP", "unknown-language");
  MakeMaterial("Surface/Two", "Test/UnknownFP", "unknown-language");
  MakeMaterial("Plain", "", "");
  CFallbackMaterialReport report(scene_);
  Ogre::Technique* fallback = Ogre::MaterialManager::getSingleton().getDefaultMaterial(true)->getTechnique(0);
  const struct {
    const char* Material;
    size_t Lines;  // report lines after it was queued
  } queued[] = {
      {"Surface/One", 1}, {"Surface/One", 1}, {"Surface/Two", 1}, {"Plain", 2}, {"BaseWhite", 2}, {"Plain", 2},
  };
  for (const auto& q : queued) {
    SCOPED_TRACE(q.Material);
    Ogre::Technique* technique = fallback;
    EXPECT_TRUE(report.renderableQueued(MakeRenderable(q.Material), 0, 0, &technique, nullptr));
    EXPECT_EQ(technique, fallback);
    EXPECT_EQ(ReportLines(), q.Lines);
  }
  EXPECT_EQ(report.Reported(), (std::set<std::string>{"Surface/One", "Surface/Two", "Plain"}));
  const std::string first = "Material Surface/One cannot be drawn: GPU program Test/UnknownFP is not supported. It is "
                            "drawn with the plain fallback material, as is every other material that fails for the "
                            "same reason.";
  EXPECT_TRUE(engine_->Logged(first));
}

// A renderable drawn with its own material is left alone, whatever its material holds.
TEST_F(FallbackReportTest, LeavesWorkingMaterialsAlone) {
  Ogre::MaterialPtr plain = MakeMaterial("Working", "", "");
  CFallbackMaterialReport report(scene_);
  Ogre::Technique* technique = plain->getTechnique(0);
  EXPECT_TRUE(report.renderableQueued(MakeRenderable("Working"), 0, 0, &technique, nullptr));
  EXPECT_EQ(technique, plain->getTechnique(0));
  EXPECT_EQ(ReportLines(), 0u);
  EXPECT_TRUE(report.Reported().empty());
}

TEST_F(FallbackReportTest, TellsATechniqueWhoseProgramFailedToCompile) {
  Ogre::MaterialPtr broken = MakeMaterial("Broken", "Test/BrokenFP", BrokenProgram::Language());
  Ogre::MaterialPtr unknown = MakeMaterial("Unknown", "Test/OtherFP", "unknown-language");
  Ogre::MaterialPtr plain = MakeMaterial("Plain", "", "");
  broken->getTechnique(0)->getPass(0)->getFragmentProgram()->load();
  EXPECT_TRUE(CFallbackMaterialReport::HasFailedProgram(*broken->getTechnique(0)));
  // A program that is unsupported has not failed to compile: the engine never picks it.
  EXPECT_FALSE(CFallbackMaterialReport::HasFailedProgram(*unknown->getTechnique(0)));
  EXPECT_FALSE(CFallbackMaterialReport::HasFailedProgram(*plain->getTechnique(0)));
  EXPECT_EQ(DescribeUndrawableMaterial(*broken), "GPU program Test/BrokenFP does not compile");
}

// Without a render system nothing can be drawn: the reason is the engine's explanation,
// in one line.
TEST_F(FallbackReportTest, DescribesAMaterialWithoutFailedProgramsByTheEnginesExplanation) {
  Ogre::MaterialPtr plain = MakeMaterial("Plain", "", "");
  plain->load();
  const std::string description = DescribeUndrawableMaterial(*plain);
  EXPECT_FALSE(description.empty());
  EXPECT_EQ(description.find('\n'), std::string::npos) << description;
}

}  // namespace
