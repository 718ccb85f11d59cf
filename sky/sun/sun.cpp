#include "sky/sun/sun.h"

#include "engine/geometry/geometry.h"
#include "engine/materials/material_utilities.h"
#include "engine/unique_names.h"
#include "services/context/context.h"
#include "engine/utilities/engine_utilities.h"
#include "services/scene_pack/scene_pack_contract.h"
#include "services/time/global_timer.h"
#include "engine/materials/material_utilities.h"
#include "sky/sun/lens_flares.h"
#include "sky/sun/solar_position.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreHardwareBufferManager.h>
#include <OgreHardwareOcclusionQuery.h>
#include <OgreLight.h>
#include <OgreMeshManager.h>
#include <OgreRenderSystem.h>
#include <OgreRoot.h>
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

const char* const kBillboardName = pack::kSunBillboard;
const char kTestEntityName[] = "SunTestEntity";
constexpr int kFlareCount = 17;
constexpr float kFlareHalfSize = 256.0f;
constexpr unsigned char kSunQueueGroup = 45;
constexpr unsigned short kSunQueuePriority = 50;
// The billboard's scale at every scale point when the tuning file gives none.
const float kScaleFactorDefault = 7000.0f;

// The camera-motion terms of the last update: one pair for the process (every window).
bool g_HasCameraTerms = false;
float g_LastDirectionTerm = 0.0f;
float g_LastUpTerm = 0.0f;

Ogre::RenderSystem* CurrentRenderSystem() {
  Ogre::Root* root = Ogre::Root::getSingletonPtr();
  return root != nullptr ? root->getRenderSystem() : nullptr;
}

}  // namespace

CSun::CSun(const TContext* sceneContext)
    : CTuningControlListener(sceneContext->tuning),
      rotationAngle(Ogre::Math::UnitRandom() * 100.0f),
      context(sceneContext),
      scaleFactor(sceneContext->scaleController, sceneContext->tuning, "Sun", {"ScaleFactor"}, &kScaleFactorDefault) {}

CSun::~CSun() {
  DestroyTestEntity();
  if (Ogre::RenderSystem* system = CurrentRenderSystem()) {
    for (auto& [viewport, test] : pointQueries) {
      for (Ogre::HardwareOcclusionQuery* query : test.Queries) system->destroyHardwareOcclusionQuery(query);
    }
  }
  pointQueries.clear();
  if (context->sceneManager != nullptr) {
    if (light != nullptr) context->sceneManager->destroyLight(light);
    if (lightNode != nullptr) context->sceneManager->destroySceneNode(lightNode);
  }
  light = nullptr;
  lightNode = nullptr;
  lensFlares.reset();
  ClearAllParameterLinks();
}

void CSun::Init() {
  Ogre::SceneManager* scene = context->sceneManager;
  if (scene == nullptr || !scene->hasEntity(kBillboardName)) {
    LogMessage(FormatString("%s: No entity %s: the scene has no sun.", __PRETTY_FUNCTION__, kBillboardName));
    node = nullptr;
    active = false;
    return;
  }
  billboard = scene->getEntity(kBillboardName);
  node = billboard->getParentSceneNode();

  light = scene->createLight("Sun");
  light->setType(Ogre::Light::LT_DIRECTIONAL);
  // A directional light shines along its node's -Z axis.
  lightNode = scene->getRootSceneNode()->createChildSceneNode();
  lightNode->attachObject(light);

  billboardDiagonal = billboard->getBoundingBox().getSize().length() / std::sqrt(2.0f);

  if (billboard->getNumSubEntities() > 0) {
    CloneMaterialProperties(billboard->getSubEntity(0)->getMaterialName(), "Sun");
    billboard->setMaterialName("Sun", AnyGroup());
  }
  if (Ogre::Pass* pass = FirstPass(billboard)) {
    pass->setSceneBlending(Ogre::SBF_SOURCE_ALPHA, Ogre::SBF_ONE);
    pass->setDepthCheckEnabled(false);
    pass->setDepthWriteEnabled(false);
    // The billboard turns to the camera; whichever side a scene pack made its front, it
    // shows (a copied one-sided culling would hide it).
    pass->setCullingMode(Ogre::CULL_NONE);
  }
  billboard->setRenderQueueGroupAndPriority(kSunQueueGroup, kSunQueuePriority);

  CreateTestEntity();

  lensFlares = std::make_unique<CLensFlaresSystem>(scene);
  for (int i = 0; i < kFlareCount; ++i) {
    char texture[32];
    std::snprintf(texture, sizeof texture, "Flare%02i.jpg", i);
    lensFlares->AddFlare(texture, static_cast<float>(i) * 0.1f, kFlareHalfSize);
  }
  lensFlares->AddToTuningControl("Sun.LensFlares.", context->tuning);

  rays.Init(scene, context->tuning);
  AddToTuning();

  if (node != nullptr) {
    lensFlares->active = true;
    node->setVisible(true, true);
    active = true;
  }
  PlaceAtSubsolarPoint();
}

void CSun::AddToTuning() {
  GetParameter("Sun.ScaleFactor", 20.0f);
  GetParameter("Sun.RaysRotationSpeed", 1.0f);
  GetParameter("Sun.Rotation.SpeedOnCameraMove", 3.0f);
  AddParameterLink("Sun.Rotation.SpeedOnCameraMove", [this](float value) { speedOnCameraMove = value; });
  GetParameter("Sun.Rotation.Noise.NoiseFreq", 1.1f);
  GetParameter("Sun.Rotation.Noise.NoiseScale", 0.2f);
  GetParameter("Sun.Rotation.Noise.NoiseStr", 0.2f);
  GetParameter("Sun.Rotation.Noise.Speed", 0.2f);
  AddParameterLink("Sun.Rotation.Noise.NoiseFreq", "Sun.Rotation.Noise.NoiseScale", "Sun.Rotation.Noise.NoiseStr",
                   "Sun.Rotation.Noise.Speed", [this](float frequency, float scale, float strength, float speed) {
                     noiseFreq = frequency;
                     noiseScale = scale;
                     noiseStrength = strength;
                     noiseSpeed = speed;
                   });
}

void CSun::DestroyTestEntity() {
  Ogre::SceneManager* scene = context->sceneManager;
  if (testEntity != nullptr && scene != nullptr) {
    Ogre::MeshPtr mesh = testEntity->getMesh();
    scene->destroyEntity(testEntity);
    if (mesh) Ogre::MeshManager::getSingleton().remove(mesh);
  }
  testEntity = nullptr;
}

void CSun::CreateTestEntity() {
  Ogre::SceneManager* scene = context->sceneManager;
  if (scene == nullptr) return;
  if (scene->hasEntity(kTestEntityName)) {
    Ogre::Entity* old = scene->getEntity(kTestEntityName);
    Ogre::MeshPtr mesh = old->getMesh();
    if (old == testEntity) testEntity = nullptr;
    scene->destroyEntity(old);
    if (mesh) Ogre::MeshManager::getSingleton().remove(mesh);
  }
  DestroyTestEntity();
  if (!createTestEntity) return;

  const std::size_t count = static_cast<std::size_t>(testSpokes) * static_cast<std::size_t>(testPointsPerSpoke);
  Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual(MakeUniqueName(kTestEntityName), "General");
  Ogre::SubMesh* sub = mesh->createSubMesh();
  sub->useSharedVertices = false;
  sub->operationType = Ogre::RenderOperation::OT_POINT_LIST;
  sub->vertexData = new Ogre::VertexData();
  sub->vertexData->vertexCount = count;
  Ogre::VertexDeclaration* declaration = sub->vertexData->vertexDeclaration;
  declaration->addElement(0, 0, Ogre::VET_FLOAT3, Ogre::VES_POSITION);
  Ogre::HardwareVertexBufferSharedPtr buffer = Ogre::HardwareBufferManager::getSingleton().createVertexBuffer(
      declaration->getVertexSize(0), count, Ogre::HardwareBuffer::HBU_DYNAMIC_WRITE_ONLY);
  testPoints.assign(count, Ogre::Vector3::ZERO);
  const std::vector<float> zeros(count * 3, 0.0f);
  buffer->writeData(0, zeros.size() * sizeof(float), zeros.data(), true);
  sub->vertexData->vertexBufferBinding->setBinding(0, buffer);
  sub->indexData->indexCount = 0;
  sub->setMaterialName("TestEntity", AnyGroup());
  mesh->_setBounds(Ogre::AxisAlignedBox::BOX_INFINITE, true);
  mesh->_setBoundingSphereRadius(100000.0f);
  mesh->load();
  // Not attached: only the occlusion test draws it.
  testEntity = scene->createEntity(MakeUniqueName("LensFlares"), mesh->getName(), "General");
}

void CSun::PlaceAtSubsolarPoint() {
  float latitude = 0.0f;
  float longitude = 0.0f;
  ComputeSubsolarPoint(0.0, latitude, longitude);
  position = LatLongToVector(latitude, longitude, kSunDistance);
  if (node != nullptr) node->setPosition(position);
  if (lightNode != nullptr) {
    lightNode->setDirection(node != nullptr ? -node->getPosition().normalisedCopy() : Ogre::Vector3::NEGATIVE_UNIT_Y,
                            Ogre::Node::TS_WORLD);
  }
}

bool CSun::FarPlaneDisc(const Ogre::Camera* camera, Ogre::Vector3& centre, float& radius,
                        Ogre::Vector3& direction) const {
  if (camera == nullptr) return false;
  const Ogre::Vector3 eye = camera->getDerivedPosition();
  const float far = 0.99f * camera->getFarClipDistance();
  const Ogre::Vector3 toSun = position - eye;
  const float distance = toSun.length();
  if (!(distance > 0.0f)) return false;
  direction = toSun / distance;
  centre = eye + direction * far;
  radius = sunRadius * far / distance;
  return true;
}

void CSun::Update(float raysSpeed) {
  rays.SetSpeed(raysSpeed);
  if (!active || node == nullptr) return;

  // The disc's radius: the rays stand on its rim. Without rays, a quarter of the
  // billboard's half-size, where the sun texture draws its disc.
  float rim = billboardDiagonal / 8.0f;
  if (!rays.rays.empty()) {
    float sum = 0.0f;
    for (const SunRay* ray : rays.rays) {
      const Ogre::SceneNode* rayNode = ray->entity != nullptr ? ray->entity->getParentSceneNode() : nullptr;
      if (rayNode != nullptr) sum += rayNode->getPosition().length();
    }
    rim = sum / static_cast<float>(rays.rays.size());
  }
  sunRadius = rim * scaleFactor.Value;
  node->setScale(scaleFactor.Value, 1.0f, scaleFactor.Value);
  billboard->getMesh()->_setBounds(Ogre::AxisAlignedBox::BOX_INFINITE, true);

  PlaceAtSubsolarPoint();

  const Ogre::Camera* camera = context->camera;
  if (camera == nullptr) return;
  const Ogre::Vector3 eye = camera->getDerivedPosition();
  const Ogre::Vector3 d = (position - eye).normalisedCopy();
  const Ogre::Vector3 up = camera->getDerivedUp();
  const Ogre::Vector3 x = d.crossProduct(up).normalisedCopy();
  const Ogre::Vector3 z = x.crossProduct(d).normalisedCopy();
  // The billboard's normal (local Y) towards the camera, its local Z up the screen.
  node->setOrientation(Ogre::Quaternion(-x, -d, z));

  // Spin by noise and by the camera's motion.
  const CGlobalTimer* global = CGlobalTimer::getSingletonPtr();
  noiseTime += (global != nullptr ? global->Delta : 0.0f) * rays.timer.Speed;
  const TNoiseParams noise{noiseFreq, noiseScale, noiseStrength, noiseStrength, noiseStrength};
  rotationAngle += DisplaceByNoise(Ogre::Vector3(0.0f, position.y, position.z), noiseTime, noise).x * noiseSpeed;
  const float directionTerm = camera->getDerivedDirection().dotProduct(d);
  const float upTerm = up.dotProduct(d);
  if (!g_HasCameraTerms) {
    g_LastDirectionTerm = directionTerm;
    g_LastUpTerm = upTerm;
    g_HasCameraTerms = true;
  }
  rotationAngle += ((directionTerm - g_LastDirectionTerm) + (upTerm - g_LastUpTerm)) * 0.5f * speedOnCameraMove;
  g_LastDirectionTerm = directionTerm;
  g_LastUpTerm = upTerm;
  node->rotate(Ogre::Vector3::UNIT_Y, Ogre::Radian(rotationAngle), Ogre::Node::TS_LOCAL);

  if (disabled) return;
  Ogre::Vector3 centre;
  Ogre::Vector3 direction;
  float radius = 0.0f;
  if (!FarPlaneDisc(camera, centre, radius, direction)) return;
  UpdateTestPoints(centre, z * radius, direction);
  if (feedFlares && lensFlares) lensFlares->sunPoint = centre;
}

void CSun::UpdateTestPoints(const Ogre::Vector3& centre, const Ogre::Vector3& spoke, const Ogre::Vector3& axis) {
  if (testEntity == nullptr) return;
  const Ogre::MeshPtr& mesh = testEntity->getMesh();
  if (!mesh || mesh->getNumSubMeshes() == 0) return;
  Ogre::VertexData* data = mesh->getSubMesh(0)->vertexData;
  Ogre::HardwareVertexBufferSharedPtr buffer = data->vertexBufferBinding->getBuffer(0);
  auto* out = static_cast<float*>(buffer->lock(Ogre::HardwareBuffer::HBL_DISCARD));
  std::size_t k = 0;
  for (int i = 0; i < testSpokes; ++i) {
    const Ogre::Quaternion turn(Ogre::Degree(-(360.0f / static_cast<float>(testSpokes)) * static_cast<float>(i)), axis);
    const Ogre::Vector3 v = turn * spoke;
    for (int j = 1; j <= testPointsPerSpoke; ++j) {
      const Ogre::Vector3 p = centre + v * static_cast<float>(j) / static_cast<float>(testPointsPerSpoke);
      if (k < testPoints.size()) testPoints[k++] = p;
      *out++ = p.x;
      *out++ = p.y;
      *out++ = p.z;
    }
  }
  buffer->unlock();
}

void CSun::UpdateVisibility(const Ogre::Sphere& moon) {
  if (disabled || !active || node == nullptr) return;
  const Ogre::Camera* camera = context->camera;
  Ogre::Vector3 centre;
  Ogre::Vector3 direction;
  float radius = 0.0f;
  if (!FarPlaneDisc(camera, centre, radius, direction)) return;

  const float measured = std::clamp(GetVisibility(centre, radius), 0.0f, 1.0f);
  visibility[-1] = measured;

  for (SunRay* ray : rays.rays) ray->UpdateVisibility(camera, centre, radius, context->earthSphere, moon, -1);
  std::size_t seen = 0;
  for (const SunRay* ray : rays.rays) {
    if (ray->visibleMask != 0 && ray->enabled) ++seen;
  }
  // Without rays the disc's own measure stands.
  const float fraction =
      rays.rays.empty() ? 1.0f : static_cast<float>(seen) / static_cast<float>(rays.rays.size());
  const float alpha = std::min(fraction, GetTotalAlpha());
  for (SunRay* ray : rays.rays) ray->UpdatePlacement(centre, radius, alpha, noiseTime, 1.0f);
  visibility[-1] = std::min(fraction, measured);
}

CSun::TPointTest* CSun::PointTestOf(const Ogre::Viewport* viewport) {
  const auto found = pointQueries.find(viewport);
  if (found != pointQueries.end()) return &found->second;
  Ogre::RenderSystem* system = CurrentRenderSystem();
  if (system == nullptr || testEntity == nullptr || testPoints.empty()) return nullptr;
  TPointTest& test = pointQueries[viewport];
  for (std::size_t i = 0; i < testPoints.size(); ++i) test.Queries.push_back(system->createHardwareOcclusionQuery());
  return &test;
}

float CSun::GetTotalAlpha() const {
  float total = 0.0f;
  for (const auto& entry : visibility) total += entry.second;
  return std::clamp(total, 0.0f, 1.0f);
}

float CSun::GetVisibility(const Ogre::Vector3& centre, float radius) {
  Ogre::SceneManager* scene = context->sceneManager;
  if (!active || scene == nullptr) return 0.0f;
  Ogre::Viewport* viewport = scene->getCurrentViewport();
  if (viewport == nullptr || viewport->getCamera() == nullptr) return 0.0f;
  if (testEntity == nullptr) return 1.0f;
  const Ogre::Camera* camera = viewport->getCamera();
  if (!camera->isVisible(Ogre::Sphere(centre, radius))) return 0.0f;
  TPointTest* test = PointTestOf(viewport);
  if (test == nullptr) return 0.0f;

  // The counts of the viewport's last test: read a frame late, so nothing waits for the GPU.
  float fraction = 0.0f;
  if (test->Issued) {
    unsigned int visible = 0;
    for (Ogre::HardwareOcclusionQuery* query : test->Queries) {
      unsigned int samples = 0;
      query->pullOcclusionQuery(&samples);
      if (samples != 0) ++visible;
    }
    fraction = test->OnScreen != 0 ? static_cast<float>(visible) / static_cast<float>(test->OnScreen) : 0.0f;
  }

  // The test for the viewport's next frame. All of the points that fall on the screen count;
  // each passes when it lies in front of everything drawn so far.
  const Ogre::Matrix4 viewProjection = camera->getProjectionMatrix() * camera->getViewMatrix();
  test->OnScreen = 0;
  for (const Ogre::Vector3& p : testPoints) {
    const Ogre::Vector4 clip = viewProjection * Ogre::Vector4(p.x, p.y, p.z, 1.0f);
    if (clip.w > 0.0f && std::fabs(clip.x) <= clip.w && std::fabs(clip.y) <= clip.w) ++test->OnScreen;
  }
  Ogre::SubEntity* points = testEntity->getSubEntity(0);
  Ogre::Pass* pass = FirstPass(testEntity);
  Ogre::VertexData* data = testEntity->getMesh()->getSubMesh(0)->vertexData;
  if (pass != nullptr && data != nullptr) {
    pass->setDepthCheckEnabled(true);
    const std::size_t start = data->vertexStart;
    const std::size_t count = data->vertexCount;
    for (std::size_t i = 0; i < test->Queries.size() && i < count; ++i) {
      data->vertexStart = start + i;
      data->vertexCount = 1;
      test->Queries[i]->beginOcclusionQuery();
      scene->manualRender(points, pass, viewport, camera->getViewMatrix(), camera->getProjectionMatrix(), false,
                          true, true, nullptr);
      test->Queries[i]->endOcclusionQuery();
    }
    data->vertexStart = start;
    data->vertexCount = count;
    test->Issued = true;
  }
  return std::min(fraction, 1.0f);
}
