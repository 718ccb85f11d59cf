// The parts of the globe that draw only the night or only the day: a part takes its variant
// only where the programs' own daylight (or night lights), worked out at points all over
// it, is nothing, and takes it wherever the part lies clearly on that side; the parts of an
// entity switch with the sun and go back to their full materials.
#include "scene/layers/daylight_parts.h"
#include "sky/occlusion/globe_horizon.h"

#include "support/headless_engine.h"

#include <OgreEntity.h>
#include <OgreHardwareBufferManager.h>
#include <OgreMeshManager.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// The programs' daylight and night lights at a point of unit direction `up` (as
// earth_surface_fp.glsl and ocean_water_fp.glsl work them out), in double precision.
double Smoothstep(double edge0, double edge1, double x) {
  const double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}
double Daylight(const Ogre::Vector3& up, const Ogre::Vector3& toSun, const TDaylight& light) {
  const double height = static_cast<double>(up.dotProduct(toSun)) + light.TerminatorOffset;
  return Smoothstep(-0.12, 0.18, height * std::max(static_cast<double>(light.TerminatorClarity), 0.01));
}
double NightLights(const Ogre::Vector3& up, const Ogre::Vector3& toSun, const TDaylight& light) {
  const double height = static_cast<double>(up.dotProduct(toSun)) + light.TerminatorOffset;
  const double dark = std::clamp((light.NightLightsStart - height) / 0.25, 0.0, 1.0);
  return dark * (1.0 - Daylight(up, toSun, light));
}

// Points all over the cone: its axis, rings out to its edge.
std::vector<Ogre::Vector3> ConePoints(const Ogre::Vector3& axis, float halfAngle) {
  const Ogre::Vector3 side = axis.perpendicular();
  std::vector<Ogre::Vector3> points{axis};
  for (int ring = 1; ring <= 8; ++ring) {
    const Ogre::Quaternion out(Ogre::Radian(halfAngle * static_cast<float>(ring) / 8.0f), side);
    for (int step = 0; step < 72; ++step) {
      const Ogre::Quaternion round(Ogre::Degree(5.0f * static_cast<float>(step)), axis);
      points.push_back((round * (out * axis)).normalisedCopy());
    }
  }
  return points;
}

Ogre::Vector3 RandomDirection(std::mt19937& random) {
  std::normal_distribution<float> normal;
  Ogre::Vector3 v;
  do v = Ogre::Vector3(normal(random), normal(random), normal(random));
  while (v.squaredLength() < 1e-6f);
  return v.normalisedCopy();
}

TEST(Daylight, APartIsNightOrBeyondTheNightLightsOnlyWhereNoPointOfItShowsTheOther) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> angle(0.01f, 0.4f), offset(-0.3f, 0.3f), clarity(0.005f, 3.0f),
      start(-0.2f, 0.3f);
  int nights = 0, days = 0, clearNights = 0, clearDays = 0;
  for (int k = 0; k < 3000; ++k) {
    const Ogre::Vector3 axis = RandomDirection(random), toSun = RandomDirection(random);
    const float halfAngle = angle(random);
    TDaylight light;
    light.TerminatorOffset = offset(random);
    light.TerminatorClarity = clarity(random);
    light.NightLightsStart = start(random);
    double day = 0.0, lights = 0.0;
    for (const Ogre::Vector3& p : ConePoints(axis, halfAngle)) {
      day = std::max(day, Daylight(p, toSun, light));
      lights = std::max(lights, NightLights(p, toSun, light));
    }
    // The sun's height at the points nearest and farthest from the sun, with a degree to spare.
    const float between = std::acos(std::clamp(axis.dotProduct(toSun), -1.0f, 1.0f));
    const double highest = std::cos(std::max(between - halfAngle - 0.02f, 0.0f)) + light.TerminatorOffset;
    const double lowest = std::cos(std::min(between + halfAngle + 0.02f, Ogre::Math::PI)) + light.TerminatorOffset;
    const double sharp = std::max(light.TerminatorClarity, 0.01f);

    SCOPED_TRACE(k);
    const bool night = WhollyInTheNight(axis, halfAngle, toSun, light);
    const bool beyond = WhollyBeyondTheNightLights(axis, halfAngle, toSun, light);
    // Never where any point shows the day (the night's program would lose it) or the night
    // lights (the day's would).
    if (night) {
      EXPECT_EQ(day, 0.0);
    }
    if (beyond) {
      EXPECT_EQ(lights, 0.0);
    }
    nights += night;
    days += beyond;
    // Wherever the whole part lies clearly on that side, it is taken.
    if (highest * sharp < -0.12) {
      ++clearNights;
      EXPECT_TRUE(night);
    }
    if (lowest >= light.NightLightsStart || lowest * sharp >= 0.18) {
      ++clearDays;
      EXPECT_TRUE(beyond);
    }
  }
  // Both sides came up often enough to say something.
  EXPECT_GT(clearNights, 300);
  EXPECT_GT(clearDays, 300);
  EXPECT_GE(nights, clearNights);
  EXPECT_GE(days, clearDays);
}

TEST(Daylight, AWholeSphereIsNeverOnOneSide) {
  TDaylight light;
  light.TerminatorOffset = -5.0f;  // night everywhere the sun's height can reach
  EXPECT_FALSE(WhollyInTheNight(Ogre::Vector3::UNIT_Z, Ogre::Math::PI, Ogre::Vector3::UNIT_X, light));
  EXPECT_FALSE(WhollyInTheNight(Ogre::Vector3::UNIT_Z, std::nanf(""), Ogre::Vector3::UNIT_X, light));
  light.TerminatorOffset = 5.0f;
  EXPECT_FALSE(WhollyBeyondTheNightLights(Ogre::Vector3::UNIT_Z, 4.0f, Ogre::Vector3::UNIT_X, light));
}

class DaylightPartsTest : public ::testing::Test {
 protected:
  DaylightPartsTest()
      : folder_("orbiqua-daylight-parts"),
        engine_(std::make_unique<test_support::HeadlessEngine>(folder_.String())) {
    scene_ = Ogre::Root::getSingleton().createSceneManager();
    Ogre::MaterialPtr base = Ogre::MaterialManager::getSingleton().getByName("BaseWhite");
    full_ = base->clone("Daylight/Full");
    variant_ = base->clone("Daylight/Variant");
  }
  ~DaylightPartsTest() override {
    full_.reset();
    variant_.reset();
    Ogre::Root::getSingleton().destroySceneManager(scene_);
    engine_.reset();
  }

  // A mesh of one sub-mesh per centre: a small quad on the unit sphere round it, `size`
  // radians across, with its own vertices.
  static Ogre::MeshPtr MakePatches(const std::string& name, const std::vector<Ogre::Vector3>& centres, float size) {
    Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual(name, "General");
    auto& buffers = Ogre::HardwareBufferManager::getSingleton();
    for (const Ogre::Vector3& centre : centres) {
      const Ogre::Vector3 a = centre.perpendicular(), b = centre.crossProduct(a);
      std::vector<float> vertices;
      for (const float u : {-0.5f, 0.5f}) {
        for (const float v : {-0.5f, 0.5f}) {
          const Ogre::Vector3 p = (centre + a * std::tan(u * size) + b * std::tan(v * size)).normalisedCopy();
          vertices.insert(vertices.end(), {p.x, p.y, p.z});
        }
      }
      const uint16_t indices[] = {0, 1, 3, 0, 3, 2};
      Ogre::SubMesh* sub = mesh->createSubMesh();
      sub->useSharedVertices = false;
      sub->setMaterialName("Daylight/Full");
      sub->vertexData = new Ogre::VertexData();
      sub->vertexData->vertexCount = 4;
      sub->vertexData->vertexDeclaration->addElement(0, 0, Ogre::VET_FLOAT3, Ogre::VES_POSITION);
      Ogre::HardwareVertexBufferSharedPtr buffer =
          buffers.createVertexBuffer(12, 4, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, true);
      buffer->writeData(0, vertices.size() * sizeof(float), vertices.data());
      sub->vertexData->vertexBufferBinding->setBinding(0, buffer);
      sub->indexData->indexCount = 6;
      sub->indexData->indexBuffer = buffers.createIndexBuffer(Ogre::HardwareIndexBuffer::IT_16BIT, 6,
                                                              Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, true);
      sub->indexData->indexBuffer->writeData(0, sizeof indices, indices);
    }
    mesh->_setBounds(Ogre::AxisAlignedBox(-1, -1, -1, 1, 1, 1));
    mesh->_setBoundingSphereRadius(1.0f);
    mesh->load();
    return mesh;
  }

  // Which of the entity's sub-entities draw the variant.
  std::vector<bool> OnVariant(Ogre::Entity* entity) const {
    std::vector<bool> on;
    for (const Ogre::SubEntity* sub : entity->getSubEntities()) on.push_back(sub->getMaterial() == variant_);
    return on;
  }

  test_support::ScratchFolder folder_;
  std::unique_ptr<test_support::HeadlessEngine> engine_;
  Ogre::SceneManager* scene_ = nullptr;
  Ogre::MaterialPtr full_, variant_;
};

TEST_F(DaylightPartsTest, EachPartDrawsItsVariantWhileTheSunLeavesItWhollyOnItsSide) {
  // Under the sun (+X), across the terminator, at the antipode; ten degrees across each.
  const std::vector<Ogre::Vector3> centres{Ogre::Vector3::UNIT_X, Ogre::Vector3::UNIT_Y,
                                           Ogre::Vector3::NEGATIVE_UNIT_X};
  Ogre::Entity* night = scene_->createEntity("Night", MakePatches("NightParts", centres, 0.17f));
  Ogre::Entity* day = scene_->createEntity("Day", MakePatches("DayParts", centres, 0.17f));
  // A turned node: the parts' cones stand in their entity's space.
  Ogre::SceneNode* node = scene_->getRootSceneNode()->createChildSceneNode();
  node->setOrientation(Ogre::Quaternion(Ogre::Degree(90.0f), Ogre::Vector3::UNIT_Z));
  node->attachObject(night);
  node->attachObject(day);
  const Ogre::Quaternion turn = node->getOrientation();

  TDaylight light;
  light.NightLightsStart = 0.05f;
  {
    CDaylightParts parts;
    // The parts' cones as the globe's horizon reads them from their vertices.
    CGlobeHorizon horizon(0.99f);
    ASSERT_TRUE(horizon.Attach(night));
    ASSERT_TRUE(horizon.Attach(day));
    const auto add = [&](Ogre::Entity* entity, CDaylightParts::TSide side) {
      for (size_t k = 0; k < entity->getNumSubEntities(); ++k) {
        Ogre::Vector3 axis;
        float halfAngle = 0.0f;
        ASSERT_TRUE(horizon.PartCone(entity, k, axis, halfAngle));
        // The quad's corners lie 0.12 radians (with its diagonal) from its centre.
        EXPECT_NEAR(halfAngle, 0.12f, 0.01f);
        ASSERT_TRUE(parts.Add(entity->getSubEntity(k), side, full_, variant_, axis, halfAngle));
      }
    };
    add(night, CDaylightParts::TSide::Night);
    add(day, CDaylightParts::TSide::Day);
    EXPECT_EQ(parts.Parts(), 6u);
    EXPECT_FALSE(parts.Add(nullptr, CDaylightParts::TSide::Day, full_, variant_, Ogre::Vector3::UNIT_X, 0.1f));
    EXPECT_FALSE(parts.Add(day->getSubEntity(0), CDaylightParts::TSide::Day, full_, Ogre::MaterialPtr(),
                           Ogre::Vector3::UNIT_X, 0.1f));

    // The sun over the first part, in the entity's space.
    parts.Update(turn * Ogre::Vector3::UNIT_X * 3.0f, light);
    EXPECT_EQ(OnVariant(night), (std::vector<bool>{false, false, true}));
    EXPECT_EQ(OnVariant(day), (std::vector<bool>{true, false, false}));
    EXPECT_EQ(parts.OnVariant(), 2u);
    // The sun over the antipode: the sides change places.
    parts.Update(turn * Ogre::Vector3::NEGATIVE_UNIT_X, light);
    EXPECT_EQ(OnVariant(night), (std::vector<bool>{true, false, false}));
    EXPECT_EQ(OnVariant(day), (std::vector<bool>{false, false, true}));
    // The terminator moved far round by its offset: the night takes the part across it too.
    light.TerminatorOffset = -0.5f;
    parts.Update(turn * Ogre::Vector3::NEGATIVE_UNIT_X, light);
    EXPECT_EQ(OnVariant(night), (std::vector<bool>{true, true, false}));
    // No sun: nothing changes.
    parts.Update(Ogre::Vector3::ZERO, light);
    EXPECT_EQ(OnVariant(night), (std::vector<bool>{true, true, false}));
  }
  // Gone, the parts draw their full materials again.
  EXPECT_EQ(OnVariant(night), (std::vector<bool>{false, false, false}));
  EXPECT_EQ(OnVariant(day), (std::vector<bool>{false, false, false}));
  scene_->destroyEntity(night);
  scene_->destroyEntity(day);
}

}  // namespace
