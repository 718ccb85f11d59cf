#include "sky/effects/height_params_effect.h"

#include "services/context/context.h"

#include <algorithm>

namespace {

const float kOpaque = 1.0f;
// No detail from afar; the night glow's bloom as it is.
const Ogre::Vector4 kNoDetail(0.0f, 0.0f, 0.0f, 1.0f);

float Unit(float value) { return std::min(std::max(value, 0.0f), 1.0f); }

}  // namespace

CHeightParamsEffect::CHeightParamsEffect(const TContext* context)
    : CEffect(context->tuning),
      LightmapFactor(context->scaleController, context->tuning, "Surface", {"Lighting.LightmapFactor"}),
      NightLightsFactor(context->scaleController, context->tuning, "Surface", {"Lighting.NightLightsFactor"}),
      BuildingOpacity(context->scaleController, context->tuning, "Buildings", {"Opacity"}, &kOpaque),
      SurfaceDetail(context->scaleController, context->tuning, "Surface",
                    {"Detail.Ground", "Detail.Coast", "Detail.Lights", "Detail.Bloom"}, &kNoDetail) {
  AddParameter("v4LightmapParams", 4, LightmapParams.ptr());
  AddParameter("opacity", 1, &Opacity);
  AddParameter("detailParams", 4, DetailParams.ptr());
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
  const Ogre::Vector4& detail = SurfaceDetail.Value;
  DetailParams = Ogre::Vector4(Unit(detail.x), Unit(detail.y), Unit(detail.z), Unit(detail.w));
  MarkAllDirty();
}
