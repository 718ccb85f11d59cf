#include "sky/stars/constellation_image.h"

#include "services/time/global_timer.h"
#include "sky/effects/named_constant.h"
#include "sky/stars/sky_geometry.h"

#include <OgreEntity.h>
#include <OgreHardwareBufferManager.h>
#include <OgreMeshManager.h>
#include <OgrePass.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>
#include <OgreTechnique.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

uint8_t ColourByte(float value) { return static_cast<uint8_t>(std::min(255.0f, std::max(0.0f, value * 255.0f))); }

}  // namespace

CConstellationImage::TShared& CConstellationImage::Shared() {
  static TShared shared;
  return shared;
}

uint32_t CConstellationImage::PackColour(float alpha, float r, float g, float b) {
  return uint32_t{ColourByte(r)} | uint32_t{ColourByte(g)} << 8 | uint32_t{ColourByte(b)} << 16 |
         uint32_t{ColourByte(alpha)} << 24;
}

CConstellationImage::CConstellationImage(Ogre::SceneManager* manager) : sceneManager(manager) {}

CConstellationImage::~CConstellationImage() {
  if (entity != nullptr && sceneManager != nullptr) {
    if (entity->getParentSceneNode()) entity->getParentSceneNode()->detachObject(entity);
    const Ogre::MeshPtr mesh = entity->getMesh();
    sceneManager->destroyEntity(entity);
    if (mesh) Ogre::MeshManager::getSingleton().remove(mesh);
  }
  if (node != nullptr && sceneManager != nullptr) sceneManager->destroySceneNode(node);
}

void CConstellationImage::PictureAxes(const Ogre::Vector3& direction, float turnAngle, float tiltAngle,
                                      float spinAngle, Ogre::Vector3& d, Ogre::Vector3& right, Ogre::Vector3& up) {
  d = direction.normalisedCopy();
  const Ogre::Vector3 z = Ogre::Vector3::UNIT_Z;
  if (std::fabs(d.z) > 0.99999f) {
    right = Ogre::Vector3::UNIT_X;
    up = Ogre::Vector3::UNIT_Y;
  } else {
    right = d.crossProduct(z).normalisedCopy();
    up = d.crossProduct(right).normalisedCopy();
  }
  const Ogre::Quaternion aboutZ(Ogre::Radian(turnAngle), z);
  d = aboutZ * d;
  right = aboutZ * right;
  up = aboutZ * up;
  const Ogre::Quaternion aboutRight(Ogre::Radian(tiltAngle), right);
  d = aboutRight * d;
  up = aboutRight * up;
  d.normalise();
  const Ogre::Quaternion aboutD(Ogre::Radian(spinAngle), d);
  right = aboutD * right;
  up = aboutD * up;
}

void CConstellationImage::UpdateGeometry() {
  if (!ready || entity == nullptr) return;
  Ogre::Vector3 d, right, up;
  PictureAxes(direction, turn, tilt, spin, d, right, up);
  const float w = scale * width, h = scale * height;
  const uint32_t colour = Shared().colour;

  const Ogre::MeshPtr& mesh = entity->getMesh();
  if (!mesh || mesh->getNumSubMeshes() == 0 || vertices.empty()) return;
  Ogre::SubMesh* sub = mesh->getSubMesh(0);
  auto& buffers = Ogre::HardwareBufferManager::getSingleton();
  if (sub->useSharedVertices || sub->vertexData == nullptr) {
    sub->useSharedVertices = false;
    sub->vertexData = new Ogre::VertexData();
    Ogre::VertexDeclaration* decl = sub->vertexData->vertexDeclaration;
    decl->addElement(0, 0, Ogre::VET_FLOAT3, Ogre::VES_POSITION);
    decl->addElement(0, 12, Ogre::VET_FLOAT2, Ogre::VES_TEXTURE_COORDINATES, 0);
    decl->addElement(0, 20, Ogre::VET_UBYTE4_NORM, Ogre::VES_DIFFUSE);
  }
  Ogre::VertexData* data = sub->vertexData;
  Ogre::HardwareVertexBufferSharedPtr vertexBuffer =
      data->vertexBufferBinding->isBufferBound(0) ? data->vertexBufferBinding->getBuffer(0) : nullptr;
  if (!vertexBuffer || vertexBuffer->getNumVertices() < vertices.size()) {
    vertexBuffer = buffers.createVertexBuffer(24, vertices.size(), Ogre::HardwareBuffer::HBU_DYNAMIC_WRITE_ONLY);
    data->vertexBufferBinding->setBinding(0, vertexBuffer);
  }
  data->vertexCount = vertices.size();
  std::vector<uint8_t> bytes(vertices.size() * 24);
  for (std::size_t i = 0; i < vertices.size(); ++i) {
    const TVertex& v = vertices[i];
    const Ogre::Vector3 p = d + right * (v.x * w) + up * (v.y * h);
    const float values[5] = {p.x, p.y, p.z, mirror ? 1.0f - v.u : v.u, v.v};
    std::memcpy(&bytes[i * 24], values, 20);
    std::memcpy(&bytes[i * 24 + 20], &colour, 4);
  }
  vertexBuffer->writeData(0, bytes.size(), bytes.data(), true);

  if (!indices.empty()) {
    if (!sub->indexData->indexBuffer || sub->indexData->indexBuffer->getNumIndexes() < indices.size()) {
      sub->indexData->indexBuffer = buffers.createIndexBuffer(Ogre::HardwareIndexBuffer::IT_16BIT, indices.size(),
                                                              Ogre::HardwareBuffer::HBU_DYNAMIC_WRITE_ONLY);
    }
    sub->indexData->indexBuffer->writeData(0, indices.size() * sizeof(uint16_t), indices.data(), true);
  }
  sub->indexData->indexStart = 0;
  sub->indexData->indexCount = indices.size();
  sub->operationType = Ogre::RenderOperation::OT_TRIANGLE_LIST;
  Ogre::AxisAlignedBox box;
  box.setInfinite();
  mesh->_setBounds(box, false);
}

void CConstellationImage::UpdateCameraDirection(const Ogre::Vector3& cameraDirection, bool isFixed) {
  fixed = isFixed;
  SetNamedConstantIfExists(SkyVertexParams(entity), "v3CameraDir", cameraDirection);
  UpdateFixedBrightness();
}

void CConstellationImage::UpdateFixedBrightness() {
  CGlobalTimer* timer = CGlobalTimer::getSingletonPtr();
  UpdateFixedBrightness(timer ? timer->Delta : 0.0f);
}

void CConstellationImage::UpdateFixedBrightness(float step) {
  const TShared& shared = Shared();
  const float target = fixed ? shared.maxBrightness : shared.minBrightness;
  if (fixedBrightness == target) return;
  // A time of zero or less (or not a number) means no animation: the floor jumps.
  if (shared.animationTime > 0.0f) {
    const float change = speed * step / shared.animationTime * (shared.maxBrightness - shared.minBrightness);
    fixedBrightness += fixed ? change : -change;
    fixedBrightness = std::min(shared.maxBrightness, std::max(shared.minBrightness, fixedBrightness));
  } else {
    fixedBrightness = target;
  }
  SetNamedConstantIfExists(SkyVertexParams(entity), "fixedBrightness", fixedBrightness);
}

void CConstellationImage::UpdateBrightnessParams() {
  const TShared& shared = Shared();
  SetNamedConstantIfExists(SkyVertexParams(entity), "brightnessParams",
                           Ogre::Vector4(shared.minBrightness, shared.maxBrightness, shared.minBrightnessAngle,
                                         shared.maxBrightnessAngle));
}
