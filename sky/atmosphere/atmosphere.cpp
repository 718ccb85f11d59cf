/*
 * Builds the two forms of the air around the globe and steers them each frame. The constructor
 * creates the resource group first, loads the shell from its pack, generates the ring, then hands
 * the prepared materials to the effects. Update works from the camera position relative to the
 * world origin, turns both nodes, shows one of them and writes the vertex constants that fit the
 * mesh to the view. A form that could not be built leaves its entity and node null, so the
 * per-frame and teardown code tests those pointers.
 */
#include "sky/atmosphere/atmosphere.h"

#include "engine/geometry/buffer_reading.h"
#include "engine/materials/material_utilities.h"
#include "engine/scene_pack/scene_loader.h"
#include "services/context/context.h"
#include "services/log/log_line.h"
#include "services/math/pi.h"
#include "services/scene_pack/scene_pack_contract.h"
#include "sky/atmosphere/scattering_ring_mesh.h"
#include "sky/atmosphere/scattering_ring_part.h"
#include "sky/effects/named_constant.h"
#include "sky/effects/lighting_effect.h"
#include "sky/scattering/scattering_effect.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreHardwareBufferManager.h>
#include <OgreMaterialManager.h>
#include <OgreMesh.h>
#include <OgreMeshManager.h>
#include <OgrePass.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

const char* const kSimpleEntity = pack::kAtmosphereShell;
// Fixed names allow one ring per scene manager at a time; the old ring must be gone before these
// names are used again.
const char kRingEntity[] = "bb2_Atmosphere02";
const char kRingMesh[] = "bb2_Atmosphere02_mesh";
const char kRingNode[] = "bb2_Atmosphere02_node";
const char kScatteringMaterial[] = "ScatteringAtmosphere";
const char kLightingMaterial[] = "AtmosphereLighting";

// Looks in whichever group holds the mesh and does nothing when the name is unknown.
void RemoveMesh(const std::string& name) {
  auto& meshes = Ogre::MeshManager::getSingleton();
  if (Ogre::ResourcePtr mesh = meshes.getResourceByName(name, AnyGroup())) meshes.remove(mesh);
}

}  // namespace

Atmosphere::Atmosphere(const TContext* context, Ogre::SceneNode* parent)
    : CTuningControlListener(context->tuning), m_Context(context), m_Parent(parent) {
  auto& groups = Ogre::ResourceGroupManager::getSingleton();
  if (!groups.resourceGroupExists(kResourceGroup)) groups.createResourceGroup(kResourceGroup, true);
  if (m_Parent == nullptr) m_Parent = m_Context->sceneManager->getRootSceneNode();
  // The link only stores the value; the next Update passes it to the shaders, so tuning needs no
  // rebuild.
  AddParameterLink("Atmosphere.HeightFactor", [this](float value) { m_HeightFactor = value; });
  CreateSimpleAtmosphere();
  // A height scale of 2 puts the ring's outer circle at (2 * (2 - 1) + 1) = 3 globe radii.
  CreateScatteringAtmosphere(2.0f);
  AddMaterialsToEffects();
}

// The group goes last, because the ring's mesh was created in it and the shell was loaded into it.
Atmosphere::~Atmosphere() {
  DestroySimpleAtmosphere();
  DestroyScatteringAtmosphere();
  auto& groups = Ogre::ResourceGroupManager::getSingleton();
  if (groups.resourceGroupExists(kResourceGroup)) groups.destroyResourceGroup(kResourceGroup);
}

void Atmosphere::CreateSimpleAtmosphere() {
  if (m_SimpleNode != nullptr) {
    LogMessage(FormatString("%s: Simple atmosphere already initialized.", "void __cdecl Atmosphere::CreateSimpleAtmosphere(void)"));
    return;
  }
  Ogre::SceneManager* scene = m_Context->sceneManager;
  {
    CSceneLoader loader;
    loader.RootNode = m_Parent;
    loader.ResourceGroup = kResourceGroup;
    // A damaged pack leaves the scene without this atmosphere, as a missing one does.
    try {
      loader.LoadScene(pack::kAtmospherePack, scene);
    } catch (const std::exception& e) {
      LogLoadFailure(e, "The simple atmosphere is left out.");
    }
  }
  // Reached after a failed load too. Returning here leaves m_SimpleNode null, so a later call may
  // try again and DestroySimpleAtmosphere has nothing to do.
  if (!scene->hasEntity(kSimpleEntity)) return;
  m_SimpleEntity = scene->getEntity(kSimpleEntity);
  const Ogre::MeshPtr& mesh = m_SimpleEntity->getMesh();
  // An infinite box keeps the shell from being culled by its stored bounds, which say nothing of
  // where a vertex program puts its points.
  mesh->_setBounds(Ogre::AxisAlignedBox(Ogre::AxisAlignedBox::EXTENT_INFINITE));
  mesh->load();
  m_SimpleEntity->setRenderQueueGroup(kRenderQueue);

  // Taken before the lighting material replaces the pack's own on the sub-entity; both materials
  // below start from it.
  const std::string packMaterial = m_SimpleEntity->getSubEntity(0)->getMaterialName();
  for (const char* name : {"AtmosphereSimple", kLightingMaterial}) {
    Ogre::MaterialPtr material = FindMaterial(name);
    if (!material) continue;
    CloneMaterialProperties(packMaterial, name);
    Ogre::Pass* pass = RequireFirstPass(material);
    // Additive blending: the colour times its alpha is added to what is already drawn, so the glow
    // brightens the background and never darkens it.
    pass->setSceneBlending(Ogre::SBF_SOURCE_ALPHA, Ogre::SBF_ONE);
    // Overrides the scene's fog with none for this pass.
    pass->setFog(true, Ogre::FOG_NONE, Ogre::ColourValue::White, 0.001f, 0.0f, 1.0f);
    // Nearer geometry already drawn hides the glow, but the glow writes no depth and so hides
    // nothing drawn after it.
    pass->setDepthCheckEnabled(true);
    pass->setDepthWriteEnabled(false);
    SetNamedConstantIfExists(pass->getFragmentProgramParameters(), "alpha", 1.0f);
  }
  if (Ogre::MaterialPtr lighting = FindMaterial(kLightingMaterial)) m_SimpleEntity->getSubEntity(0)->setMaterial(lighting);
  // Set last, since this pointer is what marks the simple atmosphere as built.
  m_SimpleNode = m_SimpleEntity->getParentSceneNode();
}

void Atmosphere::DestroySimpleAtmosphere() {
  if (m_SimpleNode == nullptr) return;
  if (m_SimpleEntity != nullptr) {
    // The mesh and texture names are reached through the entity, so they are copied before it is
    // destroyed.
    const std::string meshName = m_SimpleEntity->getMesh()->getName();
    std::string textureName;
    // This is the material now on the shell, the lighting one if it was found. Only the texture of
    // its first pass's first unit is removed.
    const Ogre::Pass* pass = FirstPass(m_SimpleEntity->getSubEntity(0)->getMaterial());
    if (pass != nullptr && pass->getNumTextureUnitStates() > 0) {
      textureName = pass->getTextureUnitState(0)->getTextureName();
    }
    m_Context->sceneManager->destroyEntity(m_SimpleEntity);
    RemoveMesh(meshName);
    if (!textureName.empty()) {
      auto& textures = Ogre::TextureManager::getSingleton();
      if (Ogre::ResourcePtr texture = textures.getResourceByName(textureName, AnyGroup())) textures.remove(texture);
    }
  }
  m_Context->sceneManager->destroySceneNode(m_SimpleNode);
  m_SimpleEntity = nullptr;
  m_SimpleNode = nullptr;
}

void Atmosphere::CreateScatteringAtmosphere(float height) {
  DestroyScatteringAtmosphere();
  const TRingMeshShape shape = RingMeshShape(m_Context->earthSphere.getRadius(), height);
  if (shape.Limited) {
    LogMessage(FormatString("Atmosphere: the ring for the globe radius %g and the height scale %g is out of "
                            "range; it is limited to %d circles",
                            static_cast<double>(m_Context->earthSphere.getRadius()), static_cast<double>(height),
                            shape.RadialSteps + 1));
  }
  // Kept for Update, which sends them as "ringMeshRadii". The inner radius comes to 0.99 globe
  // radii, or 0 when the shape was not finite.
  m_RingOuter = shape.OuterRadius;
  m_RingInner = shape.OuterRadius - shape.RadialExtent;
  const std::vector<Ogre::Vector3> positions = RingMeshPositions(shape);
  const std::vector<uint32_t> indices = RingMeshIndices(shape);

  Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual(kRingMesh, kResourceGroup);
  Ogre::SubMesh* sub = mesh->createSubMesh();
  sub->useSharedVertices = false;
  sub->operationType = Ogre::RenderOperation::OT_TRIANGLE_STRIP;
  sub->vertexData = new Ogre::VertexData();
  sub->vertexData->vertexStart = 0;
  sub->vertexData->vertexCount = positions.size();
  Ogre::VertexDeclaration* declaration = sub->vertexData->vertexDeclaration;
  // One interleaved buffer: the position takes bytes 0 to 11 and the colour bytes 12 to 15, giving
  // a stride of 16. The copies below rely on these sizes.
  size_t offset = declaration->addElement(0, 0, Ogre::VET_FLOAT3, Ogre::VES_POSITION).getSize();
  offset += declaration->addElement(0, offset, Ogre::VET_UBYTE4_NORM, Ogre::VES_DIFFUSE).getSize();
  auto& buffers = Ogre::HardwareBufferManager::getSingleton();
  Ogre::HardwareVertexBufferSharedPtr vertices =
      buffers.createVertexBuffer(offset, positions.size(), Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, false);
  {
    std::vector<uint8_t> bytes(offset * positions.size());
    // Opaque white has the same four bytes in any channel order.
    const uint32_t white = 0xFFFFFFFFu;
    for (size_t v = 0; v < positions.size(); ++v) {
      std::memcpy(&bytes[v * offset], positions[v].ptr(), 12);
      std::memcpy(&bytes[v * offset + 12], &white, 4);
    }
    void* target = vertices->lock(Ogre::HardwareBuffer::HBL_DISCARD);
    std::memcpy(target, bytes.data(), bytes.size());
    vertices->unlock();
  }
  sub->vertexData->vertexBufferBinding->setBinding(0, vertices);

  sub->indexData->indexBuffer =
      MakeIndexBuffer(indices, shape.VertexCount, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, false);
  sub->indexData->indexStart = 0;
  sub->indexData->indexCount = indices.size();

  // Must come before createEntity, because an entity takes its materials from the submesh when it
  // is made.
  if (Ogre::MaterialPtr material = FindMaterial(kScatteringMaterial)) sub->setMaterialName(kScatteringMaterial, material->getGroup());
  mesh->_setBounds(Ogre::AxisAlignedBox(Ogre::AxisAlignedBox::EXTENT_INFINITE));
  mesh->load();

  m_ScatteringEntity = m_Context->sceneManager->createEntity(kRingEntity, kRingMesh, kResourceGroup);
  m_ScatteringEntity->setRenderQueueGroup(kRenderQueue);
  m_ScatteringNode = m_Parent->createChildSceneNode(kRingNode, Ogre::Vector3::ZERO, Ogre::Quaternion::IDENTITY);
  m_ScatteringNode->attachObject(m_ScatteringEntity);
  // Most of the strip has no area or lies out of view: the ring draws the part that shows.
  m_RingPart = std::make_unique<CScatteringRingPart>(
      m_Context->sceneManager, m_ScatteringEntity, kRenderQueue,
      RingCircles(positions, TRingMeshShape::kSegments, m_RingInner, m_RingOuter),
      sub->indexData->indexBuffer->getType());
}

// Safe to call with no ring, as CreateScatteringAtmosphere does on its first run.
void Atmosphere::DestroyScatteringAtmosphere() {
  if (m_ScatteringEntity == nullptr) return;
  // The ring part keeps a raw pointer to the entity and works on its submesh, so it goes before
  // either.
  m_RingPart.reset();
  if (m_ScatteringNode != nullptr) m_ScatteringNode->detachObject(m_ScatteringEntity);
  // This frees the name for the next createManual. The entity still holds a shared pointer, so the
  // mesh itself lives until the entity is destroyed.
  RemoveMesh(kRingMesh);
  m_Context->sceneManager->destroyEntity(m_ScatteringEntity);
  if (m_ScatteringNode != nullptr) m_Context->sceneManager->destroySceneNode(m_ScatteringNode);
  m_ScatteringEntity = nullptr;
  m_ScatteringNode = nullptr;
}

// A missing material or effect is skipped. Runs after the shell is built, so the lighting material
// already has its blending and depth settings.
void Atmosphere::AddMaterialsToEffects() {
  if (Ogre::MaterialPtr lighting = FindMaterial(kLightingMaterial)) {
    if (m_Context->lighting != nullptr) m_Context->lighting->AddMaterial(lighting);
  }
  if (Ogre::MaterialPtr scattering = FindMaterial(kScatteringMaterial)) {
    if (m_Context->scattering != nullptr) m_Context->scattering->AddAtmosphereMaterial(scattering);
  }
}

void Atmosphere::Update() {
  Ogre::Camera* camera = m_Context->camera;
  const Ogre::Vector3 c = camera->getDerivedPosition();
  const float distance = c.length();
  // Unit direction from the camera to the globe's centre at the origin; a camera exactly there
  // gets a fixed direction instead of a division by zero.
  const Ogre::Vector3 d = distance > 0.0f ? -c / distance : Ogre::Vector3::NEGATIVE_UNIT_Z;
  const Ogre::Vector3 u = camera->getDerivedUp();
  Ogre::Vector3 x = d.crossProduct(u);
  // With the camera's up along the line to the centre the cross product vanishes, and any
  // perpendicular serves.
  x = x.squaredLength() > 0.0f ? x.normalisedCopy() : d.perpendicular();
  const Ogre::Vector3 z = x.crossProduct(d).normalisedCopy();
  // Maps local y onto the line to the centre, so the ring's plane y = 0 stands square to it. A
  // camera at (0, 0, 10) with up (0, 1, 0) gives x = (1, 0, 0), d = (0, 0, -1), z = (0, 1, 0).
  const Ogre::Quaternion q(x, d, z);

  const bool scattering = m_Context->useScattering;
  if (m_SimpleNode != nullptr) {
    m_SimpleNode->setOrientation(q);
    m_SimpleNode->setVisible(!scattering, true);
  }
  if (m_ScatteringNode != nullptr) {
    m_ScatteringNode->setOrientation(q);
    m_ScatteringNode->setVisible(scattering, true);
  }

  const float r = m_Context->earthSphere.getRadius();
  // The sine of the globe's angular radius. Clamping keeps acos in range for a camera at or below
  // the surface.
  const float s = distance > 0.0f ? std::clamp(r / distance, -1.0f, 1.0f) : 1.0f;
  // Equals asin(s). At two radii from the centre s = 0.5, alpha is 30 degrees and the contortion
  // is about (0.5, 0.866, 0.134).
  const float alpha = math::kHalfPiF - std::acos(s);
  const Ogre::Vector3 contortion(std::sin(alpha), std::cos(alpha), 1.0f - std::cos(alpha));
  // The tuned factor applies to the simple form only. CScatteringRingPart reads the radius back
  // from this constant's first component.
  const Ogre::Vector4 height(r, scattering ? 1.0f : m_HeightFactor, 0.0f, 0.0f);
  for (Ogre::Entity* entity : {m_SimpleEntity, m_ScatteringEntity}) {
    if (entity == nullptr) continue;
    Ogre::Pass* pass = RequireFirstPass(entity->getSubEntity(0)->getMaterial());
    // Without a vertex program there are no parameters to fetch. Constants a program does not
    // declare are passed over, so both forms share these writes.
    if (!pass->hasVertexProgram()) continue;
    const Ogre::GpuProgramParametersSharedPtr params = pass->getVertexProgramParameters();
    SetNamedConstantIfExists(params, "v3AngleContortion", contortion);
    SetNamedConstantIfExists(params, "heightParameters", height);
    SetNamedConstantIfExists(params, "ringMeshRadii", Ogre::Vector4(m_RingInner, m_RingOuter, 0.0f, 0.0f));
    SetNamedConstantIfExists(params, "ringMeshSegments", static_cast<float>(TRingMeshShape::kSegments));
  }
}
