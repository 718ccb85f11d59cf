// The real renderer on damaged built content. A copy of the built programs' folder gets a
// resource archive with one member damaged; the renderer, started from the copy as the
// screensaver front end starts it (a private home, settings, state and log), must still be
// running after 20 seconds and its log must hold a readable line that names what was
// damaged, written once. The rest of the scene loads: every other scene pack of the archive
// is read and none but the damaged one is reported, save those that the damaged member
// takes with it; once they are read the renderer goes on running and its log stays quiet.
// One row per damage: the member, how it is damaged, the text of that line, and the packs it
// leaves out. Skipped when the built archive holds no built content.
#include "tests/shell/app/damaged_renderer.h"
#include "tests/support/zip_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using damaged_renderer::kArchive;
// How long the scene may take to load (a loaded machine), and its log to settle (no new
// line for 3 seconds).
constexpr int kLoadingSeconds = 120;
// Once the scene has loaded: the time the renderer runs on, and the most lines its log may
// grow by meanwhile (a failure retried frame after frame would log far more).
constexpr int kQuietSeconds = 8;
constexpr size_t kQuietLines = 12;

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
  std::vector<std::string> LeftOut = {};                      // other packs it takes with it
};

void PrintTo(const TDamage& d, std::ostream* os) { *os << d.Name; }

const TDamage kDamages[] = {
    {"CloudsPackCutInHalf", "clouds.SSS", CutInHalf, "Scene pack clouds.SSS is damaged: "},
    {"EarthPackCutInHalf", "Earth.SSS", CutInHalf, "Scene pack Earth.SSS is damaged: ", {"atmosphere.SSS", "clouds.SSS"}},
    {"EarthPackRandomBytes", "Earth.SSS", RandomBytes, "Scene pack Earth.SSS is damaged: ", {"atmosphere.SSS", "clouds.SSS"}},
    {"SurfaceProgramNotAProgram", "earth_surface_fp.glsl", NotAProgram, "(earth_surface_fp.glsl) does not compile"},
    // The packs of the wonders and the living layers: each leaves out what it holds alone;
    // the airplanes, the ships and the other packs of its layer still load.
    {"WondersPackCutInHalf", "Rirodoz.SSS", CutInHalf, "Scene pack Rirodoz.SSS is damaged: "},
    {"AnimalsPackCutInHalf", "Animals.SSS", CutInHalf, "Scene pack Animals.SSS is damaged: "},
    {"CoralsPackRandomBytes", "Corals.SSS", RandomBytes, "Scene pack Corals.SSS is damaged: "},
    {"TreesPackRandomBytes", "Trees.SSS", RandomBytes, "Scene pack Trees.SSS is damaged: "},
    {"PeoplePackCutInHalf", "People.SSS", CutInHalf, "Scene pack People.SSS is damaged: "},
    {"PlaneZonesRandomBytes", "PlaneZones.txt", RandomBytes, "PlaneZones.txt holds no zone an airplane can fly to"},
};

// ---- running the renderer ------------------------------------------------------------------

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Whether the log names the pack as read: "SceneLoader: <pack> - <size> bytes."
bool PackRead(const std::string& log, const std::string& pack) {
  return log.find("SceneLoader: " + pack + " - ") != std::string::npos;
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

  // The rest of the scene: every other pack of the archive, once the renderer has got to it
  // and its log has settled.
  std::vector<std::string> expected;
  for (const test_support::TZipMember& other : archive.Members()) {
    if (!EndsWith(other.Name, ".SSS") || other.Name == damage.Member) continue;
    if (std::find(damage.LeftOut.begin(), damage.LeftOut.end(), other.Name) != damage.LeftOut.end()) continue;
    expected.push_back(other.Name);
  }
  const auto allRead = [&] {
    const std::string now = Log();
    return std::all_of(expected.begin(), expected.end(), [&](const std::string& pack) { return PackRead(now, pack); });
  };
  int tenths = 0;
  for (; tenths < kLoadingSeconds * 10 && Running() && !allRead(); ++tenths) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  for (size_t size = Log().size(), still = 0; tenths < kLoadingSeconds * 10 && Running() && still < 30; ++tenths) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const size_t now = Log().size();
    still = now == size ? still + 1 : 0;
    size = now;
  }
  EXPECT_TRUE(Running()) << "the renderer ended (" << ExitCode() << ")\n" << Errors() << "\n---- log ----\n" << Log();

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
  for (const std::string& pack : expected) {
    EXPECT_TRUE(PackRead(log, pack)) << pack << " was not read";
    EXPECT_EQ(log.find("Scene pack " + pack + " is damaged"), std::string::npos) << pack << " is reported";
  }
  for (const std::string& pack : damage.LeftOut) {
    EXPECT_EQ(log.find("Scene pack " + pack + " is damaged"), std::string::npos) << pack << " is reported";
  }

  // Then the frames go on, and nothing is logged over and over.
  const size_t before = Lines(log).size();
  EXPECT_TRUE(RunsFor(kQuietSeconds)) << "the renderer ended after loading (" << ExitCode() << ")\n" << Errors();
  const std::vector<std::string> after = Lines(Log());
  std::string more;
  for (size_t i = before; i < after.size(); ++i) more += after[i] + "\n";
  EXPECT_LE(after.size(), before + kQuietLines) << "logged while the scene runs:\n" << more;
  if (Running()) {
    EXPECT_TRUE(Close()) << ExitCode() << "\n" << Errors() << "\n---- log ----\n" << Log();
  }
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedContentTest, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<TDamage>& info) { return info.param.Name; });

}  // namespace
