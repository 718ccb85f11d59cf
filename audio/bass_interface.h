// The C interface of the audio library "libbass.so" that is installed beside the
// renderer. The renderer never links against it: it loads the library at run time and
// binds each function by name, so this header serves both sides: the library
// implements the functions, the renderer takes their types with decltype.
//
// Conventions: handles are nonzero 32-bit numbers (0 = none); functions that return
// int return nonzero on success; a failing call records an error code that
// BASS_ErrorGetCode returns (per thread); a 32-bit or 64-bit result of all one bits
// (-1) also means failure where the function has no other way to say so.
#pragma once

#include <cstdint>

#if defined(ORBIQUA_AUDIO_BUILDING_LIBRARY)
#define ORBIQUA_AUDIO_API __attribute__((visibility("default")))
#else
#define ORBIQUA_AUDIO_API
#endif

namespace audio_api {

// The version that BASS_GetVersion reports: major in bits 24-31, minor in 16-23.
constexpr std::uint32_t kVersion = 0x02040001u;

// Error codes.
enum ErrorCode : int {
  kErrorOk = 0,
  kErrorMemory = 1,
  kErrorFileOpen = 2,
  kErrorDriver = 3,
  kErrorBufferLost = 4,
  kErrorHandle = 5,
  kErrorFormat = 6,
  kErrorPosition = 7,
  kErrorInit = 8,
  kErrorStart = 9,
  kErrorAlready = 14,
  kErrorNoChannel = 18,
  kErrorIllegalType = 19,
  kErrorIllegalParam = 20,
  kErrorNo3D = 21,
  kErrorNoEax = 22,
  kErrorDevice = 23,
  kErrorNotPlaying = 24,
  kErrorFrequency = 25,
  kErrorNotFile = 27,
  kErrorNoHardware = 29,
  kErrorEmpty = 31,
  kErrorNoNetwork = 32,
  kErrorCreate = 33,
  kErrorNoEffects = 34,
  kErrorNotAvailable = 37,
  kErrorDecode = 38,
  kErrorDirectX = 39,
  kErrorTimeout = 40,
  kErrorFileFormat = 41,
  kErrorSpeaker = 42,
  kErrorVersion = 43,
  kErrorCodec = 44,
  kErrorEnded = 45,
  kErrorUnknown = -1,
};

// BASS_Init flags.
constexpr std::uint32_t kInit3D = 4;  // 3D listener functions wanted (accepted; output is stereo)

// Channel flags (BASS_ChannelFlags, stream creation).
constexpr std::uint32_t kFlagLoop = 4;  // start again from the beginning at the end

// Channel attributes.
constexpr std::uint32_t kAttributeVolume = 2;  // 0..1

// Position modes.
constexpr std::uint32_t kPositionBytes = 0;

// BASS_ChannelIsActive answers.
constexpr std::uint32_t kActiveStopped = 0;
constexpr std::uint32_t kActivePlaying = 1;
constexpr std::uint32_t kActiveStalled = 2;
constexpr std::uint32_t kActivePaused = 3;

// Sync types (BASS_ChannelSetSync); the high bits are modifiers.
constexpr std::uint32_t kSyncEnd = 2;             // the stream reached its end (also when it loops)
constexpr std::uint32_t kSyncSlide = 5;           // an attribute slide ended
constexpr std::uint32_t kSyncMixTime = 0x40000000u;  // accepted; syncs run on the output thread anyway
constexpr std::uint32_t kSyncOneTime = 0x80000000u;  // removed after it fired once

// BASS_StreamCreateFileUser systems.
constexpr std::uint32_t kFileSystemNoBuffer = 0;  // random access through all four procedures

// Device flags (AudioDeviceInfo::flags).
constexpr std::uint32_t kDeviceEnabled = 1;
constexpr std::uint32_t kDeviceDefault = 2;
constexpr std::uint32_t kDeviceInitialised = 4;

}  // namespace audio_api

extern "C" {

// File procedures of a user stream. They are called by the library, from the calling
// thread while the stream is created and freed and from the library's output thread
// while it plays.
typedef void AudioFileCloseProc(void* user);
typedef std::uint64_t AudioFileLengthProc(void* user);
// Reads up to `length` bytes; returns the count, or 0xFFFFFFFF at the end or on error.
typedef std::uint32_t AudioFileReadProc(void* buffer, std::uint32_t length, void* user);
// Moves to `offset` bytes from the start; nonzero on success.
typedef int AudioFileSeekProc(std::uint64_t offset, void* user);

struct AudioFileProcs {
  AudioFileCloseProc* close;
  AudioFileLengthProc* length;
  AudioFileReadProc* read;
  AudioFileSeekProc* seek;
};

// Called on the library's output thread when a sync's event happens.
typedef void AudioSyncProc(std::uint32_t sync, std::uint32_t channel, std::uint32_t data,
                           void* user);

struct AudioDeviceInfo {
  const char* name;    // valid while the library is loaded
  const char* driver;
  std::uint32_t flags;  // audio_api::kDevice*
};

struct AudioVector3 {
  float x, y, z;
};

// Error code of the last call on this thread.
ORBIQUA_AUDIO_API int BASS_ErrorGetCode(void);

// Version: major.minor in the high 16 bits.
ORBIQUA_AUDIO_API std::uint32_t BASS_GetVersion(void);

// Opens the output: device -1 is the default (see the library's notes on choosing
// it), 0 the null output, 1.. as BASS_GetDeviceInfo lists them; `freq` 0 means 44100.
ORBIQUA_AUDIO_API int BASS_Init(int device, std::uint32_t freq, std::uint32_t flags,
                                void* window, const void* clsid);
ORBIQUA_AUDIO_API int BASS_Free(void);
ORBIQUA_AUDIO_API int BASS_GetDeviceInfo(std::uint32_t device, AudioDeviceInfo* info);
ORBIQUA_AUDIO_API std::uint32_t BASS_GetDevice(void);
// Pause and resume all output.
ORBIQUA_AUDIO_API int BASS_Pause(void);
ORBIQUA_AUDIO_API int BASS_Start(void);

// 3D listener: kept, without effect on the stereo output.
ORBIQUA_AUDIO_API int BASS_Set3DFactors(float distance, float rolloff, float doppler);
ORBIQUA_AUDIO_API int BASS_Set3DPosition(const AudioVector3* position,
                                         const AudioVector3* velocity,
                                         const AudioVector3* front, const AudioVector3* top);
ORBIQUA_AUDIO_API void BASS_Apply3D(void);

// Streams of Ogg Vorbis data: from a file (`memory` 0: `file` is a path) or from memory
// (`memory` nonzero: `file` points at `length` bytes that must outlive the stream);
// `offset` and `length` (0: to the end) select the bytes of a file.
ORBIQUA_AUDIO_API std::uint32_t BASS_StreamCreateFile(int memory, const void* file,
                                                      std::uint64_t offset,
                                                      std::uint64_t length,
                                                      std::uint32_t flags);
// A stream that reads through the caller's file procedures (system kFileSystemNoBuffer).
// The close procedure is called once, when the stream is freed or its creation fails.
ORBIQUA_AUDIO_API std::uint32_t BASS_StreamCreateFileUser(std::uint32_t system,
                                                          std::uint32_t flags,
                                                          const AudioFileProcs* procs,
                                                          void* user);
ORBIQUA_AUDIO_API int BASS_StreamFree(std::uint32_t handle);

// Channels (streams). Positions and lengths are in bytes of the stream's decoded
// 16-bit samples at its own rate and channel count.
ORBIQUA_AUDIO_API int BASS_ChannelPlay(std::uint32_t handle, int restart);
ORBIQUA_AUDIO_API int BASS_ChannelPause(std::uint32_t handle);
ORBIQUA_AUDIO_API std::uint32_t BASS_ChannelIsActive(std::uint32_t handle);
ORBIQUA_AUDIO_API std::uint32_t BASS_ChannelFlags(std::uint32_t handle, std::uint32_t flags,
                                                  std::uint32_t mask);
ORBIQUA_AUDIO_API int BASS_ChannelGetAttribute(std::uint32_t handle, std::uint32_t attribute,
                                               float* value);
ORBIQUA_AUDIO_API int BASS_ChannelSetAttribute(std::uint32_t handle, std::uint32_t attribute,
                                               float value);
// Slides an attribute to `value` over `time` milliseconds of output.
ORBIQUA_AUDIO_API int BASS_ChannelSlideAttribute(std::uint32_t handle,
                                                 std::uint32_t attribute, float value,
                                                 std::uint32_t time);
ORBIQUA_AUDIO_API std::uint32_t BASS_ChannelSetSync(std::uint32_t handle, std::uint32_t type,
                                                    std::uint64_t param, AudioSyncProc* proc,
                                                    void* user);
ORBIQUA_AUDIO_API std::uint64_t BASS_ChannelGetPosition(std::uint32_t handle,
                                                        std::uint32_t mode);
ORBIQUA_AUDIO_API int BASS_ChannelSetPosition(std::uint32_t handle, std::uint64_t position,
                                              std::uint32_t mode);
ORBIQUA_AUDIO_API std::uint64_t BASS_ChannelGetLength(std::uint32_t handle,
                                                      std::uint32_t mode);
ORBIQUA_AUDIO_API double BASS_ChannelBytes2Seconds(std::uint32_t handle,
                                                   std::uint64_t position);
ORBIQUA_AUDIO_API std::uint64_t BASS_ChannelSeconds2Bytes(std::uint32_t handle,
                                                          double position);
// Peak level of the last output block: left in the low word, right in the high word,
// each 0..32768; -1 when the channel is not playing or not valid.
ORBIQUA_AUDIO_API std::uint32_t BASS_ChannelGetLevel(std::uint32_t handle);
// Nothing to prepare here (output is decoded as it is played): checks the handle.
ORBIQUA_AUDIO_API int BASS_ChannelUpdate(std::uint32_t handle, std::uint32_t length);
// Streams are not 3D channels: both fail with kErrorNo3D on a valid handle.
ORBIQUA_AUDIO_API int BASS_ChannelSet3DAttributes(std::uint32_t handle, int mode,
                                                  float min, float max, int inner_angle,
                                                  int outer_angle, float outer_volume);
ORBIQUA_AUDIO_API int BASS_ChannelSet3DPosition(std::uint32_t handle,
                                                const AudioVector3* position,
                                                const AudioVector3* orientation,
                                                const AudioVector3* velocity);

// Samples are not supported: these fail with kErrorNotAvailable.
ORBIQUA_AUDIO_API std::uint32_t BASS_SampleLoad(int memory, const void* file,
                                                std::uint64_t offset, std::uint32_t length,
                                                std::uint32_t max, std::uint32_t flags);
ORBIQUA_AUDIO_API int BASS_SampleFree(std::uint32_t handle);
ORBIQUA_AUDIO_API std::uint32_t BASS_SampleGetChannel(std::uint32_t handle, int only_new);

}  // extern "C"
