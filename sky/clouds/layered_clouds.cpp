#include "sky/clouds/layered_clouds.h"

#include "engine/materials/material_utilities.h"
#include "engine/scene_pack/manual_texture_loader.h"
#include "engine/scene_pack/scene_loader.h"
#include "engine/tuning/tuning_count.h"
#include "engine/unique_names.h"
#include "services/context/context.h"
#include "engine/utilities/engine_utilities.h"
#include "services/log/log_line.h"
#include "services/scene_pack/scene_pack_contract.h"
#include "sky/effects/named_constant.h"
#include "sky/effects/lighting_effect.h"
#include "sky/scattering/scattering_effect.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreHardwareBuffer.h>
#include <OgreMaterialManager.h>
#include <OgreMesh.h>
#include <OgrePass.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>
#include <OgreTechnique.h>

#include <algorithm>
#include <cmath>
#include <cstring>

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

const Ogre::ColourValue kDayAmbient(0.7f, 0.9f, 0.6f, 1.0f);
const Ogre::ColourValue kNightAmbient(0.078f, 0.157f, 0.314f, 1.0f);
const Ogre::Vector4 kFogRanges(0.0f, 15000.0f, 0.0f, 0.0f);
const Ogre::ColourValue kLayerColour(1.0f, 1.0f, 1.0f, 0.5f);
const float kStartRadius = 19000.0f;
// Each layer is an entity and a material of its own: more than this is no cloud stack.
constexpr std::size_t kMaxLayers = 64;
const float kRadiusIncrement = 30.0f;
const float kBumpFactor = 1.0f;

}  // namespace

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
  auto& groups = Ogre::ResourceGroupManager::getSingleton();
  if (groups.resourceGroupExists(kResourceGroup)) groups.destroyResourceGroup(kResourceGroup);
}

void CLayeredClouds::SetNumLayers(unsigned count) {
  if (count < m_Layers.size()) m_Layers.resize(count);
  if (count > m_Layers.size()) m_Layers.resize(count);
  for (unsigned i = 0; i < count; ++i) {
    if (!m_Layers[i]) m_Layers[i] = std::make_unique<CLayer>(m_Context, &m_Settings, i, m_Prefix);
  }
}

void CLayeredClouds::Update() {
  if (m_Context->camera == nullptr) return;
  const Ogre::Vector3 camera = m_Context->camera->getDerivedPosition();
  for (auto& layer : m_Layers) {
    if (layer) layer->Update(camera);
  }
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
  if (pass->hasFragmentProgram()) {
    const Ogre::GpuProgramParametersSharedPtr params = pass->getFragmentProgramParameters();
    if (params->_findNamedConstantDefinition("channel", false) != nullptr) {
      params->setNamedConstant("channel", static_cast<int>(index & 3));
    }
  }
  if (m_Context->lighting != nullptr) m_Context->lighting->AddMaterial(m_Material);
  if (m_Context->scattering != nullptr) m_Context->scattering->AddMaterial(m_Material);
}

CLayeredClouds::CLayer::~CLayer() {
  if (m_Node != nullptr) DestroySceneNode(m_Node);
  m_Node = nullptr;
  m_Entity = nullptr;
}

uint16_t CLayeredClouds::CLayer::Priority() const {
  return static_cast<uint16_t>(m_Settings->InverseDrawOrder ? 100 - m_Index : 100 + m_Index);
}

void CLayeredClouds::CLayer::Update(const Ogre::Vector3& camera) {
  if (m_Node == nullptr) return;
  const float radius = m_Settings->StartRadius->Value + static_cast<float>(m_Index) * m_Settings->RadiusIncrement->Value;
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
  pass->setCullingMode(m_Settings->BackSide ? Ogre::CULL_CLOCKWISE : Ogre::CULL_ANTICLOCKWISE);
  pass->setDepthCheckEnabled(m_Settings->DepthCheck);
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
