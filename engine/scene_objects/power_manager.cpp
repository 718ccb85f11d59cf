#include "engine/scene_objects/power_manager.h"

#include "engine/tuning/tuning_control.h"

#include <algorithm>
#include <mutex>

template <>
CPowerManager* Ogre::Singleton<CPowerManager>::msSingleton = nullptr;

void CPowerManager::AddObject(CPowerManagerObject* object) {
  if (object != nullptr && std::find(Objects.begin(), Objects.end(), object) == Objects.end()) {
    Objects.push_back(object);
  }
}

void CPowerManager::RemoveObject(CPowerManagerObject* object) { Objects.remove(object); }

void CPowerManager::Init(TuningControl& tuning) {
  {
    std::lock_guard<std::recursive_mutex> lock(tuning.Mutex);
    tuning.GetParameter("PowerManager.WaitTime", WaitTime);
    tuning.GetParameter("PowerManager.DecelerationSpeed", DecelerationSpeed);
  }
  // Recorded links: the listener removes them from the tree with the power manager.
  ClearAllParameterLinks();
  Control = &tuning;
  AddParameterLink("PowerManager.WaitTime", [this](float value) { WaitTime = value; });
  AddParameterLink("PowerManager.DecelerationSpeed", [this](float value) { DecelerationSpeed = value; });
}

void CPowerManager::ReleaseTuning(const TuningControl& tuning) {
  if (Control != &tuning) return;
  ClearAllParameterLinks();
  Control = nullptr;
}
