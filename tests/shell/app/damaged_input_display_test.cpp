// The real renderer on damaged input: a copy of the built program folder with one thing
// damaged (a tuning value that is not finite, the resource archive cut in half, a log
// folder that cannot be made, a day map whose header claims data it does not hold),
// started with a private home under the test's X display. The renderer keeps running
// (or, for the archive, tells the user and ends), and one readable line names the damage.
#include "platform/message_box.h"
#include "platform/window.h"
#include "tests/shell/app/damaged_renderer.h"
#include "tests/support/zip_reader.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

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
using damaged_renderer::ReadAll;
using damaged_renderer::WriteAll;
const char kDayMap[] = "Earth_day.dds";
// How long the start-up may take (a loaded machine), and how long the renderer then runs on
// with what it loaded.
constexpr int kStartUpSeconds = 120;
constexpr int kRunningSeconds = 3;

void Put32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

// The lines of `text` that contain `part`.
std::vector<std::string> LinesWith(const std::string& text, const std::string& part) {
  std::vector<std::string> found;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.find(part) != std::string::npos) found.push_back(line);
  }
  return found;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

enum class EDamage { TuningValue, ArchiveCutInHalf, LogFolderBlocked, DayMapHeaderLies };

struct TDamageCase {
  const char* Name;
  EDamage Damage;
};

void PrintTo(const TDamageCase& c, std::ostream* os) { *os << c.Name; }

class DamagedInputTest : public ::testing::TestWithParam<TDamageCase>, protected damaged_renderer::DamagedRenderer {
 protected:
  void SetUp() override { DamagedRenderer::SetUp(); }
  void TearDown() override { DamagedRenderer::TearDown(); }

  // The built program folder copied, and the built archive read.
  void CopyProgramFolder() {
    DamagedRenderer::CopyProgramFolder();
    if (HasFatalFailure()) return;
    const std::string built = (fs::path(ORBIQUA_BIN_DIR) / kArchive).string();
    archive_ = ReadAll(built);
    ASSERT_TRUE(reader_.Open(built) && !reader_.Members().empty()) << "the built " << kArchive << " cannot be read";
  }

  bool HasMember(const std::string& name) const { return reader_.Find(name) != nullptr; }

  // The archive of the copy, with one member changed.
  void WriteArchiveWith(const std::string& name, const std::function<void(std::string&)>& damage) {
    const test_support::TZipMember* member = reader_.Find(name);
    ASSERT_NE(member, nullptr) << name;
    std::string bytes;
    ASSERT_TRUE(reader_.Read(*member, bytes)) << name;
    damage(bytes);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(test_support::WriteZipReplacing(reader_, (Program() / kArchive).string(), name, bytes));
  }

  std::string archive_;  // the built archive's bytes
  test_support::ZipReader reader_;
};

// The message box's window, once it shows; 0 when it does not within the time.
platform::WindowHandle WaitForMessageBox(int seconds) {
  for (int i = 0; i < seconds * 10; ++i) {
    if (platform::WindowHandle box = platform::FindWindow(platform::kMessageBoxClass)) return box;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return 0;
}

// Answers the box as its close button does.
void CloseMessageBox(platform::WindowHandle box) {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = box;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  XSendEvent(display, box, False, NoEventMask, &event);
  XFlush(display);
  XCloseDisplay(display);
}

TEST_P(DamagedInputTest, TheRendererKeepsRunningOrTellsTheUserAndOneLineNamesTheDamage) {
  CopyProgramFolder();
  if (HasFatalFailure()) return;
  // Without the built content the scene has no globe to run: only the archive's own
  // failure can be shown.
  if (GetParam().Damage != EDamage::ArchiveCutInHalf && !HasMember(kDayMap)) {
    GTEST_SKIP() << "the built " << kArchive << " holds no " << kDayMap
                 << ": build the content (content/build-content.sh) and configure with ORBIQUA_CONTENT_DIR";
  }

  switch (GetParam().Damage) {
    case EDamage::TuningValue: {
      WriteArchiveWith("values.txt", [](std::string& text) { text += "\nStarrySky.Space.Roll 1e999\n"; });
      Start();
      EXPECT_TRUE(RunsPastStartUp(kStartUpSeconds, kRunningSeconds)) << "ended with " << ExitCode() << "\n" << Errors() << Log();
      ASSERT_TRUE(Close()) << ExitCode();
      const std::vector<std::string> lines = LinesWith(Log(), "StarrySky.Space.Roll 1e999");
      ASSERT_EQ(lines.size(), 1u) << Joined(lines);
      EXPECT_NE(lines[0].find("Parameter declaration error in 'StarrySky.Space.Roll 1e999' (line "), std::string::npos) << lines[0];
      EXPECT_NE(lines[0].find("a number is not finite"), std::string::npos) << lines[0];
      break;
    }
    case EDamage::ArchiveCutInHalf: {
      WriteAll(Program() / kArchive, archive_.substr(0, archive_.size() / 2));
      Start();
      const platform::WindowHandle box = WaitForMessageBox(60);
      ASSERT_NE(box, 0u) << "no message for the user\n" << Errors() << Log();
      EXPECT_EQ(platform::GetWindowText(box), "Error!");
      EXPECT_TRUE(RunsFor(1)) << "the box waits for its answer";
      CloseMessageBox(box);
      ASSERT_TRUE(Ended(30)) << "the renderer goes on after the message";
      EXPECT_EQ(ExitCode(), 255) << "the engine's failure code";
      const std::string log = Log();
      EXPECT_NE(log.find(": Can't open resources.\n"), std::string::npos) << log;
      const std::vector<std::string> lines = LinesWith(log, "The resource archive ");
      ASSERT_EQ(lines.size(), 1u) << log;
      EXPECT_NE(lines[0].find((Program() / kArchive).string() + " cannot be read: "), std::string::npos) << lines[0];
      EXPECT_EQ(lines[0].find("OGRE EXCEPTION"), std::string::npos) << "the engine's reason, readable: " << lines[0];
      break;
    }
    case EDamage::LogFolderBlocked: {
      WriteAll(Program() / kArchive, archive_);
      const fs::path blocker = Scratch() / "state-file";
      WriteAll(blocker, "a file where the state folder would be");
      Start({{"XDG_STATE_HOME", blocker.string()}});
      EXPECT_TRUE(RunsPastStartUp(kStartUpSeconds, kRunningSeconds)) << "ended with " << ExitCode() << "\n" << Errors();
      ASSERT_TRUE(Close()) << ExitCode();
      // Never the current folder (the program's own here, which is writable) nor elsewhere.
      for (const fs::directory_entry& entry : fs::recursive_directory_iterator(Scratch())) {
        EXPECT_NE(entry.path().filename(), "Orbiqua.log") << entry.path();
      }
      const std::string errors = Errors();
      const std::vector<std::string> lines = LinesWith(errors, "the log goes to standard error");
      ASSERT_EQ(lines.size(), 1u) << errors.substr(0, 4000);
      EXPECT_NE(lines[0].find((blocker / "tolvane").string() + " cannot be made"), std::string::npos) << lines[0];
      EXPECT_NE(errors.find(": Closing on SIGTERM\n"), std::string::npos) << "the log itself is on standard error";
      break;
    }
    case EDamage::DayMapHeaderLies: {
      WriteArchiveWith(kDayMap, [](std::string& dds) {
        ASSERT_GE(dds.size(), 128u);
        ASSERT_EQ(dds.compare(0, 4, "DDS "), 0);
        dds.resize(128);  // the header alone
        Put32(dds, 12, 65536);
        Put32(dds, 16, 65536);
      });
      Start();
      EXPECT_TRUE(RunsPastStartUp(kStartUpSeconds, kRunningSeconds)) << "ended with " << ExitCode() << "\n" << Errors() << Log();
      ASSERT_TRUE(Close()) << ExitCode();
      const std::string log = Log();
      const std::vector<std::string> refused = LinesWith(log, std::string("Texture ") + kDayMap + " is refused: ");
      ASSERT_EQ(refused.size(), 1u) << Joined(LinesWith(log, kDayMap));
      EXPECT_NE(refused[0].find("declares 65536 x 65536 pixels"), std::string::npos) << refused[0];
      // The map is not tried again frame after frame: no line about it comes twice, and
      // the engine reports no failure to load it.
      std::vector<std::string> texts;
      for (const std::string& line : LinesWith(log, kDayMap)) texts.push_back(line.substr(line.find(": ") + 2));
      std::sort(texts.begin(), texts.end());
      EXPECT_EQ(std::adjacent_find(texts.begin(), texts.end()), texts.end()) << Joined(texts);
      EXPECT_TRUE(LinesWith(log, "Texture layer will be blank").empty())
          << Joined(LinesWith(log, "Texture layer will be blank"));
      break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedInputTest,
                         ::testing::Values(TDamageCase{"TuningValueNotFinite", EDamage::TuningValue},
                                           TDamageCase{"ArchiveCutInHalf", EDamage::ArchiveCutInHalf},
                                           TDamageCase{"LogFolderCannotBeMade", EDamage::LogFolderBlocked},
                                           TDamageCase{"DayMapHeaderLies", EDamage::DayMapHeaderLies}),
                         [](const ::testing::TestParamInfo<TDamageCase>& info) { return std::string(info.param.Name); });

}  // namespace
