// Opens arbitrary bytes as an Ogg Vorbis stream of the audio library and plays some of
// it: from memory, or through file procedures as the renderer's streams read.
#include "audio/byte_source.h"
#include "audio/ogg_stream.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

struct Bytes {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at;
};

void Close(void*) {}
std::uint64_t Length(void* user) { return static_cast<Bytes*>(user)->size; }
std::uint32_t Read(void* buffer, std::uint32_t length, void* user) {
  auto* b = static_cast<Bytes*>(user);
  const std::size_t n = std::min<std::size_t>(length, b->size - b->at);
  if (n == 0) return 0xFFFFFFFFu;
  std::memcpy(buffer, b->data + b->at, n);
  b->at += n;
  return static_cast<std::uint32_t>(n);
}
int Seek(std::uint64_t offset, void* user) {
  auto* b = static_cast<Bytes*>(user);
  if (offset > b->size) return 0;
  b->at = static_cast<std::size_t>(offset);
  return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes bytes{data, size, 0};
  std::unique_ptr<audio::ByteSource> source;
  if (size % 2 == 0) {
    source = std::make_unique<audio::MemorySource>(data, size);
  } else {
    const AudioFileProcs procs = {Close, Length, Read, Seek};
    source = std::make_unique<audio::UserSource>(procs, &bytes);
  }
  int error = 0;
  std::unique_ptr<audio::OggStream> stream = audio::OggStream::Open(std::move(source), &error);
  if (!stream) return 0;

  constexpr std::size_t kBlock = 2048;
  std::vector<float> out(kBlock * 2);
  // A few seconds at the usual rate, then a jump into the middle at other rates.
  for (int i = 0; i < 64; ++i) {
    if (stream->Render(out.data(), kBlock, 44100) < kBlock) break;
  }
  if (stream->Seek(stream->LengthFrames() / 2)) stream->Render(out.data(), kBlock, 22050);
  if (stream->Seek(0)) stream->Render(out.data(), kBlock, 48000);
  return 0;
}
