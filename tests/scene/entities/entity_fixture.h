// Entities for the entity-manager tests: small meshes made in code (position, normal and
// one texture set in source 0, shadow copies like the scene loader's), skinned animals
// loaded from generated scene packs, and a headless engine with a scene clock the tests
// set by hand.
#pragma once

#include "engine/materials/material_utilities.h"
#include "engine/scene_objects/object_manager.h"
#include "engine/scene_objects/skeleton.h"
#include "engine/scene_pack/scene_loader.h"
#include "engine/tuning/tuning_control.h"
#include "services/time/global_timer.h"
#include "support/headless_engine.h"
#include "tests/support/scene_pack_writer.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreHardwareBufferManager.h>
#include <OgreMaterialManager.h>
#include <OgreMeshManager.h>
#include <OgrePass.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubMesh.h>
#include <OgreTechnique.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace entity_test {

struct TMeshData {
  std::vector<Ogre::Vector3> positions;
  std::vector<Ogre::Vector3> normals;  // one per position, or none (then +z)
  std::vector<uint32_t> indices;
};

// A box of half-size `h` standing on z = 0: 8 corners, 12 triangles.
inline TMeshData Box(const Ogre::Vector3& h) {
  TMeshData shape;
  for (int k = 0; k < 8; ++k) {
    const Ogre::Vector3 p((k & 1) ? h.x : -h.x, (k & 2) ? h.y : -h.y, (k & 4) ? 2 * h.z : 0.0f);
    shape.positions.push_back(p);
    shape.normals.push_back((p - Ogre::Vector3(0, 0, h.z)).normalisedCopy());
  }
  shape.indices = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                  2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
  return shape;
}

// `count` vertices on a line and the triangles (3k, 3k+1, 3k+2).
inline TMeshData Strip(size_t count) {
  TMeshData shape;
  for (size_t v = 0; v < count; ++v) shape.positions.emplace_back(static_cast<float>(v % 97), 0.0f, 0.0f);
  for (size_t v = 0; v + 2 < count; v += 3) {
    shape.indices.insert(shape.indices.end(), {static_cast<uint32_t>(v), static_cast<uint32_t>(v + 1),
                                             static_cast<uint32_t>(v + 2)});
  }
  return shape;
}

// A mesh with the layout of the scene loader's plain meshes: source 0 holds position,
// normal and texture coordinates (32 bytes); 16-bit indices up to 65535 vertices.
inline Ogre::MeshPtr MakeMesh(const std::string& name, const std::string& material, const TMeshData& shape) {
  Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual(name, "General");
  Ogre::SubMesh* sub = mesh->createSubMesh();
  sub->setMaterialName(material, "General");
  sub->useSharedVertices = false;
  sub->vertexData = new Ogre::VertexData();
  sub->vertexData->vertexCount = shape.positions.size();
  Ogre::VertexDeclaration* declaration = sub->vertexData->vertexDeclaration;
  declaration->addElement(0, 0, Ogre::VET_FLOAT3, Ogre::VES_POSITION);
  declaration->addElement(0, 12, Ogre::VET_FLOAT3, Ogre::VES_NORMAL);
  declaration->addElement(0, 24, Ogre::VET_FLOAT2, Ogre::VES_TEXTURE_COORDINATES);
  auto vertices = Ogre::HardwareBufferManager::getSingleton().createVertexBuffer(
      32, std::max<size_t>(shape.positions.size(), 1), Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, true);
  std::vector<float> floats;
  Ogre::AxisAlignedBox box;
  for (size_t v = 0; v < shape.positions.size(); ++v) {
    const Ogre::Vector3& p = shape.positions[v];
    const Ogre::Vector3 n = v < shape.normals.size() ? shape.normals[v] : Ogre::Vector3::UNIT_Z;
    floats.insert(floats.end(), {p.x, p.y, p.z, n.x, n.y, n.z, 0.5f, 0.5f});
    box.merge(p);
  }
  if (!floats.empty()) vertices->writeData(0, floats.size() * 4, floats.data(), true);
  sub->vertexData->vertexBufferBinding->setBinding(0, vertices);
  const bool wide = shape.positions.size() > 65535;
  auto indices = Ogre::HardwareBufferManager::getSingleton().createIndexBuffer(
      wide ? Ogre::HardwareIndexBuffer::IT_32BIT : Ogre::HardwareIndexBuffer::IT_16BIT,
      std::max<size_t>(shape.indices.size(), 1), Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, true);
  if (wide) {
    indices->writeData(0, shape.indices.size() * 4, shape.indices.data(), true);
  } else {
    std::vector<uint16_t> narrow(shape.indices.begin(), shape.indices.end());
    indices->writeData(0, narrow.size() * 2, narrow.data(), true);
  }
  sub->indexData->indexBuffer = indices;
  sub->indexData->indexCount = shape.indices.size();
  mesh->_setBounds(box, false);
  mesh->_setBoundingSphereRadius(box.isFinite() ? box.getHalfSize().length() : 0.0f);
  mesh->load();
  return mesh;
}

// An entity of its own mesh ("<name>_mesh") on a new node under `parent`.
inline Ogre::Entity* MakeEntity(Ogre::SceneManager* scene, Ogre::SceneNode* parent, const std::string& name,
                                const std::string& material, const TMeshData& shape,
                                const Ogre::Vector3& position = Ogre::Vector3::ZERO,
                                const Ogre::Quaternion& orientation = Ogre::Quaternion::IDENTITY,
                                const Ogre::Vector3& scale = Ogre::Vector3::UNIT_SCALE) {
  Ogre::Entity* entity = scene->createEntity(name, MakeMesh(name + "_mesh", material, shape));
  Ogre::SceneNode* node = parent->createChildSceneNode(name, position, orientation);
  node->setScale(scale);
  node->attachObject(entity);
  return entity;
}

// The orientation that stands an object's +z along the globe's radius at `position`.
inline Ogre::Quaternion Upright(const Ogre::Vector3& position) {
  return Ogre::Vector3::UNIT_Z.getRotationTo(position.normalisedCopy());
}

// A point on the globe at latitude and longitude (degrees), `radius` from the centre.
inline Ogre::Vector3 OnGlobe(float latitude, float longitude, float radius) {
  const float lat = Ogre::Degree(latitude).valueRadians();
  const float lon = Ogre::Degree(longitude).valueRadians();
  return Ogre::Vector3(radius * std::cos(lat) * std::sin(lon), -radius * std::cos(lat) * std::cos(lon),
                       radius * std::sin(lat));
}

// A clone of the shaded test material "Test/EntityShade" in one colour (display tests).
inline void MakeShade(const std::string& name, const Ogre::ColourValue& colour) {
  ASSERT_TRUE(CloneMaterial("Test/EntityShade", name, "General"));
  Ogre::MaterialPtr material = Ogre::MaterialManager::getSingleton().getByName(name, "General");
  material->load();
  material->getTechnique(0)->getPass(0)->getFragmentProgramParameters()->setNamedConstant("surfaceColour", colour);
}

// A sphere of latitude and longitude rings.
inline TMeshData Sphere(float radius, int rings, int segments) {
  TMeshData shape;
  for (int r = 0; r <= rings; ++r) {
    const float latitude = -90.0f + 180.0f * static_cast<float>(r) / static_cast<float>(rings);
    for (int s = 0; s <= segments; ++s) {
      const Ogre::Vector3 p = OnGlobe(latitude, 360.0f * static_cast<float>(s) / segments, radius);
      shape.positions.push_back(p);
      shape.normals.push_back(p.normalisedCopy());
    }
  }
  for (int r = 0; r < rings; ++r) {
    for (int s = 0; s < segments; ++s) {
      const uint32_t a = static_cast<uint32_t>(r * (segments + 1) + s), b = a + 1;
      const uint32_t c = a + static_cast<uint32_t>(segments + 1), d = c + 1;
      shape.indices.insert(shape.indices.end(), {a, b, c, b, d, c});
    }
  }
  return shape;
}

// Writes a tuning value and announces it, as the tuning view does.
inline void SetTuning(TuningControl& tuning, const std::string& name, float value) {
  std::lock_guard<std::recursive_mutex> lock(tuning.Mutex);
  TParameterValue& stored = tuning.GetValue(name);
  stored.Value = value;
  TuningControl::ClampValue(stored);
  tuning.SetParameter(name, stored.Value);
}

// Points `camera` from `position` at `target`, +z up.
inline void Aim(Ogre::Camera* camera, const Ogre::Vector3& position, const Ogre::Vector3& target) {
  Ogre::SceneNode* node = camera->getParentSceneNode();
  node->setPosition(position);
  node->setFixedYawAxis(true, Ogre::Vector3::UNIT_Z);
  node->lookAt(target, Ogre::Node::TS_WORLD, Ogre::Vector3::NEGATIVE_UNIT_Z);
  node->_update(true, false);
}

// A skinned animal for a scene pack: the object `name` carries a box of 8 vertices whose top
// four follow the bone node "<name>_Bone"; the bone node moves by `swing` and back over
// `lengthMs` (its animation range). Format 0x1118: position, 3 weights, 4 bone indices,
// normal, one texture set.
inline void AddAnimal(test_support::ScenePackWriter& pack, const std::string& name, const std::string& material,
                      const Ogre::Vector3& position, float size, const Ogre::Vector3& swing, int lengthMs,
                      const std::string& parent = std::string()) {
  ScenePack::GeomObject& object = pack.AddGeomObject(
      name, test_support::PackTranslation(position.x, position.y, position.z), parent);
  std::vector<float> floats;
  for (int k = 0; k < 8; ++k) {
    const float p[3] = {(k & 1) ? size : -size, (k & 2) ? size : -size, (k & 4) ? 2 * size : 0.0f};
    const uint8_t bones[4] = {static_cast<uint8_t>((k & 4) ? 0 : 255), 255, 255, 255};
    float packedBones;
    std::memcpy(&packedBones, bones, 4);
    floats.insert(floats.end(), {p[0], p[1], p[2], 1.0f, 0.0f, 0.0f, packedBones, 0.0f, 0.0f, 1.0f, 0.5f, 0.5f});
  }
  const std::vector<uint32_t> indices = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                         2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
  ScenePack::Mesh& mesh = test_support::ScenePackWriter::AddMesh(object, 0, material, 0x1118, 8, floats, indices);
  ScenePack::Bone* bone = mesh.add_bone();
  bone->set_name(name + "_Bone");
  bone->set_index(0);

  ScenePack::GeomObject& boneObject = pack.AddGeomObject(name + "_Bone", test_support::PackIdentity(), name);
  ScenePack::ObjectProperties& properties = *boneObject.mutable_object();
  properties.set_animtimestart(0);
  properties.set_animtimeend(lengthMs);
  test_support::ScenePackWriter::AddMatrixFrame(properties, lengthMs / 2, test_support::PackTranslation(swing.x, swing.y, swing.z));
  test_support::ScenePackWriter::AddMatrixFrame(properties, lengthMs, test_support::PackIdentity());
}

// A headless engine with one scene, a tuning tree, the skeleton and object registries and a
// scene clock that the tests set (CGlobalTimer::Time).
class EntityTest : public ::testing::Test {
 protected:
  EntityTest()
      : folder_(test_support::MakeScratchFolder("entity-managers")),
        engine_(std::make_unique<test_support::HeadlessEngine>(folder_)),
        scene_(engine_->Root().createSceneManager()),
        skeletons_(std::make_unique<CSkeletonManager>()),
        objects_(std::make_unique<ObjectManager>()),
        timer_(std::make_unique<CGlobalTimer>([] { return 0ul; }, [] {})) {
    objects_->SceneManager = scene_;
    layer_ = scene_->getRootSceneNode()->createChildSceneNode("Layer");
    camera_ = scene_->createCamera("Camera");
    camera_->setNearClipDistance(10.0f);
    camera_->setFarClipDistance(200000.0f);
    camera_->setAspectRatio(4.0f / 3.0f);
    camera_->setFOVy(Ogre::Degree(45));
    scene_->getRootSceneNode()->createChildSceneNode("CameraNode")->attachObject(camera_);
    Ogre::MaterialManager::getSingleton().create("Bark", "General");
    Ogre::MaterialManager::getSingleton().create("Leaf", "General");
  }

  ~EntityTest() override {
    objects_.reset();
    timer_.reset();
    engine_->Root().destroySceneManager(scene_);
    skeletons_.reset();
    engine_.reset();
    std::filesystem::remove_all(folder_);
  }

  // Loads a generated pack under the layer node; the loader's nodes by name.
  std::map<std::string, Ogre::SceneNode*> Load(const test_support::ScenePackWriter& pack) {
    CSceneLoader loader;
    loader.RootNode = layer_;
    loader.TangentCacheFileName = folder_ + "/none.SSS.tbs";
    const std::string bytes = pack.Bytes();
    loader.BuildScene(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), scene_);
    return loader.NodesByName;
  }

  // Brings every node's transform and bounds up to date, as a rendered frame would.
  void UpdateSceneGraph() { scene_->getRootSceneNode()->_update(true, false); }

  // Moves the scene clock on and lets every animated wrapper step.
  void Advance(float seconds) {
    timer_->Time += seconds;
    objects_->UpdateObjects();
  }

  bool LoggedPrefix(const std::string& prefix) const {
    for (const auto& line : engine_->Lines()) {
      if (line.compare(0, prefix.size(), prefix) == 0) return true;
    }
    return false;
  }
  size_t CountContaining(const std::string& text) const {
    size_t count = 0;
    for (const auto& line : engine_->Lines()) count += line.find(text) != std::string::npos ? 1 : 0;
    return count;
  }

  std::string folder_;
  std::unique_ptr<test_support::HeadlessEngine> engine_;
  Ogre::SceneManager* scene_;
  std::unique_ptr<CSkeletonManager> skeletons_;
  std::unique_ptr<ObjectManager> objects_;
  std::unique_ptr<CGlobalTimer> timer_;
  TuningControl tuning_;
  Ogre::SceneNode* layer_ = nullptr;
  Ogre::Camera* camera_ = nullptr;
};

}  // namespace entity_test
