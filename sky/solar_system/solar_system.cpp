#include "sky/solar_system/solar_system.h"

#include "services/time/global_timer.h"
#include "services/time/astronomical_time.h"

#include <OgreEntity.h>

#include <algorithm>

namespace {

float GlobalTime() {
  const CGlobalTimer* timer = CGlobalTimer::getSingletonPtr();
  return timer ? timer->Time : 0.0f;
}

}  // namespace

CSolarSystem::CSolarSystem()
    : planets{&mercury, &venus, &mars, &jupiter, &saturn, &uranus, &neptune, &pluto},
      bodies{&moon, &mercury, &venus, &mars, &jupiter, &saturn, &uranus, &neptune, &pluto},
      lastTime(GlobalTime()) {}

// The entities belong to the scene; the bodies unlink their tuning themselves.
CSolarSystem::~CSolarSystem() = default;

void CSolarSystem::Init(Ogre::SceneManager* sceneManager, TuningControl* tuning) {
  SetTuningControl(tuning);
  const std::string speed = "StarrySky.Planets.ScaleAnimationSpeed";
  GetParameter(speed, 3.0f);
  AddParameterLink(speed, [this](float value) { animationSpeed = value; });
  for (CPlanet* body : bodies) body->Create(sceneManager, tuning);
  if (moon.entity) moon.entity->setVisible(true);
}

CPlanet* CSolarSystem::FindBody(const std::string& name) {
  for (CPlanet* body : bodies) {
    if (body->GetName() == name) return body;
  }
  return nullptr;
}

void CSolarSystem::UpdatePositions(CSun* sunObject, float moonSize) {
  UpdatePositionsAt(CurrentJulianDay(), sunObject, moonSize);
}

void CSolarSystem::UpdatePositionsAt(double julianDay, CSun* sunObject, float moonSize) {
  // The planets' table order of the computation: Mercury .. Pluto.
  TSolarSystemBodies computed{&sun, &moon, &moon.ascendingNode,
                              {&mercury, &venus, &mars, &jupiter, &saturn, &uranus, &neptune, &pluto}};
  frame = ComputeSolarSystemPositions(julianDay, computed);
  moon.size = moonSize * 100000.0f;

  // Farther planets (from the sun, this frame) are drawn first.
  std::stable_sort(planets.begin(), planets.end(),
                   [](const CPlanet* a, const CPlanet* b) { return a->distance > b->distance; });
  for (std::size_t k = 0; k < planets.size(); ++k) {
    CPlanet* planet = planets[k];
    if (planet->entity) {
      planet->entity->setRenderQueueGroupAndPriority(45, static_cast<Ogre::ushort>(k + planet->priorityBase));
    }
  }

  AdvanceScaleAnimation();
  for (CPlanet* planet : planets) planet->scaleFactor = planetsScale;
  moon.scaleFactor = moonScale;

  for (CPlanet* body : bodies) {
    body->julianDay = julianDay;
    body->UpdatePosition(sunObject, sun.longitude, sun.distance, frame.obliquity);
  }
}

void CSolarSystem::AdvanceScaleAnimation() {
  const float now = GlobalTime();
  if (!hasLastTime) {
    lastTime = now;
    hasLastTime = true;
  }
  progress += (now - lastTime) * animationSpeed;
  lastTime = now;
  if (progress < 1.0f) {
    planetsScale = (1.0f - progress) * planetsStart + progress * planetsTarget;
    moonScale = (1.0f - progress) * moonStart + progress * moonTarget;
  } else {
    planetsScale = planetsTarget;
    moonScale = moonTarget;
  }
}
