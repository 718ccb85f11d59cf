// The starry sky on the GL render system: the star field in chunks of 16 384 stars, its
// vertices and constants, the sky's turn and twinkle each frame, the constellation stars,
// lines and boundaries built (and hidden) from small generated files, the stars' points on
// screen, and the sky of the built default content on screen.
//
// With ORBIQUA_SCREENSHOT_DIR set, the rendered frames are saved there as PNG files.
#include "sky/stars/starry_sky.h"

#include "engine/diagnostics/pipeline_statistics.h"
#include "engine/lines/line_renderable.h"
#include "engine/materials/gpu_constants.h"
#include "engine/tuning/tuning_control.h"
#include "services/context/context.h"
#include "services/time/global_timer.h"
#include "sky/stars/constellation.h"
#include "services/time/astronomical_time.h"
#include "sky/occlusion/globe_sky_mask.h"
#include "sky/stars/space_sphere_part.h"
#include "tests/support/render_pixels.h"
#include "tests/engine/test_engine.h"
#include "tests/sky/stars/sky_files.h"
#include "tests/support/headless_engine.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreHardwarePixelBuffer.h>
#include <OgreImage.h>
#include <OgreManualObject.h>
#include <OgreMaterialManager.h>
#include <OgreMeshManager.h>
#include <OgrePass.h>
#include <OgreRenderTexture.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreViewport.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using sky_test::TSkyConstellation;
using sky_test::TSkyStar;

constexpr int kWidth = 640;
constexpr int kHeight = 360;
constexpr double kSiderealDay = 1.0 / 1.0027379038908448;
// A resource group whose name sorts before "General", so that its catalogues are found
// before those of the built archive.
const char kGroup[] = "Catalogues under test";

int64_t g_Ticks = 0;
int64_t FixedTicks() { return g_Ticks; }
void SetJulianDay(double julianDay) {
  g_Ticks = static_cast<int64_t>(std::llround((julianDay - 2440587.5) * 86400.0 * 1e7));
}

template <typename T, typename TBuffer>
std::vector<T> ReadBuffer(const TBuffer& buffer, std::size_t count) {
  std::vector<T> out(count);
  buffer->readData(0, count * sizeof(T), out.data());
  return out;
}

float VertexConstant(Ogre::Entity* entity, const std::string& name) {
  Ogre::GpuProgramParameters& params =
      *entity->getSubEntity(0)->getMaterial()->getTechnique(0)->getPass(0)->getVertexProgramParameters();
  float value = NAN;
  ReadConstant(params, FindConstantPlace(&params, name), &value, 1);
  return value;
}

std::vector<float> VertexConstant(const Ogre::MaterialPtr& material, const std::string& name, std::size_t count) {
  Ogre::GpuProgramParameters& params = *material->getTechnique(0)->getPass(0)->getVertexProgramParameters();
  std::vector<float> values(count, NAN);
  ReadConstant(params, FindConstantPlace(&params, name), values.data(), count);
  return values;
}

class StarrySkyDisplay : public ::testing::Test {
 protected:
  // A scene of its own, so that what other tests leave in the shared scene (space spheres
  // of a loaded pack) does not meet this sky.
  StarrySkyDisplay() : engine_(test_engine::Get()), scene_(engine_.Root->createSceneManager()) {
    timer_ = std::make_unique<CGlobalTimer>([] { return 0ul; }, [] {});
    SetJulianDay(2451545.0);
    SetAstronomicalTickSource(&FixedTicks);
    texture_ = Ogre::TextureManager::getSingleton().createManual("sky target", "General", Ogre::TEX_TYPE_2D, kWidth,
                                                                 kHeight, 0, Ogre::PF_BYTE_RGBA, Ogre::TU_RENDERTARGET);
    camera_ = scene_->createCamera("sky camera");
    camera_->setNearClipDistance(100.0f);
    camera_->setFarClipDistance(200000.0f);  // the sky lies far beyond: it is drawn on the far plane
    camera_->setFOVy(Ogre::Degree(40));
    camera_->setAspectRatio(static_cast<float>(kWidth) / kHeight);
    cameraNode_ = scene_->getRootSceneNode()->createChildSceneNode("sky camera node");
    cameraNode_->attachObject(camera_);
    target_ = texture_->getBuffer()->getRenderTarget();
    viewport_ = target_->addViewport(camera_);
    viewport_->setBackgroundColour(Ogre::ColourValue::Black);
    viewport_->setOverlaysEnabled(false);
    parent_ = scene_->getRootSceneNode()->createChildSceneNode("sky parent");
    context_.tuning = &tuning_;
    context_.sceneManager = scene_;
    context_.camera = camera_;
    context_.viewport = viewport_;
    if (const char* folder = std::getenv("ORBIQUA_SCREENSHOT_DIR")) screenshots_ = folder;
  }

  ~StarrySkyDisplay() override {
    sky_.reset();
    if (!folder_.empty()) {
      Ogre::ResourceGroupManager::getSingleton().destroyResourceGroup(kGroup);
      std::filesystem::remove_all(folder_);
    }
    target_->removeAllViewports();
    engine_.Root->destroySceneManager(scene_);
    Ogre::TextureManager::getSingleton().remove(texture_);
    SetAstronomicalTickSource(nullptr);
  }

  // Puts the generated catalogues where the sky looks for them.
  void UseCatalogues(const std::string& stars, const std::string& constellations) {
    folder_ = test_support::MakeScratchFolder("starry-sky-files");
    std::ofstream(folder_ + "/stars.bin", std::ios::binary) << stars;
    std::ofstream(folder_ + "/constellations.bin", std::ios::binary) << constellations;
    auto& groups = Ogre::ResourceGroupManager::getSingleton();
    groups.createResourceGroup(kGroup, false);
    groups.addResourceLocation(folder_, "FileSystem", kGroup);
    groups.initialiseResourceGroup(kGroup);
  }

  CStarrySky& BuildSky() {
    sky_ = std::make_unique<CStarrySky>(&context_, parent_);
    sky_->InitStars();
    sky_->InitConstellations(scene_);
    return *sky_;
  }

  // An entity of a small box under its own node, as the space layer's packs leave them.
  Ogre::Entity* MakeEntity(const std::string& name, float halfSize) {
    if (!Ogre::MeshManager::getSingleton().resourceExists(name + " mesh", "General")) {
      Ogre::ManualObject box(name);
      box.begin("StarrySkyLines", Ogre::RenderOperation::OT_TRIANGLE_LIST);
      box.position(-halfSize, -halfSize, -halfSize);
      box.normal(1, 0, 0);
      box.position(halfSize, halfSize, halfSize);
      box.normal(1, 0, 0);
      box.position(halfSize, -halfSize, halfSize);
      box.normal(1, 0, 0);
      box.end();
      box.convertToMesh(name + " mesh");
    }
    Ogre::Entity* entity = scene_->createEntity(name, name + " mesh");
    parent_->createChildSceneNode(name + " node")->attachObject(entity);
    return entity;
  }

  // The third `third` (0 to 2) of a unit sphere seen from inside, in strips of 5 degrees of
  // longitude and latitude, as an entity `name` under its own node.
  Ogre::Entity* MakeSkyThird(const std::string& name, int third) {
    const std::string mesh = name + " sky third";
    if (!Ogre::MeshManager::getSingleton().resourceExists(mesh, "General")) {
      constexpr int kColumns = 24, kRows = 36;
      Ogre::ManualObject part(mesh);
      part.begin(name + " sky material", Ogre::RenderOperation::OT_TRIANGLE_LIST);
      for (int row = 0; row <= kRows; ++row) {
        for (int column = 0; column <= kColumns; ++column) {
          const float longitude = Ogre::Math::TWO_PI * (static_cast<float>(third) + static_cast<float>(column) / kColumns) / 3;
          const float latitude = Ogre::Math::PI * (static_cast<float>(row) / kRows - 0.5f);
          part.position(std::cos(latitude) * std::cos(longitude), std::cos(latitude) * std::sin(longitude),
                        std::sin(latitude));
          part.textureCoord(longitude / Ogre::Math::TWO_PI, static_cast<float>(row) / kRows);
        }
      }
      for (int row = 0; row < kRows; ++row) {
        for (int column = 0; column < kColumns; ++column) {
          const Ogre::uint32 corner = static_cast<Ogre::uint32>(row * (kColumns + 1) + column);
          part.triangle(corner, corner + kColumns + 1, corner + 1);
          part.triangle(corner + 1, corner + kColumns + 1, corner + kColumns + 2);
        }
      }
      part.end();
      part.convertToMesh(mesh);
    }
    Ogre::Entity* entity = scene_->createEntity(name, mesh);
    parent_->createChildSceneNode(name + " node")->attachObject(entity);
    return entity;
  }

  std::vector<Ogre::uint8> Render(const std::string& name) {
    return test_support::RenderPixels(target_, kWidth, kHeight, screenshots_, name);
  }

  // Turns the camera's node towards `target`, `up` kept up in the picture.
  void LookAt(const Ogre::Vector3& target, const Ogre::Vector3& up) {
    const Ogre::Vector3 back = (cameraNode_->getPosition() - target).normalisedCopy();
    cameraNode_->setOrientation(Ogre::Quaternion(Ogre::Math::lookRotation(back, up)));
  }

  test_engine::Engine& engine_;
  Ogre::SceneManager* scene_;
  std::unique_ptr<CGlobalTimer> timer_;
  Ogre::TexturePtr texture_;
  Ogre::Camera* camera_ = nullptr;
  Ogre::SceneNode* cameraNode_ = nullptr;
  Ogre::RenderTarget* target_ = nullptr;
  Ogre::Viewport* viewport_ = nullptr;
  Ogre::SceneNode* parent_ = nullptr;
  TuningControl tuning_;
  TContext context_;
  std::unique_ptr<CStarrySky> sky_;
  std::string folder_;
  std::string screenshots_;
};

// Stars spread over the sky; magnitudes from -1 up.
std::vector<TSkyStar> ManyStars(std::size_t count) {
  std::vector<TSkyStar> stars(count);
  for (std::size_t i = 0; i < count; ++i) {
    stars[i] = {static_cast<float>(i % 360), static_cast<float>(i % 170) - 85.0f, -1.0f + static_cast<float>(i % 10),
                0xFF0000FFu + static_cast<uint32_t>(i % 7) * 0x100u};
  }
  return stars;
}

}  // namespace

TEST_F(StarrySkyDisplay, TheStarFieldIsBuiltInChunksOf16384Stars) {
  struct TCase {
    std::size_t Stars;
    std::vector<std::size_t> Chunks;
  };
  for (const TCase& c : {TCase{40000, {16384, 16384, 7232}}, TCase{16384, {16384}}, TCase{16385, {16384, 1}}}) {
    std::string bytes = sky_test::StarFile(ManyStars(c.Stars));
    if (c.Stars == 40000) bytes.append(50, '\0');
    UseCatalogues(bytes, sky_test::ConstellationFile({}));
    CStarrySky& sky = BuildSky();
    ASSERT_EQ(sky.Stars().size(), c.Stars);
    ASSERT_EQ(sky.StarEntities().size(), c.Chunks.size()) << c.Stars;
    for (std::size_t k = 0; k < c.Chunks.size(); ++k) {
      Ogre::Entity* entity = sky.StarEntities()[k];
      Ogre::SubMesh* sub = entity->getMesh()->getSubMesh(0);
      EXPECT_EQ(sub->operationType, Ogre::RenderOperation::OT_POINT_LIST);
      EXPECT_EQ(sub->vertexData->vertexCount, c.Chunks[k]);
      EXPECT_EQ(sub->indexData->indexCount, 0u);
      EXPECT_EQ(entity->getName(), entity->getMesh()->getName());
      EXPECT_EQ(entity->getName().rfind("StarrySky_Stars_SS", 0), 0u);
      EXPECT_EQ(entity->getParentSceneNode(), sky.SkyNode());
      EXPECT_EQ(entity->getRenderQueueGroup(), 44);
      EXPECT_TRUE(entity->getMesh()->getBounds().isInfinite());
      Ogre::Pass* pass = entity->getSubEntity(0)->getMaterial()->getTechnique(0)->getPass(0);
      EXPECT_EQ(entity->getSubEntity(0)->getMaterial()->getName(), "StarrySkySS");
      EXPECT_FALSE(pass->getDepthCheckEnabled());
      EXPECT_FALSE(pass->getDepthWriteEnabled());
      EXPECT_EQ(pass->getSourceBlendFactor(), Ogre::SBF_SOURCE_ALPHA);
      EXPECT_EQ(pass->getDestBlendFactor(), Ogre::SBF_ONE_MINUS_SOURCE_ALPHA);
    }
    sky_.reset();
    EXPECT_FALSE(scene_->hasSceneNode("StarrySky_node"));
    Ogre::ResourceGroupManager::getSingleton().destroyResourceGroup(kGroup);
    std::filesystem::remove_all(folder_);
    folder_.clear();
  }
}

TEST_F(StarrySkyDisplay, EachStarIsAPointOnItsPlaceWithItsColourRatesAndMagnitude) {
  const std::vector<TSkyStar> stars = {{10.0f, 20.0f, 2.0f, 0x11223344u}, {280.46061837f, 0.0f, -1.5f, 0xFFEEDDCCu}};
  UseCatalogues(sky_test::StarFile(stars), sky_test::ConstellationFile({}));
  CStarrySky& sky = BuildSky();
  ASSERT_EQ(sky.StarEntities().size(), 1u);
  Ogre::SubMesh* sub = sky.StarEntities()[0]->getMesh()->getSubMesh(0);
  ASSERT_EQ(sub->vertexData->vertexDeclaration->getVertexSize(0), 36u);
  ASSERT_EQ(sub->vertexData->vertexCount, 2u);
  const auto floats = ReadBuffer<float>(sub->vertexData->vertexBufferBinding->getBuffer(0), 2 * 9);
  const auto& twinkle = TwinklePairs(2);
  for (std::size_t star = 0; star < 2; ++star) {
    const float* v = &floats[star * 9];
    EXPECT_EQ(Ogre::Vector3(v[0], v[1], v[2]), SkyPosition(stars[star].RightAscension, stars[star].Declination));
    EXPECT_EQ(v[3], 1.0f);
    uint32_t colour;
    std::memcpy(&colour, &v[4], 4);
    EXPECT_EQ(colour, stars[star].Colour);
    EXPECT_EQ(v[5], twinkle[star].first);
    EXPECT_EQ(v[6], twinkle[star].second);
    EXPECT_EQ(v[7], stars[star].Magnitude);
    EXPECT_EQ(v[8], 0.0f);
  }

  // The star constants: the brightest star sets the amplitude.
  Ogre::Entity* field = sky.StarEntities()[0];
  EXPECT_FLOAT_EQ(VertexConstant(field, "minVisibleMagn"), 9.0f);
  EXPECT_FLOAT_EQ(VertexConstant(field, "magnAmplitude"), 10.5f);
  EXPECT_FLOAT_EQ(VertexConstant(field, "minScale"), 7.0f);
  EXPECT_FLOAT_EQ(VertexConstant(field, "scaleAmplitude"), 35.0f);
  EXPECT_FLOAT_EQ(VertexConstant(field, "twinkleAmbient"), 0.5f);
}

TEST_F(StarrySkyDisplay, MagnitudeAmplitudeIsNeverNegative) {
  UseCatalogues(sky_test::StarFile({{1, 1, 10.0f, 0}, {2, 2, 12.0f, 0}}), sky_test::ConstellationFile({}));
  CStarrySky& sky = BuildSky();
  EXPECT_FLOAT_EQ(VertexConstant(sky.StarEntities()[0], "magnAmplitude"), 0.0f);
}

TEST_F(StarrySkyDisplay, TheSkyTurnsWithSiderealTimeAndTwinkles) {
  UseCatalogues(sky_test::StarFile(ManyStars(10)), sky_test::ConstellationFile({}));
  CStarrySky& sky = BuildSky();
  tuning_.GetValue("StarrySky.Stars.TwinkleSpeed").Value = 0.0f;
  tuning_.SetParameter("StarrySky.Stars.TwinkleSpeed", 0.0f);
  const float phase1 = CStarrySky::TwinklePhase(1), phase2 = CStarrySky::TwinklePhase(2);

  SetJulianDay(2451545.0);
  sky.Update(0.04f, 0.25f, nullptr, viewport_);
  EXPECT_TRUE(sky.SkyNode()->getOrientation().equals(Ogre::Quaternion::IDENTITY, Ogre::Radian(1e-4f)));
  EXPECT_TRUE(sky.SpaceNode()->getOrientation().equals(sky.SpaceOrientation(), Ogre::Radian(1e-4f)));
  EXPECT_EQ(sky.LabelFade(), 0.25f);
  EXPECT_EQ(CStarrySky::TwinklePhase(1), phase1);  // speed 0: the phases stand still
  EXPECT_EQ(CStarrySky::TwinklePhase(2), phase2);
  EXPECT_EQ(VertexConstant(sky.StarEntities()[0], "time1"), phase1);
  EXPECT_EQ(VertexConstant(sky.StarEntities()[0], "time2"), phase2);
  EXPECT_EQ(VertexConstant(sky.StarEntities()[0], "alpha"), 1.0f);

  SetJulianDay(2451545.0 + 0.5 * kSiderealDay);
  sky.Update(0.04f, 0.0f, nullptr, viewport_);
  const Ogre::Quaternion half(Ogre::Radian(-Ogre::Math::PI), Ogre::Vector3::UNIT_Z);
  EXPECT_TRUE(sky.SkyNode()->getOrientation().equals(half, Ogre::Radian(1e-3f))) << sky.SkyNode()->getOrientation();
  EXPECT_TRUE(sky.SpaceNode()->getOrientation().equals(half * sky.SpaceOrientation(), Ogre::Radian(1e-3f)));
  // A point of the sky turned back by the pick rotation stands where it was placed.
  const Ogre::Vector3 star = SkyPosition(30.0f, 10.0f);
  EXPECT_TRUE((SkyPickRotation() * (sky.SkyNode()->getOrientation() * star)).positionEquals(star, 100.0f));

  // At speed 1 the first phase moves by the frame's time, the second by one to two times it.
  tuning_.GetValue("StarrySky.Stars.TwinkleSpeed").Value = 1.0f;
  tuning_.SetParameter("StarrySky.Stars.TwinkleSpeed", 1.0f);
  sky.Update(0.5f, 0.0f, nullptr, viewport_);
  EXPECT_FLOAT_EQ(CStarrySky::TwinklePhase(1), phase1 + 0.5f);
  EXPECT_GE(CStarrySky::TwinklePhase(2), phase2 + 0.5f - 1e-5f);
  EXPECT_LT(CStarrySky::TwinklePhase(2), phase2 + 1.0f);

  // Without a viewport only the fade is stored.
  sky.Update(0.5f, -1.0f, nullptr, nullptr);
  EXPECT_EQ(sky.LabelFade(), -1.0f);
  EXPECT_FLOAT_EQ(CStarrySky::TwinklePhase(1), phase1 + 0.5f);
}

TEST_F(StarrySkyDisplay, ConstellationGeometryIsBuiltAndHidden) {
  std::vector<TSkyStar> stars = ManyStars(8);
  stars[5].Magnitude = 6.0f;  // the faintest figure star
  // Orion: figure set 1 a polyline of three stars; set 2 one segment; a boundary of three
  // points. Lyra: set 1 one segment sharing star 2 with Orion; no boundary.
  const std::vector<TSkyConstellation> file = {
      {"Orion", {{0, 1, 2}}, {{3, 4}}, {{80.0f, 10.0f}, {90.0f, 10.0f}, {90.0f, -10.0f}}},
      {"Lyra", {{2, 5}}, {}, {}},
      {"Orion", {{6, 7}}, {}, {}}};  // a second Orion: the first one stays
  UseCatalogues(sky_test::StarFile(stars), sky_test::ConstellationFile(file));
  tuning_.GetParameter("StarrySky.Constellations.LinesIndent", 0.0f);
  CStarrySky& sky = BuildSky();
  ASSERT_TRUE(sky.ConstellationsInitialised());
  ASSERT_EQ(sky.Constellations().size(), 2u);
  const CConstellation& orion = *sky.Constellations().at("CON_Orion");
  EXPECT_EQ(orion.name, "CON_Orion");
  EXPECT_EQ(orion.sets[0], (std::vector<std::vector<uint32_t>>{{0, 1, 2}}));
  ASSERT_EQ(orion.boundary.size(), 3u);
  EXPECT_EQ(orion.boundary[2], SkyPosition(90.0f, -10.0f));

  // Figure set 1: Lyra's segment (map order) then Orion's two.
  CLineRenderable* lines = sky.ConstellationLines(1);
  ASSERT_NE(lines, nullptr);
  Ogre::RenderOperation op;
  lines->getRenderOperation(op);
  EXPECT_EQ(op.vertexData->vertexCount, 12u);
  EXPECT_EQ(op.indexData->indexCount, 18u);
  EXPECT_EQ(ReadBuffer<uint16_t>(op.indexData->indexBuffer, 12),
            (std::vector<uint16_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}));
  const auto v = ReadBuffer<float>(op.vertexData->vertexBufferBinding->getBuffer(0), 12 * 6);
  const Ogre::Vector3 a = SkyPosition(stars[2].RightAscension, stars[2].Declination);
  const Ogre::Vector3 b = SkyPosition(stars[5].RightAscension, stars[5].Declination);
  const Ogre::Vector3 d = (b - a).normalisedCopy();
  EXPECT_TRUE(Ogre::Vector3(v[0], v[1], v[2]).positionEquals(b, 1.0f));    // (B, d)
  EXPECT_TRUE(Ogre::Vector3(v[3], v[4], v[5]).positionEquals(d, 1e-5f));
  EXPECT_TRUE(Ogre::Vector3(v[12], v[13], v[14]).positionEquals(a, 1.0f));  // (A, -d)
  EXPECT_TRUE(Ogre::Vector3(v[15], v[16], v[17]).positionEquals(-d, 1e-5f));
  EXPECT_EQ(lines->getMaterial()->getName(), "ConstellationsLines");
  EXPECT_EQ(lines->getRenderQueueGroup(), 42);
  EXPECT_EQ(lines->getVisibilityFlags(), 2u);
  EXPECT_FALSE(lines->getVisible());
  ASSERT_NE(sky.ConstellationLines(2), nullptr);

  // The boundary: three segments, the first from the last point to the first.
  CLineRenderable* boundaries = sky.Boundaries();
  ASSERT_NE(boundaries, nullptr);
  boundaries->getRenderOperation(op);
  EXPECT_EQ(op.vertexData->vertexCount, 12u);
  const auto bv = ReadBuffer<float>(op.vertexData->vertexBufferBinding->getBuffer(0), 12 * 6);
  EXPECT_TRUE(Ogre::Vector3(bv[0], bv[1], bv[2]).positionEquals(orion.boundary[0], 1.0f));
  EXPECT_TRUE(Ogre::Vector3(bv[6], bv[7], bv[8]).positionEquals(orion.boundary[2], 1.0f));
  EXPECT_FALSE(boundaries->getVisible());
  EXPECT_EQ(boundaries->getMaterial()->getName(), "BoundariesLines");

  // Constellation stars: each set's distinct stars once, hidden; the brightest the largest.
  Ogre::Entity* set1 = sky.ConstellationStars(1);
  ASSERT_NE(set1, nullptr);
  EXPECT_EQ(set1->getMesh()->getSubMesh(0)->vertexData->vertexCount, 4u * 4u);  // stars 0, 1, 2, 5
  EXPECT_FALSE(set1->isVisible());
  EXPECT_EQ(set1->getRenderQueueGroup(), 44);
  const auto sprites = ReadBuffer<float>(set1->getMesh()->getSubMesh(0)->vertexData->vertexBufferBinding->getBuffer(0), 16 * 7);
  EXPECT_FLOAT_EQ(sprites[3], 42.0f);           // star 0, magnitude -1: the brightest
  EXPECT_FLOAT_EQ(sprites[3 * 4 * 7 + 3], 7.0f);  // star 5, magnitude 6: the faintest
  ASSERT_NE(sky.ConstellationStars(2), nullptr);
  EXPECT_EQ(sky.ConstellationStars(2)->getMesh()->getSubMesh(0)->vertexData->vertexCount, 8u);

  // Figure mode 1 shows set 1 only; mode 2 set 2; the boundaries on their own switch.
  sky.SetFigureMode(1);
  EXPECT_TRUE(sky.ConstellationLines(1)->getVisible());
  EXPECT_TRUE(sky.ConstellationStars(1)->isVisible());
  EXPECT_FALSE(sky.ConstellationLines(2)->getVisible());
  sky.SetFigureMode(2);
  EXPECT_FALSE(sky.ConstellationLines(1)->getVisible());
  EXPECT_TRUE(sky.ConstellationStars(2)->isVisible());
  sky.SetBoundariesShown(true);
  EXPECT_TRUE(sky.Boundaries()->getVisible());

  // The line alpha rises to 1 with the first update; the colours follow the tuning.
  sky.Update(0.04f, 0.0f, nullptr, viewport_);
  EXPECT_EQ(VertexConstant(lines->getMaterial(), "alpha", 1)[0], 1.0f);
  EXPECT_EQ(VertexConstant(set1, "starSize"), 20.0f);
  tuning_.GetValue("StarrySky.Constellations.Color.r").Value = 0.25f;
  tuning_.SetParameter("StarrySky.Constellations.Color.r", 0.25f);
  EXPECT_EQ(VertexConstant(lines->getMaterial(), "color", 4), (std::vector<float>{0.25f, 1, 1, 1}));
  tuning_.GetValue("StarrySky.Constellations.LinesWidth").Value = 3.0f;
  tuning_.SetParameter("StarrySky.Constellations.LinesWidth", 3.0f);
  EXPECT_EQ(VertexConstant(sky.ConstellationLines(2)->getMaterial(), "line_width", 1)[0], 3.0f);

  // A new indent rebuilds both line sets, with segments moved in from their ends.
  const std::string before = sky.ConstellationLines(1)->getName();
  tuning_.GetValue("StarrySky.Constellations.LinesIndent").Value = 1.0f;
  tuning_.SetParameter("StarrySky.Constellations.LinesIndent", 1.0f);
  ASSERT_NE(sky.ConstellationLines(1), nullptr);
  EXPECT_NE(sky.ConstellationLines(1)->getName(), before);
  EXPECT_FALSE(sky.ConstellationLines(1)->getVisible());  // mode 2 still
  sky.ConstellationLines(1)->getRenderOperation(op);
  const auto indented = ReadBuffer<float>(op.vertexData->vertexBufferBinding->getBuffer(0), 6);
  EXPECT_TRUE(Ogre::Vector3(indented[0], indented[1], indented[2]).positionEquals(b - d * 500000.0f, 2.0f));
}

TEST_F(StarrySkyDisplay, ShortSegmentsTurnRoundAndLongBoundariesWidenTheirIndices) {
  // Two stars 0.01 degrees apart: shorter than the indent, drawn from B to A.
  std::vector<TSkyStar> stars = {{100.0f, 0.0f, 1.0f, 0}, {100.01f, 0.0f, 1.0f, 0}};
  // A boundary of 20 000 points: more vertices than 16-bit indices reach.
  TSkyConstellation big{"Big", {{0, 1}}, {}, {}};
  for (int i = 0; i < 20000; ++i) big.Boundary.emplace_back(static_cast<float>(i) * 0.018f, 30.0f);
  UseCatalogues(sky_test::StarFile(stars), sky_test::ConstellationFile({big}));
  CStarrySky& sky = BuildSky();
  Ogre::RenderOperation op;
  sky.ConstellationLines(1)->getRenderOperation(op);
  const auto v = ReadBuffer<float>(op.vertexData->vertexBufferBinding->getBuffer(0), 12);
  const Ogre::Vector3 a = SkyPosition(100.0f, 0.0f), b = SkyPosition(100.01f, 0.0f);
  EXPECT_TRUE(Ogre::Vector3(v[0], v[1], v[2]).positionEquals(a, 1.0f));  // B' = A
  EXPECT_TRUE(Ogre::Vector3(v[6], v[7], v[8]).positionEquals(b, 1.0f));  // A' = B

  ASSERT_NE(sky.Boundaries(), nullptr);
  sky.Boundaries()->getRenderOperation(op);
  EXPECT_EQ(op.vertexData->vertexCount, 80000u);
  EXPECT_EQ(op.indexData->indexBuffer->getType(), Ogre::HardwareIndexBuffer::IT_32BIT);
  const auto last = ReadBuffer<uint32_t>(op.indexData->indexBuffer, 120000);
  EXPECT_EQ(last[119999], 79999u);
  sky.SetBoundariesShown(true);
  sky.Update(0.04f, 0.0f, nullptr, viewport_);
  EXPECT_NO_THROW(Render("long-boundaries"));
}

TEST_F(StarrySkyDisplay, FilesWithoutConstellationsOrStarsBuildWhatTheyCan) {
  struct TCase {
    const char* What;
    std::string Stars;
    std::string Constellations;
    std::size_t StarEntities;
    std::string Logged;  // a part of the log line about the constellation file
  };
  const std::string someStars = sky_test::StarFile(ManyStars(20));
  std::string cut = sky_test::ConstellationFile({{"Orion", {{0, 1, 2}}, {}, {{1, 1}, {2, 2}, {3, 3}}}, {"Lyra", {{3, 4}}, {}, {}}});
  cut.resize(cut.size() - 3);
  const std::vector<TCase> cases = {
      {"no constellation", someStars, sky_test::ConstellationFile({}), 1, ""},
      {"an empty constellation file", someStars, std::string(), 1, ""},
      {"a cut constellation file", someStars, cut, 1, "1 of 2 constellations read; the file ends early"},
      {"indices beyond the catalogue", sky_test::StarFile(ManyStars(2)),
       sky_test::ConstellationFile({{"Orion", {{0, 1, 2}}, {{5, 6}}, {{1, 1}, {2, 2}, {3, 3}}}}), 1,
       "1 of 1 constellations read; 3 star indices beyond the catalogue left out"},
      {"no star", std::string(), sky_test::ConstellationFile({{"Orion", {{0, 1}}, {}, {{1, 1}}}}), 0,
       "2 star indices beyond the catalogue left out"},
  };
  for (const TCase& c : cases) {
    engine_.Log.Clear();
    UseCatalogues(c.Stars, c.Constellations);
    CStarrySky& sky = BuildSky();
    EXPECT_TRUE(sky.ConstellationsInitialised()) << c.What;
    EXPECT_EQ(sky.StarEntities().size(), c.StarEntities) << c.What;
    sky.SetFigureMode(1);
    sky.SetBoundariesShown(true);
    sky.Update(0.04f, 0.0f, nullptr, viewport_);
    EXPECT_NO_THROW(Render("bad-files")) << c.What;
    if (!c.Logged.empty()) {
      bool found = false;
      for (const std::string& line : engine_.Log.Lines()) {
        found = found || (line.find("constellations.bin: ") != std::string::npos && line.find(c.Logged) != std::string::npos);
      }
      EXPECT_TRUE(found) << c.What;
    }
    sky_.reset();
    Ogre::ResourceGroupManager::getSingleton().destroyResourceGroup(kGroup);
    std::filesystem::remove_all(folder_);
    folder_.clear();
  }
}

TEST_F(StarrySkyDisplay, SpaceSpheresMoveUnderTheSpaceNode) {
  UseCatalogues(sky_test::StarFile(ManyStars(3)), sky_test::ConstellationFile({}));
  if (!Ogre::MaterialManager::getSingleton().resourceExists("Space", "General")) {
    Ogre::MaterialManager::getSingleton().getByName("StarrySkyLines", "General")->clone("Space");
  }
  std::vector<Ogre::Entity*> spheres;
  for (const char* name : {"Space01", "Space02", "Space03"}) spheres.push_back(MakeEntity(name, 1.0f));
  Ogre::Entity* low = MakeEntity("Space_low01", 2.0f);
  Ogre::SceneNode* lowNode = low->getParentSceneNode();
  CStarrySky& sky = BuildSky();
  ASSERT_EQ(sky.SpaceEntities(), spheres);
  for (Ogre::Entity* sphere : spheres) {
    EXPECT_EQ(sphere->getParentSceneNode(), sky.SpaceNode());
    EXPECT_TRUE(sphere->isVisible());
    EXPECT_EQ(sphere->getRenderQueueGroup(), 40);
    Ogre::Pass* pass = sphere->getSubEntity(0)->getMaterial()->getTechnique(0)->getPass(0);
    EXPECT_FALSE(pass->getDepthCheckEnabled());
    EXPECT_EQ(pass->getDestBlendFactor(), Ogre::SBF_ZERO);  // replaces what is behind
    // Each is a part of the sky: never culled, wherever the camera stands.
    EXPECT_TRUE(sphere->getBoundingBox().isInfinite()) << sphere->getName();
  }
  EXPECT_FALSE(scene_->hasSceneNode("Space01 node"));  // the packs' own nodes are gone
  EXPECT_EQ(sky.LowSpaceEntity(), low);
  EXPECT_FALSE(low->isVisible());
  EXPECT_EQ(low->getParentSceneNode(), lowNode);
  const float extent = low->getMesh()->getBounds().getMaximum().x;  // 2, padded by the engine
  EXPECT_TRUE(lowNode->getScale().positionEquals(Ogre::Vector3(300000000.0f / extent), 1.0f)) << extent;
  sky_.reset();
  // The spheres stay with the scene that loaded them.
  for (Ogre::Entity* sphere : spheres) EXPECT_TRUE(scene_->hasEntity(sphere->getName()));
}

// The default content's sky on screen: the stars with their colours, bright and faint,
// around Orion.
TEST_F(StarrySkyDisplay, TheDefaultCatalogueShowsStarsWithTheirColours) {
  if (!Ogre::ResourceGroupManager::getSingleton().resourceExists("General", "stars.bin")) {
    GTEST_SKIP() << "no built content in Resources.dat";
  }
  CStarrySky& sky = BuildSky();
  ASSERT_GT(sky.Stars().size(), 40000u);
  EXPECT_EQ(sky.StarEntities().size(), (sky.Stars().size() + 16383) / 16384);
  EXPECT_GE(sky.Constellations().size(), 88u);
  // At the epoch, look from the globe's centre towards Orion (right ascension 84, declination -1).
  SetJulianDay(2451545.0);
  sky.Update(0.04f, 0.0f, nullptr, viewport_);
  cameraNode_->setPosition(Ogre::Vector3::ZERO);
  LookAt(SkyPosition(84.0f, -1.0f), Ogre::Vector3::UNIT_Z);  // north up
  const std::vector<Ogre::uint8> pixels = Render("default-sky-orion");
  std::size_t lit = 0, reddish = 0, bluish = 0;
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    const int r = pixels[i], g = pixels[i + 1], b = pixels[i + 2];
    if (r + g + b < 90) continue;
    ++lit;
    if (r > b + 25) ++reddish;  // Betelgeuse
    if (b > r + 25) ++bluish;   // Rigel and the belt
  }
  EXPECT_GT(lit, 200u);
  EXPECT_GT(reddish, 3u);
  EXPECT_GT(bluish, 3u);
  // The figures shown, for the picture.
  sky.SetFigureMode(1);
  sky.SetBoundariesShown(true);
  sky.Update(0.04f, 0.0f, nullptr, viewport_);
  Render("default-sky-orion-figures");
}

// The star field's look: each star a sharp point whose light and size follow its
// magnitude. Five white stars along the equator, from the brightest of the catalogue to one
// near the visibility limit, steady (no twinkle), each measured within 15 pixels of where
// it stands on the screen.
TEST_F(StarrySkyDisplay, StarsAreSharpPointsThatGrowALittleWithTheirLight) {
  const float magnitudes[] = {-1.5f, 1.0f, 3.5f, 6.0f, 8.5f};
  std::vector<TSkyStar> stars;
  for (int i = 0; i < 5; ++i) stars.push_back({80.0f + 5.0f * static_cast<float>(i), 0.0f, magnitudes[i], 0xFFFFFFFFu});
  UseCatalogues(sky_test::StarFile(stars), sky_test::ConstellationFile({}));
  tuning_.GetValue("StarrySky.Stars.TwinkleAmbient").Value = 1.0f;
  tuning_.SetParameter("StarrySky.Stars.TwinkleAmbient", 1.0f);
  CStarrySky& sky = BuildSky();
  SetJulianDay(2451545.0);
  sky.Update(0.04f, 0.0f, nullptr, viewport_);
  cameraNode_->setPosition(Ogre::Vector3::ZERO);
  LookAt(SkyPosition(90.0f, 0.0f), Ogre::Vector3::UNIT_Z);
  const std::vector<Ogre::uint8> pixels = Render("star-points");

  struct TFootprint {
    int Lit = 0;      // pixels over luma 40
    int Reached = 0;  // pixels over luma 8
    float Peak = 0.0f;
    double Light = 0.0;  // the sum of the luma
  };
  const Ogre::Matrix4 viewProjection = camera_->getProjectionMatrix() * camera_->getViewMatrix();
  std::vector<TFootprint> footprints;
  for (const TSkyStar& star : stars) {
    const Ogre::Vector3 at = SkyPosition(star.RightAscension, star.Declination).normalisedCopy() * 1000.0f;
    const Ogre::Vector4 clip = viewProjection * Ogre::Vector4(at.x, at.y, at.z, 1.0f);
    ASSERT_GT(clip.w, 0.0f);
    const int cx = static_cast<int>((clip.x / clip.w * 0.5f + 0.5f) * kWidth);
    const int cy = static_cast<int>((0.5f - clip.y / clip.w * 0.5f) * kHeight);
    TFootprint f;
    for (int dy = -15; dy <= 15; ++dy) {
      for (int dx = -15; dx <= 15; ++dx) {
        const int x = cx + dx, y = cy + dy;
        if (x < 0 || y < 0 || x >= kWidth || y >= kHeight || dx * dx + dy * dy > 15 * 15) continue;
        const Ogre::uint8* p = &pixels[(static_cast<std::size_t>(y) * kWidth + x) * 4];
        const float luma = 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2];
        if (luma > 40.0f) ++f.Lit;
        if (luma > 8.0f) ++f.Reached;
        f.Peak = std::max(f.Peak, luma);
        f.Light += luma;
      }
    }
    footprints.push_back(f);
  }
  const auto describe = [&] {
    std::string text;
    for (std::size_t i = 0; i < footprints.size(); ++i) {
      text += "magnitude " + std::to_string(magnitudes[i]) + ": lit " + std::to_string(footprints[i].Lit) +
              " reached " + std::to_string(footprints[i].Reached) + " peak " + std::to_string(footprints[i].Peak) +
              " light " + std::to_string(footprints[i].Light) + "\n";
    }
    return text;
  };
  // The brightest star: an overexposed core a few pixels across, no wide disc of light.
  EXPECT_GE(footprints[0].Peak, 250.0f) << describe();
  EXPECT_GE(footprints[0].Lit, 8) << describe();
  EXPECT_LE(footprints[0].Lit, 40) << describe();
  EXPECT_LE(footprints[0].Reached, 90) << describe();
  // A bright star of the first magnitude: a point of a few pixels.
  EXPECT_LE(footprints[1].Lit, 16) << describe();
  EXPECT_LE(footprints[1].Reached, 40) << describe();
  // The faintest: still seen, a pixel or a few, dim.
  EXPECT_GE(footprints[4].Reached, 1) << describe();
  EXPECT_LE(footprints[4].Reached, 9) << describe();
  EXPECT_LT(footprints[4].Peak, 60.0f) << describe();
  // Light and size fall with the magnitude.
  for (std::size_t i = 1; i < footprints.size(); ++i) {
    EXPECT_LT(footprints[i].Light, footprints[i - 1].Light) << describe();
    EXPECT_LE(footprints[i].Reached, footprints[i - 1].Reached) << describe();
  }
  EXPECT_GT(footprints[0].Light, 8.0 * footprints[3].Light) << describe();
}

// Each chunk shades only the stars the camera can show: those in view or within a point's
// width of its edge, not fainter than the visibility limit, in catalogue order; the picture
// is the one every star draws.
TEST_F(StarrySkyDisplay, OnlyTheStarsTheCameraCanShowAreShaded) {
  std::vector<TSkyStar> stars = ManyStars(3000);
  for (int i = 0; i < 40; ++i) stars.push_back({80.0f + 0.5f * static_cast<float>(i), 1.0f, 12.0f, 0xFFFFFFFFu});
  UseCatalogues(sky_test::StarFile(stars), sky_test::ConstellationFile({}));
  tuning_.GetValue("StarrySky.Stars.TwinkleSpeed").Value = 0.0f;
  tuning_.SetParameter("StarrySky.Stars.TwinkleSpeed", 0.0f);
  CStarrySky& sky = BuildSky();
  ASSERT_EQ(sky.StarSelections().size(), 1u);
  SetJulianDay(2451545.0);
  sky.Update(0.04f, 0.0f, nullptr, viewport_);
  cameraNode_->setPosition(Ogre::Vector3::ZERO);
  LookAt(SkyPosition(90.0f, 0.0f), Ogre::Vector3::UNIT_Z);
  const std::vector<Ogre::uint8> chosen = Render("stars-chosen");

  Ogre::Entity* entity = sky.StarEntities()[0];
  Ogre::IndexData* indexData = entity->getMesh()->getSubMesh(0)->indexData;
  const CStarSelection& selection = *sky.StarSelections()[0];
  ASSERT_GT(selection.Chosen(), 0u);
  ASSERT_LT(selection.Chosen(), stars.size() / 4);
  ASSERT_EQ(indexData->indexCount, selection.Chosen());
  const auto indices = ReadBuffer<uint16_t>(indexData->indexBuffer, indexData->indexCount);
  EXPECT_TRUE(std::is_sorted(indices.begin(), indices.end()));
  // Every star whose centre is in view is chosen; none behind the camera, none too faint.
  const Ogre::Matrix4 viewProjection =
      camera_->getProjectionMatrix() * camera_->getViewMatrix() * sky.SkyNode()->_getFullTransform();
  std::size_t inView = 0;
  for (std::size_t i = 0; i < stars.size(); ++i) {
    const Ogre::Vector3 at = SkyPosition(stars[i].RightAscension, stars[i].Declination);
    const Ogre::Vector4 clip = viewProjection * Ogre::Vector4(at.x, at.y, at.z, 1.0f);
    const bool listed = std::binary_search(indices.begin(), indices.end(), static_cast<uint16_t>(i));
    const bool seen = clip.w > 0.0f && std::fabs(clip.x) < clip.w && std::fabs(clip.y) < clip.w;
    if (stars[i].Magnitude > 9.0f) {
      EXPECT_FALSE(listed) << i;
    } else if (seen) {
      ++inView;
      EXPECT_TRUE(listed) << i;
    }
    if (clip.w <= 0.0f) {
      EXPECT_FALSE(listed) << i;
    }
  }
  EXPECT_GT(inView, 50u);

  // Drawn whole, the chunk gives the same picture.
  entity->setListener(nullptr);
  indexData->indexCount = 0;
  const std::vector<Ogre::uint8> whole = Render("stars-whole");
  ASSERT_EQ(chosen.size(), whole.size());
  EXPECT_TRUE(chosen == whole);
  std::size_t lit = 0;
  for (std::size_t i = 0; i < chosen.size(); i += 4) lit += chosen[i] + chosen[i + 1] + chosen[i + 2] > 60 ? 1 : 0;
  EXPECT_GT(lit, 50u);
}

// The deep-space spheres and the stars leave out what lies wholly inside the disc the
// globe covers: for a camera far off and one low over the limb the spheres draw fewer
// triangles and fewer stars are shaded; a mirrored camera and one inside the globe draw
// everything. Outside the disc (where the globe, left out here, would not draw over it) the
// picture is the one the whole sky draws, to the pixel, in every case.
TEST_F(StarrySkyDisplay, WhatLiesWhollyBehindTheGlobesDiscIsLeftOutOfTheSameSky) {
  if (!Ogre::MaterialManager::getSingleton().resourceExists("Space", "General")) {
    GTEST_SKIP() << "no Space material in Resources.dat";
  }
  UseCatalogues(sky_test::StarFile(ManyStars(3000)), sky_test::ConstellationFile({}));
  for (int third = 0; third < 3; ++third) MakeSkyThird("Space0" + std::to_string(third + 1), third);
  CStarrySky& sky = BuildSky();
  ASSERT_EQ(sky.SpaceParts().size(), 3u);
  {
    // A second part over a sphere whose mesh holds the cut points already takes them as
    // they are: the mesh does not grow again.
    Ogre::Entity* sphere = sky.SpaceEntities().front();
    const Ogre::VertexData* vertices = sphere->getMesh()->getSubMesh(0)->vertexData;
    const size_t count = vertices->vertexCount;
    EXPECT_GT(count, 5184u / 3u * 13u);
    CSpaceSpherePart again(sphere, sphere->getRenderQueueGroup());
    EXPECT_EQ(vertices->vertexCount, count);
    ASSERT_EQ(again.Lenders().size(), 1u);
  }
  ASSERT_EQ(sky.StarSelections().size(), 1u);
  // A bright map that changes across the sky, so that a sky triangle left out in view shows.
  std::vector<Ogre::uint8> map(64 * 32 * 4);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 64; ++x) {
      Ogre::uint8* p = &map[static_cast<size_t>(y * 64 + x) * 4];
      p[0] = static_cast<Ogre::uint8>(150 + x);
      p[1] = static_cast<Ogre::uint8>(150 + 3 * y);
      p[2] = static_cast<Ogre::uint8>(255 - x);
      p[3] = 255;
    }
  }
  Ogre::Image image;
  image.loadDynamicImage(map.data(), 64, 32, 1, Ogre::PF_BYTE_RGBA);
  const Ogre::TexturePtr texture = Ogre::TextureManager::getSingleton().loadImage("sky behind the globe", "General", image);
  for (Ogre::Entity* sphere : sky.SpaceEntities()) {
    sphere->getSubEntity(0)->getMaterial()->getTechnique(0)->getPass(0)->getTextureUnitState(0)->setTexture(texture);
  }
  CGlobeSkyMask mask(&context_, nullptr);
  ASSERT_EQ(CGlobeSkyMask::Of(scene_), &mask);
  SetJulianDay(2451545.0);
  sky.Update(0.04f, 0.0f, nullptr, viewport_);

  const float radius = context_.earthSphere.getRadius();
  // Low over the limb: looking along the edge of the disc, half globe, half sky.
  const Ogre::Vector3 low(0.0f, -1.1f * radius, 0.0f);
  const float rim = std::asin(0.99f / 1.1f);
  const Ogre::Vector3 alongRim = low + Ogre::Vector3(0.0f, std::cos(rim), std::sin(rim)) * radius;
  struct TCase {
    const char* Name;
    Ogre::Vector3 Position, Target;
    bool Mirrored;
    double LeftOut;  // at least this share of the whole spheres' fragments is left out
  };
  const TCase cases[] = {
      // The disc, some 14 degrees across the middle, holds 1.5 % of the sky and a tenth of
      // the view.
      {"far", Ogre::Vector3(0.3f, -4.0f, 0.5f) * radius, Ogre::Vector3::ZERO, false, 0.05},
      // The disc, 64 degrees round the line to the globe's centre, holds 28 % of the sky and
      // half the view.
      {"over the limb", low, alongRim, false, 0.3},
      {"mirrored", Ogre::Vector3(0.3f, -4.0f, 0.5f) * radius, Ogre::Vector3::ZERO, true, 0},
      {"inside the globe", Ogre::Vector3(0.0f, -0.5f * radius, 0.0f), Ogre::Vector3(0.0f, -2.0f * radius, 0.0f), false,
       0},
  };
  const Ogre::Vector3 ups[] = {Ogre::Vector3::UNIT_Z, Ogre::Vector3::UNIT_X};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    cameraNode_->setPosition(c.Position);
    LookAt(c.Target, ups[c.Target == alongRim ? 1 : 0]);
    if (c.Mirrored) {
      camera_->enableReflection(Ogre::Plane(Ogre::Vector3::UNIT_X, 0.0f));
    } else {
      camera_->disableReflection();
    }
    // The spheres' fragments in a picture.
    const auto render = [&](const std::string& name, double& fragments) {
      PipelineStatistics counts;
      scene_->addRenderQueueListener(&counts);
      counts.Counting = true;
      std::vector<Ogre::uint8> pixels = Render(name);
      counts.Counting = false;
      scene_->removeRenderQueueListener(&counts);
      const auto group = counts.Groups.find(sky.SpaceEntities().front()->getRenderQueueGroup());
      fragments = group != counts.Groups.end() ? static_cast<double>(group->second.Fragments) : 0.0;
      return pixels;
    };
    double partFragments = 0.0, wholeFragments = 0.0;
    sky.DrawBehindGlobe(false);
    const std::vector<Ogre::uint8> part = render(std::string("behind-globe-") + c.Name, partFragments);
    size_t drawn = 0, own = 0;
    for (const auto& sphere : sky.SpaceParts()) {
      ASSERT_EQ(sphere->Lenders().size(), 1u);
      EXPECT_FALSE(sphere->Lenders()[0]->Lent());  // given back after the group
      drawn += sphere->LastTriangles();
      own += sphere->OwnTriangles();
    }
    const size_t chosen = sky.StarSelections()[0]->Chosen();
    sky.DrawBehindGlobe(true);
    const std::vector<Ogre::uint8> whole = render(std::string("behind-globe-") + c.Name + "-whole", wholeFragments);
    const size_t allChosen = sky.StarSelections()[0]->Chosen();
    for (const auto& sphere : sky.SpaceParts()) EXPECT_FALSE(sphere->Lenders()[0]->LastLent());
    EXPECT_EQ(own, 3u * 24u * 36u * 2u);
    if (c.LeftOut > 0) {
      // Along the outline the spheres' triangles are cut into pieces, more than they have.
      if (PipelineStatistics().Usable()) {
        EXPECT_GT(wholeFragments, 0.0);
        EXPECT_LE(partFragments, (1.0 - c.LeftOut) * wholeFragments) << partFragments << " of " << wholeFragments;
      }
      EXPECT_NE(drawn, own);
      EXPECT_LT(chosen, allChosen);
    } else {
      EXPECT_EQ(drawn, own);
      EXPECT_EQ(chosen, allChosen);
    }
    EXPECT_GT(allChosen, 30u);
    ASSERT_EQ(part.size(), whole.size());
    // The pixels whose line of sight passes the cone's side by more than two pixels.
    TSightCone cone;
    const bool covers = mask.CoveredCone(*camera_, cone);
    const float pixel = PixelAngle(*camera_, viewport_);
    size_t changed = 0, lit = 0, outside = 0;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const Ogre::Ray ray = camera_->getCameraToViewportRay((x + 0.5f) / kWidth, (y + 0.5f) / kHeight);
        if (covers && cone.Holds(cone.Apex + ray.getDirection(), -2.0f * pixel)) continue;
        ++outside;
        const size_t i = (static_cast<size_t>(y) * kWidth + x) * 4;
        if (part[i] != whole[i] || part[i + 1] != whole[i + 1] || part[i + 2] != whole[i + 2]) ++changed;
        if (whole[i] + whole[i + 1] + whole[i + 2] > 150) ++lit;
      }
    }
    EXPECT_EQ(changed, 0u);
    EXPECT_GT(outside, static_cast<size_t>(kWidth * kHeight / 4));
    EXPECT_GT(lit, outside / 2);
  }
  camera_->disableReflection();
  Ogre::TextureManager::getSingleton().remove(texture);
}
