#include "shell/settings/settings_reader.h"

#include "platform/display.h"
#include "platform/store.h"
#include "services/log/log_line.h"
#include "shell/settings/registry_helpers.h"
#include "shell/instance/system_info.h"

std::string SettingsStoreKey(const std::string& screensaverTitle) { return "Software\\Tolvane\\" + screensaverTitle; }

int DefaultHighQualityTextures(std::uint64_t videoMemoryBytes, int fullScreenClientHeight) {
  return (videoMemoryBytes >> 20) > 2048 && fullScreenClientHeight > 1000 ? 1 : 0;
}

int FullScreenClientHeight() {
  // The window manager draws the captions of its windows outside them; what a maximised
  // window gets is the primary monitor's share of the work area.
  return platform::PrimaryWorkArea().Height();
}

std::string LanguageFromStoredText(const std::string& stored) {
  if (stored == "3: de") return "de";
  if (stored == "3: fr") return "fr";
  if (stored == "3: ru") return "ru";
  return "en";
}

CSettingsReader::CSettingsReader(Node& tree, const std::string& screensaverTitle)
    : m_Settings(tree), m_StoreKey(SettingsStoreKey(screensaverTitle)) {}

void CSettingsReader::SetScreensaverTitle(const std::string& screensaverTitle) {
  m_StoreKey = SettingsStoreKey(screensaverTitle);
}

void CSettingsReader::SetDefaultSettings() { SetDefaultSettings(GetVideoMemory(), FullScreenClientHeight()); }

void CSettingsReader::SetDefaultSettings(std::uint64_t videoMemoryBytes, int fullScreenClientHeight) {
  std::lock_guard<std::mutex> lock(m_Lock);
  SetDefaultsLocked(videoMemoryBytes, fullScreenClientHeight);
}

void CSettingsReader::SetDefaultsLocked(std::uint64_t videoMemoryBytes, int fullScreenClientHeight) {
  m_Settings.GetValue("HighQualityTextures") =
      Node::Value::FromInt(DefaultHighQualityTextures(videoMemoryBytes, fullScreenClientHeight));
  m_Settings.GetValue("EnableMultiMonitorMode") = Node::Value::FromInt(1);
  m_Settings.GetValue("ShowBlackScreens") = Node::Value::FromInt(1);
  m_Settings.GetValue("DisableOnMouseActivate") = Node::Value::FromInt(1);
  m_Settings.GetValue("MusicVolumePercentage") = Node::Value::FromInt(100);
  m_Settings.GetValue("DisableMusic") = Node::Value::FromInt(0);
  m_Settings.GetValue("SwitchView") = Node::Value::FromInt(1);
  m_Settings.GetValue("ShowRirodoz") = Node::Value::FromInt(1);
}

HRESULT CSettingsReader::LoadSettings() { return LoadSettings(GetVideoMemory(), FullScreenClientHeight()); }

HRESULT CSettingsReader::LoadSettings(std::uint64_t videoMemoryBytes, int fullScreenClientHeight) {
  LogMessage("Reading m_Settings");
  std::lock_guard<std::mutex> lock(m_Lock);
  SetDefaultsLocked(videoMemoryBytes, fullScreenClientHeight);
  if (m_Settings.HasValue("GraphicsQuality", Node::kInt)) {
    LogMessage(FormatString("Autodetected graphics quality: %i", m_Settings.GetValue("GraphicsQuality").Int));
  }
  const platform::Store store;
  if (!m_Settings.LoadFromRegistry(store, platform::RootKey::kLocalMachine, m_StoreKey)) {
    LogMessage("Warning: Can't load m_Settings!");
  }
  return S_OK;
}

HRESULT CSettingsReader::OnDeviceCreated() {
  LoadSettings();
  std::lock_guard<std::mutex> lock(m_Lock);
  if (m_Settings.HasValue("GraphicsQuality", Node::kInt)) {
    LogMessage(FormatString("Setting graphics quality: %i", m_Settings.GetValue("GraphicsQuality").Int));
  }
  return S_OK;
}

int CSettingsReader::GetInt(const std::string& name) {
  std::lock_guard<std::mutex> lock(m_Lock);
  try {
    return m_Settings.GetInt(name);
  } catch (const Node::KeyNotFound&) {
    return 0;
  }
}

bool CSettingsReader::HasInt(const std::string& name) const {
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_Settings.HasValue(name, Node::kInt);
}

bool CSettingsReader::IsMusicInWallpaper() { return GetInt("MusicInWallpaper") > 0; }

void CSettingsReader::ToggleMusicInWallpaper() {
  unsigned value = 0;
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    value = m_Settings.GetInt("MusicInWallpaper") <= 0 ? 1u : 0u;
    m_Settings.GetValue("MusicInWallpaper") = Node::Value::FromInt(static_cast<int>(value));
  }
  const std::u16string text = FormatWideString(u"2: %u", value);
  if (FAILED(WriteRegistryString(platform::RootKey::kLocalMachine, Utf8ToWide(m_StoreKey), u"MusicInWallpaper",
                                 text))) {
    LogMessage("Warning: Can't store MusicInWallpaper!");
  }
}

std::string CSettingsReader::GetLanguage() const {
  std::u16string stored;
  if (FAILED(ReadRegistryString(platform::RootKey::kLocalMachine, Utf8ToWide(m_StoreKey), u"Language", stored,
                                true))) {
    return "en";
  }
  return LanguageFromStoredText(WideToUtf8(stored));
}

void CSettingsReader::BuildOptions(std::map<std::string, std::string>& options) {
  const std::string language = GetLanguage();
  std::lock_guard<std::mutex> lock(m_Lock);
  options["values.txt"] = "values.txt";
  options["EnableSounds"] = m_Settings.GetInt("DisableMusic") == 0 ? "true" : "false";
  options["SoundsVolume"] = std::to_string(m_Settings.GetInt("MusicVolumePercentage"));
  options["ShowRirodoz"] = m_Settings.GetInt("ShowRirodoz") != 0 ? "true" : "false";
  options["SwitchView"] = m_Settings.GetInt("SwitchView") != 0 ? "true" : "false";
  options["ShrinkTextures"] =
      m_Settings.GetInt("GraphicsQuality") > 1 && m_Settings.GetInt("HighQualityTextures") != 0 ? "false" : "true";
  options["Language"] = language;
}
