#include "sky/sun/lens_flares.h"

#include "engine/materials/material_utilities.h"
#include "engine/unique_names.h"
#include "services/math/pi.h"
#include "sky/effects/named_constant.h"
#include "engine/materials/material_utilities.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreHardwareBufferManager.h>
#include <OgreMaterialManager.h>
#include <OgreMeshManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>
#include <OgreTechnique.h>
#include <OgreViewport.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr float kDegreesToRadians = math::kRadiansPerDegreeF;
constexpr unsigned char kFlareQueueGroup = 101;

float g_FlareScreenScale = 1.0f;

}  // namespace

float GetFlareScreenScale() { return g_FlareScreenScale; }
void SetFlareScreenScale(float scale) { g_FlareScreenScale = scale; }

float FlareLineAngle(float dx, float dy) {
  const float length = std::sqrt(dx * dx + dy * dy);
  const float sine = length > 0.0f ? -dx / length : -dx;
  const float cosine = length > 0.0f ? dy / length : dy;
  float angle = std::asin(std::clamp(sine, -1.0f, 1.0f));
  if (cosine < 0.0f) angle = angle > 0.0f ? Ogre::Math::PI - angle : -Ogre::Math::PI - angle;
  return angle;
}

float FlareHideFactor(float theta, float minAngle, float maxAngle) {
  // Equal limits make a step at that angle instead of a division by zero.
  if (!(maxAngle > minAngle)) return theta >= minAngle ? 1.0f : 0.0f;
  return std::clamp((theta - minAngle) / (maxAngle - minAngle), 0.0f, 1.0f);
}

Ogre::Vector2 FlareScreenPoint(float sx, float sy, float width, float height, float position) {
  return Ogre::Vector2((1.0f - position) * sx + position * (width - sx),
                       (1.0f - position) * sy + position * (height - sy));
}

float FlareOpacity(float visibility, float alpha, float alphaScale) {
  return std::clamp(visibility * alpha, 0.0f, 1.0f) * alphaScale;
}

// ---- one quad ----------------------------------------------------------------------------

CLensFlareBillBoard::CLensFlareBillBoard(Ogre::SceneManager* manager, float size)
    : halfSize(size), sceneManager(manager) {}

CLensFlareBillBoard::~CLensFlareBillBoard() {
  DestroyEntity();
  if (material) Ogre::MaterialManager::getSingleton().remove(material);
}

void CLensFlareBillBoard::DestroyEntity() {
  if (entity == nullptr) return;
  if (Ogre::SceneNode* node = entity->getParentSceneNode()) node->detachObject(entity);
  if (sceneManager != nullptr) sceneManager->destroyEntity(entity);
  entity = nullptr;
  if (mesh) {
    Ogre::MeshManager::getSingleton().remove(mesh);
    mesh.reset();
  }
}

void CLensFlareBillBoard::CreateMaterial(const std::string& textureName) {
  const std::string name = MakeUniqueName("Billboard");
  CloneMaterial("LensFlaresBillboard", name, "General");
  CloneMaterialProperties("LensFlaresBillboard", name);
  material = FindMaterial(name);
  if (textureName.empty()) return;
  Ogre::Pass* pass = FirstPass(material);
  if (pass != nullptr && pass->getNumTextureUnitStates() > 0) pass->getTextureUnitState(0)->setTextureName(textureName);
}

void CLensFlareBillBoard::Init() {
  bool visible = true;
  if (entity != nullptr) {
    visible = entity->getVisible();
    DestroyEntity();
  }
  if (sceneManager == nullptr) return;

  mesh = Ogre::MeshManager::getSingleton().createManual(MakeUniqueName("CLensFlareBillBoard"), "General");
  Ogre::SubMesh* sub = mesh->createSubMesh();
  sub->useSharedVertices = false;
  sub->operationType = Ogre::RenderOperation::OT_TRIANGLE_LIST;
  sub->vertexData = new Ogre::VertexData();
  sub->vertexData->vertexCount = 4;
  Ogre::VertexDeclaration* declaration = sub->vertexData->vertexDeclaration;
  std::size_t offset = declaration->addElement(0, 0, Ogre::VET_FLOAT3, Ogre::VES_POSITION).getSize();
  declaration->addElement(0, offset, Ogre::VET_FLOAT2, Ogre::VES_TEXTURE_COORDINATES, 0);
  Ogre::HardwareBufferManager& buffers = Ogre::HardwareBufferManager::getSingleton();
  Ogre::HardwareVertexBufferSharedPtr vertices =
      buffers.createVertexBuffer(declaration->getVertexSize(0), 4, Ogre::HardwareBuffer::HBU_DYNAMIC_WRITE_ONLY);
  const float s = halfSize;
  const float data[] = {-s, -s, -1, 0, 0, s, -s, -1, 1, 0, s, s, -1, 1, 1, -s, s, -1, 0, 1};
  vertices->writeData(0, sizeof data, data, true);
  sub->vertexData->vertexBufferBinding->setBinding(0, vertices);
  Ogre::HardwareIndexBufferSharedPtr indices =
      buffers.createIndexBuffer(Ogre::HardwareIndexBuffer::IT_16BIT, 6, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY);
  const uint16_t order[] = {0, 1, 2, 2, 3, 0};
  indices->writeData(0, sizeof order, order, true);
  sub->indexData->indexBuffer = indices;
  sub->indexData->indexCount = 6;
  sub->indexData->indexStart = 0;
  sub->setMaterialName("TestEntity", AnyGroup());
  mesh->_setBounds(Ogre::AxisAlignedBox::BOX_INFINITE, true);
  mesh->_setBoundingSphereRadius(100000.0f);
  mesh->load();

  entity = sceneManager->createEntity(MakeUniqueName("CLensFlareBillBoard"), mesh->getName(), "General");
  sceneManager->getRootSceneNode()->attachObject(entity);
  entity->setRenderQueueGroup(kFlareQueueGroup);
  if (material) {
    entity->getSubEntity(0)->setMaterial(material);
    if (Ogre::Pass* pass = FirstPass(material)) pass->setSceneBlending(Ogre::SBF_SOURCE_ALPHA, Ogre::SBF_ONE);
  }
  entity->setVisible(visible);
}

void CLensFlareBillBoard::SetAlpha(float alpha) {
  Ogre::Pass* pass = FirstPass(material);
  if (pass == nullptr) return;
  if (pass->hasFragmentProgram()) {
    SetNamedConstantIfExists(pass->getFragmentProgramParameters(), "alpha", alpha);
  } else if (pass->getNumTextureUnitStates() > 0) {
    pass->getTextureUnitState(0)->setAlphaOperation(Ogre::LBX_MODULATE, Ogre::LBS_TEXTURE, Ogre::LBS_MANUAL, 1.0f,
                                                    alpha);
  }
}

void CLensFlareBillBoard::UpdateTransform() {
  Ogre::Pass* pass = FirstPass(material);
  if (pass == nullptr || !pass->hasVertexProgram()) return;
  Ogre::GpuProgramParametersSharedPtr params = pass->getVertexProgramParameters();
  const float k = folded ? 0.0f : GetFlareScreenScale();
  Ogre::Matrix4 rotation = Ogre::Matrix4::IDENTITY;
  rotation.makeTransform(Ogre::Vector3::ZERO, Ogre::Vector3::UNIT_SCALE,
                         Ogre::Quaternion(Ogre::Radian(this->rotation), Ogre::Vector3::UNIT_Z));
  Ogre::Matrix4 scale = Ogre::Matrix4::IDENTITY;
  scale.setScale(Ogre::Vector3(k, k, 1.0f));
  if (params && params->_findNamedConstantDefinition("m4Rotation")) params->setNamedConstant("m4Rotation", rotation * scale);
  SetNamedConstantIfExists(params, "position", Ogre::Vector3(screenX, screenY, 0.0f));
}

// ---- the chain ---------------------------------------------------------------------------

CLensFlaresSystem::CLensFlaresSystem(Ogre::SceneManager* manager) : sceneManager(manager) {}

CLensFlaresSystem::~CLensFlaresSystem() {
  for (LensFlare* flare : flares) {
    delete flare->billboard;
    delete flare;
  }
  flares.clear();
  ClearAllParameterLinks();
}

LensFlare* CLensFlaresSystem::AddFlare(const std::string& textureName, float position, float halfSize) {
  auto* flare = new LensFlare();
  flare->position = position;
  flare->size = halfSize;
  flare->billboard = new CLensFlareBillBoard(sceneManager, halfSize);
  flare->billboard->CreateMaterial(textureName);
  flare->billboard->Init();
  flares.push_back(flare);
  return flare;
}

void CLensFlaresSystem::AddToTuningControl(const std::string& prefix, TuningControl* tree) {
  SetTuningControl(tree);
  GetParameter(prefix + "HideAngleMin", 0.5f);
  GetParameter(prefix + "HideAngleMax", 7.0f);
  AddParameterLink(prefix + "HideAngleMin", prefix + "HideAngleMax", [this](float low, float high) {
    hideAngleMin = low * kDegreesToRadians;
    hideAngleMax = high * kDegreesToRadians;
  });
  for (std::size_t i = 0; i < flares.size(); ++i) {
    LensFlare* flare = flares[i];
    char name[64];
    std::snprintf(name, sizeof name, "%sFlare%.02i.", prefix.c_str(), static_cast<int>(i));
    const std::string base = name;
    GetParameter(base + "Size", 200.0f);
    AddParameterLink(base + "Size", [flare](float value) {
      flare->size = value;
      flare->billboard->halfSize = value;
      flare->billboard->Init();
    });
    GetParameter(base + "Position", static_cast<float>(i + 1) * 0.1f);
    AddParameterLink(base + "Position", [flare](float value) { flare->position = value; });
    GetParameter(base + "Alpha", 1.0f);
    AddParameterLink(base + "Alpha", [flare](float value) { flare->alpha = value; });
  }
}

void CLensFlaresSystem::SetWindowScale(float scale) {
  windowScale = scale;
  for (LensFlare* flare : flares) {
    flare->windowScale = scale;
    flare->billboard->halfSize = flare->size;
    flare->billboard->Init();
  }
}

void CLensFlaresSystem::Update(float sunVisibility) {
  if (!active || sceneManager == nullptr) return;
  Ogre::Viewport* viewport = sceneManager->getCurrentViewport();
  if (viewport == nullptr || viewport->getCamera() == nullptr) return;
  const Ogre::Camera* camera = viewport->getCamera();

  const Ogre::Matrix4 viewProjection = camera->getProjectionMatrix() * camera->getViewMatrix();
  const int width = viewport->getActualWidth() - viewport->getActualLeft();
  const int height = viewport->getActualHeight() - viewport->getActualTop();
  SetFlareScreenScale(static_cast<float>(height) / referenceHeight);

  // The sun on the screen, in pixels from the top left corner.
  const Ogre::Vector4 p = viewProjection * Ogre::Vector4(sunPoint.x, sunPoint.y, sunPoint.z, 1.0f);
  const float sx = (p.x / p.w * 0.5f + 0.5f) * static_cast<float>(width);
  const float sy = (0.5f - p.y / p.w * 0.5f) * static_cast<float>(height);
  const float dx = sx - static_cast<float>(width / 2);
  const float dy = sy - static_cast<float>(height / 2);
  const float angle = FlareLineAngle(dx, dy);

  const Ogre::Vector3 toSun = sunPoint - camera->getDerivedPosition();
  const float theta = camera->getDerivedDirection().angleBetween(toSun).valueRadians();
  const float visibility = sunVisibility * FlareHideFactor(theta, hideAngleMin, hideAngleMax);

  for (LensFlare* flare : flares) {
    CLensFlareBillBoard* billboard = flare->billboard;
    if (billboard->entity != nullptr) billboard->entity->setVisible(true);
    const Ogre::Vector2 point =
        FlareScreenPoint(sx, sy, static_cast<float>(width), static_cast<float>(height), flare->position);
    billboard->screenX = point.x;
    billboard->screenY = point.y;
    const float opacity = FlareOpacity(visibility, flare->alpha, alphaScale);
    billboard->SetAlpha(opacity);
    billboard->folded = !(opacity > 0.0f);
    billboard->rotation = angle;
    billboard->UpdateTransform();
  }
}
