// The screensaver's settings dialog: the monitor choice, the options, the wallpaper's
// start at logon, the music and the maker's web site. Every change goes into the dialog's
// settings tree at once; only OK writes the tree to the settings store and tells a running
// renderer to reload it. "Run at start-up" and "Visit..." act at the moment of the click.
//
// The dialog's code serves a few controls that its template does not hold (frame rate,
// sounds, gamma, widescreen, aspect ratio, resolution, desktop resolution, playlist): their
// controls are null, and their settings keep their stored or default values.
#pragma once

#include "frontend/dialog/dialog_controls.h"
#include "frontend/display/display_tables.h"
#include "frontend/settings/settings_node.h"
#include "platform/hresult.h"
#include "platform/messages.h"

#include <functional>
#include <string>
#include <vector>

namespace frontend {

// The product's title: the settings key is "Software\Tolvane\" followed by it.
extern const char kProductTitle[];
// The window class of the renderer's windows, and the message that makes it reload.
extern const char kRendererWindowClass[];
extern const char kReloadMessageName[];
// The start-at-logon value that the renderer's tray menu writes too.
extern const char kAutostartValueName[];

class CSettingsDlg {
 public:
  // Control numbers.
  enum : int {
    IDOK = 1,
    IDCANCEL = 2,
    IDC_EDIT_PLAYLIST = 4,
    IDC_VISIT_WEBSITE = 6,
    IDC_RESOLUTION = 1001,
    IDC_MONITOR = 1002,
    IDC_USE_DESKTOP_RES = 1012,
    IDC_SHOW_BLACK_SCREENS = 1013,
    IDC_SHOW_FPS = 1021,
    IDC_ENABLE_SOUNDS = 1022,
    IDC_EXIT_ON_MOUSE_MOVE = 1023,
    IDC_ENABLE_MUSIC = 1032,
    IDC_GAMMA_LABEL = 1042,
    IDC_GAMMA = 1043,
    IDC_MUSIC_VOLUME = 1044,
    IDC_MUSIC_VOLUME_LABEL = 1045,
    IDC_SOUNDS_VOLUME_LABEL = 1046,
    IDC_SOUNDS_VOLUME = 1047,
    IDC_ASPECT_RATIO = 1058,
    IDC_WIDESCREEN = 1059,
    IDC_USE_PLAYLIST = 1069,
    IDC_RUN_AT_STARTUP = 1072,
    IDC_HIGH_QUALITY = 1073,
    IDC_WORLD_WONDERS = 1074,
    IDC_SWITCH_VIEW = 1075,
  };

  CSettingsDlg();
  ~CSettingsDlg();
  CSettingsDlg(const CSettingsDlg&) = delete;
  CSettingsDlg& operator=(const CSettingsDlg&) = delete;

  // Runs the dialog modally, owned by `parent` when it is not 0, until OK, Cancel or the
  // close box ends it. Returns 0; -1 when there is no display.
  int DoModal(platform::WindowHandle parent);

  // Called once, from the dialog's loop, after the dialog has been shown (tests drive the
  // dialog from it).
  void SetShownHook(std::function<void(CSettingsDlg&)> hook) { m_ShownHook = std::move(hook); }

  GtkWidget* Window() const { return m_Controls.Window(); }
  GtkWidget* Control(int id) const { return m_Controls.Get(id); }
  Node& Settings() { return m_settings; }
  const DisplayTables& Tables() const { return m_tables; }

  // Set-up.
  void OnInitDialog();
  HRESULT EnumerateDisplays();
  void FillMonitorList(GtkWidget* combo);
  void FillModeList(GtkWidget* combo);
  void FillAspectRatioList(GtkWidget* combo);
  void EnableWidescreenCheck(int aspectRatio);

  // Commands.
  void OnOK();
  void OnCancel();
  void OnClose();
  void OnUseDesktopRes();
  void OnResolutionSelect();
  void OnMonitorSelect();
  void OnAspectRatioSelect();
  void OnAspectRatioChange();
  void OnHScroll(GtkWidget* trackbar);
  void OnEditPlaylist();
  void OnVisitWebsite();
  void OnRunAtStartup();
  // The check boxes that only store their state (and enable their dependants).
  void OnCheckBox(int id);

  // Writes the tree to the store; on failure shows the error. True when it was written.
  bool SaveSettings();
  void EndDialog(int result);

 private:
  void CreateTemplate();
  void Connect();
  int GetInt(const std::string& name);
  void SetInt(const std::string& name, int value);
  void SetLabel(int labelId, const char* format, int value);
  void SetGammaLabel(int value);
  // The mode list of the first device type of monitor `monitor`; null when it has none.
  TDisplayDeviceInfo* FirstDevice(int monitor);

  DialogControls m_Controls;
  DisplayTables m_tables;
  Node m_settings;
  std::function<void(CSettingsDlg&)> m_ShownHook;
  int m_Result = 0;
};

// The command that starts the wallpaper at logon: the renderer beside the front end with
// "/w"; empty when the renderer is not there.
std::vector<std::string> GetAutostartCommand();

// The windows that the reload notice looks for.
struct DesktopWindows {
  platform::WindowHandle renderer = 0;  // a window of class "Direct3D Window"
};
DesktopWindows FindDesktopWindows();

// Posts the reload notice to the renderer's window, or to every top-level window when no
// renderer runs.
void PostReloadMessage();

// Opens a web address in the user's browser; replaceable (tests). An empty opener brings
// the browser back.
void SetUrlOpener(std::function<void(const std::string& address)> opener);

// The web site's origin for a language tag: the settings' "SiteOrigin", or for "de", "fr"
// and "ru" the text of that name under "SiteOriginByLanguage" when there is one. Empty
// when none is configured.
std::string WebsiteOrigin(const Node& settings, const std::string& languageTag);

// The address that "Visit..." opens for a language tag: the origin followed by the source
// query. Empty when no origin is configured, and (with a log line) when it is not an http or
// https origin (analytics::IsWebOrigin).
std::string WebsiteAddress(const Node& settings, const std::string& languageTag);

}  // namespace frontend
