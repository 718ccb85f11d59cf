#include "sky/effects/height_params_effect.h"

#include "services/context/context.h"

#include <algorithm>

namespace {

const float kOpaque = 1.0f;

float Unit(float value) { return std::min(std::max(value, 0.0f), 1.0f); }

}  // namespace

CHeightParamsEffect::CHeightParamsEffect(const TContext* context)
    : CEffect(context->tuning),
      LightmapFactor(context->scaleController, context->tuning, "Surface", {"Lighting.LightmapFactor"}),
      NightLightsFactor(context->scaleController, context->tuning, "Surface", {"Lighting.NightLightsFactor"}),
      BuildingOpacity(context->scaleController, context->tuning, "Buildings", {"Opacity"}, &kOpaque) {
  AddParameter("v4LightmapParams", 4, LightmapParams.ptr());
  AddParameter("opacity", 1, &Opacity);
}

CHeightParamsEffect::~CHeightParamsEffect() = default;

void CHeightParamsEffect::UpdateParameters(const TContext* context) {
  if (context == nullptr) return;
  Opacity = Unit(BuildingOpacity.Value);
  if (context->showRirodoz) {
    LightmapParams.x = Unit(LightmapFactor.Value);
    LightmapParams.y = Unit(NightLightsFactor.Value);
    LightmapParams.z = Opacity;
  } else {
    LightmapParams = Ogre::Vector4(0.0f, 1.0f, 0.0f, 0.0f);
  }
  MarkAllDirty();
}
