// Every GPU program in the built resource archive compiles on the render system, in every
// variant its scripts define: a variant that no material of the default content happens to
// use (the ground's specular water, a fog mode) breaks only when a pack asks for it.
#include "tests/engine/test_engine.h"

#include <OgreHighLevelGpuProgram.h>
#include <OgreHighLevelGpuProgramManager.h>

#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

namespace {

TEST(ShippedPrograms, EveryProgramOfTheArchiveCompiles) {
  test_engine::Get();
  std::vector<Ogre::HighLevelGpuProgramPtr> programs;
  auto it = Ogre::HighLevelGpuProgramManager::getSingleton().getResourceIterator();
  for (; it.hasMoreElements(); it.moveNext()) {
    programs.push_back(Ogre::static_pointer_cast<Ogre::HighLevelGpuProgram>(it.peekNextValue()));
  }
  ASSERT_FALSE(programs.empty());
  for (const Ogre::HighLevelGpuProgramPtr& program : programs) {
    program->load();
    EXPECT_FALSE(program->hasCompileError()) << program->getName() << " (" << program->getSourceFile() << ")";
    EXPECT_TRUE(program->isLoaded()) << program->getName();
  }
}

// The driver's compiler warns of what may be a fault (a variable read before it is set):
// no program compiles with a warning. The engine compiles the programs as it reads their
// scripts, when it starts (in this process, here), and the driver tells its warnings only
// when it compiles, not when it takes a program from its cache of compiled programs.
TEST(ShippedPrograms, NoProgramOfTheArchiveCompilesWithAWarning) {
  ASSERT_EQ(setenv("MESA_SHADER_CACHE_DISABLE", "true", 1), 0);
  test_engine::Engine& engine = test_engine::Get();
  size_t programs = 0;
  auto it = Ogre::HighLevelGpuProgramManager::getSingleton().getResourceIterator();
  for (; it.hasMoreElements(); it.moveNext()) {
    it.peekNextValue()->load();
    ++programs;
  }
  ASSERT_GT(programs, 0u);
  std::string warnings;
  for (const std::string& line : engine.Log.Lines()) {
    if (line.find("warning:") != std::string::npos) warnings += line + "\n";
  }
  EXPECT_EQ(warnings, "");
}

}  // namespace
