#include "engine/utilities/gl_extensions.h"

#include "engine/diagnostics/pipeline_statistics.h"

#include <cstring>

bool GlHasExtension(const char* name) {
  constexpr unsigned kNumExtensions = 0x821D;  // GL_NUM_EXTENSIONS
  constexpr unsigned kExtensions = 0x1F03;     // GL_EXTENSIONS
  using GetIntegerv = void (*)(unsigned, int*);
  using GetStringi = const unsigned char* (*)(unsigned, unsigned);
  const auto getInteger = reinterpret_cast<GetIntegerv>(GlFunction("glGetIntegerv"));
  const auto getString = reinterpret_cast<GetStringi>(GlFunction("glGetStringi"));
  if (name == nullptr || getInteger == nullptr || getString == nullptr) return false;
  int count = 0;
  getInteger(kNumExtensions, &count);
  for (int i = 0; i < count; ++i) {
    const unsigned char* extension = getString(kExtensions, static_cast<unsigned>(i));
    if (extension != nullptr && std::strcmp(reinterpret_cast<const char*>(extension), name) == 0) return true;
  }
  return false;
}
