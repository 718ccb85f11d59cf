#include "sky/scattering/scattering_effect.h"

#include "engine/tuning/tuning_count.h"
#include "services/math/pi.h"
#include "sky/scale/scale_controller.h"

#include <OgreMaterial.h>
#include <OgrePass.h>
#include <OgreQuaternion.h>
#include <OgreTechnique.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <stdexcept>
#include <string>

namespace {

constexpr float kPi = math::kPiF;
constexpr char kValueName[] = "Atmosphere.Scattering";
constexpr char kFogSectorsName[] = "Atmosphere.Scattering.FogSectors";
constexpr char kEarthRadiusName[] = "EarthRadius";

// acos of a cosine that rounding or a camera inside the sphere may have pushed past 1.
float SafeAcos(float cosine) {
  if (!(cosine > -1.0f)) return kPi;  // also NaN
  if (cosine >= 1.0f) return 0.0f;
  return std::acos(cosine);
}

Ogre::Vector3 ExpPerComponent(const Ogre::Vector3& v) {
  return Ogre::Vector3(std::exp(v.x), std::exp(v.y), std::exp(v.z));
}

float UnitClamp(float value) {
  if (!std::isfinite(value)) return 0.0f;
  return std::clamp(value, 0.0f, 1.0f);
}

// The entry of `material` in `entries`, or null.
TScatteringMaterialEntry* FindEntry(std::vector<TScatteringMaterialEntry>& entries, const Ogre::MaterialPtr& material) {
  for (auto& entry : entries) {
    if (entry.Material.get() == material.get()) return &entry;
  }
  return nullptr;
}

Ogre::Technique* FirstTechnique(const Ogre::MaterialPtr& material) {
  if (!material || material->getNumTechniques() == 0) throw std::out_of_range("invalid vector subscript");
  return material->getTechnique(0);
}

}  // namespace

const std::array<const char*, TScatteringPassBinding::Count> TScatteringPassBinding::Names = {
    "gtemp",          "two_g",          "g2_add1",           "v3InvWavelengthK4PI",   "v3InvWavelengthKrESun",
    "KmESun",         "heightParameters", "v4RadiusValues",  "v3ScaleM",              "v3ScaleR",
    "fStartDepthR",   "fStartDepthM",   "fStartFadingHeight", "fNightFogReduceFactor", "fNightFogReduceLimit",
    "fogScatteringColors", "v3StartVector", "nFogSectors"};

namespace {

// The defaults of the tuning values at every scale point.
const float kInnerRadiusFactor = 0.993f;
const float kOuterRadiusFactor = 1.11f;
const float kObjectsInnerRadiusFactor = 1.03f;
const float kObjectsOuterRadiusFactor = 1.3f;
const float kFogColorHeightFactor = 1.006f;
const float kScaleDepthRayleigh = 0.27f;
const float kScaleDepthMie = 0.12f;
const Ogre::Vector3 kWaveLengths(0.65f, 0.57f, 0.475f);
const float kKr = 0.0025f;
const float kKm = 0.001f;
const float kESun = 25.0f;
const float kG = -0.95f;
const float kRayleighScaleFuncFactor = 0.55f;
const float kStartFadingHeight = 0.9f;
const float kNightFogReduceFactor = 0.5f;
const float kNightFogReduceLimit = 0.3f;

}  // namespace

CScatteringEffect::CScatteringEffect(CSun* sun, TuningControl* tuning, ScaleController* scale)
    : CTuningControlListener(tuning),
      SampleCount(9.0f),
      Ready(false),
      ReferenceInnerRadius(scale, tuning, kValueName, {"Atmosphere.InnerRadiusFactor"}, &kInnerRadiusFactor),
      ReferenceOuterRadius(scale, tuning, kValueName, {"Atmosphere.OuterRadiusFactor"}, &kOuterRadiusFactor),
      AtmosphereInnerFactor(scale, tuning, kValueName, {"Atmosphere.InnerRadiusFactor"}, &kInnerRadiusFactor),
      AtmosphereOuterFactor(scale, tuning, kValueName, {"Atmosphere.OuterRadiusFactor"}, &kOuterRadiusFactor),
      ObjectsInnerFactor(scale, tuning, kValueName, {"Objects.InnerRadiusFactor"}, &kObjectsInnerRadiusFactor),
      ObjectsOuterFactor(scale, tuning, kValueName, {"Objects.OuterRadiusFactor"}, &kObjectsOuterRadiusFactor),
      FogColorHeightFactor(scale, tuning, kValueName, {"Objects.FogColorHeightFactor"}, &kFogColorHeightFactor),
      ScaleDepthRayleigh(scale, tuning, kValueName, {"ScaleDepthRayleigh"}, &kScaleDepthRayleigh),
      ScaleDepthMie(scale, tuning, kValueName, {"ScaleDepthMie"}, &kScaleDepthMie),
      WaveLengths(scale, tuning, kValueName, {"WaveLengths.r", "WaveLengths.g", "WaveLengths.b"}, &kWaveLengths),
      Kr(scale, tuning, kValueName, {"Kr"}, &kKr),
      Km(scale, tuning, kValueName, {"Km"}, &kKm),
      ESun(scale, tuning, kValueName, {"ESun"}, &kESun),
      G(scale, tuning, kValueName, {"G"}, &kG),
      RayleighScaleFuncFactor(scale, tuning, kValueName, {"Atmosphere.RayleighScaleFuncFactor"},
                              &kRayleighScaleFuncFactor),
      StartFadingHeight(scale, tuning, kValueName, {"Atmosphere.StartFadingHeight"}, &kStartFadingHeight),
      NightFogReduceFactor(scale, tuning, kValueName, {"NightFogReduceFactor"}, &kNightFogReduceFactor),
      NightFogReduceLimit(scale, tuning, kValueName, {"NightFogReduceLimit"}, &kNightFogReduceLimit) {
  Sun = sun;
  AddParameterLink(kEarthRadiusName, [this](float value) { EarthRadiusValue = value; });

  ReferenceInnerRadius.Filter = [this](const float& x) { return x * EarthRadiusValue; };
  ReferenceOuterRadius.Filter = [this](const float& x) { return ((x - 1.0f) * HeightFactor + 1.0f) * EarthRadiusValue; };
  WaveLengths.Filter = [](const Ogre::Vector3& w) {
    return Ogre::Vector3(1.0f / std::pow(w.x, 4.0f), 1.0f / std::pow(w.y, 4.0f), 1.0f / std::pow(w.z, 4.0f));
  };

  if (tuning != nullptr) {
    std::lock_guard<std::recursive_mutex> lock(tuning->Mutex);
    if (!tuning->HasParameter(kFogSectorsName)) tuning->GetParameter(kFogSectorsName, kMaxFogSectors);
  }
  HeightFactor = 1.0f;
  AddParameterLink(kFogSectorsName, [this](float value) {
    FogSectors = static_cast<int>(TuningCount(kFogSectorsName, value, 1, kMaxFogSectors));
  });

  // The values' filters have not run yet: the first constants see the filtered values too.
  for (ScaleDependentValueBase* value : std::initializer_list<ScaleDependentValueBase*>{
           &ReferenceInnerRadius, &ReferenceOuterRadius, &AtmosphereInnerFactor, &AtmosphereOuterFactor,
           &ObjectsInnerFactor, &ObjectsOuterFactor, &FogColorHeightFactor, &ScaleDepthRayleigh, &ScaleDepthMie,
           &WaveLengths, &Kr, &Km, &ESun, &G, &RayleighScaleFuncFactor, &StartFadingHeight, &NightFogReduceFactor,
           &NightFogReduceLimit}) {
    value->Update();
  }
  Ready = true;
  ComputeConstants();
}

CScatteringEffect::~CScatteringEffect() = default;

// ---- registration -------------------------------------------------------------------------

TScatteringMaterialEntry CScatteringEffect::BuildPassBindings(const Ogre::MaterialPtr& material) {
  TScatteringMaterialEntry entry;
  entry.Material = material;
  Ogre::Technique* technique = FirstTechnique(material);
  for (unsigned short i = 0; i < technique->getNumPasses(); ++i) {
    // A pass without a vertex program raises the engine's error here.
    const Ogre::GpuProgramParametersSharedPtr params = technique->getPass(i)->getVertexProgramParameters();
    TScatteringPassBinding binding;
    for (std::size_t k = 0; k < TScatteringPassBinding::Count; ++k) {
      binding.Places[k] = FindConstantPlace(params, TScatteringPassBinding::Names[k]);
    }
    entry.Passes.push_back(binding);
  }
  return entry;
}

void CScatteringEffect::AddMaterial(const Ogre::MaterialPtr& material) {
  TScatteringMaterialEntry* entry = FindEntry(ObjectEntries, material);
  if (entry == nullptr) {
    ObjectEntries.push_back(BuildPassBindings(material));
    entry = &ObjectEntries.back();
  }
  ApplyConstants(*entry, Objects);
}

void CScatteringEffect::AddAtmosphereMaterial(const Ogre::MaterialPtr& material) {
  if (!material || material->getNumTechniques() == 0) return;
  Ogre::Technique* technique = material->getTechnique(0);
  if (technique->getNumPasses() == 0 || !technique->getPass(0)->hasVertexProgram()) return;
  TScatteringMaterialEntry* entry = FindEntry(AtmosphereEntries, material);
  if (entry == nullptr) {
    AtmosphereEntries.push_back(BuildPassBindings(material));
    entry = &AtmosphereEntries.back();
  }
  ApplyConstants(*entry, AtmosphereSet);
}

void CScatteringEffect::RemoveMaterial(const Ogre::MaterialPtr& material) {
  for (auto it = ObjectEntries.begin(); it != ObjectEntries.end(); ++it) {
    if (it->Material.get() == material.get()) {
      ObjectEntries.erase(it);
      return;
    }
  }
}

void CScatteringEffect::ApplyConstants(const TScatteringMaterialEntry& entry, const TScatteringBlock& block) const {
  using B = TScatteringPassBinding;
  Ogre::Technique* technique = FirstTechnique(entry.Material);
  const float g = block.G;
  const float g2 = g * g;
  const Ogre::Vector3 k4pi = block.WavelengthTerm * block.Kr4PI + Ogre::Vector3(block.Km4PI);
  const Ogre::Vector3 krESun = block.WavelengthTerm * block.KrESun;
  const float gtemp = 1.5f * (1.0f - g2) / (2.0f + g2);
  const float twoG = 2.0f * g;
  const float g2Add1 = 1.0f + g2;
  const int32_t sectors = static_cast<int32_t>(FogColors.size());
  const std::size_t passes = std::min<std::size_t>(entry.Passes.size(), technique->getNumPasses());
  for (std::size_t i = 0; i < passes; ++i) {
    const B& binding = entry.Passes[i];
    Ogre::Pass* pass = technique->getPass(static_cast<unsigned short>(i));
    if (!pass->hasVertexProgram()) continue;
    const Ogre::GpuProgramParametersSharedPtr params = pass->getVertexProgramParameters();
    auto write = [&](B::EConstant constant, const float* values, std::size_t count) {
      const TConstantPlace& place = binding.Places[constant];
      if (place.IsValid()) WriteConstant(*params, place, values, count);
    };
    write(B::GTemp, &gtemp, 1);
    write(B::TwoG, &twoG, 1);
    write(B::G2Add1, &g2Add1, 1);
    write(B::InvWavelengthK4PI, k4pi.ptr(), 3);
    write(B::InvWavelengthKrESun, krESun.ptr(), 3);
    write(B::KmESun, &block.KmESun, 1);
    write(B::HeightParameters, block.HeightParameters.ptr(), 4);
    write(B::RadiusValues, block.RadiusValues.ptr(), 4);
    write(B::ScaleM, block.ScaleM.ptr(), 3);
    write(B::ScaleR, block.ScaleR.ptr(), 3);
    write(B::StartDepthR, &StartDepthR, 1);
    write(B::StartDepthM, &StartDepthM, 1);
    write(B::StartFadingHeight, &block.StartFadingHeight, 1);
    write(B::NightFogReduceFactor, &block.NightFogReduceFactor, 1);
    write(B::NightFogReduceLimit, &block.NightFogReduceLimit, 1);
    // The adapter writes no more colours than the program's array holds.
    if (!FogColors.empty()) write(B::FogScatteringColors, FogColors.front().ptr(), FogColors.size() * 4);
    write(B::StartVector, StartVec.ptr(), 3);
    const TConstantPlace& count = binding.Places[B::FogSectors];
    if (count.IsValid()) WriteConstant(*params, count, &sectors, 1);
  }
}

// ---- per frame ----------------------------------------------------------------------------

float CScatteringEffect::ScaleRayleigh(float mu) const {
  const float x = 1.0f - mu;
  const float p = std::fabs(-0.00287f + x * (0.459f + x * (3.83f + x * (-6.80f + x * 5.25f))));
  return ScaleDepthRayleigh.Value * std::exp(std::pow(p, RayleighScaleFuncFactor.Value));
}

float CScatteringEffect::ScaleMie(float mu) const {
  const float x = 1.0f - mu;
  const float p = std::fabs(-0.00287f + x * (0.459f + x * (3.83f + x * (-6.80f + x * 5.25f))));
  return ScaleDepthMie.Value * std::exp(std::pow(p, 0.75f));
}

void CScatteringEffect::ComputeConstants() {
  if (!Ready) return;
  const float fourPi = 4.0f * kPi;
  const Ogre::Vector3& w = WaveLengths.Value;
  const float hR = ScaleDepthRayleigh.Value;
  const float hM = ScaleDepthMie.Value;
  const float rIn = ReferenceInnerRadius.Value;
  const float rOut = ReferenceOuterRadius.Value;

  K4PI = w * Kr.Value * fourPi + Ogre::Vector3(Km.Value * fourPi);
  FogRadiusValue = EarthRadiusValue * FogColorHeightFactor.Value;
  SectorAngle = 360.0f / static_cast<float>(FogSectors);
  FogColors.resize(static_cast<std::size_t>(FogSectors), Ogre::Vector4(0.0f, 0.0f, 0.0f, 0.0f));

  ReferenceScale = 1.0f / (rOut - rIn);
  ReferenceScaleOverDepthR = ReferenceScale / hR;
  ReferenceScaleOverDepthM = ReferenceScale / hM;
  StartDepthR = std::exp(-1.0f / hR);
  StartDepthM = std::exp(-1.0f / hM);
  G2 = G.Value * G.Value;
  KrESunVector = w * Kr.Value * ESun.Value;
  KmESunValue = Km.Value * ESun.Value;

  const std::size_t samples = static_cast<std::size_t>(SampleCount);
  SampleHeight.assign(samples, 0.0f);
  SampleDepthR.assign(samples, 0.0f);
  SampleDepthM.assign(samples, 0.0f);
  SampleCameraScaleR.assign(samples, 0.0f);
  SampleCameraScaleM.assign(samples, 0.0f);

  // The reference ray: from a camera at 1.5 times the outer radius along the line of sight
  // that grazes the fog sphere.
  ReferenceDistance = 1.5f * rOut;
  const Ogre::Vector3 camera(ReferenceDistance, 0.0f, 0.0f);
  const float angle = SafeAcos(FogRadiusValue / ReferenceDistance);
  const Ogre::Vector3 grazing = (Ogre::Quaternion(Ogre::Radian(angle), Ogre::Vector3::UNIT_Y) * Ogre::Vector3::UNIT_X) *
                                FogRadiusValue;
  const Ogre::Vector3 dir = (grazing - camera).normalisedCopy();
  const float b = 2.0f * camera.dotProduct(dir);
  const float c = camera.squaredLength() - rOut * rOut;
  const float det = std::max(b * b - 4.0f * c, 0.0f);
  const float nearT = (-b - std::sqrt(det)) * 0.5f;
  const float farT = (-b + std::sqrt(det)) * 0.5f;
  const Ogre::Vector3 start = camera + dir * nearT;

  StartAngle = start.dotProduct(dir) / rOut;
  StartOffsetR = ScaleRayleigh(StartAngle) * std::exp(-1.0f / hR);
  StartOffsetM = ScaleMie(StartAngle) * std::exp(-1.0f / hM);
  SampleLength = (farT - nearT) / SampleCount;
  ScaledLength = SampleLength * ReferenceScale;
  for (std::size_t s = 0; s < samples; ++s) {
    const Ogre::Vector3 q = start + dir * (SampleLength * (static_cast<float>(s) + 0.5f));
    const float height = q.length();
    SampleHeight[s] = height;
    SampleDepthR[s] = std::exp((rIn - height) * ReferenceScaleOverDepthR);
    SampleDepthM[s] = std::exp((rIn - height) * ReferenceScaleOverDepthM);
    const float cameraAngle = height > 0.0f ? dir.dotProduct(q) / height : 0.0f;
    SampleCameraScaleR[s] = ScaleRayleigh(cameraAngle);
    SampleCameraScaleM[s] = ScaleMie(cameraAngle);
  }
}

void CScatteringEffect::Update() {
  ComputeConstants();

  // The horizon point: where the line of sight from the camera grazes the fog sphere. A
  // camera inside the sphere (or at its centre) has no such line: the point below it
  // stands in, so that nothing becomes undefined.
  const Ogre::Vector3 c = CameraPosition;
  const float distance = c.length();
  const Ogre::Vector3 up = distance > 0.0f ? c / distance : Ogre::Vector3::UNIT_Z;
  Ogre::Vector3 axis = std::fabs(c.x) > std::fabs(c.z) ? Ogre::Vector3(-c.y, c.x, 0.0f)
                                                       : Ogre::Vector3(0.0f, -c.z, c.y);
  if (axis.squaredLength() > 0.0f) {
    axis.normalise();
  } else {
    axis = up.perpendicular();
  }
  const float horizon = distance > 0.0f ? SafeAcos(FogRadiusValue / distance) : 0.0f;
  StartVec = (Ogre::Quaternion(Ogre::Radian(horizon), axis) * up) * FogRadiusValue;

  SunDir = ReadSunDirection();
  ComputeFogColours(SunDir);
}

void CScatteringEffect::ComputeFogColours(const Ogre::Vector3& sun) {
  const Ogre::Vector3 c = CameraPosition;
  const float distance = c.length();
  const Ogre::Vector3 up = distance > 0.0f ? c / distance : Ogre::Vector3::UNIT_Z;
  const float rOut = ReferenceOuterRadius.Value;
  const float g = G.Value;
  const std::size_t samples = SampleHeight.size();
  for (std::size_t i = 0; i < FogColors.size(); ++i) {
    const Ogre::Radian turn(Ogre::Degree(-static_cast<float>(i) * SectorAngle));
    const Ogre::Vector3 point = Ogre::Quaternion(turn, up) * StartVec;
    const Ogre::Vector3 dir = (point - c).normalisedCopy();
    const float b = 2.0f * c.dotProduct(dir);
    const float cc = c.squaredLength() - rOut * rOut;
    const float det = std::max(b * b - 4.0f * cc, 0.0f);
    const float nearT = (-b - std::sqrt(det)) * 0.5f;

    Ogre::Vector3 rayleigh = Ogre::Vector3::ZERO;
    Ogre::Vector3 mie = Ogre::Vector3::ZERO;
    for (std::size_t s = 0; s < samples; ++s) {
      const Ogre::Vector3 q = c + dir * (nearT + SampleLength * (static_cast<float>(s) + 0.5f));
      const float light = SampleHeight[s] > 0.0f ? sun.dotProduct(q) / SampleHeight[s] : 0.0f;
      const float scatterR = StartOffsetR + SampleDepthR[s] * (ScaleRayleigh(light) + SampleCameraScaleR[s]);
      const float scatterM = StartOffsetM + SampleDepthM[s] * (ScaleMie(light) + SampleCameraScaleM[s]);
      rayleigh += ExpPerComponent(-scatterR * K4PI) * (ScaledLength * SampleDepthR[s]);
      mie += ExpPerComponent(-scatterM * K4PI) * (ScaledLength * SampleDepthM[s]);
    }

    // The camera on the horizon point itself (a camera on the fog sphere) looks nowhere:
    // the phase of a right angle stands in.
    const Ogre::Vector3 v = c - point;
    const float length = v.length();
    const float cosine = length > 0.0f ? sun.dotProduct(v) / length : 0.0f;
    const float cos2 = cosine * cosine;
    const float rayleighPhase = 0.75f * (1.0f + cos2);
    const float miePhase = 1.5f * (1.0f - G2) / (2.0f + G2) * (1.0f + cos2) /
                           std::pow(1.0f + G2 - 2.0f * g * cosine, 1.5f);
    const Ogre::Vector3 colour = rayleigh * KrESunVector * rayleighPhase + mie * (KmESunValue * miePhase);
    FogColors[i] = Ogre::Vector4(UnitClamp(colour.x), UnitClamp(colour.y), UnitClamp(colour.z), 1.0f);
  }
}

TScatteringBlock CScatteringEffect::MakeBlock(float inner, float outer) const {
  TScatteringBlock block;
  const float r = EarthRadiusValue;
  const float rIn = r * inner;
  const float rOut = r * ((outer - 1.0f) * HeightFactor + 1.0f);
  const float scale = 1.0f / (rOut - rIn);
  const float fourPi = 4.0f * kPi;
  block.WavelengthTerm = WaveLengths.Value;
  block.G = G.Value;
  block.HeightParameters = Ogre::Vector4(r, HeightFactor, 0.0f, 0.0f);
  block.RadiusValues = Ogre::Vector4(1.0f / rOut, rOut * rOut, rIn, rIn * rIn);
  block.ScaleM = Ogre::Vector3(scale, ScaleDepthMie.Value, scale / ScaleDepthMie.Value);
  block.KrESun = ESun.Value * Kr.Value;
  block.KmESun = ESun.Value * Km.Value;
  block.Kr4PI = Kr.Value * fourPi;
  block.Km4PI = Km.Value * fourPi;
  block.ScaleR = Ogre::Vector3(ScaleDepthRayleigh.Value, scale / ScaleDepthRayleigh.Value,
                               RayleighScaleFuncFactor.Value);
  block.StartFadingHeight = StartFadingHeight.Value;
  block.NightFogReduceFactor = NightFogReduceFactor.Value;
  block.NightFogReduceLimit = NightFogReduceLimit.Value;
  return block;
}

void CScatteringEffect::UpdateParameters() {
  Objects = MakeBlock(ObjectsInnerFactor.Value, ObjectsOuterFactor.Value);
  AtmosphereSet = MakeBlock(AtmosphereInnerFactor.Value, AtmosphereOuterFactor.Value);
  for (const auto& entry : ObjectEntries) ApplyConstants(entry, Objects);
  for (const auto& entry : AtmosphereEntries) ApplyConstants(entry, AtmosphereSet);
}
