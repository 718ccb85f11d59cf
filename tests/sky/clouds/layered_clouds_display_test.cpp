// The cloud stacks: their layers, radii, draw order, fog and constants, and the layer
// count following the tuning while the scene runs.
#include "sky/clouds/layered_clouds.h"

#include "engine/materials/gpu_constants.h"
#include "engine/scene_pack/manual_texture_loader.h"
#include "engine/scene_pack/texture_decoding.h"
#include "services/math/pi.h"
#include "tests/engine/texture_images.h"
#include "tests/sky/sky_objects_fixture.h"

#include <OgreEntity.h>
#include <OgreHardwarePixelBuffer.h>
#include <OgreRenderTexture.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreSceneNode.h>
#include <OgreSubMesh.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<float> FragmentConstant(const Ogre::MaterialPtr& material, const std::string& name) {
  const auto params = material->getTechnique(0)->getPass(0)->getFragmentProgramParameters();
  const TConstantPlace place = FindConstantPlace(params, name);
  std::vector<float> values(place.Size);
  ReadConstant(*params, place, values.data(), values.size());
  return values;
}

std::vector<float> VertexConstant(const Ogre::MaterialPtr& material, const std::string& name) {
  const auto params = material->getTechnique(0)->getPass(0)->getVertexProgramParameters();
  const TConstantPlace place = FindConstantPlace(params, name);
  std::vector<float> values(place.Size);
  ReadConstant(*params, place, values.data(), values.size());
  return values;
}

class LayeredCloudsTest : public sky_objects::SkyObjectsTest {};

TEST_F(LayeredCloudsTest, DefaultStackHasFourLayersWithTheirRadiiColoursAndFog) {
  CLayeredClouds clouds(Context(), scene_->getRootSceneNode(), "Clouds");
  ASSERT_EQ(clouds.Layers().size(), 4u);
  EXPECT_FLOAT_EQ(clouds.Settings().TemplateRadius, 2.0f);
  EXPECT_FALSE(clouds.Settings().Template->getVisible());
  PlaceCamera(Ogre::Vector3(0.0f, 0.0f, 40000.0f));
  ScaleFrame();
  clouds.Update();
  const float radii[] = {19000.0f, 19030.0f, 19060.0f, 19090.0f};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const CLayeredClouds::CLayer& layer = *clouds.Layers()[i];
    EXPECT_FLOAT_EQ(layer.Node()->getScale().x, radii[i] / 2.0f);
    EXPECT_EQ(layer.Entity()->getRenderQueueGroup(), 60);
    EXPECT_EQ(layer.Priority(), 100 + i);
    ASSERT_TRUE(layer.Material());
    EXPECT_EQ(layer.Material()->getName(), layer.Node()->getName());
    EXPECT_EQ(layer.Entity()->getSubEntity(0)->getMaterial(), layer.Material());
    EXPECT_EQ(FragmentConstant(layer.Material(), "diffuseColor"), (std::vector<float>{1, 1, 1, 0.5f}));
    EXPECT_EQ(FragmentConstant(layer.Material(), "bumpFactor"), std::vector<float>{1.0f});
    const float g = 40000.0f - radii[i];
    const std::vector<float> fog = FragmentConstant(layer.Material(), "fogParameters");
    ASSERT_EQ(fog.size(), 4u);
    EXPECT_FLOAT_EQ(fog[0], g);
    EXPECT_FLOAT_EQ(fog[1], 15000.0f + g);
    EXPECT_FLOAT_EQ(fog[2], g);
    EXPECT_FLOAT_EQ(fog[3], g);
    EXPECT_EQ(FragmentConstant(layer.Material(), "channel"), std::vector<float>{static_cast<float>(i & 3)});
    Ogre::Pass* pass = layer.Material()->getTechnique(0)->getPass(0);
    EXPECT_FALSE(pass->getDepthWriteEnabled());
    EXPECT_FALSE(pass->getDepthCheckEnabled());
    EXPECT_EQ(pass->getCullingMode(), Ogre::CULL_ANTICLOCKWISE);
    EXPECT_EQ(pass->getFogMode(), Ogre::FOG_LINEAR);
    EXPECT_FLOAT_EQ(pass->getFogEnd(), 15000.0f + g);
    // Each layer's material is in both effects.
    EXPECT_NE(std::find(lighting_->GetMaterials().begin(), lighting_->GetMaterials().end(), layer.Material()),
              lighting_->GetMaterials().end());
  }
  EXPECT_EQ(scattering_->ObjectMaterials().size(), 4u);
}

// Where a texel of the cloud map below the camera is not much larger than a pixel, the
// layers read it once for each pair of levels, and where it is smaller also without the
// relief; up close they draw the program itself. Between each pair of thresholds they keep
// what they draw. The program drawn takes the layer's and the lighting effect's constants.
TEST_F(LayeredCloudsTest, WhereTheMapsTexelsAreSmallTheLayersReadItFewerTimes) {
  CLayeredClouds clouds(Context(), scene_->getRootSceneNode(), "Clouds");
  ASSERT_EQ(clouds.Layers().size(), 4u);
  Ogre::TexturePtr target = Ogre::TextureManager::getSingleton().createManual(
      "CloudsReadsTarget", "General", Ogre::TEX_TYPE_2D, 1280, 720, 0, Ogre::PF_BYTE_RGBA, Ogre::TU_RENDERTARGET);
  target->getBuffer()->getRenderTarget()->addViewport(camera_);
  camera_->setAspectRatio(1280.0f / 720.0f);
  // The texels across a pixel grow with the distance from the stack's base (19000).
  const float perUnit = clouds.PixelTexels(Ogre::Vector3(0.0f, 0.0f, 20000.0f)) / 1000.0f;
  ASSERT_GT(perUnit, 0.0f);
  ASSERT_GT(lighting_->LightColour.x, 0.0f);
  const struct {
    float Texels;
    TMapReads Reads;
    const char* Suffix;
  } steps[] = {
      {0.3f, TMapReads::Six, ""},       {0.47f, TMapReads::Six, ""},  // not yet paired
      {0.8f, TMapReads::Four, "_paired"}, {1.2f, TMapReads::Four, "_paired"},  // not yet flat
      {2.0f, TMapReads::Two, "_paired_flat"}, {1.2f, TMapReads::Two, "_paired_flat"},  // still flat
      {0.8f, TMapReads::Four, "_paired"}, {0.47f, TMapReads::Four, "_paired"},  // still paired
      {0.3f, TMapReads::Six, ""},       {2.0f, TMapReads::Two, "_paired_flat"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.Texels);
    PlaceCamera(Ogre::Vector3(0.0f, 0.0f, 19000.0f + step.Texels / perUnit));
    ScaleFrame();
    clouds.Update();
    EXPECT_EQ(clouds.Reads(), step.Reads);
    for (const auto& layer : clouds.Layers()) {
      const std::string name = layer->Material()->getTechnique(0)->getPass(0)->getFragmentProgramName();
      const std::string suffix = step.Suffix;
      EXPECT_EQ(layer->Reads(), step.Reads) << name;
      EXPECT_TRUE(name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
                  (suffix.empty() ? name.find("_paired") == std::string::npos : true))
          << name;
      EXPECT_EQ(FragmentConstant(layer->Material(), "diffuseColor"), (std::vector<float>{1, 1, 1, 0.5f}));
      EXPECT_EQ(FragmentConstant(layer->Material(), "v3LightCol"),
                (std::vector<float>{lighting_->LightColour.x, lighting_->LightColour.y, lighting_->LightColour.z}));
    }
  }
  target->getBuffer()->getRenderTarget()->removeAllViewports();
  Ogre::TextureManager::getSingleton().remove(target);
}

TEST_F(LayeredCloudsTest, LayerCountFollowsTheTuningAndKeepsExistingLayers) {
  CLayeredClouds clouds(Context(), scene_->getRootSceneNode(), "Clouds");
  ASSERT_EQ(clouds.Layers().size(), 4u);
  const CLayeredClouds::CLayer* first = clouds.Layers()[0].get();
  const CLayeredClouds::CLayer* second = clouds.Layers()[1].get();
  const std::string thirdName = clouds.Layers()[2]->Node()->getName();
  Change("Clouds.NumLayers", 2.0f);
  ASSERT_EQ(clouds.Layers().size(), 2u);
  EXPECT_EQ(clouds.Layers()[0].get(), first);
  EXPECT_EQ(clouds.Layers()[1].get(), second);
  EXPECT_FALSE(scene_->hasSceneNode(thirdName));
  Change("Clouds.NumLayers", 4.0f);
  ASSERT_EQ(clouds.Layers().size(), 4u);
  EXPECT_NE(clouds.Layers()[2]->Node()->getName(), thirdName) << "a new name from the counter";
  EXPECT_EQ(clouds.Layers()[0].get(), first);
  const struct {
    float Value;
    size_t Count;
  } cases[] = {{-3.0f, 0}, {2.9f, 2}, {0.0f, 0}, {5.0f, 5}};
  for (const auto& c : cases) {
    Change("Clouds.NumLayers", c.Value);
    EXPECT_EQ(clouds.Layers().size(), c.Count) << c.Value;
  }
  // Layer 4 reads channel 0 again.
  EXPECT_EQ(FragmentConstant(clouds.Layers()[4]->Material(), "channel"), std::vector<float>{0.0f});
}

TEST_F(LayeredCloudsTest, FlagsReverseTheDrawOrderTurnTheCullingAndTheDepthTest) {
  CLayeredClouds clouds(Context(), scene_->getRootSceneNode(), "Clouds");
  Change("Clouds.InverseDrawOrder", 1.0f);
  Change("Clouds.BackSide", 1.0f);
  Change("Clouds.DepthCheck", 0.7f);
  PlaceCamera(Ogre::Vector3(20000.0f, 0.0f, 0.0f));
  ScaleFrame();
  clouds.Update();
  EXPECT_EQ(clouds.Layers()[0]->Entity()->getRenderQueueGroup(), 60);
  EXPECT_EQ(clouds.Layers()[0]->Priority(), 100);
  EXPECT_EQ(clouds.Layers()[3]->Priority(), 97);
  Ogre::Pass* pass = clouds.Layers()[1]->Material()->getTechnique(0)->getPass(0);
  EXPECT_EQ(pass->getCullingMode(), Ogre::CULL_CLOCKWISE);
  EXPECT_TRUE(pass->getDepthCheckEnabled());
  // Camera at 20000, layer 1 at 19030: 970 from its shell.
  EXPECT_FLOAT_EQ(FragmentConstant(clouds.Layers()[1]->Material(), "fogParameters")[0], 970.0f);
  PlaceCamera(Ogre::Vector3(18000.0f, 0.0f, 0.0f));
  clouds.Update();
  EXPECT_FLOAT_EQ(FragmentConstant(clouds.Layers()[1]->Material(), "fogParameters")[0], 1030.0f);

  const int points = static_cast<int>(scale_->PointCount);
  for (int k = 1; k <= points; ++k) Change(FormatString("Clouds.%02i.BumpFactor", k), 0.0f);
  ScaleFrame();
  clouds.Update();
  EXPECT_EQ(FragmentConstant(clouds.Layers()[0]->Material(), "bumpFactor"), std::vector<float>{10000.0f});
}

// The programs learn which side of its shell a layer draws, the spacing of the shells and
// the layer's height in the stack, the vertex program how large the shell's triangles are,
// the fragment program its channel. A layer with nothing to show stays out of the frame: the outer
// side of a shell round the camera faces away everywhere, and from outside the inner side
// shows only beyond the globe's outline.
TEST_F(LayeredCloudsTest, LayersKnowTheirShellAndStayOutWhereNothingShows) {
  CLayeredClouds clouds(Context(), scene_->getRootSceneNode(), "Clouds");
  CLayeredClouds inverse(Context(), scene_->getRootSceneNode(), "CloudsInverse");
  Change("CloudsInverse.BackSide", 1.0f);
  // The fixture's sphere: 16 x 8 quads, whose diagonal at the equator spans 0.548 radians.
  EXPECT_GE(clouds.Settings().CellAngle, 0.548f);
  EXPECT_LT(clouds.Settings().CellAngle, 1.0f);
  const auto shown = [](const CLayeredClouds& stack) {
    std::vector<bool> visible;
    for (const auto& layer : stack.Layers()) visible.push_back(layer->Entity()->getVisible());
    return visible;
  };
  const auto update = [&](const Ogre::Vector3& position) {
    PlaceCamera(position);
    ScaleFrame();
    clouds.Update();
    inverse.Update();
  };

  update(Ogre::Vector3(0.0f, 0.0f, 40000.0f));
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(VertexConstant(clouds.Layers()[i]->Material(), "shellSide"), std::vector<float>{1.0f});
    EXPECT_EQ(VertexConstant(inverse.Layers()[i]->Material(), "shellSide"), std::vector<float>{-1.0f});
    EXPECT_EQ(VertexConstant(clouds.Layers()[i]->Material(), "shellSpacing"), std::vector<float>{30.0f});
    EXPECT_EQ(VertexConstant(clouds.Layers()[i]->Material(), "shellLift"), std::vector<float>{30.0f * i});
    EXPECT_EQ(VertexConstant(clouds.Layers()[i]->Material(), "cellAngle"),
              std::vector<float>{clouds.Settings().CellAngle});
    EXPECT_EQ(VertexConstant(clouds.Layers()[i]->Material(), "shellLevels"), std::vector<float>{1.0f});
    EXPECT_EQ(FragmentConstant(clouds.Layers()[i]->Material(), "channel"), std::vector<float>{static_cast<float>(i)});
  }
  // Far out, the whole globe in a wide view: every layer of both stacks, the inner sides
  // for their rim beyond the globe's outline.
  EXPECT_EQ(shown(clouds), std::vector<bool>(4, true));
  EXPECT_EQ(shown(inverse), std::vector<bool>(4, true));
  // A narrow view of the middle of the globe: the globe hides every inner side.
  camera_->setFOVy(Ogre::Degree(10.0f));
  update(Ogre::Vector3(0.0f, 0.0f, 40000.0f));
  EXPECT_EQ(shown(clouds), std::vector<bool>(4, true));
  EXPECT_EQ(shown(inverse), std::vector<bool>(4, false));
  // The same view turned past the globe's edge.
  cameraNode_->lookAt(Ogre::Vector3(30000.0f, 0.0f, 0.0f), Ogre::Node::TS_WORLD);
  cameraNode_->_update(true, false);
  clouds.Update();
  inverse.Update();
  EXPECT_EQ(shown(inverse), std::vector<bool>(4, true));
  // Between the shells at 19030 and 19060, looking straight down: the outer sides below,
  // the inner sides above; the globe's outline lies beyond the view.
  camera_->setFOVy(Ogre::Degree(45.0f));
  update(Ogre::Vector3(0.0f, 0.0f, 19045.0f));
  EXPECT_EQ(shown(clouds), (std::vector<bool>{true, true, false, false}));
  EXPECT_EQ(shown(inverse), (std::vector<bool>{false, false, true, true}));
  // Below them all.
  update(Ogre::Vector3(0.0f, 0.0f, 18700.0f));
  EXPECT_EQ(shown(clouds), std::vector<bool>(4, false));
  EXPECT_EQ(shown(inverse), std::vector<bool>(4, true));
}

// Fewer than four layers share the cover's four density levels out: one layer draws them
// all along the line of sight, on a mesh drawn beyond the highest level (its flat
// triangles inside the sphere through its corners) or, from among the levels, between the
// camera and the highest level below it.
TEST_F(LayeredCloudsTest, FewerLayersShareTheFourLevelsOut) {
  CLayeredClouds clouds(Context(), scene_->getRootSceneNode(), "Clouds");
  CLayeredClouds inverse(Context(), scene_->getRootSceneNode(), "CloudsInverse");
  Change("CloudsInverse.BackSide", 1.0f);
  Change("Clouds.NumLayers", 1.0f);
  Change("CloudsInverse.NumLayers", 1.0f);
  ASSERT_EQ(clouds.Layers().size(), 1u);
  ASSERT_EQ(inverse.Layers().size(), 1u);
  camera_->setNearClipDistance(5.0f);
  const auto update = [&](const Ogre::Vector3& position) {
    PlaceCamera(position);
    ScaleFrame();
    clouds.Update();
    inverse.Update();
  };
  const auto carrier = [](const CLayeredClouds& stack) {
    return VertexConstant(stack.Layers()[0]->Material(), "carrierRadius").at(0);
  };
  const auto shown = [](const CLayeredClouds& stack) { return stack.Layers()[0]->Entity()->getVisible(); };

  update(Ogre::Vector3(0.0f, 0.0f, 40000.0f));
  for (const CLayeredClouds* stack : {&clouds, &inverse}) {
    const auto& material = stack->Layers()[0]->Material();
    EXPECT_EQ(FragmentConstant(material, "channel"), std::vector<float>{0.0f});
    EXPECT_EQ(FragmentConstant(material, "shellLevels"), std::vector<float>{4.0f});
    EXPECT_EQ(FragmentConstant(material, "shellLift"), std::vector<float>{0.0f});
    EXPECT_EQ(FragmentConstant(material, "stackBase"), std::vector<float>{19000.0f});
    EXPECT_EQ(FragmentConstant(material, "shellSpacing"), std::vector<float>{30.0f});
    EXPECT_EQ(VertexConstant(material, "shellLevels"), std::vector<float>{4.0f});
    EXPECT_FLOAT_EQ(stack->Layers()[0]->Node()->getScale().x, 19000.0f / 2.0f);
  }
  // The fixture's sphere: the diagonal of a quad at the equator spans 0.548 radians, and
  // the triangles dip below the corners' sphere to the cosine of half of it.
  for (const float reach : {carrier(clouds), carrier(inverse)}) {
    EXPECT_GE(reach, 19090.0f / std::cos(0.274f));
    EXPECT_LT(reach, 19090.0f * 1.1f);
  }
  EXPECT_TRUE(shown(clouds));
  // Among the levels: the outer sides of the two below the camera show, the mesh between
  // them and the camera, clear of the near clipping plane; the inner sides of the two above.
  update(Ogre::Vector3(0.0f, 0.0f, 19045.0f));
  EXPECT_TRUE(shown(clouds));
  EXPECT_GE(carrier(clouds), 19030.0f);
  EXPECT_LE(carrier(clouds), 19045.0f - 2.0f * 5.0f);
  EXPECT_TRUE(shown(inverse));
  EXPECT_GE(carrier(inverse), 19090.0f / std::cos(0.274f));
  // Below them all only the inner sides show.
  update(Ogre::Vector3(0.0f, 0.0f, 18700.0f));
  EXPECT_FALSE(shown(clouds));
  EXPECT_TRUE(shown(inverse));

  // Two layers: two levels each, the upper layer from the third level on.
  Change("Clouds.NumLayers", 2.0f);
  update(Ogre::Vector3(0.0f, 0.0f, 40000.0f));
  ASSERT_EQ(clouds.Layers().size(), 2u);
  const auto& upper = clouds.Layers()[1]->Material();
  EXPECT_EQ(FragmentConstant(upper, "channel"), std::vector<float>{2.0f});
  EXPECT_EQ(FragmentConstant(upper, "shellLevels"), std::vector<float>{2.0f});
  EXPECT_EQ(FragmentConstant(upper, "shellLift"), std::vector<float>{60.0f});
  EXPECT_FLOAT_EQ(FragmentConstant(upper, "fogParameters").at(0), 40000.0f - 19060.0f);
  EXPECT_EQ(FragmentConstant(clouds.Layers()[0]->Material(), "shellLevels"), std::vector<float>{2.0f});
}

TEST_F(LayeredCloudsTest, SecondStackUsesTheLoadedTemplate) {
  CLayeredClouds clouds(Context(), scene_->getRootSceneNode(), "Clouds");
  const std::string firstNode = clouds.Settings().Node->getName();
  const std::string lastLayer = clouds.Layers()[3]->Node()->getName();
  CLayeredClouds inverse(Context(), scene_->getRootSceneNode(), "CloudsInverse");
  EXPECT_EQ(inverse.Settings().Template, clouds.Settings().Template);
  ASSERT_EQ(inverse.Layers().size(), 4u);
  // "Clouds" + n, "CloudsLayer" + n+1 .. n+4, then the second stack's "Clouds" + n+5.
  const int n = std::stoi(firstNode.substr(6));
  EXPECT_EQ(lastLayer, "CloudsLayer" + std::to_string(n + 4));
  EXPECT_EQ(inverse.Settings().Node->getName(), "Clouds" + std::to_string(n + 5));
}

TEST_F(LayeredCloudsTest, WithoutTheTemplateTheStackStaysEmpty) {
  // A pack without the template (it stands before the built content's own).
  test_support::ScenePackWriter other;
  sky_objects::AddSphere(other, "SomethingElse", 2.0f, "Test/Surface");
  ASSERT_TRUE(other.WriteTo(folder_ + "/clouds.SSS"));
  CLayeredClouds clouds(Context(), scene_->getRootSceneNode(), "Clouds");
  EXPECT_TRUE(clouds.Layers().empty());
  EXPECT_EQ(clouds.Settings().Node, nullptr);
  clouds.Update();
}

// The cloud map in one channel of BC4 blocks, with its levels (16 x 16 down to 2 x 2), and
// the same file under another name.
class CloudMapTest : public LayeredCloudsTest {
 protected:
  void WritePacks() override {
    LayeredCloudsTest::WritePacks();
    test_support::ScenePackWriter clouds;
    test_support::ScenePackWriter::AddTextureMap(clouds.AddMaterial("Test/CloudMap"), "Diffuse", {"cloud_map.dds"});
    sky_objects::AddSphere(clouds, "Clouds_layers", 2.0f, "Test/CloudMap");
    ASSERT_TRUE(clouds.WriteTo(folder_ + "/clouds.SSS"));
    // BC4 blocks are as long as DXT1's: the same file with the other code.
    std::string file = texture_images::MakeDDS("DXT1", 16, 16, 4);
    file.replace(84, 4, "ATI1");
    std::ofstream(folder_ + "/cloud_map.dds", std::ios::binary) << file;
    std::ofstream(folder_ + "/other_map.dds", std::ios::binary) << file;
  }
};

// A software rasteriser decodes a compressed block on every texel it fetches, and each
// fragment of a shell reads the map six times: there the shells read it as plain pixels,
// with the levels of the file. The stack asks this for its own textures only: the same
// file in another group stays compressed.
TEST_F(CloudMapTest, OnASoftwareRasteriserTheMapIsReadAsPlainPixels) {
  ASSERT_TRUE(IsSoftwareRasteriser());
  CLayeredClouds clouds(Context(), scene_->getRootSceneNode(), "Clouds");
  ASSERT_FALSE(clouds.Layers().empty());
  for (const auto& layer : clouds.Layers()) {
    const Ogre::TexturePtr map = layer->Material()->getTechnique(0)->getPass(0)->getTextureUnitState(0)->_getTexturePtr();
    ASSERT_TRUE(map);
    map->load();
    EXPECT_EQ(map->getName(), "cloud_map.dds");
    EXPECT_EQ(map->getFormat(), Ogre::PF_R8);
    EXPECT_EQ(map->getNumMipmaps(), 3u);
  }
  Ogre::TextureManager& textures = Ogre::TextureManager::getSingleton();
  const Ogre::TexturePtr elsewhere =
      textures.create("other_map.dds", "General", true, ManualTextureLoader::getSingletonPtr());
  elsewhere->load();
  EXPECT_EQ(elsewhere->getFormat(), Ogre::PF_BC4_UNORM);
  textures.remove(elsewhere);
}


// The built content's template is a fine sphere: 64 x 32 quads here.
class FineCloudsTest : public LayeredCloudsTest {
 protected:
  void WritePacks() override {
    LayeredCloudsTest::WritePacks();
    test_support::ScenePackWriter clouds;
    sky_objects::AddSphere(clouds, "Clouds_layers", 2.0f, "Test/Surface", 64);
    ASSERT_TRUE(clouds.WriteTo(folder_ + "/clouds.SSS"));
  }
};

// A software rasteriser shades every block of pixels that a triangle's edge crosses once
// for each triangle beside it: there, seen from afar, a fine sphere's shells are drawn over
// every other row and column of its vertices. Each direction is still covered exactly once,
// from the side the mesh shows, and both stacks know how large the triangles have grown.
// Near the ground the shells keep their own grid.
TEST_F(FineCloudsTest, OnASoftwareRasteriserTheShellsDrawCellsTwiceAsWideFromAfar) {
  ASSERT_TRUE(IsSoftwareRasteriser());
  Context();
  context_.earthSphere = Ogre::Sphere(Ogre::Vector3::ZERO, 18900.0f);
  CLayeredClouds clouds(Context(), scene_->getRootSceneNode(), "Clouds");
  CLayeredClouds inverse(Context(), scene_->getRootSceneNode(), "CloudsInverse");
  ASSERT_FALSE(clouds.Layers().empty());
  ASSERT_FALSE(inverse.Layers().empty());
  const float fine = clouds.Settings().CellAngle;
  const auto update = [&](const Ogre::Vector3& position) {
    PlaceCamera(position);
    ScaleFrame();
    clouds.Update();
    inverse.Update();
  };
  const Ogre::SubMesh* sub = clouds.Layers()[0]->Entity()->getMesh()->getSubMesh(0);
  update(Ogre::Vector3(0.0f, 0.0f, 19500.0f));
  EXPECT_EQ(sub->indexData->indexCount, 64u * 32u * 6u);
  EXPECT_FLOAT_EQ(clouds.Settings().CellAngle, fine);
  update(Ogre::Vector3(0.0f, 0.0f, 40000.0f));
  EXPECT_FLOAT_EQ(clouds.Settings().CellAngle, 2.0f * fine);
  const Ogre::VertexData* data = sub->useSharedVertices ? clouds.Layers()[0]->Entity()->getMesh()->sharedVertexData
                                                        : sub->vertexData;
  ASSERT_EQ(data->vertexCount, 65u * 33u);
  ASSERT_EQ(sub->indexData->indexCount, 32u * 16u * 6u);

  const Ogre::VertexElement* element = data->vertexDeclaration->findElementBySemantic(Ogre::VES_POSITION);
  const Ogre::HardwareVertexBufferSharedPtr buffer = data->vertexBufferBinding->getBuffer(element->getSource());
  std::vector<unsigned char> bytes(data->vertexCount * buffer->getVertexSize());
  buffer->readData(data->vertexStart * buffer->getVertexSize(), bytes.size(), bytes.data());
  const auto position = [&](uint32_t index) {
    float p[3];
    std::memcpy(p, bytes.data() + index * buffer->getVertexSize() + element->getOffset(), sizeof p);
    return Ogre::Vector3(p[0], p[1], p[2]).normalisedCopy();
  };
  const Ogre::HardwareIndexBufferSharedPtr& indexBuffer = sub->indexData->indexBuffer;
  std::vector<uint32_t> indices(sub->indexData->indexCount);
  if (indexBuffer->getType() == Ogre::HardwareIndexBuffer::IT_32BIT) {
    indexBuffer->readData(sub->indexData->indexStart * 4, indices.size() * 4, indices.data());
  } else {
    std::vector<uint16_t> narrow(indices.size());
    indexBuffer->readData(sub->indexData->indexStart * 2, narrow.size() * 2, narrow.data());
    indices.assign(narrow.begin(), narrow.end());
  }
  // The solid angles of the triangles, signed by their winding, add up to the whole
  // sphere once: no direction left open, none drawn twice. The packs show the faces that
  // run clockwise from outside.
  double solidAngle = 0.0;
  for (size_t k = 0; k < indices.size(); k += 3) {
    for (size_t c = 0; c < 3; ++c) {
      ASSERT_EQ(indices[k + c] % 65 % 2, 0u) << "an odd column";
      ASSERT_EQ(indices[k + c] / 65 % 2, 0u) << "an odd row";
    }
    const Ogre::Vector3 a = position(indices[k]), b = position(indices[k + 1]), c = position(indices[k + 2]);
    const double numerator = a.dotProduct(b.crossProduct(c));
    const double denominator = 1.0 + a.dotProduct(b) + b.dotProduct(c) + c.dotProduct(a);
    solidAngle += 2.0 * std::atan2(numerator, denominator);
  }
  EXPECT_NEAR(solidAngle, -4.0 * math::kPi, 1e-3);
  // The diagonal of a cell of 32 slices spans 0.278 radians at the equator.
  EXPECT_GE(clouds.Settings().CellAngle, 0.278f);
  EXPECT_FLOAT_EQ(inverse.Settings().CellAngle, clouds.Settings().CellAngle);
}

}  // namespace
