#include "engine/scene_objects/skeleton.h"

#include "engine/geometry/transform_parts.h"
#include "engine/utilities/engine_utilities.h"
#include "services/log/log_line.h"
#include "services/text/printable_text.h"

#include <OgreBone.h>
#include <OgreException.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSkeletonManager.h>

#include <algorithm>
#include <cmath>

template <>
CSkeletonManager* Ogre::Singleton<CSkeletonManager>::msSingleton = nullptr;

namespace {

const char kRootBoneName[] = "Root_bone";
const char kBoneNameKey[] = "BoneName";
const char kEntityNameKey[] = "EntityName";

struct TWorkBone {
  Ogre::SceneNode* Node;
  Ogre::Bone* Bone;
};
using TWorkMap = std::map<std::string, TWorkBone>;

struct TRoot {
  std::string Name;
  Ogre::SceneNode* Node;
  size_t Depth;
};

// The engine checks the bone limit with an assertion; raise a catchable error first.
Ogre::Bone* CreateBone(Ogre::Skeleton& skeleton, const std::string& name, size_t handle) {
  if (handle >= OGRE_MAX_NUM_BONES) {
    OGRE_EXCEPT(Ogre::Exception::ERR_INVALIDPARAMS,
                "Exceeded the maximum number of bones per skeleton (" + skeleton.getName() + ")",
                "CSkeleton::Build");
  }
  return skeleton.createBone(name, static_cast<unsigned short>(handle));
}

// Whether the node's parent is one of the bones' nodes.
Ogre::SceneNode* ParentBoneNode(const TWorkMap& work, Ogre::SceneNode* node) {
  Ogre::SceneNode* parent = node->getParentSceneNode();
  if (!parent) return nullptr;
  return work.count(parent->getName()) ? parent : nullptr;
}

// The bones whose node's parent is no bone, deepest parent first; the depth counts the
// nodes from the parent up to the top of the scene graph.
std::vector<TRoot> FindRoots(const TWorkMap& work) {
  std::vector<TRoot> roots;
  for (const auto& entry : work) {
    Ogre::SceneNode* node = entry.second.Node;
    if (ParentBoneNode(work, node)) continue;
    size_t depth = 0;
    for (Ogre::Node* n = node->getParent(); n; n = n->getParent()) ++depth;
    roots.push_back({entry.first, node, depth});
  }
  std::stable_sort(roots.begin(), roots.end(),
                   [](const TRoot& a, const TRoot& b) { return a.Depth > b.Depth; });
  return roots;
}

bool IsFinite(const Ogre::Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool IsFinite(const Ogre::Quaternion& q) {
  return std::isfinite(q.w) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z);
}

void SetUserString(Ogre::SceneNode* node, const char* key, const std::string& value) {
  node->getUserObjectBindings().setUserAny(key, Ogre::Any(value));
}

}  // namespace

CSkeleton::CSkeleton(const std::string& name) : Name(name) {}

CSkeleton::~CSkeleton() {
  Ogre::SkeletonManager* skeletons = Ogre::SkeletonManager::getSingletonPtr();
  if (skeletons && Ogre::ResourceGroupManager::getSingletonPtr()) {
    try {
      const std::string& group = Ogre::ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME;
      if (skeletons->resourceExists(Name, group)) skeletons->remove(Name, group);
    } catch (const Ogre::Exception& e) {
      LogMessage(FormatString("%s: %s", __PRETTY_FUNCTION__, PrintableText(e.getDescription()).c_str()));
    }
  }
}

void CSkeleton::SetBone(size_t index, const std::string& name) {
  if (index >= OGRE_MAX_NUM_BONES) {
    OGRE_EXCEPT(Ogre::Exception::ERR_INVALIDPARAMS,
                FormatString("Bone index %zu of %s exceeds the maximum number of bones", index,
                             Name.c_str()),
                "CSkeleton::SetBone");
  }
  if (Bones.size() <= index) Bones.resize(index + 1);
  Bones[index] = CSkeletonBone{name, nullptr, nullptr};
}

std::string CSkeleton::ObjectName() const {
  return Name.size() > 5 ? Name.substr(0, Name.size() - 5) : std::string();
}

void CSkeleton::Build(Ogre::SceneManager* sceneManager) {
  Skeleton = Ogre::SkeletonManager::getSingleton().create(
      Name, Ogre::ResourceGroupManager::DEFAULT_RESOURCE_GROUP_NAME, /*isManual=*/true);
  // Loaded before its bones are made (a manual skeleton without a loader only takes the
  // state): the engine frees the bones when it unloads a skeleton, never one that was not
  // loaded, and a build that fails half-way leaves bones behind.
  Skeleton->load();

  const std::string objectName = ObjectName();
  Ogre::SceneNode* objectNode =
      sceneManager->hasSceneNode(objectName) ? sceneManager->getSceneNode(objectName) : nullptr;

  size_t nextHandle = Bones.size();
  Ogre::Bone* rootBone = CreateBone(*Skeleton, kRootBoneName, nextHandle++);

  TWorkMap work;
  for (size_t k = 0; k < Bones.size(); ++k) {
    CSkeletonBone& slot = Bones[k];
    slot.Bone = CreateBone(*Skeleton, slot.Name, k);
    slot.Node = sceneManager->getSceneNode(slot.Name);
    work[slot.Name] = {slot.Node, slot.Bone};
  }

  // Fill gaps: a scene node between two bones that is no bone itself becomes one, up to
  // the nearest common ancestor with the object's node and never within two levels of the
  // top of the scene graph. One bone per pass, deepest first.
  std::vector<TRoot> roots = FindRoots(work);
  for (;;) {
    bool created = false;
    for (const TRoot& root : roots) {
      Ogre::SceneNode* parent = root.Node->getParentSceneNode();
      if (root.Depth < 3 || !parent || parent == FindCommonParent(root.Node, objectNode)) continue;
      Ogre::Bone* bone = CreateBone(*Skeleton, parent->getName(), nextHandle++);
      work[parent->getName()] = {parent, bone};
      LogMessage(FormatString("%s: created bone %s.", PrintableText(Name).c_str(), PrintableText(parent->getName()).c_str()));
      created = true;
      break;
    }
    if (!created) break;
    roots = FindRoots(work);
    if (roots.empty()) break;
  }
  if (roots.size() > 1) {
    LogMessage(FormatString("WARNING: Couldn't recreate all missing bones for %s.", PrintableText(Name).c_str()));
  }

  for (const auto& entry : work) {
    Ogre::SceneNode* node = entry.second.Node;
    Ogre::Bone* bone = entry.second.Bone;
    if (Ogre::SceneNode* parentBoneNode = ParentBoneNode(work, node)) {
      work.at(parentBoneNode->getName()).Bone->addChild(bone);
    } else {
      rootBone->addChild(bone);
      Ogre::Vector3 position = Ogre::Vector3::ZERO;
      Ogre::Vector3 scale = Ogre::Vector3::UNIT_SCALE;
      Ogre::Quaternion orientation = Ogre::Quaternion::IDENTITY;
      if (Ogre::SceneNode* top = node->getParentSceneNode()) {
        SetUserString(top, kBoneNameKey, kRootBoneName);
        SetUserString(top, kEntityNameKey, objectName);
        // The top node's placement in the object node's frame, through their nearest
        // common ancestor.
        if (Ogre::SceneNode* common = FindCommonParent(top, objectNode)) {
          const Ogre::Affine3 toCommon = common->_getFullTransform().inverse();
          const Ogre::Affine3 object = toCommon * objectNode->_getFullTransform();
          const Ogre::Affine3 placement = object.inverse() * (toCommon * top->_getFullTransform());
          // A node that flattens space has no inverse: the bones then start where the
          // object does.
          DecomposeTransform(placement, position, scale, orientation);
        }
      }
      rootBone->setPosition(position);
      rootBone->setScale(scale);
      rootBone->setOrientation(orientation);
    }
    SetUserString(node, kBoneNameKey, entry.first);
    if (IsFinite(node->getPosition()) && IsFinite(node->getScale()) && IsFinite(node->getOrientation())) {
      bone->setPosition(node->getPosition());
      bone->setOrientation(node->getOrientation());
      bone->setScale(node->getScale());
    }
  }

  Skeleton->load();
  Skeleton->getRootBones();
  Skeleton->setBindingPose();
}

CSkeleton* CSkeletonManager::FindSkeleton(const std::string& name) const {
  auto it = Skeletons.find(name);
  return it == Skeletons.end() ? nullptr : it->second.get();
}

CSkeleton* CSkeletonManager::CreateSkeleton(const std::string& name) {
  auto skeleton = std::make_shared<CSkeleton>(name);
  Skeletons[name] = skeleton;
  return skeleton.get();
}
