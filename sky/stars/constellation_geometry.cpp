// The constellations of the sky: loading "constellations.bin", and building the stars of
// each figure set once more as sprites of their own, the figure lines and the boundaries.
// Each line segment is a quad that the line material widens on screen; the quads carry
// the segment's direction, so the widening needs no work on the CPU per frame.
#include "sky/stars/starry_sky.h"

#include "engine/geometry/buffer_reading.h"
#include "engine/lines/line_renderable.h"
#include "engine/materials/material_utilities.h"
#include "engine/scene_pack/scene_loader.h"
#include "engine/unique_names.h"
#include "services/context/context.h"
#include "services/log/log_line.h"
#include "services/files/tfile.h"
#include "sky/effects/named_constant.h"
#include "sky/stars/constellation.h"
#include "sky/stars/constellation_file.h"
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
#include <OgreTextureManager.h>

#include <algorithm>
#include <cstring>
#include <set>

namespace {

constexpr std::size_t kLineVertexBytes = 24;
constexpr std::size_t kConstellationStarBytes = 28;
const float kCorners[4][2] = {{0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}};

template <typename T>
void SetVertexConstant(const Ogre::MaterialPtr& material, const std::string& name, const T& value) {
  SetNamedConstantIfExists(SkyVertexParams(material), name, value);
}

// Blending over what is behind, without depth, with the given colour and alpha 0 (the
// sky's update raises alpha once it draws).
void PrepareLineMaterial(const Ogre::MaterialPtr& material, const Ogre::ColourValue& colour) {
  Ogre::Pass* pass = FirstPass(material);
  if (pass == nullptr) return;
  pass->setSceneBlending(Ogre::SBT_TRANSPARENT_ALPHA);
  pass->setDepthCheckEnabled(false);
  pass->setDepthWriteEnabled(false);
  SetVertexConstant(material, "color", colour);
  SetVertexConstant(material, "alpha", 0.0f);
}

// Six indices per quad (pattern: 0 1 2 then the given last three), in a buffer as wide as
// the quads' vertices need.
Ogre::HardwareIndexBufferSharedPtr MakeQuadIndices(std::size_t quads, const int (&pattern)[6]) {
  std::vector<uint32_t> indices(6 * quads);
  for (std::size_t q = 0; q < quads; ++q) {
    for (int k = 0; k < 6; ++k) indices[6 * q + k] = static_cast<uint32_t>(4 * q + pattern[k]);
  }
  return MakeIndexBuffer(indices, 4 * quads, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY);
}

const int kStarQuad[6] = {0, 1, 2, 2, 3, 0};
const int kLineQuad[6] = {0, 1, 2, 0, 2, 3};

// Appends the quad of one segment: (B', d), (A', d), (A', -d), (B', -d), with the ends
// moved inwards by `indent` (at most the segment's length).
void AppendSegment(std::vector<float>& out, const Ogre::Vector3& a, const Ogre::Vector3& b, float indent) {
  const Ogre::Vector3 d = (b - a).normalisedCopy();
  const float e = std::min(indent, (b - a).length());
  const Ogre::Vector3 a2 = a + d * e, b2 = b - d * e;
  for (const auto& [p, n] : {std::make_pair(b2, d), std::make_pair(a2, d), std::make_pair(a2, -d), std::make_pair(b2, -d)}) {
    out.insert(out.end(), {p.x, p.y, p.z, n.x, n.y, n.z});
  }
}

// The render operation of `segments` line quads from their vertex floats.
Ogre::RenderOperation MakeLineOperation(const std::vector<float>& vertices, std::size_t segments) {
  Ogre::RenderOperation op;
  op.operationType = Ogre::RenderOperation::OT_TRIANGLE_LIST;
  op.useIndexes = true;
  op.vertexData = new Ogre::VertexData();
  op.vertexData->vertexCount = 4 * segments;
  op.vertexData->vertexDeclaration->addElement(0, 0, Ogre::VET_FLOAT3, Ogre::VES_POSITION);
  op.vertexData->vertexDeclaration->addElement(0, 12, Ogre::VET_FLOAT3, Ogre::VES_NORMAL);
  Ogre::HardwareVertexBufferSharedPtr buffer = Ogre::HardwareBufferManager::getSingleton().createVertexBuffer(
      kLineVertexBytes, 4 * segments, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY);
  buffer->writeData(0, vertices.size() * sizeof(float), vertices.data(), true);
  op.vertexData->vertexBufferBinding->setBinding(0, buffer);
  op.indexData = new Ogre::IndexData();
  op.indexData->indexStart = 0;
  op.indexData->indexCount = 6 * segments;
  op.indexData->indexBuffer = MakeQuadIndices(segments, kLineQuad);
  return op;
}

// Loads a sprite texture for a material's first texture unit (the resolved variant when
// there is one). A texture that cannot be loaded is logged; the unit keeps its own.
void SetSpriteTexture(const Ogre::MaterialPtr& material, const std::string& name) {
  CSceneLoader loader;
  std::string resolved;
  if (!loader.LoadTexture(name, resolved)) resolved = name;
  Ogre::Pass* pass = FirstPass(material);
  try {
    Ogre::TexturePtr texture =
        Ogre::TextureManager::getSingleton().load(resolved, "General", Ogre::TEX_TYPE_2D, Ogre::MIP_DEFAULT, 1.0f);
    if (pass != nullptr && pass->getNumTextureUnitStates() > 0) pass->getTextureUnitState(0)->setTexture(texture);
  } catch (const Ogre::Exception& e) {
    LogMessage(FormatString("%s: %s", __PRETTY_FUNCTION__, e.getDescription().c_str()));
  }
}

}  // namespace

void CStarrySky::InitConstellations(Ogre::SceneManager* sceneManager) {
  (void)sceneManager;
  if (!m_bStarsInitialised) {
    LogMessage(FormatString("%s: CStarrySky::InitStars should be called first.", __PRETTY_FUNCTION__));
    return;
  }
  LoadConstellations();
  CreateStars();
  DestroyConstellationStars();
  m_ConstellationStars[0] = CreateConstellationStars(1);
  m_ConstellationStars[1] = CreateConstellationStars(2);
  RebuildConstellationLines();
  CreateBoundaries();
  UpdateConstellationVisibility();
  m_bConstellationsInitialised = true;
  UpdateSpaceVisibility();
}

void CStarrySky::LoadConstellations() {
  TFile file("constellations.bin", true);
  TConstellationFileReport report;
  std::vector<TConstellationRecord> records =
      ReadConstellationFile(file.Data, static_cast<std::size_t>(file.Size), m_Stars.size(), report);
  const std::string problems = DescribeConstellationFileReport(report, records.size());
  if (!problems.empty()) LogMessage(FormatString("%s: constellations.bin: %s.", __PRETTY_FUNCTION__, problems.c_str()));

  Ogre::SceneManager* scene = m_Context ? m_Context->sceneManager : nullptr;
  for (TConstellationRecord& record : records) {
    const std::string key = "CON_" + record.Name;
    if (m_Constellations.count(key) != 0) continue;  // the first entry of a name wins
    auto constellation = std::make_shared<CConstellation>(key, scene, this);
    constellation->sets[0] = std::move(record.Sets[0]);
    constellation->sets[1] = std::move(record.Sets[1]);
    constellation->boundary.reserve(record.Boundary.size());
    for (const auto& [rightAscension, declination] : record.Boundary) {
      constellation->boundary.push_back(SkyPosition(rightAscension, declination));
    }
    m_Constellations.emplace(key, std::move(constellation));
  }
}

Ogre::Entity* CStarrySky::CreateConstellationStars(int set) {
  Ogre::SceneManager* scene = m_Context ? m_Context->sceneManager : nullptr;
  if (scene == nullptr || m_SkyNode == nullptr) return nullptr;
  const std::string name = MakeUniqueName("StarrySky_ConStars_SS");
  const int which = set == 1 ? 0 : 1;
  std::set<uint32_t> used;
  float faintest = -10.0f;
  for (const auto& [key, constellation] : m_Constellations) {
    for (int s = 0; s < 2; ++s) {
      for (const std::vector<uint32_t>& line : constellation->sets[s]) {
        for (uint32_t index : line) {
          faintest = std::max(faintest, m_Stars[index].Magnitude());
          if (s == which) used.insert(index);
        }
      }
    }
  }
  if (used.empty()) return nullptr;
  const float brightest = BrightestMagnitude(m_Stars, 40.0f);
  const Ogre::Vector3& mode = m_SkyMode.Value;
  const float range = faintest - brightest;

  const std::size_t count = used.size();
  Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual(name + "_mesh", "General");
  Ogre::SubMesh* sub = CreateSpriteSubMesh(mesh, count, 1);  // the corner
  std::vector<uint8_t> bytes(4 * count * kConstellationStarBytes);
  std::size_t i = 0;
  for (uint32_t index : used) {
    const TStarEntry& star = m_Stars[index];
    const Ogre::Vector3 p = SkyPosition(star.RightAscension(), star.Declination());
    // The brightest stars get the largest sprites.
    const float size = range > 0.0f ? (faintest - star.Magnitude()) / range * (mode.z - mode.y) + mode.y : mode.z;
    const uint32_t colour = star.Colour();
    for (int corner = 0; corner < 4; ++corner, ++i) {
      uint8_t* v = &bytes[i * kConstellationStarBytes];
      const float position[4] = {p.x, p.y, p.z, size};
      std::memcpy(v, position, 16);
      std::memcpy(v + 16, &colour, 4);
      std::memcpy(v + 20, kCorners[corner], 8);
    }
  }
  sub->vertexData->vertexBufferBinding->getBuffer(0)->writeData(0, bytes.size(), bytes.data(), true);
  sub->indexData->indexBuffer = MakeQuadIndices(count, kStarQuad);
  sub->indexData->indexStart = 0;
  sub->indexData->indexCount = 6 * count;

  const std::string materialName = name + "_material";
  if (CloneMaterial("StarrySkyBB", materialName, "General")) {
    sub->setMaterialName(materialName, "General");
    SetSpriteTexture(FindMaterial(materialName), "Star02.dds");
  } else {
    LogMessage(FormatString("%s: the material StarrySkyBB is missing.", __PRETTY_FUNCTION__));
  }
  Ogre::AxisAlignedBox box;
  box.setInfinite();
  mesh->_setBounds(box, false);
  mesh->load();

  Ogre::Entity* entity = scene->createEntity(name, mesh);
  m_SkyNode->attachObject(entity);
  entity->setRenderQueueGroupAndPriority(44, 100);
  if (Ogre::Pass* pass = FirstPass(entity->getSubEntity(0)->getMaterial())) {
    pass->setSceneBlending(Ogre::SBT_ADD);
    pass->setDepthCheckEnabled(false);
    pass->setDepthWriteEnabled(false);
  }
  entity->setVisible(false);
  return entity;
}

void CStarrySky::DestroyConstellationLines() {
  for (CLineRenderable*& lines : m_ConstellationLines) {
    if (lines == nullptr) continue;
    lines->detachFromParent();
    delete lines;
    lines = nullptr;
  }
}

void CStarrySky::RebuildConstellationLines() {
  DestroyConstellationLines();
  m_ConstellationLines[0] = CreateConstellationLines(1);
  m_ConstellationLines[1] = CreateConstellationLines(2);
  for (int set = 1; set <= 2; ++set) {
    if (CLineRenderable* lines = m_ConstellationLines[set - 1]) lines->setVisible(m_FigureMode == set);
  }
}

CLineRenderable* CStarrySky::CreateConstellationLines(int set) {
  if (m_SkyNode == nullptr) return nullptr;
  const int which = set == 1 ? 0 : 1;
  std::size_t segments = 0;
  for (const auto& [key, constellation] : m_Constellations) {
    for (const std::vector<uint32_t>& line : constellation->sets[which]) segments += line.size() - 1;
  }
  if (segments == 0) return nullptr;
  std::vector<float> vertices;
  vertices.reserve(segments * 24);
  for (const auto& [key, constellation] : m_Constellations) {
    for (const std::vector<uint32_t>& line : constellation->sets[which]) {
      for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        const TStarEntry& a = m_Stars[line[i]];
        const TStarEntry& b = m_Stars[line[i + 1]];
        AppendSegment(vertices, SkyPosition(a.RightAscension(), a.Declination()),
                      SkyPosition(b.RightAscension(), b.Declination()), m_LineIndent);
      }
    }
  }
  const Ogre::RenderOperation op = MakeLineOperation(vertices, segments);

  if (!FindMaterial("ConstellationsLines")) {
    if (CloneMaterial("StarrySkyLines", "ConstellationsLines", "General")) {
      PrepareLineMaterial(FindMaterial("ConstellationsLines"), m_ConstellationsColour);
    }
  }
  auto* lines = new CLineRenderable(MakeUniqueName("StarrySkyLine"));
  lines->SetMaterial("ConstellationsLines");
  lines->width = m_LineWidth;
  lines->UpdateLineWidth();
  lines->widthScale = 1.0f;
  lines->UpdateLineWidth();
  lines->setRenderOperation(op);
  lines->setVisible(false);
  lines->setVisibilityFlags(2);
  m_SkyNode->attachObject(lines);
  lines->setRenderQueueGroupAndPriority(42, 30);
  return lines;
}

void CStarrySky::CreateBoundaries() {
  if (m_Boundaries != nullptr) {
    m_Boundaries->detachFromParent();
    delete m_Boundaries;
    m_Boundaries = nullptr;
  }
  if (m_SkyNode == nullptr) return;
  std::size_t segments = 0;
  for (const auto& [key, constellation] : m_Constellations) segments += constellation->boundary.size();
  // Without a single boundary point there is nothing to draw (and no buffer of no size).
  if (segments == 0) return;
  std::vector<float> vertices;
  vertices.reserve(segments * 24);
  for (const auto& [key, constellation] : m_Constellations) {
    const std::vector<Ogre::Vector3>& points = constellation->boundary;
    for (std::size_t i = 0; i < points.size(); ++i) {
      AppendSegment(vertices, points[i == 0 ? points.size() - 1 : i - 1], points[i], 0.0f);
    }
  }
  const Ogre::RenderOperation op = MakeLineOperation(vertices, segments);

  auto* boundaries = new CLineRenderable("BoundariesLine");
  if (CloneMaterial("StarrySkyLines", "BoundariesLines", "General")) boundaries->SetMaterial("BoundariesLines");
  boundaries->setRenderOperation(op);
  boundaries->width = 2.0f * m_BoundariesWidth;
  boundaries->UpdateLineWidth();
  boundaries->widthScale = 1.0f;
  boundaries->UpdateLineWidth();
  m_SkyNode->attachObject(boundaries);
  boundaries->setRenderQueueGroupAndPriority(42, 10);
  PrepareLineMaterial(boundaries->getMaterial(), m_BoundariesColour);
  boundaries->setVisibilityFlags(2);
  boundaries->setVisible(m_bBoundariesShown);
  m_Boundaries = boundaries;
}

void CStarrySky::SetConstellationsColour(float a, float r, float g, float b) {
  m_ConstellationsColour = Ogre::ColourValue(r, g, b, a);
  if (Ogre::MaterialPtr material = FindMaterial("ConstellationsLines")) SetVertexConstant(material, "color", m_ConstellationsColour);
}

void CStarrySky::SetBoundariesColour(float a, float r, float g, float b) {
  m_BoundariesColour = Ogre::ColourValue(r, g, b, a);
  if (m_bConstellationsInitialised && m_Boundaries != nullptr) {
    SetVertexConstant(m_Boundaries->getMaterial(), "color", m_BoundariesColour);
  }
}
