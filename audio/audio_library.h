// The state behind the library's C functions: the output device, the streams and the
// output thread that mixes them. One instance per process; every method takes the
// library's lock, which the output thread also holds while it decodes, mixes and
// calls syncs, so that a sync may call back into the library.
#pragma once

#include "audio/bass_interface.h"
#include "audio/ogg_stream.h"
#include "audio/output_device.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace audio {

class Library {
 public:
  static Library& Instance();

  // Each returns an error code (audio_api::kErrorOk on success).
  int Init(int device, std::uint32_t freq);
  int Free();
  int Pause();
  int Start();
  int GetDevice(std::uint32_t* device);
  int GetDeviceInfo(std::uint32_t device, AudioDeviceInfo* info);
  int RequireInit();

  int CreateStream(std::unique_ptr<ByteSource> source, std::uint32_t flags,
                   std::uint32_t* handle);
  int FreeStream(std::uint32_t handle);
  int Play(std::uint32_t handle, bool restart);
  int PauseChannel(std::uint32_t handle);
  int IsActive(std::uint32_t handle, std::uint32_t* state);
  int Flags(std::uint32_t handle, std::uint32_t flags, std::uint32_t mask,
            std::uint32_t* result);
  int GetAttribute(std::uint32_t handle, std::uint32_t attribute, float* value);
  int SetAttribute(std::uint32_t handle, std::uint32_t attribute, float value);
  int SlideAttribute(std::uint32_t handle, std::uint32_t attribute, float value,
                     std::uint32_t time_ms);
  int SetSync(std::uint32_t handle, std::uint32_t type, AudioSyncProc* proc, void* user,
              std::uint32_t* sync);
  int GetPosition(std::uint32_t handle, std::uint64_t* bytes);
  int SetPosition(std::uint32_t handle, std::uint64_t bytes);
  int GetLength(std::uint32_t handle, std::uint64_t* bytes);
  int BytesToSeconds(std::uint32_t handle, std::uint64_t bytes, double* seconds);
  int SecondsToBytes(std::uint32_t handle, double seconds, std::uint64_t* bytes);
  int GetLevel(std::uint32_t handle, std::uint32_t* level);
  int CheckChannel(std::uint32_t handle);

 private:
  struct Sync {
    std::uint32_t handle;
    std::uint32_t type;
    AudioSyncProc* proc;
    void* user;
    bool one_time;
  };
  struct Slide {
    bool active = false;
    float from = 0.0f;
    float to = 0.0f;
    double duration = 0.0;
    double elapsed = 0.0;
  };
  struct Channel {
    std::uint32_t handle = 0;
    std::unique_ptr<OggStream> stream;
    std::uint32_t flags = 0;
    std::uint32_t state = audio_api::kActiveStopped;
    bool at_end = false;
    float volume = 1.0f;
    Slide slide;
    std::vector<Sync> syncs;
    std::uint32_t level = 0;
  };
  struct Fired {
    std::uint32_t channel;
    Sync sync;
  };

  Library() = default;
  // At process exit (or when the library is unloaded) without BASS_Free: stops the
  // output thread so that it does not outlive the state it uses.
  ~Library();
  std::uint32_t NextHandle();
  Channel* Find(std::uint32_t handle);
  void Run();
  // Mixes one block of `frames` frames into mix_; returns the syncs to call.
  std::vector<Fired> MixBlock(std::size_t frames);
  void Queue(Channel& channel, std::uint32_t type, std::vector<Fired>* fired);

  std::recursive_mutex mutex_;
  std::condition_variable_any wake_;
  bool initialised_ = false;
  bool running_ = true;  // output not paused
  bool stop_ = false;
  std::uint32_t device_ = 0;
  unsigned rate_ = 44100;
  std::uint32_t next_handle_ = 0;
  std::map<std::uint32_t, std::shared_ptr<Channel>> channels_;
  std::unique_ptr<OutputDevice> output_;
  std::thread thread_;
  std::vector<bool> unavailable_;  // devices found missing by an earlier Init
  std::vector<float> mix_;
  std::vector<float> scratch_;
  std::vector<std::int16_t> pcm_;
};

}  // namespace audio
