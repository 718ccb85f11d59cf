/*
 * Keeps a table of streams by handle and plays them through one output thread. Init opens an
 * output device and starts the thread; CreateStream adds a channel, and Play only marks it as
 * playing. From then on each pass of Run has MixBlock decode and sum the playing channels, calls
 * the syncs that became due, converts the sum to 16-bit samples and writes them with the lock
 * released. The control methods change channel fields under that lock, so their effect is heard
 * from the next block mixed. Free stops the thread before it takes the streams and the device
 * apart.
 */
#include "audio/audio_library.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace audio {
namespace {

using namespace audio_api;

constexpr unsigned kDefaultRate = 44100;
// Since a pass mixes rate / 50 frames, these limits keep a block between 160 and 3840 frames.
constexpr unsigned kMinOutputRate = 8000;
constexpr unsigned kMaxOutputRate = 192000;
constexpr unsigned kBlocksPerSecond = 50;  // 20 ms of output per mixing pass
// How long a PulseAudio server may take to answer before the output counts as absent.
constexpr int kPulseTimeoutMs = 2000;

// Which output "the default device" means: ORBIQUA_AUDIO_DEVICE names one ("null",
// "pulse", "alsa"); unset (or "auto") tries PulseAudio, then ALSA.
std::string DefaultDeviceChoice() {
  // Read anew at each call, so a change of the variable counts from the next Init or
  // GetDeviceInfo.
  const char* choice = std::getenv("ORBIQUA_AUDIO_DEVICE");
  return choice != nullptr ? std::string(choice) : std::string();
}

// A device number is an index into Devices(); the first entry of the kind wins. The -1 for a kind
// that is not listed is passed on to try_device in Init, which takes it as a failed attempt.
int DeviceNumber(DeviceKind kind) {
  const auto& devices = Devices();
  for (std::size_t i = 0; i < devices.size(); ++i) {
    if (devices[i].kind == kind) return static_cast<int>(i);
  }
  return -1;
}

// Scales to 0..32768, so that 0.5 gives 16384. The clamp keeps the result within 16 bits, which
// MixBlock needs to pack two peaks into one word.
std::uint32_t PeakLevel(float peak) {
  return static_cast<std::uint32_t>(std::lround(std::clamp(peak, 0.0f, 1.0f) * 32768.0f));
}

}  // namespace

Library& Library::Instance() {
  static Library library;
  return library;
}

Library::~Library() {
  std::unique_lock<std::recursive_mutex> lock(mutex_);
  // Nothing to stop when Init never succeeded or Free has already joined the thread.
  if (!thread_.joinable()) return;
  if (std::this_thread::get_id() == thread_.get_id()) {
    // A thread cannot join itself, and destroying a std::thread that is still joinable ends the
    // process through std::terminate.
    thread_.detach();
    return;
  }
  stop_ = true;
  wake_.notify_all();
  std::thread thread = std::move(thread_);
  // Run must take the lock again to see stop_, so joining while holding it would never return.
  lock.unlock();
  thread.join();
}

// Channels and syncs draw from this one counter. Zero is skipped when it wraps, because the C
// functions return 0 for a failed creation. The caller holds the lock.
std::uint32_t Library::NextHandle() {
  if (++next_handle_ == 0) ++next_handle_;
  return next_handle_;
}

// The caller must hold the lock for as long as it uses the pointer: it stays valid only while the
// channel is in the map. Before Init no handle is found, whatever its value.
Library::Channel* Library::Find(std::uint32_t handle) {
  if (!initialised_) return nullptr;
  const auto it = channels_.find(handle);
  return it == channels_.end() ? nullptr : it->second.get();
}

// Tells only the state at this moment; another thread may call Free right after, which is why
// CreateStream checks again.
int Library::RequireInit() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return initialised_ ? kErrorOk : kErrorInit;
}

// Holds the lock while the device opens, so other calls wait, for PulseAudio possibly up to its
// timeout. Device -1 follows the environment's choice; a number must be an index into Devices()
// and has no fallback to another device.
int Library::Init(int device, std::uint32_t freq) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (initialised_) return kErrorAlready;
  if (freq == 0) freq = kDefaultRate;
  if (freq < kMinOutputRate || freq > kMaxOutputRate) return kErrorFrequency;
  const auto& devices = Devices();
  unavailable_.resize(devices.size(), false);

  std::unique_ptr<OutputDevice> output;
  int chosen = -1;
  // Leaves the opened device in `output` and its number in `chosen`, and notes the outcome in
  // unavailable_, which outlives this call so that GetDeviceInfo can report it.
  auto try_device = [&](int number, bool* timed_out) {
    *timed_out = false;
    if (number < 0) return false;
    switch (devices[static_cast<std::size_t>(number)].kind) {
      case DeviceKind::kNull: output = OpenNullOutput(freq); break;
      case DeviceKind::kPulse: output = OpenPulseOutput(freq, kPulseTimeoutMs, timed_out); break;
      case DeviceKind::kAlsa: output = OpenAlsaOutput(freq); break;
    }
    unavailable_[static_cast<std::size_t>(number)] = !output;
    if (output) chosen = number;
    return static_cast<bool>(output);
  };

  bool timed_out = false;
  if (device == -1) {
    const std::string choice = DefaultDeviceChoice();
    if (choice == "null") {
      try_device(DeviceNumber(DeviceKind::kNull), &timed_out);
    } else if (choice == "pulse") {
      try_device(DeviceNumber(DeviceKind::kPulse), &timed_out);
    } else if (choice == "alsa") {
      try_device(DeviceNumber(DeviceKind::kAlsa), &timed_out);
    } else if (!try_device(DeviceNumber(DeviceKind::kPulse), &timed_out) && !timed_out) {
      // ALSA's default device is often that same sound server: after a server that did
      // not answer, it is not tried.
      try_device(DeviceNumber(DeviceKind::kAlsa), &timed_out);
    }
  } else if (device >= 0 && static_cast<std::size_t>(device) < devices.size()) {
    try_device(device, &timed_out);
  } else {
    return kErrorDevice;
  }
  // A timeout is reported only when no device opened at all.
  if (!output) return timed_out ? kErrorTimeout : kErrorDevice;

  output_ = std::move(output);
  device_ = static_cast<std::uint32_t>(chosen);
  rate_ = freq;
  initialised_ = true;
  running_ = true;
  stop_ = false;
  // Started last, when the fields Run reads are set. The new thread then waits for the lock until
  // this method returns.
  thread_ = std::thread([this] { Run(); });
  return kErrorOk;
}

int Library::Free() {
  std::unique_lock<std::recursive_mutex> lock(mutex_);
  if (!initialised_) return kErrorInit;
  // Joining from a sync would make the output thread wait for itself.
  if (std::this_thread::get_id() == thread_.get_id()) return kErrorNotAvailable;  // from a sync
  stop_ = true;
  wake_.notify_all();
  std::thread thread = std::move(thread_);
  // Released for the join, since Run needs the lock to notice stop_ and leave its loop.
  lock.unlock();
  thread.join();
  lock.lock();
  // Streams go first: their close procedures may still want the library's state.
  auto channels = std::move(channels_);
  // The channels now live in a local map, so a close procedure that calls back finds the handles
  // gone. A moved-from map has no guaranteed content, hence the explicit clear.
  channels_.clear();
  channels.clear();
  output_.reset();
  initialised_ = false;
  stop_ = false;
  running_ = true;
  return kErrorOk;
}

// Pauses the output as a whole: Run finishes its current pass and then waits. Channels keep their
// state, so IsActive still says playing, and slides stand still because no block is mixed.
int Library::Pause() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!initialised_) return kErrorInit;
  running_ = false;
  return kErrorOk;
}

int Library::Start() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!initialised_) return kErrorInit;
  running_ = true;
  wake_.notify_all();
  return kErrorOk;
}

int Library::GetDevice(std::uint32_t* device) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!initialised_) return kErrorInit;
  *device = device_;
  return kErrorOk;
}

int Library::GetDeviceInfo(std::uint32_t device, AudioDeviceInfo* info) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const auto& devices = Devices();
  if (device >= devices.size()) return kErrorDevice;
  if (info == nullptr) return kErrorIllegalParam;
  const DeviceEntry& entry = devices[device];
  info->name = entry.name;
  info->driver = entry.driver;
  info->flags = 0;
  // A device counts as enabled until an Init has tried it and failed.
  if (device >= unavailable_.size() || !unavailable_[device]) info->flags |= kDeviceEnabled;
  const bool null_default = DefaultDeviceChoice() == "null";
  // With "null" chosen in the environment the null device is the default; otherwise it is number
  // 1, or number 0 when the list has no second entry.
  const bool is_default = null_default ? entry.kind == DeviceKind::kNull
                                       : device == (devices.size() > 1 ? 1u : 0u);
  if (is_default) info->flags |= kDeviceDefault;
  if (initialised_ && device == device_) info->flags |= kDeviceInitialised;
  return kErrorOk;
}

// Takes over the source, also on failure. The new channel is stopped at full volume until Play.
int Library::CreateStream(std::unique_ptr<ByteSource> source, std::uint32_t flags,
                          std::uint32_t* handle) {
  if (RequireInit() != kErrorOk) return kErrorInit;
  // Opening reads the headers (and, to learn the length, the end of the data): done
  // without the lock, so that the output thread plays on meanwhile.
  int error = kErrorOk;
  std::unique_ptr<OggStream> stream = OggStream::Open(std::move(source), &error);
  if (!stream) return error;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Free may have run while the headers were read.
  if (!initialised_) return kErrorInit;
  auto channel = std::make_shared<Channel>();
  channel->handle = NextHandle();
  channel->stream = std::move(stream);
  channel->flags = flags;
  channels_[channel->handle] = channel;
  *handle = channel->handle;
  return kErrorOk;
}

int Library::FreeStream(std::uint32_t handle) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (Find(handle) == nullptr) return kErrorHandle;
  const auto it = channels_.find(handle);
  std::shared_ptr<Channel> channel = std::move(it->second);
  // Taken out of the map before the stream closes, so that a close procedure calling back no
  // longer finds the handle. A sync may free its own stream: MixBlock has finished walking the map
  // by then.
  channels_.erase(it);
  channel->stream.reset();  // closes the source now, whoever still holds the channel
  return kErrorOk;
}

int Library::CheckChannel(std::uint32_t handle) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return Find(handle) != nullptr ? kErrorOk : kErrorHandle;
}

int Library::Play(std::uint32_t handle, bool restart) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Channel* ch = Find(handle);
  if (ch == nullptr) return kErrorHandle;
  // A stream that played to its end starts again from the beginning.
  if ((restart || ch->at_end) && ch->stream->PositionFrames() != 0 && !ch->stream->Seek(0)) {
    return kErrorPosition;
  }
  ch->at_end = false;
  ch->state = kActivePlaying;
  wake_.notify_all();
  return kErrorOk;
}

int Library::PauseChannel(std::uint32_t handle) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Channel* ch = Find(handle);
  if (ch == nullptr) return kErrorHandle;
  if (ch->state == kActivePaused) return kErrorAlready;
  if (ch->state != kActivePlaying) return kErrorNotPlaying;
  ch->state = kActivePaused;
  ch->level = 0;
  return kErrorOk;
}

int Library::IsActive(std::uint32_t handle, std::uint32_t* state) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Channel* ch = Find(handle);
  if (ch == nullptr) return kErrorHandle;
  *state = ch->state;
  return kErrorOk;
}

int Library::Flags(std::uint32_t handle, std::uint32_t flags, std::uint32_t mask,
                   std::uint32_t* result) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Channel* ch = Find(handle);
  if (ch == nullptr) return kErrorHandle;
  // Only bits in the mask change, so a mask of 0 just reads the flags. For example 0x5 with flags
  // 0x2 and mask 0x3 becomes 0x4 | 0x2 = 0x6.
  ch->flags = (ch->flags & ~mask) | (flags & mask);
  *result = ch->flags;
  return kErrorOk;
}

int Library::GetAttribute(std::uint32_t handle, std::uint32_t attribute, float* value) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Channel* ch = Find(handle);
  if (ch == nullptr) return kErrorHandle;
  if (attribute != kAttributeVolume) return kErrorIllegalType;
  if (value == nullptr) return kErrorIllegalParam;
  *value = ch->volume;
  return kErrorOk;
}

int Library::SetAttribute(std::uint32_t handle, std::uint32_t attribute, float value) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Channel* ch = Find(handle);
  if (ch == nullptr) return kErrorHandle;
  if (attribute != kAttributeVolume) return kErrorIllegalType;
  // Checked before the clamp, which would let a NaN through and into the mix.
  if (!std::isfinite(value)) return kErrorIllegalParam;
  ch->volume = std::clamp(value, 0.0f, 1.0f);
  ch->slide.active = false;  // a set value ends a slide in progress
  return kErrorOk;
}

// Starts from the present volume, even in the middle of another slide, which it replaces without
// firing that one's sync. The volume itself moves in MixBlock; a time of 0 reaches the target at
// the next block.
int Library::SlideAttribute(std::uint32_t handle, std::uint32_t attribute, float value,
                            std::uint32_t time_ms) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Channel* ch = Find(handle);
  if (ch == nullptr) return kErrorHandle;
  if (attribute != kAttributeVolume) return kErrorIllegalType;
  if (!std::isfinite(value)) return kErrorIllegalParam;
  ch->slide.active = true;
  ch->slide.from = ch->volume;
  ch->slide.to = std::clamp(value, 0.0f, 1.0f);
  ch->slide.duration = time_ms / 1000.0;
  ch->slide.elapsed = 0.0;
  return kErrorOk;
}

int Library::SetSync(std::uint32_t handle, std::uint32_t type, AudioSyncProc* proc,
                     void* user, std::uint32_t* sync) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Channel* ch = Find(handle);
  if (ch == nullptr) return kErrorHandle;
  // The two modifier bits are stripped so that the stored type can be compared directly in Queue.
  // One-time is kept as its own field; mix-time is accepted but makes no difference.
  const std::uint32_t kind = type & ~(kSyncOneTime | kSyncMixTime);
  if (kind != kSyncEnd && kind != kSyncSlide) return kErrorIllegalType;
  if (proc == nullptr) return kErrorIllegalParam;
  const std::uint32_t id = NextHandle();
  ch->syncs.push_back({id, kind, proc, user, (type & kSyncOneTime) != 0});
  *sync = id;
  return kErrorOk;
}

int Library::GetPosition(std::uint32_t handle, std::uint64_t* bytes) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Channel* ch = Find(handle);
  if (ch == nullptr) return kErrorHandle;
  *bytes = ch->stream->PositionFrames() * ch->stream->FrameBytes();
  return kErrorOk;
}

int Library::SetPosition(std::uint32_t handle, std::uint64_t bytes) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Channel* ch = Find(handle);
  if (ch == nullptr) return kErrorHandle;
  // Rounds down to a whole frame: with 4-byte frames, byte 1003 means frame 250. The length itself
  // is a permitted target.
  const std::uint64_t frame = bytes / ch->stream->FrameBytes();
  if (frame > ch->stream->LengthFrames() || !ch->stream->Seek(frame)) return kErrorPosition;
  // Without this the next Play would take the stream as ended and go back to the beginning.
  ch->at_end = false;
  return kErrorOk;
}

int Library::GetLength(std::uint32_t handle, std::uint64_t* bytes) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Channel* ch = Find(handle);
  if (ch == nullptr) return kErrorHandle;
  *bytes = ch->stream->LengthFrames() * ch->stream->FrameBytes();
  return kErrorOk;
}

int Library::BytesToSeconds(std::uint32_t handle, std::uint64_t bytes, double* seconds) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Channel* ch = Find(handle);
  if (ch == nullptr) return kErrorHandle;
  // Uses the stream's own rate, not the output's: at 44100 Hz and 4 bytes a frame, 88200 bytes are
  // 0.5 seconds.
  const double per_second = static_cast<double>(ch->stream->Rate()) * ch->stream->FrameBytes();
  *seconds = static_cast<double>(bytes) / per_second;
  return kErrorOk;
}

int Library::SecondsToBytes(std::uint32_t handle, double seconds, std::uint64_t* bytes) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Channel* ch = Find(handle);
  if (ch == nullptr) return kErrorHandle;
  const double frames = std::floor(seconds * ch->stream->Rate());
  // Negative, NaN and huge values must be turned away first, as converting them to an unsigned
  // integer is undefined.
  if (!std::isfinite(frames) || frames < 0.0 || frames > 1e15) return kErrorIllegalParam;
  *bytes = static_cast<std::uint64_t>(frames) * ch->stream->FrameBytes();
  return kErrorOk;
}

int Library::GetLevel(std::uint32_t handle, std::uint32_t* level) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Channel* ch = Find(handle);
  if (ch == nullptr) return kErrorHandle;
  // The level is that of the last block mixed, left peak in the low 16 bits and right peak in the
  // high 16.
  if (ch->state != kActivePlaying) return kErrorNotPlaying;
  *level = ch->level;
  return kErrorOk;
}

// Copies the matching syncs instead of calling them, as a call could free channels while MixBlock
// still walks the map. One-time syncs are removed here, before they have run.
void Library::Queue(Channel& channel, std::uint32_t type, std::vector<Fired>* fired) {
  auto& syncs = channel.syncs;
  for (auto it = syncs.begin(); it != syncs.end();) {
    if (it->type != type) {
      ++it;
      continue;
    }
    fired->push_back({channel.handle, *it});
    it = it->one_time ? syncs.erase(it) : it + 1;
  }
}

std::vector<Library::Fired> Library::MixBlock(std::size_t frames) {
  std::vector<Fired> fired;
  // Interleaved stereo, hence two floats a frame; zeroed because the channels add to it.
  mix_.assign(frames * 2, 0.0f);
  scratch_.resize(frames * 2);
  const double seconds = static_cast<double>(frames) / rate_;
  for (auto& entry : channels_) {
    Channel& ch = *entry.second;
    // Comes before the state check, so a slide also advances on a paused or stopped channel. The
    // volume moves once per block: from 1 to 0 in 1000 ms with blocks of 20 ms, it is 0.8 after
    // ten blocks.
    if (ch.slide.active) {
      ch.slide.elapsed += seconds;
      const double t =
          ch.slide.duration <= 0.0 ? 1.0 : std::min(1.0, ch.slide.elapsed / ch.slide.duration);
      ch.volume = ch.slide.from + (ch.slide.to - ch.slide.from) * static_cast<float>(t);
      if (t >= 1.0) {
        ch.slide.active = false;
        Queue(ch, kSyncSlide, &fired);
      }
    }
    if (ch.state != kActivePlaying) continue;
    std::size_t done = ch.stream->Render(scratch_.data(), frames, rate_);
    // Fewer frames than asked for means the stream ended inside this block. A loop shorter than
    // the block goes round several times: 400 frames in a block of 882 render 400, 400 and 82, and
    // queue the end sync twice.
    while (done < frames) {
      Queue(ch, kSyncEnd, &fired);
      std::size_t more = 0;
      if ((ch.flags & kFlagLoop) != 0 && ch.stream->Seek(0)) {
        more = ch.stream->Render(scratch_.data() + done * 2, frames - done, rate_);
      }
      // Also keeps a looping stream that yields no frames from spinning here forever.
      if (more == 0) {  // the end (or a stream with nothing to loop)
        ch.state = kActiveStopped;
        ch.at_end = true;
        break;
      }
      done += more;
    }
    float peak_left = 0.0f;
    float peak_right = 0.0f;
    for (std::size_t i = 0; i < done; ++i) {
      const float left = scratch_[i * 2] * ch.volume;
      const float right = scratch_[i * 2 + 1] * ch.volume;
      mix_[i * 2] += left;
      mix_[i * 2 + 1] += right;
      peak_left = std::max(peak_left, std::fabs(left));
      peak_right = std::max(peak_right, std::fabs(right));
    }
    // For example peaks of 1.0 left and 0.5 right give 0x40008000. A stream that ended in this
    // block reports 0.
    ch.level = ch.state == kActivePlaying ? PeakLevel(peak_left) | (PeakLevel(peak_right) << 16) : 0;
  }
  return fired;
}

void Library::Run() {
  const std::size_t frames = rate_ / kBlocksPerSecond;
  std::unique_lock<std::recursive_mutex> lock(mutex_);
  for (;;) {
    // The lock is held just once here, so the wait really releases the recursive mutex and other
    // threads can get in.
    wake_.wait(lock, [this] { return stop_ || running_; });
    if (stop_) break;
    const std::vector<Fired> fired = MixBlock(frames);
    // Syncs run here, under the lock: a sync may call the library, and a stream freed
    // on another thread waits until its syncs have returned.
    for (const Fired& f : fired) {
      if (Find(f.channel) == nullptr) continue;  // freed by an earlier sync
      f.sync.proc(f.sync.handle, f.channel, 0, f.sync.user);
    }
    pcm_.resize(mix_.size());
    for (std::size_t i = 0; i < mix_.size(); ++i) {
      // Streams may add up to more than full scale; the clamp makes that 32767 instead of
      // overflowing the 16-bit sample.
      pcm_[i] = static_cast<std::int16_t>(std::lround(std::clamp(mix_[i], -1.0f, 1.0f) * 32767.0f));
    }
    // The plain pointer stays valid without the lock: only this thread replaces output_ while it
    // runs, and Free resets it after the join.
    OutputDevice* output = output_.get();
    lock.unlock();
    const bool written = output->Write(pcm_.data(), frames);
    lock.lock();
    if (!written && !stop_) {
      // The device went away: keep time with the null output so that streams go on.
      output_ = OpenNullOutput(rate_);
    }
  }
}

}  // namespace audio
