// Short Ogg Vorbis files for tests, encoded with libvorbisenc: a sine tone of a given length.
#pragma once

#include <string>

namespace test_support {

struct OggToneOptions {
  int rate = 44100;
  int channels = 2;
  double frequency = 440.0;
  double amplitude = 0.5;  // 0..1
};

// `milliseconds` of the tone as the bytes of an Ogg Vorbis file.
std::string OggTone(int milliseconds, const OggToneOptions& options = {});

// Writes OggTone to `path`; false when the file cannot be written.
bool WriteOggTone(const std::string& path, int milliseconds, const OggToneOptions& options = {});

}  // namespace test_support
