// The automatic flights drawn: a plain sphere of the globe's radius seen through the atlas
// camera while it flies by itself. The pictures go to $ORBIQUA_TEST_SCREENSHOTS when set.
#include "scene/camera/atlas_controlled_camera.h"

#include "services/context/context.h"
#include "engine/scene_objects/fader.h"
#include "services/time/global_timer.h"
#include "sky/fog/fog_ranges.h"
#include "sky/scale/scale_controller.h"
#include "tests/engine/test_engine.h"
#include "support/view_scale_fixture.h"

#include <OgreCamera.h>
#include <OgreHardwarePixelBuffer.h>
#include <OgreHighLevelGpuProgramManager.h>
#include <OgreImage.h>
#include <OgreManualObject.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreRenderTexture.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreViewport.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Sixteen to nine, the aspect ratio the camera is given below. One RGBA picture takes 320 * 180 *
// 4 = 230400 bytes.
constexpr int kWidth = 320;
constexpr int kHeight = 180;
constexpr float kRadius = 18600.0f;

// The position goes to the fragment stage in object space, so the squares stick to the globe
// however the camera rolls. oFog is 1 where there is no fog and 0 where the fog hides everything:
// with start 20000 and end 60000, a vertex 30000 away gets (60000 - 30000) / 40000 = 0.75. The
// depth is the distance from the eye, not the view-space z, so turning the camera does not change
// the fog on a point.
const char* const kGlobeVertex = R"(#version 330 core
uniform mat4 worldViewProj;
uniform mat4 worldView;
// x: density, y: start, z: end, w: 1 / (end - start)
uniform vec4 fogParams;
in vec4 vertex;
out vec3 oPosition;
out float oFog;
void main()
{
    gl_Position = worldViewProj * vertex;
    oPosition = vertex.xyz;
    float depth = length((worldView * vertex).xyz);
    oFog = clamp((fogParams.z - depth) * fogParams.w, 0.0, 1.0);
}
)";

// Latitude and longitude squares of 15 degrees, the equator and the zero meridian in red,
// lit from a fixed direction, fogged towards the fog colour.
const char* const kGlobeFragment = R"(#version 330 core
uniform vec4 fogColour;
in vec3 oPosition;
in float oFog;
out vec4 fragColour;
void main()
{
    vec3 n = normalize(oPosition);
    float latitude = degrees(asin(n.z));
    float longitude = degrees(atan(n.x, -n.y));
    float square = mod(floor(latitude / 15.0) + floor(longitude / 15.0), 2.0);
    vec3 colour = mix(vec3(0.1, 0.25, 0.6), vec3(0.2, 0.55, 0.2), square);
    if (abs(latitude) < 1.0 || abs(longitude) < 1.0) colour = vec3(0.8, 0.1, 0.1);
    colour *= 0.35 + 0.65 * max(dot(n, normalize(vec3(0.3, -0.8, 0.5))), 0.0);
    fragColour = vec4(mix(fogColour.rgb, colour, oFog), 1.0);
}
)";

// Registers both programs and the material under fixed names, which must still be free: Ogre
// throws when a resource name is taken. BuildSphere refers to the material by its name, so this
// has to run first.
Ogre::MaterialPtr GlobeMaterial() {
  auto& programs = Ogre::HighLevelGpuProgramManager::getSingleton();
  Ogre::HighLevelGpuProgramPtr vp =
      programs.createProgram("Test/GlobeVP", "General", "glsl", Ogre::GPT_VERTEX_PROGRAM);
  vp->setSource(kGlobeVertex);
  Ogre::HighLevelGpuProgramPtr fp =
      programs.createProgram("Test/GlobeFP", "General", "glsl", Ogre::GPT_FRAGMENT_PROGRAM);
  fp->setSource(kGlobeFragment);
  Ogre::MaterialPtr material = Ogre::MaterialManager::getSingleton().create("Test/Globe", "General");
  Ogre::Pass* pass = material->getTechnique(0)->getPass(0);
  pass->setVertexProgram("Test/GlobeVP");
  pass->setFragmentProgram("Test/GlobeFP");
  // The parameters can be had only once the pass has its programs. As auto constants they are
  // refilled by Ogre at each draw from the current camera and fog, so Frame never has to touch the
  // material.
  pass->getVertexProgramParameters()->setNamedAutoConstant("worldViewProj",
                                                            Ogre::GpuProgramParameters::ACT_WORLDVIEWPROJ_MATRIX);
  pass->getVertexProgramParameters()->setNamedAutoConstant("worldView",
                                                            Ogre::GpuProgramParameters::ACT_WORLDVIEW_MATRIX);
  pass->getVertexProgramParameters()->setNamedAutoConstant("fogParams", Ogre::GpuProgramParameters::ACT_FOG_PARAMS);
  pass->getFragmentProgramParameters()->setNamedAutoConstant("fogColour", Ogre::GpuProgramParameters::ACT_FOG_COLOUR);
  material->load();
  return material;
}

// Lays out a grid of 91 * 181 = 16471 vertices with the poles on the Z axis and longitude 0
// towards -Y, matching how the fragment program derives its angles.
void BuildSphere(Ogre::SceneManager* scene) {
  Ogre::ManualObject* sphere = scene->createManualObject("globe");
  const int rings = 90;
  const int segments = 180;
  sphere->begin("Test/Globe", Ogre::RenderOperation::OT_TRIANGLE_LIST, "General");
  // Both loops run to the end value inclusive. The column at 360 degrees repeats the one at 0, so
  // the index arithmetic needs no wrap-around at the seam.
  for (int r = 0; r <= rings; ++r) {
    // The cast keeps this from being an integer division, which would give 0 for every ring but
    // the last. Ring 0 lies at -90 degrees, ring 45 on the equator, ring 90 at +90.
    const float latitude = Ogre::Math::PI * (static_cast<float>(r) / rings - 0.5f);
    for (int s = 0; s <= segments; ++s) {
      const float longitude = Ogre::Math::TWO_PI * static_cast<float>(s) / segments;
      sphere->position(kRadius * std::cos(latitude) * std::sin(longitude),
                       -kRadius * std::cos(latitude) * std::cos(longitude), kRadius * std::sin(latitude));
    }
  }
  for (int r = 0; r < rings; ++r) {
    for (int s = 0; s < segments; ++s) {
      // A row holds segments + 1 vertices: r = 1, s = 2 gives a = 183, and b = 364 is the vertex
      // straight north of it.
      const Ogre::uint32 a = static_cast<Ogre::uint32>(r * (segments + 1) + s);
      const Ogre::uint32 b = a + segments + 1;
      // Both triangles run counter-clockwise seen from outside. Ogre culls clockwise faces by
      // default, so the reverse order would show the inside of the globe.
      sphere->triangle(a, a + 1, b);
      sphere->triangle(a + 1, b + 1, b);
    }
  }
  sphere->end();
  scene->getRootSceneNode()->createChildSceneNode()->attachObject(sphere);
}

// Holds the scene, the clocks and the picture target for one flight. The order of use is
// construction, Load for the tuning lines, Start, then Frame as often as needed, with Render after
// any frame worth a picture.
class FlightPictures {
 public:
  FlightPictures() : Folder(test_support::MakeScratchFolder("flight-display")) {
    test_engine::Engine& engine = test_engine::Get();
    test_support::WriteZoomMapTga(Folder + "/EarthBaseZoomMap.tga", 8, 4, [](int, int) { return 255; });
    Ogre::ResourceGroupManager::getSingleton().addResourceLocation(Folder, "FileSystem", "General");
    // Time comes from Milliseconds, which only Frame advances, so a flight does not depend on how
    // fast the machine renders. The lambdas hold this, so the object has to stay where it was
    // built.
    Timer = std::make_unique<CGlobalTimer>([this] { return Milliseconds; }, [this] { Milliseconds = 0; });
    Scene = engine.Root->createSceneManager();
    Texture = Ogre::TextureManager::getSingleton().createManual(
        "flight pictures", "General", Ogre::TEX_TYPE_2D, kWidth, kHeight, 0, Ogre::PF_BYTE_RGBA,
        Ogre::TU_RENDERTARGET);
    EngineCamera = Scene->createCamera("DefaultCamera");
    EngineCamera->setAspectRatio(static_cast<float>(kWidth) / kHeight);
    Ogre::Viewport* viewport = Texture->getBuffer()->getRenderTarget()->addViewport(EngineCamera);
    // Bare background averages about (5 + 5 + 13) / 3 = 7.7, which is too bright for the test's
    // black limit of 3 and too dark for its globe limit of 20. Neither check can pass on an empty
    // sky.
    viewport->setBackgroundColour(Ogre::ColourValue(0.02f, 0.02f, 0.05f));
    viewport->setOverlaysEnabled(false);
    GlobeMaterial();
    BuildSphere(Scene);
    Fader = std::make_unique<CFader>(Scene);
  }

  // What was built on the scene goes before the scene itself, and the viewport goes before the
  // engine camera it draws, which the scene manager destroys. The folder is deregistered from Ogre
  // before it is deleted.
  ~FlightPictures() {
    Camera.reset();
    Fog.reset();
    Controller.reset();
    Fader.reset();
    Texture->getBuffer()->getRenderTarget()->removeAllViewports();
    Ogre::TextureManager::getSingleton().remove(Texture);
    test_engine::Get().Root->destroySceneManager(Scene);
    Ogre::ResourceGroupManager::getSingleton().removeResourceLocation(Folder, "General");
    Timer.reset();
    std::filesystem::remove_all(Folder);
  }

  // A failed ASSERT leaves only this function: the test is marked as failed but its caller carries
  // on.
  void Load(const std::string& line) { ASSERT_TRUE(Tuning.GetLoader().Load(line, TuningControl::LoadFile)) << line; }

  // The scene root's order: scale controller, fog, camera.
  void Start() {
    // The context is filled in before the fog and the camera are made, because both receive its
    // address.
    Controller = std::make_unique<ScaleController>(&Tuning);
    Controller->Init();
    Context.tuning = &Tuning;
    Context.scaleController = Controller.get();
    Context.camera = EngineCamera;
    Context.sceneManager = Scene;
    Fog = std::make_unique<CFogRanges>(&Context);
    Fog->Add("Default", LinearSceneFog(Scene));
    Camera = CreateFlyingCamera(&Context, Scene->getRootSceneNode(), EngineCamera, false);
  }

  // One frame: clocks, scale, camera, fog and the fader, as the frame update runs them.
  void Frame(float seconds) {
    // Adding 0.5 rounds to the nearest millisecond; plain truncation would lose one whenever the
    // float product falls just short of a whole number.
    Milliseconds += static_cast<unsigned long>(seconds * 1000.0f + 0.5f);
    Timer->Update();
    Context.sceneTime += seconds;
    Controller->Update();
    Camera->Update();
    Fog->Update();
    // The factor is read after the camera's update, so a picture rendered now shows this frame's
    // fade and not the last one's.
    Fader->ApplyBrightness(Camera->GetFadeFactor());
  }

  // Renders and returns the mean brightness (0 to 255); saves the picture when asked to.
  float Render(const std::string& shot) {
    Ogre::RenderTarget* target = Texture->getBuffer()->getRenderTarget();
    target->update();
    Pixels.assign(static_cast<size_t>(kWidth) * kHeight * 4, 0);
    Ogre::PixelBox box(kWidth, kHeight, 1, Ogre::PF_BYTE_RGBA, Pixels.data());
    target->copyContentsToMemory(box, box);
    const char* folder = std::getenv("ORBIQUA_TEST_SCREENSHOTS");
    if (folder != nullptr && *folder != '\0') {
      // Opaque, as on screen: the fader's blend leaves its own alpha in the target.
      std::vector<Ogre::uint8> opaque = Pixels;
      for (size_t i = 3; i < opaque.size(); i += 4) opaque[i] = 255;
      Ogre::Image image;
      image.loadDynamicImage(opaque.data(), kWidth, kHeight, 1, Ogre::PF_BYTE_RGBA);
      image.save(std::string(folder) + "/" + shot + ".png");
    }
    double sum = 0.0;
    // Alpha is left out of the mean: a pixel of (200, 100, 0) counts as 100.
    for (size_t i = 0; i < Pixels.size(); i += 4) sum += (Pixels[i] + Pixels[i + 1] + Pixels[i + 2]) / 3.0;
    return static_cast<float>(sum / (kWidth * kHeight));
  }

  // How much two pictures differ: the mean absolute difference of their channels.
  static float Difference(const std::vector<Ogre::uint8>& a, const std::vector<Ogre::uint8>& b) {
    // Both pictures must have the same size and must not be empty, since a's size sets the loop
    // and the divisor. Alpha counts as a channel: a change of 20 in red, green and blue alone
    // gives 15.
    double sum = 0.0;
    for (size_t i = 0; i < a.size(); ++i) sum += std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i]));
    return static_cast<float>(sum / a.size());
  }

  std::string Folder;
  unsigned long Milliseconds = 0;
  std::unique_ptr<CGlobalTimer> Timer;
  TuningControl Tuning;
  Ogre::SceneManager* Scene = nullptr;
  Ogre::TexturePtr Texture;
  Ogre::Camera* EngineCamera = nullptr;
  std::unique_ptr<CFader> Fader;
  std::unique_ptr<ScaleController> Controller;
  // Holds plain pointers to members and engine objects, valid from Start on.
  TContext Context;
  std::unique_ptr<CFogRanges> Fog;
  std::unique_ptr<AtlasControlledCamera> Camera;
  // The last rendered picture, RGBA by rows. Each Render overwrites it, so the test copies the
  // ones it wants to compare.
  std::vector<Ogre::uint8> Pixels;
};

TEST(AutomaticFlightDisplayTest, TheCameraFliesZoomsRollsFadesAndJumpsByItself) {
  FlightPictures pictures;
  pictures.Load("Scale.NumPoints 5");
  const float scales[5] = {1.0f, 0.75f, 0.5f, 0.25f, 0.0f};
  // Altitudes of the default trajectory at the five scales: near planes below them.
  const float altitudes[5] = {172000.0f, 97829.0f, 44605.0f, 12329.0f, 1000.0f};
  // The scale keys use the bare number and the others two digits: k = 0 gives "Scale.1" and "01".
  // For k = 4, at altitude 1000, Near is -1900, Far 42000 and the fog end 20300.
  for (int k = 0; k < 5; ++k) {
    const std::string point = "0" + std::to_string(k + 1);
    pictures.Load("Scale." + std::to_string(k + 1) + " " + std::to_string(scales[k]));
    pictures.Load("Camera.Atlas.ClipPlanes." + point + ".Near " + std::to_string(-1000.0f - 0.9f * altitudes[k]));
    pictures.Load("Camera.Atlas.ClipPlanes." + point + ".Far " + std::to_string(2.0f * altitudes[k] + 40000.0f));
    pictures.Load("Camera.Atlas.WallpaperMode." + point + ".MaxRollAngle 30");
    pictures.Load("Camera.Atlas.WallpaperMode." + point + ".MoveAngleSpeed 0.02");
    pictures.Load("Atmosphere.Scattering." + point + ".Fog.DefaultEnd " + std::to_string(0.3f * altitudes[k] + 20000.0f));
  }
  pictures.Load("Scale.LevelChangeAcceleration 0.004");
  pictures.Load("Camera.Atlas.WallpaperMode.MinDuration 3");
  pictures.Load("Camera.Atlas.WallpaperMode.MaxDuration 5");
  // Equal bounds leave no spread in the count of level changes before the fade.
  pictures.Load("Camera.Atlas.WallpaperMode.NumLevelsTillFadeMin 3");
  pictures.Load("Camera.Atlas.WallpaperMode.NumLevelsTillFadeMax 3");
  pictures.Load("Camera.Atlas.WallpaperMode.ChangeDirMinTime 8");
  pictures.Load("Camera.Atlas.WallpaperMode.ChangeDirMaxTime 10");
  pictures.Start();
  AtlasControlledCamera& camera = *pictures.Camera;
  ScaleController& controller = *pictures.Controller;

  int shot = 0;
  // One counter serves all kinds of picture, so the saved files sort in the order of the flight.
  auto name = [&](const char* what) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "flight-%02d-%s", ++shot, what);
    return std::string(buffer);
  };

  const float step = 0.1f;
  std::size_t level = controller.CurrentLevel;
  int levelChanges = 0;
  float maxRoll = 0.0f;
  float darkest = 255.0f;
  float brightest = 0.0f;
  bool jumped = false;
  std::vector<Ogre::uint8> beforeJump;
  std::vector<Ogre::uint8> afterJump;
  Ogre::Vector3 placeBeforeJump;
  float jumpTime = -1.0f;
  float nextPicture = 0.5f;
  // At most 2400 * 0.1 = 240 s of flight. After the jump the loop runs 4 s more, leaving time for
  // the view to fade in again.
  for (int frame = 0; frame < 2400 && !(jumped && pictures.Context.sceneTime > jumpTime + 4.0f); ++frame) {
    // Taken before the frame runs: in the frame of the jump the heading is already the new one,
    // and this still holds the old place.
    const Ogre::Vector3 place = camera.Heading.zAxis();
    const float fadeBefore = camera.GetFadeFactor();
    pictures.Frame(step);
    const float t = pictures.Context.sceneTime;
    maxRoll = std::max(maxRoll, std::fabs(camera.Roll));
    if (controller.CurrentLevel != level) {
      level = controller.CurrentLevel;
      ++levelChanges;
      // A level change made in the same frame as the jump is left to the black picture below: with
      // t = 60, a FadeStart of 60 is not below 59.95.
      if (camera.FadeStart < t - 0.5f * step) {
        brightest = std::max(brightest, pictures.Render(name("level-change")));
      }
    }
    // FadeStart above zero is taken as the sign of the jump. The continue keeps the black frame
    // out of the periodic pictures; one that is due comes a frame later.
    if (!jumped && camera.FadeStart > 0.0f) {
      jumped = true;
      jumpTime = t;
      placeBeforeJump = place;
      darkest = pictures.Render(name("black-at-jump"));
      continue;
    }
    // Catches the one frame in which the fade falls through 0.6, say from 0.62 to 0.55, while the
    // globe is still bright enough to compare.
    if (!jumped && t > 2.0f && fadeBefore > 0.6f && camera.GetFadeFactor() <= 0.6f) {
      pictures.Render(name("fading-out"));
      beforeJump = pictures.Pixels;
    }
    // The empty check limits this to the first fully bright frame after the jump.
    if (jumped && afterJump.empty() && camera.GetFadeFactor() >= 1.0f) {
      brightest = std::max(brightest, pictures.Render(name("after-jump")));
      afterJump = pictures.Pixels;
    }
    if (t >= nextPicture) {
      // Stepping from the due time and not from t keeps the pictures at 0.5, 6.5, 12.5 s and so
      // on, without drift.
      nextPicture += 6.0f;
      const float mean = pictures.Render(name(controller.IsTransitionRunning() ? "zooming" : "flying"));
      if (camera.GetFadeFactor() >= 1.0f) brightest = std::max(brightest, mean);
    }
  }

  EXPECT_GE(levelChanges, 3) << "zoom levels change by themselves";
  EXPECT_GT(maxRoll, 0.02f) << "the camera rolls";
  ASSERT_TRUE(jumped) << "no fade and jump within the flight";
  // Rounding can push the dot product of unit vectors past 1, where acos gives NaN, hence the
  // clamp. The limit of 0.05 radians is about 2.9 degrees.
  EXPECT_GT(std::acos(std::clamp(placeBeforeJump.dotProduct(camera.Heading.zAxis()), -1.0f, 1.0f)), 0.05f);
  EXPECT_LT(darkest, 3.0f) << "black at the jump";
  EXPECT_GT(brightest, 20.0f) << "the globe shows";
  // These stop the test before Difference would divide by a size of zero.
  ASSERT_FALSE(beforeJump.empty());
  ASSERT_FALSE(afterJump.empty());
  EXPECT_GT(FlightPictures::Difference(beforeJump, afterJump), 5.0f) << "a new place after the jump";
}

}  // namespace
