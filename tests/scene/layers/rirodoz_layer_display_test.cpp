// The wonders layer on small packs written by the test and the template materials of
// "Resources.dat": each building material takes its template once however many buildings
// share it, the batched buildings hide their own entities, the foam never writes depth, a
// building without meshes is left out, damaged airplanes leave the buildings and the ships
// standing, the airplanes flash their lights over the night side, each airplane is in the
// object picker once, a ship's light map is found beside its diffuse map (black without), and
// a wonder a few pixels wide draws a small share of its triangles while a close one draws all;
// a wonder of several textures draws every part at one level of detail, and every part of
// every built wonder is in the batches.
#include "scene/layers/rirodoz_layer.h"

#include "engine/base_application.h"
#include "engine/diagnostics/pipeline_statistics.h"
#include "engine/materials/material_utilities.h"
#include "engine/picking/object_picker.h"
#include "engine/tuning/tuning_control.h"
#include "engine/utilities/engine_utilities.h"
#include "scene/airplanes/dispatcher.h"
#include "scene/airplanes/plane.h"
#include "scene/airplanes/plane_group.h"
#include "scene/airplanes/planes.h"
#include "scene/entities/animated_entity_manager.h"
#include "scene/ships/ship_control.h"
#include "services/context/context.h"
#include "services/scene_pack/scene_pack_contract.h"
#include "sky/effects/lighting_effect.h"
#include "support/headless_engine.h"
#include "support/pretty_function.h"
#include "support/scene_pack_writer.h"
#include "services/time/global_timer.h"
#include "tests/engine/test_engine.h"
#include "tests/scene/entities/entity_fixture.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreHardwarePixelBuffer.h>
#include <OgreImage.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreRenderTexture.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>
#include <OgreViewport.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using test_support::PackTranslation;
using test_support::AddQuadObject;
using test_support::ScenePackWriter;

// The layer with its packs in a scratch folder.
class FixtureLayer : public RirodozLayer {
 public:
  FixtureLayer(const TContext* context, const std::string& folder) : RirodozLayer(context) {
    m_BuildingsPack = folder + "/Rirodoz.SSS";
    m_PlanesPack = folder + "/planes.SSS";
    m_ShipsPack = folder + "/ships.SSS";
    m_PoleStarsPack = folder + "/Pole_stars.SSS";
  }
};

class RirodozLayerTest : public ::testing::Test {
 protected:
  RirodozLayerTest() : engine_(test_engine::Get()), folder_(test_support::MakeScratchFolder("rirodoz-layer")) {
    // The pack's generic templates, as the scene root makes them.
    if (!Ogre::MaterialManager::getSingleton().resourceExists("Diffuse", "General")) {
      CloneMaterial("EarthDiffuse", "Diffuse", "General");
    }
    context_.tuning = &tuning_;
    context_.sceneManager = engine_.Scene;
    context_.lighting = &lighting_;
  }
  ~RirodozLayerTest() override {
    // The engine serves every display test of this program: take this test's scene out again.
    for (const char* name : {"bb2_Sun01", "wonders camera node"}) {
      if (engine_.Scene->hasSceneNode(name)) DestroySceneNode(engine_.Scene->getSceneNode(name));
    }
    if (camera_ != nullptr) engine_.Scene->destroyCamera(camera_);
    std::filesystem::remove_all(folder_);
  }

  // The airplane pack: one jet with a red, a white and a green light, and the sky's sun to
  // the east of the meridian 0 (west of the meridian 5 lies the night); a camera far out over
  // latitude 0, longitude 0 looks at the globe, half of it in the night.
  // The lights' names start with `lights` ("bb2_" makes them face the camera).
  void PrepareAirplanes(const std::string& lights = "bb") {
    entity_test::MakeShade("JetBody", Ogre::ColourValue(0.9f, 0.9f, 0.9f));
    entity_test::MakeShade("Glow07", Ogre::ColourValue(1.0f, 0.2f, 0.2f));
    test_support::ScenePackWriter pack;
    const std::string jet = "Plane_Jet_01";
    AddQuadObject(pack, jet, "JetBody", 0);
    AddQuadObject(pack, lights + "RedLight" + jet, "Glow07", -1, jet);
    AddQuadObject(pack, lights + "WhiteLight" + jet, "Glow07", 0, jet);
    AddQuadObject(pack, lights + "GreenLight" + jet, "Glow07", 1, jet);
    ASSERT_TRUE(pack.WriteTo(folder_ + "/planes.SSS"));
    engine_.Scene->getRootSceneNode()->createChildSceneNode("bb2_Sun01", entity_test::OnGlobe(0.0f, 95.0f, 3e8f));

    camera_ = engine_.Scene->createCamera("wonders camera");
    camera_->setNearClipDistance(100.0f);
    camera_->setFarClipDistance(200000.0f);
    engine_.Scene->getRootSceneNode()->createChildSceneNode("wonders camera node")->attachObject(camera_);
    entity_test::Aim(camera_, entity_test::OnGlobe(0.0f, 0.0f, 60000.0f), Ogre::Vector3::ZERO);
    context_.camera = camera_;

    ASSERT_TRUE(tuning_.Load("values.txt"));
    entity_test::SetTuning(tuning_, "Atmosphere.NightLight.BorderlineStart", 0.0f);
    entity_test::SetTuning(tuning_, "Atmosphere.NightLight.BorderlineWidth", 0.2f);
    ProgramRandom().seed(26);
    std::srand(26);
    ReleaseDispatcher();
  }

  // A render target of `width` x `height` named `name`, seen by a camera of its own with the
  // vertical field of view `fovY` (degrees) that the context takes as the scene's.
  Ogre::RenderTarget* MakeCameraTarget(const std::string& name, int width, int height, float fovY) {
    targetTexture_ = Ogre::TextureManager::getSingleton().createManual(
        name, "General", Ogre::TEX_TYPE_2D, width, height, 0, Ogre::PF_BYTE_RGBA, Ogre::TU_RENDERTARGET);
    Ogre::RenderTarget* target = targetTexture_->getBuffer()->getRenderTarget();
    camera_ = engine_.Scene->createCamera("wonders camera");
    camera_->setNearClipDistance(1.0f);
    camera_->setFarClipDistance(200000.0f);
    camera_->setFOVy(Ogre::Degree(fovY));
    camera_->setAspectRatio(static_cast<float>(width) / height);
    engine_.Scene->getRootSceneNode()->createChildSceneNode("wonders camera node")->attachObject(camera_);
    target->addViewport(camera_)->setOverlaysEnabled(false);
    context_.camera = camera_;
    return target;
  }
  // Takes a target of MakeCameraTarget away again.
  void RemoveCameraTarget(Ogre::RenderTarget* target) {
    target->removeAllViewports();
    Ogre::TextureManager::getSingleton().remove(targetTexture_);
    targetTexture_.reset();
  }

  test_engine::Engine& engine_;
  std::string folder_;
  TuningControl tuning_;
  CLightingEffect lighting_{&tuning_};
  TContext context_;
  Ogre::Camera* camera_ = nullptr;
  Ogre::TexturePtr targetTexture_;
  // The clock the airplanes fly and flash by: each frame moves it on by its Delta.
  CGlobalTimer timer_{[] { return 0ul; }, [] {}};
};

TEST_F(RirodozLayerTest, SharedBuildingMaterialsAreClonedOnceAndTheBatchedBuildingsHide) {
  ScenePackWriter pack;
  for (const char* material : {"Stone", "Build_Foam", "Glass"}) {
    ScenePack::Material& m = pack.AddMaterial(material);
    ScenePackWriter::AddTextureMap(m, "Diffuse", {});
  }
  AddQuadObject(pack, "MB_Tower", "Stone", 0);
  AddQuadObject(pack, "MB_Wall", "Stone", 2);
  AddQuadObject(pack, "MB_Pier", "Build_Foam", 4);
  AddQuadObject(pack, "Dome", "Glass", 6);
  ASSERT_TRUE(pack.WriteTo(folder_ + "/Rirodoz.SSS"));

  FixtureLayer layer(&context_, folder_);
  layer.Load();
  ASSERT_TRUE(layer.m_bLoaded);

  // Handed to the lighting once each, whatever the number of buildings that use them.
  const auto& lit = lighting_.GetMaterials();
  for (const char* name : {"Stone", "Build_Foam", "Glass"}) {
    SCOPED_TRACE(name);
    const Ogre::MaterialPtr material = FindMaterial(name);
    ASSERT_TRUE(material);
    EXPECT_EQ(std::count(lit.begin(), lit.end(), material), 1);
    EXPECT_EQ(layer.GetMaterialSet().count(material), 1u);
    // The template's program, blended with alpha by the bump-factor link.
    Ogre::Pass* pass = FirstPass(material);
    ASSERT_NE(pass, nullptr);
    ASSERT_TRUE(pass->hasFragmentProgram());
    EXPECT_EQ(pass->getFragmentProgramName(), "Orbiqua/ObjectFP");
    EXPECT_EQ(pass->getSourceBlendFactor(), Ogre::SBF_SOURCE_ALPHA);
  }
  EXPECT_FALSE(FirstPass(FindMaterial("Build_Foam"))->getDepthWriteEnabled());
  EXPECT_TRUE(FirstPass(FindMaterial("Stone"))->getDepthWriteEnabled());

  // "MB_" buildings go into the batches; the others stand as they are.
  ASSERT_NE(layer.GetBuildings(), nullptr);
  EXPECT_FALSE(engine_.Scene->hasEntity("MB_Tower") && engine_.Scene->getEntity("MB_Tower")->isVisible());
  ASSERT_TRUE(engine_.Scene->hasEntity("Dome"));
  EXPECT_TRUE(engine_.Scene->getEntity("Dome")->isVisible());
  EXPECT_FALSE(layer.GetBuildings()->CollectMaterials().empty());
}

TEST_F(RirodozLayerTest, DamagedAirplanesLeaveTheBuildingsAndTheShipsStanding) {
  ScenePackWriter buildings;
  ScenePackWriter::AddTextureMap(buildings.AddMaterial("Marble"), "Diffuse", {});
  AddQuadObject(buildings, "MB_Temple", "Marble", 0);
  ASSERT_TRUE(buildings.WriteTo(folder_ + "/Rirodoz.SSS"));
  std::ofstream(folder_ + "/planes.SSS", std::ios::binary) << std::string("\x1a\x07\x0a\x05Plane", 9);

  engine_.Log.Clear();
  FixtureLayer layer(&context_, folder_);
  layer.Load();
  ASSERT_TRUE(layer.m_bLoaded);
  const std::string failure =
      test_support::PrettyFunction("void RirodozLayer::LoadPart(const char*, const std::function<void()>&)") +
      ": The airplanes of the layer WorldRirodoz failed to load and are left out: ";
  EXPECT_TRUE(engine_.Log.HasPrefix(failure));
  EXPECT_TRUE(FindMaterial("Marble"));
  EXPECT_NE(layer.GetBuildings(), nullptr);
  EXPECT_NE(layer.GetShips(), nullptr);
  // The frames go on with what loaded.
  for (int frame = 0; frame < 3; ++frame) layer.Update();
}

TEST_F(RirodozLayerTest, AirplanesFlashTheirLightsOverTheNightSideAndShowNoneByDay) {
  PrepareAirplanes();
  timer_.Delta = 1.0f;  // the warm-up spreads the airplanes over their flights
  FixtureLayer layer(&context_, folder_);
  layer.Load();
  ASSERT_TRUE(layer.m_bLoaded);
  ASSERT_NE(layer.GetPlanes(), nullptr);
  ASSERT_EQ(layer.GetPlanes()->groups.size(), 1u);

  // Two flash cycles of the layer's frames, a quarter of a second each.
  const Ogre::Vector3 sun = entity_test::OnGlobe(0.0f, 95.0f, 1.0f);
  size_t night = 0, day = 0, redOn = 0, redOff = 0, whiteOn = 0, glowOn = 0;
  for (int frame = 0; frame < 24; ++frame) {
    timer_.Delta = 0.25f;
    layer.Update();
    for (const auto& plane : layer.GetPlanes()->groups.front()->airplanes) {
      if (!plane->flying) continue;
      ASSERT_EQ(plane->redLights.size(), 1u);
      ASSERT_EQ(plane->whiteLights.size(), 1u);
      ASSERT_EQ(plane->glowLights.size(), 3u);  // the red, the white and the green one
      const Ogre::Vector3 up = plane->node->getPosition().normalisedCopy();
      const float alpha = plane->GetAlpha(plane->node->getPosition());
      const bool red = plane->redLights[0]->isVisible(), white = plane->whiteLights[0]->isVisible();
      const bool green = plane->glowLights[2]->isVisible();
      if (up.dotProduct(sun) > 0.25f) {
        ++day;
        EXPECT_FALSE(red || white || green) << plane->node->getName();
      } else if (up.dotProduct(sun) < -0.05f && alpha > 0.1f) {
        ++night;
        EXPECT_TRUE(green) << plane->node->getName();
        EXPECT_FALSE(red && white) << plane->node->getName();
        redOn += red ? 1 : 0;
        redOff += red ? 0 : 1;
        whiteOn += white ? 1 : 0;
        glowOn += green ? 1 : 0;
      }
    }
  }
  EXPECT_GT(day, 0u);
  ASSERT_GT(night, 0u);
  // The red beacons and the white strobes blink; the glow lights shine steadily.
  EXPECT_GT(redOn, 0u);
  EXPECT_GT(redOff, 0u);
  EXPECT_GT(whiteOn, 0u);
  EXPECT_EQ(glowOn, night);
}

// The airplanes' lights face the camera while they shine; a dark one is left as it is (it
// is turned again in the frame it shines).
TEST_F(RirodozLayerTest, OnlyTheAirplaneLightsThatShineAreTurnedTowardsTheCamera) {
  PrepareAirplanes("bb2_");
  timer_.Delta = 1.0f;
  FixtureLayer layer(&context_, folder_);
  layer.Load();
  ASSERT_TRUE(layer.m_bLoaded);
  const std::vector<TBillBoardEntry>& entries = layer.GetLightBillboards().Entries;
  ASSERT_FALSE(entries.empty());
  size_t turned = 0, left = 0;
  for (int frame = 0; frame < 12; ++frame) {
    std::vector<Ogre::Quaternion> before;
    for (const TBillBoardEntry& entry : entries) before.push_back(entry.Node->getOrientation());
    timer_.Delta = 0.25f;
    layer.Update();
    for (size_t i = 0; i < entries.size(); ++i) {
      const TBillBoardEntry& entry = entries[i];
      bool shines = false;
      for (const Ogre::MovableObject* object : entry.Node->getAttachedObjects()) shines = shines || object->getVisible();
      if (shines) {
        const Ogre::Vector3 toCamera =
            (entry.Target->_getDerivedPosition() - entry.Node->_getDerivedPosition()).normalisedCopy();
        EXPECT_GT((entry.Node->getOrientation() * Ogre::Vector3::NEGATIVE_UNIT_Y).dotProduct(toCamera), 0.999f)
            << entry.Node->getName();
        ++turned;
      } else {
        EXPECT_EQ(entry.Node->getOrientation(), before[i]) << entry.Node->getName();
        ++left;
      }
    }
  }
  EXPECT_GT(turned, 0u);
  EXPECT_GT(left, 0u);
}

TEST_F(RirodozLayerTest, EveryAirplaneIsInTheObjectPickerOnceAndLeavesItWithTheLayer) {
  PrepareAirplanes();
  CObjectPicker picker(&tuning_, engine_.Scene);
  context_.picker = &picker;
  const auto airplanesInPicker = [&picker](const CPlane* plane) {
    size_t n = 0;
    for (const auto& object : picker.Objects()) n += object.get() == plane ? 1 : 0;
    return n;
  };
  const auto pickedAirplanes = [&picker] {
    size_t n = 0;
    for (const auto& object : picker.Objects()) n += dynamic_cast<const CPlane*>(object.get()) != nullptr ? 1 : 0;
    return n;
  };
  {
    timer_.Delta = 1.0f;
    FixtureLayer layer(&context_, folder_);
    layer.Load();
    ASSERT_TRUE(layer.m_bLoaded);
    ASSERT_NE(layer.GetPlanes(), nullptr);
    // The model and the copies the warm-up made.
    size_t airplanes = 0;
    for (const auto& group : layer.GetPlanes()->groups) {
      for (const auto& plane : group->airplanes) {
        ++airplanes;
        EXPECT_EQ(airplanesInPicker(plane.get()), 1u) << plane->node->getName();
      }
    }
    EXPECT_GT(airplanes, 1u);
    EXPECT_EQ(pickedAirplanes(), airplanes);
  }
  EXPECT_EQ(pickedAirplanes(), 0u);
  context_.picker = nullptr;
}

TEST_F(RirodozLayerTest, ABuildingWithoutMeshesIsLeftOutAndTheOthersAreBatched) {
  ScenePackWriter pack;
  ScenePackWriter::AddTextureMap(pack.AddMaterial("Sandstone"), "Diffuse", {});
  AddQuadObject(pack, "MB_Gate", "Sandstone", 0);
  pack.AddGeomObject("MB_Nothing", PackTranslation(2, 0, 0)).add_meshframe()->set_time(0);
  AddQuadObject(pack, "MB_Column", "Sandstone", 4);
  ASSERT_TRUE(pack.WriteTo(folder_ + "/Rirodoz.SSS"));

  engine_.Log.Clear();
  FixtureLayer layer(&context_, folder_);
  layer.Load();
  ASSERT_TRUE(layer.m_bLoaded);
  ASSERT_TRUE(engine_.Scene->hasEntity("MB_Nothing"));
  ASSERT_NE(layer.GetBuildings(), nullptr);
  EXPECT_EQ(layer.GetBuildings()->AddedCount(), 2u);
  EXPECT_FALSE(layer.GetBuildings()->CollectMaterials().empty());
  EXPECT_EQ(engine_.Log.Count(test_support::PrettyFunction("virtual void EarthEntitiesManager::AddEntity(Ogre::Entity*)") +
                              ": Entity \"MB_Nothing\" has no sub-entities and is left out."),
            1u);
  EXPECT_FALSE(engine_.Log.HasPrefix(
      test_support::PrettyFunction("void RirodozLayer::LoadPart(const char*, const std::function<void()>&)") +
      ": The buildings of the layer WorldRirodoz failed to load"));
  layer.Update();
}

TEST_F(RirodozLayerTest, AShipTakesTheLightMapBesideItsDiffuseMapAndOtherwiseStaysBlack) {
  // The maps as files of a resource folder: the hull's diffuse map has a light map beside
  // it, the deck's has none.
  for (const char* name : {"Hull.png", "Hull_Light.png", "Deck.png"}) {
    Ogre::Image image;
    image.create(Ogre::PF_BYTE_RGB, 2, 2);
    image.save(folder_ + "/" + name);
  }
  Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
  groups.addResourceLocation(folder_, "FileSystem", "ShipMapsTest");
  groups.initialiseResourceGroup("ShipMapsTest");
  ScenePackWriter pack;
  ScenePackWriter::AddTextureMap(pack.AddMaterial("ShipHull"), "Diffuse", {"Hull.png"});
  ScenePackWriter::AddTextureMap(pack.AddMaterial("ShipDeck"), "Diffuse", {"Deck.png"});
  AddQuadObject(pack, "Ship01", "ShipHull", 0);
  AddQuadObject(pack, "Ship02", "ShipDeck", 4);
  ASSERT_TRUE(pack.WriteTo(folder_ + "/ships.SSS"));

  {
    FixtureLayer layer(&context_, folder_);
    layer.Load();
    ASSERT_TRUE(layer.m_bLoaded);
    ASSERT_NE(layer.GetShips(), nullptr);
    const auto lightmapOf = [](const char* material) {
      Ogre::Pass* pass = FirstPass(FindMaterial(material));
      Ogre::TextureUnitState* unit = pass != nullptr ? pass->getTextureUnitState("Lightmap") : nullptr;
      return unit != nullptr ? unit->getTextureName() : std::string("(no unit)");
    };
    EXPECT_EQ(lightmapOf("ShipHull"), "Hull_Light.png");
    // No light map of its own: black, never a unit without a texture.
    EXPECT_EQ(lightmapOf("ShipDeck"), "sky_black.png");
  }
  groups.destroyResourceGroup("ShipMapsTest");
}

// The wonders' levels of detail through the layer: a fine wonder (a dome of 9,216 triangles)
// seen from the camera at several sizes on the screen. Close up the batch draws every one of
// its triangles, unreduced; a few pixels wide, a small share of them, and the GL shades a
// small share of the vertices for the buildings' group.
TEST_F(RirodozLayerTest, AWonderAFewPixelsWideDrawsFewOfItsVerticesAndACloseOneAllOfThem) {
  constexpr int kWidth = 320, kHeight = 240;
  constexpr float kFovY = 40.0f;
  ScenePackWriter pack;
  ScenePackWriter::AddTextureMap(pack.AddMaterial("Marble"), "Diffuse", {});
  const entity_test::TMeshData dome = entity_test::Sphere(100.0f, 48, 96);
  std::vector<float> floats;
  for (size_t v = 0; v < dome.positions.size(); ++v) {
    const Ogre::Vector3& p = dome.positions[v];
    const Ogre::Vector3& n = dome.normals[v];
    floats.insert(floats.end(), {p.x, p.y, p.z, n.x, n.y, n.z, 0.5f + p.x / 200.0f, 0.5f + p.z / 200.0f});
  }
  const Ogre::Vector3 place = entity_test::OnGlobe(0.0f, 0.0f, 18700.0f);
  ScenePackWriter::AddMesh(pack.AddGeomObject("MB_Dome", PackTranslation(place.x, place.y, place.z)), 0, "Marble",
                           0x112, static_cast<int>(dome.positions.size()), floats, dome.indices);
  ASSERT_TRUE(pack.WriteTo(folder_ + "/Rirodoz.SSS"));
  const size_t full = dome.indices.size() / 3;

  Ogre::RenderTarget* target = MakeCameraTarget("wonders detail target", kWidth, kHeight, kFovY);

  {
    FixtureLayer layer(&context_, folder_);
    layer.Load();
    ASSERT_TRUE(layer.m_bLoaded);
    AnimatedEntityManager* buildings = layer.GetBuildings();
    ASSERT_NE(buildings, nullptr);
    ASSERT_TRUE(buildings->FinishDetail(true));
    ASSERT_EQ(buildings->Batches().size(), 1u);
    ASSERT_EQ(buildings->Batches()[0].size(), 1u);
    const EntityRecord& record = buildings->Batches()[0][0];
    EXPECT_EQ(record.coarse.size(), 3u);
    const float radius = record.worldBounds.getHalfSize().length();
    const float focal = 0.5f * kHeight / std::tan(Ogre::Degree(kFovY / 2.0f).valueRadians());

    const struct {
      float Pixels;
      double MostTriangles;  // share of the full mesh
      double FewestTriangles;
    } cases[] = {{400.0f, 1.0, 1.0}, {40.0f, 1.0, 1.0}, {20.0f, 0.35, 0.2}, {8.0f, 0.14, 0.05}, {2.0f, 0.05, 0.0}};
    double closeVertices = 0.0;
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.Pixels << " pixels");
      // From above, the dome `c.Pixels` across on the screen.
      const float distance = 2.0f * radius * focal / c.Pixels;
      entity_test::Aim(camera_, place + place.normalisedCopy() * distance, place);
      layer.Update();
      EXPECT_NEAR(record.screenPixels, c.Pixels, 0.01f * c.Pixels);
      EXPECT_LE(buildings->TriangleCount(), static_cast<size_t>(c.MostTriangles * full));
      EXPECT_GE(buildings->TriangleCount(), static_cast<size_t>(c.FewestTriangles * full));
      EXPECT_GT(buildings->TriangleCount(), 0u);

      PipelineStatistics statistics;
      engine_.Scene->addRenderQueueListener(&statistics);
      statistics.Counting = true;
      target->update();
      statistics.Counting = false;
      engine_.Scene->removeRenderQueueListener(&statistics);
      const double vertices = static_cast<double>(statistics.Groups[56].Vertices);
      if (c.Pixels == 400.0f) {
        closeVertices = vertices;
        EXPECT_GE(vertices, static_cast<double>(dome.positions.size()));
      } else {
        EXPECT_LE(vertices, closeVertices * (c.MostTriangles + 0.02));
      }
    }
  }
  RemoveCameraTarget(target);
}

}  // namespace

// A wonder of two parts, one mesh per texture as the built ones are (a dome of marble and a
// gilt ball on it): each part is in a batch of its material and drawn whole close up, and at
// every size on the screen both draw at the same level of detail.
TEST_F(RirodozLayerTest, EachPartOfAWonderOfSeveralTexturesIsDrawnAtTheLevelOfTheOthers) {
  constexpr int kWidth = 320, kHeight = 240;
  constexpr float kFovY = 40.0f;
  ScenePackWriter pack;
  ScenePackWriter::AddTextureMap(pack.AddMaterial("Marble"), "Diffuse", {});
  ScenePackWriter::AddTextureMap(pack.AddMaterial("Gold"), "Diffuse", {});
  const Ogre::Vector3 place = entity_test::OnGlobe(10.0f, 20.0f, 18700.0f);
  ScenePack::GeomObject& temple = pack.AddGeomObject("MB_Temple", PackTranslation(place.x, place.y, place.z));
  size_t full = 0;
  const struct {
    const char* Material;
    float Radius;
    float Height;
    int Rings;
  } parts[] = {{"Marble", 100.0f, 0.0f, 48}, {"Gold", 30.0f, 110.0f, 24}};
  for (const auto& part : parts) {
    const entity_test::TMeshData shape = entity_test::Sphere(part.Radius, part.Rings, 2 * part.Rings);
    std::vector<float> floats;
    for (size_t v = 0; v < shape.positions.size(); ++v) {
      const Ogre::Vector3 p = shape.positions[v] + Ogre::Vector3(0.0f, 0.0f, part.Height);
      const Ogre::Vector3& n = shape.normals[v];
      floats.insert(floats.end(), {p.x, p.y, p.z, n.x, n.y, n.z, 0.5f + p.x / 200.0f, 0.5f + p.z / 200.0f});
    }
    ScenePackWriter::AddMesh(temple, 0, part.Material, 0x112, static_cast<int>(shape.positions.size()), floats,
                             shape.indices);
    full += shape.indices.size() / 3;
  }
  // One frame of both meshes, as the content's converters write a model.
  for (int f = 1; f < temple.meshframe_size(); ++f) {
    for (const ScenePack::Mesh& mesh : temple.meshframe(f).mesh()) *temple.mutable_meshframe(0)->add_mesh() = mesh;
  }
  temple.mutable_meshframe()->DeleteSubrange(1, temple.meshframe_size() - 1);
  ASSERT_TRUE(pack.WriteTo(folder_ + "/Rirodoz.SSS"));

  Ogre::RenderTarget* target = MakeCameraTarget("wonder parts target", kWidth, kHeight, kFovY);

  {
    FixtureLayer layer(&context_, folder_);
    layer.Load();
    ASSERT_TRUE(layer.m_bLoaded);
    AnimatedEntityManager* buildings = layer.GetBuildings();
    ASSERT_NE(buildings, nullptr);
    ASSERT_TRUE(buildings->FinishDetail(true));
    // A batch of each material, each holding one part.
    ASSERT_EQ(buildings->Batches().size(), 2u);
    ASSERT_EQ(buildings->CollectMaterials().size(), 2u);
    std::vector<const EntityRecord*> records;
    for (const std::vector<EntityRecord>& batch : buildings->Batches()) {
      ASSERT_EQ(batch.size(), 1u);
      records.push_back(&batch[0]);
    }
    EXPECT_NE(records[0]->subEntity, records[1]->subEntity);
    for (const EntityRecord* record : records) {
      ASSERT_EQ(record->coarse.size(), 3u);
      for (size_t k = 0; k < 3; ++k) EXPECT_EQ(record->coarse[k].BelowPixels, records[0]->coarse[k].BelowPixels);
    }
    // Which list a record draws: 0 for every triangle, 1 .. 3 for the coarse ones.
    auto levelOf = [](const EntityRecord& record) {
      const EntityRecord::TIndexList* drawn = &CDetailLevels::IndicesFor(record, 0);
      for (size_t k = 0; k < record.coarse.size(); ++k) {
        if (drawn == &record.coarse[k].Indices) return k + 1;
      }
      return size_t{0};
    };
    const float radius = records[0]->worldBounds.getHalfSize().length();
    const float focal = 0.5f * kHeight / std::tan(Ogre::Degree(kFovY / 2.0f).valueRadians());
    std::set<size_t> levelsSeen;
    for (float pixels : {400.0f, 40.0f, 20.0f, 8.0f, 2.0f}) {
      SCOPED_TRACE(testing::Message() << pixels << " pixels");
      const float distance = 2.0f * radius * focal / pixels;
      entity_test::Aim(camera_, place + place.normalisedCopy() * distance, place);
      layer.Update();
      for (Ogre::Entity* batch : buildings->BatchEntities()[0]) EXPECT_TRUE(batch->isVisible()) << batch->getName();
      EXPECT_EQ(records[0]->screenPixels, records[1]->screenPixels);
      EXPECT_EQ(levelOf(*records[0]), levelOf(*records[1]));
      levelsSeen.insert(levelOf(*records[0]));
      if (pixels == 400.0f) {
        EXPECT_EQ(buildings->TriangleCount(), full);
      }
    }
    EXPECT_EQ(levelsSeen.size(), 4u);
  }
  RemoveCameraTarget(target);
}

namespace {

// The objects of the built wonders' pack by place (a turning landmark's still base and its
// turning part stand at one place): the number of their meshes (one per material part) and
// their triangles.
struct TBuiltWonder {
  std::string Names;
  Ogre::Vector3 Place;
  std::vector<std::pair<std::string, size_t>> Objects;  // name, triangles
  size_t Meshes = 0;
  size_t Batched = 0;
};

std::vector<TBuiltWonder> ReadBuiltWonders(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ScenePack::Scene scene;
  std::vector<TBuiltWonder> wonders;
  if (!scene.ParseFromString(bytes)) return wonders;
  for (const ScenePack::GeomObject& object : scene.geomobject()) {
    const std::string& name = object.object().name();
    if ((name.rfind("MB_", 0) != 0 && name.rfind("Rotation_", 0) != 0) || object.meshframe_size() == 0 ||
        object.object().matrixframe_size() == 0) {
      continue;
    }
    // The pack's matrices hold row r, column c at 4c + r: the translation at 12 .. 14.
    const auto& m = object.object().matrixframe(0).matrix().values();
    const Ogre::Vector3 place(m.Get(12), m.Get(13), m.Get(14));
    auto at = std::find_if(wonders.begin(), wonders.end(),
                           [&](const TBuiltWonder& w) { return w.Place.distance(place) < 1.0f; });
    if (at == wonders.end()) {
      at = wonders.insert(wonders.end(), TBuiltWonder{});
      at->Place = place;
    }
    at->Names += (at->Names.empty() ? "" : "+") + name;
    size_t triangles = 0;
    for (const ScenePack::Mesh& mesh : object.meshframe(0).mesh()) {
      ++at->Meshes;
      triangles += static_cast<size_t>(mesh.numindices()) / 3;
    }
    at->Objects.emplace_back(name, triangles);
  }
  return wonders;
}

// The layer on the built wonders' pack (the other parts' packs are missing: left out).
class BuiltWondersLayer : public RirodozLayer {
 public:
  BuiltWondersLayer(const TContext* context, const std::string& pack, const std::string& folder)
      : RirodozLayer(context) {
    m_BuildingsPack = pack;
    m_PlanesPack = folder + "/planes.SSS";
    m_ShipsPack = folder + "/ships.SSS";
    m_PoleStarsPack = folder + "/Pole_stars.SSS";
  }
};

}  // namespace

// Every built wonder, as the layer batches it: each of its material parts (a model of several
// meshes, one per texture) is in the batches with every triangle of it, not only its first,
// and the parts of one model have the same levels of detail.
TEST_F(RirodozLayerTest, EveryMaterialPartOfEveryBuiltWonderIsInTheBatches) {
  const std::string pack = std::string(ORBIQUA_BIN_DIR) + "/../content/Resources/Rirodoz.SSS";
  if (!std::filesystem::exists(pack)) GTEST_SKIP() << "no built content: run content/build-content.sh";
  std::vector<TBuiltWonder> wonders = ReadBuiltWonders(pack);
  ASSERT_GE(wonders.size(), 20u);
  {
    BuiltWondersLayer layer(&context_, pack, folder_);
    layer.Load();
    ASSERT_TRUE(layer.m_bLoaded);
    AnimatedEntityManager* buildings = layer.GetBuildings();
    ASSERT_NE(buildings, nullptr);
    ASSERT_TRUE(buildings->FinishDetail(true));
    // The records of one model (its parts share its sphere) have the same coarse levels, so
    // that its parts change level together.
    std::vector<const EntityRecord*> first;
    size_t withLevels = 0;
    for (const std::vector<EntityRecord>& batch : buildings->Batches()) {
      for (const EntityRecord& record : batch) {
        if (!record.coarse.empty()) ++withLevels;
        auto sibling = std::find_if(first.begin(), first.end(), [&](const EntityRecord* other) {
          return other->modelCentre.distance(record.modelCentre) < 0.01f && other->modelRadius == record.modelRadius;
        });
        if (sibling == first.end()) {
          first.push_back(&record);
          continue;
        }
        ASSERT_EQ(record.coarse.size(), (*sibling)->coarse.size()) << "a model at " << record.modelCentre;
        for (size_t k = 0; k < record.coarse.size(); ++k) {
          EXPECT_EQ(record.coarse[k].BelowPixels, (*sibling)->coarse[k].BelowPixels) << record.modelCentre;
        }
      }
    }
    // Most parts have them (the few-triangle pyramids and obelisk have none): the comparison
    // above compares levels, not empty lists.
    size_t records = 0;
    for (const std::vector<EntityRecord>& batch : buildings->Batches()) records += batch.size();
    EXPECT_GE(withLevels * 4, records * 3) << withLevels << " of " << records;
    for (const std::vector<EntityRecord>& batch : buildings->Batches()) {
      for (const EntityRecord& record : batch) {
        const Ogre::Vector3 place = record.worldTransform.getTrans();
        auto at = std::find_if(wonders.begin(), wonders.end(),
                               [&](const TBuiltWonder& w) { return w.Place.distance(place) < 1.0f; });
        ASSERT_NE(at, wonders.end()) << "a record at " << place;
        at->Batched += record.lodIndices[0].size() / 3;
      }
    }
    for (const TBuiltWonder& wonder : wonders) {
      // An object the manager cannot merge (another vertex layout) draws on its own, whole.
      size_t expected = 0;
      for (const auto& object : wonder.Objects) {
        const bool own = engine_.Scene->hasEntity(object.first) && engine_.Scene->getEntity(object.first)->isVisible();
        if (!own) expected += object.second;
      }
      EXPECT_EQ(wonder.Batched, expected) << wonder.Names << ": " << wonder.Meshes << " meshes";
    }
  }
}
