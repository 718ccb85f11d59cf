// Sound outputs: a null output that keeps real-time pace and discards, PulseAudio and
// ALSA. Each takes interleaved stereo 16-bit frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace audio {

class OutputDevice {
 public:
  virtual ~OutputDevice() = default;
  // Hands `frames` frames to the device; blocks about as long as they take to play.
  // False when the device failed (the caller then keeps time by itself).
  virtual bool Write(const std::int16_t* samples, std::size_t frames) = 0;
};

enum class DeviceKind { kNull, kPulse, kAlsa };

struct DeviceEntry {
  DeviceKind kind;
  const char* name;
  const char* driver;
};

// The devices this build has, numbered as the library lists them: the null output is
// always number 0.
const std::vector<DeviceEntry>& Devices();

// The null output: sleeps as long as the frames would play.
std::unique_ptr<OutputDevice> OpenNullOutput(unsigned rate);

// PulseAudio. The server must answer within `timeout_ms`; nullptr when there is none
// (or this build has no PulseAudio). `timed_out` tells whether a server was found that
// did not answer in time.
std::unique_ptr<OutputDevice> OpenPulseOutput(unsigned rate, int timeout_ms, bool* timed_out);

// ALSA's default device; nullptr when there is none (or this build has no ALSA).
std::unique_ptr<OutputDevice> OpenAlsaOutput(unsigned rate);

}  // namespace audio
