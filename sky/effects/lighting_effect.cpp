#include "sky/effects/lighting_effect.h"

#include "services/math/pi.h"
#include "sky/effects/named_constant.h"

#include <OgrePass.h>
#include <OgreTechnique.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {
constexpr float kDegreesToRadians = math::kRadiansPerDegreeF;
}  // namespace

CLightingEffect::CLightingEffect(TuningControl* tuning) : CTuningControlListener(tuning) {
  const std::string light = m_Prefix + m_LightColour;
  const std::string night = m_Prefix + m_NightAmbient;
  const std::string day = m_Prefix + m_DayAmbient;
  const std::string shade = m_Prefix + m_TextShadeColour;
  const std::string offset = m_Prefix + m_TerminatorOffset;
  const std::string clarity = m_Prefix + m_TerminatorClarity;
  const std::string strength = m_Prefix + m_TextShadeStrength;

  // Defaults for what the tuning file lacks.
  GetParameter(light + m_R, 5.4f);
  GetParameter(light + m_G, 2.2f);
  GetParameter(light + m_B, 2.5f);
  GetParameter(m_Background + m_R, 0.0f);
  GetParameter(m_Background + m_G, 0.0f);
  GetParameter(m_Background + m_B, 0.0f);
  GetParameter(night + m_R, 0.2f);
  GetParameter(night + m_G, 0.5f);
  GetParameter(night + m_B, 0.9f);
  GetParameter(day + m_R, 0.9f);
  GetParameter(day + m_G, 0.9f);
  GetParameter(day + m_B, 0.9f);
  GetParameter(offset, 0.0f);
  GetParameter(clarity, 1.0f);
  GetParameter(m_AngleContortion, 45.0f);
  GetParameter(strength, 0.3f);

  AddParameterLink(light + m_R, light + m_G, light + m_B, [this](float r, float g, float b) {
    LightColour = Ogre::Vector3(r, g, b);
    ApplyToAllMaterials();
  });
  AddParameterLink(m_Background + m_R, m_Background + m_G, m_Background + m_B, [this](float r, float g, float b) {
    BackgroundColour = Ogre::Vector4(r, g, b, 1.0f);
    ApplyToAllMaterials();
  });
  AddParameterLink(night + m_R, night + m_G, night + m_B, night + m_A, [this](float r, float g, float b, float a) {
    NightAmbientColour = Ogre::Vector4(r, g, b, a);
    ApplyToAllMaterials();
  });
  AddParameterLink(day + m_R, day + m_G, day + m_B, day + m_A, [this](float r, float g, float b, float a) {
    DayAmbientColour = Ogre::Vector4(r, g, b, a);
    ApplyToAllMaterials();
  });
  AddParameterLink(m_AngleContortion, [this](float degrees) {
    const float a = std::min(std::max(degrees, 0.0f), 90.0f) * kDegreesToRadians;
    AngleContortion = Ogre::Vector3(std::sin(a), std::cos(a), 1.0f - std::cos(a));
    ApplyToAllMaterials();
  });
  AddParameterLink(offset, clarity, [this](float o, float c) {
    TerminatorOffset = o;
    TerminatorClarity = c;
    ApplyToAllMaterials();
  });
  AddParameterLink(shade + m_R, shade + m_G, shade + m_B, strength, [this](float r, float g, float b, float s) {
    TextShade[0] = r;
    TextShade[1] = g;
    TextShade[2] = b;
    TextShade[3] = s;
    ApplyToAllMaterials();
  });
  AddParameterLink("Atmosphere.NightLight.BorderlineStart", "Atmosphere.NightLight.BorderlineWidth",
                   "Atmosphere.NightLight.BorderlinePower", [this](float start, float width, float power) {
                     NightLightParams = Ogre::Vector4(start, width, power, 0.0f);
                     ApplyToAllMaterials();
                   });
}

CLightingEffect::~CLightingEffect() {
  // The links call back into this object: they go before the materials.
  ClearAllParameterLinks();
  m_Materials.clear();
}

void CLightingEffect::AddMaterial(Ogre::MaterialPtr material) {
  if (!material) return;
  if (std::find(m_Materials.begin(), m_Materials.end(), material) != m_Materials.end()) return;
  m_Materials.push_back(material);
  ApplyToMaterial(material);
}

void CLightingEffect::RemoveMaterial(Ogre::MaterialPtr material) {
  const auto it = std::find(m_Materials.begin(), m_Materials.end(), material);
  if (it != m_Materials.end()) m_Materials.erase(it);
}

void CLightingEffect::ApplyToMaterial(Ogre::MaterialPtr material) {
  const Ogre::Material::Techniques& techniques = material->getTechniques();
  if (techniques.empty()) throw std::out_of_range("invalid vector subscript");
  for (Ogre::Pass* pass : techniques.front()->getPasses()) {
    if (pass->hasVertexProgram()) ApplyConstants(pass->getVertexProgramParameters());
    if (pass->hasFragmentProgram()) ApplyConstants(pass->getFragmentProgramParameters());
  }
}

void CLightingEffect::ApplyToAllMaterials() {
  for (const Ogre::MaterialPtr& material : m_Materials) ApplyToMaterial(material);
}

void CLightingEffect::ApplyConstants(Ogre::GpuProgramParametersSharedPtr params) {
  SetNamedConstantIfExists(params, "v3LightCol", LightColour);
  SetNamedConstantIfExists(params, "v4FogNightAmbientColor", BackgroundColour);
  SetNamedConstantIfExists(params, "v4AmbientColor", NightAmbientColour);
  SetNamedConstantIfExists(params, "v4DayAmbientColor", DayAmbientColour);
  SetNamedConstantIfExists(params, "v3AngleContortionColor", AngleContortion);
  SetNamedConstantIfExists(params, "fTerminatorOffset", TerminatorOffset);
  SetNamedConstantIfExists(params, "fTerminatorClarity", TerminatorClarity);
  SetNamedConstantIfExists(params, "v4NightLightParams", NightLightParams);
}
