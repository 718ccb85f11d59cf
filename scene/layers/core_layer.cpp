#include "scene/layers/core_layer.h"

#include "scene/layers/daylight_parts.h"
#include "scene/layers/globe_patches.h"
#include "scene/layers/land_levels.h"

#include "engine/materials/material_utilities.h"
#include "engine/scene_pack/manual_texture_loader.h"
#include "engine/scene_pack/texture_decoding.h"
#include "engine/scene_pack/scene_loader.h"
#include "engine/utilities/gl_extensions.h"
#include "services/context/context.h"
#include "engine/utilities/engine_utilities.h"
#include "services/log/log_line.h"
#include "services/scene_pack/scene_pack_contract.h"
#include "sky/effects/effect.h"
#include "sky/effects/height_params_effect.h"
#include "sky/effects/lighting_effect.h"
#include "sky/atmosphere/atmosphere.h"
#include "sky/clouds/layered_clouds.h"
#include "sky/occlusion/globe_horizon.h"
#include "sky/occlusion/globe_sky_mask.h"
#include "sky/occlusion/inland_ocean_mask.h"
#include "sky/ocean/water.h"
#include "sky/scattering/scattering_effect.h"
#include "sky/effects/named_constant.h"
#include "sky/effects/surface_smoothing_effect.h"
#include "sky/sun/sun.h"

#include <OgreEntity.h>
#include <OgreLight.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>


namespace {
using pack::kEarthPack;
const char kNightLights[] = "Nightlights_01.dds";
const char kSurfaceTemplate[] = "EarthSurface";
const char kPolarTemplate[] = "EarthSurfaceAlt";
// The land's programs that mark where the ocean draws nothing.
const char kMarkDefine[] = "OCEAN_MARK=1";
const char kMarkDefinePattern[] = "OCEAN_MARK=.*";
const char kMarkSuffix[] = "_mark";
// The surfaces' programs without the ground's detail.
const char kFarDefine[] = "DETAIL=0";
const char kFarDefinePattern[] = "DETAIL=.*";
const char kFarSuffix[] = "_far";
// The surfaces' programs without a light map, where the pack gives the tiles none.
const char kUnlitDefine[] = "LIGHTMAP=0";
const char kUnlitDefinePattern[] = "LIGHTMAP=.*";
const char kUnlitSuffix[] = "_nolightmap";
const char kLightMapUnit[] = "Lightmap";
// The copies of the surface materials without the night lights (for the tiles beyond their
// borderline): "<material>/Day", their programs the variants with "_day".
const char kDayMaterialSuffix[] = "/Day";
const char kDayDefine[] = "NIGHTLIGHTS=0";
const char kDayDefinePattern[] = "NIGHTLIGHTS=.*";
const char kDaySuffix[] = "_day";
using pack::kPolarContinent;
using pack::kRivers;
// From this distance (camera to a mesh's box) on, the land and the ocean draw their coarse
// levels. The chords of cells twice as wide lie under the sphere by at most 0.7 units for
// the land (0.5 degree cells), a tenth of a pixel there, and 5.6 units for the ocean (1.4
// degree cells), under half a pixel.
constexpr float kCoarseSurfaceDistance = 12000.0f;
// From twice as far the cells are merged again, the land's 2 degrees wide and the ocean's
// 5.6, as many pixels on the screen as the first coarse level's where it starts. The middle
// of a land cell's diagonal lies 5.7 units under the sphere (at the equator), a fifth of a
// pixel there, that of an ocean cell some 22 units, under a pixel: the globe's outline
// moves in by less than that where the ocean draws it.
constexpr float kCoarserSurfaceDistance = 24000.0f;
// From half as far again, the land's blocks grow to 4 degrees (where the content gives their
// corners; elsewhere they stay at 2), some 30 pixels at the start: a block's 2 degree cells
// cost the rasteriser most of their pixels again along their edges. The middle of such a
// block's diagonal lies 23 units under the sphere, half a pixel there, and its texture moves
// by as much at the most slanting part of the globe, less than a texel of the day map's
// there; the ocean keeps its two levels (its coasts stay fine whatever its open sea does).
constexpr float kCoarsestLandDistance = 36000.0f;
// The ocean's sphere in patches of 22.5 degrees, each left out where the globe hides it or
// the view misses it.
constexpr int kOceanPatchColumns = 16;
constexpr int kOceanPatchRows = 8;
}  // namespace

CoreLayer::CoreLayer(const TContext* context) : Layer(context, "Core") {}

// The objects around the globe go before the base removes the layer's node and group.
CoreLayer::~CoreLayer() {
  m_DaylightParts.reset();
  m_InlandMask.reset();
  m_Horizon.reset();
  m_InverseClouds.reset();
  m_Clouds.reset();
  m_Atmosphere.reset();
  m_SkyMask.reset();
  m_Water.reset();
}

bool CoreLayer::LoadImpl(WorkerThread*) {
  Ogre::SceneManager* scene = m_Context->sceneManager;
  // The parts of an earlier load go back to their materials before their entities go.
  m_DaylightParts.reset();
  m_DaylightParts = std::make_unique<CDaylightParts>();
  // Nothing reads the globe's meshes back: their buffers need no copies in memory.
  m_SceneLoader->ShadowBuffers = false;
  m_SceneLoader->LoadScene(kEarthPack, scene);

  std::string nightLights;
  if (!m_SceneLoader->LoadTexture(kNightLights, nightLights)) nightLights.clear();

  // The ground up close: without these the land draws as from afar.
  m_CoastField = LoadCoastField(*m_SceneLoader);
  // The ocean's water mask, for the land's mark of where the ocean draws nothing.
  if (!m_SceneLoader->LoadTexture(pack::kWaterMaskTexture, m_WaterMask)) m_WaterMask.clear();
  for (int k = 0; k < 2; ++k) {
    if (!m_SceneLoader->LoadTexture(pack::kGroundDetailTextures[k], m_GroundDetail[k])) m_GroundDetail[k].clear();
  }

  m_Continents = FindEntities(std::string(pack::kContinentPrefix) + ".*", scene);
  m_StencilExport = GlHasExtension("GL_ARB_shader_stencil_export");
  m_DetailPrograms = -1;
  m_SurfaceMaterials.clear();
  m_DayMaterials.clear();
  m_MarkingPasses.clear();
  for (Ogre::Entity* continent : m_Continents) PrepareContinent(continent, nightLights);
  // Afar, the land draws about a third of its triangles, and farther a fifth; the ocean's
  // patches merge their cells at the same distances (from afar its 1.4 degree quads are a
  // few pixels wide, and each 4x4 block they touch is shaded once per quad). The ocean lies
  // just above the land's coasts, and the flat faces of its merged cells sink below them:
  // it draws without the depth test (below), else the land's sea-coloured edges would show
  // through as dark blocks along every coast and island.
  // From afar the tiles' blocks along the coasts are drawn whole too, their gaps lying under
  // the open sea, where the opaque ocean covers them (the content gives the tiles the points
  // those blocks need); the polar ice is blended and keeps its coasts as they are.
  static_assert(pack::kLandBlockCells == 4, "the blocks' corners stand every 4 cells: those of 8 x 8 among them");
  for (Ogre::Entity* continent : m_Continents) {
    const bool ice = continent->getName() == pack::kPolarContinent;
    AddCoarseGridLevels(continent->getMesh(), {kCoarseSurfaceDistance, kCoarserSurfaceDistance, kCoarsestLandDistance},
                        !ice);
  }
  bool oceanLevels = false;
  if (scene->hasEntity(pack::kOcean)) {
    Ogre::Entity* ocean = scene->getEntity(pack::kOcean);
    // The entity takes the patches as its sub-entities (the water's material comes after).
    if (SplitIntoPatches(ocean->getMesh(), kOceanPatchColumns, kOceanPatchRows)) ocean->_initialise(true);
    oceanLevels = AddCoarseGridLevels(ocean->getMesh(), {kCoarseSurfaceDistance, kCoarserSurfaceDistance});
    if (oceanLevels) ocean->_initialise(true);
  }

  GetParameter("Surface.BumpFactor", 1.0f);
  const std::set<std::string> materials = m_SurfaceMaterials;
  AddParameterLink("Surface.BumpFactor", [materials](float value) { ApplyBumpFactor(materials, value); });

  if (scene->hasEntity(kRivers)) scene->getEntity(kRivers)->setVisible(false);
  m_SkyMask.reset();
  m_SkyMask = std::make_unique<CGlobeSkyMask>(m_Context, m_RootNode);

  // The water, the atmosphere and the two cloud stacks; a second load replaces them (the
  // old ones go first: the new ones take the same engine names).
  m_InlandMask.reset();
  m_Water.reset();
  m_Water = std::make_unique<CWater>(m_Context);
  // The ocean's coarse levels sink below the land's coasts, which lie 3.7 units under the
  // ocean's sphere: the ocean takes no depth test. Nothing drawn before it lies in front of
  // it (the land and the polar caps lie under it, the sky behind the globe, and the far side
  // of its own sphere faces away), so that its fine level draws as it would with the test.
  const Ogre::MaterialPtr waterMaterials[] = {m_Water->Material(), m_Water->NightMaterial()};
  std::vector<const Ogre::Pass*> oceanPasses;
  for (const Ogre::MaterialPtr& material : waterMaterials) {
    Ogre::Pass* pass = material ? FirstPass(material) : nullptr;
    if (pass == nullptr) continue;
    if (oceanLevels) pass->setDepthCheckEnabled(false);
    oceanPasses.push_back(pass);
  }
  // The ocean is left unshaded where the land's tiles mark that it draws nothing: their
  // programs set the mark's value, which needs the GL's stencil export.
  if (m_Water->Ocean() != nullptr && !oceanPasses.empty() && !m_MarkingPasses.empty()) {
    m_InlandMask = std::make_unique<CInlandOceanMask>(scene, m_MarkingPasses, oceanPasses);
  }

  // The globe's far side and what lies outside the view draw nothing: their vertices are
  // not shaded either.
  m_Horizon.reset();
  m_Horizon = std::make_unique<CGlobeHorizon>(GlobeOccluderRadius(m_Context->earthSphere.getRadius()));
  for (Ogre::Entity* continent : m_Continents) m_Horizon->Attach(continent);
  if (m_Water && m_Water->Ocean() != nullptr) m_Horizon->Attach(m_Water->Ocean());
  AddDaylightParts();
  // A software rasteriser decodes a compressed block on every texel it fetches. The water
  // mask and the shallow water, which the ocean (and the land, for its mark) reads at every
  // pixel of the globe, are decoded to plain pixels (one and two channels: twice the memory
  // of their blocks, the same values) once the first frames are shown (Update): each takes a
  // tenth of a second and more. The day and relief maps stay compressed (plain, they would
  // take eight times their memory).
  m_DecodeLater.clear();
  m_Updates = 0;
  if (IsSoftwareRasteriser()) {
    if (!m_WaterMask.empty()) m_DecodeLater.push_back(m_WaterMask);
    if (Ogre::Pass* pass = m_Water->Material() ? FirstPass(m_Water->Material()) : nullptr) {
      if (const Ogre::TextureUnitState* unit = pass->getTextureUnitState("Depth")) {
        m_DecodeLater.push_back(unit->getTextureName());
      }
    }
  }
  m_Atmosphere.reset();
  m_Atmosphere = std::make_unique<Atmosphere>(m_Context, m_RootNode);
  m_InverseClouds.reset();
  m_Clouds.reset();
  m_Clouds = std::make_unique<CLayeredClouds>(m_Context, m_RootNode, "Clouds");
  m_InverseClouds = std::make_unique<CLayeredClouds>(m_Context, m_RootNode, "CloudsInverse");
  return true;
}

void CoreLayer::PrepareContinent(Ogre::Entity* continent, const std::string& nightLights) {
  const bool polar = continent->getName() == kPolarContinent;
  const char* templateName = polar ? kPolarTemplate : kSurfaceTemplate;
  for (Ogre::SubEntity* sub : continent->getSubEntities()) {
    const std::string name = sub->getMaterialName();
    // Tiles share their material: it is made once per load (a clone made again would replace
    // it, and the effects would go on feeding the one it replaced every frame).
    if (m_SurfaceMaterials.count(name) > 0) continue;
    if (!CloneMaterial(templateName, name, m_Name)) continue;
    Ogre::MaterialPtr material = FindMaterial(name);
    Ogre::Pass* pass = FirstPass(material);
    if (pass == nullptr) continue;
    if (polar) {
      pass->setSceneBlending(Ogre::SBT_TRANSPARENT_ALPHA);
      // The ice is opaque (its program's alpha is 1) and, as the land's tiles, writes depth:
      // so it draws among them, before the ocean, which is blended over both by its water.
      // (The pack's blended material leaves depth unwritten: the ice would then be sorted
      // among the blended objects, drawn after the ocean in part, and either hide the sea of
      // its coastal cells or let the sky through at its coasts.)
      pass->setDepthWriteEnabled(true);
    }
    if (!nightLights.empty()) {
      if (Ogre::TextureUnitState* unit = pass->getTextureUnitState("Nightlight")) unit->setTextureName(nightLights);
    }
    BindGroundDetail(pass);
    // Without a light map of the pack's own, the unit holds the template's black one, and
    // the program reads none.
    const Ogre::Pass* templatePass = FirstPass(FindMaterial(templateName));
    const Ogre::TextureUnitState* lightMap = pass->getTextureUnitState(kLightMapUnit);
    const Ogre::TextureUnitState* templateLightMap =
        templatePass != nullptr ? templatePass->getTextureUnitState(kLightMapUnit) : nullptr;
    if (lightMap != nullptr && templateLightMap != nullptr &&
        lightMap->getTextureName() == templateLightMap->getTextureName()) {
      SetPassFragmentVariant(pass, true, kUnlitDefine, kUnlitDefinePattern, kUnlitSuffix);
    }
    bool marking = false;
    if (!polar && !m_WaterMask.empty() && m_StencilExport) {
      if (Ogre::TextureUnitState* unit = pass->getTextureUnitState("Water")) {
        unit->setTextureName(m_WaterMask);
        marking = SetPassFragmentVariant(pass, true, kMarkDefine, kMarkDefinePattern, kMarkSuffix);
        if (marking) m_MarkingPasses.push_back(pass);
      }
    }
    // In this order; the scattering effect takes the material between the lighting and
    // the height effects.
    if (m_Context->surfaceSmoothing) m_Context->surfaceSmoothing->AddMaterial(material);
    if (m_Context->lighting) m_Context->lighting->AddMaterial(material);
    if (m_Context->scattering) m_Context->scattering->AddMaterial(material);
    if (m_Context->heightParams) m_Context->heightParams->AddMaterial(material);
    m_SurfaceMaterials.insert(name);
    MakeDayMaterial(material, marking);
  }
}

void CoreLayer::AddDaylightParts() {
  // The cones of the parts' vertices, as the horizon reads them once.
  const auto add = [this](Ogre::Entity* entity, CDaylightParts::TSide side, const Ogre::MaterialPtr& full,
                          const Ogre::MaterialPtr& variant) {
    for (size_t k = 0; k < entity->getNumSubEntities(); ++k) {
      Ogre::SubEntity* sub = entity->getSubEntity(k);
      Ogre::Vector3 axis;
      float halfAngle = 0.0f;
      if (sub->getMaterial() != full || !m_Horizon || !m_Horizon->PartCone(entity, k, axis, halfAngle)) continue;
      m_DaylightParts->Add(sub, side, full, variant, axis, halfAngle);
    }
  };
  // Each tile beyond the night lights draws its material's copy without them.
  for (Ogre::Entity* continent : m_Continents) {
    for (const auto& variant : m_DayMaterials) add(continent, CDaylightParts::TSide::Day, variant.first, variant.second);
  }
  // The ocean's patches that lie wholly in the night draw the night's program.
  if (m_Water && m_Water->Ocean() != nullptr && m_Water->Material() && m_Water->NightMaterial()) {
    add(m_Water->Ocean(), CDaylightParts::TSide::Night, m_Water->Material(), m_Water->NightMaterial());
  }
}

void CoreLayer::MakeDayMaterial(const Ogre::MaterialPtr& material, bool marking) {
  Ogre::MaterialPtr day = CloneWithFragmentVariant(material, kDayMaterialSuffix, kDayDefine, kDayDefinePattern, kDaySuffix);
  if (!day) return;
  if (marking) m_MarkingPasses.push_back(FirstPass(day));
  m_DayMaterials.emplace_back(material, day);
}

void CoreLayer::BindGroundDetail(Ogre::Pass* pass) const {
  Ogre::TextureUnitState* detail1 = pass->getTextureUnitState("Detail1");
  Ogre::TextureUnitState* detail2 = pass->getTextureUnitState("Detail2");
  const bool coastShown = BindCoastField(pass, m_CoastField);
  const bool detailShown = detail1 != nullptr && detail2 != nullptr && !m_GroundDetail[0].empty() && !m_GroundDetail[1].empty();
  if (detailShown) {
    detail1->setTextureName(m_GroundDetail[0]);
    detail2->setTextureName(m_GroundDetail[1]);
  }
  if (pass->hasFragmentProgram()) {
    SetNamedConstantIfExists(pass->getFragmentProgramParameters(), "detailShown",
                             Ogre::Vector4(coastShown ? 1.0f : 0.0f, detailShown ? 1.0f : 0.0f, 0.0f, 0.0f));
  }
}

void CoreLayer::ApplyBumpFactor(const std::set<std::string>& materials, float bumpFactor) {
  for (const std::string& name : materials) SetBumpFactor(FindMaterial(name), bumpFactor);
}

void CoreLayer::UpdateDetailPrograms() {
  const CHeightParamsEffect* height = m_Context->heightParams;
  const bool detail = height == nullptr || height->DetailParams.x > 0.0f || height->DetailParams.y > 0.0f ||
                      height->DetailParams.z > 0.0f;
  if (m_DetailPrograms == (detail ? 1 : 0)) return;
  m_DetailPrograms = detail ? 1 : 0;
  // The effects' places were in the parameters the pass had: each binds the new ones and
  // writes its values into them (the continents and the ocean are in each of them).
  const auto update = [&](const Ogre::MaterialPtr& material) {
    if (!material || !SetPassFragmentVariant(FirstPass(material), !detail, kFarDefine, kFarDefinePattern, kFarSuffix)) {
      return;
    }
    CEffect* const effects[] = {m_Context->surfaceSmoothing, m_Context->heightParams};
    for (CEffect* effect : effects) {
      if (effect != nullptr && effect->GetMaterials().count(material) > 0) effect->AddMaterial(material);
    }
    if (m_Context->lighting != nullptr) m_Context->lighting->ApplyToMaterial(material);
    if (m_Context->scattering != nullptr) {
      m_Context->scattering->RemoveMaterial(material);
      m_Context->scattering->AddMaterial(material);
    }
  };
  for (const std::string& name : m_SurfaceMaterials) update(FindMaterial(name));
  if (m_Water) update(m_Water->Material());
  // The copies take their materials' values every frame (UpdateDaylightParts), not the
  // effects'.
  std::vector<Ogre::MaterialPtr> copies;
  for (const auto& variant : m_DayMaterials) copies.push_back(variant.second);
  if (m_Water) copies.push_back(m_Water->NightMaterial());
  for (const Ogre::MaterialPtr& copy : copies) {
    if (copy) SetPassFragmentVariant(FirstPass(copy), !detail, kFarDefine, kFarDefinePattern, kFarSuffix);
  }
}

void CoreLayer::UpdateDaylightParts() {
  // This frame's values, the effects' and the tuning's, for the copies without the night
  // lights (the ocean's night copy takes its own in CWater::Update).
  for (const auto& variant : m_DayMaterials) {
    const Ogre::Pass* from = FirstPass(variant.first);
    Ogre::Pass* to = FirstPass(variant.second);
    if (from != nullptr && to != nullptr) CopyPassConstants(*from, *to);
  }
  const CSun* sun = m_Context->sun;
  if (!m_DaylightParts || sun == nullptr || sun->light == nullptr || m_Context->lighting == nullptr) return;
  const CLightingEffect& lighting = *m_Context->lighting;
  TDaylight light;
  light.TerminatorOffset = lighting.TerminatorOffset;
  light.TerminatorClarity = lighting.TerminatorClarity;
  light.NightLightsStart = lighting.NightLightParams.x;
  // The programs' light 0: the sun, shining along its light's direction.
  m_DaylightParts->Update(-sun->light->getDerivedDirection(), light);
}

void CoreLayer::Update() {
  // The first frame after a load draws what it needs at once: the cheaper materials of the
  // parts (whose programs are compiled as they are first drawn) come in with the second,
  // and the maps to decode one a frame after that.
  ++m_Updates;
  if (!m_DecodeLater.empty() && m_Updates > 2) {
    if (ManualTextureLoader* loader = ManualTextureLoader::getSingletonPtr()) loader->DecodeTexture(m_DecodeLater.back());
    m_DecodeLater.pop_back();
  }
  UpdateDetailPrograms();
  if (m_Updates > 1) UpdateDaylightParts();
  if (m_Water) m_Water->Update();
  if (m_Atmosphere) m_Atmosphere->Update();
  if (m_Clouds) m_Clouds->Update();
  if (m_InverseClouds) m_InverseClouds->Update();
}
