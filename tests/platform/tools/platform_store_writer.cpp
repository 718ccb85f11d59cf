// Writes values into a settings store, for the store's multi-process tests.
//   platform_store_writer FOLDER PREFIX COUNT [VALUE_BYTES]
// writes COUNT values "<PREFIX>-<i>" (i from 0) under HKCU "Test\Writers", one transaction each,
// each holding "<PREFIX>:<i>" padded to VALUE_BYTES. COUNT 0 writes without end (until killed),
// cycling over 64 names. Exits 0 when done, 1 on the first failed write.
#include "platform/store.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s FOLDER PREFIX COUNT [VALUE_BYTES]\n", argv[0]);
    return 2;
  }
  platform::Store store(argv[1]);
  const std::string prefix = argv[2];
  const long count = std::atol(argv[3]);
  const size_t bytes = argc > 4 ? static_cast<size_t>(std::atol(argv[4])) : 0;
  for (long i = 0; count == 0 || i < count; ++i) {
    const long slot = count == 0 ? i % 64 : i;
    std::string text = prefix + ":" + std::to_string(i);
    if (text.size() < bytes) text.append(bytes - text.size(), 'x');
    const platform::StoreStatus status = store.WriteValue(platform::RootKey::kCurrentUser, "Test\\Writers",
                                                          prefix + "-" + std::to_string(slot),
                                                          platform::StoreValue::String(text));
    if (!status) {
      std::fprintf(stderr, "write %ld failed: %s\n", i, status.message().c_str());
      return 1;
    }
  }
  return 0;
}
