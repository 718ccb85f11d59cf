/*
 * Plays blocks of 16-bit stereo frames on a silent clock-paced output, a PulseAudio server or an
 * ALSA device. Build switches decide which of the two sound back ends exist; without its switch,
 * an open function just returns nullptr. Once open, an output takes blocks through Write, which
 * holds the caller back to about playing speed and returns false when the device fails. The
 * PulseAudio and ALSA outputs own their library handle and release it when destroyed.
 */
#include "audio/output_device.h"

#include <chrono>
#include <thread>

#if defined(ORBIQUA_AUDIO_PULSE)
#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/mainloop.h>
#include <pulse/simple.h>
#endif
#if defined(ORBIQUA_AUDIO_ALSA)
#include <alsa/asoundlib.h>
#endif

namespace audio {
namespace {

constexpr unsigned kOutputChannels = 2;
constexpr unsigned kFrameBytes = kOutputChannels * sizeof(std::int16_t);
// What the devices buffer ahead: short enough that pause and volume follow at once.
constexpr unsigned kLatencyMs = 100;

class NullOutput : public OutputDevice {
 public:
  explicit NullOutput(unsigned rate) : rate_(rate), due_(Clock::now()) {}
  bool Write(const std::int16_t*, std::size_t frames) override {
    // due_ is when the blocks written so far would have finished playing: 441 frames at 44100 Hz
    // move it by 10 ms. Adding to due_ instead of to the current time keeps late wake-ups from
    // piling up.
    due_ += std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(frames) / rate_));
    const auto now = Clock::now();
    // After a stall (a loaded machine, a paused output) go on from now, not in a burst.
    if (due_ + std::chrono::milliseconds(kLatencyMs) < now) due_ = now;
    std::this_thread::sleep_until(due_);
    return true;
  }

 private:
  using Clock = std::chrono::steady_clock;
  unsigned rate_;
  Clock::time_point due_;
};

#if defined(ORBIQUA_AUDIO_PULSE)
class PulseOutput : public OutputDevice {
 public:
  explicit PulseOutput(pa_simple* stream) : stream_(stream) {}
  ~PulseOutput() override { pa_simple_free(stream_); }
  bool Write(const std::int16_t* samples, std::size_t frames) override {
    int error = 0;
    // The library counts bytes, so 441 frames are 1764. The call blocks while the server's buffer
    // is full, which paces the caller.
    return pa_simple_write(stream_, samples, frames * kFrameBytes, &error) == 0;
  }

 private:
  pa_simple* stream_;
};

// Asks the server whether it is there, without starting one, within the time-out.
// 1: it answered; 0: no server; -1: a server that did not answer in time.
int ProbePulseServer(int timeout_ms) {
  pa_mainloop* loop = pa_mainloop_new();
  if (loop == nullptr) return 0;
  pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "Orbiqua");
  int result = 0;
  if (context != nullptr &&
      pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // Remains -1 when the loop stops at the deadline; the other exits set it. The state is read
    // before the clock, so even a time-out of 0 gets one look.
    result = -1;
    for (;;) {
      const pa_context_state_t state = pa_context_get_state(context);
      if (state == PA_CONTEXT_READY) {
        result = 1;
        break;
      }
      if (!PA_CONTEXT_IS_GOOD(state)) {
        result = 0;
        break;
      }
      if (std::chrono::steady_clock::now() >= deadline) break;
      // Wait at most 10 ms for the next event, then look at the clock again.
      if (pa_mainloop_prepare(loop, 10000) < 0 || pa_mainloop_poll(loop) < 0 ||
          pa_mainloop_dispatch(loop) < 0) {
        result = 0;
        break;
      }
    }
    pa_context_disconnect(context);
  }
  // The context uses the loop's API, so it is released before the loop is freed.
  if (context != nullptr) pa_context_unref(context);
  pa_mainloop_free(loop);
  return result;
}
#endif

#if defined(ORBIQUA_AUDIO_ALSA)
// Takes the place of ALSA's default handler, which prints to stderr.
void QuietAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

class AlsaOutput : public OutputDevice {
 public:
  explicit AlsaOutput(snd_pcm_t* pcm) : pcm_(pcm) {}
  ~AlsaOutput() override { snd_pcm_close(pcm_); }
  bool Write(const std::int16_t* samples, std::size_t frames) override {
    while (frames > 0) {
      snd_pcm_sframes_t n = snd_pcm_writei(pcm_, samples, frames);
      if (n < 0) {
        // Recovery readies the device again after an underrun or a suspend and hands other errors
        // back. Nothing was written, so the same samples are tried again.
        n = snd_pcm_recover(pcm_, static_cast<int>(n), 1);  // an underrun after a pause
        if (n < 0) return false;
        continue;
      }
      samples += static_cast<std::size_t>(n) * kOutputChannels;
      frames -= static_cast<std::size_t>(n);
    }
    return true;
  }

 private:
  snd_pcm_t* pcm_;
};
#endif

}  // namespace

const std::vector<DeviceEntry>& Devices() {
  static const std::vector<DeviceEntry> devices = [] {
    std::vector<DeviceEntry> list;
    // Comes first so that index 0 is the null output, as BASS_Init numbers it. Later indices
    // depend on the build: without PulseAudio, ALSA takes index 1.
    list.push_back({DeviceKind::kNull, "No sound", "null"});
#if defined(ORBIQUA_AUDIO_PULSE)
    list.push_back({DeviceKind::kPulse, "PulseAudio sound server", "pulse"});
#endif
#if defined(ORBIQUA_AUDIO_ALSA)
    list.push_back({DeviceKind::kAlsa, "ALSA default device", "alsa"});
#endif
    return list;
  }();
  return devices;
}

std::unique_ptr<OutputDevice> OpenNullOutput(unsigned rate) {
  return std::make_unique<NullOutput>(rate);
}

std::unique_ptr<OutputDevice> OpenPulseOutput(unsigned rate, int timeout_ms, bool* timed_out) {
  *timed_out = false;
#if defined(ORBIQUA_AUDIO_PULSE)
  // pa_simple_new takes no time-out and could wait on a server that hangs, so the probe goes
  // first.
  const int probe = ProbePulseServer(timeout_ms);
  if (probe <= 0) {
    *timed_out = probe < 0;
    return nullptr;
  }
  pa_sample_spec spec{};
  spec.format = PA_SAMPLE_S16LE;
  spec.rate = rate;
  spec.channels = kOutputChannels;
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<uint32_t>(-1);
  // Bytes for 100 ms: at 44100 Hz, 44100 * 4 * 100 / 1000 = 17640. The fields set to -1 are left
  // to the server.
  attr.tlength = rate * kFrameBytes * kLatencyMs / 1000;
  attr.prebuf = static_cast<uint32_t>(-1);
  attr.minreq = static_cast<uint32_t>(-1);
  attr.fragsize = static_cast<uint32_t>(-1);
  int error = 0;
  pa_simple* stream = pa_simple_new(nullptr, "Orbiqua", PA_STREAM_PLAYBACK, nullptr, "Music",
                                    &spec, nullptr, &attr, &error);
  if (stream == nullptr) return nullptr;
  return std::make_unique<PulseOutput>(stream);
#else
  (void)rate;
  (void)timeout_ms;
  return nullptr;
#endif
}

std::unique_ptr<OutputDevice> OpenAlsaOutput(unsigned rate) {
#if defined(ORBIQUA_AUDIO_ALSA)
  snd_lib_error_set_handler(QuietAlsaErrors);
  snd_pcm_t* pcm = nullptr;
  // Opened without blocking, so that a busy device fails at once instead of waiting.
  if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return nullptr;
  // Back to blocking mode, or Write would get -EAGAIN on a full buffer, which snd_pcm_recover does
  // not handle. The latency is passed in microseconds, and the 1 before it allows resampling in
  // software.
  if (snd_pcm_nonblock(pcm, 0) < 0 ||
      snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED,
                         kOutputChannels, rate, 1, kLatencyMs * 1000) < 0) {
    snd_pcm_close(pcm);
    return nullptr;
  }
  return std::make_unique<AlsaOutput>(pcm);
#else
  (void)rate;
  return nullptr;
#endif
}

}  // namespace audio
