#include "platform/software_gl.h"

#include <cstdlib>

namespace platform {

namespace {
constexpr const char* kOptionsVariable = "GALLIVM_PERF";
}  // namespace

std::string PrepareSoftwareGl() {
  if (const char* own = std::getenv(kOptionsVariable)) return own;
  setenv(kOptionsVariable, kSoftwareTextureFiltering, 0);
  const char* now = std::getenv(kOptionsVariable);
  return now != nullptr ? now : "";
}

}  // namespace platform
