// The base of the content layers of the globe scene (the Earth surface, the world wonders,
// animals, plants, people and space). A layer owns one scene node under the scene
// manager's root, a scene loader that builds the layer's scene packs under that node, and
// an engine resource group of the layer's name that holds everything the packs create.
// The scene root creates and loads the layers and updates the loaded ones once per frame.
#pragma once

#include "engine/tuning/tuning_listener.h"

#include <OgreMaterial.h>

#include <string>

namespace Ogre {
class SceneNode;
}  // namespace Ogre

struct TContext;
class CSceneLoader;
class WorkerThread;

class Layer : public CTuningControlListener {
 public:
  // Deletes the scene loader, destroys the root node with everything below it and the
  // layer's resource group (its materials, meshes and textures).
  ~Layer() override;
  Layer(const Layer&) = delete;
  Layer& operator=(const Layer&) = delete;

  // Runs LoadImpl at once on the calling thread (no worker) and records its success, then
  // lets go of the meshes that only the scene loader still holds (see ReleaseUnusedMeshes).
  void Load();
  // The per-frame work; the scene root calls it for loaded layers only.
  virtual void Update() = 0;

  const std::string& GetName() const { return m_Name; }
  Ogre::SceneNode* GetRootNode() const { return m_RootNode; }
  CSceneLoader* GetSceneLoader() const { return m_SceneLoader; }

  bool m_bLoaded = false;  // LoadImpl returned true

 protected:
  // Creates the root node "RootNode<n>" (n from the unique-name counter), the scene
  // loader building under it into the group `name`, and the group itself when it does not
  // exist (in the global pool, so that lookups in every group find its resources).
  Layer(const TContext* context, const std::string& name);

  // Loads the layer's packs and builds its objects; `worker` is null when the load runs
  // on the calling thread.
  virtual bool LoadImpl(WorkerThread* worker) = 0;

  // The scene loader keeps every mesh it made; those whose entities the layer destroyed and
  // took out of the engine's mesh manager (the sources that the entity managers merged)
  // would live on there with their buffers. Those go; the others stay listed.
  void ReleaseUnusedMeshes();

  // Hands a material of the layer's objects to the lighting, scattering, height and
  // surface-smoothing effects of the context, in this order (those that exist).
  void AddToObjectEffects(const Ogre::MaterialPtr& material) const;
  // The scale controller's scale within its bounds; 0 without a controller.
  float ClampedViewScale() const;
  // Writes 1 / max(bumpFactor, 0.0001) into the "bumpFactor" constant of the fragment
  // program of the material's first pass, where it has one.
  static void SetBumpFactor(const Ogre::MaterialPtr& material, float bumpFactor);
  // Blends the first pass of the material's first technique by its alpha (source alpha, one
  // minus source alpha).
  static void SetTransparentAlpha(const Ogre::MaterialPtr& material);

  const TContext* m_Context;
  Ogre::SceneNode* m_RootNode = nullptr;
  std::string m_Name;
  CSceneLoader* m_SceneLoader = nullptr;
};
