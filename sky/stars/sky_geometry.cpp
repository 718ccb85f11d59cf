#include "sky/stars/sky_geometry.h"

#include <OgreEntity.h>
#include <OgreHardwareBufferManager.h>
#include <OgrePass.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>
#include <OgreTechnique.h>

Ogre::GpuProgramParametersSharedPtr SkyVertexParams(const Ogre::MaterialPtr& material) {
  Ogre::Pass* pass = FirstPass(material);
  return pass != nullptr && pass->hasVertexProgram() ? pass->getVertexProgramParameters()
                                                     : Ogre::GpuProgramParametersSharedPtr();
}

Ogre::GpuProgramParametersSharedPtr SkyVertexParams(Ogre::Entity* entity) {
  if (entity == nullptr || entity->getNumSubEntities() == 0) return Ogre::GpuProgramParametersSharedPtr();
  return SkyVertexParams(entity->getSubEntity(0)->getMaterial());
}

namespace {

Ogre::SubMesh* CreateVertexSubMesh(const Ogre::MeshPtr& mesh, Ogre::RenderOperation::OperationType type,
                                   std::size_t vertices, unsigned short textureSets) {
  Ogre::SubMesh* sub = mesh->createSubMesh();
  sub->useSharedVertices = false;
  sub->operationType = type;
  sub->vertexData = new Ogre::VertexData();
  sub->vertexData->vertexCount = vertices;
  Ogre::VertexDeclaration* decl = sub->vertexData->vertexDeclaration;
  decl->addElement(0, 0, Ogre::VET_FLOAT4, Ogre::VES_POSITION);
  decl->addElement(0, 16, Ogre::VET_UBYTE4_NORM, Ogre::VES_DIFFUSE);
  for (unsigned short set = 0; set < textureSets; ++set) {
    decl->addElement(0, 20 + 8 * set, Ogre::VET_FLOAT2, Ogre::VES_TEXTURE_COORDINATES, set);
  }
  sub->vertexData->vertexBufferBinding->setBinding(
      0, Ogre::HardwareBufferManager::getSingleton().createVertexBuffer(
             decl->getVertexSize(0), vertices, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, false));
  return sub;
}

}  // namespace

Ogre::SubMesh* CreateSpriteSubMesh(const Ogre::MeshPtr& mesh, std::size_t count, unsigned short textureSets) {
  return CreateVertexSubMesh(mesh, Ogre::RenderOperation::OT_TRIANGLE_LIST, 4 * count, textureSets);
}

Ogre::SubMesh* CreatePointSubMesh(const Ogre::MeshPtr& mesh, std::size_t count, unsigned short textureSets) {
  Ogre::SubMesh* sub = CreateVertexSubMesh(mesh, Ogre::RenderOperation::OT_POINT_LIST, count, textureSets);
  sub->indexData->indexStart = 0;
  sub->indexData->indexCount = 0;  // drawn in the order of the vertices
  return sub;
}
