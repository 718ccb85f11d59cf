#include "engine/materials/reload_helpers.h"
#include "tests/engine/test_engine.h"

#include "support/headless_engine.h"

#include <OgreGpuProgramParams.h>
#include <OgreHighLevelGpuProgramManager.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreTechnique.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

const char kVertex[] = R"(#version 330 core
in vec4 vertex;
uniform mat4 worldViewProj;
uniform float u_scale;
void main() { gl_Position = worldViewProj * vertex * u_scale; }
)";
const char kFragment[] = R"(#version 330 core
uniform vec4 u_colour;
out vec4 fragColour;
void main() { fragColour = u_colour; }
)";
const char kGeometry[] = R"(#version 330 core
layout(triangles) in;
layout(triangle_strip, max_vertices = 3) out;
void main() {
  for (int i = 0; i < 3; ++i) { gl_Position = gl_in[i].gl_Position; EmitVertex(); }
  EndPrimitive();
}
)";

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::trunc);
  out << text;
}

// One material "<prefix>Mat" with two passes: the first with vertex, fragment and geometry
// programs read from files, the second with a vertex program made from text in code and a
// fragment program from a file.
class ReloadHelpersDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test_engine::Get();
    prefix_ = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    dir_ = test_support::MakeScratchFolder("reload-display");
    shaders_ = dir_ + "/shaders/";
    fs::create_directories(shaders_);
    WriteFile(shaders_ + "reload.vert", kVertex);
    WriteFile(shaders_ + "reload.frag", kFragment);
    WriteFile(shaders_ + "reload.geom", kGeometry);
    WriteFile(shaders_ + "other.frag", kFragment);

    group_ = prefix_ + "Shaders";
    auto& rgm = Ogre::ResourceGroupManager::getSingleton();
    rgm.createResourceGroup(group_, true);
    rgm.addResourceLocation(shaders_, "FileSystem", group_);
    rgm.initialiseResourceGroup(group_);

    material_ = Ogre::MaterialManager::getSingleton().create(prefix_ + "Mat", group_);
    Ogre::Pass* first = material_->getTechnique(0)->getPass(0);
    first->setVertexProgram(FileProgram("vs", "reload.vert", Ogre::GPT_VERTEX_PROGRAM)->getName());
    first->setFragmentProgram(FileProgram("fs", "reload.frag", Ogre::GPT_FRAGMENT_PROGRAM)->getName());
    first->setGeometryProgram(FileProgram("gs", "reload.geom", Ogre::GPT_GEOMETRY_PROGRAM)->getName());
    Ogre::Pass* second = material_->getTechnique(0)->createPass();
    auto inCode = Ogre::HighLevelGpuProgramManager::getSingleton().createProgram(prefix_ + "code", group_, "glsl",
                                                                                 Ogre::GPT_VERTEX_PROGRAM);
    inCode->setSource(kVertex);
    second->setVertexProgram(inCode->getName());
    second->setFragmentProgram(FileProgram("fs2", "other.frag", Ogre::GPT_FRAGMENT_PROGRAM)->getName());
    material_->load();
  }
  void TearDown() override { fs::remove_all(dir_); }

  Ogre::HighLevelGpuProgramPtr FileProgram(const std::string& name, const std::string& file,
                                           Ogre::GpuProgramType type) {
    auto program = Ogre::HighLevelGpuProgramManager::getSingleton().createProgram(prefix_ + name, group_, "glsl", type);
    program->setSourceFile(file);
    return program;
  }
  Ogre::Pass* Pass(unsigned short i) { return material_->getTechnique(0)->getPass(i); }

  static float Float(const Ogre::GpuProgramParametersSharedPtr& params, const std::string& name) {
    const Ogre::GpuConstantDefinition& def = params->getConstantDefinition(name);
    return *params->getFloatPointer(def.physicalIndex);
  }

  std::string prefix_, dir_, shaders_, group_;
  Ogre::MaterialPtr material_;
};

TEST_F(ReloadHelpersDisplayTest, CollectsTheProgramFilesOnDiskInPassOrder) {
  std::vector<std::string> paths;
  for (const WatchedFile& file : CollectProgramFiles(material_)) {
    paths.push_back(file.Path);
    EXPECT_EQ(file.Status.ModificationTime, fs::last_write_time(file.Path)) << file.Path;
  }
  EXPECT_EQ(paths, (std::vector<std::string>{shaders_ + "reload.vert", shaders_ + "reload.frag",
                                             shaders_ + "reload.geom", shaders_ + "other.frag"}));

  // A material made in code is watched for its program files alone.
  bool listed = false;
  for (const WatchedMaterial& entry : CollectWatchedMaterials()) {
    if (entry.MaterialName != material_->getName()) continue;
    listed = true;
    EXPECT_EQ(entry.ScriptPath, "");
    EXPECT_EQ(entry.ProgramFiles.size(), 4u);
  }
  EXPECT_TRUE(listed);
}

TEST_F(ReloadHelpersDisplayTest, ReloadsVertexAndFragmentProgramsKeepingTheirValues) {
  Pass(0)->getVertexProgramParameters()->setNamedConstant("u_scale", 2.5f);
  Pass(0)->getFragmentProgramParameters()->setNamedConstant("u_colour", Ogre::ColourValue(0.1f, 0.2f, 0.3f, 0.4f));
  Pass(0)->getVertexProgram()->setParameter("preprocessor_defines", "WOBBLE=1");

  const std::string marker = "const float edited = 1.0;\n";
  WriteFile(shaders_ + "reload.vert", kVertex + marker);
  WriteFile(shaders_ + "reload.frag", kFragment + marker);
  WriteFile(shaders_ + "reload.geom", kGeometry + marker);

  ReloadGpuPrograms(material_->getName());

  EXPECT_NE(Pass(0)->getVertexProgram()->getSource().find("edited"), std::string::npos);
  EXPECT_NE(Pass(0)->getFragmentProgram()->getSource().find("edited"), std::string::npos);
  EXPECT_EQ(Pass(0)->getGeometryProgram()->getSource().find("edited"), std::string::npos);  // not reloaded
  EXPECT_TRUE(Pass(0)->getVertexProgram()->isLoaded());
  EXPECT_TRUE(Pass(0)->getFragmentProgram()->isLoaded());

  EXPECT_FLOAT_EQ(Float(Pass(0)->getVertexProgramParameters(), "u_scale"), 2.5f);
  EXPECT_FLOAT_EQ(Float(Pass(0)->getFragmentProgramParameters(), "u_colour"), 0.1f);
  EXPECT_EQ(Pass(0)->getVertexProgram()->getParameter("preprocessor_defines"), "WOBBLE=1");
}

}  // namespace

