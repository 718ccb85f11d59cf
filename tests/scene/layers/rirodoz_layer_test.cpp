// The names and switches the wonders layer derives: the template of a building material,
// the tuning key of an animated building's speed, the light map of a diffuse texture and
// the animation switch at the edge of its radius.
#include "scene/layers/rirodoz_layer.h"

#include "scene/layers/animation_start_radius.h"

#include <gtest/gtest.h>

#include <string>

TEST(RirodozLayerNames, BuildingTemplateFollowsTheLightmapUnitAndTheBinormals) {
  EXPECT_EQ(RirodozLayer::BuildingTemplate(false, false), "Orbiqua");
  EXPECT_EQ(RirodozLayer::BuildingTemplate(true, false), "OrbiquaLightmap");
  EXPECT_EQ(RirodozLayer::BuildingTemplate(false, true), "OrbiquaBump");
  EXPECT_EQ(RirodozLayer::BuildingTemplate(true, true), "OrbiquaLightmapBump");
}

TEST(RirodozLayerNames, AnimationSpeedKeysHoldOnlyLettersDigitsAndUnderscores) {
  const struct {
    const char* Entity;
    const char* Key;
  } cases[] = {
      {"Rotation_Wheel", "Buildings.AnimationSpeed.Rotation_Wheel"},
      {"Rotation_Big Wheel-2", "Buildings.AnimationSpeed.Rotation_Big_Wheel_2"},
      {"MB_Mill.01 (east)", "Buildings.AnimationSpeed.MB_Mill_01__east_"},
      {"MB_\xc3\xa9glise", "Buildings.AnimationSpeed.MB___glise"},
  };
  for (const auto& c : cases) EXPECT_EQ(RirodozLayer::AnimationSpeedKey(c.Entity), c.Key) << c.Entity;
}

TEST(RirodozLayerNames, TheLightMapOfADiffuseTextureReplacesItsLastExtension) {
  const struct {
    const char* Diffuse;
    const char* Lightmap;
  } cases[] = {
      {"Plane_Narrow.dds", "Plane_Narrow_Light.dds"},
      {"ship.hull.png", "ship.hull_Light.dds"},
      {"PoleStar", "PoleStar_Light.dds"},
      {"", "_Light.dds"},
  };
  for (const auto& c : cases) EXPECT_EQ(RirodozLayer::LightmapNameFor(c.Diffuse), c.Lightmap) << c.Diffuse;
}

TEST(RirodozLayerNames, BuildingsAnimateOnlyBeyondARadiusOfOneHundredth) {
  const struct {
    float Radius;
    bool On;
  } cases[] = {{0.0f, false}, {-1.0f, false}, {0.01f, false}, {0.0101f, true}, {0.25f, true}};
  for (const auto& c : cases) EXPECT_EQ(AnimationStartRadius::AnimationsOn(c.Radius), c.On) << c.Radius;
}
