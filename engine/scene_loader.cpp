// Placeholder bodies; the loader's core is being written.
#include "engine/scene_loader.h"

double TLoadTimings::Now() { return 0.0; }
TLoadTimings TLoadTimings::Begin() { return TLoadTimings(); }
void TLoadTimings::Mark(TLoadTimings&) {}
void TLoadTimings::Close(TLoadTimings&) {}

CSceneLoader::CSceneLoader() {}
CSceneLoader::~CSceneLoader() = default;
bool CSceneLoader::ResolveTextureVariant(const std::string& requested, std::string& output) {
  output = requested;
  return false;
}
int CSceneLoader::LoadScene(const char*, Ogre::SceneManager*) { return 0; }
void CSceneLoader::BuildScene(const uint8_t*, size_t, Ogre::SceneManager*) {}
void CSceneLoader::ChooseTextureExtensions() {}
