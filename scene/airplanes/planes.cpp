#include "scene/airplanes/planes.h"

#include "engine/geometry/mesh_detail.h"
#include "engine/scene_pack/scene_loader.h"
#include "scene/airplanes/dispatcher.h"
#include "services/context/context.h"
#include "services/log/log_line.h"

#include <OgreEntity.h>
#include <OgreMath.h>
#include <OgreRenderable.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneNode.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <vector>

namespace {

std::unique_ptr<CDispatcher>& DispatcherInstance() {
  static std::unique_ptr<CDispatcher> dispatcher;
  return dispatcher;
}

const char* const kPlanesGroup = "Planes";

// The airplanes' levels of detail, by the width of their bounding sphere on the screen (the
// node's scale counted in): all their triangles from this size up, a quarter of them below,
// about a seventh for the airplanes of a few dozen pixels, which are most of them (fewer lose
// wings and fins there), and a twentieth for the specks of a dozen pixels or less.
const std::vector<TMeshDetailLevel> kPlaneDetailLevels = {{240.0f, 0.25f}, {64.0f, 0.15f}, {12.0f, 0.05f}};

}  // namespace

void ReleaseDispatcher() { DispatcherInstance().reset(); }

CPlanes::CPlanes(const TContext* sceneContext)
    : CTuningControlListener(sceneContext ? sceneContext->tuning : nullptr), context(sceneContext) {}

CPlanes::~CPlanes() {
  detailWork.reset();
  groups.clear();
  Ogre::ResourceGroupManager* resources = Ogre::ResourceGroupManager::getSingletonPtr();
  if (resources && resources->resourceGroupExists(kPlanesGroup)) resources->destroyResourceGroup(kPlanesGroup);
}

bool CPlanes::IsActive() {
  for (const auto& group : groups) {
    if (group->FlyingCount() > 0) return true;
  }
  return false;
}

std::string CPlanes::GroupNameOf(const std::string& nodeName) {
  static const std::regex pattern("Plane_(.*)_.*");
  std::smatch match;
  return std::regex_match(nodeName, match, pattern) ? match[1].str() : std::string();
}

float CPlanes::FadeFactor(float scale) const {
  const float c = Ogre::Math::Clamp(1.0f - 2.0f * scale, -1.0f, 1.0f);
  if (!(fadeOutLength != 0.0f)) return c >= fadeOutStart ? 1.0f : 0.0f;
  return Ogre::Math::Clamp((c - fadeOutStart) / fadeOutLength + 1.0f, 0.0f, 1.0f);
}

void CPlanes::Init(const std::string& fileName, Ogre::SceneNode* parent) {
  GetParameter("Airplanes.FadeOut.Start", -0.5f);
  GetParameter("Airplanes.FadeOut.Length", 0.25f);
  AddParameterLink("Airplanes.FadeOut.Length", [this](float value) { fadeOutLength = value; });
  AddParameterLink("Airplanes.FadeOut.Start", [this](float value) { fadeOutStart = value; });

  std::unique_ptr<CDispatcher>& dispatcher = DispatcherInstance();
  if (!dispatcher) {
    dispatcher = std::make_unique<CDispatcher>();
    try {
      dispatcher->LoadTargetZones();
    } catch (...) {
      dispatcher.reset();
      throw;
    }
  }

  CSceneLoader loader;
  loader.RootNode = parent;
  loader.ResourceGroup = kPlanesGroup;
  Ogre::ResourceGroupManager& resources = Ogre::ResourceGroupManager::getSingleton();
  if (!resources.resourceGroupExists(kPlanesGroup)) resources.createResourceGroup(kPlanesGroup, true);
  loader.LoadScene(fileName.c_str(), context->sceneManager);

  std::map<std::string, std::unique_ptr<CPlaneGroup>> byName;
  for (const auto& [nodeName, node] : loader.NodesByName) {
    const std::string groupName = GroupNameOf(nodeName);
    if (groupName.empty() || node == nullptr) continue;
    std::unique_ptr<CPlaneGroup>& group = byName[groupName];
    if (!group) {
      group = std::make_unique<CPlaneGroup>(groupName, context, parent);
      group->AddToTuning();
      group->planeCreated = planeCreated;
    }
    group->AddPlane(node);
  }
  for (auto& entry : byName) groups.push_back(std::move(entry.second));
  // The contrails of the groups draw one group after the other, in the groups' order, all
  // before the airplanes and their lights (of the default priority), as the ribbons'
  // depth, that of the globe's centre, put them before.
  for (size_t i = 0; i < groups.size(); ++i) {
    const size_t before = std::min<size_t>(groups.size() - i, Ogre::Renderable::DEFAULT_PRIORITY);
    groups[i]->tracesPriority = static_cast<uint16_t>(Ogre::Renderable::DEFAULT_PRIORITY - before);
  }

  // Each airplane model once, whatever the number of its copies.
  std::set<Ogre::Mesh*> seen;
  std::vector<Ogre::MeshPtr> models;
  for (const auto& group : groups) {
    for (const auto& plane : group->airplanes) {
      const Ogre::MeshPtr& mesh = plane->entity->getMesh();
      if (seen.insert(mesh.get()).second) models.push_back(mesh);
    }
  }
  // Reduced beside the loading and the first frames; FinishDetail hands the levels over.
  detailWork = std::make_unique<CMeshDetailWork>(models, kPlaneDetailLevels);
}

bool CPlanes::FinishDetail(bool wait) {
  if (!detailWork) return true;
  if (!detailWork->Finish(wait)) return false;
  detailWork.reset();
  return true;
}
