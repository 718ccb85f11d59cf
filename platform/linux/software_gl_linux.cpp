#include "platform/software_gl.h"

#include <cstdlib>

namespace platform {

namespace {
constexpr const char* kOptionsVariable = "GALLIVM_PERF";
}  // namespace

std::string PrepareSoftwareGl() {
  if (const char* own = std::getenv(kOptionsVariable)) return own;
  return setenv(kOptionsVariable, kSoftwareTextureFiltering, 1) == 0 ? kSoftwareTextureFiltering : "";
}

}  // namespace platform
