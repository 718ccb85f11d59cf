// The star field: every star of the catalogue as a GL point, one vertex per star at its
// place. The vertex program of "StarrySkySS" sizes the point (gl_PointSize; the GL3Plus
// render system lets vertex programs set it on every context it makes) around a sharp
// core whose light and size follow the magnitude, the sky mode and the twinkle; the
// fragment program shapes the core within the point. A point is clipped by its centre: a
// star vanishes as its centre leaves the screen, unseen at a few pixels across. Up to
// 16 384 stars share one mesh; for each camera that draws, the chunk's indices name the
// stars that can show (CStarSelection), so that the far side of the sky costs no vertex.
#include "sky/stars/starry_sky.h"

#include "engine/base_application.h"
#include "engine/materials/material_utilities.h"
#include "engine/unique_names.h"
#include "services/context/context.h"
#include "sky/effects/named_constant.h"
#include "sky/occlusion/globe_sky_mask.h"
#include "sky/occlusion/sight_cone.h"
#include "sky/stars/space_sphere_part.h"
#include "sky/stars/sky_geometry.h"

#include <OgreCamera.h>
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
#include <OgreViewport.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Position (x, y, z, 1), colour, twinkle rates (uv0), magnitude and 0 (uv1).
constexpr std::size_t kStarVertexBytes = 36;

}  // namespace

CStarSelection::CStarSelection(Ogre::IndexData* indexData, std::vector<Ogre::Vector3> positions,
                               std::vector<float> magnitudes, const float* limit)
    : m_IndexData(indexData),
      m_Buffer(indexData != nullptr ? indexData->indexBuffer : Ogre::HardwareIndexBufferSharedPtr()),
      m_Positions(std::move(positions)),
      m_Magnitudes(std::move(magnitudes)),
      m_Limit(limit) {
  m_Scratch.reserve(m_Positions.size());
}

bool CStarSelection::objectRendering(const Ogre::MovableObject* object, const Ogre::Camera* camera) {
  if (object == nullptr || camera == nullptr || !m_Buffer || m_Buffer->getNumIndexes() < m_Positions.size()) {
    return true;
  }
  // The rows of the clip transform that place a star's centre: x, y and w.
  const Ogre::Affine3 viewWorld = camera->getViewMatrix(true) * object->_getParentNodeFullTransform();
  const Ogre::Matrix4& projection = camera->getProjectionMatrix();
  float rows[3][4];
  const int used[3] = {0, 1, 3};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) {
      float sum = projection[used[r]][3] * (c == 3 ? 1.0f : 0.0f);
      for (int k = 0; k < 3; ++k) sum += projection[used[r]][k] * viewWorld[k][c];
      rows[r][c] = sum;
    }
  }
  // The margin in clip units: a point's width past the edge; without a viewport, as wide
  // again as the view.
  float marginX = 1.0f, marginY = 1.0f;
  if (const Ogre::Viewport* viewport = camera->getViewport()) {
    if (viewport->getActualWidth() > 0 && viewport->getActualHeight() > 0) {
      marginX = 2.0f * kMarginPixels / static_cast<float>(viewport->getActualWidth());
      marginY = 2.0f * kMarginPixels / static_cast<float>(viewport->getActualHeight());
    }
  }
  // The disc the globe covers, less the widest point's reach (a star's point lies
  // within its width of the centre on screen, within that many pixels' angle of it).
  TSightCone disc;
  bool behindGlobe = false;
  float discMargin = 0.0f;
  const float pixel = PixelAngle(*camera, camera->getViewport());
  if (LeaveOutBehindGlobe && pixel > 0.0f && !camera->isReflected()) {
    const CGlobeSkyMask* mask = CGlobeSkyMask::Of(object->_getManager());
    behindGlobe = mask != nullptr && mask->CoveredCone(*camera, disc);
    discMargin = CSpaceSpherePart::kMarginAngle + kMarginPixels * pixel;
  }
  const Ogre::Affine3& place = object->_getParentNodeFullTransform();
  const float limit = m_Limit != nullptr ? *m_Limit : std::numeric_limits<float>::infinity();
  m_Scratch.clear();
  for (std::size_t i = 0; i < m_Positions.size(); ++i) {
    if (m_Magnitudes[i] > limit) continue;
    const Ogre::Vector3& p = m_Positions[i];
    const float w = rows[2][0] * p.x + rows[2][1] * p.y + rows[2][2] * p.z + rows[2][3];
    if (!(w >= 0.0f)) continue;
    const float x = rows[0][0] * p.x + rows[0][1] * p.y + rows[0][2] * p.z + rows[0][3];
    if (std::fabs(x) > w * (1.0f + marginX)) continue;
    const float y = rows[1][0] * p.x + rows[1][1] * p.y + rows[1][2] * p.z + rows[1][3];
    if (std::fabs(y) > w * (1.0f + marginY)) continue;
    if (behindGlobe && disc.Holds(place * p, discMargin)) continue;
    m_Scratch.push_back(static_cast<uint16_t>(i));
  }
  m_Chosen = m_Scratch.size();
  if (m_Scratch.empty()) return false;
  if (m_Scratch.size() == m_Positions.size()) {
    m_IndexData->indexCount = 0;  // every star: drawn in the order of the vertices
    return true;
  }
  m_Buffer->writeData(0, m_Scratch.size() * sizeof(uint16_t), m_Scratch.data(), true);
  m_IndexData->indexStart = 0;
  m_IndexData->indexCount = m_Scratch.size();
  return true;
}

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
  m_StarSelections.clear();
  Ogre::SceneManager* scene = m_Context ? m_Context->sceneManager : nullptr;
  if (m_Stars.empty() || scene == nullptr || m_SkyNode == nullptr) return;
  const std::vector<std::pair<float, float>>& twinkle = TwinklePairs(m_Stars.size());

  std::vector<uint8_t> bytes;
  for (std::size_t first = 0; first < m_Stars.size(); first += kStarsPerChunk) {
    const std::size_t count = std::min(kStarsPerChunk, m_Stars.size() - first);
    const Ogre::MeshPtr mesh = CreateStarsMesh("StarrySky_Stars_SS", count);
    bytes.assign(count * kStarVertexBytes, 0);
    std::vector<Ogre::Vector3> positions(count);
    std::vector<float> magnitudes(count);
    for (std::size_t i = 0; i < count; ++i) {
      const TStarEntry& star = m_Stars[first + i];
      const Ogre::Vector3 p = SkyPosition(star.RightAscension(), star.Declination());
      positions[i] = p;
      magnitudes[i] = star.Magnitude();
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
    m_StarSelections.push_back(std::make_unique<CStarSelection>(mesh->getSubMesh(0)->indexData, std::move(positions),
                                                                std::move(magnitudes), &m_StarLimit));
    m_StarSelections.back()->LeaveOutBehindGlobe = !m_bWholeSky;
    entity->setListener(m_StarSelections.back().get());
  }
  UpdateStarConstants();
}

Ogre::MeshPtr CStarrySky::CreateStarsMesh(const std::string& baseName, std::size_t count) {
  const std::string name = MakeUniqueName(baseName);
  Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual(name, "General");
  Ogre::SubMesh* sub = CreatePointSubMesh(mesh, count, 2);  // twinkle rates, magnitude
  // The indices of the stars in view, written for each camera that draws (CStarSelection).
  sub->indexData->indexBuffer = Ogre::HardwareBufferManager::getSingleton().createIndexBuffer(
      Ogre::HardwareIndexBuffer::IT_16BIT, count, Ogre::HardwareBuffer::HBU_DYNAMIC_WRITE_ONLY_DISCARDABLE, false);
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
  m_StarLimit = mode.x;
  const Ogre::GpuProgramParametersSharedPtr params = SkyVertexParams(m_StarEntities.front());
  SetNamedConstantIfExists(params, "twinkleAmbient", m_TwinkleAmbient);
  SetNamedConstantIfExists(params, "minVisibleMagn", mode.x);
  SetNamedConstantIfExists(params, "magnAmplitude", mode.x - brightest);
  SetNamedConstantIfExists(params, "minScale", mode.y);
  SetNamedConstantIfExists(params, "scaleAmplitude", mode.z - mode.y);
}
