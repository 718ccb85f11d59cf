#include "engine/scene_objects/scene_object.h"

#include "engine/scene_objects/object_manager.h"
#include "services/log/log_line.h"
#include "services/time/global_timer.h"

#include <OgreAnimation.h>
#include <OgreAnimationState.h>
#include <OgreAnimationTrack.h>
#include <OgreBone.h>
#include <OgreEntity.h>
#include <OgreKeyFrame.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSkeletonInstance.h>

#include <cmath>

namespace {

// Clock values closer than this count as the same: the pose is not evaluated again.
constexpr float kClockEpsilon = 1e-5f;
const char kRootBoneName[] = "Root_bone";

// The position of `clock` within a range of `length` seconds: [0, length).
float WrapClock(float clock, float length) {
  float t = std::fmod(clock, length);
  if (t < 0.0f) t += length;
  if (t >= length) t = 0.0f;  // a tiny negative remainder rounds up to the length
  return t;
}

// True when the loops of a run are all played at `clock` (never for endless runs).
bool LoopsDone(float clock, float length, int32_t loops) {
  return loops != -1 && std::floor(clock / length) >= static_cast<float>(loops);
}

}  // namespace

const std::string Object::kNullName = "(NULL)";

// ---------------------------------------------------------------------------------------
// Object

Object::Object(Ogre::SceneManager* sceneManager) : SceneManager(sceneManager) {
  if (CGlobalTimer* timer = CGlobalTimer::getSingletonPtr()) {
    LastTimerTime = timer->Time;
    TimerValid = true;
  }
}

Object::~Object() {
  if (ObjectManager* manager = ObjectManager::getSingletonPtr()) manager->RemoveObject(this);
  Callbacks.clear();
}

void Object::SetSpeed(float speed, bool) { Speed = speed; }

bool Object::IsPlaying(bool) { return Playing; }

void Object::ClearCallbacks(bool) { Callbacks.clear(); }

void Object::SetPlayWithParent(bool value, bool) { PlayWithParent = value; }

void Object::Stop(bool) { Playing = false; }

void Object::StartTimer() {
  if (CGlobalTimer* timer = CGlobalTimer::getSingletonPtr()) {
    LastTimerTime = timer->Time;
    TimerValid = true;
  } else {
    TimerValid = false;
  }
}

void Object::AdvanceClock() {
  // Without the timer the clock stands.
  CGlobalTimer* timer = CGlobalTimer::getSingletonPtr();
  if (timer == nullptr) return;
  const float now = timer->Time;
  if (!TimerValid) {
    LastTimerTime = now;
    TimerValid = true;
  }
  Clock += (now - LastTimerTime) * Speed;
  LastTimerTime = now;
}

Object::TStep Object::StepClock(float& time) {
  if (!Playing) return TStep::Idle;
  AdvanceClock();
  if (std::fabs(LastEvaluatedClock - Clock) <= kClockEpsilon) return TStep::Unchanged;
  LastEvaluatedClock = Clock;

  float t = 0.0f;
  if (Length <= 0.0f) {
    // A range without length is one pose, the range start: shown once, then the run ends.
    Playing = false;
  } else {
    t = WrapClock(Clock, Length);
    if (LoopsDone(Clock, Length, Loops)) {
      Playing = false;
      t = RewindAtEnd ? 0.0f : Length;
    }
  }
  const float a = Start + t;

  // Callbacks in the range fire when the animation time passed theirs since the last
  // update, also across the wrap to the next loop.
  for (ObjectCallback& callback : Callbacks) {
    if (callback.Time < Start || callback.Time > Start + Length) continue;
    const bool forward = a > LastTime && callback.Time > LastTime && a >= callback.Time;
    const bool wrapped = a < LastTime && (callback.Time > LastTime || a >= callback.Time);
    if (forward || wrapped || a == callback.Time) {
      if (callback.Function) callback.Function(callback.User, this, a);
    }
  }
  LastTime = a;
  time = a;
  return TStep::Evaluated;
}

float Object::GetLoopFraction() {
  if (!Playing) return 0.0f;
  AdvanceClock();
  if (Length <= 0.0f) return 0.0f;
  if (LoopsDone(Clock, Length, Loops)) return RewindAtEnd ? 0.0f : 1.0f;
  return WrapClock(Clock, Length) / Length;
}

// ---------------------------------------------------------------------------------------
// EntityObject

EntityObject::EntityObject(Ogre::SceneManager* sceneManager, Ogre::Entity* entity)
    : Object(sceneManager), Entity(entity) {
  if (Entity == nullptr) return;
  if (Ogre::AnimationStateSet* states = Entity->getAllAnimationStates()) {
    const Ogre::AnimationStateMap& byName = states->getAnimationStates();
    if (!byName.empty()) AnimationState = byName.begin()->second;
  }
  StartMs = 0;
  if (AnimationState != nullptr) EndMs = static_cast<uint32_t>(AnimationState->getLength() * 1000.0f);
}

void EntityObject::Update() {
  if (AnimationState == nullptr) return;
  float a = 0.0f;
  if (StepClock(a) != TStep::Evaluated) return;
  AnimationState->setTimePosition(a);
  if (a >= static_cast<float>(EndMs) / 1000.0f) AnimationState->setEnabled(false);
}

const std::string& EntityObject::GetName() const { return Entity != nullptr ? Entity->getName() : kNullName; }

void EntityObject::Play(uint32_t startMs, uint32_t endMs, float offsetMs, float speed, int loops, bool,
                        bool rewindAtEnd) {
  if (AnimationState == nullptr || startMs >= endMs) return;
  Loops = loops;
  Start = static_cast<float>(startMs) / 1000.0f;
  Length = static_cast<float>(endMs - startMs) / 1000.0f;
  Speed = speed;
  Playing = true;
  StartTimer();
  Clock = offsetMs / 1000.0f;
  RewindAtEnd = rewindAtEnd;
  EndMs = endMs;
  AnimationState->setEnabled(true);
  AnimationState->setTimePosition(Start);
  LastTime = Start;
}

const Ogre::Vector3& EntityObject::GetWorldPosition() {
  m_Position = Ogre::Vector3::ZERO;
  if (Entity != nullptr) {
    // Through tag points up to the scene node that carries the entity.
    if (Ogre::SceneNode* node = Entity->getParentSceneNode()) m_Position = node->_getDerivedPosition();
  }
  return m_Position;
}

const Ogre::Vector3& EntityObject::GetPosition() {
  m_Position = Ogre::Vector3::ZERO;
  if (Entity != nullptr) {
    if (Ogre::Node* node = Entity->getParentNode()) m_Position = node->getPosition();
  }
  return m_Position;
}

// ---------------------------------------------------------------------------------------
// NodeObject

NodeObject::NodeObject(Ogre::SceneManager* sceneManager, Ogre::SceneNode* node) : Object(sceneManager), Node(node) {
  if (Node != nullptr) {
    CurrentScale = Node->getScale();
    CurrentPosition = Node->getPosition();
    CurrentOrientation = Node->getOrientation();

    const std::string animationName = Node->getName() + "_anim";
    if (SceneManager != nullptr && SceneManager->hasAnimation(animationName)) {
      Animation = SceneManager->getAnimation(animationName);
      if (Animation->hasNodeTrack(0)) Track = Animation->getNodeTrack(0);
      const Ogre::UserObjectBindings& bindings = Node->getUserObjectBindings();
      StartMs = Ogre::any_cast<uint32_t>(bindings.getUserAny("AnimStartTime"));
      EndMs = Ogre::any_cast<uint32_t>(bindings.getUserAny("AnimEndTime"));
    }
    InitBone();
    if (Bone != nullptr) Bone->setManuallyControlled(true);
  }

  if (ObjectManager* manager = ObjectManager::getSingletonPtr()) {
    if (manager->NodeObjects.count(Node) != 0) {
      LogMessage(FormatString("Already has object for node %s", GetName().c_str()));
    }
    manager->NodeObjects[Node] = this;
  }
}

void NodeObject::InitBone() {
  const Ogre::UserObjectBindings& bindings = Node->getUserObjectBindings();
  const Ogre::Any& boneValue = bindings.getUserAny("BoneName");
  const Ogre::Any& entityValue = bindings.getUserAny("EntityName");
  if (!boneValue.has_value() || !entityValue.has_value()) return;
  const std::string boneName = Ogre::any_cast<std::string>(boneValue);
  const std::string entityName = Ogre::any_cast<std::string>(entityValue);

  if (SceneManager == nullptr || !SceneManager->hasMovableObject(entityName, "Entity")) {
    LogMessage(FormatString("InitBone: No entity (%s) found for %s.", entityName.c_str(), GetName().c_str()));
    return;
  }
  Ogre::Entity* entity = SceneManager->getEntity(entityName);
  Ogre::SkeletonInstance* skeleton = entity->getSkeleton();
  if (skeleton == nullptr) {
    LogMessage(FormatString("InitBone: No skeleton found for entity (%s).", entityName.c_str()));
    return;
  }
  if (skeleton->hasBone(boneName)) {
    Bone = skeleton->getBone(boneName);
    Node->setInitialState();
  }
}

void NodeObject::Update() {
  float a = 0.0f;
  const TStep step = StepClock(a);
  if (step == TStep::Idle) return;
  if (step == TStep::Evaluated && Track != nullptr && Track->getNumKeyFrames() > 0) {
    if (a < static_cast<float>(EndMs) / 1000.0f) {
      Ogre::TransformKeyFrame key(nullptr, 0.0f);
      Track->getInterpolatedKeyFrame(Animation->_getTimeIndex(a), &key);
      CurrentPosition = key.getTranslate();
      CurrentScale = key.getScale();
      CurrentOrientation = key.getRotation();
    } else {
      const Ogre::TransformKeyFrame* last = Track->getNodeKeyFrame(Track->getNumKeyFrames() - 1);
      CurrentPosition = last->getTranslate();
      CurrentScale = last->getScale();
      CurrentOrientation = last->getRotation();
    }
  }
  if (Node == nullptr) return;
  Node->setScale(CurrentScale);
  Node->setPosition(CurrentPosition);
  Node->setOrientation(CurrentOrientation);
  if (Bone != nullptr && Bone->getName() != kRootBoneName) {
    Bone->setScale(CurrentScale);
    Bone->setPosition(CurrentPosition);
    Bone->setOrientation(CurrentOrientation);
  }
}

const std::string& NodeObject::GetName() const { return Node != nullptr ? Node->getName() : kNullName; }

std::list<NodeObject*> NodeObject::ChildObjects() {
  std::list<NodeObject*> children;
  ObjectManager* manager = ObjectManager::getSingletonPtr();
  if (Node == nullptr || manager == nullptr) return children;
  for (Ogre::Node* child : Node->getChildren()) {
    if (auto* childNode = dynamic_cast<Ogre::SceneNode*>(child)) children.push_back(manager->GetNodeObject(childNode));
  }
  return children;
}

std::list<EntityObject*> NodeObject::EntityObjects() {
  std::list<EntityObject*> entities;
  ObjectManager* manager = ObjectManager::getSingletonPtr();
  if (Node == nullptr || manager == nullptr) return entities;
  for (Ogre::MovableObject* attached : Node->getAttachedObjects()) {
    if (auto* entity = dynamic_cast<Ogre::Entity*>(attached)) entities.push_back(manager->GetEntityObject(entity));
  }
  return entities;
}

void NodeObject::SetSpeed(float speed, bool recursive) {
  Speed = speed;
  if (!recursive) return;
  for (NodeObject* child : ChildObjects()) child->SetSpeed(speed, recursive);
  for (EntityObject* entity : EntityObjects()) entity->SetSpeed(speed, recursive);
}

bool NodeObject::IsPlaying(bool recursive) {
  if (Playing || !recursive) return Playing;
  for (NodeObject* child : ChildObjects()) {
    if (child->IsPlaying(recursive)) return true;
  }
  for (EntityObject* entity : EntityObjects()) {
    if (entity->IsPlaying(recursive)) return true;
  }
  return false;
}

void NodeObject::ClearCallbacks(bool recursive) {
  Callbacks.clear();
  if (!recursive) return;
  for (NodeObject* child : ChildObjects()) child->ClearCallbacks(recursive);
  for (EntityObject* entity : EntityObjects()) entity->ClearCallbacks(recursive);
}

void NodeObject::Play(uint32_t startMs, uint32_t endMs, float offsetMs, float speed, int loops, bool recursive,
                      bool rewindAtEnd) {
  if (Animation != nullptr && Track != nullptr) {
    Loops = loops;
    Start = static_cast<float>(startMs) / 1000.0f;
    if (endMs > startMs) {
      Length = static_cast<float>(endMs - startMs) / 1000.0f;
    } else {
      const unsigned short keys = Track->getNumKeyFrames();
      const float lastKey = keys > 0 ? Track->getKeyFrame(keys - 1)->getTime() : 0.0f;
      Length = lastKey - static_cast<float>(startMs - endMs) / 1000.0f;
    }
    // A range of no length (or less) is the single pose at its start.
    if (Length < 0.0f) Length = 0.0f;
    Speed = speed;
    Playing = true;
    StartTimer();
    Clock = offsetMs / 1000.0f;
    LastTime = Start;
    RewindAtEnd = rewindAtEnd;
  }
  if (!recursive) return;
  for (NodeObject* child : ChildObjects()) {
    if (child->PlayWithParent) child->Play(startMs, endMs, offsetMs, speed, loops, recursive, rewindAtEnd);
  }
}

void NodeObject::SetPlayWithParent(bool value, bool recursive) {
  PlayWithParent = value;
  if (!recursive) return;
  for (NodeObject* child : ChildObjects()) child->SetPlayWithParent(value, recursive);
}

void NodeObject::Stop(bool recursive) {
  Playing = false;
  if (!recursive) return;
  for (NodeObject* child : ChildObjects()) child->Stop(recursive);
  for (EntityObject* entity : EntityObjects()) entity->Stop(recursive);
}

const Ogre::Vector3& NodeObject::GetWorldPosition() {
  m_WorldPosition = Node != nullptr ? Node->_getDerivedPosition() : Ogre::Vector3::ZERO;
  return m_WorldPosition;
}

const Ogre::Vector3& NodeObject::GetPosition() { return Node != nullptr ? Node->getPosition() : Ogre::Vector3::ZERO; }
