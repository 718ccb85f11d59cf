#include "engine/sound/bass_stream.h"

#include "engine/sound/bass_binding.h"
#include "services/log/log_line.h"

#include <OgreException.h>
#include <OgreResourceGroupManager.h>

namespace OgreBASS {
namespace {

using namespace audio_api;

constexpr std::uint32_t kFadeOutMs = 250;
constexpr std::uint64_t kFailed64 = ~std::uint64_t{0};

// File procedures over the stream's Source; the library calls them, also from its
// output thread. `user` is the engine data stream.
void SourceClose(void* user) { static_cast<Ogre::DataStream*>(user)->close(); }

std::uint64_t SourceLength(void* user) { return static_cast<Ogre::DataStream*>(user)->size(); }

std::uint32_t SourceRead(void* buffer, std::uint32_t length, void* user) {
  auto* source = static_cast<Ogre::DataStream*>(user);
  const size_t n = source->read(buffer, length);
  if (n == 0 && source->eof()) return 0xFFFFFFFFu;
  return static_cast<std::uint32_t>(n);
}

int SourceSeek(std::uint64_t offset, void* user) {
  auto* source = static_cast<Ogre::DataStream*>(user);
  if (offset > source->size()) return 0;  // past the end: the memory stream does not check
  source->seek(static_cast<size_t>(offset));
  return 1;
}

const AudioFileProcs kSourceProcs = {SourceClose, SourceLength, SourceRead, SourceSeek};

}  // namespace

CBASSStream::CBASSStream(const std::string& name) : m_Name(name) {}

CBASSStream::~CBASSStream() { FreeStream(); }

void CBASSStream::FreeStream() {
  if (m_Handle != 0) CallOr(Bass().BASS_StreamFree, 0, m_Handle);
  m_Handle = 0;
  m_Source.reset();
}

bool CBASSStream::CompleteCreation(const std::string& name, bool loop) {
  if (m_Handle == 0) {
    LogMessage("*** --- Error creating stream " + name + " Error: " + LastBassErrorName());
    return false;
  }
  m_Loop = loop;
  if (loop) CallOr(Bass().BASS_ChannelFlags, 0u, m_Handle, kFlagLoop, kFlagLoop);
  float volume = 0.0f;
  if (CallOr(Bass().BASS_ChannelGetAttribute, 0, m_Handle, kAttributeVolume, &volume) != 0) {
    m_Volume = volume;
  }
  return true;
}

bool CBASSStream::CreateFromFile(const std::string& path, bool loop) {
  FreeStream();
  m_Handle = CallOr(Bass().BASS_StreamCreateFile, 0u, 0, static_cast<const void*>(path.c_str()),
                    std::uint64_t{0}, std::uint64_t{0}, 0u);
  return CompleteCreation(path, loop);
}

bool CBASSStream::CreateSound(const std::string& resourceName, bool loop) {
  static const char kSource[] = "CBASSSoundManager::CreateSound()";
  Ogre::ResourceGroupManager* groups = Ogre::ResourceGroupManager::getSingletonPtr();
  if (groups == nullptr) {
    OGRE_EXCEPT(Ogre::Exception::ERR_ITEM_NOT_FOUND, "Unable to find Ogre::ResourceGroupManager",
                kSource);
  }
  FreeStream();
  try {
    const Ogre::String& group = groups->findGroupContainingResource(resourceName);
    Ogre::DataStreamPtr archived = groups->openResource(resourceName, group);
    m_Source = std::make_shared<Ogre::MemoryDataStream>(resourceName, archived);
    archived->close();
  } catch (const Ogre::Exception& e) {
    m_Source.reset();
    OGRE_EXCEPT(Ogre::Exception::ERR_ITEM_NOT_FOUND, e.getDescription(), kSource);
  }
  m_Handle = CallOr(Bass().BASS_StreamCreateFileUser, 0u, kFileSystemNoBuffer, 0u, &kSourceProcs,
                    static_cast<void*>(m_Source.get()));
  return CompleteCreation(resourceName, loop);
}

void CBASSStream::SaveState() {
  if (m_Handle == 0) return;
  m_Playing = IsPlaying();
  m_SavedPosition = CallOr(Bass().BASS_ChannelGetPosition, kFailed64, m_Handle, kPositionBytes);
}

bool CBASSStream::Restore() {
  if (m_Handle == 0) return false;
  const std::uint32_t level = CallOr(Bass().BASS_ChannelGetLevel, 0xFFFFFFFFu, m_Handle);
  if (level == 0xFFFFFFFFu && CallOr(Bass().BASS_ErrorGetCode, -1) == kErrorHandle) {
    LogMessage("*** --- Restoring sound: " + m_Name);
    if (m_Loop) CallOr(Bass().BASS_ChannelFlags, 0u, m_Handle, kFlagLoop, kFlagLoop);
    CallOr(Bass().BASS_ChannelSetAttribute, 0, m_Handle, kAttributeVolume, m_Volume.load());
    if (m_Playing) {
      CallOr(Bass().BASS_ChannelSetPosition, 0, m_Handle, m_SavedPosition, kPositionBytes);
      CallOr(Bass().BASS_ChannelPlay, 0, m_Handle, 0);
    }
  }
  return true;
}

void CBASSStream::PlayRepeated(int count) {
  if (m_Handle == 0) return;
  m_Repeats = count;
  Play(false);
}

bool CBASSStream::Play(bool restart) {
  if (m_Handle == 0) return false;
  m_Playing = true;
  const bool played = CallOr(Bass().BASS_ChannelPlay, 0, m_Handle, restart ? 1 : 0) != 0;
  if (m_Repeats > 0) --m_Repeats;
  return played;
}

void CBASSStream::Pause() {
  if (m_Handle == 0) return;
  m_Playing = false;
  CallOr(Bass().BASS_ChannelPause, 0, m_Handle);
}

bool CBASSStream::IsPlaying() const {
  if (m_Handle == 0) return false;
  return CallOr(Bass().BASS_ChannelIsActive, kActiveStopped, m_Handle) == kActivePlaying;
}

float CBASSStream::GetVolume() const { return m_Volume; }

bool CBASSStream::SetVolume(float volume) {
  if (m_Handle == 0) return false;
  m_Volume = volume;
  return CallOr(Bass().BASS_ChannelSetAttribute, 0, m_Handle, kAttributeVolume,
                volume * m_MasterVolume.load()) != 0;
}

void CBASSStream::SetMasterVolume(float volume) {
  m_MasterVolume = volume;
  SetVolume(m_Volume);
}

void CBASSStream::SetPosition(float seconds) {
  if (m_Handle == 0) return;
  const std::uint64_t bytes =
      CallOr(Bass().BASS_ChannelSeconds2Bytes, kFailed64, m_Handle, static_cast<double>(seconds));
  CallOr(Bass().BASS_ChannelSetPosition, 0, m_Handle, bytes, kPositionBytes);
  CallOr(Bass().BASS_ChannelUpdate, 0, m_Handle, 0u);
}

float CBASSStream::GetPosition() const {
  if (m_Handle == 0) return 0.0f;
  const std::uint64_t bytes =
      CallOr(Bass().BASS_ChannelGetPosition, kFailed64, m_Handle, kPositionBytes);
  return static_cast<float>(CallOr(Bass().BASS_ChannelBytes2Seconds, -1.0, m_Handle, bytes));
}

float CBASSStream::GetLength() const {
  if (m_Handle == 0) return 0.0f;
  const std::uint64_t bytes =
      CallOr(Bass().BASS_ChannelGetLength, kFailed64, m_Handle, kPositionBytes);
  return static_cast<float>(CallOr(Bass().BASS_ChannelBytes2Seconds, -1.0, m_Handle, bytes));
}

void CBASSStream::FadeOut() {
  if (m_Handle == 0) return;
  CallOr(Bass().BASS_ChannelSlideAttribute, 0, m_Handle, kAttributeVolume, 0.0f, kFadeOutMs);
  CallOr(Bass().BASS_ChannelSetSync, 0u, m_Handle, kSyncSlide | kSyncOneTime, std::uint64_t{0},
         &CBASSStream::SlideEnded, static_cast<void*>(this));
}

void CBASSStream::SlideEnded(std::uint32_t, std::uint32_t, std::uint32_t, void* user) {
  auto* stream = static_cast<CBASSStream*>(user);
  stream->Pause();
  stream->SetVolume(stream->GetVolume());
}

void CBASSStream::Update() {
  if (m_Handle == 0) return;
  if (m_Repeats != 0 && !IsPlaying()) Play(true);
}

}  // namespace OgreBASS
