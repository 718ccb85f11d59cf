/*
 * Sets up the ocean's material and feeds its programs each frame. Construction reads the tunable
 * values, finds the ocean's entity, then fills the material with textures, links its bump settings
 * to the tuning, registers it with the effects and gives it to the ocean's sub-entities. A night
 * variant is cloned last, so that it starts from the finished material. Update writes the frame's
 * constants to the day pass and copies them to the night's, which therefore needs no writes of its
 * own.
 */
#include "sky/ocean/water.h"

#include "sky/effects/height_params_effect.h"
#include "sky/ocean/coast_field.h"

#include "engine/materials/material_utilities.h"
#include "engine/scene_pack/scene_loader.h"
#include "services/context/context.h"
#include "services/log/log_line.h"
#include "services/scene_pack/scene_pack_contract.h"
#include "sky/effects/named_constant.h"
#include "sky/effects/lighting_effect.h"
#include "sky/scattering/scattering_effect.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>

#include <algorithm>
#include <stdexcept>

namespace {

const char kValueName[] = "Water";
// The night material: the water material's copy under this name, its fragment program the
// variant with this define.
const char kNightSuffix[] = "/Night";
const char kNightDefine[] = "NIGHT=1";
const char kNightDefinePattern[] = "NIGHT=.*";
const char kNightProgramSuffix[] = "_night";
// In the order of the names given in the constructor: bump strength, level, power and the sun's
// distance, which Update takes from w.
const Ogre::Vector4 kCameraSpecular(0.66f, 0.09f, 30.0f, 50000.0f);
const Ogre::Vector4 kSunSpecular(1.0f, 0.0f, 1.0f, 1.0f);
const Ogre::ColourValue kWhite(1.0f, 1.0f, 1.0f, 1.0f);
const Ogre::ColourValue kBlack(0.0f, 0.0f, 0.0f, 1.0f);

// The bump strength reaches the shaders inverted.
Ogre::Vector4 InvertBumpStrength(const Ogre::Vector4& v) {
  // The default 0.66 becomes about 1.52 and 1 stays 1. The floor of 0.001 keeps a strength of zero
  // or below from dividing by zero or turning negative: it gives 1000.
  return Ogre::Vector4(1.0f / std::max(v.x, 0.001f), v.y, v.z, v.w);
}

}  // namespace

CWater::CWater(const TContext* context)
    : CTuningControlListener(context->tuning),
      m_Context(context),
      m_CameraSpecular(context->scaleController, context->tuning, kValueName,
                       {"CameraSpecular.BumpStrength", "CameraSpecular.Level", "CameraSpecular.Power",
                        "CameraSpecular.SunDistance"},
                       &kCameraSpecular),
      m_SunSpecular(context->scaleController, context->tuning, kValueName,
                    {"SunSpecular.BumpStrength", "SunSpecular.Level", "SunSpecular.Power", "SunSpecular.Power"},
                    &kSunSpecular),
      m_SunSpecularColor(context->scaleController, context->tuning, kValueName,
                         {"SunSpecular.Color.r", "SunSpecular.Color.g", "SunSpecular.Color.b"}, &kWhite),
      m_CameraSpecularColor(context->scaleController, context->tuning, kValueName,
                            {"CameraSpecular.Color.r", "CameraSpecular.Color.g", "CameraSpecular.Color.b"}, &kWhite),
      m_DayAmbient(context->scaleController, context->tuning, kValueName,
                   {"DayAmbient.r", "DayAmbient.g", "DayAmbient.b"}, &kBlack),
      m_NightAmbient(context->scaleController, context->tuning, kValueName,
                     {"NightAmbient.r", "NightAmbient.g", "NightAmbient.b"}, &kBlack) {
  // The filters are set ahead of the two Update calls, so that the first values can carry the
  // inverted strength.
  m_CameraSpecular.Filter = InvertBumpStrength;
  m_SunSpecular.Filter = InvertBumpStrength;
  // Until the first frame's blend the values hold the first point unfiltered.
  m_CameraSpecular.Update();
  m_SunSpecular.Update();
  // Without the entity m_Ocean stays null, and InitMaterial stops once it has found the material.
  // The lookup has to come before that call.
  if (m_Context->sceneManager->hasEntity(pack::kOcean)) m_Ocean = m_Context->sceneManager->getEntity(pack::kOcean);
  InitMaterial();
}

CWater::~CWater() {
  if (m_Material) {
    // The effects are told to drop the material while this object still holds it; either effect
    // may be absent.
    if (m_Context->lighting != nullptr) m_Context->lighting->RemoveMaterial(m_Material);
    if (m_Context->scattering != nullptr) m_Context->scattering->RemoveMaterial(m_Material);
  }
  // The links' callbacks hold their own references to the water material, so resetting m_Material
  // alone would not let go of it.
  ClearAllParameterLinks();
  // The night's copy was made by this object and is taken out of the manager; the water material
  // was merely looked up there, so its handle is just released.
  if (m_NightMaterial) Ogre::MaterialManager::getSingleton().remove(m_NightMaterial);
  m_NightMaterial.reset();
  m_Material.reset();
}

void CWater::InitMaterial() {
  m_Material = FindMaterial(kMaterialName);
  if (!m_Material || m_Ocean == nullptr) return;

  // Has to run before the sub-entities are given m_Material below, while the first one still shows
  // the material the ocean came with. That one sub-entity's settings serve for all the patches.
  CopyMaterialSettings(m_Ocean->getSubEntity(0)->getMaterial(), m_Material);
  Ogre::Pass* pass = RequireFirstPass(m_Material);
  {
    CSceneLoader loader;
    std::string texture;
    // Each unit is optional, and a texture that fails to load leaves the unit with what it had.
    if (Ogre::TextureUnitState* unit = pass->getTextureUnitState("Bump")) {
      if (loader.LoadTexture("Sea_bump01.dds", texture)) unit->setTextureName(texture);
    }
    if (Ogre::TextureUnitState* unit = pass->getTextureUnitState("Alpha")) {
      if (loader.LoadTexture(pack::kWaterMaskTexture, texture)) unit->setTextureName(texture);
    }
    // The shallow water, the shelves' and the reefs': without the content's map the unit
    // stays black, all deep and no reef.
    if (Ogre::TextureUnitState* unit = pass->getTextureUnitState("Depth")) {
      if (loader.LoadTexture(pack::kOceanDepthTexture, texture)) unit->setTextureName(texture);
    }
    // The coast's distance field, which draws the coast up close; without it the water mask
    // draws it at every distance.
    const bool coastShown = BindCoastField(pass, LoadCoastField(loader));
    if (pass->hasFragmentProgram()) {
      // Set to 1 when both coast textures loaded and the pass has both units, else 0, so that the
      // program is told whether there is a field to read.
      SetNamedConstantIfExists(pass->getFragmentProgramParameters(), "detailShown",
                               Ogre::Vector4(coastShown ? 1.0f : 0.0f, 0.0f, 0.0f, 0.0f));
    }
  }
  // Logged after the binding above, so the names are those the pass ends up with.
  for (unsigned short i = 0; i < pass->getNumTextureUnitStates(); ++i) {
    const Ogre::TextureUnitState* unit = pass->getTextureUnitState(i);
    LogMessage(FormatString("texture state: %s [%s]", unit->getName().c_str(), unit->getTextureName().c_str()));
  }

  // The starting values come before the links that use the same names. The three displacements,
  // (0.01, 0.01), (-0.01, 0.01) and (0.01, -0.01), point along different diagonals.
  GetParameter("Water.Bump.Tile", 10.0f);
  GetParameter("Water.Bump.Displ1.x", 0.01f);
  GetParameter("Water.Bump.Displ1.y", 0.01f);
  GetParameter("Water.Bump.Displ2.x", -0.01f);
  GetParameter("Water.Bump.Displ2.y", 0.01f);
  GetParameter("Water.Bump.Displ3.x", 0.01f);
  GetParameter("Water.Bump.Displ3.y", -0.01f);
  const Ogre::MaterialPtr material = m_Material;
  // The parameters are fetched anew at each call instead of being kept, so a callback writes to
  // those the pass has at that time. The material is captured by value, which keeps it alive as
  // long as a link does.
  auto vertexParams = [material] { return RequireFirstPass(material)->getVertexProgramParameters(); };
  AddParameterLink("Water.Bump.Tile", [vertexParams](float tile) {
    SetNamedConstantIfExists(vertexParams(), "bumpTile", tile);
  });
  const char* const names[3][3] = {{"Water.Bump.Displ1.x", "Water.Bump.Displ1.y", "bumpDispl1"},
                                   {"Water.Bump.Displ2.x", "Water.Bump.Displ2.y", "bumpDispl2"},
                                   {"Water.Bump.Displ3.x", "Water.Bump.Displ3.y", "bumpDispl3"}};
  for (const auto& displacement : names) {
    const std::string constant = displacement[2];
    // Two tuning values feed one shader constant: the second row sends (-0.01, 0.01, 0, 0) to
    // bumpDispl2. The constant's name is captured as a copy because the callback outlives the
    // loop.
    AddParameterLink(displacement[0], displacement[1], [vertexParams, constant](float x, float y) {
      SetNamedConstantIfExists(vertexParams(), constant, Ogre::Vector4(x, y, 0.0f, 0.0f));
    });
  }

  // The effects get the material before the night's copy is cloned from it, so whatever they set
  // on it at once is in the copy too.
  if (m_Context->lighting != nullptr) m_Context->lighting->AddMaterial(m_Material);
  if (m_Context->scattering != nullptr) m_Context->scattering->AddMaterial(m_Material);
  // The coast's fade by the view scale.
  if (m_Context->heightParams != nullptr) m_Context->heightParams->AddMaterial(m_Material);
  // Every patch of the ocean's sphere (one sub-entity each, or the whole sphere in one).
  for (Ogre::SubEntity* sub : m_Ocean->getSubEntities()) sub->setMaterial(m_Material);

  // The night's copy, with the textures, states and constants set so far; a program that
  // does not compile leaves it out.
  m_NightMaterial =
      CloneWithFragmentVariant(m_Material, kNightSuffix, kNightDefine, kNightDefinePattern, kNightProgramSuffix);
}

void CWater::Update() {
  // A material found without an ocean entity still gets its constants here; only a missing
  // material stops the update.
  if (!m_Material) return;
  Ogre::Camera* camera = m_Context->camera;
  const Ogre::Vector3 p = camera->getDerivedPosition();
  // The globe's centre is the origin, so the camera's normalised position is the upward direction
  // beneath it.
  const Ogre::Vector3 n = p.normalisedCopy();
  const Ogre::Vector3 r = camera->getDerivedRight();
  // Right cross up points backwards along the horizontal, whatever the camera's pitch, so
  // subtracting it below moves forwards.
  const Ogre::Vector3 t = r.crossProduct(n).normalisedCopy();
  // The bump filter passes w through unchanged, so this is the tuned distance itself, 50000 by
  // default.
  const float d = m_CameraSpecular.Value.w;
  Ogre::Pass* pass = RequireFirstPass(m_Material);
  const Ogre::GpuProgramParametersSharedPtr vertex = pass->getVertexProgramParameters();
  const Ogre::GpuProgramParametersSharedPtr fragment = pass->getFragmentProgramParameters();
  // This specular light follows the camera and is not the real sun's place. With the camera at (0,
  // 0, R) and its right along x, t is (0, -1, 0), and the light stands at (0, 50000, R) for the
  // default distance.
  SetNamedConstantIfExists(vertex, "sun_position", p - d * t);
  SetNamedConstantIfExists(vertex, "time", m_Context->sceneTime);

  // The x of both specular vectors is the inverted bump strength, not the tuned one.
  SetNamedConstantIfExists(fragment, "camSpecParams", m_CameraSpecular.Value);
  SetNamedConstantIfExists(fragment, "sunSpecParams", m_SunSpecular.Value);
  SetNamedConstantIfExists(fragment, "camSpecColor", m_CameraSpecularColor.Value);
  SetNamedConstantIfExists(fragment, "sunSpecColor", m_SunSpecularColor.Value);
  SetNamedConstantIfExists(fragment, "dayAmbient", m_DayAmbient.Value);
  SetNamedConstantIfExists(fragment, "nightAmbient", m_NightAmbient.Value);
  // This frame's values, the effects' and the tuning's, for the night's copy.
  if (m_NightMaterial) CopyPassConstants(*pass, *RequireFirstPass(m_NightMaterial));
}
