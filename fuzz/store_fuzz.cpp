// The settings store's hive file parser: any text either parses or is refused; what parses
// writes back to a text that parses to the same tree and writes back the same again.
#include "platform/store.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  platform::StoreKey root;
  std::string error;
  if (!platform::ParseStoreText(text, &root, &error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  const std::string written = platform::SerializeStore(root);
  platform::StoreKey again;
  if (!platform::ParseStoreText(written, &again, &error)) std::abort();
  if (again != root) std::abort();
  if (platform::SerializeStore(again) != written) std::abort();
  return 0;
}
