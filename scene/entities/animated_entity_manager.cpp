#include "scene/entities/animated_entity_manager.h"

#include "engine/scene_objects/object_manager.h"
#include "engine/scene_objects/scene_object.h"

#include <OgreBone.h>
#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSkeletonInstance.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <typeinfo>
#include <vector>

namespace {

Object* FindAnimatedBone(Ogre::SceneManager* sceneManager, ObjectManager& objects, Ogre::Bone* bone) {
  if (sceneManager->hasSceneNode(bone->getName())) {
    try {
      NodeObject* node = objects.GetNodeObject(sceneManager->getSceneNode(bone->getName()));
      if (node && node->GetAnimEndMs() > 0) return node;
    } catch (const std::bad_cast&) {
      // A node whose animation lacks its time range cannot be played.
    }
  }
  for (Ogre::Node* child : bone->getChildren()) {
    if (auto* childBone = dynamic_cast<Ogre::Bone*>(child)) {
      if (Object* found = FindAnimatedBone(sceneManager, objects, childBone)) return found;
    }
  }
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// AnimatedObject

AnimatedEntityManager::AnimatedObject::AnimatedObject(EntityRecord* record, uint8_t queueGroup,
                                                       Ogre::SceneManager* sceneManager, float speed)
    : record(record), queueGroup(queueGroup), sceneManager(sceneManager), speed(speed) {
  speedValue.from = speedValue.value = speed;
  speedValue.to = 0.001f;
  speedValue.duration = 2.0f;
  speedValue.progress = 0.0f;
  speedValue.easing = CAnimatedValue<float>::Linear;
  speedValue.reversed = false;
  speedValue.rate = 1.0f;
  speedValue.Pause();
  speedValue.savedRate = 1.0f;
  if (const CGlobalTimer* timer = CGlobalTimer::getSingletonPtr()) speedValue.lastTime = timer->Time;
}

AnimatedEntityManager::AnimatedObject::~AnimatedObject() {
  // The object manager owns the wrapper: once it is gone, so is the wrapper.
  if (object && ObjectManager::getSingletonPtr()) object->ClearCallbacks(true);
  if (record->entity) record->entity->setVisible(false);
}

void AnimatedEntityManager::AnimatedObject::SetAnimating(bool on) {
  switch (state) {
    case Idle:
      if (on && record->entity && record->entity->hasSkeleton()) StartAnimation();
      break;
    case Playing:
      if (!on) state = Stopping;
      break;
    case Stopping:
      if (on) state = Playing;
      break;
    default:
      break;
  }
}

void AnimatedEntityManager::AnimatedObject::StartAnimation() {
  Ogre::Entity* entity = record->entity;
  entity->setVisible(true);
  entity->setRenderQueueGroup(queueGroup);
  object = FindAnimatedBoneNode(sceneManager, entity);
  if (!object) return;
  if (!object->IsPlaying(true)) object->Play(0, 0, 0.0f, speed, -1, true, false);
  // At the start of a loop an object that has nearly come to rest stops there.
  ObjectCallback loopStart;
  loopStart.Time = 0.0f;
  loopStart.Function = [this](void*, Object*, float) {
    if (state == Stopping && speedValue.value < 0.5f) {
      state = Finished;
      object->Stop(true);
    }
  };
  object->Callbacks.push_back(loopStart);
  state = Playing;
}

void AnimatedEntityManager::AnimatedObject::Update() {
  if (!object) return;
  const bool ramping = speedValue.IsRunning();
  if (state == Stopping && !ramping) {
    const float range =
        (static_cast<float>(object->GetAnimEndMs()) - static_cast<float>(object->GetAnimStartMs())) / 1000.0f;
    const float fraction = std::clamp(object->GetLoopFraction(), 0.0f, 1.0f);
    const float remaining = (1.0f - fraction) * range;
    if (std::fabs(remaining - 1.0f) < 0.25f && speed > 0.0f) {
      // The speed falls linearly to 0 while the animation plays out the rest of its loop.
      // The object stays Stopping until the ramp ends, so that it can still be taken back.
      speedValue.Start(speed, 0.0f, 2.0f * remaining / speed);
      speedValue.onFinish = [this](float) {
        object->Stop(true);
        state = Finished;
      };
    }
  } else if (state == Playing && ramping && !speedValue.reversed) {
    // Wanted again while slowing down: the speed climbs back along the same line.
    speedValue.onFinish = nullptr;
    speedValue.Reverse();
  }
  speedValue.Update();
  object->SetSpeed(speedValue.value, true);
}

// ---------------------------------------------------------------------------------------
// AnimatedEntityManager

AnimatedEntityManager::AnimatedEntityManager(Ogre::SceneManager* sceneManager, Ogre::SceneNode* parent,
                                             TuningControl* tuning, const std::string& tuningPrefix, size_t lodCount)
    : EarthEntitiesManager(sceneManager, parent, tuning, tuningPrefix, lodCount) {
  SetStripBlendElements(true);
}

AnimatedEntityManager::~AnimatedEntityManager() { animatedObjects.clear(); }

void AnimatedEntityManager::AddEntity(Ogre::Entity* entity) {
  const size_t before = AddedCount();
  EarthEntitiesManager::AddEntity(entity);
  if (AddedCount() != before) entity->setVisible(false);
}

Object* AnimatedEntityManager::FindAnimatedBoneNode(Ogre::SceneManager* sceneManager, Ogre::Entity* entity) {
  ObjectManager* objects = ObjectManager::getSingletonPtr();
  Ogre::SkeletonInstance* skeleton = entity->getSkeleton();
  if (!objects || !skeleton) return nullptr;
  for (Ogre::Bone* root : skeleton->getRootBones()) {
    if (Object* found = FindAnimatedBone(sceneManager, *objects, root)) return found;
  }
  return nullptr;
}

void AnimatedEntityManager::Update(Ogre::Camera* camera, float distanceFactor) {
  if (!BeginUpdate(camera)) return;
  const Ogre::Vector3 cameraPosition = camera->getDerivedPosition();
  const Ogre::Matrix4 viewProjection = camera->getProjectionMatrix() * camera->getViewMatrix();
  HideCells(cameraPosition);

  for (auto entry = animatedObjects.begin(); entry != animatedObjects.end();) {
    if (entry->second->state == AnimatedObject::Finished) {
      entry = animatedObjects.erase(entry);
    } else {
      entry->second->Update();
      ++entry;
    }
  }

  // An entity of several sub-entities has a record in each of their batches: its first
  // record stands for it in the animations, and while it plays none of them is batched.
  std::set<const Ogre::Entity*> playing;
  for (const auto& entry : animatedObjects) playing.insert(entry.first->entity);
  std::vector<EntityRecord*> wanted;
  std::vector<Ogre::Entity*> drawn;
  std::vector<const EntityRecord*> visible;
  std::vector<std::vector<EntityRecord>>& batches = MutableBatches();
  for (size_t batch = 0; batch < batches.size(); ++batch) {
    visible.clear();
    for (size_t i = 0; i < batches[batch].size(); ++i) {
      EntityRecord& record = batches[batch][i];
      if (!IsDrawn(record, camera, cameraPosition, IsHidden(batch, i))) continue;
      if (animationsEnabled && record.entity && record.skinned) {
        // The model's top node below the manager's node.
        Ogre::SceneNode* node = record.entity->getParentSceneNode();
        while (node && node->getParentSceneNode() && node->getParentSceneNode() != ParentNode()) {
          node = node->getParentSceneNode();
        }
        if (!node || !node->_getWorldAABB().isFinite()) continue;
        const Ogre::Vector4 clip = viewProjection * Ogre::Vector4(node->_getWorldAABB().getCenter(), 1.0f);
        if (clip.w > 0.0f && std::fabs(clip.x / clip.w) < animationArea && std::fabs(clip.y / clip.w) < animationArea) {
          if (record.subEntity == 0) wanted.push_back(&record);
          continue;
        }
      }
      if (record.entity && playing.count(record.entity) != 0) continue;  // its own entity shows it
      visible.push_back(&record);
    }
    DrawBatch(batch, visible, cameraPosition, distanceFactor, drawn);
  }

  const std::set<EntityRecord*> wantedSet(wanted.begin(), wanted.end());
  for (auto& entry : animatedObjects) entry.second->SetAnimating(wantedSet.count(entry.first) != 0);
  for (EntityRecord* record : wanted) {
    if (animatedObjects.count(record) != 0) continue;
    float speed = 1.0f;
    const auto known = animationSpeeds.find(record->entity->getName());
    if (known != animationSpeeds.end()) speed = known->second;
    auto object = std::make_unique<AnimatedObject>(record, RenderQueueGroup(), SceneManager(), speed);
    object->SetAnimating(true);
    animatedObjects.emplace(record, std::move(object));
  }
  OrderDrawn(drawn, cameraPosition);
  ChoseFor(camera, distanceFactor);
}

void AnimatedEntityManager::ChooseView(Ogre::Camera* camera, float distanceFactor) {
  const Ogre::Vector3 cameraPosition = camera->getDerivedPosition();
  HideCells(cameraPosition);
  std::set<const Ogre::Entity*> playing;
  for (const auto& entry : animatedObjects) playing.insert(entry.first->entity);
  std::vector<Ogre::Entity*> drawn;
  std::vector<const EntityRecord*> visible;
  const std::vector<std::vector<EntityRecord>>& batches = Batches();
  for (size_t batch = 0; batch < batches.size(); ++batch) {
    visible.clear();
    for (size_t i = 0; i < batches[batch].size(); ++i) {
      const EntityRecord& record = batches[batch][i];
      if (!IsDrawn(record, camera, cameraPosition, IsHidden(batch, i))) continue;
      if (record.entity && playing.count(record.entity) != 0) continue;  // its own entity shows it
      visible.push_back(&record);
    }
    DrawBatch(batch, visible, cameraPosition, distanceFactor, drawn);
  }
  OrderDrawn(drawn, cameraPosition);
}

void AnimatedEntityManager::SetAnimationSpeed(const std::string& entityName, float speed) {
  animationSpeeds[entityName] = speed;
  for (auto& entry : animatedObjects) {
    if (!entry.first->entity || entry.first->entity->getName() != entityName) continue;
    AnimatedObject& object = *entry.second;
    object.speed = speed;
    // The present run ends at once; an object coming to rest stops here.
    CAnimatedValue<float>& value = object.speedValue;
    value.progress = 1.0f;
    value.value = value.reversed ? value.from : value.to;
    if (value.onFinish) value.onFinish(value.value);
    value.value = value.to = speed;
    if (value.onUpdate) value.onUpdate(value.value, 1.0f);
  }
}
