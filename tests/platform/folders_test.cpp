// The install prefix of a program's folder: the installed programs live in
// <prefix>/lib/orbiqua, tools and builds in <prefix>/bin; any other folder is its own prefix.
#include "platform/folders.h"

#include <gtest/gtest.h>

namespace {

TEST(InstallPrefixTest, TheProgramsFolderBelowThePrefixIsTakenOff) {
  const struct {
    const char* folder;
    const char* prefix;
  } cases[] = {
      {"/usr/lib/orbiqua", "/usr"},
      {"/opt/orbiqua/bin", "/opt/orbiqua"},
      {"/home/u/build/bin", "/home/u/build"},
      {"/lib/orbiqua", "/"},
      {"/bin", "/"},
      {"/home/u/build/tests", "/home/u/build/tests"},  // the tests' folder is no program folder
      {"/usr/lib/orbiqua-old", "/usr/lib/orbiqua-old"},
      {"/usr/sbin", "/usr/sbin"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::InstallPrefix(c.folder), c.prefix) << c.folder;
  // Without a folder, that of the running program (the tests' own folder here).
  EXPECT_EQ(platform::InstallPrefix(), platform::InstallPrefix(platform::ProgramFolder()));
}

}  // namespace
