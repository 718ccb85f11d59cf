// Placeholder bodies; scene textures and materials are being written.
#include "engine/scene_loader.h"

TTextureMapTypes::TTextureMapTypes() {}
std::string TTextureMapTypes::GetTemplateName(const std::vector<std::string>&) const { return "Diffuse"; }
std::string TTextureMapTypes::UnitName(const std::string& typeName) { return typeName; }
bool CSceneLoader::LoadTexture(const std::string& requested, std::string& output) {
  output = requested;
  return false;
}
Ogre::TexturePtr CSceneLoader::CreateTextureFromImage(const ScenePack::TextureImage&) { return Ogre::TexturePtr(); }
void CSceneLoader::CreateMaterial(const ScenePack::Material&, const TImageMap&) {}
