// The scene-pack parse over arbitrary bytes: a pack that parses serializes and parses again
// to the same message.
#include "engine/scene_pack.pb.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ScenePack::Scene scene;
  if (!scene.ParseFromArray(data, static_cast<int>(size))) return 0;
  std::string bytes;
  if (!scene.SerializeToString(&bytes)) std::abort();
  ScenePack::Scene again;
  if (!again.ParseFromString(bytes) || again.SerializeAsString() != bytes) std::abort();
  return 0;
}
