// Placeholder bodies; scene nodes are being written.
#include "engine/scene_loader.h"

uint32_t& SceneLightMaskCounter() {
  static uint32_t counter = 0;
  return counter;
}
Ogre::SceneNode* CSceneLoader::CreateObjectNode(Ogre::SceneManager*, const TGeomObjectMap&,
                                                const ScenePack::GeomObject&) {
  return nullptr;
}
Ogre::SceneNode* CSceneLoader::CreateNode(Ogre::SceneManager*, Ogre::SceneNode*, const ScenePack::ObjectProperties&) {
  return nullptr;
}
Ogre::SceneNode* CSceneLoader::CreateCamera(Ogre::SceneManager*, Ogre::SceneNode*, const ScenePack::Camera&) {
  return nullptr;
}
Ogre::SceneNode* CSceneLoader::CreateLight(Ogre::SceneManager*, Ogre::SceneNode*, const ScenePack::Light&) {
  return nullptr;
}
void CSceneLoader::CreateSpline(Ogre::SceneNode*, const ScenePack::Spline&) {}
Ogre::SceneNode* CSceneLoader::FindParentNode(const std::string&) const { return RootNode; }
