// The scene root's own tuning parameters, which belong to no single scene object, and the
// text shade colour that follows the sunlight at the centre of the view.
#include "scene/root/earth.h"

#include "engine/text/label_settings.h"
#include "engine/text/texture_font.h"
#include "scene/camera/atlas_controlled_camera.h"
#include "scene/root/mipmap_bias.h"
#include "services/log/log_line.h"
#include "services/scene_pack/scene_pack_contract.h"
#include "sky/effects/lighting_effect.h"
#include "sky/effects/surface_smoothing_effect.h"

#include <OgreCamera.h>
#include <OgreLight.h>
#include <OgreSceneManager.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace {

constexpr float kDefaultEarthRadius = pack::kEarthRadius;
// The scene's directional light, which the sun drives.
const char kSunLight[] = "Sun";

}  // namespace

void CEarth::AddToTuning() {
  AddParameterLink("Objects.ShadowColor.r", "Objects.ShadowColor.g", "Objects.ShadowColor.b",
                   [](float r, float g, float b) {
                     LabelSettings().ShadowColour = Ogre::ColourValue(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f);
                   });
  AddParameterLink("Objects.AlphaPlane.NearAngle", "Objects.AlphaPlane.FarAngle", [](float nearAngle, float farAngle) {
    LabelSettings().NearFadeAngle = nearAngle;
    LabelSettings().FarFadeAngle = farAngle;
  });
  {
    std::lock_guard<std::recursive_mutex> lock(Tuning.Mutex);
    Tuning.GetParameter("FontScaling.BaseScaleMax_WindowHeightFactor", 0.0f);
    TLabelSettings& labels = LabelSettings();
    labels.SizeAt1200 = Tuning.GetParameter("FontScaling.h1200", 72.0f).Value;
    labels.SizeAt768 = Tuning.GetParameter("FontScaling.h768", 92.0f).Value;
    labels.MinHeightScale = Tuning.GetParameter("FontScaling.MinHeightScale", 1.2f).Value;
    labels.MinHeight = Tuning.GetParameter("FontScaling.MinHeight", 1200.0f).Value;
  }

  AddParameterLink("MipmapBias.Base", [this](float bias) { SetMipmapBias(bias, 0); });
  AddParameterLink("MipmapBias.TextMoving", [this](float bias) {
    m_TextMipmapBiasMoving = bias;
    if (m_Camera && m_Camera->IsMoving()) SetMipmapBias(bias, 1);
  });
  AddParameterLink("MipmapBias.TextStill", [this](float bias) {
    m_TextMipmapBiasStill = bias;
    if (!m_Camera || !m_Camera->IsMoving()) SetMipmapBias(bias, 1);
  });
  AddParameterLink("MipmapBias.Points", [this](float bias) { SetMipmapBias(bias, 2); });
  {
    std::lock_guard<std::recursive_mutex> lock(Tuning.Mutex);
    Tuning.GetParameter("MipmapBias.WeatherStill", -0.7f);
  }
  AddParameterLink("MipmapBias.WeatherStill", "MipmapBias.WeatherMoving", [this](float still, float moving) {
    m_WeatherMipmapBiasStill = still;
    m_WeatherMipmapBiasMoving = moving;
  });
  AddParameterLink("MipmapBias.Animals", [this](float bias) { SetMipmapBias(bias, 7); });
  AddParameterLink("MipmapBias.Buildings", [this](float bias) { SetMipmapBias(bias, 3); });
  AddParameterLink("MipmapBias.RotatingObjects", [this](float bias) { SetMipmapBias(bias, 5); });
  AddParameterLink("MipmapBias.Stars", [this](float bias) { SetMipmapBias(bias, 6); });
  AddParameterLink("MipmapBias.Trees", [this](float bias) { SetMipmapBias(bias, 8); });

  // Everything measures from the globe's radius: a missing value keeps the globe's own, and
  // one that is not above 0 is refused.
  GetParameter("EarthRadius", kDefaultEarthRadius);
  const char* signature = __PRETTY_FUNCTION__;
  AddParameterLink("EarthRadius", [this, signature](float radius) {
    if (!(radius > 0.0f) || !std::isfinite(radius)) {
      LogMessage(FormatString("%s: EarthRadius %g is not a positive number; %g is used.", signature,
                              static_cast<double>(radius), static_cast<double>(kDefaultEarthRadius)));
      radius = kDefaultEarthRadius;
    }
    m_Context.earthSphere.setRadius(radius);
  });

  AddParameterLink("FontPaddingX", "FontPaddingY", [this](float x, float y) {
    if (m_Context.font != nullptr) m_Context.font->SetPadding(x, y);
  });
  AddParameterLink("FontPaddingItalicX", "FontPaddingItalicY", [this](float x, float y) {
    if (m_Context.italicFont != nullptr) m_Context.italicFont->SetPadding(x, y);
  });
}

void CEarth::InitFontPaddings() {
  float x = 0.0f, y = 0.0f, italicX = 0.0f, italicY = 0.0f;
  {
    std::lock_guard<std::recursive_mutex> lock(Tuning.Mutex);
    y = Tuning.GetParameter("FontPaddingY", 12.0f).Value;
    x = Tuning.GetParameter("FontPaddingX", 12.0f).Value;
    italicY = Tuning.GetParameter("FontPaddingItalicY", y).Value;
    italicX = Tuning.GetParameter("FontPaddingItalicX", x).Value;
  }
  if (m_Context.font != nullptr) m_Context.font->SetPadding(x, y);
  if (m_Context.italicFont != nullptr) m_Context.italicFont->SetPadding(italicX, italicY);
}

void CEarth::SetMipmapBias(float bias, int group) { ApplyMipmapBias(bias, group); }

void CEarth::UpdateTextShade() {
  Ogre::ColourValue colour = Ogre::ColourValue::White;
  if (Camera != nullptr && m_Lighting) {
    const Ogre::Ray ray = ViewCentreRay(*Camera);
    const std::pair<bool, float> hit = RayHitsSphereAhead(ray, m_Context.earthSphere, false);
    if (hit.first) {
      const Ogre::Vector3 normal = (ray.getPoint(hit.second) - m_Context.earthSphere.getCenter()).normalisedCopy();
      // Towards the sun: against the direction of the scene's sunlight while it exists.
      Ogre::Vector3 light = Ogre::Vector3::UNIT_Y;
      if (SceneManager != nullptr && SceneManager->hasLight(kSunLight)) {
        const Ogre::Vector3 towards = -SceneManager->getLight(kSunLight)->getDerivedDirection();
        if (towards.squaredLength() > 0.0f) light = towards.normalisedCopy();
      }
      // Read once per process.
      static const float power = [this] {
        std::lock_guard<std::recursive_mutex> lock(Tuning.Mutex);
        return Tuning.GetParameter("Atmosphere.Lighting.TextShadePower", 2.0f).Value;
      }();
      const CLightingEffect& lighting = *m_Lighting;
      const float k =
          std::max(normal.dotProduct(light) * lighting.TerminatorClarity + lighting.TerminatorOffset, 0.0f);
      const float o = std::pow(1.0f - std::min(k, 1.0f), power) * lighting.TextShade[3];
      colour = Ogre::ColourValue(o * lighting.TextShade[0] + (1.0f - o), o * lighting.TextShade[1] + (1.0f - o),
                                 o * lighting.TextShade[2] + (1.0f - o), 1.0f);
    }
  }
  m_TextShadeColour = colour;
}
