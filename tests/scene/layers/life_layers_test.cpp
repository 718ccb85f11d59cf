// How the animal, people and plant layers sort what their packs hold: the template of an
// entity's material, and which tree part goes to which batches.
#include "scene/layers/animals_layer.h"
#include "scene/layers/plants_layer.h"

#include <gtest/gtest.h>

TEST(LifeLayerNames, AnEntityTakesTheBumpTemplateOnlyWithABumpUnit) {
  EXPECT_EQ(AnimalsBaseLayer::EntityTemplate(false), "OrbiquaLightmap");
  EXPECT_EQ(AnimalsBaseLayer::EntityTemplate(true), "OrbiquaLightmapBump");
}

TEST(LifeLayerNames, ATreeIsLeavesWhenItsMaterialHoldsAlphaAnywhere) {
  const struct {
    const char* Material;
    bool Leaves;
  } cases[] = {{"Palm_alpha", true}, {"_alpha", true}, {"Oak_alpha_2", true}, {"alpha", false},
               {"Oak_Alpha", false}, {"Bark", false}, {"", false}};
  for (const auto& c : cases) EXPECT_EQ(PlantsLayer::IsLeavesMaterial(c.Material), c.Leaves) << c.Material;
}

TEST(LifeLayerNames, TreePartsAreKnownByTheirWholePrefix) {
  const struct {
    const char* Entity;
    int Part;
  } cases[] = {
      {"Trees_leaves", 1},   {"Trees_leaves_07", 1}, {"Trees_leave", 0},     {"trees_leaves", 0},
      {"Trees_branches", 2}, {"Trees_branches2", 2}, {"Trees_branche", 0},   {"MTRS_Oak", 0},
      {"", 0},               {"Trees_", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(PlantsLayer::ChildPart(c.Entity), c.Part) << c.Entity;
}
