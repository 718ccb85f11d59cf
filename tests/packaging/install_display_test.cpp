// The system installed as a Linux program: `cmake --install` into a scratch prefix and the
// Debian package unpacked with `dpkg-deb -x` into another. Each tree holds the programs,
// the commands, the desktop entries (valid for desktop-file-validate), the icon and the
// documents where they belong; the renderer started from the tree (from an empty current
// folder) draws the globe and ends on a key, and its window carries the icon the tree
// installs; and the autostart entry's command (xss-lock with the front end) brings the
// renderer up when the X server's screen saver activates.
//
// The package is made by cpack when build/packages holds none as new as the programs, by
// the first test that needs it.
#include "frontend/dialog/settings_dialog.h"
#include "platform/autostart.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "tests/support/command_output.h"
#include "tests/support/file_lock.h"
#include "tests/support/scratch_environment.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>

#include "tests/shell/x_window_tree.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <iterator>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using test_support::RunCommand;

namespace {

const char kFrontEndName[] = "Orbiqua 3D Screensaver.scr";
const char kRendererName[] = "Orbiqua 3D Screensaver.exe";
const char kProductPageName[] = "Orbiqua 3D Screensaver.html";

fs::path BuildFolder() { return fs::path(ORBIQUA_BIN_DIR).parent_path(); }

std::string Quote(const std::string& text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return done();
}

// The time of the newest file the package takes from the build: the programs and
// archives in bin/, the files made in packaging/.
fs::file_time_type NewestPackagedFile() {
  fs::file_time_type newest = fs::file_time_type::min();
  std::error_code ec;
  for (const fs::path& folder : {BuildFolder() / "bin", BuildFolder() / "packaging"}) {
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (it->is_regular_file(ec)) newest = std::max(newest, it->last_write_time(ec));
    }
  }
  return newest;
}

// The newest Debian package of the build, made again by cpack when a file it takes from
// the build is newer (or when there is none). Empty with `error` set when none can be made.
// Tests that run at the same time take turns: the first makes the package, the others wait
// for it (cpack makes it in one folder of the build) and then find it new.
fs::path DebianPackage(std::string& error) {
  const fs::path packages = BuildFolder() / "packages";
  std::error_code made;
  fs::create_directories(packages, made);
  const test_support::FileLock lock(packages / ".cpack-lock", std::chrono::seconds(900));
  if (!lock.Held()) {
    error = "the package is not made: " + lock.Error();
    return {};
  }
  auto newest = [&]() {
    fs::path found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(packages, ec)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("orbiqua_", 0) != 0 || entry.path().extension() != ".deb") continue;
      if (found.empty() || fs::last_write_time(entry.path()) > fs::last_write_time(found)) found = entry.path();
    }
    return found;
  };
  fs::path deb = newest();
  std::error_code ec;
  if (deb.empty() || fs::last_write_time(deb, ec) < NewestPackagedFile()) {
    const auto run = RunCommand("cd " + Quote(BuildFolder()) + " && cpack -G DEB 2>&1");
    if (run.ExitCode != 0) {
      error = "cpack failed:\n" + run.Output;
      return {};
    }
    deb = newest();
  }
  if (deb.empty()) error = "cpack made no package in " + packages.string();
  return deb;
}

// An installed tree: the prefix (bin/, lib/orbiqua/, share/) and the folder the autostart
// entry lands in.
struct TTree {
  fs::path Prefix;
  fs::path Autostart;
};

enum class TreeKind { kCmakeInstall, kDebianPackage };

std::string KindName(const ::testing::TestParamInfo<TreeKind>& info) {
  return info.param == TreeKind::kCmakeInstall ? "CmakeInstall" : "DebianPackage";
}

// Lays a tree out below `scratch`; an empty prefix and a failure message when it cannot.
TTree MakeTree(TreeKind kind, const fs::path& scratch, std::string& error) {
  TTree tree;
  if (kind == TreeKind::kCmakeInstall) {
    const fs::path prefix = scratch / "prefix";
    const auto run =
        RunCommand("cmake --install " + Quote(BuildFolder()) + " --prefix " + Quote(prefix) + " 2>&1");
    if (run.ExitCode != 0) {
      error = "cmake --install failed:\n" + run.Output;
      return tree;
    }
    tree.Prefix = prefix;
    tree.Autostart = prefix / "etc/xdg/autostart";
    return tree;
  }
  const fs::path deb = DebianPackage(error);
  if (deb.empty()) return tree;
  const fs::path root = scratch / "root";
  const auto run = RunCommand("dpkg-deb -x " + Quote(deb) + " " + Quote(root) + " 2>&1");
  if (run.ExitCode != 0) {
    error = "dpkg-deb -x failed:\n" + run.Output;
    return tree;
  }
  tree.Prefix = root / "usr";
  tree.Autostart = root / "etc/xdg/autostart";
  return tree;
}

// The size a PNG file's header gives; 0 x 0 when it is no PNG.
std::pair<unsigned, unsigned> PngSize(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  unsigned char header[24] = {};
  if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return {0, 0};
  if (header[1] != 'P' || header[2] != 'N' || header[3] != 'G') return {0, 0};
  auto big = [&](int at) {
    return (unsigned(header[at]) << 24) | (unsigned(header[at + 1]) << 16) | (unsigned(header[at + 2]) << 8) |
           unsigned(header[at + 3]);
  };
  return {big(16), big(20)};
}

// Every window of the renderer's class on the display.
std::vector<Window> RendererWindows() { return x_test_windows::WindowsOfClass(frontend::kRendererWindowClass); }

// The share of the screen, sampled every 8 pixels, that shows the globe's colours: blue
// water and lit land, not the black of space nor the grey-white of stars.
double GlobeShare() {
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return -1;
  const int width = DisplayWidth(d, DefaultScreen(d));
  const int height = DisplayHeight(d, DefaultScreen(d));
  XImage* image = XGetImage(d, DefaultRootWindow(d), 0, 0, width, height, AllPlanes, ZPixmap);
  int globe = 0, samples = 0;
  if (image != nullptr) {
    for (int y = 0; y < height; y += 8) {
      for (int x = 0; x < width; x += 8) {
        const unsigned long p = XGetPixel(image, x, y);
        const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        const int high = std::max(r, std::max(g, b)), low = std::min(r, std::min(g, b));
        ++samples;
        if (high > 40 && high - low > 20) ++globe;
      }
    }
    XDestroyImage(image);
  }
  XCloseDisplay(d);
  return samples == 0 ? 0.0 : static_cast<double>(globe) / samples;
}

// Ends whatever the test started that still runs from the scratch folder (a renderer whose
// front end was ended first, say).
void EndProgramsUnder(const fs::path& scratch) {
  for (const auto& info : platform::ListProcesses()) {
    if (info.exe_path.rfind(scratch.string(), 0) == 0) platform::EndProcess(info.pid);
  }
}

// Whether the program `name` started from below the scratch folder runs.
bool ProgramRunsUnder(const fs::path& scratch, const std::string& name) {
  for (const auto& info : platform::ListProcesses()) {
    if (info.exe_name == name && info.exe_path.rfind(scratch.string(), 0) == 0) return true;
  }
  return false;
}

// Whether a renderer started from below the scratch folder runs.
bool RendererRunsUnder(const fs::path& scratch) { return ProgramRunsUnder(scratch, kRendererName); }

class InstalledTreeTest : public ::testing::TestWithParam<TreeKind> {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.Path().empty());
    // Settings, log and named objects of the programs stay in the scratch folder.
    scratch_.Set("XDG_CONFIG_HOME", scratch_.Folder("config"));
    scratch_.Set("XDG_STATE_HOME", scratch_.Folder("state"));
    scratch_.Set("XDG_RUNTIME_DIR", scratch_.Folder("run"));
    scratch_.Set("ORBIQUA_AUDIO_DEVICE", "null");
    std::string error;
    tree_ = MakeTree(GetParam(), scratch_.Path(), error);
    ASSERT_FALSE(tree_.Prefix.empty()) << error;
  }
  void TearDown() override { EndProgramsUnder(scratch_.Path()); }

  std::string Log() { return platform::ReadWholeFile(scratch_.Path() / "state/tolvane/Orbiqua.log"); }

  test_support::ScratchEnvironment scratch_{"orbiqua-install"};
  TTree tree_;
};

TEST_P(InstalledTreeTest, HoldsEveryFileWhereItBelongs) {
  struct TFile {
    std::string Path;  // below the prefix
    bool Executable;
  };
  const TFile files[] = {
      {"bin/orbiqua", true},
      {"bin/orbiqua-wallpaper", true},
      {"bin/orbiqua-settings", true},
      {std::string("lib/orbiqua/") + kFrontEndName, true},
      {std::string("lib/orbiqua/") + kRendererName, true},
      {"lib/orbiqua/libbass.so", false},
      {"lib/orbiqua/Resources.dat", false},
      {"lib/orbiqua/StartupResources.dat", false},
      {"lib/orbiqua/Preview.jpg", false},
      {"share/man/man1/orbiqua.1.gz", false},
      {"share/man/man1/orbiqua-wallpaper.1.gz", false},
      {"share/man/man1/orbiqua-settings.1.gz", false},
      {"share/applications/orbiqua-settings.desktop", false},
      {"share/applications/orbiqua-wallpaper.desktop", false},
      {"share/doc/orbiqua/CREDITS.md", false},
      {"share/doc/orbiqua/copyright", false},
      {"share/doc/orbiqua/changelog.gz", false},
      {std::string("share/orbiqua/") + kProductPageName, false},
  };
  for (const TFile& file : files) {
    const fs::path path = tree_.Prefix / file.Path;
    std::error_code ec;
    ASSERT_TRUE(fs::is_regular_file(path, ec)) << path;
    const bool executable = (fs::status(path, ec).permissions() & fs::perms::owner_exec) != fs::perms::none;
    EXPECT_EQ(executable, file.Executable) << path;
  }
  for (const unsigned size : {48u, 128u, 256u}) {
    const std::string folder = std::to_string(size) + "x" + std::to_string(size);
    const fs::path icon = tree_.Prefix / "share/icons/hicolor" / folder / "apps/orbiqua.png";
    EXPECT_EQ(PngSize(icon), std::make_pair(size, size)) << icon;
  }
  // The credits are those of the content packed into the archives.
  EXPECT_NE(platform::ReadWholeFile(tree_.Prefix / "share/doc/orbiqua/CREDITS.md").find("# Credits"),
            std::string::npos);
  // The product page says how to reach the settings and the two modes, and carries the
  // credits (a table row of CREDITS.md's first package).
  const std::string page = platform::ReadWholeFile(tree_.Prefix / "share/orbiqua" / kProductPageName);
  for (const char* text : {"<title>Orbiqua 3D Screensaver</title>", "orbiqua-settings", "orbiqua-wallpaper",
                           "xss-lock", "<h3>Credits of the content</h3>", "<td>Wildfire Games and the 0 A.D. artists</td>"}) {
    EXPECT_NE(page.find(text), std::string::npos) << text;
  }
}

TEST_P(InstalledTreeTest, DesktopEntriesAreValidAndNameTheCommands) {
  const fs::path entries[] = {tree_.Prefix / "share/applications/orbiqua-settings.desktop",
                              tree_.Prefix / "share/applications/orbiqua-wallpaper.desktop",
                              tree_.Autostart / "orbiqua-screensaver.desktop"};
  for (const fs::path& entry : entries) {
    const auto run = RunCommand("desktop-file-validate " + Quote(entry) + " 2>&1");
    EXPECT_EQ(run.ExitCode, 0) << entry << "\n" << run.Output;
    EXPECT_EQ(run.Output, "") << entry;
  }
  EXPECT_NE(platform::ReadWholeFile(entries[0]).find("\nName=Orbiqua settings\n"), std::string::npos);

  // The commands are named by their full path under the prefix installed to (the package's
  // under /usr, where dpkg puts them).
  const fs::path installedPrefix = GetParam() == TreeKind::kCmakeInstall ? tree_.Prefix : fs::path("/usr");
  std::vector<std::string> command;
  platform::ParseAutostartEntry(platform::ReadWholeFile(entries[0]), command);
  EXPECT_EQ(command, (std::vector<std::string>{(installedPrefix / "bin/orbiqua-settings").string()}));
  platform::ParseAutostartEntry(platform::ReadWholeFile(entries[1]), command);
  EXPECT_EQ(command, (std::vector<std::string>{(installedPrefix / "bin/orbiqua-wallpaper").string()}));
  platform::ParseAutostartEntry(platform::ReadWholeFile(entries[2]), command);
  EXPECT_EQ(command, (std::vector<std::string>{"xss-lock", "--",
                                               (installedPrefix / "lib/orbiqua" / kFrontEndName).string(), "/s"}));
}

// The commands answer --help with their usage, whose first line is the synopsis of their
// manual page, and --version with the version of the package's changelog; any other
// argument is refused on standard error. None of them starts a program then.
TEST_P(InstalledTreeTest, TheCommandsPrintTheirUsageOrVersionInsteadOfStarting) {
  const std::string changelog = RunCommand("zcat " + Quote(tree_.Prefix / "share/doc/orbiqua/changelog.gz")).Output;
  const size_t open = changelog.find('('), close = changelog.find(')');
  ASSERT_EQ(changelog.rfind("orbiqua (", 0), 0u) << changelog;
  ASSERT_NE(close, std::string::npos);
  const std::string version = changelog.substr(open + 1, close - open - 1);
  for (const std::string command : {"orbiqua", "orbiqua-wallpaper", "orbiqua-settings"}) {
    SCOPED_TRACE(command);
    const fs::path page = tree_.Prefix / "share/man/man1" / (command + ".1.gz");
    std::string synopsis =
        RunCommand("LC_ALL=C MANWIDTH=200 man -l " + Quote(page) + " 2>/dev/null | sed -n '/^SYNOPSIS/{n;p;q}'").Output;
    synopsis.erase(0, synopsis.find_first_not_of(' '));
    ASSERT_EQ(synopsis.rfind(command + " ", 0), 0u) << "the manual page's synopsis: " << synopsis;
    const struct {
      const char* Argument;
      int ExitCode;
      std::string Output, Errors;  // the start of what the command writes on each
    } cases[] = {
        {"--help", 0, "Usage: " + synopsis, ""},
        {"--version", 0, command + " (Orbiqua) " + version + "\n", ""},
        {"--bogus", 2, "", command + ": unknown argument '--bogus'\n"},
        {"/s", 2, "", command + ": unknown argument '/s'\n"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.Argument);
      // A command that started its program instead would be ended by the time limit (124).
      const std::string run = "timeout 30 " + Quote(tree_.Prefix / "bin" / command) + " " + c.Argument;
      // What is expected: the start of the text, or that there is none.
      const auto start = [](const std::string& text, const std::string& expected) {
        return expected.empty() ? text : text.substr(0, expected.size());
      };
      const auto output = RunCommand(run + " 2>/dev/null");
      EXPECT_EQ(output.ExitCode, c.ExitCode);
      EXPECT_EQ(start(output.Output, c.Output), c.Output) << output.Output;
      const auto errors = RunCommand(run + " 2>&1 >/dev/null");
      EXPECT_EQ(start(errors.Output, c.Errors), c.Errors) << errors.Output;
    }
  }
  EXPECT_FALSE(RendererRunsUnder(scratch_.Path()));
  EXPECT_FALSE(ProgramRunsUnder(scratch_.Path(), kFrontEndName));
}

// `orbiqua` (the front end's run mode) from an empty current folder: the renderer loads the
// archives of the tree, draws the globe, and a key ends it and the front end.
TEST_P(InstalledTreeTest, RendererDrawsTheGlobeAndAKeyEndsIt) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "a display test: run it under scripts/xvfb.sh";
  const fs::path empty = scratch_.Folder("empty");
  const std::string command = (tree_.Prefix / "bin/orbiqua").string();
  platform::Process frontEnd = platform::Process::Start(command, {command}, empty.string());
  ASSERT_TRUE(frontEnd.Valid());

  const bool drawn = WaitFor([] { return !RendererWindows().empty() && GlobeShare() > 0.02; },
                             std::chrono::seconds(90));
  const std::string archive = (tree_.Prefix / "lib/orbiqua/Resources.dat").string();
  EXPECT_NE(Log().find("Adding resources from " + archive), std::string::npos) << Log();
  ASSERT_TRUE(drawn) << "the globe covers " << GlobeShare() << " of the screen\n" << Log();

  const bool ended = WaitFor(
      [&] {
        RunCommand("xdotool key space 2>&1");
        return frontEnd.Wait(1000);
      },
      std::chrono::seconds(30));
  EXPECT_TRUE(ended) << "the front end still runs after the key";
  EXPECT_TRUE(WaitFor([] { return RendererWindows().empty(); }, std::chrono::seconds(10)));
}

// The screensaver ended with "S" while its settings dialog is missing from the tree: the
// renderer hands the tree's product page to the document opener (a stand-in on PATH that
// writes down what it was given).
TEST_P(InstalledTreeTest, WithoutTheSettingsDialogTheSettingsKeyOpensTheProductPage) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "a display test: run it under scripts/xvfb.sh";
  const fs::path programs = tree_.Prefix / "lib/orbiqua";
  ASSERT_TRUE(fs::remove(programs / kFrontEndName));
  const fs::path tools = scratch_.Folder("tools");
  const fs::path opened = scratch_.Path() / "opened.txt";
  {
    std::ofstream opener(tools / "xdg-open");
    opener << "#!/bin/sh\nprintf '%s\\n' \"$1\" > " << Quote(opened.string() + ".part") << " && mv "
           << Quote(opened.string() + ".part") << " " << Quote(opened.string()) << "\n";
  }
  fs::permissions(tools / "xdg-open", fs::perms::owner_all);
  const char* path = std::getenv("PATH");
  scratch_.Set("PATH", tools.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin"));

  const std::string renderer = (programs / kRendererName).string();
  platform::Process screensaver = platform::Process::Start(renderer, {renderer, "/s"}, scratch_.Folder("empty").string());
  ASSERT_TRUE(screensaver.Valid());
  ASSERT_TRUE(WaitFor([] { return !RendererWindows().empty() && GlobeShare() > 0.02; }, std::chrono::seconds(90)))
      << Log();
  // "S" as the user presses it, again until the screensaver takes keys and has closed.
  EXPECT_TRUE(WaitFor(
      [&] {
        RunCommand("xdotool key s 2>&1");
        return screensaver.Wait(1000);
      },
      std::chrono::seconds(30)))
      << "the screensaver still runs after the key";
  ASSERT_TRUE(WaitFor([&] { return fs::exists(opened); }, std::chrono::seconds(10))) << Log();
  EXPECT_EQ(platform::ReadWholeFile(opened), (programs.parent_path().parent_path() / "share/orbiqua" / kProductPageName).string() + "\n");
  EXPECT_NE(Log().find("Opening settings window: " + (programs / kFrontEndName).string() + " ... "), std::string::npos)
      << Log();
}

// The renderer started from the tree takes its icon from the pictures the tree installs,
// <prefix>/share/icons/hicolor/<size>/apps/orbiqua.png, found from its own folder
// <prefix>/lib/orbiqua: its window carries them. The tree's pictures are replaced first by
// plain ones of their sizes, each of a colour of its own, so that only the tree's own files
// can give the window these pictures.
TEST_P(InstalledTreeTest, TheRenderersWindowCarriesTheIconTheTreeInstalls) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "a display test: run it under scripts/xvfb.sh";
  const struct {
    int Size;
    unsigned long Argb;
  } pictures[] = {{48, 0xFF2080C0ul}, {128, 0xFFC04020ul}};
  for (const auto& picture : pictures) {
    const std::string folder = std::to_string(picture.Size) + "x" + std::to_string(picture.Size);
    const fs::path path = tree_.Prefix / "share/icons/hicolor" / folder / "apps/orbiqua.png";
    ASSERT_TRUE(fs::is_regular_file(path)) << path;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, picture.Size, picture.Size);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, ((picture.Argb >> 16) & 0xFF) / 255.0, ((picture.Argb >> 8) & 0xFF) / 255.0,
                         (picture.Argb & 0xFF) / 255.0);
    cairo_paint(cr);
    cairo_destroy(cr);
    const cairo_status_t written = cairo_surface_write_to_png(surface, path.c_str());
    cairo_surface_destroy(surface);
    ASSERT_EQ(written, CAIRO_STATUS_SUCCESS) << path;
  }

  const std::string renderer = (tree_.Prefix / "lib/orbiqua" / kRendererName).string();
  platform::Process screensaver =
      platform::Process::Start(renderer, {renderer, "/s"}, scratch_.Folder("empty").string());
  ASSERT_TRUE(screensaver.Valid());
  ASSERT_TRUE(WaitFor([] { return !RendererWindows().empty(); }, std::chrono::seconds(90))) << Log();
  for (const Window window : RendererWindows()) {
    SCOPED_TRACE(window);
    const std::vector<x_test_windows::TIconPicture> icon = x_test_windows::IconPictures(window);
    ASSERT_EQ(icon.size(), std::size(pictures)) << Log();
    for (size_t i = 0; i < icon.size(); ++i) {
      EXPECT_EQ(icon[i].width, static_cast<unsigned long>(pictures[i].Size));
      EXPECT_EQ(icon[i].height, static_cast<unsigned long>(pictures[i].Size));
      EXPECT_EQ(std::count(icon[i].argb.begin(), icon[i].argb.end(), pictures[i].Argb),
                static_cast<std::ptrdiff_t>(icon[i].argb.size()))
          << "picture " << i << " is not the tree's";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Trees, InstalledTreeTest,
                         ::testing::Values(TreeKind::kCmakeInstall, TreeKind::kDebianPackage), KindName);

// The package passes lintian at every level, the pedantic one included (no tag at all:
// the binaries are hardened and stripped as Debian's, and no maintainer script runs
// ldconfig), and its dependencies are those of the libraries the programs link (found by
// dpkg-shlibdeps), with xss-lock recommended.
TEST(DebianPackage, LintianFindsNothingEvenPedanticAndTheLibrariesAreDependencies) {
  std::string error;
  const fs::path deb = DebianPackage(error);
  ASSERT_FALSE(deb.empty()) << error;
  // Lintian leaves a file of its own in $TMPDIR: a scratch folder takes it.
  test_support::ScratchFolder lintianTemp("orbiqua-lintian");
  ASSERT_FALSE(lintianTemp.Path().empty());
  const auto lintian = RunCommand("TMPDIR=" + Quote(lintianTemp.String()) +
                                  " lintian --pedantic --display-info --fail-on error,warning,info,pedantic " +
                                  Quote(deb) + " 2>&1");
  EXPECT_EQ(lintian.ExitCode, 0) << lintian.Output;
  // Tag lines start with their level's letter (E, W, I, P; O for an override in use).
  std::istringstream lines(lintian.Output);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_FALSE(line.size() > 2 && line[1] == ':' && std::string("EWIPO").find(line[0]) != std::string::npos)
        << line;
  }
  const auto scripts = RunCommand("dpkg-deb -I " + Quote(deb) + " 2>&1");
  EXPECT_EQ(scripts.Output.find("postinst"), std::string::npos) << scripts.Output;
  EXPECT_EQ(scripts.Output.find("postrm"), std::string::npos) << scripts.Output;
  const auto depends = RunCommand("dpkg-deb -f " + Quote(deb) + " Depends Recommends 2>&1");
  ASSERT_EQ(depends.ExitCode, 0) << depends.Output;
  for (const char* package : {"libogre1.12", "libgtk-3-0", "libx11-6", "libc6"}) {
    EXPECT_NE(depends.Output.find(package), std::string::npos) << package << " missing from\n" << depends.Output;
  }
  EXPECT_NE(depends.Output.find("Recommends: xss-lock"), std::string::npos) << depends.Output;
}

// A private message bus standing in for the system bus, with a stand-in login manager
// (python3-dbusmock's logind template): xss-lock asks it for the session it runs in.
class LoginManagerStandIn {
 public:
  bool Start(std::string& error) {
    // The bus listens in the temporary folder and is ended in order, so that its socket goes
    // with it (the session bus's own configuration would leave one in /tmp).
    socket_ = test_support::TemporaryPath("orbiqua-login-bus-" + std::to_string(::getpid()));
    std::error_code ec;
    std::filesystem::remove(socket_, ec);
    address_ = "unix:path=" + socket_;
    bus_ = platform::Process::Start("/usr/bin/dbus-daemon",
                                    {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address_}, "",
                                    &error);
    if (!bus_.Valid()) return false;
    if (!WaitFor([&] { return std::filesystem::is_socket(socket_, ec); }, std::chrono::seconds(10))) {
      error = "dbus-daemon did not listen on " + socket_;
      return false;
    }
    previous_ = std::getenv("DBUS_SYSTEM_BUS_ADDRESS") ? std::getenv("DBUS_SYSTEM_BUS_ADDRESS") : "";
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
    mock_ = platform::Process::Start("/usr/bin/python3", {"python3", "-m", "dbusmock", "--system", "--template", "logind"},
                                     "", &error);
    if (!mock_.Valid()) return false;
    const std::string call = "gdbus call --system -d org.freedesktop.login1 -o /org/freedesktop/login1 -m ";
    if (!WaitFor([&] { return RunCommand(call + "org.freedesktop.DBus.Peer.Ping >/dev/null 2>&1").ExitCode == 0; },
                 std::chrono::seconds(15))) {
      error = "the stand-in login manager did not come up";
      return false;
    }
    const auto session = RunCommand(call + "org.freedesktop.DBus.Mock.AddSession c1 seat0 " +
                                    std::to_string(getuid()) + " user true 2>&1");
    const auto method = RunCommand(call + "org.freedesktop.DBus.Mock.AddMethod org.freedesktop.login1.Manager " +
                                   "GetSessionByPID u o " +
                                   Quote("ret = \"/org/freedesktop/login1/session/c1\"") + " 2>&1");
    if (session.ExitCode != 0 || method.ExitCode != 0) {
      error = "the stand-in session: " + session.Output + method.Output;
      return false;
    }
    return true;
  }
  ~LoginManagerStandIn() {
    mock_.Terminate();
    mock_.Wait(5000);
    bus_.Terminate();
    bus_.Wait(5000);
    std::error_code ec;
    if (!socket_.empty()) std::filesystem::remove(socket_, ec);
    if (previous_.empty()) {
      ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    } else {
      ::setenv("DBUS_SYSTEM_BUS_ADDRESS", previous_.c_str(), 1);
    }
  }

 private:
  std::string socket_;
  std::string address_;
  std::string previous_;
  platform::Process bus_;
  platform::Process mock_;
};

// The autostart entry's command, run as the desktop would: `xset s activate` (the X server's
// screen saver timer running out) brings up the renderer's windows; a key closes them.
TEST(XssLockAutostart, ScreenSaverActivationStartsTheScreensaverAndAKeyEndsIt) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "a display test: run it under scripts/xvfb.sh";
  test_support::ScratchEnvironment scratch("orbiqua-xss");
  ASSERT_FALSE(scratch.Path().empty());
  scratch.Set("XDG_CONFIG_HOME", scratch.Folder("config"));
  scratch.Set("XDG_STATE_HOME", scratch.Folder("state"));
  scratch.Set("XDG_RUNTIME_DIR", scratch.Folder("run"));
  scratch.Set("ORBIQUA_AUDIO_DEVICE", "null");
  std::string error;
  const TTree tree = MakeTree(TreeKind::kCmakeInstall, scratch.Path(), error);
  ASSERT_FALSE(tree.Prefix.empty()) << error;
  std::vector<std::string> command;
  platform::ParseAutostartEntry(platform::ReadWholeFile(tree.Autostart / "orbiqua-screensaver.desktop"), command);
  ASSERT_FALSE(command.empty());
  const auto where = RunCommand("command -v " + Quote(command[0]));
  ASSERT_EQ(where.ExitCode, 0) << command[0] << " is not installed (scripts/install-deps.sh)";
  const std::string program = where.Output.substr(0, where.Output.find('\n'));

  LoginManagerStandIn login;
  ASSERT_TRUE(login.Start(error)) << error;
  platform::Process locker = platform::Process::Start(program, command, scratch.Folder("empty").string());
  ASSERT_TRUE(locker.Valid());
  struct TEnd {
    platform::Process& process;
    fs::path scratch;
    ~TEnd() {
      process.Terminate();
      process.Wait(5000);
      EndProgramsUnder(scratch);
      RunCommand("xset s reset 2>&1");
    }
  } end{locker, scratch.Path()};

  // xss-lock has taken the screen saver when the server names its window on the root.
  ASSERT_TRUE(WaitFor([] { return RunCommand("xprop -root _MIT_SCREEN_SAVER_ID 2>&1").Output.find("pixmap id") !=
                                  std::string::npos; },
                      std::chrono::seconds(15)))
      << "xss-lock did not take the X server's screen saver";
  EXPECT_FALSE(RendererRunsUnder(scratch.Path()));
  EXPECT_LT(GlobeShare(), 0.02) << "the screen shows colours before the screen saver activated";

  // While the server's screen saver is on, the root lists no other window: the renderer
  // shows itself by its process and by the globe on the screen.
  ASSERT_EQ(RunCommand("xset s activate 2>&1").ExitCode, 0);
  ASSERT_TRUE(WaitFor([&] { return RendererRunsUnder(scratch.Path()) && GlobeShare() > 0.02; },
                      std::chrono::seconds(90)))
      << "no globe after the screen saver activated (the globe covers " << GlobeShare() << " of the screen)\n"
      << platform::ReadWholeFile(scratch.Path() / "state/tolvane/Orbiqua.log");
  // The renderer lets a key end it once it is up: press until it has gone.
  EXPECT_TRUE(WaitFor(
      [&] {
        RunCommand("xdotool key space 2>&1");
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        return !RendererRunsUnder(scratch.Path());
      },
      std::chrono::seconds(60)));
  EXPECT_FALSE(locker.Wait(0)) << "xss-lock ended with the screensaver; it waits for the next time";
}

}  // namespace
