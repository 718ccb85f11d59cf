#include "scene/root/earth.h"

#include "engine/database/objects_db.h"
#include "engine/scene_objects/power_manager.h"

#include "engine/sound/bass_sound_manager.h"
#include "engine/scene_objects/earth_scene_manager.h"
#include "engine/scene_pack/manual_texture_loader.h"
#include "engine/scene_objects/object_manager.h"
#include "scene/layers/layer.h"
#include "services/log/log_line.h"
#include "sky/sun/lens_flares.h"
#include "sky/sun/sun.h"

#include <OgreCamera.h>
#include <OgreSceneManager.h>
#include <OgreStringConverter.h>
#include <OgreTimer.h>
#include <OgreViewport.h>

#include <algorithm>
#include <functional>
#include <cstdlib>

namespace {
const char kMusicName[] = "Music";
const char kMusicResource[] = "music01.ogg";
constexpr float kFadeInSeconds = 5.0f;

// The whole number at the start of a text, as the options give it; 0 when there is none.
int WholeNumber(const std::string& text) {
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  return end == text.c_str() ? 0 : static_cast<int>(value);
}
}  // namespace

CEarth::CEarth() {
  Language = "en";
  Brightness = 0.0f;
  m_Context.earth = this;
}

CEarth::~CEarth() {
  if (CPowerManager* power = CPowerManager::getSingletonPtr()) {
    power->RemoveObject(this);
    // A power manager that outlives this scene root keeps no links on its tuning tree.
    power->ReleaseTuning(Tuning);
  }
  if (SceneManager != nullptr) SceneManager->removeRenderQueueListener(this);
  m_Workers.clear();
  // The layers first: they hold materials and nodes that the sun and the effects know of.
  m_LayersToLoad.clear();
  m_DeferredLayers.clear();
  m_LabelLayer.reset();
  m_WondersLayer.reset();
  m_SpaceLayer.reset();
  for (std::shared_ptr<Layer>& layer : m_Layers) layer.reset();
  m_Layers.clear();
  m_Sun.reset();
  m_Scattering.reset();
  m_Lighting.reset();
  m_SurfaceSmoothing.reset();
  // What the layers, the sun and the effects read through the context outlives them; the
  // camera's scale-dependent values report to the scale controller, which goes last.
  m_HeightParams.reset();
  m_Fog.reset();
  m_Camera.reset();
  m_ScaleController.reset();
  m_Context = TContext();
  // Every node wrapper, then every entity wrapper, goes with the manager.
  delete ObjectManager::getSingletonPtr();
}

bool CEarth::frameStarted(const Ogre::FrameEvent& evt) {
  UpdateFrame(evt);
  return UpdateScene();
}

bool CEarth::frameRenderingQueued(const Ogre::FrameEvent& evt) { return BaseApplication::frameRenderingQueued(evt); }

bool CEarth::RenderWindowFrame(bool first) { return BaseApplication::RenderWindowFrame(first); }

bool CEarth::SetCurrentWindow(platform::WindowHandle handle) {
  TWindowInfo* found = nullptr;
  for (TWindowInfo& info : Windows) {
    if (info.Handle == handle) {
      found = &info;
      break;
    }
  }
  if (found == nullptr) {
    CurrentWindow = nullptr;
    LogMessage(FormatString("%s: No window found. (%lX)", __PRETTY_FUNCTION__, static_cast<unsigned long>(handle)));
    return false;
  }
  CurrentWindow = found;
  GlobalUIScale = found->ContentScale;
  if (found->ContentScale != m_Context.windowScale) {
    m_Context.windowScale = found->ContentScale;
    // The flares' quads are rebuilt for the window.
    if (m_Sun && m_Sun->GetLensFlares() != nullptr) m_Sun->GetLensFlares()->SetWindowScale(found->ContentScale);
  }
  if (Camera != nullptr && found->Viewport != nullptr) {
    Camera->_notifyViewport(found->Viewport);
    Camera->setAspectRatio(static_cast<float>(found->Width) / static_cast<float>(found->Height));
  }
  m_Context.viewport = found->Viewport;
  return true;
}

void CEarth::createSceneManager() {
  if (Root == nullptr) return;
  EarthSceneManagerFactory::Register(*Root);
  SceneManager = Root->createSceneManager(EarthSceneManager::TYPE_NAME, "");
}

void CEarth::createScene() {
  if (ObjectManager::getSingletonPtr() == nullptr) new ObjectManager();
  ObjectManager::getSingleton().SceneManager = SceneManager;
  const auto tuningFile = Options.find("values.txt");
  Tuning.Load(tuningFile != Options.end() ? tuningFile->second : std::string("values.txt"));
  m_Context.earth = this;
  m_Context.tuning = &Tuning;
  m_Context.camera = Camera;
  m_Context.sceneManager = SceneManager;
  m_Context.sceneClock = &m_SceneClock;
  m_Context.steadyClock = &m_SteadyClock;
  m_Context.shrinkTextures = false;
  CreateViewScale();
  ReplaceGenericMaterials();
  if (CPowerManager::getSingletonPtr() == nullptr) m_PowerManager = std::make_unique<CPowerManager>();
  CPowerManager::getSingleton().Init(Tuning);
  CPowerManager::getSingleton().AddObject(this);
  if (CObjectsDB::getSingletonPtr() == nullptr) {
    m_ObjectsDB = std::make_unique<CObjectsDB>(Options["Language"]);
    m_ObjectsDB->Init(m_DatabaseFileName, Options["Language"]);
  }
  InitFontPaddings();
  m_Context.shrinkTextures = Ogre::StringConverter::parseBool(Options["ShrinkTextures"], false);
  // Block-compressed textures stay compressed, on a software rasteriser too (it samples
  // them as they are): decoded, they would take eight times (DXT1) or twice (BC4) the memory,
  // and their decoding through the render system would delay the first frame by seconds. The
  // cloud stack asks for its one map alone (CLayeredClouds: DecodedGroups), the core layer
  // for the ocean's masks (DecodedTextures).
  if (ManualTextureLoader::getSingletonPtr() == nullptr) new ManualTextureLoader;
  ManualTextureLoader::getSingleton().DecodeCompressed = false;
  CreateSun();
  CreateAtlasCamera();
  AddToTuning();
  CreateLightingEffect();
  CreateScatteringEffect();
  InitOptions();
  // The windows are cleared to the tuning's background colour, now and on every change.
  AddParameterLink("BackgroundColor.r", "BackgroundColor.g", "BackgroundColor.b", [this](float r, float g, float b) {
    for (TWindowInfo& info : Windows) {
      if (info.Viewport != nullptr) info.Viewport->setBackgroundColour(Ogre::ColourValue(r, g, b, 1.0f));
    }
  });
}

void CEarth::ApplyInputCommands(int windowIndex) {
  for (auto it = m_PanQueue.begin(); it != m_PanQueue.end();) {
    if (it->WindowIndex == windowIndex) {
      ReplayPan(*it);
      it = m_PanQueue.erase(it);
    } else {
      ++it;
    }
  }
  for (auto it = m_RotateQueue.begin(); it != m_RotateQueue.end();) {
    if (it->WindowIndex == windowIndex) {
      ReplayRotate(*it);
      it = m_RotateQueue.erase(it);
    } else {
      ++it;
    }
  }
}

// Frame order: a deferred layer load, the fade-in and the clocks, the scale controller, the
// camera, the fog, the scattering, the sun, the text shade, the object wrappers, the surface
// effects, the layers, and last the base application's animation step. A member that does not exist
// (yet) is skipped.
bool CEarth::UpdateScene() {
  m_bSceneChanged = false;
  // Each step stands on its own: one that throws (a material whose program failed, say)
  // is logged once and the steps after it still run.
  const auto step = [this](const char* name, const std::function<void()>& body) {
    RunFrameStep(name, [&body] {
      body();
      return true;
    });
  };
  // A layer that loads late comes first, so that its first update is in this frame.
  step("the deferred loads", [this] { LoadNextPending(); });
  step("the fade-in", [this] { UpdateFadeIn(); });
  step("the clocks", [this] { UpdateClocks(); });
  step("the view", [this] { UpdateView(); });
  step("the scattering", [this] { UpdateScattering(); });
  step("the sun", [this] {
    if (m_Sun) m_Sun->Update(1.0f);
  });
  step("the text shade", [this] { UpdateTextShade(); });
  step("the objects", [] {
    if (ObjectManager* objects = ObjectManager::getSingletonPtr()) objects->UpdateObjects();
  });
  step("the surface effects", [this] { UpdateSurfaceEffects(); });
  step("the layers", [this] { UpdateLayers(); });
  step("the animations", [this] { UpdateAnimations(); });
  return true;
}

void CEarth::UpdateFadeIn() {
  if (!FadingIn) return;
  const float t = Time - FadeInStart;
  // A start that lies ahead (a clock set back) counts as the beginning of the fade.
  const float level = t < kFadeInSeconds ? std::max(t, 0.0f) / kFadeInSeconds : 1.0f;
  if (SceneManager != nullptr) SceneManager->setAmbientLight(Ogre::ColourValue(level, level, level, 1.0f));
  Brightness = level;
  if (SoundManager != nullptr) SoundManager->SetVolume(static_cast<int>(static_cast<float>(Volume) * level));
  if (t >= kFadeInSeconds) FadingIn = false;
}

void CEarth::UpdateClocks() {
  if (const CPowerManager* power = CPowerManager::getSingletonPtr()) m_SceneClock.SetSpeed(power->SpeedFactor);
  m_SceneClock.Advance();
  m_Context.sceneTime = m_SceneClock.Elapsed;
  m_SteadyClock.Advance();
  m_Context.steadyTime = m_SteadyClock.Elapsed;
}

void CEarth::PrepareLayers() {
  m_LayersStart = Timer != nullptr ? static_cast<float>(Timer->getMilliseconds()) / 1000.0f : Time;
  // A running scene shows the scattering form of the atmosphere.
  m_Context.useScattering = true;
  LoadOceanBump();
  EnsureSunLight();
  CreateSurfaceEffects();
  CreateContentLayers();
}

void CEarth::CreateLayers() {
  PrepareLayers();
  m_LayersToLoad.assign(m_Layers.begin(), m_Layers.end());
  LoadContentLayers();
  const float now = Timer != nullptr ? static_cast<float>(Timer->getMilliseconds()) / 1000.0f : Time;
  LogMessage(FormatString("Content layers loaded in %.2f s", now - m_LayersStart));
  PlayMusic(true);
  // The fade-in starts when loading is over, on the steady timer (the frame time is that
  // of the last frame, before loading).
  FadeInStart = now;
}

void CEarth::CreateLayersForFirstFrame() {
  PrepareLayers();
  for (const std::shared_ptr<Layer>& layer : m_Layers) {
    (LoadStage(layer->GetName()) == 0 ? m_LayersToLoad : m_DeferredLayers).push_back(layer);
  }
  std::stable_sort(m_DeferredLayers.begin(), m_DeferredLayers.end(),
                   [](const std::shared_ptr<Layer>& a, const std::shared_ptr<Layer>& b) {
                     return LoadStage(a->GetName()) < LoadStage(b->GetName());
                   });
  LoadContentLayers();
  const float now = Timer != nullptr ? static_cast<float>(Timer->getMilliseconds()) / 1000.0f : Time;
  if (m_DeferredLayers.empty()) LogMessage(FormatString("Content layers loaded in %.2f s", now - m_LayersStart));
  PlayMusic(true);
  // The fade-in starts with the first frame.
  FadeInStart = now;
}

bool CEarth::StartMusic() {
  SoundManager = new OgreBASS::CBASSSoundManager();
  if (!SoundManager->Init()) {
    delete SoundManager;
    SoundManager = nullptr;
    return false;
  }
  Volume = 100;
  SoundManager->LoadSound(kMusicName, kMusicResource);
  const auto option = Options.find("SoundsVolume");
  Volume = option != Options.end() ? WholeNumber(option->second) : 0;
  SoundManager->SetVolume(FadingIn ? 0 : Volume);
  return true;
}

void CEarth::PlayMusic(bool play) {
  if (SoundManager == nullptr || !SoundManager->IsInitialised()) return;
  OgreBASS::CSound* music = SoundManager->GetSound(kMusicName);
  if (music == nullptr) return;
  if (play && !music->IsPlaying()) {
    music->Play(true);
  } else if (!play && music->IsPlaying()) {
    music->Pause();
  }
}
