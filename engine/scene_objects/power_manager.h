// The process-wide power manager of the scene: the list of objects that tell whether
// they still change, the scene's speed factor and its active flag.
#pragma once

#include "engine/scene_objects/power_manager_object.h"

#include <OgreSingleton.h>

#include <list>

class TuningControl;

class CPowerManager : public Ogre::Singleton<CPowerManager> {
 public:
  CPowerManager() = default;
  ~CPowerManager() = default;

  // Puts an object on the list (once) and takes it off again.
  void AddObject(CPowerManagerObject* object);
  void RemoveObject(CPowerManagerObject* object);
  // Adds "PowerManager.WaitTime" and "PowerManager.DecelerationSpeed" to the tree when
  // absent (the current values as defaults) and links them to WaitTime and
  // DecelerationSpeed. The tree outlives the power manager's use of the links.
  void Init(TuningControl& tuning);

  std::list<CPowerManagerObject*> Objects;
  float SpeedFactor = 1.0f;      // copied into the speed of the scene clock every frame
  bool Active = true;            // animations of the wonders run while set
  float WaitTime = 300.0f;       // "PowerManager.WaitTime"
  float DecelerationSpeed = 0.2f;  // "PowerManager.DecelerationSpeed"
};
