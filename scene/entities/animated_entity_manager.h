// The entity manager of animals, people and animated buildings: skinned entities are drawn
// merged and frozen in their rest pose like any other entity, and only those whose model
// lies near the centre of the view leave their batch and play their looping skeleton
// animation. When one leaves that central area its playback speed is eased down to a
// standstill exactly at the end of a loop, so that it rests in its rest pose, and only then
// does it drop back into its batch.
#pragma once

#include "scene/entities/animated_value.h"
#include "scene/entities/earth_entities_manager.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class Object;

class AnimatedEntityManager : public EarthEntitiesManager {
 public:
  // One entity that is animated or still coming to rest.
  class AnimatedObject {
   public:
    enum TState { Idle = 0, Playing = 1, Stopping = 2, Finished = 3 };

    // Not started yet (Idle); the speed eases from `speed` once it is told to stop.
    AnimatedObject(EntityRecord* record, uint8_t queueGroup, Ogre::SceneManager* sceneManager, float speed);
    // Drops the object's event callbacks and hides the record's own entity.
    ~AnimatedObject();
    AnimatedObject(const AnimatedObject&) = delete;
    AnimatedObject& operator=(const AnimatedObject&) = delete;

    // Starts (on, when idle), lets it come to rest (off) or keeps it playing (on again).
    void SetAnimating(bool on);
    // Once a frame: starts the ramp down in the last second of a loop, turns a ramp back
    // when the entity is wanted again, and passes the eased speed to the animation.
    void Update();

    EntityRecord* record;
    uint8_t queueGroup;
    Ogre::SceneManager* sceneManager;
    Object* object = nullptr;  // the animated bone node's wrapper; not owned
    CAnimatedValue<float> speedValue;
    float speed;
    int state = Idle;

   protected:
    // Shows the entity and plays the animation of its first animated bone node.
    void StartAnimation();
  };

  // Levels of detail are not used by the layers (lodCount 1).
  AnimatedEntityManager(Ogre::SceneManager* sceneManager, Ogre::SceneNode* parent, TuningControl* tuning,
                        const std::string& tuningPrefix, size_t lodCount);
  ~AnimatedEntityManager() override;

  // As the base, with blend indices and weights left out of the merged layout; the entity
  // itself is hidden.
  void AddEntity(Ogre::Entity* entity) override;
  // The base update, and the skinned entities near the view centre are animated instead of
  // batched. Which of them play is chosen by the view of this update's viewport.
  void Update(Ogre::Camera* camera, float distanceFactor) override;

  // The playback speed of every entity of that name, now and later.
  void SetAnimationSpeed(const std::string& entityName, float speed);

  // The wrapper of the first scene node named like a bone of the entity's skeleton (depth
  // first from the root bones) whose animation range ends after 0; null when none.
  static Object* FindAnimatedBoneNode(Ogre::SceneManager* sceneManager, Ogre::Entity* entity);

  // The choice of another viewport of the frame: the animations stay as the update chose
  // them, each playing entity shows itself, the others are batched.
  void ChooseView(Ogre::Camera* camera, float distanceFactor) override;

  std::map<EntityRecord*, std::unique_ptr<AnimatedObject>> animatedObjects;
  std::map<std::string, float> animationSpeeds;
  bool animationsEnabled = true;  // written by the layer every frame
  float animationArea = 0.25f;    // half the side of the central square, device coordinates
};
