// The star field: every star of the catalogue as a GL point, one vertex per star at its
// place. The vertex program of "StarrySkySS" sizes the point (gl_PointSize; the GL3Plus
// render system lets vertex programs set it on every context it makes) around a sharp
// core whose light and size follow the magnitude, the sky mode and the twinkle; the
// fragment program shapes the core within the point. A point is clipped by its centre: a
// star vanishes as its centre leaves the screen, unseen at a few pixels across. Up to
// 16 384 stars share one mesh.
#include "sky/stars/starry_sky.h"

#include "engine/base_application.h"
#include "engine/materials/material_utilities.h"
#include "engine/unique_names.h"
#include "services/context/context.h"
#include "sky/effects/named_constant.h"
#include "sky/stars/sky_geometry.h"

#include <OgreEntity.h>
#include <OgreHardwareBufferManager.h>
#include <OgreMaterialManager.h>
#include <OgreMeshManager.h>
#include <OgrePass.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>
#include <OgreTechnique.h>

#include <algorithm>
#include <cstring>

namespace {

// Position (x, y, z, 1), colour, twinkle rates (uv0), magnitude and 0 (uv1).
constexpr std::size_t kStarVertexBytes = 36;

}  // namespace

const std::vector<std::pair<float, float>>& TwinklePairs(std::size_t starCount) {
  static std::vector<std::pair<float, float>> pairs;
  pairs.reserve(starCount);
  while (pairs.size() < starCount) {
    const float b = 1.1f + 0.14999998f * RandomUnit();
    const float a = 0.75f + 0.14999998f * RandomUnit();
    pairs.emplace_back(a, b);
  }
  return pairs;
}

void CStarrySky::CreateStars() {
  DestroyMovables(m_StarEntities);
  Ogre::SceneManager* scene = m_Context ? m_Context->sceneManager : nullptr;
  if (m_Stars.empty() || scene == nullptr || m_SkyNode == nullptr) return;
  const std::vector<std::pair<float, float>>& twinkle = TwinklePairs(m_Stars.size());

  std::vector<uint8_t> bytes;
  for (std::size_t first = 0; first < m_Stars.size(); first += kStarsPerChunk) {
    const std::size_t count = std::min(kStarsPerChunk, m_Stars.size() - first);
    const Ogre::MeshPtr mesh = CreateStarsMesh("StarrySky_Stars_SS", count);
    bytes.assign(count * kStarVertexBytes, 0);
    for (std::size_t i = 0; i < count; ++i) {
      const TStarEntry& star = m_Stars[first + i];
      const Ogre::Vector3 p = SkyPosition(star.RightAscension(), star.Declination());
      const uint32_t colour = star.Colour();
      uint8_t* v = &bytes[i * kStarVertexBytes];
      const float position[4] = {p.x, p.y, p.z, 1.0f};
      const float rest[4] = {twinkle[first + i].first, twinkle[first + i].second, star.Magnitude(), 0.0f};
      std::memcpy(v, position, 16);
      std::memcpy(v + 16, &colour, 4);
      std::memcpy(v + 20, rest, 16);
    }
    const Ogre::HardwareVertexBufferSharedPtr& buffer = mesh->getSubMesh(0)->vertexData->vertexBufferBinding->getBuffer(0);
    buffer->writeData(0, bytes.size(), bytes.data(), true);

    Ogre::Entity* entity = scene->createEntity(mesh->getName(), mesh);
    m_SkyNode->attachObject(entity);
    entity->setRenderQueueGroupAndPriority(44, 10);
    if (Ogre::Pass* pass = FirstPass(entity)) {
      pass->setSceneBlending(Ogre::SBT_TRANSPARENT_ALPHA);
      pass->setDepthCheckEnabled(false);
      pass->setDepthWriteEnabled(false);
    }
    m_StarEntities.push_back(entity);
  }
  UpdateStarConstants();
}

Ogre::MeshPtr CStarrySky::CreateStarsMesh(const std::string& baseName, std::size_t count) {
  const std::string name = MakeUniqueName(baseName);
  Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual(name, "General");
  Ogre::SubMesh* sub = CreatePointSubMesh(mesh, count, 2);  // twinkle rates, magnitude
  // The vertex and fragment programs draw each star's point; the material needs no texture.
  sub->setMaterialName("StarrySkySS", Ogre::ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME);

  Ogre::AxisAlignedBox box;
  box.setInfinite();
  mesh->_setBounds(box, false);
  mesh->load();
  return mesh;
}

void CStarrySky::UpdateStarConstants() {
  if (m_StarEntities.empty()) return;
  const Ogre::Vector3& mode = m_SkyMode.Value;
  const float brightest = std::min(mode.x, m_BrightestStar);
  const Ogre::GpuProgramParametersSharedPtr params = SkyVertexParams(m_StarEntities.front());
  SetNamedConstantIfExists(params, "twinkleAmbient", m_TwinkleAmbient);
  SetNamedConstantIfExists(params, "minVisibleMagn", mode.x);
  SetNamedConstantIfExists(params, "magnAmplitude", mode.x - brightest);
  SetNamedConstantIfExists(params, "minScale", mode.y);
  SetNamedConstantIfExists(params, "scaleAmplitude", mode.z - mode.y);
}
