#include "engine/materials/gpu_constants.h"
#include "engine/materials/material_utilities.h"
#include "engine/unique_names.h"
#include "tests/engine/test_engine.h"

#include <OgreEntity.h>
#include <OgreGpuProgramManager.h>
#include <OgreHighLevelGpuProgramManager.h>
#include <OgreMaterialManager.h>
#include <OgreMeshManager.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>

#include <gtest/gtest.h>

#include <ostream>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

const std::string kAny = Ogre::ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME;

class MaterialUtilitiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = &test_engine::Get();
    engine_->Log.Clear();
  }

  static Ogre::MaterialPtr Material(const std::string& name) {
    return Ogre::MaterialManager::getSingleton().getByName(name, kAny);
  }
  static Ogre::Pass* Pass(const std::string& material, unsigned short pass = 0) {
    return Material(material)->getTechnique(0)->getPass(pass);
  }
  static Ogre::GpuProgramPtr Program(const std::string& name) {
    return Ogre::GpuProgramManager::getSingleton().getByName(name, kAny);
  }
  static std::vector<float> Constant(const Ogre::GpuProgramParametersSharedPtr& params, const std::string& name) {
    const TConstantPlace place = FindConstantPlace(params, name);
    std::vector<float> values(place.Size);
    ReadConstant(*params, place, values.data(), values.size());
    return values;
  }
  static size_t ProgramCount() {
    size_t n = 0;
    auto it = Ogre::HighLevelGpuProgramManager::getSingleton().getResourceIterator();
    for (; it.hasMoreElements(); it.moveNext()) ++n;
    return n;
  }
  // A fresh copy of a script material, so that tests do not change each other's materials.
  static Ogre::MaterialPtr Copy(const std::string& source, const std::string& name) {
    EXPECT_TRUE(CloneMaterial(source, name, ""));
    return Material(name);
  }

  test_engine::Engine* engine_ = nullptr;
};

// ---- program variants and their define lists ----------------------------------------------

struct TDefineCase {
  const char* Defines;
  const char* Define;
  const char* Pattern;
  const char* Expected;
};

void PrintTo(const TDefineCase& c, std::ostream* os) {
  *os << "'" << c.Defines << "' + '" << c.Define << "' - '" << c.Pattern << "'";
}

class ProgramVariantTest : public MaterialUtilitiesTest,
                           public ::testing::WithParamInterface<TDefineCase> {};

TEST_P(ProgramVariantTest, BuildsTheDefineListOfTheVariant) {
  const TDefineCase& c = GetParam();
  static int n = 0;
  const std::string name = "Variant/Program" + std::to_string(++n);
  Ogre::HighLevelGpuProgramPtr program = Ogre::HighLevelGpuProgramManager::getSingleton().createProgram(
      name, "General", "glsl", Ogre::GPT_FRAGMENT_PROGRAM);
  program->setSourceFile("surface_fp.glsl");
  program->setParameter("preprocessor_defines", c.Defines);

  Ogre::GpuProgramPtr variant = CreateProgramVariant(program, c.Define, c.Pattern, "_v");
  ASSERT_TRUE(variant);
  EXPECT_EQ(variant->getName(), name + "_v");
  EXPECT_EQ(variant->getParameter("preprocessor_defines"), c.Expected);
  EXPECT_EQ(variant->getSourceFile(), "surface_fp.glsl");
  EXPECT_EQ(variant->getGroup(), "General");
  EXPECT_EQ(variant->getType(), Ogre::GPT_FRAGMENT_PROGRAM);
  // The base program keeps its own list.
  EXPECT_EQ(program->getParameter("preprocessor_defines"), c.Defines);
  // Asked again, the variant is found by name whatever the defines.
  EXPECT_EQ(CreateProgramVariant(program, "OTHER=1", ".*", "_v"), variant);
}

INSTANTIATE_TEST_SUITE_P(
    Defines, ProgramVariantTest,
    ::testing::Values(TDefineCase{"A=1,FOG_MODE=FOG_NONE,B", "FOG_MODE=FOG_LINEAR", "FOG_MODE.*",
                                  "A=1,B,FOG_MODE=FOG_LINEAR"},
                      TDefineCase{"A=1,ANIMATED=1", "", "ANIMATED.*", "A=1"},
                      TDefineCase{"", "", "ANIMATED.*", ""},
                      TDefineCase{"", "ANIMATED=1", "ANIMATED.*", "ANIMATED=1"},
                      TDefineCase{"ANIMATED=1", "", "ANIMATED.*", ""},
                      // The pattern must match an entry whole.
                      TDefineCase{"XANIMATED=1,ANIMATED", "", "ANIMATED.*", "XANIMATED=1"},
                      // A trailing comma gives no empty entry; empty entries between commas stay.
                      TDefineCase{"A,B,", "C", "B", "A,C"},
                      TDefineCase{"A,,B", "", "X", "A,,B"}));

TEST_F(MaterialUtilitiesTest, NoProgramGivesNoVariant) {
  EXPECT_FALSE(CreateProgramVariant(Ogre::GpuProgramPtr(), "A", ".*", "_x"));
}

// ---- a pass's fragment program and its variant ------------------------------------------------

TEST_F(MaterialUtilitiesTest, AFragmentVariantTakesThePassValuesAndTheWayBackKeepsTheBaseOnes) {
  Ogre::MaterialPtr material = Copy("EarthSurface", "Variant/Surface");
  Ogre::Pass* pass = material->getTechnique(0)->getPass(0);
  ASSERT_EQ(pass->getFragmentProgram()->getName(), "Orbiqua/EarthSurfaceFP");
  pass->getFragmentProgramParameters()->setNamedConstant("bumpFactor", 0.25f);
  pass->getFragmentProgramParameters()->setNamedConstant("detailShown", Ogre::Vector2(1.0f, 1.0f));

  // Without the detail: the variant declares no detail constants, and has the pass's values.
  ASSERT_TRUE(SetPassFragmentVariant(pass, true, "DETAIL=0", "DETAIL=.*", "_far"));
  EXPECT_EQ(pass->getFragmentProgram()->getName(), "Orbiqua/EarthSurfaceFP_far");
  const std::string defines = pass->getFragmentProgram()->getParameter("preprocessor_defines");
  EXPECT_NE(defines.find("DETAIL=0"), std::string::npos) << defines;
  EXPECT_EQ(defines.find("DETAIL=1"), std::string::npos) << defines;
  EXPECT_FALSE(FindConstantPlace(pass->getFragmentProgramParameters(), "detailShown").IsValid());
  EXPECT_EQ(Constant(pass->getFragmentProgramParameters(), "bumpFactor"), std::vector<float>{0.25f});
  // The material's sampler units came along.
  EXPECT_EQ(Constant(pass->getFragmentProgramParameters(), "bumpMap"), std::vector<float>{1.0f});
  EXPECT_TRUE(SetPassFragmentVariant(pass, true, "DETAIL=0", "DETAIL=.*", "_far"));  // already there
  pass->getFragmentProgramParameters()->setNamedConstant("bumpFactor", 0.5f);

  // Back: what changed meanwhile goes along, what only the base declares is as it was.
  ASSERT_TRUE(SetPassFragmentVariant(pass, false, "DETAIL=0", "DETAIL=.*", "_far"));
  EXPECT_EQ(pass->getFragmentProgram()->getName(), "Orbiqua/EarthSurfaceFP");
  EXPECT_EQ(Constant(pass->getFragmentProgramParameters(), "bumpFactor"), std::vector<float>{0.5f});
  EXPECT_EQ(Constant(pass->getFragmentProgramParameters(), "detailShown"), (std::vector<float>{1.0f, 1.0f}));
  EXPECT_EQ(Constant(pass->getFragmentProgramParameters(), "coastMap"), std::vector<float>{4.0f});

  // A variant that does not compile leaves the pass as it is, and says why.
  EXPECT_FALSE(SetPassFragmentVariant(pass, true, "DETAIL=(", "DETAIL=.*", "_broken"));
  EXPECT_EQ(pass->getFragmentProgram()->getName(), "Orbiqua/EarthSurfaceFP");
  EXPECT_EQ(Constant(pass->getFragmentProgramParameters(), "bumpFactor"), std::vector<float>{0.5f});
  EXPECT_TRUE(engine_->Log.HasPrefix("The fragment program Orbiqua/EarthSurfaceFP keeps its program: "));
  EXPECT_FALSE(SetPassFragmentVariant(nullptr, true, "DETAIL=0", "DETAIL=.*", "_far"));
}

// ---- fog modes ------------------------------------------------------------------------------

TEST_F(MaterialUtilitiesTest, FogModesSwitchBetweenVariantsOfTheBasePrograms) {
  Ogre::MaterialPtr material = Copy("Test/Surface", "Fog/Switch");
  Ogre::Pass* pass = material->getTechnique(0)->getPass(0);

  SetPassFogMode(pass, 3);
  EXPECT_EQ(pass->getVertexProgram()->getName(), "Orbiqua/SurfaceVP_f3");
  EXPECT_EQ(pass->getFragmentProgram()->getName(), "Orbiqua/SurfaceFP_f3");
  EXPECT_EQ(pass->getFragmentProgram()->getParameter("preprocessor_defines"),
            "MatDiffMixType=0,FOG_MODE=FOG_LINEAR");
  // The variant compiled, and the automatic bindings of the base program came along.
  ASSERT_TRUE(pass->getVertexProgram()->isSupported());
  const auto* fog = pass->getVertexProgramParameters()->findAutoConstantEntry("fogParams");
  ASSERT_NE(fog, nullptr);
  EXPECT_EQ(fog->paramType, Ogre::GpuProgramParameters::ACT_FOG_PARAMS);
  EXPECT_NE(pass->getVertexProgramParameters()->findAutoConstantEntry("worldViewProj"), nullptr);

  // Back to no fog: a variant of the base program, not of the _f3 variant.
  SetPassFogMode(pass, 0);
  EXPECT_EQ(pass->getVertexProgram()->getName(), "Orbiqua/SurfaceVP_f0");
  EXPECT_EQ(pass->getFragmentProgram()->getParameter("preprocessor_defines"),
            "MatDiffMixType=0,FOG_MODE=FOG_NONE");

  // Switching to a mode met before creates no program.
  const size_t programs = ProgramCount();
  SetPassFogMode(pass, 3);
  EXPECT_EQ(pass->getVertexProgram(), Program("Orbiqua/SurfaceVP_f3"));
  EXPECT_EQ(ProgramCount(), programs);
}

TEST_F(MaterialUtilitiesTest, UnknownFogModeThrows) {
  Ogre::MaterialPtr material = Copy("Test/Surface", "Fog/Unknown");
  Ogre::Pass* pass = material->getTechnique(0)->getPass(0);
  for (int mode : {-1, 4}) {
    try {
      SetPassFogMode(pass, mode);
      ADD_FAILURE() << "mode " << mode << " accepted";
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), "Unknown fog mode");
    }
  }
  EXPECT_EQ(pass->getVertexProgram()->getName(), "Orbiqua/SurfaceVP");
}

TEST_F(MaterialUtilitiesTest, MaterialsFollowTheSceneFogUnlessTheyOverrideIt) {
  // Every material takes part: keep the script materials' programs to restore them after.
  struct TKept {
    Ogre::Pass* Pass;
    Ogre::GpuProgramType Type;
    Ogre::GpuProgramPtr Program;
    Ogre::GpuProgramParametersSharedPtr Params;
  };
  std::vector<TKept> kept;
  for (const char* name : {"Test/Surface", "Test/TwoPass", "Test/Tinted"}) {
    for (Ogre::Pass* pass : Material(name)->getTechnique(0)->getPasses()) {
      for (Ogre::GpuProgramType type : {Ogre::GPT_VERTEX_PROGRAM, Ogre::GPT_FRAGMENT_PROGRAM}) {
        kept.push_back({pass, type, pass->getGpuProgram(type), pass->getGpuProgramParameters(type)});
      }
    }
  }
  Copy("Test/Surface", "Fog/Scene");
  Ogre::MaterialPtr own = Copy("Test/Surface", "Fog/Own");
  own->getTechnique(0)->getPass(0)->setFog(true, Ogre::FOG_LINEAR);
  engine_->Scene->setFog(Ogre::FOG_EXP2);

  UpdateMaterialsFogParams();
  EXPECT_EQ(Pass("Fog/Scene")->getVertexProgram()->getName(), "Orbiqua/SurfaceVP_f2");
  EXPECT_EQ(Pass("Fog/Own")->getFragmentProgram()->getName(), "Orbiqua/SurfaceFP_f3");
  EXPECT_EQ(Pass("Test/Surface")->getVertexProgram()->getName(), "Orbiqua/SurfaceVP_f2");
  // A material whose vertex program declares no "fogParams" keeps its programs.
  EXPECT_EQ(Pass("Materials/Fader")->getVertexProgram()->getName(), "Orbiqua/FaderVP");
  engine_->Scene->setFog(Ogre::FOG_NONE);
  for (const TKept& k : kept) {
    k.Pass->setGpuProgram(k.Type, k.Program, false);
    k.Pass->setGpuProgramParameters(k.Type, k.Params);
  }
}

// ---- cloning and copying --------------------------------------------------------------------

TEST_F(MaterialUtilitiesTest, CloningAMissingMaterialChangesNothing) {
  EXPECT_FALSE(CloneMaterial("Test/Missing", "Clone/Missing", ""));
  EXPECT_FALSE(Material("Clone/Missing"));
}

TEST_F(MaterialUtilitiesTest, ACloneCopiesTheSourceIntoTheGivenGroup) {
  Ogre::ResourceGroupManager::getSingleton().createResourceGroup("Clones", true);
  ASSERT_TRUE(CloneMaterial("Test/Surface", "Clone/Plain", "Clones"));
  Ogre::MaterialPtr clone = Material("Clone/Plain");
  ASSERT_TRUE(clone);
  EXPECT_EQ(clone->getGroup(), "Clones");
  Ogre::Pass* pass = clone->getTechnique(0)->getPass(0);
  EXPECT_EQ(pass->getAmbient(), Ogre::ColourValue(0.1f, 0.2f, 0.3f, 1));
  EXPECT_EQ(pass->getTextureUnitState("Diffuse")->getTextureName(), "checker.png");
  EXPECT_EQ(Constant(pass->getFragmentProgramParameters(), "surfaceColour"),
            (std::vector<float>{0.25f, 0.5f, 0.75f, 1}));

  ASSERT_TRUE(CloneMaterial("Test/Surface", "Clone/SameGroup", ""));
  EXPECT_EQ(Material("Clone/SameGroup")->getGroup(), Material("Test/Surface")->getGroup());
}

TEST_F(MaterialUtilitiesTest, CloningOverANameKeepsItsLookAndRebindsItsEntities) {
  Copy("Test/Tinted", "Clone/Target");
  Ogre::MeshManager::getSingleton().createPlane("clone plane", "General", Ogre::Plane(Ogre::Vector3::UNIT_Z, 0),
                                               10, 10);
  Ogre::Entity* entity = engine_->Scene->createEntity("clone entity", "clone plane");
  entity->setMaterialName("Clone/Target", kAny);
  const Ogre::MaterialPtr old = Material("Clone/Target");

  ASSERT_TRUE(CloneMaterial("Test/Surface", "Clone/Target", ""));
  Ogre::MaterialPtr rebuilt = Material("Clone/Target");
  ASSERT_NE(rebuilt, old);
  Ogre::Pass* pass = rebuilt->getTechnique(0)->getPass(0);
  // The source's programs...
  EXPECT_EQ(pass->getFragmentProgram()->getName(), "Orbiqua/SurfaceFP");
  // ...with the replaced material's colours, blending, textures and constants. The constants
  // come from another program, so they sit at other places.
  EXPECT_EQ(pass->getAmbient(), Ogre::ColourValue(0.9f, 0.8f, 0.7f, 1));
  EXPECT_EQ(pass->getSourceBlendFactor(), Ogre::SBF_SOURCE_ALPHA);
  EXPECT_EQ(pass->getTextureUnitState("Diffuse")->getTextureName(), "stripes.png");
  EXPECT_EQ(pass->getTextureUnitState("Diffuse")->getTextureMipmapBias(), 0.0f);
  EXPECT_EQ(Constant(pass->getFragmentProgramParameters(), "surfaceColour"),
            (std::vector<float>{0.9f, 0.8f, 0.7f, 0.6f}));
  EXPECT_EQ(Constant(pass->getFragmentProgramParameters(), "surfaceMode"), std::vector<float>{1});
  // The entity now draws with the new material.
  EXPECT_EQ(entity->getSubEntity(0)->getMaterial(), rebuilt);
}

TEST_F(MaterialUtilitiesTest, ClonePropertiesLogsTheMissingSide) {
  CloneMaterialProperties("Test/Missing", "Test/Surface");
  EXPECT_TRUE(engine_->Log.Has("Failed to find material Test/Missing on clone properties"));
  engine_->Log.Clear();
  CloneMaterialProperties("Test/Surface", "Test/AlsoMissing");
  EXPECT_TRUE(engine_->Log.Has("Failed to find material Test/AlsoMissing on clone properties"));

  Copy("Test/Surface", "Props/Target");
  CloneMaterialProperties("Test/Tinted", "Props/Target");
  EXPECT_EQ(Pass("Props/Target")->getAmbient(), Ogre::ColourValue(0.9f, 0.8f, 0.7f, 1));
}

TEST_F(MaterialUtilitiesTest, EveryPassTakesTheSettingsOfTheLastSourcePass) {
  Ogre::MaterialPtr target = Copy("Test/TwoPass", "Copy/TwoPass");
  // Make the target differ in what the copy carries over.
  target->getTechnique(0)->getPass(1)->setDepthWriteEnabled(true);
  target->getTechnique(0)->getPass(0)->setDiffuse(0, 0, 1, 1);
  const auto tint = target->getTechnique(0)->getPass(1)->getFragmentProgramParameters();
  const float grey[] = {0.1f, 0.1f, 0.1f};
  WriteConstant(*tint, FindConstantPlace(tint, "tint"), grey, 3);
  CopyMaterialSettings(Material("Test/TwoPass"), target);
  for (unsigned short p = 0; p < 2; ++p) {
    SCOPED_TRACE(p);
    Ogre::Pass* pass = target->getTechnique(0)->getPass(p);
    EXPECT_EQ(pass->getDiffuse(), Ogre::ColourValue(0, 1, 0, 1));
    EXPECT_EQ(pass->getDestBlendFactor(), Ogre::SBF_ONE);
    EXPECT_FALSE(pass->getDepthWriteEnabled());
    EXPECT_EQ(pass->getCullingMode(), Ogre::CULL_NONE);
  }
  // Constants go pass by pass: the second pass's own "tint".
  EXPECT_EQ(Constant(target->getTechnique(0)->getPass(1)->getFragmentProgramParameters(), "tint"),
            (std::vector<float>{0.5f, 0.5f, 0.5f}));
}

TEST_F(MaterialUtilitiesTest, ASourceWithMorePassesEndsTheCopyOutOfRange) {
  Ogre::MaterialPtr target = Copy("Test/Surface", "Copy/OnePass");
  EXPECT_THROW(CopyMaterialSettings(Material("Test/TwoPass"), target), std::out_of_range);
  // The first pass's constants were copied before the copy ended; the pass settings, applied
  // after the last source pass, were not.
  Ogre::Pass* pass = target->getTechnique(0)->getPass(0);
  EXPECT_EQ(Constant(pass->getFragmentProgramParameters(), "surfaceColour"), (std::vector<float>{1, 1, 1, 1}));
  EXPECT_EQ(pass->getDiffuse(), Ogre::ColourValue(0.4f, 0.5f, 0.6f, 1));
}

TEST_F(MaterialUtilitiesTest, NamedConstantsAreCopiedByNameExceptSamplers) {
  Ogre::MaterialPtr target = Copy("Test/Surface", "Copy/Constants");
  const auto from = Pass("Test/Tinted")->getFragmentProgramParameters();
  const auto to = target->getTechnique(0)->getPass(0)->getFragmentProgramParameters();
  const std::vector<float> sampler = Constant(to, "diffuseMap");
  CopyNamedConstants(from, to);
  EXPECT_EQ(Constant(to, "surfaceColour"), (std::vector<float>{0.9f, 0.8f, 0.7f, 0.6f}));
  EXPECT_EQ(Constant(to, "diffuseMap"), sampler);
  // Null parameters are ignored.
  CopyNamedConstants(Ogre::GpuProgramParametersSharedPtr(), to);
  CopyNamedConstants(from, Ogre::GpuProgramParametersSharedPtr());
}

// ---- defines and metadata -------------------------------------------------------------------

TEST_F(MaterialUtilitiesTest, MaterialsMatchingANamePatternGetTheDefine) {
  Copy("Test/Surface", "Family/One");
  Copy("Test/Surface", "Family/Two");
  Copy("Test/Surface", "XFamily/Three");
  ForEachMaterialMatching("Family/.*", "ANIMATED=1", "ANIMATED.*", "_anim");
  EXPECT_EQ(Pass("Family/One")->getFragmentProgram()->getName(), "Orbiqua/SurfaceFP_anim");
  EXPECT_EQ(Pass("Family/Two")->getVertexProgram()->getName(), "Orbiqua/SurfaceVP_anim");
  EXPECT_EQ(Pass("XFamily/Three")->getFragmentProgram()->getName(), "Orbiqua/SurfaceFP");
  EXPECT_EQ(Pass("Family/One")->getVertexProgram()->getParameter("preprocessor_defines"),
            "FOG_MODE=FOG_NONE,ANIMATED=1");
}

struct TMetadataCase {
  const char* Text;
  int MixType;          // -1: the programs stay as they are
  const char* LogLine;  // nullptr: nothing logged
  const char* SecondLogPrefix;
};

void PrintTo(const TMetadataCase& c, std::ostream* os) { *os << "'" << c.Text << "'"; }

class MetadataTest : public MaterialUtilitiesTest, public ::testing::WithParamInterface<TMetadataCase> {};

TEST_P(MetadataTest, AppliesTheDiffuseMixMode) {
  const TMetadataCase& c = GetParam();
  static int n = 0;
  Ogre::MaterialPtr material = Copy("Test/Surface", "Meta/" + std::to_string(++n));
  engine_->Log.Clear();
  ProcessMaterialMetadata(material, c.Text);
  const Ogre::GpuProgramPtr& program = material->getTechnique(0)->getPass(0)->getFragmentProgram();
  if (c.MixType < 0) {
    EXPECT_EQ(program->getName(), "Orbiqua/SurfaceFP");
  } else {
    EXPECT_EQ(program->getParameter("preprocessor_defines"),
              "FOG_MODE=FOG_NONE,MatDiffMixType=" + std::to_string(c.MixType));
    EXPECT_TRUE(program->isSupported());
  }
  if (c.LogLine) {
    EXPECT_TRUE(engine_->Log.Has(c.LogLine)) << c.LogLine;
  } else {
    EXPECT_FALSE(engine_->Log.HasPrefix("ProcessMaterialMetadata"));
  }
  if (c.SecondLogPrefix) {
    EXPECT_TRUE(engine_->Log.HasPrefix(c.SecondLogPrefix));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, MetadataTest,
    ::testing::Values(
        TMetadataCase{R"({"diffuseMixMode": "OVERLAY"})", 2, nullptr, nullptr},
        TMetadataCase{R"({"diffuseMixMode": "SCREEN", "other": 1})", 5, nullptr, nullptr},
        TMetadataCase{R"({"diffuseMixMode": "multiply"})", 0,
                      "ProcessMaterialMetadata: unexpected diffuse mix mode (multiply).", nullptr},
        TMetadataCase{R"({"diffuseMixMode": 2})", -1, "ProcessMaterialMetadata: diffuseMixMode must be a string value.",
                      nullptr},
        TMetadataCase{R"({"other": "OVERLAY"})", -1,
                      R"(ProcessMaterialMetadata: unexpected metadata ({"other": "OVERLAY"}))", nullptr},
        TMetadataCase{"[1, 2]", -1, "ProcessMaterialMetadata: unexpected metadata ([1, 2])", nullptr},
        TMetadataCase{"{", -1, "ProcessMaterialMetadata: invalid metadata ({)", "ProcessMaterialMetadata: [json.exception"},
        TMetadataCase{"", -1, nullptr, nullptr}));

TEST_F(MaterialUtilitiesTest, EachMetadataCallTakesTheNextSuffix) {
  Ogre::MaterialPtr first = Copy("Test/Surface", "Suffix/One");
  Ogre::MaterialPtr second = Copy("Test/Surface", "Suffix/Two");
  ProcessMaterialMetadata(first, R"({"diffuseMixMode": "ADD"})");
  // Other names numbered meanwhile (a window, a layer's node) leave the suffixes alone.
  NextUniqueNameNumber();
  MakeUniqueName("Other");
  ProcessMaterialMetadata(second, R"({"diffuseMixMode": "ADD"})");
  const std::string a = first->getTechnique(0)->getPass(0)->getFragmentProgram()->getName();
  const std::string b = second->getTechnique(0)->getPass(0)->getFragmentProgram()->getName();
  const std::string prefix = "Orbiqua/SurfaceFP_";
  ASSERT_EQ(a.compare(0, prefix.size(), prefix), 0) << a;
  ASSERT_EQ(b.compare(0, prefix.size(), prefix), 0) << b;
  EXPECT_EQ(std::stoi(b.substr(prefix.size())), std::stoi(a.substr(prefix.size())) + 1);
  // In a fresh process the first suffix is "_1".
  if (::testing::UnitTest::GetInstance()->test_to_run_count() == 1) {
    EXPECT_EQ(a, prefix + "1");
  }
  // Without a material nothing happens.
  ProcessMaterialMetadata(Ogre::MaterialPtr(), R"({"diffuseMixMode": "ADD"})");
}

}  // namespace
