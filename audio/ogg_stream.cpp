/*
 * Decodes Ogg Vorbis data with libvorbisfile and resamples it to stereo float frames at the
 * output's rate. The library pulls bytes from the ByteSource through the callbacks; DecodeMore
 * appends decoded frames to buffer_, Render interpolates between neighbouring frames there, and
 * Skip consumes them, so position_ counts source frames, not output frames. Seek discards the
 * buffered state, so that decoding starts afresh at the new frame.
 */
#include "audio/ogg_stream.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace audio {
namespace {

// Rates outside this range are refused: they are no music and would make the
// resampler's step absurd.
constexpr long kMinRate = 1000;
constexpr long kMaxRate = 384000;
constexpr int kDecodeFrames = 1024;
// Holes in the data are skipped; this many in a row end the stream.
constexpr int kMaxHolesInARow = 64;

std::size_t ReadCallback(void* ptr, std::size_t size, std::size_t count, void* source) {
  if (size == 0 || count == 0) return 0;
  if (count > std::numeric_limits<std::size_t>::max() / size) return 0;
  return static_cast<ByteSource*>(source)->Read(ptr, size * count) / size;
}

// Turns whence and the signed offset into an absolute position: SEEK_END with -10 on a 1000-byte
// source seeks to 990. A negative target is refused before the cast to unsigned would make it
// huge.
int SeekCallback(void* source, ogg_int64_t offset, int whence) {
  auto* s = static_cast<ByteSource*>(source);
  ogg_int64_t base = 0;
  switch (whence) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = static_cast<ogg_int64_t>(s->Tell()); break;
    case SEEK_END: base = static_cast<ogg_int64_t>(s->Length()); break;
    default: return -1;
  }
  if ((offset > 0 && base > std::numeric_limits<ogg_int64_t>::max() - offset)) return -1;
  const ogg_int64_t target = base + offset;
  if (target < 0) return -1;
  return s->Seek(static_cast<std::uint64_t>(target)) ? 0 : -1;
}

long TellCallback(void* source) {
  return static_cast<long>(static_cast<ByteSource*>(source)->Tell());
}

float Finite(float v) { return std::isfinite(v) ? v : 0.0f; }

}  // namespace

OggStream::OggStream(std::unique_ptr<ByteSource> source) : source_(std::move(source)) {}

OggStream::~OggStream() {
  // file_ still refers to the source here; source_ is destroyed only after this body. After a
  // failed open there is nothing to clear.
  if (open_) ov_clear(&file_);
}

std::unique_ptr<OggStream> OggStream::Open(std::unique_ptr<ByteSource> source, int* error) {
  *error = audio_api::kErrorFileFormat;
  if (!source) {
    *error = audio_api::kErrorFileOpen;
    return nullptr;
  }
  std::unique_ptr<OggStream> stream(new OggStream(std::move(source)));
  // There is no close callback, because source_ owns the byte source and the library must not end
  // its life.
  const ov_callbacks callbacks = {ReadCallback, SeekCallback, nullptr, TellCallback};
  if (ov_open_callbacks(stream->source_.get(), &stream->file_, nullptr, 0, callbacks) != 0) {
    return nullptr;  // ov_open_callbacks cleans up after itself on failure
  }
  stream->open_ = true;
  const vorbis_info* info = ov_info(&stream->file_, -1);
  if (info == nullptr) return nullptr;
  if (info->rate < kMinRate || info->rate > kMaxRate || info->channels < 1) {
    *error = audio_api::kErrorFormat;
    return nullptr;
  }
  stream->rate_ = static_cast<unsigned>(info->rate);
  stream->link_rate_ = stream->rate_;
  stream->channels_ = static_cast<unsigned>(std::min(info->channels, 255));
  const ogg_int64_t total = ov_pcm_total(&stream->file_, -1);
  stream->length_frames_ = total > 0 ? static_cast<std::uint64_t>(total) : 0;
  *error = audio_api::kErrorOk;
  return stream;
}

bool OggStream::Seek(std::uint64_t frame) {
  if (frame > length_frames_) return false;
  if (ov_pcm_seek(&file_, static_cast<ogg_int64_t>(frame)) != 0) return false;
  buffer_.clear();
  buffer_pos_ = 0;
  fraction_ = 0.0;
  position_ = frame;
  ended_ = false;
  return true;
}

bool OggStream::DecodeMore() {
  if (ended_) return false;
  // Drop what was consumed before growing the buffer.
  if (buffer_pos_ > 0) {
    // A frame is two floats, hence the factor 2. Unconsumed frames stay in front, which lets
    // Render interpolate across two decoded blocks.
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(buffer_pos_ * 2));
    buffer_pos_ = 0;
  }
  for (int holes = 0; holes < kMaxHolesInARow;) {
    float** pcm = nullptr;
    int link = 0;
    const long n = ov_read_float(&file_, &pcm, kDecodeFrames, &link);
    if (n == OV_HOLE) {
      ++holes;
      continue;
    }
    if (n <= 0) break;  // the end, or data it cannot read on from
    const vorbis_info* info = ov_info(&file_, link);
    if (info == nullptr || info->channels < 1 || info->rate < kMinRate || info->rate > kMaxRate) {
      break;
    }
    // The links of a chained stream may differ in rate, so Render steps by this one, while Rate()
    // keeps the rate found on opening.
    link_rate_ = static_cast<unsigned>(info->rate);
    // pcm belongs to the library and is valid only until its next call, so the samples are copied
    // now. Mono goes to both sides; channels past the second are dropped.
    const float* left = pcm[0];
    const float* right = info->channels > 1 ? pcm[1] : pcm[0];
    buffer_.reserve(buffer_.size() + static_cast<std::size_t>(n) * 2);
    for (long i = 0; i < n; ++i) {
      buffer_.push_back(Finite(left[i]));
      buffer_.push_back(Finite(right[i]));
    }
    return true;
  }
  ended_ = true;
  return false;
}

bool OggStream::Skip(std::size_t frames) {
  while (frames > 0) {
    if (Available() == 0 && !DecodeMore()) return false;
    const std::size_t n = std::min(frames, Available());
    buffer_pos_ += n;
    position_ += n;
    frames -= n;
  }
  return true;
}

std::size_t OggStream::Render(float* out, std::size_t frames, unsigned out_rate) {
  if (out_rate == 0) return 0;
  std::size_t produced = 0;
  while (produced < frames) {
    // Interpolation wants two frames; at the end of the stream the last one stands for both, so
    // its value is held.
    while (Available() < 2 && DecodeMore()) {
    }
    const std::size_t available = Available();
    if (available == 0) break;
    const float* cur = &buffer_[buffer_pos_ * 2];
    const float* next = available > 1 ? cur + 2 : cur;
    const float t = static_cast<float>(fraction_);
    out[produced * 2] = cur[0] + (next[0] - cur[0]) * t;
    out[produced * 2 + 1] = cur[1] + (next[1] - cur[1]) * t;
    ++produced;
    // From 22050 Hz to 44100 the step is 0.5: the outputs are frame 0, the midpoint to frame 1,
    // then frame 1 itself. From 96000 to 48000 the step is 2, and a frame is skipped each time.
    fraction_ += static_cast<double>(link_rate_) / out_rate;
    const std::size_t advance = static_cast<std::size_t>(fraction_);
    fraction_ -= static_cast<double>(advance);
    if (advance > 0 && !Skip(advance)) break;
  }
  return produced;
}

}  // namespace audio
