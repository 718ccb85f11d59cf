// The real renderer on damaged built content. A copy of the built programs' folder gets a
// resource archive with one member damaged; the renderer, started from the copy as the
// screensaver front end starts it (a private home, settings, state and log), must still be
// running after 20 seconds and its log must hold a readable line that names what was
// damaged, written once. One row per damage: the member, how it is damaged, and the text
// of that line. Skipped when the built archive holds no built content.
#include "tests/shell/app/damaged_renderer.h"
#include "tests/support/zip_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using damaged_renderer::kArchive;
constexpr int kRunningSeconds = 20;

// ---- the damages ---------------------------------------------------------------------------

std::string CutInHalf(const std::string& bytes) { return bytes.substr(0, bytes.size() / 2); }

// As many bytes as the member held, none of them its own.
std::string RandomBytes(const std::string& bytes) {
  std::string out(bytes.size(), '\0');
  uint32_t state = 2463534242u;
  for (char& c : out) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    c = static_cast<char>(state & 0xff);
  }
  return out;
}

std::string NotAProgram(const std::string&) { return "this is no GPU program: {\n"; }

struct TDamage {
  const char* Name;                                           // the test's name
  const char* Member;                                         // of Resources.dat
  std::function<std::string(const std::string&)> Damage;     // the member's bytes -> the damaged bytes
  const char* Logged;                                         // what the line about it holds
};

void PrintTo(const TDamage& d, std::ostream* os) { *os << d.Name; }

const TDamage kDamages[] = {
    {"CloudsPackCutInHalf", "clouds.SSS", CutInHalf, "Scene pack clouds.SSS is damaged: "},
    {"EarthPackCutInHalf", "Earth.SSS", CutInHalf, "Scene pack Earth.SSS is damaged: "},
    {"EarthPackRandomBytes", "Earth.SSS", RandomBytes, "Scene pack Earth.SSS is damaged: "},
    {"SurfaceProgramNotAProgram", "earth_surface_fp.glsl", NotAProgram, "(earth_surface_fp.glsl) does not compile"},
};

// ---- running the renderer ------------------------------------------------------------------

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool IsPrintable(const std::string& line) {
  for (const char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) return false;
  }
  return true;
}

class DamagedContentTest : public ::testing::TestWithParam<TDamage>, protected damaged_renderer::DamagedRenderer {
 protected:
  void SetUp() override { DamagedRenderer::SetUp(); }
  void TearDown() override { DamagedRenderer::TearDown(); }
};

TEST_P(DamagedContentTest, TheRendererKeepsRunningAndLogsWhatIsDamagedOnce) {
  const TDamage& damage = GetParam();
  const fs::path built(ORBIQUA_BIN_DIR);
  test_support::ZipReader archive;
  ASSERT_TRUE(archive.Open((built / kArchive).string())) << "no readable built archive in " << built;
  const test_support::TZipMember* member = archive.Find(damage.Member);
  if (member == nullptr) {
    GTEST_SKIP() << "the built archive holds no " << damage.Member << ": build the content "
                 << "(content/build-content.sh) and configure with ORBIQUA_CONTENT_DIR pointing at it";
  }
  std::string bytes;
  ASSERT_TRUE(archive.Read(*member, bytes)) << damage.Member;
  const std::string damaged = damage.Damage(bytes);
  ASSERT_NE(damaged, bytes);

  // The copy: the built program folder, and the archive with the damaged member.
  CopyProgramFolder();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(test_support::WriteZipReplacing(archive, (Program() / kArchive).string(), damage.Member, damaged));

  Start();
  if (HasFatalFailure()) return;
  EXPECT_TRUE(RunsFor(kRunningSeconds)) << "the renderer ended (" << ExitCode() << ")\n"
                                        << Errors() << "\n---- log ----\n" << Log();
  const std::string log = Log();
  size_t found = 0;
  std::map<std::string, int> seen;
  for (const std::string& line : Lines(log)) {
    if (line.find(damage.Logged) == std::string::npos) continue;
    ++found;
    EXPECT_TRUE(IsPrintable(line)) << line;
    // The time of day starts each line; the rest is written once.
    const std::string text = line.substr(std::min(line.find(": ") + 2, line.size()));
    EXPECT_EQ(++seen[text], 1) << "logged again: " << line;
  }
  EXPECT_GE(found, 1u) << "no line holds \"" << damage.Logged << "\"\n" << log;
  if (Running()) EXPECT_TRUE(Close()) << ExitCode() << "\n" << Errors() << "\n---- log ----\n" << Log();
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedContentTest, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<TDamage>& info) { return info.param.Name; });

}  // namespace
