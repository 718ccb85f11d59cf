/*
 * Accumulates scaled steps of a millisecond timer into the scene time; each Update measures from
 * the reading that the constructor or the previous Update left in Last.
 */
#include "services/time/global_timer.h"

#include <OgreRoot.h>
#include <OgreTimer.h>

template <>
CGlobalTimer* Ogre::Singleton<CGlobalTimer>::msSingleton = nullptr;

namespace {
constexpr float kRestartSeconds = 3600.0f;
}

CGlobalTimer::CGlobalTimer(Ogre::Timer* timer)
    : CGlobalTimer([timer] { return timer->getMilliseconds(); }, [timer] { timer->reset(); }) {
  Timer = timer;
}

CGlobalTimer::CGlobalTimer(TReadMilliseconds read, TReset reset)
    : m_Read(std::move(read)), m_Reset(std::move(reset)) {
  Last = Now();
}

CGlobalTimer::~CGlobalTimer() = default;

float CGlobalTimer::Now() const { return static_cast<float>(m_Read()) * 0.001f; }

void CGlobalTimer::Update() {
  const float now = Now();
  Delta = (now - Last) * Speed;
  Time += Delta;
  Last = now;
  // The step is already in Time, so the reset does not take it back; Last must become 0 too, or
  // the next Delta would be about -3600 times Speed.
  if (now > kRestartSeconds) {
    m_Reset();
    Last = 0.0f;
    // The root measures its frame times on the same timer: start those afresh too.
    if (Ogre::Root* root = Ogre::Root::getSingletonPtr()) root->clearEventTimes();
  }
}
