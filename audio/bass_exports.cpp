// The library's exported C functions: each records its error code for
// BASS_ErrorGetCode and hands the work to the Library.
#include "audio/audio_library.h"
#include "audio/bass_interface.h"
#include "audio/byte_source.h"

#include <string>

#ifndef ORBIQUA_AUDIO_VERSION
// A build may define its own version number beforehand; otherwise the interface's constant is
// reported.
#define ORBIQUA_AUDIO_VERSION audio_api::kVersion
#endif

namespace {

using namespace audio_api;

// One per thread, so a call made by a sync on the output thread does not disturb the code another
// thread is about to read.
thread_local int t_error = kErrorOk;

// Records `error`; true when it is no error.
bool Ok(int error) {
  // Success is recorded too and wipes out an earlier error, so a caller must ask for the code
  // before its next call on the same thread.
  t_error = error;
  return error == kErrorOk;
}

// Records `error` and returns the failure value `result`.
template <typename T>
T Fail(int error, T result) {
  t_error = error;
  return result;
}

audio::Library& Lib() { return audio::Library::Instance(); }

// All bits set marks failure where 0 is a valid answer, such as device 0, no flags or a silent
// level. Functions that return a handle use 0 instead, which NextHandle never gives out.
constexpr std::uint32_t kFailed32 = 0xFFFFFFFFu;
constexpr std::uint64_t kFailed64 = ~std::uint64_t{0};

}  // namespace

extern "C" {

// Reading the code does not reset it.
int BASS_ErrorGetCode(void) { return t_error; }

std::uint32_t BASS_GetVersion(void) { return ORBIQUA_AUDIO_VERSION; }

// Only the device and the rate are used; the other arguments are ignored. As in the other int
// functions here, the result is 1 for success and 0 for failure.
int BASS_Init(int device, std::uint32_t freq, std::uint32_t, void*, const void*) {
  return Ok(Lib().Init(device, freq));
}

int BASS_Free(void) { return Ok(Lib().Free()); }

int BASS_GetDeviceInfo(std::uint32_t device, AudioDeviceInfo* info) {
  return Ok(Lib().GetDeviceInfo(device, info));
}

std::uint32_t BASS_GetDevice(void) {
  std::uint32_t device = 0;
  return Ok(Lib().GetDevice(&device)) ? device : kFailed32;
}

int BASS_Pause(void) { return Ok(Lib().Pause()); }

int BASS_Start(void) { return Ok(Lib().Start()); }

// The listener's 3D settings are accepted and dropped once the library is initialised, whereas the
// 3D calls on a channel report kErrorNo3D.
int BASS_Set3DFactors(float, float, float) { return Ok(Lib().RequireInit()); }

int BASS_Set3DPosition(const AudioVector3*, const AudioVector3*, const AudioVector3*,
                       const AudioVector3*) {
  return Ok(Lib().RequireInit());
}

// Returns nothing, so a missing Init shows only in BASS_ErrorGetCode.
void BASS_Apply3D(void) { Ok(Lib().RequireInit()); }

std::uint32_t BASS_StreamCreateFile(int memory, const void* file, std::uint64_t offset,
                                    std::uint64_t length, std::uint32_t flags) {
  // Checked before the arguments, so that without Init the caller gets kErrorInit whatever else it
  // passed, and no file is opened.
  if (!Ok(Lib().RequireInit())) return 0;
  if (file == nullptr) return Fail(kErrorFileOpen, 0u);
  std::unique_ptr<audio::ByteSource> source;
  if (memory != 0) {
    // Nothing but the length tells where a memory block ends, so it must be given. The offset is
    // added to the pointer and is not part of the length.
    if (length == 0) return Fail(kErrorIllegalParam, 0u);
    source = std::make_unique<audio::MemorySource>(static_cast<const unsigned char*>(file) + offset,
                                                   length);
  } else {
    source = audio::FileSource::Open(static_cast<const char*>(file), offset, length);
    if (!source) return Fail(kErrorFileOpen, 0u);
  }
  std::uint32_t handle = 0;
  return Ok(Lib().CreateStream(std::move(source), flags, &handle)) ? handle : 0u;
}

std::uint32_t BASS_StreamCreateFileUser(std::uint32_t system, std::uint32_t flags,
                                        const AudioFileProcs* procs, void* user) {
  // When this check or the next one fails, the procedures have not been called and the user data
  // still belongs to the caller.
  if (!Ok(Lib().RequireInit())) return 0;
  // Only the unbuffered system is supported. Read, seek and length are required; a missing close
  // procedure is not rejected here.
  if (system != kFileSystemNoBuffer || procs == nullptr || procs->read == nullptr ||
      procs->seek == nullptr || procs->length == nullptr) {
    return Fail(kErrorIllegalParam, 0u);
  }
  // From here on the source owns the caller's data: it closes it also on failure.
  auto source = std::make_unique<audio::UserSource>(*procs, user);
  std::uint32_t handle = 0;
  return Ok(Lib().CreateStream(std::move(source), flags, &handle)) ? handle : 0u;
}

int BASS_StreamFree(std::uint32_t handle) { return Ok(Lib().FreeStream(handle)); }

int BASS_ChannelPlay(std::uint32_t handle, int restart) {
  return Ok(Lib().Play(handle, restart != 0));
}

int BASS_ChannelPause(std::uint32_t handle) { return Ok(Lib().PauseChannel(handle)); }

// An unknown handle looks like a stopped stream; only the error code tells them apart.
std::uint32_t BASS_ChannelIsActive(std::uint32_t handle) {
  std::uint32_t state = kActiveStopped;
  return Ok(Lib().IsActive(handle, &state)) ? state : kActiveStopped;
}

std::uint32_t BASS_ChannelFlags(std::uint32_t handle, std::uint32_t flags, std::uint32_t mask) {
  std::uint32_t result = 0;
  return Ok(Lib().Flags(handle, flags, mask, &result)) ? result : kFailed32;
}

int BASS_ChannelGetAttribute(std::uint32_t handle, std::uint32_t attribute, float* value) {
  return Ok(Lib().GetAttribute(handle, attribute, value));
}

int BASS_ChannelSetAttribute(std::uint32_t handle, std::uint32_t attribute, float value) {
  return Ok(Lib().SetAttribute(handle, attribute, value));
}

int BASS_ChannelSlideAttribute(std::uint32_t handle, std::uint32_t attribute, float value,
                               std::uint32_t time) {
  return Ok(Lib().SlideAttribute(handle, attribute, value, time));
}

// The unnamed parameter of the sync is ignored. The result identifies the sync and is never 0 on
// success.
std::uint32_t BASS_ChannelSetSync(std::uint32_t handle, std::uint32_t type, std::uint64_t,
                                  AudioSyncProc* proc, void* user) {
  std::uint32_t sync = 0;
  return Ok(Lib().SetSync(handle, type, proc, user, &sync)) ? sync : 0u;
}

std::uint64_t BASS_ChannelGetPosition(std::uint32_t handle, std::uint32_t mode) {
  // The mode is checked before the handle, so an unsupported mode is reported even for a handle
  // that does not exist.
  if (mode != kPositionBytes) return Fail(kErrorNotAvailable, kFailed64);
  std::uint64_t bytes = 0;
  return Ok(Lib().GetPosition(handle, &bytes)) ? bytes : kFailed64;
}

int BASS_ChannelSetPosition(std::uint32_t handle, std::uint64_t position, std::uint32_t mode) {
  if (mode != kPositionBytes) return Ok(kErrorNotAvailable);
  return Ok(Lib().SetPosition(handle, position));
}

std::uint64_t BASS_ChannelGetLength(std::uint32_t handle, std::uint32_t mode) {
  if (mode != kPositionBytes) return Fail(kErrorNotAvailable, kFailed64);
  std::uint64_t bytes = 0;
  return Ok(Lib().GetLength(handle, &bytes)) ? bytes : kFailed64;
}

// Failure is -1, which no conversion can yield because the byte count is unsigned.
double BASS_ChannelBytes2Seconds(std::uint32_t handle, std::uint64_t position) {
  double seconds = 0.0;
  return Ok(Lib().BytesToSeconds(handle, position, &seconds)) ? seconds : -1.0;
}

std::uint64_t BASS_ChannelSeconds2Bytes(std::uint32_t handle, double position) {
  // The result is a whole number of frames, rounded down: at 44100 Hz and 4 bytes a frame, 0.00003
  // seconds is 1.323 frames and gives 4 bytes.
  std::uint64_t bytes = 0;
  return Ok(Lib().SecondsToBytes(handle, position, &bytes)) ? bytes : kFailed64;
}

std::uint32_t BASS_ChannelGetLevel(std::uint32_t handle) {
  std::uint32_t level = 0;
  return Ok(Lib().GetLevel(handle, &level)) ? level : kFailed32;
}

// The output thread decodes by itself, so there is nothing to fill in advance; the call only
// checks the handle and ignores the length.
int BASS_ChannelUpdate(std::uint32_t handle, std::uint32_t) {
  return Ok(Lib().CheckChannel(handle));
}

// Returns 0 in either case; the error code tells an unknown handle from the lack of 3D support.
int BASS_ChannelSet3DAttributes(std::uint32_t handle, int, float, float, int, int, float) {
  if (!Ok(Lib().CheckChannel(handle))) return 0;
  return Ok(kErrorNo3D);
}

int BASS_ChannelSet3DPosition(std::uint32_t handle, const AudioVector3*, const AudioVector3*,
                              const AudioVector3*) {
  if (!Ok(Lib().CheckChannel(handle))) return 0;
  return Ok(kErrorNo3D);
}

// Samples are not supported: the three sample functions fail with kErrorNotAvailable whatever the
// arguments and even before Init. Sounds have to be played as streams.
std::uint32_t BASS_SampleLoad(int, const void*, std::uint64_t, std::uint32_t, std::uint32_t,
                              std::uint32_t) {
  return Fail(kErrorNotAvailable, 0u);
}

int BASS_SampleFree(std::uint32_t) { return Ok(kErrorNotAvailable); }

std::uint32_t BASS_SampleGetChannel(std::uint32_t, int) { return Fail(kErrorNotAvailable, 0u); }

}  // extern "C"
