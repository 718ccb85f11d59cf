// The process-wide power manager of the scene: the list of objects that tell whether
// they still change, the scene's speed factor and its active flag.
#pragma once

#include "engine/scene_objects/power_manager_object.h"
#include "engine/tuning/tuning_listener.h"

#include <OgreSingleton.h>

#include <list>

// Its two tuning links are removed when it is destroyed (before the tree, in the scene
// root that made it) or when the tree's owner lets go of the tree (ReleaseTuning).
class CPowerManager : public Ogre::Singleton<CPowerManager>, private CTuningControlListener {
 public:
  CPowerManager() = default;
  ~CPowerManager() override = default;

  // Puts an object on the list (once) and takes it off again.
  void AddObject(CPowerManagerObject* object);
  void RemoveObject(CPowerManagerObject* object);
  // Adds "PowerManager.WaitTime" and "PowerManager.DecelerationSpeed" to the tree when
  // absent (the current values as defaults) and links them to WaitTime and
  // DecelerationSpeed; the links of an earlier Init are removed first.
  void Init(TuningControl& tuning);
  // Removes the links when they are on `tuning`: its owner is about to destroy it while the
  // power manager lives on.
  void ReleaseTuning(const TuningControl& tuning);
  // The tree the links are on, null when none.
  const TuningControl* LinkedTuning() const { return GetTuningControl(); }

  std::list<CPowerManagerObject*> Objects;
  float SpeedFactor = 1.0f;      // copied into the speed of the scene clock every frame
  bool Active = true;            // animations of the wonders run while set
  float WaitTime = 300.0f;       // "PowerManager.WaitTime"
  float DecelerationSpeed = 0.2f;  // "PowerManager.DecelerationSpeed"
};
