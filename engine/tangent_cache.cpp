// Placeholder bodies; the tangent cache is being written.
#include "engine/scene_loader.h"

size_t TTangentData::Read(const uint8_t*, const uint8_t*) { return 0; }
void CSceneLoader::ReadTangentCache() {}
