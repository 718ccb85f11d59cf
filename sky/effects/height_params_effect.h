// Gives the surface and building shaders the strength of the light maps and of the night
// lights, and the opacity of the buildings, per scale point.
#pragma once

#include "sky/effects/effect.h"
#include "sky/scale/scale_dependent_value.h"

#include <OgreVector.h>

class CHeightParamsEffect : public CEffect {
 public:
  explicit CHeightParamsEffect(const TContext* context);
  ~CHeightParamsEffect() override;

  void UpdateParameters(const TContext* context) override;

  ScaleDependentValue<float> LightmapFactor;     // "Surface.NN.Lighting.LightmapFactor", 0 to 1
  ScaleDependentValue<float> NightLightsFactor;  // "Surface.NN.Lighting.NightLightsFactor", 0 to 1
  ScaleDependentValue<float> BuildingOpacity;    // "Buildings.NN.Opacity", 0 to 1
  // The ground up close, "Surface.NN.Detail.Ground", ".Coast", ".Lights" and ".Bloom": the
  // detail by land cover, the coast drawn from its distance field, the towns' streets in
  // the night lights (each 0 to 1, 0 from afar) and the night glow's bloom (1 as afar).
  ScaleDependentValue<Ogre::Vector4> SurfaceDetail;
  // "v4LightmapParams": light-map strength, night-lights strength, building opacity, 0;
  // (0, 1, 0, 0) while the wonders are not shown.
  Ogre::Vector4 LightmapParams = Ogre::Vector4::ZERO;
  float Opacity = 1.0f;  // "opacity"
  // "detailParams": the four detail values held to [0, 1].
  Ogre::Vector4 DetailParams = Ogre::Vector4(0.0f, 0.0f, 0.0f, 1.0f);
};
