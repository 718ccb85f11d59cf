// The real renderer on damaged input: a copy of the built program folder with one thing
// damaged (a tuning value that is not finite, the resource archive cut in half, a log
// folder that cannot be made, a day map whose header claims data it does not hold),
// started with a private home under the test's X display. The renderer keeps running
// (or, for the archive, tells the user and ends), and one readable line names the damage.
#include "platform/message_box.h"
#include "platform/window.h"
#include "support/zip_writer.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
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

const char kProgram[] = "Orbiqua 3D Screensaver.exe";
const char kArchive[] = "Resources.dat";
const char kDayMap[] = "Earth_day.dds";

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteAll(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

uint32_t Get16(const std::string& s, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(s[at])) | static_cast<uint32_t>(static_cast<uint8_t>(s[at + 1])) << 8;
}
uint32_t Get32(const std::string& s, size_t at) { return Get16(s, at) | Get16(s, at + 2) << 16; }
void Put32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

// The members of a zip archive (stored or deflated, no zip64), by name, in the order of its
// directory; empty when the archive cannot be read.
std::vector<std::pair<std::string, std::string>> ReadZip(const std::string& zip) {
  std::vector<std::pair<std::string, std::string>> members;
  if (zip.size() < 22) return members;
  size_t end = zip.size() - 22;
  while (end > 0 && Get32(zip, end) != 0x06054b50) --end;
  if (Get32(zip, end) != 0x06054b50) return members;
  const uint32_t count = Get16(zip, end + 10);
  size_t entry = Get32(zip, end + 16);
  for (uint32_t i = 0; i < count; ++i) {
    if (entry + 46 > zip.size() || Get32(zip, entry) != 0x02014b50) return {};
    const uint32_t method = Get16(zip, entry + 10);
    const uint32_t packed = Get32(zip, entry + 20);
    const uint32_t size = Get32(zip, entry + 24);
    const uint32_t nameLength = Get16(zip, entry + 28);
    const size_t local = Get32(zip, entry + 42);
    const std::string name = zip.substr(entry + 46, nameLength);
    entry += 46 + nameLength + Get16(zip, entry + 30) + Get16(zip, entry + 32);
    if (local + 30 > zip.size() || Get32(zip, local) != 0x04034b50) return {};
    const size_t data = local + 30 + Get16(zip, local + 26) + Get16(zip, local + 28);
    if (data + packed > zip.size()) return {};
    std::string bytes;
    if (method == 0) {
      bytes = zip.substr(data, packed);
    } else if (method == 8) {
      bytes.resize(size);
      z_stream zs{};
      if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return {};
      zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zip.data() + data));
      zs.avail_in = packed;
      zs.next_out = reinterpret_cast<Bytef*>(bytes.data());
      zs.avail_out = size;
      const int rc = inflate(&zs, Z_FINISH);
      inflateEnd(&zs);
      if (rc != Z_STREAM_END || zs.total_out != size) return {};
    } else {
      return {};
    }
    members.emplace_back(name, std::move(bytes));
  }
  return members;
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

class DamagedInputTest : public ::testing::TestWithParam<TDamageCase> {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/orbiqua-damaged-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    scratch_ = pattern;
    for (const char* folder : {"program", "home", "config", "state", "run"}) {
      fs::create_directories(scratch_ / folder);
      fs::permissions(scratch_ / folder, fs::perms::owner_all);
    }
    program_ = scratch_ / "program";
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    fs::remove_all(scratch_, ec);
  }

  // The built programs and archives in a folder of their own (linked where possible, so
  // that the running program finds that folder its own); the archive's members read.
  void CopyProgramFolder() {
    for (const fs::directory_entry& entry : fs::directory_iterator(ORBIQUA_BIN_DIR)) {
      if (!entry.is_regular_file()) continue;
      const fs::path target = program_ / entry.path().filename();
      std::error_code ec;
      fs::create_hard_link(entry.path(), target, ec);
      if (ec) fs::copy_file(entry.path(), target, ec);
      ASSERT_FALSE(ec) << entry.path() << ": " << ec.message();
    }
    ASSERT_TRUE(fs::exists(program_ / kProgram));
    // The copy of the archive is written anew: the built one stays as it is.
    fs::remove(program_ / kArchive);
    archive_ = ReadAll(fs::path(ORBIQUA_BIN_DIR) / kArchive);
    members_ = ReadZip(archive_);
    ASSERT_FALSE(members_.empty()) << "the built " << kArchive << " cannot be read";
  }

  bool HasMember(const std::string& name) const {
    return std::any_of(members_.begin(), members_.end(), [&](const auto& m) { return m.first == name; });
  }

  // The archive of the copy, with one member changed.
  void WriteArchiveWith(const std::string& name, const std::function<void(std::string&)>& damage) {
    test_support::ZipWriter writer;
    bool found = false;
    for (auto& [member, bytes] : members_) {
      if (member == name) {
        damage(bytes);
        found = true;
      }
      writer.Add(member, bytes, test_support::ZipWriter::Method::Stored);
    }
    ASSERT_TRUE(found) << name;
    ASSERT_TRUE(writer.Write((program_ / kArchive).string()));
  }

  // Starts the copied renderer in screensaver mode from its own folder, with the private
  // home and the extra variables; standard error goes to a file.
  void Start(const std::map<std::string, std::string>& extra = {}) {
    std::map<std::string, std::string> variables;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      const size_t equals = entry.find('=');
      if (equals != std::string::npos) variables[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    variables["HOME"] = (scratch_ / "home").string();
    variables["XDG_CONFIG_HOME"] = (scratch_ / "config").string();
    variables["XDG_STATE_HOME"] = (scratch_ / "state").string();
    variables["XDG_RUNTIME_DIR"] = (scratch_ / "run").string();
    variables["ORBIQUA_AUDIO_DEVICE"] = "null";
    variables.erase("ORBIQUA_STORE_DIR");
    for (const auto& [name, value] : extra) variables[name] = value;
    std::vector<std::string> entries;
    for (const auto& [name, value] : variables) entries.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    const std::string program = (program_ / kProgram).string();
    const std::string folder = program_.string();
    const std::string errors = (scratch_ / "stderr.txt").string();
    std::vector<char*> argv{const_cast<char*>(program.c_str()), nullptr};

    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      // Only calls that are safe after a fork.
      if (chdir(folder.c_str()) != 0) _exit(126);
      const int out = open("/dev/null", O_WRONLY);
      const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (out < 0 || err < 0) _exit(126);
      dup2(out, 1);
      dup2(err, 2);
      execve(program.c_str(), argv.data(), envp.data());
      _exit(127);
    }
  }

  // Whether the renderer still runs after `seconds`; false as soon as it ends.
  bool RunsFor(int seconds) {
    for (int i = 0; i < seconds * 10; ++i) {
      if (Ended(0)) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
  }

  // Whether the renderer ended within `seconds` (its exit code then kept).
  bool Ended(int seconds) {
    for (int i = 0; i <= seconds * 10; ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        pid_ = -1;
        return true;
      }
      if (i < seconds * 10) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  // Closes the renderer as the session's end does; true when it ends in order.
  bool Close() {
    kill(pid_, SIGTERM);
    return Ended(60) && exitCode_ == 0;
  }

  std::string Log() const { return ReadAll(scratch_ / "state" / "tolvane" / "Orbiqua.log"); }
  std::string Errors() const { return ReadAll(scratch_ / "stderr.txt"); }

  fs::path scratch_;
  fs::path program_;
  std::string archive_;
  std::vector<std::pair<std::string, std::string>> members_;
  pid_t pid_ = -1;
  int exitCode_ = -1;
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
      EXPECT_TRUE(RunsFor(20)) << "ended with " << exitCode_ << "\n" << Errors() << Log();
      ASSERT_TRUE(Close()) << exitCode_;
      const std::vector<std::string> lines = LinesWith(Log(), "StarrySky.Space.Roll 1e999");
      ASSERT_EQ(lines.size(), 1u) << Joined(lines);
      EXPECT_NE(lines[0].find("Parameter declaration error in line "), std::string::npos) << lines[0];
      EXPECT_NE(lines[0].find("a number is not finite"), std::string::npos) << lines[0];
      break;
    }
    case EDamage::ArchiveCutInHalf: {
      WriteAll(program_ / kArchive, archive_.substr(0, archive_.size() / 2));
      Start();
      const platform::WindowHandle box = WaitForMessageBox(60);
      ASSERT_NE(box, 0u) << "no message for the user\n" << Errors() << Log();
      EXPECT_EQ(platform::GetWindowText(box), "Error!");
      EXPECT_TRUE(RunsFor(1)) << "the box waits for its answer";
      CloseMessageBox(box);
      ASSERT_TRUE(Ended(30)) << "the renderer goes on after the message";
      EXPECT_EQ(exitCode_, 255) << "the engine's failure code";
      const std::string log = Log();
      EXPECT_NE(log.find(": Can't open resources.\n"), std::string::npos) << log;
      const std::vector<std::string> lines = LinesWith(log, "The resource archive ");
      ASSERT_EQ(lines.size(), 1u) << log;
      EXPECT_NE(lines[0].find((program_ / kArchive).string() + " cannot be read: "), std::string::npos) << lines[0];
      EXPECT_EQ(lines[0].find("OGRE EXCEPTION"), std::string::npos) << "the engine's reason, readable: " << lines[0];
      break;
    }
    case EDamage::LogFolderBlocked: {
      WriteAll(program_ / kArchive, archive_);
      const fs::path blocker = scratch_ / "state-file";
      WriteAll(blocker, "a file where the state folder would be");
      Start({{"XDG_STATE_HOME", blocker.string()}});
      EXPECT_TRUE(RunsFor(20)) << "ended with " << exitCode_ << "\n" << Errors();
      ASSERT_TRUE(Close()) << exitCode_;
      // Never the current folder (the program's own here, which is writable) nor elsewhere.
      for (const fs::directory_entry& entry : fs::recursive_directory_iterator(scratch_)) {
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
      EXPECT_TRUE(RunsFor(20)) << "ended with " << exitCode_ << "\n" << Errors() << Log();
      ASSERT_TRUE(Close()) << exitCode_;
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
