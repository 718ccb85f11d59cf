// The animal and plant layers on small packs written by the test and the template
// materials of "Resources.dat": static animals that share a material share one new copy of
// it (when the packs hold skinned animals at all), skinned animals take the skinning
// template and the effects, and the parts of the trees go to their batches with the trunk
// and crown templates.
#include "scene/layers/animals_layer.h"
#include "scene/layers/plants_layer.h"

#include "engine/materials/material_utilities.h"
#include "scene/entities/animated_entity_manager.h"
#include "scene/entities/trees_entity_manager.h"
#include "services/context/context.h"
#include "services/scene_pack/scene_pack_contract.h"
#include "sky/effects/lighting_effect.h"
#include "tests/engine/test_engine.h"
#include "tests/support/pretty_function.h"
#include "tests/scene/entities/entity_fixture.h"

#include <OgreEntity.h>
#include <OgreHardwareVertexBuffer.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreSceneManager.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>
#include <OgreTechnique.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using test_support::PackTranslation;
using test_support::AddQuadObject;
using test_support::ScenePackWriter;

// The empty list stands where a diffuse map's files would be named, so the packs need no images on
// disk.
void AddMaterials(ScenePackWriter& pack, const std::vector<std::string>& names) {
  for (const std::string& name : names) ScenePackWriter::AddTextureMap(pack.AddMaterial(name), "Diffuse", {});
}

// The names of a manager's batch materials without the number each batch's copy adds.
std::set<std::string> MaterialNames(const std::set<Ogre::MaterialPtr>& materials) {
  // A set folds the batches of one material into one name, so the comparisons below check which
  // materials were batched and not how many batches there are.
  std::set<std::string> names;
  for (const auto& material : materials) {
    const std::string& name = material->getName();
    // "Twigs12" has its last non-digit at index 4, so the first 5 characters remain: "Twigs".
    // Digits that belong to the material's own name would go too, so the materials batched here
    // end in letters. A name of digits alone gives npos + 1, which is 0, and so an empty string.
    names.insert(name.substr(0, name.find_last_not_of("0123456789") + 1));
  }
  return names;
}

// Sets up what a layer needs before it loads: the managers, the tuning, the lighting and a folder
// for packs. The engine and its scene are shared and outlive the fixture, which takes nothing out
// of the scene, so entity and material names have to differ between tests and between the cases of
// one test.
class LifeLayersTest : public ::testing::Test {
 protected:
  LifeLayersTest() : engine_(test_engine::Get()), folder_(test_support::MakeScratchFolder("life-layers")) {
    // A singleton may exist only once, so one is made only where none is found. The fixture then
    // owns it and destroys it after the test; one that exists already is used as it is and the
    // pointer here stays empty.
    if (CSkeletonManager::getSingletonPtr() == nullptr) skeletons_ = std::make_unique<CSkeletonManager>();
    if (ObjectManager::getSingletonPtr() == nullptr) {
      objects_ = std::make_unique<ObjectManager>();
      // Only the fixture's own manager is given the scene; one found already keeps the scene it
      // has.
      objects_->SceneManager = engine_.Scene;
    }
    context_.tuning = &tuning_;
    context_.sceneManager = engine_.Scene;
    context_.lighting = &lighting_;
  }
  ~LifeLayersTest() override { std::filesystem::remove_all(folder_); }

  test_engine::Engine& engine_;
  std::string folder_;
  std::unique_ptr<CSkeletonManager> skeletons_;
  std::unique_ptr<ObjectManager> objects_;
  // Declared before the lighting and the context, which point to it: members are destroyed in
  // reverse order, so the tuning goes after both of them.
  TuningControl tuning_;
  CLightingEffect lighting_{&tuning_};
  TContext context_;
};

TEST_F(LifeLayersTest, StaticAnimalsShareOneCopyOfTheirMaterialAndSkinnedOnesTakeTheSkinningLook) {
  const struct {
    bool WithSkinned;
  } cases[] = {{true}, {false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.WithSkinned);
    // Both cases run on one scene and one set of materials. The suffix keeps the second case from
    // meeting the entities and materials of the first.
    const std::string suffix = c.WithSkinned ? "A" : "B";
    ScenePackWriter pack;
    AddMaterials(pack, {"Zebra" + suffix, "Lion" + suffix});
    // The last argument is the quad's place along x. The quads are one unit wide, so those at 0, 2
    // and 6 stand apart.
    AddQuadObject(pack, "HA_Zebra1" + suffix, "Zebra" + suffix, 0);
    AddQuadObject(pack, "HA_Zebra2" + suffix, "Zebra" + suffix, 2);
    // An okapi of two meshes: sorted by its first material (the zebras'), with a warning.
    ScenePack::GeomObject& okapi = AddQuadObject(pack, "HA_Okapi" + suffix, "Zebra" + suffix, 6);
    ScenePack::Mesh& stripes = *okapi.mutable_meshframe(0)->add_mesh();
    // A deep copy of the first mesh; only the copy's material changes below, so the okapi's first
    // material stays the zebras'.
    stripes = okapi.meshframe(0).mesh(0);
    stripes.set_materialname("Lion" + suffix);
    // Without this animal the pack still holds the lion material, through the okapi's second mesh:
    // what differs between the cases is the skinned animal, not the materials.
    if (c.WithSkinned) entity_test::AddAnimal(pack, "HA_Lion" + suffix, "Lion" + suffix, Ogre::Vector3(4, 0, 0), 1.0f, Ogre::Vector3(0, 0, 1), 1000);
    ASSERT_TRUE(pack.WriteTo(folder_ + "/Animals" + suffix + ".SSS"));

    // The log belongs to the shared engine, so a message from an earlier test or case could
    // otherwise satisfy the check for the warning.
    engine_.Log.Clear();
    AnimalsLayer layer(&context_);
    // The second pack does not exist; the layer must still count as loaded with the first one.
    layer.m_Packs = {folder_ + "/Animals" + suffix + ".SSS", folder_ + "/missing.SSS"};
    layer.Load();
    ASSERT_TRUE(layer.m_bLoaded);
    EXPECT_TRUE(engine_.Log.Has("Warning: Entity HA_Okapi" + suffix + " has 2 subentities."));
    ASSERT_NE(layer.GetManager(), nullptr);
    EXPECT_FALSE(layer.GetManager()->CollectMaterials().empty());

    Ogre::Entity* first = engine_.Scene->getEntity("HA_Zebra1" + suffix);
    Ogre::Entity* second = engine_.Scene->getEntity("HA_Zebra2" + suffix);
    // The name of a new copy is not known beforehand, so the first zebra's serves as the measure
    // for the second zebra and the okapi.
    const std::string copy = first->getSubEntity(0)->getMaterialName();
    EXPECT_EQ(second->getSubEntity(0)->getMaterialName(), copy);
    EXPECT_EQ(engine_.Scene->getEntity("HA_Okapi" + suffix)->getSubEntity(0)->getMaterialName(), copy);
    const auto& lit = lighting_.GetMaterials();
    if (c.WithSkinned) {
      EXPECT_NE(copy, "Zebra" + suffix);
      // Searching backwards from position 0 can match only at the start, so this asks whether the
      // copy's name begins with that of its source.
      EXPECT_EQ(copy.rfind("Zebra" + suffix, 0), 0u) << copy;
      // The copy is no effect's.
      EXPECT_EQ(std::count(lit.begin(), lit.end(), FindMaterial(copy)), 0);
      const Ogre::MaterialPtr lion = FindMaterial("Lion" + suffix);
      ASSERT_TRUE(lion);
      EXPECT_EQ(FirstPass(lion)->getVertexProgramName(), "Orbiqua/ObjectSkinningVP");
      // Exactly once, although both the lion and the okapi's second mesh name this material.
      EXPECT_EQ(std::count(lit.begin(), lit.end(), lion), 1);
      // The card skins the lion: the pack's buffers of its mesh, like the still ones', keep
      // no copies in memory (the engine's own buffer of its blend weights keeps one).
      Ogre::Entity* skinned = engine_.Scene->getEntity("HA_Lion" + suffix);
      EXPECT_TRUE(skinned->isHardwareAnimationEnabled());
      for (Ogre::Entity* entity : {skinned, first}) {
        SCOPED_TRACE(entity->getName());
        const Ogre::SubMesh* sub = entity->getMesh()->getSubMesh(0);
        // A submesh that uses its mesh's shared vertices has no vertex data of its own, so the
        // right one must be chosen before it is read.
        const Ogre::VertexData* data = sub->useSharedVertices ? entity->getMesh()->sharedVertexData : sub->vertexData;
        const Ogre::VertexElement* weights = data->vertexDeclaration->findElementBySemantic(Ogre::VES_BLEND_WEIGHTS);
        // Makes sure the pair really is one skinned and one still mesh; otherwise the buffer
        // checks would cover the same kind twice.
        EXPECT_EQ(weights != nullptr, entity == skinned);
        // Counts the buffers that were looked at, so that a mesh whose every buffer is skipped
        // cannot pass unnoticed.
        size_t checked = 0;
        for (const auto& [source, buffer] : data->vertexBufferBinding->getBindings()) {
          if (weights != nullptr && source == weights->getSource()) continue;
          EXPECT_FALSE(buffer->hasShadowBuffer()) << source;
          ++checked;
        }
        EXPECT_GT(checked, 0u);
        EXPECT_FALSE(sub->indexData->indexBuffer->hasShadowBuffer());
      }
    } else {
      // Without skinned animals the statics keep the template's clone of their material.
      EXPECT_EQ(copy, "Zebra" + suffix);
      EXPECT_EQ(FirstPass(FindMaterial(copy))->getFragmentProgramName(), "Orbiqua/ObjectLightmapFP");
    }
    layer.Update();
  }
}

TEST_F(LifeLayersTest, AnEntityWithoutMeshesIsLeftOutAndTheOthersAreBatched) {
  const struct {
    bool People;
    const char* Prefix;
  } cases[] = {{false, "HA_"}, {true, "HPPL_"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Prefix);
    const std::string empty = std::string(c.Prefix) + "Nothing";
    ScenePackWriter pack;
    AddMaterials(pack, {std::string(c.Prefix) + "Hide"});
    AddQuadObject(pack, std::string(c.Prefix) + "Goat", std::string(c.Prefix) + "Hide", 0);
    // A frame without meshes: an entity without sub-entities, between the good ones.
    pack.AddGeomObject(empty, PackTranslation(2, 0, 0)).add_meshframe()->set_time(0);
    AddQuadObject(pack, std::string(c.Prefix) + "Sheep", std::string(c.Prefix) + "Hide", 4);
    const std::string file = folder_ + "/" + c.Prefix + "Pack.SSS";
    ASSERT_TRUE(pack.WriteTo(file));

    engine_.Log.Clear();
    std::unique_ptr<AnimalsBaseLayer> layer;
    if (c.People) {
      // The pack is set while the concrete pointer still holds the layer; the move to the base
      // pointer leaves that one null.
      auto people = std::make_unique<HumansLayer>(&context_);
      people->m_Packs = {file};
      layer = std::move(people);
    } else {
      auto animals = std::make_unique<AnimalsLayer>(&context_);
      animals->m_Packs = {file};
      layer = std::move(animals);
    }
    layer->Load();
    // Asserted first because getEntity throws for an unknown name. The empty entity is in the
    // scene; it is the batching that leaves it out.
    ASSERT_TRUE(engine_.Scene->hasEntity(empty));
    EXPECT_EQ(engine_.Scene->getEntity(empty)->getNumSubEntities(), 0u);
    ASSERT_TRUE(layer->m_bLoaded);
    ASSERT_NE(layer->GetManager(), nullptr);
    // Three objects are in the pack and one has no meshes, so two are added. The good one after
    // the empty one shows that sorting goes on past it.
    EXPECT_EQ(layer->GetManager()->AddedCount(), 2u);
    EXPECT_EQ(MaterialNames(layer->GetManager()->CollectMaterials()), (std::set<std::string>{std::string(c.Prefix) + "Hide"}));
    EXPECT_EQ(engine_.Log.Count(test_support::PrettyFunction("virtual void EarthEntitiesManager::AddEntity(Ogre::Entity*)") +
                                ": Entity \"" + empty + "\" has no sub-entities and is left out."),
              1u);
    layer->Update();
  }
}

TEST_F(LifeLayersTest, TreePartsGoToTheirBatchesWithTheTrunkAndCrownLooks) {
  ScenePackWriter pack;
  AddMaterials(pack, {"Bark", "Oak_leaves_alpha", "Twigs", "Palm_alpha", "Moss"});
  AddQuadObject(pack, "MTRS_Oak", "Bark", 0);
  // The last argument names the parent. The oak gets one leaves part, one branches part and one
  // part that matches neither prefix, while the palm has no parts and is sorted by its own
  // material.
  AddQuadObject(pack, "Trees_leaves", "Oak_leaves_alpha", 0, "MTRS_Oak");
  AddQuadObject(pack, "Trees_branches_1", "Twigs", 0, "MTRS_Oak");
  AddQuadObject(pack, "Trees_leave", "Moss", 0, "MTRS_Oak");
  AddQuadObject(pack, "MTRS_Palm", "Palm_alpha", 4);
  ASSERT_TRUE(pack.WriteTo(folder_ + "/Trees.SSS"));

  PlantsLayer layer(&context_);
  layer.m_Pack = folder_ + "/Trees.SSS";
  layer.Load();
  ASSERT_TRUE(layer.m_bLoaded);
  EXPECT_EQ(MaterialNames(layer.GetLeaves()->CollectMaterials()), (std::set<std::string>{"Oak_leaves_alpha", "Palm_alpha"}));
  EXPECT_EQ(MaterialNames(layer.GetBranches()->CollectMaterials()), (std::set<std::string>{"Twigs"}));
  EXPECT_EQ(MaterialNames(layer.GetTrunks()->CollectMaterials()), (std::set<std::string>{"Bark"}));
  EXPECT_EQ(FirstPass(FindMaterial("Bark"))->getFragmentProgramName(), "Orbiqua/ObjectFP");
  // The palm is batched with the leaves because of its material's name, yet it is a tree's root
  // object and so takes the same program as the bark. The cutout program goes to the parts hung
  // below a tree.
  EXPECT_EQ(FirstPass(FindMaterial("Palm_alpha"))->getFragmentProgramName(), "Orbiqua/ObjectFP");
  EXPECT_EQ(FirstPass(FindMaterial("Oak_leaves_alpha"))->getFragmentProgramName(), "Orbiqua/ObjectCutoutFP");
  EXPECT_EQ(FirstPass(FindMaterial("Twigs"))->getFragmentProgramName(), "Orbiqua/ObjectCutoutFP");
  // A name one letter short of the prefix is no part of the tree.
  ASSERT_TRUE(FindMaterial("Moss"));
  // This fails only if the pass has a fragment program and its name begins with "Orbiqua/Object";
  // a pass without a program is accepted.
  EXPECT_FALSE(FirstPass(FindMaterial("Moss"))->hasFragmentProgram() &&
               FirstPass(FindMaterial("Moss"))->getFragmentProgramName().rfind("Orbiqua/Object", 0) == 0);

  // The batches copied the trees' vertices from the card's buffers, into world space: the
  // pack's meshes keep no copies in memory (the part left out shows it).
  std::multiset<std::vector<float>> corners;
  for (Ogre::Entity* batch : layer.GetLeaves()->BatchEntities()[0]) {
    const Ogre::VertexData* data = batch->getMesh()->getSubMesh(0)->vertexData;
    const Ogre::HardwareVertexBufferSharedPtr& buffer = data->vertexBufferBinding->getBuffer(0);
    const auto* in = static_cast<const uint8_t*>(buffer->lock(Ogre::HardwareBuffer::HBL_READ_ONLY));
    for (size_t v = 0; v < data->vertexCount; ++v) {
      // Each vertex starts one vertex size after the last, and its position is read as the first
      // three floats of buffer 0. A layout that puts anything before the position would break
      // this.
      const float* p = reinterpret_cast<const float*>(in + v * buffer->getVertexSize());
      corners.insert({p[0], p[1], p[2]});
    }
    buffer->unlock();
  }
  // Four corners come from the oak's leaves at x 0 and four from the palm at x 4, whose corner (1,
  // 1, 0) lands at (5, 1, 0). Small whole numbers are exact as floats, so comparing for equality
  // works.
  EXPECT_EQ(corners, (std::multiset<std::vector<float>>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                                        {4, 0, 0}, {5, 0, 0}, {5, 1, 0}, {4, 1, 0}}));
  ASSERT_TRUE(engine_.Scene->hasEntity("Trees_leave"));
  // Its vertex data is read directly, which holds only while the submesh has its own vertices and
  // not shared ones.
  const Ogre::SubMesh* moss = engine_.Scene->getEntity("Trees_leave")->getMesh()->getSubMesh(0);
  EXPECT_FALSE(moss->vertexData->vertexBufferBinding->getBuffer(0)->hasShadowBuffer());
  EXPECT_FALSE(moss->indexData->indexBuffer->hasShadowBuffer());
  layer.Update();
}

}  // namespace
