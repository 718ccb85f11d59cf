// Scene nodes of a pack's objects with their node animations, cameras from projection
// matrices, lights with their light masks, and spline paths.
#include "engine/scene_pack/scene_loader.h"

#include "engine/geometry/spline.h"
#include "engine/geometry/transform_parts.h"
#include "services/log/log_line.h"
#include "services/text/printable_text.h"

#include <OgreAnimation.h>
#include <OgreAnimationTrack.h>
#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreKeyFrame.h>
#include <OgreLight.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <algorithm>
#include <cmath>
#include <set>

namespace {

constexpr char kSceneRootName[] = "Scene Root";
constexpr float kSingleEpsilon = 1.1920929e-7f;
constexpr uint32_t kLightMaskBits = 32;

// The engine matrix of a pack matrix: the element of row r, column c is value 4c + r. False
// when the matrix has fewer than 16 values (then `out` is the identity).
bool ReadPackMatrix(const ScenePack::Matrix& matrix, Ogre::Matrix4& out) {
  out = Ogre::Matrix4::IDENTITY;
  if (matrix.values_size() < 16) return false;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) out[r][c] = matrix.values(4 * c + r);
  }
  return true;
}

bool IsFinite(const Ogre::Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The affine transform of a frame's matrix: its first three rows; the fourth is (0, 0, 0, 1).
// A matrix that is too short, or holds values that are no finite numbers, is logged and
// read as the identity.
Ogre::Affine3 FrameTransform(const ScenePack::MatrixFrame& frame, const std::string& objectName) {
  Ogre::Matrix4 matrix;
  if (!ReadPackMatrix(frame.matrix(), matrix)) {
    LogMessage(FormatString("WARNING: Matrix of '%s' at %d ms has %d values; the identity is used.",
                            PrintableText(objectName).c_str(), frame.time(), frame.matrix().values_size()));
  } else if (!std::all_of(matrix[0], matrix[0] + 16, [](Ogre::Real v) { return std::isfinite(v); })) {
    LogMessage(FormatString("WARNING: Matrix of '%s' at %d ms holds values that are no numbers; the identity is used.",
                            PrintableText(objectName).c_str(), frame.time()));
    matrix = Ogre::Matrix4::IDENTITY;
  }
  return Ogre::Affine3(matrix);
}

// The position, scale and orientation of a frame's matrix. A matrix that has none (one
// that flattens space: the engine refuses the positions it would give) is logged and read
// as the identity.
void FrameParts(const ScenePack::MatrixFrame& frame, const std::string& objectName, Ogre::Vector3& position,
                Ogre::Vector3& scale, Ogre::Quaternion& orientation) {
  if (DecomposeTransform(FrameTransform(frame, objectName), position, scale, orientation)) return;
  LogMessage(FormatString("WARNING: Matrix of '%s' at %d ms gives no placement; the identity is used.",
                          PrintableText(objectName).c_str(), frame.time()));
}

// The rest transform of an object: its first matrix frame, the identity without one.
Ogre::Affine3 RestTransform(const ScenePack::ObjectProperties& properties) {
  if (properties.matrixframe_size() == 0) return Ogre::Affine3::IDENTITY;
  return FrameTransform(properties.matrixframe(0), properties.name());
}

// The node of `object`; `chain` holds the objects whose nodes are being built on the way
// down to it, so that a parent chain that loops back is caught instead of recursing.
Ogre::SceneNode* CreateObjectNodeInChain(CSceneLoader& loader, Ogre::SceneManager* sceneManager,
                                         const CSceneLoader::TGeomObjectMap& objects,
                                         const ScenePack::GeomObject& object, std::set<std::string>& chain) {
  const ScenePack::ObjectProperties& properties = object.object();
  const std::string& name = properties.name();
  const std::string& parentName = properties.parentname();
  Ogre::SceneNode* parent = nullptr;

  const auto parentObject =
      parentName == kSceneRootName ? objects.end() : objects.find(parentName);
  if (parentObject != objects.end()) {
    const auto stored = loader.NodesByName.find(parentName);
    if (stored != loader.NodesByName.end()) {
      parent = stored->second;
    } else if (parentName == name || chain.count(parentName) != 0) {
      // The chain of parents comes back to an object on the way: this one hangs under the
      // root instead.
      LogMessage(FormatString("WARNING: Parents of '%s' loop back to '%s'; it is placed under the scene root.",
                              PrintableText(name).c_str(), PrintableText(parentName).c_str()));
    } else {
      chain.insert(name);
      parent = CreateObjectNodeInChain(loader, sceneManager, objects, *parentObject->second, chain);
      chain.erase(name);
      if (parent == nullptr) return nullptr;
    }
  }
  if (parent == nullptr) {
    parent = loader.RootNode;
    if (parent == nullptr) return nullptr;
  }

  Ogre::SceneNode* node = loader.CreateNode(sceneManager, parent, properties);
  loader.NodesByName[node->getName()] = node;
  return node;
}

}  // namespace

uint32_t& SceneLightMaskCounter() {
  static uint32_t counter = 0;
  return counter;
}

Ogre::SceneNode* CSceneLoader::CreateObjectNode(Ogre::SceneManager* sceneManager, const TGeomObjectMap& objects,
                                                const ScenePack::GeomObject& object) {
  std::set<std::string> chain;
  return CreateObjectNodeInChain(*this, sceneManager, objects, object, chain);
}

Ogre::SceneNode* CSceneLoader::CreateNode(Ogre::SceneManager* sceneManager, Ogre::SceneNode* parent,
                                          const ScenePack::ObjectProperties& properties) {
  const std::string& name = properties.name();
  if (sceneManager->hasSceneNode(name)) {
    LogMessage(FormatString("WARNING: Duplicate node '%s'.", PrintableText(name).c_str()));
    return sceneManager->getSceneNode(name);
  }
  if (parent == nullptr) parent = sceneManager->getRootSceneNode();
  Ogre::SceneNode* node = parent->createChildSceneNode(name, Ogre::Vector3::ZERO, Ogre::Quaternion::IDENTITY);
  // The initial state is the identity, so that the animation's keys are the whole transform.
  node->setInitialState();

  Ogre::Vector3 position = Ogre::Vector3::ZERO;
  Ogre::Vector3 scale = Ogre::Vector3::UNIT_SCALE;
  Ogre::Quaternion orientation = Ogre::Quaternion::IDENTITY;
  if (properties.matrixframe_size() > 0) FrameParts(properties.matrixframe(0), name, position, scale, orientation);
  node->setPosition(position);
  node->setScale(scale);
  node->setOrientation(orientation);

  const int frames = properties.matrixframe_size();
  if (frames <= 1) return node;

  const std::string animationName = name + "_anim";
  if (sceneManager->hasAnimation(animationName)) return node;

  const float length = static_cast<float>(properties.matrixframe(frames - 1).time()) / 1000.0f;
  Ogre::Animation* animation = sceneManager->createAnimation(animationName, length);
  animation->setInterpolationMode(Ogre::Animation::IM_LINEAR);
  Ogre::NodeAnimationTrack* track = animation->createNodeTrack(0, node);
  Ogre::UserObjectBindings& bindings = node->getUserObjectBindings();
  bindings.setUserAny("AnimStartTime", Ogre::Any(static_cast<uint32_t>(properties.animtimestart())));
  bindings.setUserAny("AnimEndTime", Ogre::Any(static_cast<uint32_t>(properties.animtimeend())));
  for (const ScenePack::MatrixFrame& frame : properties.matrixframe()) {
    Ogre::TransformKeyFrame* key = track->createNodeKeyFrame(static_cast<float>(frame.time()) / 1000.0f);
    FrameParts(frame, name, position, scale, orientation);
    key->setTranslate(position);
    key->setScale(scale);
    key->setRotation(orientation);
  }
  return node;
}

Ogre::SceneNode* CSceneLoader::CreateCamera(Ogre::SceneManager* sceneManager, Ogre::SceneNode* parent,
                                            const ScenePack::Camera& camera) {
  const std::string& name = camera.object().name();
  if (sceneManager->hasCamera(name)) {
    LogMessage(FormatString("Already has camera: %s", PrintableText(name).c_str()));
    return nullptr;
  }
  Ogre::Matrix4 m;
  if (!ReadPackMatrix(camera.projectionmatrix(), m)) {
    LogMessage(FormatString("WARNING: Camera '%s' has a projection of %d values; it is skipped.", PrintableText(name).c_str(),
                            camera.projectionmatrix().values_size()));
    return nullptr;
  }

  const bool orthographic = m[3][3] > kSingleEpsilon;
  float nearDistance;
  float farDistance;
  if (orthographic) {
    nearDistance = -m[2][3] / m[2][2];
    farDistance = 1.0f / m[2][2] + nearDistance;
  } else {
    farDistance = m[2][3] / (1.0f - m[2][2]);
    nearDistance = (1.0f - 1.0f / m[2][2]) * farDistance;
  }
  // A projection that gives no frustum (the engine refuses a near distance that is not
  // positive; a width or height of nothing gives no view) loses the camera, not the pack.
  if (!(nearDistance > 0.0f) || !std::isfinite(nearDistance) || !std::isfinite(farDistance) ||
      !std::isfinite(m[1][1] / m[0][0]) || !std::isfinite(1.0f / m[1][1])) {
    LogMessage(FormatString("WARNING: Camera '%s' has a projection that gives no frustum (clip distances %g and %g); "
                            "it is skipped.",
                            PrintableText(name).c_str(), static_cast<double>(nearDistance),
                            static_cast<double>(farDistance)));
    return nullptr;
  }

  Ogre::SceneNode* node = CreateNode(sceneManager, parent, camera.object());
  Ogre::Camera* engineCamera = sceneManager->createCamera(name);
  engineCamera->setAspectRatio(m[1][1] / m[0][0]);
  if (orthographic) {
    engineCamera->setProjectionType(Ogre::PT_ORTHOGRAPHIC);
    engineCamera->setOrthoWindow(2.0f / m[0][0], 2.0f / m[1][1]);
  } else {
    engineCamera->setFOVy(Ogre::Radian(2.0f * std::atan(1.0f / m[1][1])));
  }
  engineCamera->setFarClipDistance(farDistance);
  engineCamera->setNearClipDistance(nearDistance);
  node->attachObject(engineCamera);
  return node;
}

Ogre::SceneNode* CSceneLoader::CreateLight(Ogre::SceneManager* sceneManager, Ogre::SceneNode* parent,
                                           const ScenePack::Light& light) {
  Ogre::SceneNode* node = CreateNode(sceneManager, parent, light.object());
  const std::string& name = light.object().name();
  if (sceneManager->hasLight(name)) {
    LogMessage(FormatString("ERROR: Ligth %s already exists.", PrintableText(name).c_str()));
    return nullptr;
  }
  Ogre::Light* engineLight = sceneManager->createLight(name);
  Lights.push_back(engineLight);

  switch (light.type()) {
    case ScenePack::Light::SPOT:
      engineLight->setType(Ogre::Light::LT_SPOTLIGHT);
      break;
    case ScenePack::Light::DIRECTIONAL:
      engineLight->setType(Ogre::Light::LT_DIRECTIONAL);
      break;
    default:
      engineLight->setType(Ogre::Light::LT_POINT);
      break;
  }
  engineLight->setDiffuseColour(light.diffuse().r(), light.diffuse().g(), light.diffuse().b());
  engineLight->setSpecularColour(light.specular().r(), light.specular().g(), light.specular().b());
  if (light.has_range() && light.has_attenconst() && light.has_attenlinear() && light.has_attenquad()) {
    engineLight->setAttenuation(light.range(), light.attenconst(), light.attenlinear(), light.attenquad());
  }
  node->attachObject(engineLight);

  if (light.excludedobject_size() > 0) {
    uint32_t& counter = SceneLightMaskCounter();
    if (counter < kLightMaskBits) {
      const uint32_t bit = 1u << counter;
      ++counter;
      engineLight->setLightMask(bit);
      for (const std::string& excluded : light.excludedobject()) {
        if (sceneManager->hasEntity(excluded)) sceneManager->getEntity(excluded)->setLightMask(~bit);
      }
    } else {
      LogMessage("ERROR: Lightmask doesn't support more than 32 light sources in world");
    }
  }
  return node;
}

void CSceneLoader::CreateSpline(Ogre::SceneNode* parent, const ScenePack::Spline& spline) {
  const std::string& name = spline.object().name();
  if (spline.points_size() < 2) {
    LogMessage(FormatString("Wrning: spline '%s' contains less than two points.", PrintableText(name).c_str()));
    return;
  }
  CSplineManager* registry = CSplineManager::getSingletonPtr();
  if (registry == nullptr) {
    LogMessage(FormatString("%s: No spline manager; spline '%s' is skipped.", __PRETTY_FUNCTION__, PrintableText(name).c_str()));
    return;
  }
  const Ogre::Affine3 parentTransform = parent != nullptr ? parent->_getFullTransform() : Ogre::Affine3::IDENTITY;
  const Ogre::Affine3 world = parentTransform * RestTransform(spline.object());

  CSpline worldPath(10);
  CSpline localPath(10);
  for (const ScenePack::Vector& point : spline.points()) {
    const Ogre::Vector3 local(point.x(), point.y(), point.z());
    const Ogre::Vector3 placed = world * local;
    // What follows the path takes its places: a point that is no place loses the path.
    if (!IsFinite(local) || !IsFinite(placed)) {
      LogMessage(FormatString("WARNING: Spline '%s' has a point that is no place; it is skipped.",
                              PrintableText(name).c_str()));
      return;
    }
    worldPath.AddPoint(placed, false);
    localPath.AddPoint(local, false);
  }
  TSplineEntry& entry = registry->GetEntry(name);
  entry.World = worldPath;
  entry.Local = localPath;
  entry.Node = parent;
  SplineNames.push_back(name);
}

Ogre::SceneNode* CSceneLoader::FindParentNode(const std::string& parentName) const {
  const auto found = NodesByName.find(parentName);
  return found != NodesByName.end() ? found->second : RootNode;
}
