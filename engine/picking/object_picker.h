// Picking: a ray finds the scene objects that it meets and the objects-database records they
// stand for. CObjectPicker::CObject is the base of every pickable thing (its database IDs and
// their types); CGeomObject is a pickable copy of an entity's mesh with a coarse (box) and a
// precise (triangle) ray test; CObjectPicker is the registry of pick objects that turns the
// pick-proxy entities of a loaded scene into geometric pick objects.
//
// Every object lives on the globe, whose centre is the world origin; the height scale
// exaggerates heights above a reference sphere of radius "EarthRadius".
#pragma once

#include "engine/tuning/tuning_listener.h"

#include <OgreAxisAlignedBox.h>
#include <OgreColourValue.h>
#include <OgreMatrix4.h>
#include <OgreQuaternion.h>
#include <OgreRay.h>
#include <OgreVector.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

namespace Ogre {
class Entity;
class SceneManager;
class SceneNode;
}  // namespace Ogre

// One segment of the debug drawing of pick objects.
struct TDebugLine {
  Ogre::Vector3 from;
  Ogre::Vector3 to;
  Ogre::ColourValue colour;
};

// The program's list of debug segments; pick objects append their triangles' edges to it.
std::vector<TDebugLine>& DebugLines();

class CObjectPicker : public CTuningControlListener {
 public:
  struct TPickHit {
    bool hit = false;
    Ogre::Vector3 point = Ogre::Vector3::ZERO;  // world space
  };

  class CObject {
   public:
    // Copies the IDs and looks up their types.
    explicit CObject(const std::unordered_set<int32_t>& ids);
    virtual ~CObject() = default;

    // The coarse ray test: may the ray meet the object?
    virtual bool TestRay(const Ogre::Ray& ray) = 0;
    // The precise ray test: where the ray meets the object.
    virtual TPickHit IntersectRay(const Ogre::Ray& ray) = 0;
    // The object's reference point in world space.
    virtual Ogre::Vector3 GetPosition() = 0;
    virtual void SetHeightScale(float /*radius*/, float /*scale*/) {}
    virtual bool IsGeometric() { return false; }
    virtual void DrawDebug() {}

    // types[ID] = the objects database's type of each ID (0 when it knows none).
    void UpdateTypes();

    std::unordered_set<int32_t> ids;
    std::map<int32_t, int32_t> types;
  };

  // The world geometry of a geometric object: vertices (three floats each) and a triangle list.
  struct TGeometry {
    std::unique_ptr<float[]> vertices;
    size_t vertexCount = 0;
    std::unique_ptr<uint16_t[]> indices;
    size_t indexCount = 0;
  };

  class CGeomObject : public CObject {
   public:
    // Copies the entity's mesh and takes the position, scale and orientation of its parent
    // scene node (relative to that node's parent). The entity is not used afterwards.
    CGeomObject(Ogre::Entity* entity, const std::unordered_set<int32_t>& ids);
    // Geometry copied from `entity`, transform taken from `node` (its world transform) at
    // every test, so that the object follows the node.
    CGeomObject(Ogre::Entity* entity, Ogre::SceneNode* node, const std::unordered_set<int32_t>& ids);

    bool TestRay(const Ogre::Ray& ray) override;
    TPickHit IntersectRay(const Ogre::Ray& ray) override;
    Ogre::Vector3 GetPosition() override;
    void SetHeightScale(float radius, float scale) override;
    bool IsGeometric() override { return true; }
    void DrawDebug() override;

    // The vertices in world space (height-exaggerated when the height scale is not 1) and a
    // copy of the indices, computed afresh on every call.
    TGeometry GetWorldGeometry() const;

    size_t VertexCount() const { return m_Mesh->vertexCount; }
    size_t IndexCount() const { return m_Mesh->indexCount; }
    const float* LocalVertices() const { return m_Mesh->vertices.get(); }
    const uint16_t* Indices() const { return m_Mesh->indices.get(); }
    const Ogre::AxisAlignedBox& LocalBox() const { return m_LocalBox; }
    float Radius() const { return m_Radius; }
    float HeightScale() const { return m_HeightScale; }

    // The positions (3 floats each) and triangle indices of a mesh, one copy for every
    // object of that mesh (the planes' clones share theirs).
    struct TMeshCopy {
      std::unique_ptr<float[]> vertices;
      std::unique_ptr<uint16_t[]> indices;
      size_t vertexCount = 0;
      size_t indexCount = 0;
      bool valid = true;  // false: the mesh could not be held, and the copy is empty
    };

   private:
    void CopyMesh(Ogre::Entity* entity);
    void WorldTransform(Ogre::Vector3& position, Ogre::Vector3& scale, Ogre::Quaternion& orientation,
                        Ogre::Matrix4& matrix) const;
    bool IsHeightScaled() const;
    Ogre::Vector3 Exaggerate(const Ogre::Vector3& p) const;

    std::shared_ptr<const TMeshCopy> m_Mesh;
    float m_Radius = 0.0f;
    float m_HeightScale = 1.0f;
    Ogre::Vector3 m_Position = Ogre::Vector3::ZERO;
    Ogre::Vector3 m_Scale = Ogre::Vector3::UNIT_SCALE;
    Ogre::Quaternion m_Orientation = Ogre::Quaternion::IDENTITY;
    Ogre::AxisAlignedBox m_LocalBox;
    Ogre::SceneNode* m_Node = nullptr;
  };

  // A registered object that the last pick met, with the point where the ray met it.
  struct TPickResult {
    std::shared_ptr<CObject> object;
    Ogre::Vector3 point;
    float distance;
  };

  CObjectPicker(TuningControl* tuning, Ogre::SceneManager* sceneManager, float heightScale = 1.0f);

  // Turns the entities of the scene whose whole name matches `pattern` into geometric pick
  // objects (for the IDs that the objects database links to the name, or to the name without
  // its trailing digits), registers them and destroys the proxy entities. Entities without
  // IDs are logged and hidden.
  std::vector<std::shared_ptr<CObject>> PrepareObjects(const std::string& pattern,
                                                       Ogre::SceneManager* sceneManager,
                                                       bool staticObjects);
  // Registers an object with the process's reference radius and the picker's height scale.
  void AddObject(const std::shared_ptr<CObject>& object);
  // Unregisters the first entry of that object (if any) and empties the results.
  void RemoveObject(const std::shared_ptr<CObject>& object);
  // Drops the results and their references to objects. Takes no lock of its own.
  void ClearResults();

  // Runs the coarse and then the precise ray test of every registered object and keeps the
  // objects that the ray meets, nearest first. Returns the results.
  const std::vector<TPickResult>& Pick(const Ogre::Ray& ray);

  const std::vector<TPickResult>& Results() const { return m_Results; }
  std::vector<std::shared_ptr<CObject>> Objects();
  Ogre::SceneManager* SceneManager() const { return m_SceneManager; }
  float HeightScale() const { return m_HeightScale; }

 private:
  Ogre::SceneManager* m_SceneManager;
  std::vector<std::shared_ptr<CObject>> m_Objects;
  std::mutex m_ObjectsMutex;
  std::vector<TPickResult> m_Results;
  float m_HeightScale;
};
