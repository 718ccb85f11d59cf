// The sky's frame: it turns with the sidereal time, the twinkle phases advance, and the
// star, constellation and line materials get their per-frame constants, and the sun, the
// Moon and the planets move to their places for the time. Also the sky's
// tuning parameters with what each change does, and the steps of unloading.
#include "sky/stars/starry_sky.h"

#include "engine/base_application.h"
#include "engine/lines/line_renderable.h"
#include "services/math/pi.h"
#include "sky/effects/named_constant.h"
#include "sky/stars/constellation.h"
#include "sky/stars/sky_geometry.h"
#include "services/time/astronomical_time.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreMaterialManager.h>
#include <OgreMath.h>
#include <OgrePass.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>
#include <OgreViewport.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr float kDegreesToRadians = math::kRadiansPerDegreeF;

}  // namespace

float SkyRotationAngle(double julianDay) {
  const double s = (julianDay - 2451545.0) * 1.0027379038908448;
  return static_cast<float>((s - std::floor(s)) * -static_cast<double>(math::kTwoPiF));
}

Ogre::Quaternion& SkyPickRotation() {
  static Ogre::Quaternion rotation = Ogre::Quaternion::IDENTITY;
  return rotation;
}

float& CStarrySky::TwinklePhase(int which) {
  static float first = RandomUnit() * Ogre::Math::PI;
  static float second = RandomUnit() * Ogre::Math::PI;
  return which == 1 ? first : second;
}

void CStarrySky::Update(float frameTime, float labelFade, CSun* sun, Ogre::Viewport* viewport) {
  m_LabelFadeInput = labelFade;
  if (viewport == nullptr || !m_bStarsInitialised) return;

  // The sky as the sidereal time demands: the stars were placed for JD 2451545.0.
  const float theta = SkyRotationAngle(CurrentJulianDay());
  const Ogre::Quaternion q(Ogre::Radian(theta), Ogre::Vector3::UNIT_Z);
  if (m_SkyNode != nullptr) m_SkyNode->setOrientation(q);
  if (m_SpaceNode != nullptr) m_SpaceNode->setOrientation(q * m_SpaceOrientation);
  SkyPickRotation() = Ogre::Quaternion(Ogre::Radian(-theta), Ogre::Vector3::UNIT_Z);

  float& phase1 = TwinklePhase(1);
  float& phase2 = TwinklePhase(2);
  phase1 += frameTime * m_TwinkleSpeed;
  phase2 += (RandomUnit() + 1.0f) * frameTime * m_TwinkleSpeed;

  if (!m_StarEntities.empty()) {
    const Ogre::GpuProgramParametersSharedPtr params = SkyVertexParams(m_StarEntities.front());
    SetNamedConstantIfExists(params, "time1", phase1);
    SetNamedConstantIfExists(params, "time2", phase2);
    SetNamedConstantIfExists(params, "alpha", 1.0f);
  }
  for (CLineRenderable* lines : {m_ConstellationLines[0], m_ConstellationLines[1], m_Boundaries}) {
    if (lines != nullptr) SetNamedConstantIfExists(SkyVertexParams(lines->getMaterial()), "alpha", 1.0f);
  }

  Ogre::Camera* camera = viewport->getCamera();
  if (camera != nullptr) {
    const Ogre::Vector3 position = camera->getDerivedPosition();
    const Ogre::Vector3 direction = camera->getDerivedDirection();
    for (const auto& [key, constellation] : m_Constellations) {
      if (!constellation->hasImage) continue;
      bool fixed = constellation->IsNearDirection(position, direction, q);
      for (std::size_t i = 0; !fixed && i < constellation->related.size(); ++i) {
        fixed = constellation->related[i]->IsNearDirection(position, direction, q);
      }
      constellation->image.UpdateCameraDirection(direction, fixed);
    }
  }

  m_SolarSystem.UpdatePositions(sun, m_MoonSize.Value);

  for (Ogre::Entity* stars : m_ConstellationStars) {
    if (stars != nullptr) SetNamedConstantIfExists(SkyVertexParams(stars), "starSize", m_StarSize);
  }
  UpdateStarConstants();
}

void CStarrySky::AddToTuning() {
  GetParameter("StarrySky.Stars.StarrySkyMode.AlphaBegin", 0.2f);
  GetParameter("StarrySky.Stars.StarrySkyMode.AlphaEnd", 0.8f);
  GetParameter("StarrySky.Constellations.LinesWidth", 1.0f);
  GetParameter("StarrySky.Test.ConstellationsMode", 1.0f);
  GetParameter("StarrySky.Test.Boundaries", 1.0f);
  GetParameter("StarrySky.Stars.TwinkleSpeed", 1.0f);
  GetParameter("StarrySky.Stars.TwinkleAmbient", 0.5f);
  GetParameter("StarrySky.Constellations.StarSize", m_StarSize);
  GetParameter("StarrySky.Constellations.LinesIndent", 3.0f);
  for (const char* c : {"a", "r", "g", "b"}) GetParameter(std::string("StarrySky.Constellations.Color.") + c, 1.0f);
  for (const char* c : {"alpha", "r", "g", "b"}) GetParameter(std::string("StarrySky.Images.Color.") + c, 1.0f);
  GetParameter("StarrySky.Images.MinBrightness", 0.0f);
  GetParameter("StarrySky.Images.MaxBrightness", 1.0f);
  GetParameter("StarrySky.Images.FixedMaxBrightnessAngle", 10.0f);
  GetParameter("StarrySky.Images.MinBrightnessAngle", 40.0f);
  GetParameter("StarrySky.Images.MaxBrightnessAngle", 5.0f);
  // Without a value of its own the animation of the images' brightness floor would take
  // no time at all and its step would be infinite.
  GetParameter("StarrySky.Images.AnimationTime", 1.0f);
  GetParameter("StarrySky.Space.Roll", -0.19f);
  GetParameter("StarrySky.Space.Pitch", 0.46f);
  GetParameter("StarrySky.Space.Yaw", -1.02f);
  GetParameter("StarrySky.Space.Scale", 1.0f);
  GetParameter("StarrySky.Space.Offset", 0.0f);
  if (Control == nullptr) return;

  AddParameterLink("StarrySky.Constellations.StarSize", [this](float value) { m_StarSize = value; });
  AddParameterLink("StarrySky.Constellations.LinesIndent", [this](float value) {
    m_LineIndent = value * 500000.0f;
    if (m_bConstellationsInitialised) RebuildConstellationLines();
  });
  AddParameterLink("StarrySky.Constellations.LinesWidth", "StarrySky.Constellations.BoundariesLinesWidth",
                   "LineWidthFactor", [this](float width, float boundariesWidth, float) {
                     m_LineWidth = std::max(0.0f, width);
                     for (CLineRenderable* lines : m_ConstellationLines) {
                       if (lines == nullptr) continue;
                       lines->width = m_LineWidth;
                       lines->UpdateLineWidth();
                     }
                     m_BoundariesWidth = std::max(0.0f, boundariesWidth);
                     if (m_Boundaries != nullptr) {
                       m_Boundaries->width = m_BoundariesWidth;
                       m_Boundaries->UpdateLineWidth();
                     }
                   });
  AddParameterLink("StarrySky.Stars.TwinkleSpeed", [this](float value) { m_TwinkleSpeed = value; });
  AddParameterLink("StarrySky.Stars.TwinkleAmbient", [this](float value) { m_TwinkleAmbient = value; });
  AddParameterLink("StarrySky.Constellations.Color.a", "StarrySky.Constellations.Color.r",
                   "StarrySky.Constellations.Color.g", "StarrySky.Constellations.Color.b",
                   [this](float a, float r, float g, float b) { SetConstellationsColour(a, r, g, b); });
  AddParameterLink("StarrySky.Constellations.BoundariesColor.a", "StarrySky.Constellations.BoundariesColor.r",
                   "StarrySky.Constellations.BoundariesColor.g", "StarrySky.Constellations.BoundariesColor.b",
                   [this](float a, float r, float g, float b) { SetBoundariesColour(a, r, g, b); });
  AddParameterLink("StarrySky.Images.Color.alpha", "StarrySky.Images.Color.r", "StarrySky.Images.Color.g",
                   "StarrySky.Images.Color.b", [this](float alpha, float r, float g, float b) {
                     CConstellationImage::Shared().colour = CConstellationImage::PackColour(alpha, r, g, b);
                     for (const auto& [key, constellation] : m_Constellations) constellation->image.UpdateGeometry();
                   });
  AddParameterLink("StarrySky.Images.MinBrightness", "StarrySky.Images.MaxBrightness",
                   "StarrySky.Images.FixedMaxBrightnessAngle", "StarrySky.Images.MinBrightnessAngle",
                   "StarrySky.Images.MaxBrightnessAngle",
                   [this](float minimum, float maximum, float fixedAngle, float minAngle, float maxAngle) {
                     CConstellationImage::TShared& shared = CConstellationImage::Shared();
                     shared.minBrightness = minimum;
                     shared.maxBrightness = maximum;
                     shared.fixedAngle = fixedAngle * kDegreesToRadians;
                     shared.minBrightnessAngle = minAngle * kDegreesToRadians;
                     shared.maxBrightnessAngle = maxAngle * kDegreesToRadians;
                     for (const auto& [key, constellation] : m_Constellations) {
                       if (constellation->hasImage) constellation->image.UpdateBrightnessParams();
                     }
                   });
  AddParameterLink("StarrySky.Images.AnimationTime",
                   [](float value) { CConstellationImage::Shared().animationTime = value; });
  AddParameterLink("StarrySky.Space.Roll", "StarrySky.Space.Pitch", "StarrySky.Space.Yaw", "StarrySky.Space.Scale",
                   "StarrySky.Space.Offset", [this](float roll, float pitch, float yaw, float scale, float offset) {
                     if (m_SpaceNode == nullptr) return;
                     m_SpaceNode->setOrientation(Ogre::Quaternion::IDENTITY);
                     m_SpaceNode->yaw(Ogre::Radian(yaw));
                     m_SpaceNode->pitch(Ogre::Radian(pitch));
                     m_SpaceNode->roll(Ogre::Radian(roll));
                     m_SpaceOrientation = m_SpaceNode->getOrientation();
                     m_SpaceNode->setPosition(m_SpaceOrientation.zAxis() * 600000.0f * offset);
                     m_SpaceNode->setScale(600000.0f, 600000.0f, 600000.0f * scale);
                   });
  AddParameterLink("StarrySky.PickObjects.StarsPickSize", [this](float value) { m_StarsPickSize = value * 3000000.0f; });
  AddParameterLink("StarrySky.Planets.ScaleAnimationSpeed", [this](float value) { m_LabelFadeSpeed = value; });
  // The line interval and letter spacing of the sky's label sets; the scene makes none.
  AddParameterLink("TextLineInterval", [](float) {});
  AddParameterLink("TextLetterSpacing", [](float) {});
}

void CStarrySky::ReleasePickObjects() {
  if (m_Picker != nullptr) {
    for (const auto& object : m_StarPickObjects) m_Picker->RemoveObject(object);
    for (const auto& [key, constellation] : m_Constellations) m_Picker->RemoveObject(constellation);
    for (const auto& object : m_OtherPickObjects) m_Picker->RemoveObject(object);
  }
  m_StarPickObjects.clear();
  m_OtherPickObjects.clear();
}

void CStarrySky::ClearTuningLinks() {
  // The sky keeps no handles of its own besides its listener base's; the label sets and
  // their font, which the links above would feed, are never made in this scene.
}
