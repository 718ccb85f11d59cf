// Scene creation steps of the scene root: the view scale and the fog, the camera, the
// shell's options; and the per-frame update of the view.
#include "scene/root/earth.h"

#include "engine/diagnostics/frame_budget.h"
#include "engine/materials/material_utilities.h"
#include "scene/camera/atlas_controlled_camera.h"
#include "services/time/global_timer.h"
#include "services/log/log_line.h"
#include "sky/fog/fog_ranges.h"
#include "sky/scale/scale_controller.h"

#include <OgreCamera.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreStringConverter.h>
#include <OgreTimer.h>

#include <vector>

namespace {
// The generic materials of the scene packs that the scene root replaces by its own
// "Earth" variants, in this order.
const char* const kGenericMaterials[] = {"SunRays",          "Diffuse",
                                         "DiffuseAlpha",     "Diffuse-Alpha",
                                         "Diffuse-Lightmap", "DiffuseAlpha-Lightmap",
                                         "Diffuse-Bump",     "Diffuse-Lightmap-Bump",
                                         "DiffuseAlpha-Lightmap-Bump"};
}  // namespace

void CEarth::CreateViewScale() {
  // Nothing to view without the engine's scene.
  if (SceneManager == nullptr) return;
  m_ScaleController = std::make_shared<ScaleController>(&Tuning);
  m_Context.scaleController = m_ScaleController.get();
  m_ScaleController->Init();
  m_Fog = std::make_shared<CFogRanges>(&m_Context);
  m_Context.fog = m_Fog.get();
  m_Fog->Add("Default", LinearSceneFog(SceneManager));
}

void CEarth::TagFrames(CFrameBudget& budget) {
  budget.FrameTagColumns = "time scale level points moving latitude longitude fade";
  budget.FrameTag = [this] {
    const ScaleController* scale = m_ScaleController.get();
    if (scale == nullptr || !m_Camera) return std::string("0 0 0 0 0 0 0 0");
    Ogre::Vector3 target = m_Camera->GetTargetDirection();
    target.normalise();
    const float latitude = Ogre::Math::ASin(Ogre::Math::Clamp(target.z, -1.0f, 1.0f)).valueDegrees();
    // Longitude 0 lies on -Y and +90 on +X.
    const float longitude = Ogre::Math::ATan2(target.x, -target.y).valueDegrees();
    return FormatString("%.3f %.4f %zu %zu %d %.2f %.2f %.2f", m_Context.sceneTime, scale->Scale, scale->CurrentLevel,
                        scale->PointCount, scale->IsTransitionRunning() ? 1 : 0, latitude, longitude,
                        m_Camera->GetFadeFactor());
  };
}

void CEarth::ReplaceGenericMaterials() {
  for (const char* name : kGenericMaterials) {
    CloneMaterial(FormatString("Earth%s", name), name, "General");
  }
}

void CEarth::CreateAtlasCamera() {
  if (SceneManager == nullptr || !m_ScaleController) return;
  m_Camera = CreateFlyingCamera(&m_Context, SceneManager->getRootSceneNode(), Camera, !m_bSwitchView);
  // Objects that set a smallest size on the screen (the airplanes) are left out below it.
  if (Camera != nullptr) Camera->setUseMinPixelSize(true);
}

void CEarth::InitOptions() {
  if (SceneManager != nullptr) SceneManager->setAmbientLight(Ogre::ColourValue(1.0f, 1.0f, 1.0f, 1.0f));
  if (Timer != nullptr) Time = static_cast<float>(Timer->getMilliseconds()) / 1000.0f;
  const float now = Time;
  // Both clocks start from the steady time of the application, not from zero.
  const CGlobalTimer* global = CGlobalTimer::getSingletonPtr();
  for (SceneClock* clock : {&m_SceneClock, &m_SteadyClock}) {
    clock->LastTime = global != nullptr ? global->Time : 0.0f;
    clock->HasTime = true;
    clock->Elapsed = now;
  }
  FadingIn = !Ogre::StringConverter::parseBool(Options["DisableFadeIn"], false);
  m_Context.showRirodoz = Ogre::StringConverter::parseBool(Options["ShowRirodoz"], false);
  m_bSwitchView = Ogre::StringConverter::parseBool(Options["SwitchView"], false);
  // The camera was made before the option was read: it takes the option's view changes now.
  if (m_Camera) m_Camera->Continuous = !m_bSwitchView;
  if (Ogre::StringConverter::parseBool(Options["EnableSounds"], false)) StartMusic();
  FadeInStart = now;
  if (SceneManager == nullptr) return;
  SceneManager->addRenderQueueListener(this);
  // Empty nodes left at the top of the scene are taken out of it (not destroyed).
  Ogre::SceneNode* root = SceneManager->getRootSceneNode();
  std::vector<Ogre::Node*> empty;
  for (Ogre::Node* child : root->getChildren()) {
    const auto* node = static_cast<Ogre::SceneNode*>(child);
    if (node->numChildren() == 0 && node->numAttachedObjects() == 0) empty.push_back(child);
  }
  for (Ogre::Node* node : empty) root->removeChild(node);
}

void CEarth::UpdateView() {
  if (m_ScaleController) m_ScaleController->Update();
  if (m_Camera) {
    m_Camera->Update();
    if (!FadingIn) Brightness = m_Camera->GetFadeFactor();
  }
  if (m_Fog) m_Fog->Update();
}
