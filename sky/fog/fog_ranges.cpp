#include "sky/fog/fog_ranges.h"

#include "services/context/context.h"
#include "services/log/log_line.h"

#include <OgreCamera.h>
#include <OgreSceneManager.h>

namespace {
const char kFogValueName[] = "Atmosphere.Scattering";
constexpr float kDefaultStart = 0.0f;
constexpr float kDefaultEnd = 15000.0f;
}  // namespace

FogRange::FogRange(const TContext* context, const std::string& name, const std::function<void(float, float)>& apply)
    : Name(name),
      Start(context->scaleController, context->tuning, kFogValueName,
            {FormatString("Fog.%sStart", name.c_str())}, &kDefaultStart),
      End(context->scaleController, context->tuning, kFogValueName, {FormatString("Fog.%sEnd", name.c_str())},
          &kDefaultEnd),
      Apply(apply) {}

FogRange::~FogRange() = default;

FogRange& CFogRanges::Add(const std::string& name, const std::function<void(float, float)>& apply) {
  Ranges.push_back(std::make_unique<FogRange>(Context, name, apply));
  return *Ranges.back();
}

void CFogRanges::Update() {
  if (Context == nullptr || Context->camera == nullptr) return;
  const float altitude = Context->camera->getDerivedPosition().length() - Context->earthSphere.getRadius();
  for (const auto& range : Ranges) range->Apply(altitude + range->Start.Value, altitude + range->End.Value);
}

std::function<void(float, float)> LinearSceneFog(Ogre::SceneManager* sceneManager) {
  return [sceneManager](float start, float end) {
    sceneManager->setFog(Ogre::FOG_LINEAR, Ogre::ColourValue(1.0f, 1.0f, 1.0f, 1.0f), 0.0f, start, end);
  };
}
