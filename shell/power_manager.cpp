#include "shell/power_manager.h"

#include <algorithm>

template <>
CPowerManager* Ogre::Singleton<CPowerManager>::msSingleton = nullptr;

void CPowerManager::AddObject(CPowerManagerObject* object) {
  if (object != nullptr && std::find(Objects.begin(), Objects.end(), object) == Objects.end()) {
    Objects.push_back(object);
  }
}

void CPowerManager::RemoveObject(CPowerManagerObject* object) { Objects.remove(object); }
