// Placeholder bodies; scene meshes are being written.
#include "engine/scene_loader.h"

TVertexLayout::TVertexLayout(uint32_t) {}
void CSceneLoader::CreateEntity(Ogre::SceneManager*, Ogre::SceneNode*, const ScenePack::GeomObject&) {}
Ogre::MeshPtr CSceneLoader::CreateMesh(Ogre::MeshPtr& mesh, Ogre::SceneManager*, const std::string&,
                                       const ScenePack::MeshFrame&) {
  return mesh;
}
Ogre::MeshPtr CSceneLoader::CreateMorphMesh(Ogre::MeshPtr& mesh, const std::string&, const ScenePack::GeomObject&) {
  return mesh;
}
Ogre::SubMesh* CSceneLoader::CreateSubMesh(const std::string&, const Ogre::MeshPtr&, const ScenePack::Mesh&,
                                           Ogre::Vector3&, Ogre::Vector3&, std::vector<uint8_t>&) {
  return nullptr;
}
Ogre::SubMesh* CSceneLoader::CreateMorphSubMesh(const std::string&, const Ogre::MeshPtr&, const ScenePack::Mesh&,
                                                Ogre::Vector3&, Ogre::Vector3&) {
  return nullptr;
}
bool CSceneLoader::GenerateTangents(const ScenePack::Mesh&) { return false; }
void CSceneLoader::RegisterMeshBones(const ScenePack::Mesh&, const std::string&) {}
