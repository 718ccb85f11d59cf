#include "ogg_writer.h"

#include <algorithm>
#include <cmath>
#include <fstream>

#include <vorbis/vorbisenc.h>

namespace test_support {
namespace {

void AppendPage(const ogg_page& page, std::string* out) {
  out->append(reinterpret_cast<const char*>(page.header), static_cast<size_t>(page.header_len));
  out->append(reinterpret_cast<const char*>(page.body), static_cast<size_t>(page.body_len));
}

}  // namespace

std::string OggTone(int milliseconds, const OggToneOptions& options) {
  vorbis_info info;
  vorbis_info_init(&info);
  if (vorbis_encode_init_vbr(&info, options.channels, options.rate, 0.1f) != 0) {
    vorbis_info_clear(&info);
    return {};
  }
  vorbis_comment comment;
  vorbis_comment_init(&comment);
  vorbis_dsp_state dsp;
  vorbis_analysis_init(&dsp, &info);
  vorbis_block block;
  vorbis_block_init(&dsp, &block);
  ogg_stream_state stream;
  ogg_stream_init(&stream, 1);

  std::string out;
  ogg_page page;
  ogg_packet packet;
  {
    ogg_packet header, header_comment, header_code;
    vorbis_analysis_headerout(&dsp, &comment, &header, &header_comment, &header_code);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &header_comment);
    ogg_stream_packetin(&stream, &header_code);
    while (ogg_stream_flush(&stream, &page) != 0) AppendPage(page, &out);
  }

  const long total = static_cast<long>(options.rate) * milliseconds / 1000;
  const double step = 2.0 * M_PI * options.frequency / options.rate;
  constexpr int kChunk = 1024;
  long written = 0;
  bool end = false;
  bool finished = false;
  while (!end) {
    const long n = std::min<long>(kChunk, total - written);
    if (n > 0) {
      float** buffer = vorbis_analysis_buffer(&dsp, kChunk);
      for (long i = 0; i < n; ++i) {
        const float v = static_cast<float>(options.amplitude * std::sin(step * (written + i)));
        for (int c = 0; c < options.channels; ++c) buffer[c][i] = v;
      }
      vorbis_analysis_wrote(&dsp, static_cast<int>(n));
      written += n;
    } else {
      vorbis_analysis_wrote(&dsp, 0);  // the end of the data
      finished = true;
    }
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
      vorbis_analysis(&block, nullptr);
      vorbis_bitrate_addblock(&block);
      while (vorbis_bitrate_flushpacket(&dsp, &packet) != 0) {
        ogg_stream_packetin(&stream, &packet);
        while (ogg_stream_pageout(&stream, &page) != 0) {
          AppendPage(page, &out);
          if (ogg_page_eos(&page)) end = true;
        }
      }
    }
    if (finished && !end) {
      while (ogg_stream_flush(&stream, &page) != 0) AppendPage(page, &out);
      end = true;
    }
  }

  ogg_stream_clear(&stream);
  vorbis_block_clear(&block);
  vorbis_dsp_clear(&dsp);
  vorbis_comment_clear(&comment);
  vorbis_info_clear(&info);
  return out;
}

bool WriteOggTone(const std::string& path, int milliseconds, const OggToneOptions& options) {
  const std::string bytes = OggTone(milliseconds, options);
  if (bytes.empty()) return false;
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}

}  // namespace test_support
