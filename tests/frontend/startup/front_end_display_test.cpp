// The front-end program on a display: the preview inside a host window, and the run mode
// with the real renderer.
#include "frontend/dialog/settings_dialog.h"
#include "frontend/preview/preview_window.h"
#include "platform/folders.h"
#include "platform/messages.h"
#include "platform/process.h"
#include "platform/window.h"
#include "support/scratch_environment.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kProgram = fs::path(ORBIQUA_BIN_DIR) / "Orbiqua 3D Screensaver.scr";

platform::LRESULT HostProcedure(platform::WindowHandle window, unsigned code, platform::WPARAM wParam,
                                platform::LPARAM lParam) {
  return platform::DefWindowProc(window, code, wParam, lParam);
}

class FrontEndDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.Set("ORBIQUA_STORE_DIR", env_.Folder("store").string());
    env_.Set("XDG_RUNTIME_DIR", env_.Folder("run").string());
    env_.Set("XDG_STATE_HOME", env_.Folder("state").string());
    env_.Set("ORBIQUA_AUDIO_DEVICE", "null");
  }
  void TearDown() override {
    if (host_ != 0) platform::DestroyWindow(host_);
    for (const platform::ProcessId pid : leftOver_) platform::EndProcess(pid);
  }

  platform::Process Start(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {kProgram.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return platform::Process::Start(kProgram.string(), argv, env_.Path().string());
  }

  // The renderer that the front end of `frontEnd` started; invalid when none shows up.
  platform::Process RendererOf(const platform::Process& frontEnd);

  std::string RendererLog() const { return platform::ReadWholeFile(env_.Path() / "state/tolvane/Orbiqua.log"); }

  test_support::ScratchEnvironment env_{"orbiqua-fe-display"};
  platform::WindowHandle host_ = 0;
  std::vector<platform::ProcessId> leftOver_;  // ended when a test stops half-way
};

// Waits up to `ms` for `done`, pumping this process's messages meanwhile.
template <typename Done>
bool WaitFor(int ms, Done done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    platform::Message message;
    while (platform::PeekMessage(message, true)) platform::DispatchMessage(message);
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

platform::Process FrontEndDisplayTest::RendererOf(const platform::Process& frontEnd) {
  platform::ProcessId renderer = 0;
  WaitFor(20000, [&] {
    for (const platform::ProcessInfo& info : platform::FindProcessesByName("Orbiqua 3D Screensaver.exe")) {
      if (info.parent == frontEnd.Id()) renderer = info.pid;
    }
    return renderer != 0;
  });
  if (renderer != 0) leftOver_.push_back(renderer);
  return platform::Process::Open(renderer);
}

TEST_F(FrontEndDisplayTest, ThePreviewFillsItsHostAndEndsWhenTheHostGoes) {
  platform::WindowClass hostClass;
  hostClass.name = "Orbiqua Test Host";
  hostClass.procedure = &HostProcedure;
  ASSERT_TRUE(platform::RegisterWindowClass(hostClass));
  for (const bool hex : {false, true}) {
    host_ = platform::CreateWindow(0, hostClass.name, "host", platform::WS_POPUP | platform::WS_VISIBLE, 10, 10, 200,
                                   100, 0);
    ASSERT_NE(host_, 0u);
    platform::UpdateWindow(host_);
    char id[32];
    std::snprintf(id, sizeof id, hex ? "0x%lx" : "%lu", host_);
    platform::Process preview = Start({"/p", id});
    ASSERT_TRUE(preview.Valid());
    platform::WindowHandle child = 0;
    ASSERT_TRUE(WaitFor(10000, [&] { return (child = platform::FindWindow(frontend::kPreviewWindowClass)) != 0; }))
        << id;
    platform::Rect hostRect, childRect;
    ASSERT_TRUE(platform::GetWindowRect(host_, hostRect));
    ASSERT_TRUE(platform::GetWindowRect(child, childRect));
    EXPECT_EQ(childRect, hostRect);
    // It stays while the host is there.
    EXPECT_FALSE(preview.Wait(300));
    platform::DestroyWindow(host_);
    host_ = 0;
    int code = -1;
    EXPECT_TRUE(preview.Wait(10000, &code)) << id;
    EXPECT_EQ(code, 0);
    if (preview.Valid()) preview.Terminate();
  }
}

TEST_F(FrontEndDisplayTest, APreviewWithoutAHostEndsAtOnce) {
  for (const char* id : {"0", "0x7ffffff0", "abc"}) {
    platform::Process preview = Start({"/p", id});
    int code = -1;
    EXPECT_TRUE(preview.Wait(10000, &code)) << id;
    EXPECT_EQ(code, 0) << id;
  }
}

// "/c" and no switch open the settings dialog and wait for it.
TEST_F(FrontEndDisplayTest, TheSettingsSwitchOpensTheSettingsDialog) {
  const std::string title = "Orbiqua 3D Screensaver 1.0 Configuration";
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"/c"}, {}}) {
    platform::Process frontEnd = Start(args);
    ASSERT_TRUE(frontEnd.Valid());
    EXPECT_TRUE(WaitFor(20000, [&] { return platform::FindWindow("Orbiqua 3D Screensaver.scr", &title) != 0; }))
        << args.size();
    EXPECT_FALSE(frontEnd.Wait(300));
    frontEnd.Terminate();
    frontEnd.Wait(10000);
  }
}

// "/s" starts the real renderer beside the front end, in that folder, and the front end
// ends once the renderer has.
TEST_F(FrontEndDisplayTest, TheRunSwitchStartsTheRealRendererAndWaitsForIt) {
  platform::Process frontEnd = Start({"/s"});
  ASSERT_TRUE(frontEnd.Valid());
  platform::ProcessInfo renderer;
  ASSERT_TRUE(WaitFor(20000, [&] {
    for (const platform::ProcessInfo& info : platform::FindProcessesByName("Orbiqua 3D Screensaver.exe")) {
      if (info.parent == frontEnd.Id()) {
        renderer = info;
        return true;
      }
    }
    return false;
  }));
  EXPECT_EQ(fs::path(renderer.exe_path), fs::canonical(fs::path(ORBIQUA_BIN_DIR) / "Orbiqua 3D Screensaver.exe"));
  std::error_code ec;
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(renderer.pid) + "/cwd", ec), fs::canonical(ORBIQUA_BIN_DIR));
  // The front end waits while the renderer runs.
  EXPECT_FALSE(frontEnd.Wait(1000));
  ASSERT_TRUE(platform::EndProcess(renderer.pid));
  int code = -1;
  EXPECT_TRUE(frontEnd.Wait(10000, &code));
  EXPECT_EQ(code, 0);
}

// Whatever ends the front end while the renderer draws (the session's TERM or HUP, a
// terminal's INT, a KILL that gives the front end no say) ends the renderer too: it is sent
// SIGTERM and closes as it does at the end of a session.
TEST_F(FrontEndDisplayTest, TheRendererEndsWithTheFrontEndHoweverTheFrontEndIsEnded) {
  const struct {
    int Signal;
    const char* Name;
  } cases[] = {{SIGTERM, "TERM"}, {SIGHUP, "HUP"}, {SIGINT, "INT"}, {SIGKILL, "KILL"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    platform::Process frontEnd = Start({"/s"});
    ASSERT_TRUE(frontEnd.Valid());
    leftOver_.push_back(frontEnd.Id());
    platform::Process renderer = RendererOf(frontEnd);
    ASSERT_TRUE(renderer.Valid()) << "no renderer started";
    ASSERT_TRUE(WaitFor(120000, [] { return platform::FindWindow(frontend::kRendererWindowClass) != 0; }))
        << "the renderer shows no window\n" << RendererLog();

    ASSERT_EQ(::kill(frontEnd.Id(), c.Signal), 0);
    int code = -1;
    EXPECT_TRUE(frontEnd.Wait(10000, &code));
    EXPECT_EQ(code, 128 + c.Signal);
    ASSERT_TRUE(renderer.Wait(60000)) << "the renderer runs on without its front end";
    EXPECT_TRUE(WaitFor(10000, [] { return platform::FindWindow(frontend::kRendererWindowClass) == 0; }));
    EXPECT_NE(RendererLog().find("Closing on SIGTERM"), std::string::npos) << RendererLog();
  }
}

}  // namespace
