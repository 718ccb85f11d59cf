// Free helpers of the renderer: formatting, resource text files, scene queries, noise displacement.
#pragma once

#include "services/log/log_line.h"

#include <OgreMaterial.h>
#include <OgreVector.h>

#include <string>
#include <vector>

namespace Ogre {
class Entity;
class SceneManager;
class SceneNode;
}  // namespace Ogre

// The lines of a resource file (from whichever group holds it): carriage returns dropped,
// white space trimmed at both ends, empty lines kept. A missing file or a missing
// resource-group manager raises Ogre::ItemIdentityException (source "LoadStringsFromFile").
std::vector<std::string> LoadStringsFromFile(const std::string& name);

// The lines of a resource file, each split at the separator pattern (ECMAScript): the texts
// between separators; a leading separator gives an empty first token, an empty line no token.
std::vector<std::vector<std::string>> LoadTokensFromFile(const std::string& name,
                                                         const std::string& separator);

// Scene nodes below `root` whose whole name matches `pattern`, depth first, parents before
// their children; `root` itself is not tested. A null manager is the engine's first scene
// manager (in name order), a null root its root scene node. An invalid pattern throws
// std::regex_error.
std::vector<Ogre::SceneNode*> FindSceneNodes(const std::string& pattern, Ogre::SceneNode* root = nullptr,
                                             Ogre::SceneManager* manager = nullptr);

// Entities of the scene manager whose whole name matches `pattern`, in name order.
std::vector<Ogre::Entity*> FindEntities(const std::string& pattern, Ogre::SceneManager* manager = nullptr);

// Materials whose whole name matches `pattern`, in the order of their resource handles.
std::vector<Ogre::MaterialPtr> FindMaterials(const std::string& pattern);

// The nearest common ancestor of two nodes (a node's own parent when a == b); null when
// either is null or they share none.
Ogre::SceneNode* FindCommonParent(Ogre::SceneNode* a, Ogre::SceneNode* b);

// Destroys the node's sub-tree, its entities, lights and cameras, and the node itself unless
// it is its manager's root node. Objects of other types are logged and only detached.
void DestroySceneNode(Ogre::SceneNode* node);

struct TNoiseParams {
  float TimeScale;
  float Frequency;
  float AmplitudeX;
  float AmplitudeY;
  float AmplitudeZ;
};

// Moves each axis of `p` by noise sampled at the other two coordinates and the scaled time.
Ogre::Vector3 DisplaceByNoise(const Ogre::Vector3& p, float time, const TNoiseParams& params);
