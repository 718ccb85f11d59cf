// Every GPU program in the built resource archive compiles on the render system, in every
// variant its scripts define: a variant that no material of the default content happens to
// use (the ground's specular water, a fog mode) breaks only when a pack asks for it.
#include "tests/engine/test_engine.h"

#include <OgreHighLevelGpuProgram.h>
#include <OgreHighLevelGpuProgramManager.h>

#include <gtest/gtest.h>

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

}  // namespace
