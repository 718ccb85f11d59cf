// The real renderer on damaged built content. A copy of the built programs' folder gets a
// resource archive with one member damaged; the renderer, started from the copy as the
// screensaver front end starts it (a private home, settings, state and log), must still be
// running after 20 seconds and its log must hold a readable line that names what was
// damaged, written once. One row per damage: the member, how it is damaged, and the text
// of that line. Skipped when the built archive holds no built content.
#include "tests/support/zip_reader.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

const char kRenderer[] = "Orbiqua 3D Screensaver.exe";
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

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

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

class DamagedContentTest : public ::testing::TestWithParam<TDamage> {
 protected:
  void SetUp() override {
    scratch_ = fs::temp_directory_path() /
               ("orbiqua-damaged-" + std::to_string(getpid()) + "-" + GetParam().Name);
    fs::remove_all(scratch_);
    for (const char* folder : {"bin", "home", "config", "state", "run"}) fs::create_directories(scratch_ / folder);
    fs::permissions(scratch_ / "run", fs::perms::owner_all);
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    fs::remove_all(scratch_, ec);
  }

  // The renderer from the copy, in screensaver mode, with the scratch folders as its home,
  // settings, state and runtime folders; its output goes to a file.
  pid_t Start() {
    const std::string program = (scratch_ / "bin" / kRenderer).string();
    const std::map<std::string, std::string> own = {
        {"HOME", (scratch_ / "home").string()},
        {"XDG_CONFIG_HOME", (scratch_ / "config").string()},
        {"XDG_STATE_HOME", (scratch_ / "state").string()},
        {"XDG_RUNTIME_DIR", (scratch_ / "run").string()},
        {"ORBIQUA_AUDIO_DEVICE", "null"},
    };
    std::vector<std::string> variables;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      if (own.count(entry.substr(0, entry.find('='))) == 0) variables.push_back(entry);
    }
    for (const auto& [name, value] : own) variables.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::vector<char*> argv{const_cast<char*>(program.c_str()), nullptr};
    const std::string output = (scratch_ / "output.txt").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
  }

  // Whether the process still runs after `seconds`; false as soon as it ends.
  bool RunsFor(int seconds) {
    for (int i = 0; i < seconds * 10; ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        exit_ = WIFEXITED(status) ? "exit code " + std::to_string(WEXITSTATUS(status))
                                  : "signal " + std::to_string(WTERMSIG(status));
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
  }

  // The exit code after SIGTERM, or -1 when the process did not end within a minute.
  int Stop() {
    kill(pid_, SIGTERM);
    for (int i = 0; i < 600; ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return -1;
  }

  std::string Log() const { return ReadAll(scratch_ / "state" / "tolvane" / "Orbiqua.log"); }
  std::string Output() const { return ReadAll(scratch_ / "output.txt"); }

  fs::path scratch_;
  pid_t pid_ = -1;
  std::string exit_;
};

TEST_P(DamagedContentTest, TheRendererKeepsRunningAndLogsWhatIsDamagedOnce) {
  const TDamage& damage = GetParam();
  const fs::path built(ORBIQUA_BIN_DIR);
  test_support::ZipReader archive;
  ASSERT_TRUE(archive.Open((built / "Resources.dat").string())) << "no readable built archive in " << built;
  const test_support::TZipMember* member = archive.Find(damage.Member);
  if (member == nullptr) {
    GTEST_SKIP() << "the built archive holds no " << damage.Member << ": build the content "
                 << "(content/build-content.sh) and configure with ORBIQUA_CONTENT_DIR pointing at it";
  }
  std::string bytes;
  ASSERT_TRUE(archive.Read(*member, bytes)) << damage.Member;
  const std::string damaged = damage.Damage(bytes);
  ASSERT_NE(damaged, bytes);

  // The copy: the renderer, its start-up archive, and the archive with the damaged member.
  for (const char* file : {kRenderer, "StartupResources.dat"}) {
    fs::copy_file(built / file, scratch_ / "bin" / file);
  }
  ASSERT_TRUE(test_support::WriteZipReplacing(archive, (scratch_ / "bin" / "Resources.dat").string(), damage.Member,
                                              damaged));

  pid_ = Start();
  ASSERT_GT(pid_, 0);
  EXPECT_TRUE(RunsFor(kRunningSeconds)) << "the renderer ended (" << exit_ << ")\n"
                                        << Output() << "\n---- log ----\n" << Log();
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
  if (pid_ > 0) EXPECT_EQ(Stop(), 0) << Output() << "\n---- log ----\n" << Log();
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedContentTest, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<TDamage>& info) { return info.param.Name; });

}  // namespace
