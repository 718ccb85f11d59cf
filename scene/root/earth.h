// The scene root of the globe: it owns the scene, is handed the shell's windows, and
// updates everything once per frame.
#pragma once

#include "engine/base_application.h"
#include "engine/scene_objects/power_manager_object.h"
#include "services/context/context.h"
#include "services/time/scene_clock.h"

#include <OgreColourValue.h>
#include <OgreRenderQueueListener.h>

#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CPowerManager;
class CObjectsDB;
class AtlasControlledCamera;
class CSun;
class CScatteringEffect;
class CLightingEffect;
class CSurfaceSmoothingEffect;
class CHeightParamsEffect;
class ScaleController;
class CFogRanges;
class WorkerThread;
class Layer;
class RirodozLayer;
class SpaceLayer;

// Queued camera input, replayed per window at the start of a frame.
struct TPanCommand {
  bool IsPan = true;     // read only when Flagged: true a pan, false the end of a pan
  bool Flagged = false;
  float X = 0.0f;
  float Y = 0.0f;
  bool Flag = false;     // handed to the camera
  int WindowIndex = -1;  // -1: not tied to a window
};

// One place in the fixed order of the content layers.
struct TLayerSlot {
  const char* Name;       // the layer's name and resource group
  bool OnlyWithRirodoz;  // made only when the "ShowRirodoz" option is on
};

struct TRotateCommand {
  float X = 0.0f;
  float Y = 0.0f;
  float Z = 0.0f;
  int WindowIndex = -1;
};

class CEarth : public BaseApplication, public Ogre::RenderQueueListener, public CPowerManagerObject {
 public:
  CEarth();
  // Releases the layers first, then the sun and the effects, then what the layers and the
  // effects read through the context, then the object wrappers (see the source).
  ~CEarth() override;

  // Overrides of the base application.
  bool frameStarted(const Ogre::FrameEvent& evt) override;
  bool frameRenderingQueued(const Ogre::FrameEvent& evt) override;
  bool RenderWindowFrame(bool first) override;
  bool SetCurrentWindow(platform::WindowHandle handle) override;
  bool keyPressed(const OIS::KeyEvent& keyEvent) override;
  bool keyReleased(const OIS::KeyEvent& keyEvent) override;
  void createScene() override;
  void createSceneManager() override;
  // Tags each traced frame with the scene time, the view scale, its level and the circled
  // place.
  void TagFrames(CFrameBudget& budget) override;
  // The start of render queue group 101: the sun's visibility test, then the lens flares.
  void renderQueueStarted(Ogre::uint8 queueGroupId, const Ogre::String& invocation, bool& skipThisInvocation) override;

  // The power manager's questions.
  bool IsChanging() override { return m_bSceneChanged; }
  bool IsActive() override { return false; }

  // Replays and removes the queued camera input of that window (-1: of no window).
  void ApplyInputCommands(int windowIndex);
  // The per-frame update, from the frame-started event; always true.
  bool UpdateScene();
  // Creates and loads the content layers, then starts the music and the fade-in.
  void CreateLayers();
  // The renderer's start: creates the content layers but loads only the globe's (Core, see
  // LoadStage) before it starts the music and the fade-in, so that the first frame, black
  // as the fade-in begins, comes early. The other layers then load one a frame from the
  // second frame on, the sky (Space) first, then the others in their order, at the start of
  // the frame update (LoadNextPending), which logs "Content layers loaded" after the last.
  void CreateLayersForFirstFrame();
  // Whether layers still wait for a frame to load in.
  bool HasPendingLoads() const { return !m_DeferredLayers.empty(); }
  // Creates the sound manager and loads the music; false without sound.
  bool StartMusic();
  // Plays (true) or pauses (false) the music, when there is music.
  void PlayMusic(bool play);

  // Queues camera input (replayed by ApplyInputCommands).
  void QueuePan(const TPanCommand& command) { m_PanQueue.push_back(command); }
  void QueueRotate(const TRotateCommand& command) { m_RotateQueue.push_back(command); }
  std::size_t QueuedInputCount() const { return m_PanQueue.size() + m_RotateQueue.size(); }

  // Mouse input for the camera (scene_input.cpp): queues a plain pan of window -1.
  void Pan(float x, float y);
  // Free zoom of the view scale; the camera's two factors follow into the context.
  void SetScale(float scale);
  float GetScale() const;

  // Scene tuning (scene_tuning.cpp): the mipmap bias of a group of materials
  // (scene/root/mipmap_bias.h), and the shade of text from the sunlight at the view centre,
  // once per frame.
  void SetMipmapBias(float bias, int group);
  void UpdateTextShade();
  const Ogre::ColourValue& GetTextShadeColour() const { return m_TextShadeColour; }

  const TContext& Context() const { return m_Context; }
  // The scene time, which follows the power manager's speed factor, and the steady time.
  SceneClock& GetSceneClock() { return m_SceneClock; }
  SceneClock& GetSteadyClock() { return m_SteadyClock; }
  // The scene's camera; null before scene creation.
  AtlasControlledCamera* GetCamera() const { return m_Camera.get(); }

 protected:
  // Hands one queued command to the camera, when there is one.
  void ReplayPan(const TPanCommand& command);
  void ReplayRotate(const TRotateCommand& command);

  // Steps of the frame update, in frame order.
  void UpdateFadeIn();
  void UpdateClocks();
  // The view scale, the camera (whose fade darkens the picture after the fade-in) and the
  // fog ranges.
  void UpdateView();

  // Steps of scene creation (scene_creation.cpp): the scale controller and the "Default"
  // fog range; the scene root's own variants of the generic materials; the camera, flying
  // by itself; the options of the shell.
  void CreateViewScale();
  void ReplaceGenericMaterials();
  void CreateAtlasCamera();
  void InitOptions();
  // The scattering effect (scene_scattering.cpp): made after the sun and the lighting
  // effect; once per frame it takes the camera's position and computes its constants.
  void CreateScatteringEffect();
  void UpdateScattering();
  // The sun's scene pack, the astronomical clock and its tuning, and the sun (scene_sun.cpp).
  void CreateSun();
  // The sphere that may block the sun's rays: the Moon's, or radius 0 at the origin.
  Ogre::Sphere SunOccluder() const;

  // Steps of layer creation (layer_creation.cpp): the ocean's bump texture, the light
  // "Sun" when the sun made none, the layers in LayerOrder, their loads (each under the
  // layer-load lock), and the per-frame update of the loaded ones.
  static const std::vector<TLayerSlot>& LayerOrder();
  static std::mutex& LayerLoadMutex();
  // The layer of that name, or null for a layer this renderer does not make.
  virtual std::shared_ptr<Layer> MakeLayer(const std::string& name);
  void LoadOceanBump();
  void EnsureSunLight();
  // What both starts do before their first load: the scattering form of the atmosphere,
  // the ocean's bump texture, the sun's light, the surface effects and the layers.
  void PrepareLayers();
  void CreateContentLayers();
  // Loads the layers queued in m_LayersToLoad, in their order, and empties the queue.
  void LoadContentLayers();
  // When the layer of that name loads at the renderer's start: 0 before the first frame (the
  // globe, Core), 1 first after it (the sky, Space), 2 after that, in the fixed order.
  static int LoadStage(const std::string& name);
  // The deferred work of one frame: none in the first frame, then the next layer. Logs
  // "Content layers loaded" when the last layer is in.
  void LoadNextPending();
  void UpdateLayers();

  // Links the scene-wide tuning parameters: shadow colour, label fading and sizes, mipmap
  // biases, the globe's radius and the font paddings.
  void AddToTuning();
  // The font paddings' defaults ("FontPaddingY" and "FontPaddingX" 12, the italic ones those
  // two), handed to the fonts when they exist.
  void InitFontPaddings();

  // The material effects (effects_creation.cpp): the lighting effect, made with the scene;
  // the surface-smoothing and height-parameters effects, made before the layers so that
  // these can hand their materials to them; and the per-frame update of the two.
  void CreateLightingEffect();
  void CreateSurfaceEffects();
  void UpdateSurfaceEffects();

  // The members below are in their order of construction. The scene objects are held
  // through shared pointers so that this class needs none of their definitions; the scene
  // root is their only owner, and the context hands them on as plain pointers.
  SceneClock m_SceneClock;   // follows the power manager's speed factor
  SceneClock m_SteadyClock;  // constant speed
  std::shared_ptr<AtlasControlledCamera> m_Camera;
  bool m_bSwitchView = true;  // option "SwitchView"
  std::list<TPanCommand> m_PanQueue;
  std::list<TRotateCommand> m_RotateQueue;
  bool m_bSceneChanged = false;
  float m_TextMipmapBiasMoving = 0.0f;
  float m_TextMipmapBiasStill = 0.0f;
  float m_WeatherMipmapBiasMoving = 0.0f;
  float m_WeatherMipmapBiasStill = 0.0f;
  std::shared_ptr<CSun> m_Sun;
  std::shared_ptr<CScatteringEffect> m_Scattering;
  std::shared_ptr<CLightingEffect> m_Lighting;
  Ogre::ColourValue m_TextShadeColour = Ogre::ColourValue::White;
  std::string m_DatabaseFileName;  // handed to the objects database; empty: no database
  std::shared_ptr<CSurfaceSmoothingEffect> m_SurfaceSmoothing;
  std::vector<std::shared_ptr<WorkerThread>> m_Workers;  // deferred layer loading
  float m_LayersStart = 0.0f;           // the steady timer at the start of layer creation, seconds
  bool m_bFirstFrameDrawn = false;      // the first frame update has run: deferred work may start
  TContext m_Context;
  std::vector<std::shared_ptr<Layer>> m_Layers;  // in creation order
  std::deque<std::shared_ptr<Layer>> m_LayersToLoad;    // by the next LoadContentLayers
  std::deque<std::shared_ptr<Layer>> m_DeferredLayers;  // one a frame, after the first
  std::shared_ptr<Layer> m_LabelLayer;           // takes the text shade colour
  std::shared_ptr<RirodozLayer> m_WondersLayer;  // also in m_Layers
  std::shared_ptr<SpaceLayer> m_SpaceLayer;      // also in m_Layers
  // Read by the layers and effects through the context; released after them.
  std::shared_ptr<CHeightParamsEffect> m_HeightParams;
  std::shared_ptr<CFogRanges> m_Fog;
  std::shared_ptr<ScaleController> m_ScaleController;
  std::unique_ptr<CPowerManager> m_PowerManager;  // when this scene root made it
  std::unique_ptr<CObjectsDB> m_ObjectsDB;        // when this scene root made it
};
