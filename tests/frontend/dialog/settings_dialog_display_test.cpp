// The settings dialog on a private X server of three RandR monitors with added modes,
// driven by pointer clicks through the server: what it shows, what OK and Cancel write,
// the reload notice to the renderer's window, and the wallpaper's start at logon.
#include "analytics/startup/analytics_startup.h"
#include "frontend/dialog/settings_dialog.h"
#include "frontend/launch/renderer_start.h"
#include "frontend/system/message_box.h"
#include "frontend/system/registry_helpers.h"
#include "frontend/text/localization.h"
#include "platform/autostart.h"
#include "platform/client_identity.h"
#include "platform/store.h"
#include "platform/window.h"
#include "support/gtk_test_display.h"
#include "support/randr_modes.h"
#include "support/scratch_environment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using frontend::CSettingsDlg;
using frontend::Node;
using test_support::ClickWidget;

std::vector<platform::Message>& Received() {
  static std::vector<platform::Message> received;
  return received;
}

platform::LRESULT RendererProcedure(platform::WindowHandle window, unsigned code, platform::WPARAM wParam,
                                    platform::LPARAM lParam) {
  if (code >= platform::kRegisteredMessageBase) Received().push_back({window, code, wParam, lParam});
  return platform::DefWindowProc(window, code, wParam, lParam);
}

std::string ReadFileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class SettingsDialogTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    platform::CloseDisplayConnection();
    display_ = new test_support::GtkTestDisplay();
    ready_ = display_->Enter(3840, 1080, 3) &&
             test_support::AddRandrModes({{1920, 1080}, {1600, 900}, {1280, 1024}, {1024, 768}, {800, 600}, {640, 480}});
  }
  static void TearDownTestSuite() {
    platform::CloseDisplayConnection();
    display_->Leave();
  }

  void SetUp() override {
    ASSERT_TRUE(ready_) << "no private X server with GTK";
    env_.Set("ORBIQUA_STORE_DIR", env_.Folder("store").string());
    env_.Set("XDG_CONFIG_HOME", env_.Folder("config").string());
    env_.Set("XDG_RUNTIME_DIR", env_.Folder("run").string());
    env_.Set("XDG_STATE_HOME", env_.Folder("state").string());
    // No renderer beside the test program unless a test puts one there.
    frontend::SetRendererSearch({env_.Folder("programs").string(), env_.Folder("programs").string()});
    frontend::SetMessageBoxHandler([this](const std::string& text, const std::string& caption, unsigned) {
      boxes_.push_back(caption + ": " + text);
      return platform::IDOK;
    });
    frontend::SetUrlOpener([this](const std::string& address) { opened_.push_back(address); });
    Received().clear();
    platform::WindowClass rendererClass;
    rendererClass.name = frontend::kRendererWindowClass;
    rendererClass.procedure = &RendererProcedure;
    ASSERT_TRUE(platform::RegisterWindowClass(rendererClass));
    renderer_ = platform::CreateWindow(0, frontend::kRendererWindowClass, "renderer", platform::WS_POPUP, 0, 0, 64,
                                       64, 0);
    ASSERT_NE(renderer_, 0u);
    platform::UpdateWindow(renderer_);
  }
  void TearDown() override {
    if (renderer_ != 0) platform::DestroyWindow(renderer_);
    platform::ResetMessageQueue();
    frontend::SetMessageBoxHandler({});
    frontend::SetUrlOpener({});
    frontend::SetRendererSearch({});
    analytics::ShutdownAnalytics();
  }

  void Store(const std::string& name, const std::string& text) {
    ASSERT_EQ(frontend::WriteRegistryString(platform::RootKey::kLocalMachine, frontend::kProductKey, name, text, true),
              platform::S_OK);
  }
  std::string Stored(const std::string& name) {
    std::string text = "<none>";
    frontend::ReadRegistryString(platform::RootKey::kLocalMachine, frontend::kProductKey, name, text, true);
    return text;
  }
  std::string Hive() { return ReadFileText(platform::Store().HivePath(platform::RootKey::kLocalMachine)); }

  // Runs the dialog with `drive` as its user; false when the dialog did not end by itself.
  void Run(const std::function<void(CSettingsDlg&)>& drive) {
    CSettingsDlg dialog;
    bool driven = false;
    dialog.SetShownHook([&](CSettingsDlg& d) {
      test_support::PumpGtk(200);
      driven = true;
      drive(d);
    });
    EXPECT_EQ(dialog.DoModal(0), 0);
    EXPECT_TRUE(driven);
    EXPECT_EQ(dialog.Window(), nullptr);
  }

  // The reload notices that reached the renderer's window within `ms`.
  size_t ReloadNotices(int ms) {
    const unsigned code = platform::RegisterWindowMessage(frontend::kReloadMessageName);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
      platform::Message message;
      while (platform::PeekMessage(message, true)) platform::DispatchMessage(message);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < end);
    size_t count = 0;
    for (const platform::Message& m : Received()) count += m.code == code && m.window == renderer_ ? 1 : 0;
    return count;
  }

  static test_support::GtkTestDisplay* display_;
  static bool ready_;
  test_support::ScratchEnvironment env_{"orbiqua-settings-dialog"};
  platform::WindowHandle renderer_ = 0;
  std::vector<std::string> boxes_;
  std::vector<std::string> opened_;
};

test_support::GtkTestDisplay* SettingsDialogTest::display_ = nullptr;
bool SettingsDialogTest::ready_ = false;

TEST_F(SettingsDialogTest, OpensWithTheStoredSettingsAndEveryMonitorAndOkSavesAndTellsTheRenderer) {
  Store("DisableOnMouseActivate", "2: 0");
  Store("GraphicsQuality", "2: 0");
  Store("ShowRirodoz", "2: 0");
  Store("MusicVolumePercentage", "2: 35");
  Store("CurMonitor", "2: 1");
  Store("EnableMultiMonitorMode", "2: 1");
  Store("RendererOnly", "3: kept");
  Store("CollectorHost", "3: localhost:1");
  Store("MeasurementId", "3: G-TEST");

  Run([&](CSettingsDlg& d) {
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(d.Window())), "Orbiqua 3D Screensaver 1.0 Configuration");
    // The stored values and the defaults of the others.
    EXPECT_TRUE(frontend::GetCheck(d.Control(CSettingsDlg::IDC_EXIT_ON_MOUSE_MOVE)));
    EXPECT_FALSE(frontend::GetCheck(d.Control(CSettingsDlg::IDC_HIGH_QUALITY)));
    EXPECT_FALSE(frontend::GetCheck(d.Control(CSettingsDlg::IDC_WORLD_WONDERS)));
    EXPECT_TRUE(frontend::GetCheck(d.Control(CSettingsDlg::IDC_SWITCH_VIEW)));
    EXPECT_TRUE(frontend::GetCheck(d.Control(CSettingsDlg::IDC_ENABLE_MUSIC)));
    EXPECT_FALSE(frontend::GetCheck(d.Control(CSettingsDlg::IDC_RUN_AT_STARTUP)));
    EXPECT_EQ(frontend::TrackbarGetPos(d.Control(CSettingsDlg::IDC_MUSIC_VOLUME)), 35);
    EXPECT_EQ(frontend::GetControlText(d.Control(CSettingsDlg::IDC_MUSIC_VOLUME_LABEL)), "Music volume: 35%");
    // Every monitor, then each as the master of all of them; the stored choice is the
    // multi-monitor entry of monitor 1, and the blank-screen box is off meanwhile.
    GtkWidget* monitors = d.Control(CSettingsDlg::IDC_MONITOR);
    ASSERT_EQ(frontend::ComboCount(monitors), 6);
    const std::vector<std::string> texts{"M1", "M2", "M3", "Multi-monitor: M1 master", "Multi-monitor: M2 master",
                                         "Multi-monitor: M3 master"};
    const std::vector<long> data{0, 1, 2, 1000, 1001, 1002};
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(frontend::ComboText(monitors, i), texts[static_cast<size_t>(i)]);
      EXPECT_EQ(frontend::ComboData(monitors, i), data[static_cast<size_t>(i)]);
    }
    EXPECT_EQ(frontend::ComboData(monitors, frontend::ComboSelection(monitors)), 1001);
    EXPECT_FALSE(frontend::IsControlEnabled(d.Control(CSettingsDlg::IDC_SHOW_BLACK_SCREENS)));
    // Each monitor's modes, largest first, down to 640 x 480.
    ASSERT_EQ(d.Tables().m_adapters.size(), 3u);
    for (const frontend::TDisplayAdapterInfo& adapter : d.Tables().m_adapters) {
      ASSERT_EQ(adapter.Devices.size(), 1u);
      const std::vector<frontend::TDisplayModeInfo>& modes = adapter.Devices[0].Modes;
      ASSERT_EQ(modes.size(), 7u);
      EXPECT_EQ(modes.front().Width, 3840u);
      EXPECT_EQ(modes.back().Width, 640u);
      EXPECT_EQ(modes.back().Height, 480u);
    }
    // The statistics started once the monitors were listed.
    EXPECT_TRUE(analytics::AnalyticsClient());
    test_support::SaveScreenshot(d.Window(), "settings-dialog-opened");

    // The user's changes.
    ASSERT_TRUE(ClickWidget(d.Control(CSettingsDlg::IDC_EXIT_ON_MOUSE_MOVE)));
    ASSERT_TRUE(ClickWidget(d.Control(CSettingsDlg::IDC_HIGH_QUALITY)));
    ASSERT_TRUE(ClickWidget(d.Control(CSettingsDlg::IDC_WORLD_WONDERS)));
    ASSERT_TRUE(ClickWidget(d.Control(CSettingsDlg::IDC_MUSIC_VOLUME), 0.9));
    frontend::ComboSelect(monitors, 2);  // "M3" alone
    test_support::PumpGtk(50);
    EXPECT_TRUE(frontend::IsControlEnabled(d.Control(CSettingsDlg::IDC_SHOW_BLACK_SCREENS)));
    ASSERT_TRUE(ClickWidget(d.Control(CSettingsDlg::IDC_SHOW_BLACK_SCREENS)));
    const int volume = frontend::TrackbarGetPos(d.Control(CSettingsDlg::IDC_MUSIC_VOLUME));
    EXPECT_GT(volume, 60);
    EXPECT_EQ(frontend::GetControlText(d.Control(CSettingsDlg::IDC_MUSIC_VOLUME_LABEL)),
              "Music volume: " + std::to_string(volume) + "%");
    test_support::SaveScreenshot(d.Window(), "settings-dialog-changed");
    // Nothing reached the store before OK.
    EXPECT_EQ(Stored("GraphicsQuality"), "2: 0");
    ASSERT_TRUE(ClickWidget(d.Control(CSettingsDlg::IDOK)));
  });

  EXPECT_EQ(Stored("DisableOnMouseActivate"), "2: 1");
  EXPECT_EQ(Stored("GraphicsQuality"), "2: 4");
  EXPECT_EQ(Stored("ShowRirodoz"), "2: 1");
  EXPECT_EQ(Stored("CurMonitor"), "2: 2");
  EXPECT_EQ(Stored("EnableMultiMonitorMode"), "2: 0");
  EXPECT_EQ(Stored("ShowBlackScreens"), "2: 0");
  EXPECT_NE(Stored("MusicVolumePercentage"), "2: 35");
  // Values the dialog does not show are written back as they were, defaults beside them.
  EXPECT_EQ(Stored("RendererOnly"), "3: kept");
  EXPECT_EQ(Stored("SwitchView"), "2: 1");
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(ReloadNotices(500), 1u);
}

TEST_F(SettingsDialogTest, CancelAndTheCloseBoxWriteNothingAndTellNoOne) {
  Store("ShowRirodoz", "2: 1");
  // Opted out of the statistics, whose identity the dialog keeps when it opens: the hive
  // then changes only by what the dialog itself would write.
  ASSERT_TRUE(platform::Store().WriteValue(platform::RootKey::kLocalMachine, platform::kMakerKey, "DisableAnalytics",
                                           platform::StoreValue::String("1")));
  const std::string before = Hive();
  Run([&](CSettingsDlg& d) {
    ASSERT_TRUE(ClickWidget(d.Control(CSettingsDlg::IDC_WORLD_WONDERS)));
    ASSERT_TRUE(ClickWidget(d.Control(CSettingsDlg::IDC_ENABLE_MUSIC)));
    EXPECT_FALSE(frontend::IsControlEnabled(d.Control(CSettingsDlg::IDC_MUSIC_VOLUME)));
    EXPECT_EQ(d.Settings().GetValue("ShowRirodoz").GetInt(), 0);
    ASSERT_TRUE(ClickWidget(d.Control(CSettingsDlg::IDCANCEL)));
  });
  Run([&](CSettingsDlg& d) {
    ASSERT_TRUE(ClickWidget(d.Control(CSettingsDlg::IDC_WORLD_WONDERS)));
    GdkEvent* close = gdk_event_new(GDK_DELETE);
    close->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(d.Window())));
    gtk_main_do_event(close);
    gdk_event_free(close);
  });
  EXPECT_EQ(Hive(), before);
  EXPECT_EQ(ReloadNotices(300), 0u);
}

// A store that cannot be written: the error is shown, the renderer is still told to reload,
// and the dialog closes.
TEST_F(SettingsDialogTest, AFailedSaveShowsTheErrorAndStillPostsTheReloadNotice) {
  Store("ShowRirodoz", "2: 1");
  const fs::path hive = platform::Store().HivePath(platform::RootKey::kLocalMachine);
  Run([&](CSettingsDlg& d) {
    ASSERT_TRUE(ClickWidget(d.Control(CSettingsDlg::IDC_WORLD_WONDERS)));
    std::ofstream(hive, std::ios::trunc) << "{ not json";
    ASSERT_TRUE(ClickWidget(d.Control(CSettingsDlg::IDOK)));
  });
  ASSERT_EQ(boxes_.size(), 1u);
  frontend::CLocalization& texts = frontend::Localization();
  EXPECT_EQ(boxes_[0], texts.TranslateOrKeep("Error!") + ": " +
                           texts.TranslateOrKeep("Error writing to the system registry. Please NOTE: You need to have "
                                                 "sufficient administrative rights to run this program successfully."));
  EXPECT_NE(boxes_[0].find("Error writing the settings"), std::string::npos) << boxes_[0];
  EXPECT_EQ(ReadFileText(hive), "{ not json");
  EXPECT_EQ(ReloadNotices(300), 1u);
}

// "Run at start-up" writes the one start-at-logon entry at the click, with the renderer
// beside the front end; Cancel does not take it back.
TEST_F(SettingsDialogTest, RunAtStartupWritesTheAutostartEntryAtOnce) {
  const fs::path programs = env_.Path() / "programs";
  std::ofstream(programs / "Orbiqua 3D Screensaver.exe") << "renderer";
  const std::vector<std::string> command{fs::canonical(programs / "Orbiqua 3D Screensaver.exe").string(), "/w"};
  EXPECT_EQ(frontend::GetAutostartCommand(), command);

  Run([&](CSettingsDlg& d) {
    EXPECT_FALSE(frontend::GetCheck(d.Control(CSettingsDlg::IDC_RUN_AT_STARTUP)));
    ASSERT_TRUE(ClickWidget(d.Control(CSettingsDlg::IDC_RUN_AT_STARTUP)));
    ASSERT_TRUE(ClickWidget(d.Control(CSettingsDlg::IDCANCEL)));
  });
  std::vector<std::string> stored;
  ASSERT_TRUE(platform::ReadAutostartValue(frontend::kAutostartValueName, stored));
  EXPECT_EQ(stored, command);

  Run([&](CSettingsDlg& d) {
    EXPECT_TRUE(frontend::GetCheck(d.Control(CSettingsDlg::IDC_RUN_AT_STARTUP)));
    ASSERT_TRUE(ClickWidget(d.Control(CSettingsDlg::IDC_RUN_AT_STARTUP)));
    ASSERT_TRUE(ClickWidget(d.Control(CSettingsDlg::IDCANCEL)));
  });
  // Emptied, never deleted.
  ASSERT_TRUE(platform::ReadAutostartValue(frontend::kAutostartValueName, stored));
  EXPECT_TRUE(stored.empty());

  // An entry for a renderer elsewhere, or no renderer beside the front end: unchecked.
  ASSERT_TRUE(platform::WriteAutostartValue(frontend::kAutostartValueName, {"/elsewhere/renderer", "/w"}));
  Run([&](CSettingsDlg& d) {
    EXPECT_FALSE(frontend::GetCheck(d.Control(CSettingsDlg::IDC_RUN_AT_STARTUP)));
    ASSERT_TRUE(ClickWidget(d.Control(CSettingsDlg::IDCANCEL)));
  });
  fs::remove(programs / "Orbiqua 3D Screensaver.exe");
  ASSERT_TRUE(platform::WriteAutostartValue(frontend::kAutostartValueName, {}));
  Run([&](CSettingsDlg& d) {
    EXPECT_FALSE(frontend::GetCheck(d.Control(CSettingsDlg::IDC_RUN_AT_STARTUP)));
    ASSERT_TRUE(ClickWidget(d.Control(CSettingsDlg::IDCANCEL)));
  });
}

// The labels of the dialog's buttons and check boxes, and of its group boxes.
void CollectLabels(GtkWidget* widget, std::set<std::string>& commands, std::set<std::string>& groups) {
  if (GTK_IS_BUTTON(widget) && gtk_button_get_label(GTK_BUTTON(widget)) != nullptr) {
    commands.insert(gtk_button_get_label(GTK_BUTTON(widget)));
  }
  if (GTK_IS_FRAME(widget) && gtk_frame_get_label(GTK_FRAME(widget)) != nullptr) {
    groups.insert(gtk_frame_get_label(GTK_FRAME(widget)));
  }
  if (GTK_IS_CONTAINER(widget)) {
    struct TSets {
      std::set<std::string>* commands;
      std::set<std::string>* groups;
    } sets{&commands, &groups};
    gtk_container_forall(
        GTK_CONTAINER(widget),
        [](GtkWidget* child, gpointer data) {
          TSets* s = static_cast<TSets*>(data);
          CollectLabels(child, *s->commands, *s->groups);
        },
        &sets);
  }
}

// The manual page of orbiqua-settings describes each control of the dialog (a ".TP" entry
// whose ".B" line is the control's label) and names no control the dialog lacks.
TEST_F(SettingsDialogTest, TheManualPageDescribesTheDialogsOwnControls) {
  std::set<std::string> commands, groups;
  Run([&](CSettingsDlg& d) {
    CollectLabels(d.Window(), commands, groups);
    ASSERT_TRUE(ClickWidget(d.Control(CSettingsDlg::IDCANCEL)));
  });
  ASSERT_TRUE(commands.count("OK") == 1 && commands.count("Enable music") == 1) << "the dialog's labels";
  std::istringstream page(ReadFileText(fs::path(ORBIQUA_SOURCE_DIR) / "packaging/man/orbiqua-settings.1"));
  // The controls are the tagged paragraphs of the description (the options and the files
  // have sections of their own).
  std::set<std::string> described;
  std::string line, previous, section;
  while (std::getline(page, line)) {
    if (line.rfind(".SH ", 0) == 0) section = line.substr(4);
    if (section == "DESCRIPTION" && previous == ".TP" && line.rfind(".B ", 0) == 0) described.insert(line.substr(3));
    previous = line;
  }
  for (const std::string& command : commands) EXPECT_EQ(described.count(command), 1u) << "not described: " << command;
  for (const std::string& name : described) {
    EXPECT_TRUE(commands.count(name) == 1 || groups.count(name) == 1) << "no such control: " << name;
  }
}

TEST_F(SettingsDialogTest, VisitOpensTheSiteOfTheDialogsLanguage) {
  Store("SiteOrigin", "3: https://site.example");
  Store("Language", "3: de");
  Run([&](CSettingsDlg& d) {
    // The German texts, and no German address configured: the general one.
    EXPECT_EQ(frontend::GetControlText(d.Control(CSettingsDlg::IDC_ENABLE_MUSIC)), "Musik aktivieren");
    ASSERT_TRUE(ClickWidget(d.Control(CSettingsDlg::IDC_VISIT_WEBSITE)));
    ASSERT_TRUE(ClickWidget(d.Control(CSettingsDlg::IDCANCEL)));
  });
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0], "https://site.example?source=orbiqua&url=settings_more");

  // A stored address of another kind is not handed to the desktop.
  Store("SiteOrigin", "3: file:///etc/passwd");
  Run([&](CSettingsDlg& d) {
    ASSERT_TRUE(ClickWidget(d.Control(CSettingsDlg::IDC_VISIT_WEBSITE)));
    ASSERT_TRUE(ClickWidget(d.Control(CSettingsDlg::IDCANCEL)));
  });
  EXPECT_EQ(opened_.size(), 1u);
}

}  // namespace
