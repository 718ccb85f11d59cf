// The star field: every star of the catalogue as a screen-space sprite. Each star is a quad
// of four vertices that all carry the star's centre; the vertex program of "StarrySkySS"
// spreads them into a sprite around a sharp point whose light and size follow the
// magnitude, the sky mode and the twinkle. Up to 16 384 stars share one mesh, so 16-bit
// indices always suffice.
#include "sky/stars/starry_sky.h"

#include "engine/base_application.h"
#include "engine/materials/material_utilities.h"
#include "engine/unique_names.h"
#include "services/context/context.h"
#include "services/log/log_line.h"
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

constexpr std::size_t kStarVertexBytes = 44;
const float kCorners[4][2] = {{0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}};

// Six indices per quad of four vertices: base, base+1, base+2, base+2, base+3, base.
void FillStarIndices(uint16_t* out, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const auto base = static_cast<uint16_t>(4 * i);
    const uint16_t quad[6] = {base, uint16_t(base + 1), uint16_t(base + 2), uint16_t(base + 2), uint16_t(base + 3), base};
    std::memcpy(out + 6 * i, quad, sizeof(quad));
  }
}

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
    bytes.assign(count * 4 * kStarVertexBytes, 0);
    for (std::size_t i = 0; i < count; ++i) {
      const TStarEntry& star = m_Stars[first + i];
      const Ogre::Vector3 p = SkyPosition(star.RightAscension(), star.Declination());
      const uint32_t colour = star.Colour();
      const float magnitude = star.Magnitude();
      for (int corner = 0; corner < 4; ++corner) {
        uint8_t* v = &bytes[(4 * i + corner) * kStarVertexBytes];
        const float position[4] = {p.x, p.y, p.z, 1.0f};
        const float rest[6] = {kCorners[corner][0], kCorners[corner][1], twinkle[first + i].first,
                               twinkle[first + i].second, magnitude, 0.0f};
        std::memcpy(v, position, 16);
        std::memcpy(v + 16, &colour, 4);
        std::memcpy(v + 20, rest, 24);
      }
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
  Ogre::SubMesh* sub = CreateSpriteSubMesh(mesh, count, 3);  // corner, twinkle rates, magnitude
  auto& buffers = Ogre::HardwareBufferManager::getSingleton();

  sub->indexData->indexBuffer =
      buffers.createIndexBuffer(Ogre::HardwareIndexBuffer::IT_16BIT, 6 * count, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY);
  sub->indexData->indexStart = 0;
  sub->indexData->indexCount = 6 * count;
  if (auto* indices = static_cast<uint16_t*>(sub->indexData->indexBuffer->lock(Ogre::HardwareBuffer::HBL_DISCARD))) {
    FillStarIndices(indices, count);
    sub->indexData->indexBuffer->unlock();
  } else {
    LogMessage(FormatString("Error: Can't lock index buffer. (%s:%i)", __FILE__, __LINE__));
  }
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
