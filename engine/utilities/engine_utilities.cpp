#include "engine/utilities/engine_utilities.h"

#include "engine/geometry/perlin_noise.h"

#include <OgreEntity.h>
#include <OgreException.h>
#include <OgreMaterialManager.h>
#include <OgreResourceGroupManager.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <cstdarg>
#include <cstdio>
#include <regex>

std::vector<std::string> LoadStringsFromFile(const std::string& name) {
  auto* rgm = Ogre::ResourceGroupManager::getSingletonPtr();
  if (!rgm) {
    OGRE_EXCEPT(Ogre::Exception::ERR_ITEM_NOT_FOUND, "Unable to find Ogre::ResourceGroupManager",
                "LoadStringsFromFile");
  }
  Ogre::DataStreamPtr stream;
  try {
    stream = rgm->openResource(name, rgm->findGroupContainingResource(name));
  } catch (const Ogre::Exception& e) {
    OGRE_EXCEPT(Ogre::Exception::ERR_ITEM_NOT_FOUND, e.getDescription(), "LoadStringsFromFile");
  }
  // A folder's file stream reports its end only after a read past it; stopping at the
  // stream's size as well gives the same lines from a folder as from an archive.
  const size_t size = stream->size();
  std::vector<std::string> lines;
  while (!stream->eof() && stream->tell() < size) lines.push_back(stream->getLine(true));
  return lines;
}

std::vector<std::vector<std::string>> LoadTokensFromFile(const std::string& name,
                                                         const std::string& separator) {
  const std::vector<std::string> lines = LoadStringsFromFile(name);
  std::vector<std::vector<std::string>> rows;
  rows.reserve(lines.size());
  for (const std::string& line : lines) {
    const std::regex re(separator);
    std::vector<std::string> tokens;
    // An empty line has no token (the library's token iterator would give one empty text).
    if (!line.empty()) {
      tokens.assign(std::sregex_token_iterator(line.begin(), line.end(), re, -1), std::sregex_token_iterator());
    }
    rows.push_back(std::move(tokens));
  }
  return rows;
}

namespace {

Ogre::SceneManager* FirstSceneManager() {
  Ogre::Root* root = Ogre::Root::getSingletonPtr();
  if (!root) return nullptr;
  const auto& managers = root->getSceneManagers();
  return managers.empty() ? nullptr : managers.begin()->second;
}

void CollectSceneNodes(const std::regex& re, const Ogre::Node* parent, std::vector<Ogre::SceneNode*>& out) {
  for (Ogre::Node* child : parent->getChildren()) {
    auto* node = dynamic_cast<Ogre::SceneNode*>(child);
    if (node && std::regex_match(node->getName(), re)) out.push_back(node);
    CollectSceneNodes(re, child, out);
  }
}

}  // namespace

std::vector<Ogre::SceneNode*> FindSceneNodes(const std::string& pattern, Ogre::SceneNode* root,
                                             Ogre::SceneManager* manager) {
  const std::regex re(pattern);
  std::vector<Ogre::SceneNode*> result;
  if (!root) {
    if (!manager) manager = FirstSceneManager();
    if (!manager) return result;
    root = manager->getRootSceneNode();
  }
  CollectSceneNodes(re, root, result);
  return result;
}

std::vector<Ogre::Entity*> FindEntities(const std::string& pattern, Ogre::SceneManager* manager) {
  const std::regex re(pattern);
  std::vector<Ogre::Entity*> result;
  if (!manager) manager = FirstSceneManager();
  if (!manager) return result;
  for (const auto& entry : manager->getMovableObjects(Ogre::EntityFactory::FACTORY_TYPE_NAME)) {
    if (std::regex_match(entry.first, re)) result.push_back(static_cast<Ogre::Entity*>(entry.second));
  }
  return result;
}

std::vector<Ogre::MaterialPtr> FindMaterials(const std::string& pattern) {
  const std::regex re(pattern);
  std::vector<Ogre::MaterialPtr> result;
  auto* materials = Ogre::MaterialManager::getSingletonPtr();
  if (!materials) return result;
  // The iterator walks the resources in handle order (the order of creation).
  for (const auto& entry : materials->getResourceIterator()) {
    if (std::regex_match(entry.second->getName(), re)) {
      result.push_back(Ogre::static_pointer_cast<Ogre::Material>(entry.second));
    }
  }
  return result;
}

Ogre::SceneNode* FindCommonParent(Ogre::SceneNode* a, Ogre::SceneNode* b) {
  if (!a || !b) return nullptr;
  if (a == b) return a->getParentSceneNode();
  if (!a->getParent() && b->getParent()) std::swap(a, b);
  std::vector<Ogre::Node*> ancestors;
  for (Ogre::Node* n = a->getParent(); n; n = n->getParent()) ancestors.push_back(n);
  for (Ogre::Node* n = b; n; n = n->getParent()) {
    if (std::find(ancestors.begin(), ancestors.end(), n) != ancestors.end()) {
      return dynamic_cast<Ogre::SceneNode*>(n);
    }
  }
  return nullptr;
}

void DestroySceneNode(Ogre::SceneNode* node) {
  if (!node) return;
  while (!node->getChildren().empty()) {
    DestroySceneNode(static_cast<Ogre::SceneNode*>(node->getChildren().back()));
  }
  Ogre::SceneManager* manager = node->getCreator();
  while (!node->getAttachedObjects().empty()) {
    Ogre::MovableObject* object = node->getAttachedObjects().back();
    const Ogre::String& type = object->getMovableType();
    if (type == "Entity" || type == "Light") {
      manager->destroyMovableObject(object);
    } else if (type == "Camera") {
      manager->destroyCamera(static_cast<Ogre::Camera*>(object));
    } else {
      LogMessage(FormatString("%s: Can't destroy objects of type \"%s\"", __PRETTY_FUNCTION__, type.c_str()));
      node->detachObject(object);
    }
    // A destroyed object leaves its node on its own; make sure of it so the loop ends.
    if (!node->getAttachedObjects().empty() && node->getAttachedObjects().back() == object) {
      node->detachObject(object);
    }
  }
  if (node != manager->getRootSceneNode()) manager->destroySceneNode(node);
}

Ogre::Vector3 DisplaceByNoise(const Ogre::Vector3& p, float time, const TNoiseParams& params) {
  const float f = params.Frequency;
  const float e = time * params.TimeScale;
  return Ogre::Vector3(static_cast<float>(p.x + PerlinNoise(p.y * f, p.z * f, e) * params.AmplitudeX),
                       static_cast<float>(p.y + PerlinNoise(p.x * f, p.z * f, e) * params.AmplitudeY),
                       static_cast<float>(p.z + PerlinNoise(p.x * f, p.y * f, e) * params.AmplitudeZ));
}
