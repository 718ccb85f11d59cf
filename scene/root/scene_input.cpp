// Keys, mouse input and the view scale of the scene root.
#include "scene/root/earth.h"

#include "scene/camera/atlas_controlled_camera.h"
#include "services/time/global_timer.h"
#include "sky/scale/scale_controller.h"

#include <OISKeyboard.h>

#include <cmath>
#include <limits>
#include <mutex>

namespace {

constexpr float kEpsilon = std::numeric_limits<float>::epsilon();

// Keyboard scan codes (set 1).
enum : int {
  kKey1 = 2,
  kKey0 = 11,
  kKeyT = 20,
  kKeyP = 25,
  kKeyG = 34,
  kKeyL = 38,
  kKeyGrave = 41,
  kKeyC = 46,
  kKeyPadMultiply = 55,
  kKeyPadMinus = 74,
  kKeyPadPlus = 78,
};

}  // namespace

bool CEarth::keyPressed(const OIS::KeyEvent& keyEvent) {
  {
    std::lock_guard<std::recursive_mutex> lock(Tuning.Mutex);
    Tuning.GetParameter("Tuning.EnableDraw", 0.0f);
  }
  const int code = static_cast<int>(keyEvent.key);
  CGlobalTimer* timer = CGlobalTimer::getSingletonPtr();
  if (code >= kKey1 && code <= kKey0) {
    // The zoom levels 0 to 9.
    if (m_ScaleController) m_ScaleController->SetLevel(static_cast<std::size_t>(code - kKey1));
    return true;
  }
  switch (code) {
    case kKeyT:
      if (timer != nullptr) timer->Speed = std::fabs(timer->Speed - 1.0f) <= kEpsilon ? 10.0f : 1.0f;
      return true;
    case kKeyG:
      if (timer != nullptr) timer->Speed = std::fabs(timer->Speed) <= kEpsilon ? 1.0f : 0.0f;
      return true;
    case kKeyPadPlus:
      if (timer != nullptr) timer->Speed *= 2.0f;
      return true;
    case kKeyPadMinus:
      if (timer != nullptr) timer->Speed *= 0.5f;
      return true;
    case kKeyPadMultiply:
      if (timer != nullptr) timer->Speed = 1.0f;
      return true;
    case kKeyL:
      if (m_Camera && !m_Camera->ObservationMode && !m_Camera->Automatic) {
        m_Camera->NorthLock = !m_Camera->NorthLock;
        if (m_Camera->NorthLock) m_Camera->RotateToNorth(true);
      }
      return true;
    case kKeyC: {
      const bool continuous = GetParameter("Camera.Atlas.WallpaperMode.Continuous", 0.0f) > 0.5f;
      if (m_Camera) {
        m_Camera->Automatic = !m_Camera->Automatic;
        m_Camera->Continuous = continuous;
        if (m_ScaleController) m_ScaleController->SetLevelMode(m_Camera->Automatic);
      }
      return true;
    }
    case kKeyP:
      return true;
    case kKeyGrave:
      // Beyond the points: the space view.
      if (m_ScaleController) m_ScaleController->SetLevel(100);
      break;
    default:
      break;
  }
  m_bSceneChanged = true;
  if (timer != nullptr) timer->Update();
  return true;
}

bool CEarth::keyReleased(const OIS::KeyEvent&) {
  {
    std::lock_guard<std::recursive_mutex> lock(Tuning.Mutex);
    Tuning.GetParameter("Tuning.EnableDraw", 0.0f);
  }
  m_bSceneChanged = true;
  return true;
}

void CEarth::Pan(float x, float y) {
  TPanCommand command;
  command.IsPan = false;
  command.Flagged = false;
  command.X = x;
  command.Y = y;
  command.Flag = false;
  command.WindowIndex = -1;
  m_PanQueue.push_back(command);
  m_bSceneChanged = true;
}

void CEarth::ReplayPan(const TPanCommand& command) {
  if (!m_Camera) return;
  if (!command.Flagged) {
    m_Camera->Pan(command.X, command.Y, false);
  } else if (command.IsPan) {
    m_Camera->Pan(command.X, command.Y, command.Flag);
  } else {
    m_Camera->EndPan(command.Flag);
  }
}

void CEarth::ReplayRotate(const TRotateCommand& command) {
  if (m_Camera) m_Camera->Rotate(command.X, command.Y, command.Z);
}

void CEarth::SetScale(float scale) {
  if (m_ScaleController) m_ScaleController->SetScale(scale);
  if (m_Camera) {
    m_Context.cameraValueA = m_Camera->GetValueA();
    m_Context.cameraValueB = m_Camera->GetValueB();
  }
  m_bSceneChanged = true;
}

float CEarth::GetScale() const { return m_ScaleController ? m_ScaleController->Scale : 1.0f; }
