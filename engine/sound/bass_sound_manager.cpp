#include "engine/sound/bass_sound_manager.h"

#include "engine/sound/bass_binding.h"
#include "services/log/log_line.h"

#include <OgreException.h>

#include <algorithm>

namespace OgreBASS {
namespace {

using namespace audio_api;

constexpr std::uint32_t kRequiredVersion = 0x0204;  // 2.4, in the high 16 bits
constexpr std::uint32_t kOutputRate = 44100;
// A bound on the device list, whatever the library answers.
constexpr std::uint32_t kMaxDevices = 256;

}  // namespace

CBASSSoundManager::CBASSSoundManager() = default;

CBASSSoundManager::~CBASSSoundManager() {
  if (!m_Initialised) return;
  for (auto& sound : m_Sounds) sound.second.reset();
  m_Sounds.clear();
  CallOr(Bass().BASS_Free, 0);
}

bool CBASSSoundManager::Init() {
  if (m_Initialised) return true;
  const std::string stars(41, '*');
  LogMessage(stars);
  LogMessage("*** ---   Initialising OgreBASS   --- ***");
  LogMessage(std::string("*** ---       ") + "OgreBASS v1.00" + "      --- ***");
  LogMessage(stars);

  if (!LoadBassLibrary()) return false;

  if ((CallOr(Bass().BASS_GetVersion, 0u) >> 16) != kRequiredVersion) {
    LogMessage("*** --- Incorrect BASS version");
    return false;
  }
  if (CallOr(Bass().BASS_Init, 0, -1, kOutputRate, kInit3D, static_cast<void*>(nullptr),
             static_cast<const void*>(nullptr)) == 0) {
    LogMessage("*** --- BASS initialization failed, Error: " + LastBassErrorName());
    return false;
  }
  CallOr(Bass().BASS_Set3DFactors, 0, 1.0f, 1.0f, 1.0f);
  CallIf(Bass().BASS_Apply3D);

  const std::uint32_t active = CallOr(Bass().BASS_GetDevice, 0xFFFFFFFFu);
  for (std::uint32_t i = 0; i < kMaxDevices; ++i) {
    AudioDeviceInfo info{};
    if (CallOr(Bass().BASS_GetDeviceInfo, 0, i, &info) == 0) break;
    if ((info.flags & kDeviceEnabled) == 0) continue;
    LogMessage(std::string(i == active ? "*** --- Active device: " : "*** --- Device: ") +
               (info.name ? info.name : "") + " Driver: " + (info.driver ? info.driver : ""));
  }

  m_Initialised = true;
  LogMessage("*** --- BASS successfully initialized");
  return true;
}

bool CBASSSoundManager::HasSound(const std::string& name) const {
  return m_Initialised && m_Sounds.count(name) != 0;
}

CSound* CBASSSoundManager::GetSound(const std::string& name) const {
  if (!HasSound(name)) return nullptr;
  return m_Sounds.at(name).get();
}

bool CBASSSoundManager::LoadSound(const std::string& soundName, const std::string& resourceName) {
  if (!m_Initialised || m_Sounds.count(soundName) != 0) return false;
  auto stream = std::make_unique<CBASSStream>(soundName);
  bool created = false;
  try {
    created = stream->CreateSound(resourceName, true);
  } catch (const Ogre::Exception& e) {
    LogMessage(FormatString("%s: %s", __PRETTY_FUNCTION__, e.getDescription().c_str()));
  }
  if (!created) return false;
  LogMessage("*** --- Loaded sound: " + resourceName);
  m_Sounds[soundName] = std::move(stream);
  return true;
}

bool CBASSSoundManager::SetVolume(int percent) {
  if (!m_Initialised) return false;
  // A setting outside 0..100 (a hand-edited value, a negative one) is held to the range.
  const float volume = static_cast<float>(std::clamp(percent, 0, 100)) / 100.0f;
  bool all = true;
  for (auto& sound : m_Sounds) {
    if (!all) break;
    all = sound.second->SetVolume(volume);
  }
  return all;
}

void CBASSSoundManager::PauseOutput() {
  CallOr(Bass().BASS_Pause, 0);
  m_OutputRunning = false;
}

void CBASSSoundManager::ResumeOutput() {
  CallOr(Bass().BASS_Start, 0);
  m_OutputRunning = true;
}

}  // namespace OgreBASS
