#include "sky/clouds/layered_clouds.h"

#include "engine/geometry/buffer_reading.h"
#include "engine/materials/material_utilities.h"
#include "engine/scene_pack/manual_texture_loader.h"
#include "engine/scene_pack/scene_loader.h"
#include "engine/scene_pack/texture_decoding.h"
#include "engine/tuning/tuning_count.h"
#include "engine/unique_names.h"
#include "services/context/context.h"
#include "engine/utilities/engine_utilities.h"
#include "services/log/log_line.h"
#include "services/math/pi.h"
#include "services/scene_pack/scene_pack_contract.h"
#include "sky/effects/named_constant.h"
#include "sky/effects/lighting_effect.h"
#include "sky/occlusion/sight_cone.h"
#include "sky/scattering/scattering_effect.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreHardwareBuffer.h>
#include <OgreHardwareBufferManager.h>
#include <OgreMaterialManager.h>
#include <OgreMesh.h>
#include <OgrePass.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

namespace {

const char* const kTemplateEntity = pack::kCloudsTemplate;
const char kTemplateMaterial[] = "LayeredClouds";

// The length of the first vertex's position of the mesh's first sub-mesh: the radius of a
// sphere centred on the origin. 0 without positions.
float FirstVertexRadius(const Ogre::MeshPtr& mesh) {
  if (!mesh || mesh->getNumSubMeshes() == 0) return 0.0f;
  const Ogre::SubMesh* sub = mesh->getSubMesh(0);
  const Ogre::VertexData* data = sub->useSharedVertices ? mesh->sharedVertexData : sub->vertexData;
  if (data == nullptr || data->vertexCount == 0) return 0.0f;
  const Ogre::VertexElement* element = data->vertexDeclaration->findElementBySemantic(Ogre::VES_POSITION);
  if (element == nullptr || element->getType() != Ogre::VET_FLOAT3) return 0.0f;
  const Ogre::HardwareVertexBufferSharedPtr buffer = data->vertexBufferBinding->getBuffer(element->getSource());
  if (!buffer) return 0.0f;
  float position[3] = {0.0f, 0.0f, 0.0f};
  const size_t offset = data->vertexStart * buffer->getVertexSize() + element->getOffset();
  buffer->readData(offset, sizeof position, position);
  return Ogre::Vector3(position[0], position[1], position[2]).length();
}

// At least the angle the largest triangle of a latitude-longitude sphere of the mesh's
// vertex count spans: a grid of s x s/2 quads has a little more than s^2/2 vertices, and a
// quad's diagonal at the equator spans about 1.4 times 2 pi / s; twice 2 pi / s leaves room.
// A mesh with hardly any vertices counts as a coarse one.
float CellAngle(const Ogre::MeshPtr& mesh) {
  if (!mesh || mesh->getNumSubMeshes() == 0) return 3.2f;
  const Ogre::SubMesh* sub = mesh->getSubMesh(0);
  const Ogre::VertexData* data = sub->useSharedVertices ? mesh->sharedVertexData : sub->vertexData;
  if (data == nullptr || data->vertexCount < 8) return 3.2f;
  const float slices = std::sqrt(2.0f * static_cast<float>(data->vertexCount));
  return std::clamp(2.0f * math::kTwoPiF / slices, 0.002f, 3.2f);
}

// Whether anything of one side of a shell of `radius` round a globe of `globeRadius` can
// show in a view from `eye` within `halfAngle` of `forward`. The outer side faces away
// from an eye inside the shell everywhere. From outside, the inner side shows only beyond
// the globe's outline: the globe hides it wherever the view stays within that outline.
bool ShellSideInView(const Ogre::Vector3& eye, const Ogre::Vector3& forward, float halfAngle, float radius,
                     float globeRadius, bool innerSide) {
  const float distance = eye.length();
  if (!innerSide) return distance > radius;
  if (distance <= radius || globeRadius <= 0.0f || distance <= globeRadius || distance < 1e-3f) return true;
  const float toCentre = std::acos(std::clamp(forward.normalisedCopy().dotProduct(-eye / distance), -1.0f, 1.0f));
  return toCentre + halfAngle > std::asin(globeRadius / distance);
}

// On a software rasteriser every edge of a triangle on the screen costs the blocks of
// pixels it crosses twice: the triangles on both sides shade each such block in full. Seen
// from afar the shells' triangles are a few dozen pixels across, and a good share of their
// fragments went to those blocks. A grid at least this many slices round stays fine
// enough, drawn over every other of its rows and columns, for the light of the air that
// its corners carry.
constexpr unsigned kCoarseSlices = 32;
// The camera's distance from the globe's centre, in globe radii, from which on the halved
// grid is drawn.
constexpr float kCoarseDistance = 1.25f;
// The map's texels across a pixel at the point of the stack's base below the camera from
// which the layers' programs read the map in pairs of levels (PAIRED: where it is magnified
// twice at most) and also leave out its relief (FLAT: where its texels are smaller than the
// pixels), each with the share below which they go back.
constexpr float kPairedTexels = 0.5f;
constexpr float kUnpairedTexels = 0.45f;
constexpr float kFlatTexels = 1.25f;
constexpr float kReliefTexels = 1.15f;
const char kPairedDefine[] = "PAIRED=1";
const char kPairedDefinePattern[] = "PAIRED=.*";
const char kPairedSuffix[] = "_paired";
const char kFlatDefine[] = "FLAT=1";
const char kFlatDefinePattern[] = "FLAT=.*";
const char kFlatSuffix[] = "_flat";

// Draws the latitude-longitude sphere of `mesh` over every other row and column of its
// vertices: cells twice as wide, each direction covered once, with the mesh's own winding.
// The grid is s x s/2 quads, its (s + 1) x (s/2 + 1) vertices row by row from the north
// pole, each row from longitude -180 degrees, as the packs lay their spheres. The two
// grids are kept beside the mesh's own (both stacks share the mesh); false where the mesh
// is no such grid, or too coarse to halve.
struct TSphereGrids {
  Ogre::HardwareIndexBufferSharedPtr Fine, Coarse;
  size_t FineStart = 0, FineCount = 0, CoarseCount = 0;
};
std::map<const Ogre::Mesh*, TSphereGrids>& SphereGrids() {
  static std::map<const Ogre::Mesh*, TSphereGrids> grids;
  return grids;
}

bool HalveSphereGrid(const Ogre::MeshPtr& mesh) {
  if (!mesh || mesh->getNumSubMeshes() != 1) return false;
  if (SphereGrids().count(mesh.get()) > 0) return true;
  Ogre::SubMesh* sub = mesh->getSubMesh(0);
  const Ogre::VertexData* data = sub->useSharedVertices ? mesh->sharedVertexData : sub->vertexData;
  Ogre::IndexData* indices = sub->indexData;
  if (data == nullptr || indices == nullptr || !indices->indexBuffer || sub->operationType != Ogre::RenderOperation::OT_TRIANGLE_LIST) {
    return false;
  }
  const size_t count = data->vertexCount;
  unsigned slices = 0;
  for (unsigned s = 4; static_cast<size_t>(s + 1) * (s / 2 + 1) <= count; s += 4) {
    if (static_cast<size_t>(s + 1) * (s / 2 + 1) == count) slices = s;
  }
  if (slices < 2 * kCoarseSlices) return false;
  const unsigned stacks = slices / 2, row = slices + 1;
  if (indices->indexCount != static_cast<size_t>(slices) * stacks * 6) return false;

  // Every vertex where the grid puts it.
  std::vector<Ogre::Vector3> positions;
  if (!ReadPositions(*data, positions)) return false;
  for (unsigned j = 0; j <= stacks; ++j) {
    const double lat = math::kHalfPi - math::kPi * j / stacks;
    for (unsigned i = 0; i <= slices; ++i) {
      const double lon = -math::kPi + math::kTwoPi * i / slices;
      const Ogre::Vector3 at = positions[j * row + i].normalisedCopy();
      const Ogre::Vector3 want(static_cast<float>(std::cos(lat) * std::sin(lon)),
                               static_cast<float>(-std::cos(lat) * std::cos(lon)), static_cast<float>(std::sin(lat)));
      if (!(at.dotProduct(want) > 0.99999f)) return false;
    }
  }
  // The winding of the first quad's first triangle: a, d, c seen from outside, a, c, d from
  // inside.
  const std::vector<uint32_t> fine = ReadIndices(*indices);
  if (fine.size() < 3) return false;
  const bool outward = fine[0] == 0 && fine[1] == row + 1 && fine[2] == row;
  const bool inward = fine[0] == 0 && fine[1] == row && fine[2] == row + 1;
  if (!outward && !inward) return false;

  std::vector<uint32_t> coarse;
  coarse.reserve(static_cast<size_t>(slices / 2) * (stacks / 2) * 6);
  for (unsigned j = 0; j + 2 <= stacks; j += 2) {
    for (unsigned i = 0; i + 2 <= slices; i += 2) {
      const uint32_t a = j * row + i, b = a + 2, c = a + 2 * row, d = c + 2;
      if (outward) {
        coarse.insert(coarse.end(), {a, d, c, a, b, d});
      } else {
        coarse.insert(coarse.end(), {a, c, d, a, d, b});
      }
    }
  }
  const Ogre::HardwareIndexBufferSharedPtr drawn =
      MakeIndexBuffer(coarse, count, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY);
  if (!drawn) return false;
  TSphereGrids& grids = SphereGrids()[mesh.get()];
  grids.Fine = indices->indexBuffer;
  grids.FineStart = indices->indexStart;
  grids.FineCount = indices->indexCount;
  grids.Coarse = drawn;
  grids.CoarseCount = coarse.size();
  return true;
}

// Draws the mesh over its halved grid or over its own.
void DrawSphereGrid(const Ogre::MeshPtr& mesh, bool coarse) {
  const auto found = SphereGrids().find(mesh.get());
  if (found == SphereGrids().end()) return;
  Ogre::IndexData* indices = mesh->getSubMesh(0)->indexData;
  indices->indexBuffer = coarse ? found->second.Coarse : found->second.Fine;
  indices->indexStart = coarse ? 0 : found->second.FineStart;
  indices->indexCount = coarse ? found->second.CoarseCount : found->second.FineCount;
}

const Ogre::ColourValue kDayAmbient(0.7f, 0.9f, 0.6f, 1.0f);
const Ogre::ColourValue kNightAmbient(0.078f, 0.157f, 0.314f, 1.0f);
const Ogre::Vector4 kFogRanges(0.0f, 15000.0f, 0.0f, 0.0f);
const Ogre::ColourValue kLayerColour(1.0f, 1.0f, 1.0f, 0.5f);
const float kStartRadius = 19000.0f;
// Each layer is an entity and a material of its own: more than this is no cloud stack.
constexpr std::size_t kMaxLayers = 64;
const float kRadiusIncrement = 30.0f;
const float kBumpFactor = 1.0f;
// The density levels of the cover.
constexpr unsigned kLevels = 4;

// Sets an integer constant of the program where it declares it.
void SetIntConstantIfExists(const Ogre::GpuProgramParametersSharedPtr& params, const char* name, int value) {
  if (params && params->_findNamedConstantDefinition(name, false) != nullptr) params->setNamedConstant(name, value);
}

// The vertex and fragment program parameters of the pass, those it has.
std::vector<Ogre::GpuProgramParametersSharedPtr> ProgramParameters(Ogre::Pass* pass) {
  std::vector<Ogre::GpuProgramParametersSharedPtr> params;
  if (pass->hasVertexProgram()) params.push_back(pass->getVertexProgramParameters());
  if (pass->hasFragmentProgram()) params.push_back(pass->getFragmentProgramParameters());
  return params;
}

}  // namespace

TCloudLevels CloudLevels(unsigned index, unsigned layers) {
  TCloudLevels levels;
  if (layers >= kLevels || index >= layers) {
    levels.First = index;
    levels.Channel = index & 3;
    return levels;
  }
  levels.First = index * kLevels / layers;
  levels.Count = (index + 1) * kLevels / layers - levels.First;
  levels.Channel = levels.First;
  return levels;
}

// ---- the stack ----------------------------------------------------------------------------

CLayeredClouds::CLayeredClouds(const TContext* context, Ogre::SceneNode* parent, const std::string& prefix)
    : CTuningControlListener(context->tuning),
      m_Context(context),
      m_StartRadius(context->scaleController, context->tuning, prefix, {"StartRadius"}, &kStartRadius),
      m_RadiusIncrement(context->scaleController, context->tuning, prefix, {"RadiusInc"}, &kRadiusIncrement),
      m_BumpFactor(context->scaleController, context->tuning, prefix, {"BumpFactor"}, &kBumpFactor),
      m_DayAmbientColor(context->scaleController, context->tuning, prefix,
                        {"DayAmbientColor.r", "DayAmbientColor.g", "DayAmbientColor.b"}, &kDayAmbient),
      m_NightAmbientColor(context->scaleController, context->tuning, prefix,
                          {"NightAmbientColor.r", "NightAmbientColor.g", "NightAmbientColor.b"}, &kNightAmbient),
      m_FogRanges(context->scaleController, context->tuning, prefix, {"FogStart", "FogEnd", "FogStart2", "FogEnd2"},
                  &kFogRanges),
      m_Prefix(prefix),
      m_Parent(parent) {
  m_Settings.StartRadius = &m_StartRadius;
  m_Settings.RadiusIncrement = &m_RadiusIncrement;
  m_Settings.BumpFactor = &m_BumpFactor;
  m_Settings.DayAmbientColor = &m_DayAmbientColor;
  m_Settings.NightAmbientColor = &m_NightAmbientColor;
  m_Settings.FogRanges = &m_FogRanges;

  auto& groups = Ogre::ResourceGroupManager::getSingleton();
  if (!groups.resourceGroupExists(kResourceGroup)) groups.createResourceGroup(kResourceGroup, true);
  Ogre::SceneManager* scene = m_Context->sceneManager;
  if (!scene->hasEntity(kTemplateEntity)) {
    CSceneLoader loader;
    loader.RootNode = m_Parent;
    loader.ResourceGroup = kResourceGroup;
    if (ManualTextureLoader* textures = ManualTextureLoader::getSingletonPtr()) {
      textures->ShrinkEnabled = m_Context->shrinkTextures;
      textures->ShrinkThreshold = 2048;
      // Each fragment of a shell reads the cloud map six times. A software rasteriser
      // decodes a compressed block on every texel it fetches: there the map is decoded to
      // plain pixels once (one channel, twice the memory of the blocks), the same values.
      if (IsSoftwareRasteriser()) textures->DecodedGroups.insert(kResourceGroup);
    }
    // A damaged pack leaves the stack without clouds, as a missing one does.
    try {
      loader.LoadScene(pack::kCloudsPack, scene);
    } catch (const std::exception& e) {
      LogLoadFailure(e, "The clouds are left out.");
    }
  }
  if (!scene->hasEntity(kTemplateEntity)) return;
  m_Settings.Template = scene->getEntity(kTemplateEntity);
  m_Settings.Template->setVisible(false);
  m_Settings.TemplateRadius = FirstVertexRadius(m_Settings.Template->getMesh());
  m_FineCellAngle = CellAngle(m_Settings.Template->getMesh());
  m_Settings.CellAngle = m_FineCellAngle;
  m_Halved = IsSoftwareRasteriser() && HalveSphereGrid(m_Settings.Template->getMesh());
  m_Settings.Node = m_Parent->createChildSceneNode(MakeUniqueName("Clouds"), Ogre::Vector3::ZERO,
                                                   Ogre::Quaternion::IDENTITY);

  GetParameter(m_Prefix + ".NumLayers", 4.0f);
  AddParameterLink(m_Prefix + ".NumLayers", [this](float value) {
    SetNumLayers(static_cast<unsigned>(TuningCount(m_Prefix + ".NumLayers", value, 0, kMaxLayers)));
  });
  AddParameterLink(m_Prefix + ".InverseDrawOrder", [this](float value) { m_Settings.InverseDrawOrder = value > 0.5f; });
  AddParameterLink(m_Prefix + ".BackSide", [this](float value) { m_Settings.BackSide = value > 0.5f; });
  AddParameterLink(m_Prefix + ".DepthCheck", [this](float value) { m_Settings.DepthCheck = value > 0.5f; });
}

CLayeredClouds::~CLayeredClouds() {
  // The links first: no count change may rebuild layers while the stack goes.
  ClearAllParameterLinks();
  m_Layers.clear();
  if (m_Settings.Node != nullptr) DestroySceneNode(m_Settings.Node);
  // The group takes the template's mesh with it.
  if (m_Settings.Template != nullptr) SphereGrids().erase(m_Settings.Template->getMesh().get());
  auto& groups = Ogre::ResourceGroupManager::getSingleton();
  if (groups.resourceGroupExists(kResourceGroup)) groups.destroyResourceGroup(kResourceGroup);
}

void CLayeredClouds::SetNumLayers(unsigned count) {
  m_Settings.LayerCount = count;
  if (count < m_Layers.size()) m_Layers.resize(count);
  if (count > m_Layers.size()) m_Layers.resize(count);
  for (unsigned i = 0; i < count; ++i) {
    if (!m_Layers[i]) m_Layers[i] = std::make_unique<CLayer>(m_Context, &m_Settings, i, m_Prefix);
  }
}

void CLayeredClouds::Update() {
  if (m_Context->camera == nullptr) return;
  const Ogre::Vector3 camera = m_Context->camera->getDerivedPosition();
  // From afar the halved grid: near the ground the triangles across the horizon, cut off
  // along the globe's edge, would let more of the far side through than they save.
  if (m_Halved) {
    const float globe = m_Context->earthSphere.getRadius();
    const bool coarse = globe > 0.0f && camera.length() >= kCoarseDistance * globe;
    DrawSphereGrid(m_Settings.Template->getMesh(), coarse);
    m_Settings.CellAngle = coarse ? std::min(2.0f * m_FineCellAngle, 3.2f) : m_FineCellAngle;
  }
  // The fewer reads where the map's texels are not much larger than the pixels.
  const float texels = PixelTexels(camera);
  const bool paired = texels >= (m_Reads != TMapReads::Six ? kUnpairedTexels : kPairedTexels);
  const bool flat = texels >= (m_Reads == TMapReads::Two ? kReliefTexels : kFlatTexels);
  m_Reads = !paired ? TMapReads::Six : (flat ? TMapReads::Two : TMapReads::Four);
  for (auto& layer : m_Layers) {
    if (!layer) continue;
    layer->SetReads(m_Reads);
    layer->Update(camera);
  }
}

float CLayeredClouds::PixelTexels(const Ogre::Vector3& camera) const {
  const Ogre::Camera* view = m_Context->camera;
  if (view == nullptr || m_Layers.empty() || !m_Layers.front() || !m_Layers.front()->Material()) return 0.0f;
  const Ogre::Pass* pass = FirstPass(m_Layers.front()->Material());
  const Ogre::TextureUnitState* unit = pass != nullptr && pass->getNumTextureUnitStates() > 0 ? pass->getTextureUnitState(0)
                                                                                              : nullptr;
  const Ogre::TexturePtr map = unit != nullptr ? unit->_getTexturePtr() : Ogre::TexturePtr();
  const float base = m_Settings.StartRadius->Value;
  const float below = camera.length() - base;
  const float pixel = PixelAngle(*view, view->getViewport());
  if (!map || map->getWidth() == 0 || !(base > 0.0f) || !(below > 0.0f) || !(pixel > 0.0f)) return 0.0f;
  // A texel along the equator (the map is twice as wide as high: as long along the meridian).
  const float texel = Ogre::Math::TWO_PI * base / static_cast<float>(map->getWidth());
  return below * pixel / texel;
}

// ---- one layer ----------------------------------------------------------------------------

CLayeredClouds::CLayer::CLayer(const TContext* context, TCloudLayerSettings* settings, unsigned index,
                               const std::string& prefix)
    : CTuningControlListener(context->tuning),
      m_Context(context),
      m_Settings(settings),
      m_Index(static_cast<int32_t>(index)),
      m_ColourName(FormatString("Color%02u", index + 1)),
      m_Colour(context->scaleController, context->tuning, prefix,
               {m_ColourName + ".r", m_ColourName + ".g", m_ColourName + ".b", m_ColourName + ".a"}, &kLayerColour) {
  const std::string name = MakeUniqueName("CloudsLayer");
  m_Node = m_Settings->Node->createChildSceneNode(name, Ogre::Vector3::ZERO, Ogre::Quaternion::IDENTITY);
  m_Entity = m_Settings->Template->clone(name);
  m_Node->attachObject(m_Entity);
  m_Entity->setRenderQueueGroupAndPriority(kRenderQueue, Priority());

  if (!CloneMaterial(m_Entity->getSubEntity(0)->getMaterialName(), name, kResourceGroup)) return;
  CloneMaterial(kTemplateMaterial, name, kResourceGroup);
  m_Material = FindMaterial(name);
  if (!m_Material) return;
  m_Entity->getSubEntity(0)->setMaterial(m_Material);
  Ogre::Pass* pass = FirstPass(m_Material);
  if (pass == nullptr) return;
  pass->setSceneBlending(Ogre::SBT_TRANSPARENT_ALPHA);
  pass->setDepthWriteEnabled(false);
  for (const auto& params : ProgramParameters(pass)) {
    SetIntConstantIfExists(params, "channel", static_cast<int>(Levels().Channel));
  }
  if (m_Context->lighting != nullptr) m_Context->lighting->AddMaterial(m_Material);
  if (m_Context->scattering != nullptr) m_Context->scattering->AddMaterial(m_Material);
}

void CLayeredClouds::CLayer::SetReads(TMapReads reads) {
  Ogre::Pass* pass = FirstPass(m_Material);
  if (reads == m_Reads || pass == nullptr) return;
  // The variants build on one another: the program, "_paired", "_paired_flat".
  bool paired = reads != TMapReads::Six, flat = reads == TMapReads::Two;
  if (!SetPassFragmentVariant(pass, false, kFlatDefine, kFlatDefinePattern, kFlatSuffix)) return;
  if (!SetPassFragmentVariant(pass, paired, kPairedDefine, kPairedDefinePattern, kPairedSuffix)) paired = false;
  if (paired && !SetPassFragmentVariant(pass, flat, kFlatDefine, kFlatDefinePattern, kFlatSuffix)) flat = false;
  m_Reads = !paired ? TMapReads::Six : (flat ? TMapReads::Two : TMapReads::Four);
  // The lighting effect writes its constants by name, into the program the pass has (the
  // scattering effect writes into the vertex program alone, which stays).
  if (m_Context->lighting != nullptr) m_Context->lighting->ApplyToMaterial(m_Material);
}

CLayeredClouds::CLayer::~CLayer() {
  if (m_Node != nullptr) DestroySceneNode(m_Node);
  m_Node = nullptr;
  m_Entity = nullptr;
}

uint16_t CLayeredClouds::CLayer::Priority() const {
  return static_cast<uint16_t>(m_Settings->InverseDrawOrder ? 100 - m_Index : 100 + m_Index);
}

TCloudLevels CLayeredClouds::CLayer::Levels() const {
  return CloudLevels(static_cast<unsigned>(m_Index), std::max(m_Settings->LayerCount, static_cast<unsigned>(m_Index) + 1));
}

float CLayeredClouds::CLayer::Radius() const {
  return m_Settings->StartRadius->Value + static_cast<float>(Levels().First) * m_Settings->RadiusIncrement->Value;
}

float CLayeredClouds::CLayer::CarrierRadius(const Ogre::Vector3& camera) const {
  const TCloudLevels levels = Levels();
  const float first = Radius();
  const float increment = m_Settings->RadiusIncrement->Value;
  const float last = first + static_cast<float>(levels.Count - 1) * increment;
  // The mesh's flat triangles lie inside the sphere through its corners, by the cosine of
  // about a third of the largest triangle's span at most: drawn that much further out it
  // covers the whole sphere of the highest level.
  const float reach = std::max(first, last) / std::cos(0.4f * std::min(m_Settings->CellAngle, 2.0f));
  if (m_Settings->BackSide) return reach;
  // The outer sides show only below the camera: among the levels the mesh goes between the
  // camera (clear of the near clipping plane) and the highest level below it.
  const float distance = camera.length();
  float below = std::min(first, last);
  for (unsigned k = 0; k < levels.Count; ++k) {
    const float radius = first + static_cast<float>(k) * increment;
    if (radius < distance) below = std::max(below, radius);
  }
  const float nearDistance = m_Context->camera != nullptr ? m_Context->camera->getNearClipDistance() : 0.0f;
  return std::clamp(distance - 2.0f * nearDistance, below, reach);
}

void CLayeredClouds::CLayer::Update(const Ogre::Vector3& camera) {
  if (m_Node == nullptr) return;
  const TCloudLevels levels = Levels();
  const float radius = Radius();
  const float lastLevel = radius + static_cast<float>(levels.Count - 1) * m_Settings->RadiusIncrement->Value;
  // A template without positions counts as a unit sphere rather than scaling by infinity.
  const float templateRadius = m_Settings->TemplateRadius > 0.0f ? m_Settings->TemplateRadius : 1.0f;
  m_Node->setScale(Ogre::Vector3(radius / templateRadius));
  m_Entity->setRenderQueueGroupAndPriority(kRenderQueue, Priority());
  SetFogParameters(camera, radius);
  Ogre::Pass* pass = FirstPass(m_Material);
  if (pass == nullptr) return;
  if (pass->hasFragmentProgram()) {
    const Ogre::GpuProgramParametersSharedPtr params = pass->getFragmentProgramParameters();
    SetNamedConstantIfExists(params, "bumpFactor", 1.0f / std::max(0.0001f, m_Settings->BumpFactor->Value));
    SetNamedConstantIfExists(params, "diffuseColor", m_Colour.Value);
    SetNamedConstantIfExists(params, "dayAmbientColor", m_Settings->DayAmbientColor->Value);
    SetNamedConstantIfExists(params, "nightAmbientColor", m_Settings->NightAmbientColor->Value);
  }
  // Both programs follow the line of sight through the layer's levels.
  for (const auto& params : ProgramParameters(pass)) {
    SetIntConstantIfExists(params, "channel", static_cast<int>(levels.Channel));
    SetNamedConstantIfExists(params, "shellSide", m_Settings->BackSide ? -1.0f : 1.0f);
    SetNamedConstantIfExists(params, "stackBase", m_Settings->StartRadius->Value);
    SetNamedConstantIfExists(params, "shellSpacing", m_Settings->RadiusIncrement->Value);
    SetNamedConstantIfExists(params, "shellLift", radius - m_Settings->StartRadius->Value);
    SetNamedConstantIfExists(params, "shellLevels", static_cast<float>(levels.Count));
  }
  if (pass->hasVertexProgram()) {
    const Ogre::GpuProgramParametersSharedPtr params = pass->getVertexProgramParameters();
    SetNamedConstantIfExists(params, "cellAngle", m_Settings->CellAngle);
    SetNamedConstantIfExists(params, "carrierRadius", CarrierRadius(camera));
  }
  pass->setCullingMode(m_Settings->BackSide ? Ogre::CULL_CLOCKWISE : Ogre::CULL_ANTICLOCKWISE);
  pass->setDepthCheckEnabled(m_Settings->DepthCheck);
  // The far sides of the shells go before the near ones. The first layers of the two stacks
  // share their priority and their depth (both lie round the globe's centre), and among
  // blended objects of one priority and one depth the engine puts the one whose pass lies
  // lower in memory first: unsorted, the back sides draw ahead of every sorted one.
  pass->setTransparentSortingEnabled(!m_Settings->BackSide);

  // A layer with nothing to show stays out of the frame: its vertices would all be shaded
  // for nothing.
  bool shown = true;
  if (const Ogre::Camera* view = m_Context->camera) {
    const float halfHeight = 0.5f * view->getFOVy().valueRadians();
    // The cone round the view's corners, and a little more; as wide as a wide screen's at
    // least, for the windows of other shapes that share the camera.
    const float aspect = std::max(view->getAspectRatio(), 2.4f);
    const float halfAngle = std::atan(std::tan(halfHeight) * std::sqrt(1.0f + aspect * aspect)) + 0.1f;
    shown = view->getProjectionType() != Ogre::PT_PERSPECTIVE ||
            ShellSideInView(camera, view->getDerivedDirection(), halfAngle,
                            m_Settings->BackSide ? std::max(radius, lastLevel) : std::min(radius, lastLevel),
                            m_Context->earthSphere.getRadius(), m_Settings->BackSide);
  }
  m_Entity->setVisible(shown);
}

void CLayeredClouds::CLayer::SetFogParameters(const Ogre::Vector3& camera, float radius) {
  Ogre::Pass* pass = FirstPass(m_Material);
  if (pass == nullptr) return;
  const float g = std::fabs(camera.length() - radius);
  const Ogre::Vector4& fog = m_Settings->FogRanges->Value;
  pass->setFog(true, Ogre::FOG_LINEAR, Ogre::ColourValue::White, 0.0f, g + fog.x, g + fog.y);
  if (pass->hasFragmentProgram()) {
    SetNamedConstantIfExists(pass->getFragmentProgramParameters(), "fogParameters",
                             Ogre::Vector4(fog.x + g, fog.y + g, fog.z + g, fog.w + g));
  }
}
