// One Ogg Vorbis stream decoded through libvorbisfile, rendered as stereo float frames
// at the output's rate.
#pragma once

#include "audio/byte_source.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <vorbis/vorbisfile.h>

namespace audio {

class OggStream {
 public:
  // Opens the stream; nullptr with an error code (audio_api::kErrorFileFormat for data
  // that is not Ogg Vorbis, kErrorFormat for a rate or channel count it cannot play).
  static std::unique_ptr<OggStream> Open(std::unique_ptr<ByteSource> source, int* error);
  ~OggStream();
  OggStream(const OggStream&) = delete;
  OggStream& operator=(const OggStream&) = delete;

  unsigned Rate() const { return rate_; }
  unsigned Channels() const { return channels_; }
  // Bytes of one frame of the stream's own 16-bit samples (the unit of positions).
  unsigned FrameBytes() const { return channels_ * 2; }
  std::uint64_t LengthFrames() const { return length_frames_; }
  // Frames of the stream consumed so far.
  std::uint64_t PositionFrames() const { return position_; }
  // Moves to a frame (0..LengthFrames()); false when the stream cannot go there.
  bool Seek(std::uint64_t frame);
  // Writes up to `frames` interleaved stereo frames at `out_rate`; returns how many,
  // fewer only at the end of the stream. Samples are finite.
  std::size_t Render(float* out, std::size_t frames, unsigned out_rate);

 private:
  explicit OggStream(std::unique_ptr<ByteSource> source);
  // Decodes more frames into buffer_; false at the end (or on a fault in the data).
  bool DecodeMore();
  std::size_t Available() const { return buffer_.size() / 2 - buffer_pos_; }
  // Skips `frames` source frames; false when the stream ended first.
  bool Skip(std::size_t frames);

  std::unique_ptr<ByteSource> source_;
  OggVorbis_File file_{};
  bool open_ = false;
  bool ended_ = false;
  unsigned rate_ = 0;
  unsigned channels_ = 0;
  unsigned link_rate_ = 0;
  std::uint64_t length_frames_ = 0;
  std::uint64_t position_ = 0;
  std::vector<float> buffer_;  // decoded stereo frames
  std::size_t buffer_pos_ = 0; // first unconsumed frame in buffer_
  double fraction_ = 0.0;      // between the current and the next frame when resampling
};

}  // namespace audio
