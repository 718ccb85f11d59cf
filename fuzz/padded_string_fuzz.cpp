// Reads length-prefixed, padded strings one after another until the block runs out.
#include "services/files/tfile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t* p = data;
  const uint8_t* end = data + size;
  std::string text;
  while (size_t n = ReadPaddedString(text, p, end)) {
    if (n < 4 || n % 4 != 0 || n > static_cast<size_t>(end - p) || text.size() > n - 4) std::abort();
    p += n;
  }
  return 0;
}
