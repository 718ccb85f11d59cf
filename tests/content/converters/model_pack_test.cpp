#include "content/converters/model.h"

#include "engine/scene_objects/skeleton.h"
#include "engine/scene_pack/manual_texture_loader.h"
#include "engine/scene_pack/scene_loader.h"
#include "services/scene_pack/scene_pack_contract.h"

#include "support/headless_engine.h"

#include <OgreEntity.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubMesh.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>

using namespace content;

namespace {

TMatrix Translation(float x, float y, float z) { return {1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z, 0, 0, 0, 1}; }

// A quad of two triangles at height `z`.
TModelMesh Quad(const std::string& material, float z) {
  TModelMesh mesh;
  mesh.material = material;
  const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (const auto& c : corners) {
    TModelVertex v;
    v.position = {c[0], c[1], z};
    v.normal = {0, 0, 1};
    v.uv = {c[0], 1 - c[1]};
    mesh.vertices.push_back(v);
  }
  mesh.indices = {0, 2, 1, 0, 3, 2};
  return mesh;
}

// A body with a child part "<prefix>_wheel" (and a rigid mesh of the body on that node as
// its bone) and an empty marker node;
// a material with a diffuse texture and an empty light-map unit.
TModel SmallModel(const std::string& prefix) {
  TModel model;
  model.textures.push_back({"Shared.dds", "DDS-bytes"});
  TModelMaterial material;
  material.name = "Plane_body";
  material.twoSided = true;
  material.maps = {{pack::kMapDiffuse, "Shared.dds"}, {"Light", ""}};
  model.materials.push_back(material);
  TModelNode body;
  body.name = prefix + "_body";
  body.transform = Translation(10, 20, 30);
  body.meshes.push_back(Quad("Plane_body", 0));
  TModelNode wheel;
  wheel.name = prefix + "_wheel";
  wheel.parent = body.name;
  wheel.transform = Translation(1, 0, 0);
  wheel.meshes.push_back(Quad("Plane_body", 0.5f));
  // A part of the body that the wheel's node turns.
  body.meshes.push_back(Quad("Plane_body", 0.25f));
  body.meshes.back().rigidBone = wheel.name;
  TModelNode marker;
  marker.name = "bb2_" + prefix + "_light";
  marker.parent = body.name;
  marker.transform = Translation(0, 2, 0);
  marker.keys = {{0, Translation(0, 2, 0)}, {500, Translation(0, 3, 0)}};
  model.nodes = {body, wheel, marker};
  return model;
}

const ScenePack::GeomObject* Find(const ScenePack::Scene& scene, const std::string& name) {
  for (const auto& object : scene.geomobject()) {
    if (object.object().name() == name) return &object;
  }
  return nullptr;
}

}  // namespace

TEST(ModelPack, WritesNodesMeshesAndMaterialsInThePackLayout) {
  ScenePack::Scene scene;
  AddModel(scene, SmallModel("A"));
  // A second model sharing the material and texture adds only its nodes.
  AddModel(scene, SmallModel("B"));
  std::string bytes;
  ASSERT_TRUE(scene.SerializeToString(&bytes));
  ScenePack::Scene read;
  ASSERT_TRUE(ParseScenePack(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), read));

  ASSERT_EQ(read.textureimage_size(), 1);
  EXPECT_EQ(read.textureimage(0).data(), "DDS-bytes");
  ASSERT_EQ(read.material_size(), 1);
  const ScenePack::Material& material = read.material(0);
  EXPECT_TRUE(material.twosided());
  ASSERT_EQ(material.texturemap_size(), 2);
  EXPECT_EQ(material.texturemap(0).typename_(), "Diffuse");
  ASSERT_EQ(material.texturemap(0).texture_size(), 1);
  EXPECT_EQ(material.texturemap(1).typename_(), "Light");
  EXPECT_EQ(material.texturemap(1).texture_size(), 0) << "a light map for the renderer to fill stays empty";
  EXPECT_EQ(read.geomobject_size(), 6);

  const ScenePack::GeomObject* body = Find(read, "A_body");
  ASSERT_NE(body, nullptr);
  EXPECT_FALSE(body->object().has_parentname());
  // The translation lands in values 12..14 (row r, column c at 4c + r).
  ASSERT_EQ(body->object().matrixframe(0).matrix().values_size(), 16);
  EXPECT_EQ(body->object().matrixframe(0).matrix().values(12), 10);
  EXPECT_EQ(body->object().matrixframe(0).matrix().values(14), 30);
  ASSERT_EQ(body->meshframe_size(), 1);
  const ScenePack::Mesh& plain = body->meshframe(0).mesh(0);
  EXPECT_EQ(plain.vertexformat(), 0x112);
  EXPECT_EQ(plain.vertices().size(), 4u * 32);
  EXPECT_EQ(plain.indices().size(), 6u * 2);
  float uv[2];
  std::memcpy(uv, plain.vertices().data() + 2 * 32 + 24, 8);
  EXPECT_EQ(uv[0], 1);
  EXPECT_EQ(uv[1], 0);

  const ScenePack::GeomObject* wheel = Find(read, "A_wheel");
  ASSERT_NE(wheel, nullptr);
  EXPECT_EQ(wheel->object().parentname(), "A_body");
  ASSERT_EQ(body->meshframe(0).mesh_size(), 2);
  const ScenePack::Mesh& rigid = body->meshframe(0).mesh(1);
  EXPECT_EQ(static_cast<uint32_t>(rigid.vertexformat()), pack::kFvfBones | pack::kFvfNormal | pack::kFvfTex1);
  EXPECT_EQ(rigid.vertices().size(), 4u * 48);
  ASSERT_EQ(rigid.bone_size(), 1);
  EXPECT_EQ(rigid.bone(0).name(), "A_wheel");
  uint8_t bones[4];
  std::memcpy(bones, rigid.vertices().data() + 48 + 24, 4);
  EXPECT_EQ(bones[0], 0);
  EXPECT_EQ(bones[1], 255);

  const ScenePack::GeomObject* marker = Find(read, "bb2_A_light");
  ASSERT_NE(marker, nullptr);
  EXPECT_EQ(marker->meshframe_size(), 0);
  EXPECT_EQ(marker->object().matrixframe_size(), 2);
  EXPECT_EQ(marker->object().animtimeend(), 500);
}

TEST(ModelPack, TheEngineBuildsTheWrittenPack) {
  const bool hadTextureLoader = ManualTextureLoader::getSingletonPtr() != nullptr;
  const std::string folder = test_support::MakeScratchFolder("model-pack");
  {
    test_support::HeadlessEngine engine(folder);
    CSkeletonManager skeletons;
    Ogre::SceneManager* sceneManager = engine.Root().createSceneManager();
    CSceneLoader loader;
    loader.RootNode = sceneManager->getRootSceneNode();
    loader.TangentCacheFileName = folder + "/none.SSS.tbs";
    ScenePack::Scene scene;
    AddModel(scene, SmallModel("A"));
    std::string bytes;
    ASSERT_TRUE(scene.SerializeToString(&bytes));
    loader.BuildScene(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), sceneManager);

    ASSERT_TRUE(sceneManager->hasSceneNode("A_wheel"));
    Ogre::SceneNode* wheel = sceneManager->getSceneNode("A_wheel");
    EXPECT_EQ(wheel->getParentSceneNode()->getName(), "A_body");
    wheel->_update(true, true);
    EXPECT_EQ(wheel->_getDerivedPosition(), Ogre::Vector3(11, 20, 30));
    ASSERT_TRUE(sceneManager->hasEntity("A_body"));
    Ogre::Entity* body = sceneManager->getEntity("A_body");
    ASSERT_EQ(body->getMesh()->getNumSubMeshes(), 2u);
    EXPECT_NE(body->getSkeleton(), nullptr);
    EXPECT_EQ(body->getMesh()->getSubMesh(0)->indexData->indexCount, 6u);
    // The engine pads the bounds of a skinned mesh a little.
    EXPECT_NEAR(body->getMesh()->getBounds().getMaximum().z, 0.25f, 0.01f);
    EXPECT_TRUE(sceneManager->hasSceneNode("bb2_A_light"));
    EXPECT_FALSE(sceneManager->hasEntity("bb2_A_light"));
    for (const std::string& line : engine.Lines()) {
      EXPECT_EQ(line.find("skipped"), std::string::npos) << line;
    }
  }
  if (!hadTextureLoader) delete ManualTextureLoader::getSingletonPtr();
  std::filesystem::remove_all(folder);
}

TEST(ModelPack, RefusesModelsThatWouldMakeABrokenPack) {
  struct TCase {
    const char* What;
    void (*Spoil)(TModel&);
  };
  const TCase cases[] = {
      {"index past the vertices", [](TModel& m) { m.nodes[0].meshes[0].indices[4] = 4; }},
      {"incomplete triangle", [](TModel& m) { m.nodes[0].meshes[0].indices.pop_back(); }},
      {"no triangles", [](TModel& m) { m.nodes[0].meshes[0].indices.clear(); }},
      {"node twice", [](TModel& m) { m.nodes[1].name = m.nodes[0].name; }},
      {"no number", [](TModel& m) { m.nodes[0].meshes[0].vertices[1].position[0] = std::nanf(""); }},
      {"nameless material", [](TModel& m) { m.materials[0].name.clear(); }},
  };
  for (const TCase& c : cases) {
    TModel model = SmallModel("A");
    c.Spoil(model);
    ScenePack::Scene scene;
    EXPECT_THROW(AddModel(scene, model), std::invalid_argument) << c.What;
  }
}

TEST(ModelPack, WideIndicesAboveSixtyFiveThousandVertices) {
  TModel model;
  TModelNode node;
  node.name = "Big";
  TModelMesh mesh;
  mesh.material = "m";
  mesh.vertices.resize(70000);
  mesh.indices = {0, 1, 69999};
  node.meshes.push_back(mesh);
  model.nodes.push_back(node);
  ScenePack::Scene scene;
  AddModel(scene, model);
  const ScenePack::Mesh& written = scene.geomobject(0).meshframe(0).mesh(0);
  ASSERT_EQ(written.indices().size(), 12u);
  uint32_t last;
  std::memcpy(&last, written.indices().data() + 8, 4);
  EXPECT_EQ(last, 69999u);
}
