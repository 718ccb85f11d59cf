#include "frontend/dialog/settings_dialog.h"

#include "analytics/measurement/site_origin.h"
#include "analytics/startup/analytics_startup.h"
#include "frontend/launch/renderer_start.h"
#include "frontend/log/front_end_log.h"
#include "frontend/playlist/playlist_dialog.h"
#include "frontend/settings/settings_vocabulary.h"
#include "frontend/startup/front_end_analytics.h"
#include "frontend/startup/ui_language.h"
#include "frontend/system/message_box.h"
#include "frontend/text/localization.h"
#include "platform/autostart.h"
#include "platform/window.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>

namespace frontend {

const char kProductTitle[] = "Orbiqua 3D Screensaver";
const char kRendererWindowClass[] = "Direct3D Window";
const char kReloadMessageName[] = "TolvaneReloadRegInfoMessage";
const char kAutostartValueName[] = "TolvaneAnimatedWallpaper";

namespace {

const char kTextBlock[] = "Screensaver Settings Dialog";
const char kVersionText[] = "1.0";
// The name the desktop shows for the start-at-logon entry (the renderer writes the same).
const char kAutostartEntryTitle[] = "Orbiqua 3D Animated Wallpaper";
const char kWebsiteQuery[] = "?source=orbiqua&url=settings_more";
// The template's size in dialog units; its controls end 153 units from the top.
constexpr int kTemplateWidth = 356;
constexpr int kTemplateHeight = 160;

std::function<void(const std::string&)>& UrlOpener() {
  static std::function<void(const std::string&)> opener;
  return opener;
}

// A text entry of a tree level; empty when missing or not text. Creates nothing.
std::string TextEntry(const Node* level, const std::string& name) {
  if (level == nullptr) return std::string();
  const auto found = level->Entries().find(name);
  return found == level->Entries().end() ? std::string() : found->second.GetString();
}

std::string SettingName(const char* base, int monitor) { return FormatString("%s%i", base, monitor); }

// The name a display-mode value is written under: the plain name for monitor 0.
std::string WriteName(const char* base, int monitor) { return monitor < 1 ? std::string(base) : SettingName(base, monitor); }

CSettingsDlg* DialogOf(gpointer data) { return static_cast<CSettingsDlg*>(data); }

}  // namespace

CSettingsDlg::CSettingsDlg() = default;
CSettingsDlg::~CSettingsDlg() {
  if (Window() != nullptr) gtk_widget_destroy(Window());
}

int CSettingsDlg::GetInt(const std::string& name) { return m_settings.GetValue(name).GetInt(); }

void CSettingsDlg::SetInt(const std::string& name, int value) {
  m_settings.GetValue(name).Assign(Node::Value::FromInt(value));
}

void CSettingsDlg::SetLabel(int labelId, const char* format, int value) {
  const std::string translated = Localization().TranslateOrKeep(format);
  SetControlText(Control(labelId), FormatString(translated.c_str(), value));
}

void CSettingsDlg::SetGammaLabel(int value) {
  const std::string translated = Localization().TranslateOrKeep("Gamma control: %.2f");
  SetControlText(Control(IDC_GAMMA_LABEL), FormatString(translated.c_str(), static_cast<double>(GammaOfControl(value))));
}

TDisplayDeviceInfo* CSettingsDlg::FirstDevice(int monitor) {
  if (monitor < 0 || static_cast<size_t>(monitor) >= m_tables.m_adapters.size()) return nullptr;
  TDisplayAdapterInfo& adapter = m_tables.m_adapters[static_cast<size_t>(monitor)];
  return adapter.Devices.empty() ? nullptr : &adapter.Devices.front();
}

void CSettingsDlg::CreateTemplate() {
  DialogControls& c = m_Controls;
  c.CreateWindow("Orbiqua Screensaver 1.0 Configuration", kTemplateWidth, kTemplateHeight);
  // Group boxes first, so that the controls inside are drawn over them.
  c.Place(1015, NewGroupBox("Monitor selection"), {7, 7, 284, 39});
  c.Place(-1, NewGroupBox("Options"), {7, 45, 342, 37});
  c.Place(-1, NewGroupBox("Animated Wallpaper options"), {7, 81, 341, 24});
  c.Place(-1, NewGroupBox("Sound options"), {7, 104, 342, 24});
  c.Place(-1, NewGroupBox("Products"), {7, 129, 342, 24});
  // The controls in the template's (and tab) order.
  c.Place(IDC_SHOW_BLACK_SCREENS, NewCheckBox("Show a blank screen on all monitors"), {10, 16, 272, 10});
  c.Place(IDC_MONITOR, NewItemComboBox(), {10, 28, 278, 14});
  c.Place(IDOK, NewPushButton("OK"), {296, 11, 53, 14});
  c.Place(IDCANCEL, NewPushButton("Cancel"), {296, 30, 53, 14});
  c.Place(IDC_EXIT_ON_MOUSE_MOVE, NewCheckBox("Exit on mouse move"), {10, 56, 133, 10});
  c.Place(IDC_HIGH_QUALITY, NewCheckBox("High quality graphics"), {10, 67, 133, 10});
  c.Place(IDC_WORLD_WONDERS, NewCheckBox("World wonders"), {188, 56, 133, 10});
  c.Place(IDC_SWITCH_VIEW, NewCheckBox("Periodic view switch"), {188, 67, 133, 10});
  c.Place(IDC_RUN_AT_STARTUP, NewCheckBox("Run at Windows startup"), {10, 92, 160, 10});
  c.Place(IDC_ENABLE_MUSIC, NewCheckBox("Enable music"), {10, 115, 87, 9});
  c.Place(IDC_MUSIC_VOLUME_LABEL, NewStaticText("Music volume: 100%"), {125, 115, 90, 8});
  c.Place(IDC_MUSIC_VOLUME, NewTrackbar(), {216, 113, 131, 12});
  c.Place(1027, NewStaticText("Please take a look at our web site for more great 3D screensavers"), {12, 138, 240, 12});
  c.Place(IDC_VISIT_WEBSITE, NewPushButton("Visit..."), {268, 136, 77, 14});
  gtk_widget_set_can_default(Control(IDOK), TRUE);
  gtk_window_set_default(GTK_WINDOW(Window()), Control(IDOK));
}

void CSettingsDlg::Connect() {
  g_signal_connect(Window(), "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     DialogOf(data)->OnClose();
                     return TRUE;
                   }),
                   this);
  auto clicked = [this](int id, void (*handler)(GtkButton*, gpointer)) {
    if (Control(id) != nullptr) g_signal_connect(Control(id), "clicked", G_CALLBACK(handler), this);
  };
  clicked(IDOK, +[](GtkButton*, gpointer data) { DialogOf(data)->OnOK(); });
  clicked(IDCANCEL, +[](GtkButton*, gpointer data) { DialogOf(data)->OnCancel(); });
  clicked(IDC_VISIT_WEBSITE, +[](GtkButton*, gpointer data) { DialogOf(data)->OnVisitWebsite(); });
  clicked(IDC_EDIT_PLAYLIST, +[](GtkButton*, gpointer data) { DialogOf(data)->OnEditPlaylist(); });
  for (int id : {IDC_SHOW_BLACK_SCREENS, IDC_EXIT_ON_MOUSE_MOVE, IDC_HIGH_QUALITY, IDC_WORLD_WONDERS, IDC_SWITCH_VIEW, IDC_SHOW_FPS, IDC_WIDESCREEN,
                 IDC_USE_PLAYLIST, IDC_ENABLE_SOUNDS, IDC_ENABLE_MUSIC, IDC_USE_DESKTOP_RES, IDC_RUN_AT_STARTUP}) {
    GtkWidget* control = Control(id);
    if (control == nullptr) continue;
    g_object_set_data(G_OBJECT(control), "orbiqua-control-id", GINT_TO_POINTER(id));
    g_signal_connect(control, "toggled", G_CALLBACK(+[](GtkToggleButton* button, gpointer data) {
                       const int id = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), "orbiqua-control-id"));
                       CSettingsDlg* dialog = DialogOf(data);
                       if (id == IDC_USE_DESKTOP_RES) {
                         dialog->OnUseDesktopRes();
                       } else if (id == IDC_RUN_AT_STARTUP) {
                         dialog->OnRunAtStartup();
                       } else {
                         dialog->OnCheckBox(id);
                       }
                     }),
                     this);
  }
  auto changed = [this](int id, void (*handler)(GtkComboBox*, gpointer)) {
    if (Control(id) != nullptr) g_signal_connect(Control(id), "changed", G_CALLBACK(handler), this);
  };
  changed(IDC_MONITOR, +[](GtkComboBox*, gpointer data) { DialogOf(data)->OnMonitorSelect(); });
  changed(IDC_RESOLUTION, +[](GtkComboBox*, gpointer data) { DialogOf(data)->OnResolutionSelect(); });
  // A choice in the aspect-ratio list is both a selection and a change of selection.
  changed(IDC_ASPECT_RATIO, +[](GtkComboBox*, gpointer data) {
    DialogOf(data)->OnAspectRatioSelect();
    DialogOf(data)->OnAspectRatioChange();
  });
  for (int id : {IDC_SOUNDS_VOLUME, IDC_MUSIC_VOLUME, IDC_GAMMA}) {
    if (Control(id) == nullptr) continue;
    g_signal_connect(Control(id), "value-changed",
                     G_CALLBACK(+[](GtkRange* range, gpointer data) { DialogOf(data)->OnHScroll(GTK_WIDGET(range)); }),
                     this);
  }
}

int CSettingsDlg::DoModal(platform::WindowHandle parent) {
  if (!gtk_init_check(nullptr, nullptr)) return -1;
  m_Result = 0;
  CreateTemplate();
  Connect();
  gtk_window_set_position(GTK_WINDOW(Window()), GTK_WIN_POS_CENTER);
  gtk_window_set_modal(GTK_WINDOW(Window()), TRUE);
  if (parent != 0) {
    gtk_widget_realize(Window());
    GdkDisplay* display = gtk_widget_get_display(Window());
    if (GDK_IS_X11_DISPLAY(display)) {
      GdkWindow* owner = gdk_x11_window_foreign_new_for_display(display, parent);
      if (owner != nullptr) {
        gdk_window_set_transient_for(gtk_widget_get_window(Window()), owner);
        g_object_unref(owner);
      }
    }
  }
  OnInitDialog();
  m_Controls.RunModal(m_ShownHook ? std::function<void()>([this] { m_ShownHook(*this); }) : nullptr);
  return m_Result;
}

void CSettingsDlg::OnInitDialog() {
  DialogControls::FillGuard guard(m_Controls);
  CLocalization& texts = Localization();
  texts.SelectLanguage(GetUILanguage());
  texts.SelectTextBlock(kTextBlock);
  texts.TranslateWindow(Window());

  TAdapterIdentifier identifier;
  LoadSettings(m_settings, m_tables.m_caps, identifier);
  EnumerateDisplays();

  SetCheck(Control(IDC_SHOW_FPS), GetInt(kShowFPS) != 0);
  SetCheck(Control(IDC_EXIT_ON_MOUSE_MOVE), GetInt(kDisableOnMouseActivate) == 0);

  const bool gamma = (m_tables.m_caps.Caps2 & kCaps2FullscreenGamma) != 0;
  EnableControl(Control(IDC_GAMMA), gamma);
  EnableControl(Control(IDC_GAMMA_LABEL), gamma);
  TrackbarSetRange(Control(IDC_GAMMA), 0, 100);
  TrackbarSetPos(Control(IDC_GAMMA), GetInt(kGammaControl));
  SetGammaLabel(GetInt(kGammaControl));

  SetCheck(Control(IDC_WIDESCREEN), GetInt(kWidescreenMode) != 0);
  EnableWidescreenCheck(GetInt(kMonitorAspectRatio));
  FillAspectRatioList(Control(IDC_ASPECT_RATIO));

  SetCheck(Control(IDC_ENABLE_SOUNDS), GetInt(kDisableSound) == 0);
  TrackbarSetRange(Control(IDC_SOUNDS_VOLUME), 0, 100);
  TrackbarSetPos(Control(IDC_SOUNDS_VOLUME), GetInt(kSoundsVolumePercentage));
  SetLabel(IDC_SOUNDS_VOLUME_LABEL, "Sounds volume: %.01i%%", GetInt(kSoundsVolumePercentage));
  if (GetInt(kDisableSound) != 0) {
    EnableControl(Control(IDC_SOUNDS_VOLUME), false);
    EnableControl(Control(IDC_SOUNDS_VOLUME_LABEL), false);
  }

  SetCheck(Control(IDC_SWITCH_VIEW), GetInt(kSwitchView) != 0);
  SetCheck(Control(IDC_WORLD_WONDERS), GetInt(kShowRirodoz) != 0);

  // Checked only when the stored entry starts exactly this renderer as the wallpaper: a
  // missing entry, an emptied one, or no renderer beside us reads as unchecked.
  const std::vector<std::string> command = GetAutostartCommand();
  std::vector<std::string> stored;
  SetCheck(Control(IDC_RUN_AT_STARTUP),
           !command.empty() && platform::ReadAutostartValue(kAutostartValueName, stored) && stored == command);

  SetCheck(Control(IDC_ENABLE_MUSIC), GetInt(kDisableMusic) == 0);
  SetCheck(Control(IDC_USE_PLAYLIST), GetInt(kUsePlaylist) != 0);
  TrackbarSetRange(Control(IDC_MUSIC_VOLUME), 0, 100);
  TrackbarSetPos(Control(IDC_MUSIC_VOLUME), GetInt(kMusicVolumePercentage));
  SetLabel(IDC_MUSIC_VOLUME_LABEL, "Music volume: %.01i%%", GetInt(kMusicVolumePercentage));
  if (GetInt(kUsePlaylist) == 0) EnableControl(Control(IDC_EDIT_PLAYLIST), false);
  if (GetInt(kDisableMusic) != 0) {
    for (int id : {IDC_MUSIC_VOLUME, IDC_MUSIC_VOLUME_LABEL, IDC_USE_PLAYLIST, IDC_EDIT_PLAYLIST}) EnableControl(Control(id), false);
  }

  SetCheck(Control(IDC_HIGH_QUALITY), GetInt(kGraphicsQuality) == kHighGraphicsQuality);

  FillMonitorList(Control(IDC_MONITOR));
  FillModeList(Control(IDC_RESOLUTION));

  const std::string caption = texts.TranslateOrKeep("%s %s Configuration");
  gtk_window_set_title(GTK_WINDOW(Window()), FormatString(caption.c_str(), kProductTitle, kVersionText).c_str());
  gtk_widget_show_all(Window());
  gtk_window_set_icon_name(GTK_WINDOW(Window()), "preferences-desktop-screensaver");
}

HRESULT CSettingsDlg::EnumerateDisplays() {
  const HRESULT result = m_tables.EnumerateDisplays(m_settings, ReadGraphicsSystem());
  if (result != platform::S_OK) return result;
  // The statistics start once the monitors are known, with the monitors as listed here.
  std::vector<platform::Rect> monitors;
  for (const TMonitorInfo& monitor : m_tables.m_monitors) monitors.push_back(monitor.Rect);
  StartSettingsAnalytics(m_settings, monitors);
  return result;
}

void CSettingsDlg::FillMonitorList(GtkWidget* combo) {
  DialogControls::FillGuard guard(m_Controls);
  ComboClear(combo);
  const size_t monitorCount = m_tables.m_monitors.size();
  SetCheck(Control(IDC_SHOW_BLACK_SCREENS), GetInt(kShowBlackScreens) != 0);
  EnableControl(Control(IDC_SHOW_BLACK_SCREENS), monitorCount > 1);
  EnableControl(combo, monitorCount > 1);

  const int current = GetInt(kCurMonitor);
  std::vector<int> listed;
  for (size_t i = 0; i < monitorCount; ++i) {
    const TDisplayDeviceInfo* device = FirstDevice(static_cast<int>(i));
    if (device == nullptr || device->Modes.empty()) continue;
    const int position = ComboAdd(combo, m_tables.m_monitors[i].Name, static_cast<long>(i));
    listed.push_back(static_cast<int>(i));
    if (static_cast<int>(i) == current) ComboSelect(combo, position);
  }
  if (monitorCount > 1 && m_tables.m_caps.NumberOfAdaptersInGroup > 1) {
    const std::string format = Localization().TranslateOrKeep("Multi-monitor: %s master");
    for (int t : listed) {
      const int position = ComboAdd(combo, FormatString(format.c_str(), m_tables.m_monitors[static_cast<size_t>(t)].Name.c_str()),
                                    1000 + t);
      if (GetInt(kEnableMultiMonitorMode) != 0 && current == t) {
        ComboSelect(combo, position);
        EnableControl(Control(IDC_SHOW_BLACK_SCREENS), false);
      }
    }
  }
}

void CSettingsDlg::FillModeList(GtkWidget* combo) {
  DialogControls::FillGuard guard(m_Controls);
  ComboClear(combo);
  const int m = GetInt(kCurMonitor);
  const int u = m_settings.GetValueOr(SettingName(kUseDesktopRes, m), kUseDesktopRes).GetInt();
  const int w = m_settings.GetValueOr(SettingName(kModeWidth, m), kModeWidth).GetInt();
  const int h = m_settings.GetValueOr(SettingName(kModeHeight, m), kModeHeight).GetInt();
  const int f = m_settings.GetValueOr(SettingName(kModeFormat, m), kModeFormat).GetInt();
  TDesktopMode mode;
  if (u != 0) {
    if (m >= 0 && static_cast<size_t>(m) < m_tables.m_adapters.size()) mode = m_tables.m_adapters[static_cast<size_t>(m)].DesktopMode;
  } else {
    mode = {static_cast<unsigned>(w), static_cast<unsigned>(h), 0, static_cast<unsigned>(f)};
  }
  const unsigned selected = m_tables.FindDisplayModeIndex(static_cast<unsigned>(m), mode.Width, mode.Height, mode.Format);
  SetCheck(Control(IDC_USE_DESKTOP_RES), u != 0);
  EnableControl(combo, u == 0);
  const TDisplayDeviceInfo* device = FirstDevice(m);
  if (device == nullptr) return;
  for (size_t j = 0; j < device->Modes.size(); ++j) {
    const int position = ComboAdd(combo, FormatString("%ld x %ld", static_cast<long>(device->Modes[j].Width),
                                                      static_cast<long>(device->Modes[j].Height)),
                                  static_cast<long>(j));
    if (j == selected) ComboSelect(combo, position);
  }
}

void CSettingsDlg::FillAspectRatioList(GtkWidget* combo) {
  DialogControls::FillGuard guard(m_Controls);
  std::map<int, int> positions;
  for (const TAspectRatioChoice& choice : AspectRatioChoices()) {
    positions[choice.Value] = ComboAdd(combo, Localization().TranslateOrKeep(choice.Text), choice.Value);
  }
  const auto found = positions.find(GetInt(kMonitorAspectRatio));
  ComboSelect(combo, found == positions.end() ? 0 : found->second);
}

void CSettingsDlg::EnableWidescreenCheck(int aspectRatio) {
  bool enabled = false;
  if (aspectRatio == kAspect5x4 || aspectRatio == kAspect4x3) {
    enabled = true;
  } else if (aspectRatio == kAspectAutodetect) {
    const int m = GetInt(kCurMonitor);
    if (m >= 0 && static_cast<size_t>(m) < m_tables.m_adapters.size()) {
      const TDesktopMode& mode = m_tables.m_adapters[static_cast<size_t>(m)].DesktopMode;
      enabled = mode.Height != 0 && static_cast<float>(mode.Width) / static_cast<float>(mode.Height) < 1.59f;
    }
  }
  EnableControl(Control(IDC_WIDESCREEN), enabled);
}

void CSettingsDlg::OnCheckBox(int id) {
  if (m_Controls.Filling()) return;
  const int state = GetCheck(Control(id)) ? 1 : 0;
  switch (id) {
    case IDC_SHOW_BLACK_SCREENS:
      SetInt(kShowBlackScreens, state);
      break;
    case IDC_EXIT_ON_MOUSE_MOVE:
      SetInt(kDisableOnMouseActivate, state != 0 ? 0 : 1);
      break;
    case IDC_HIGH_QUALITY:
      SetInt(kGraphicsQuality, state != 0 ? kHighGraphicsQuality : 0);
      break;
    case IDC_WORLD_WONDERS:
      SetInt(kShowRirodoz, state);
      break;
    case IDC_SWITCH_VIEW:
      SetInt(kSwitchView, state);
      break;
    case IDC_SHOW_FPS:
      SetInt(kShowFPS, state);
      break;
    case IDC_WIDESCREEN:
      SetInt(kWidescreenMode, state);
      break;
    case IDC_USE_PLAYLIST:
      SetInt(kUsePlaylist, state);
      EnableControl(Control(IDC_EDIT_PLAYLIST), GetInt(kUsePlaylist) != 0);
      break;
    case IDC_ENABLE_SOUNDS:
      SetInt(kDisableSound, state != 0 ? 0 : 1);
      EnableControl(Control(IDC_SOUNDS_VOLUME), GetInt(kDisableSound) == 0);
      EnableControl(Control(IDC_SOUNDS_VOLUME_LABEL), GetInt(kDisableSound) == 0);
      break;
    case IDC_ENABLE_MUSIC: {
      SetInt(kDisableMusic, state != 0 ? 0 : 1);
      const bool music = GetInt(kDisableMusic) == 0;
      for (int dependant : {IDC_MUSIC_VOLUME, IDC_MUSIC_VOLUME_LABEL, IDC_USE_PLAYLIST}) EnableControl(Control(dependant), music);
      EnableControl(Control(IDC_EDIT_PLAYLIST), music && GetInt(kUsePlaylist) != 0);
      break;
    }
    default:
      break;
  }
}

void CSettingsDlg::OnUseDesktopRes() {
  if (m_Controls.Filling()) return;
  DialogControls::FillGuard guard(m_Controls);
  const bool c = GetCheck(Control(IDC_USE_DESKTOP_RES));
  const int m = GetInt(kCurMonitor);
  SetInt(WriteName(kUseDesktopRes, m), c ? 1 : 0);
  SetCheck(Control(IDC_USE_DESKTOP_RES), c);
  EnableControl(Control(IDC_RESOLUTION), !c);
  unsigned position = 0;
  if (c) {
    if (m >= 0 && static_cast<size_t>(m) < m_tables.m_adapters.size()) {
      const TDesktopMode& mode = m_tables.m_adapters[static_cast<size_t>(m)].DesktopMode;
      position = m_tables.FindDisplayModeIndex(static_cast<unsigned>(m), mode.Width, mode.Height, mode.Format);
    }
  } else if (const TDisplayDeviceInfo* device = FirstDevice(m)) {
    position = device->CurrentMode;
  }
  ComboSelect(Control(IDC_RESOLUTION), static_cast<int>(position));
}

void CSettingsDlg::OnResolutionSelect() {
  if (m_Controls.Filling()) return;
  GtkWidget* combo = Control(IDC_RESOLUTION);
  const long j = ComboData(combo, ComboSelection(combo));
  const int m = GetInt(kCurMonitor);
  TDisplayDeviceInfo* device = FirstDevice(m);
  if (device == nullptr || j < 0 || static_cast<size_t>(j) >= device->Modes.size()) return;
  device->CurrentMode = static_cast<unsigned>(j);
  const TDisplayModeInfo& mode = device->Modes[static_cast<size_t>(j)];
  SetInt(WriteName(kModeWidth, m), static_cast<int>(mode.Width));
  SetInt(WriteName(kModeHeight, m), static_cast<int>(mode.Height));
  SetInt(WriteName(kModeFormat, m), static_cast<int>(mode.Format));
}

void CSettingsDlg::OnMonitorSelect() {
  if (m_Controls.Filling()) return;
  GtkWidget* combo = Control(IDC_MONITOR);
  long d = ComboData(combo, ComboSelection(combo));
  if (d < 0) return;
  if (d < 1000) {
    SetInt(kEnableMultiMonitorMode, 0);
  } else {
    SetInt(kEnableMultiMonitorMode, 1);
    d -= 1000;
  }
  SetInt(kCurMonitor, static_cast<int>(d));
  FillModeList(Control(IDC_RESOLUTION));
  EnableControl(Control(IDC_SHOW_BLACK_SCREENS), GetInt(kEnableMultiMonitorMode) == 0);
}

void CSettingsDlg::OnAspectRatioSelect() {
  if (m_Controls.Filling()) return;
  GtkWidget* combo = Control(IDC_ASPECT_RATIO);
  const long value = ComboData(combo, ComboSelection(combo));
  if (value >= 0) SetInt(kMonitorAspectRatio, static_cast<int>(value));
}

void CSettingsDlg::OnAspectRatioChange() {
  if (m_Controls.Filling()) return;
  GtkWidget* combo = Control(IDC_ASPECT_RATIO);
  const long value = ComboData(combo, ComboSelection(combo));
  if (value >= 0) EnableWidescreenCheck(static_cast<int>(value));
}

void CSettingsDlg::OnHScroll(GtkWidget* trackbar) {
  if (m_Controls.Filling() || trackbar == nullptr) return;
  const int position = TrackbarGetPos(trackbar);
  if (trackbar == Control(IDC_SOUNDS_VOLUME)) {
    SetInt(kSoundsVolumePercentage, position);
    SetLabel(IDC_SOUNDS_VOLUME_LABEL, "Sounds volume: %.01i%%", position);
  } else if (trackbar == Control(IDC_MUSIC_VOLUME)) {
    SetInt(kMusicVolumePercentage, position);
    SetLabel(IDC_MUSIC_VOLUME_LABEL, "Music volume: %.01i%%", position);
  } else if (trackbar == Control(IDC_GAMMA)) {
    SetInt(kGammaControl, position);
    SetGammaLabel(position);
  }
}

void CSettingsDlg::OnEditPlaylist() {
  if (m_Controls.Filling()) return;
  CPlaylistDlg playlist(kProductTitle);
  playlist.DoModal(Window());
}

void CSettingsDlg::OnVisitWebsite() {
  if (m_Controls.Filling()) return;
  if (const std::shared_ptr<analytics::GoogleAnalytics4> client = analytics::AnalyticsClient()) {
    client->SendEvent("VisitWebsiteClicked");
  }
  const std::string tag = Localization().GetLanguageTag();
  const std::string address = WebsiteAddress(m_settings, tag);
  if (address.empty()) {
    if (WebsiteOrigin(m_settings, tag).empty()) PrintMessage(FrontEndLog(), "No web site address is configured\n");
    return;
  }
  if (UrlOpener()) {
    UrlOpener()(address);
    return;
  }
  gtk_show_uri_on_window(GTK_WINDOW(Window()), address.c_str(), GDK_CURRENT_TIME, nullptr);
}

void CSettingsDlg::OnRunAtStartup() {
  if (m_Controls.Filling()) return;
  const std::vector<std::string> command = GetAutostartCommand();
  const bool checked = GetCheck(Control(IDC_RUN_AT_STARTUP));
  // Written at once, whatever the dialog's end; a failed write is not shown.
  platform::WriteAutostartValue(kAutostartValueName, checked ? command : std::vector<std::string>(),
                                kAutostartEntryTitle);
}

bool CSettingsDlg::SaveSettings() {
  const std::string key = std::string("Software\\Tolvane\\") + kProductTitle;
  if (m_settings.SaveToRegistry(platform::RootKey::kLocalMachine, key)) return true;
  CLocalization& texts = Localization();
  ShowMessageBox(texts.TranslateOrKeep("Error writing to the system registry. Please NOTE: You need to have sufficient "
                                       "administrative rights to run this program successfully."),
                 texts.TranslateOrKeep("Error!"), platform::MB_ICONERROR | platform::MB_OK);
  return false;
}

void CSettingsDlg::OnOK() {
  if (m_Controls.Filling()) return;
  // All three in every case: a failed save (its error shown) keeps the dialog open no
  // longer, and a renderer that reloads then reads whatever the store holds.
  SaveSettings();
  PostReloadMessage();
  EndDialog(0);
}

void CSettingsDlg::OnCancel() {
  if (m_Controls.Filling()) return;
  EndDialog(0);
}

void CSettingsDlg::OnClose() { EndDialog(0); }

void CSettingsDlg::EndDialog(int result) {
  m_Result = result;
  if (Window() != nullptr) gtk_widget_destroy(Window());
}

std::vector<std::string> GetAutostartCommand() {
  const std::string renderer = RendererBesideFrontEnd();
  if (renderer.empty()) return {};
  return {renderer, "/w"};
}

DesktopWindows FindDesktopWindows() {
  DesktopWindows windows;
  windows.renderer = platform::FindWindow(kRendererWindowClass);
  return windows;
}

void PostReloadMessage() {
  const unsigned message = platform::RegisterWindowMessage(kReloadMessageName);
  if (message == 0) return;
  const DesktopWindows windows = FindDesktopWindows();
  platform::PostMessage(windows.renderer != 0 ? windows.renderer : platform::HWND_BROADCAST, message, 0, 0);
}

void SetUrlOpener(std::function<void(const std::string& address)> opener) { UrlOpener() = std::move(opener); }

std::string WebsiteOrigin(const Node& settings, const std::string& languageTag) {
  std::string origin = TextEntry(&settings, "SiteOrigin");
  if (languageTag == "de" || languageTag == "fr" || languageTag == "ru") {
    const auto byLanguage = settings.Entries().find("SiteOriginByLanguage");
    if (byLanguage != settings.Entries().end()) {
      const std::string localized = TextEntry(byLanguage->second.GetSubtree(), languageTag);
      if (!localized.empty()) origin = localized;
    }
  }
  return origin;
}

std::string WebsiteAddress(const Node& settings, const std::string& languageTag) {
  const std::string origin = WebsiteOrigin(settings, languageTag);
  if (origin.empty()) return std::string();
  // The desktop opens whatever it is handed: only a web origin goes there.
  if (!analytics::IsWebOrigin(origin)) {
    PrintMessage(FrontEndLog(), "The web site address is not an http or https origin; nothing is opened\n");
    return std::string();
  }
  return origin + kWebsiteQuery;
}

}  // namespace frontend
