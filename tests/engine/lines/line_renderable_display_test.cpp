#include "engine/lines/line_renderable.h"

#include "engine/materials/gpu_constants.h"
#include "tests/engine/test_engine.h"
#include "tests/engine/text_render_target.h"
#include "tests/support/pretty_function.h"

#include <OgreCamera.h>
#include <OgreHardwareBufferManager.h>
#include <OgreMaterialManager.h>
#include <OgreRenderQueue.h>
#include <OgreRenderQueueSortingGrouping.h>
#include <OgreTechnique.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using Ogre::Vector3;

// A fresh copy of the sky's line material under `name`.
Ogre::MaterialPtr LineMaterial(const std::string& name) {
  test_engine::Get();
  auto& materials = Ogre::MaterialManager::getSingleton();
  if (materials.resourceExists(name, "General")) materials.remove(name, "General");
  Ogre::MaterialPtr source = materials.getByName("StarrySkyLines", "General");
  EXPECT_TRUE(source) << "StarrySkyLines is missing from Resources.dat";
  Ogre::MaterialPtr material = source->clone(name);
  material->load();
  return material;
}

Ogre::GpuProgramParameters& VertexParams(const Ogre::MaterialPtr& material) {
  return *material->getTechnique(0)->getPass(0)->getVertexProgramParameters();
}

std::vector<float> Constant(const Ogre::MaterialPtr& material, const std::string& name, size_t count = 1) {
  Ogre::GpuProgramParameters& params = VertexParams(material);
  std::vector<float> values(count, -1.0f);
  ReadConstant(params, FindConstantPlace(&params, name), values.data(), count);
  return values;
}

void SetConstant(const Ogre::MaterialPtr& material, const std::string& name, std::vector<float> values) {
  Ogre::GpuProgramParameters& params = VertexParams(material);
  WriteConstant(params, FindConstantPlace(&params, name), values.data(), values.size());
}

// Each segment as the sky builds it: a quad of (B, d), (A, d), (A, -d), (B, -d), d the unit
// direction from A to B.
void SetSegments(CLineRenderable& lines, const std::vector<std::pair<Vector3, Vector3>>& segments) {
  auto* vertices = new Ogre::VertexData();
  vertices->vertexCount = 4 * segments.size();
  vertices->vertexDeclaration->addElement(0, 0, Ogre::VET_FLOAT3, Ogre::VES_POSITION);
  vertices->vertexDeclaration->addElement(0, 12, Ogre::VET_FLOAT3, Ogre::VES_NORMAL);
  std::vector<float> data;
  std::vector<uint16_t> indices;
  for (const auto& s : segments) {
    const Vector3 a = s.first, b = s.second, d = (b - a).normalisedCopy();
    const auto base = static_cast<uint16_t>(data.size() / 6);
    for (const auto& v : {std::make_pair(b, d), std::make_pair(a, d), std::make_pair(a, -d), std::make_pair(b, -d)}) {
      data.insert(data.end(), {v.first.x, v.first.y, v.first.z, v.second.x, v.second.y, v.second.z});
    }
    indices.insert(indices.end(), {base, uint16_t(base + 1), uint16_t(base + 2), base, uint16_t(base + 2),
                                   uint16_t(base + 3)});
  }
  auto& buffers = Ogre::HardwareBufferManager::getSingleton();
  auto vertexBuffer = buffers.createVertexBuffer(24, vertices->vertexCount, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY);
  vertexBuffer->writeData(0, data.size() * sizeof(float), data.data(), true);
  vertices->vertexBufferBinding->setBinding(0, vertexBuffer);
  auto* index = new Ogre::IndexData();
  index->indexCount = indices.size();
  index->indexBuffer = buffers.createIndexBuffer(Ogre::HardwareIndexBuffer::IT_16BIT, indices.size(),
                                                 Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY);
  index->indexBuffer->writeData(0, indices.size() * sizeof(uint16_t), indices.data(), true);

  Ogre::RenderOperation op;
  op.operationType = Ogre::RenderOperation::OT_TRIANGLE_LIST;
  op.useIndexes = true;
  op.vertexData = vertices;
  op.indexData = index;
  lines.setRenderOperation(op);
}

TEST(LineRenderableDisplayTest, EachRenderableGetsANameOfItsOwn) {
  test_engine::Get();
  CLineRenderable a("StarrySkyLine"), b("StarrySkyLine");
  EXPECT_NE(a.getName(), b.getName());
  for (const CLineRenderable* r : {&a, &b}) {
    EXPECT_EQ(r->getName().rfind("StarrySkyLine", 0), 0u);
    EXPECT_GT(r->getName().size(), std::string("StarrySkyLine").size());
    EXPECT_EQ(r->getName().find_first_not_of("0123456789", 13), std::string::npos) << r->getName();
  }
  EXPECT_EQ(a.width, 1.0f);
  EXPECT_EQ(a.widthScale, 1.0f);
}

TEST(LineRenderableDisplayTest, TheWidthIsWidthTimesScale) {
  const Ogre::MaterialPtr material = LineMaterial("Lines/Width");
  CLineRenderable lines("Width");
  lines.SetMaterial("Lines/Width");
  EXPECT_EQ(lines.getMaterial(), material);
  lines.width = 2.0f;
  lines.widthScale = 1.5f;
  EXPECT_EQ(Constant(material, "line_width")[0], 1.0f);  // nothing is written before the update
  lines.UpdateLineWidth();
  EXPECT_EQ(Constant(material, "line_width")[0], 3.0f);

  // A program without the constant: nothing to write, nothing breaks.
  lines.SetMaterial("Test/Surface");
  EXPECT_NO_THROW(lines.UpdateLineWidth());
}

TEST(LineRenderableDisplayTest, SwitchingTheMaterialKeepsTheConstants) {
  const Ogre::MaterialPtr first = LineMaterial("Lines/First");
  const Ogre::MaterialPtr second = LineMaterial("Lines/Second");
  CLineRenderable lines("Switch");
  lines.SetMaterial("Lines/First");
  lines.width = 7.0f;
  lines.UpdateLineWidth();
  SetConstant(first, "color", {0.1f, 0.2f, 0.3f, 0.4f});
  SetConstant(first, "alpha", {0.5f});

  lines.SetMaterial("Lines/Second");
  EXPECT_EQ(lines.getMaterial(), second);
  EXPECT_EQ(Constant(second, "line_width")[0], 7.0f);
  EXPECT_EQ(Constant(second, "color", 4), (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f}));
  EXPECT_EQ(Constant(second, "alpha")[0], 0.5f);

  lines.width = 1.0f;
  lines.UpdateLineWidth();
  EXPECT_EQ(Constant(second, "line_width")[0], 1.0f);
  EXPECT_EQ(Constant(first, "line_width")[0], 7.0f);
}

TEST(LineRenderableDisplayTest, MaterialsThatCannotCarryLinesAreRefused) {
  test_engine::Engine& engine = test_engine::Get();
  const Ogre::MaterialPtr lineMaterial = LineMaterial("Lines/Kept");
  CLineRenderable lines("Refused");
  lines.SetMaterial("Lines/Kept");
  engine.Log.Clear();
  lines.SetMaterial("Lines/NoSuchMaterial");
  EXPECT_EQ(lines.getMaterial(), lineMaterial);
  EXPECT_TRUE(engine.Log.Has(test_support::PrettyFunction("virtual void CLineRenderable::SetMaterial(const std::string&)") +
                             ": material Lines/NoSuchMaterial not found."));

  auto& materials = Ogre::MaterialManager::getSingleton();
  if (!materials.resourceExists("Lines/Empty", "General")) {
    materials.create("Lines/Empty", "General")->removeAllTechniques();
  }
  EXPECT_THROW(lines.SetMaterial("Lines/Empty"), std::out_of_range);
  EXPECT_THROW(lines.UpdateLineWidth(), std::out_of_range);
}

TEST(LineRenderableDisplayTest, ItIsNeverCulledAndQueuesWithItsPriority) {
  test_engine::Get();
  CLineRenderable lines("Queued");
  EXPECT_TRUE(lines.getBoundingBox().isInfinite());
  EXPECT_EQ(lines.getBoundingRadius(), 0.0f);
  EXPECT_EQ(lines.getSquaredViewDepth(nullptr), 0.0f);

  Ogre::RenderQueue queue;
  lines.setRenderQueueGroup(42);
  lines._updateRenderQueue(&queue);
  {
    auto it = queue.getQueueGroup(42)->getIterator();
    ASSERT_TRUE(it.hasMoreElements());
    EXPECT_EQ(it.peekNextKey(), 100);
  }
  Ogre::RenderQueue second;
  lines.setRenderQueueGroupAndPriority(42, 30);
  lines._updateRenderQueue(&second);
  auto it = second.getQueueGroup(42)->getIterator();
  ASSERT_TRUE(it.hasMoreElements());
  EXPECT_EQ(it.peekNextKey(), 30);
}

// Lines on the sky: one far away (at the sky's radius), one near; both as wide as asked, in
// pixels, and both with the colour of the first material after a switch of material.
TEST(LineRenderableDisplayTest, LinesAreAsWideAsAskedWhereverTheyAre) {
  text_test::TextRenderTarget target(256, 256);
  Ogre::Camera* camera = target.Target()->getViewport(0)->getCamera();
  camera->setAspectRatio(1.0f);
  camera->setFOVy(Ogre::Degree(90));
  camera->setNearClipDistance(1.0f);
  camera->setFarClipDistance(1000.0f);

  const Ogre::MaterialPtr red = LineMaterial("Lines/Red");
  LineMaterial("Lines/Other");
  SetConstant(red, "color", {1.0f, 0.0f, 0.0f, 1.0f});
  CLineRenderable lines("Picture");
  lines.SetMaterial("Lines/Red");
  SetSegments(lines, {{Vector3(-1e8f, 0, -3e8f), Vector3(1e8f, 0, -3e8f)},  // row 128, columns 85 to 171
                      {Vector3(60, -80, -200), Vector3(60, 80, -200)}});     // column 166, rows 77 to 179
  target.Scene->getRootSceneNode()->attachObject(&lines);

  // Lit pixels across the far line (column 100) and across the near one (row 100).
  auto across = [&target]() {
    return std::make_pair(target.LitCount({100, 100, 101, 156}), target.LitCount({140, 100, 200, 101}));
  };
  for (float width : {3.0f, 9.0f}) {
    lines.width = width;
    lines.UpdateLineWidth();
    target.Render("lines_" + std::to_string(static_cast<int>(width)));
    const auto lit = across();
    EXPECT_NEAR(lit.first, width, 1.0) << width;
    EXPECT_NEAR(lit.second, width, 1.0) << width;
  }
  lines.SetMaterial("Lines/Other");
  target.Render("lines_switched");
  EXPECT_NEAR(across().first, 9.0, 1.0);
  const uint8_t* pixel = target.Pixel(100, 128);
  EXPECT_GT(pixel[0], 200);
  EXPECT_LT(pixel[1], 40);
  EXPECT_EQ(target.LitCount({0, 0, 256, 256}) > 0, true);

  target.Scene->getRootSceneNode()->detachObject(&lines);
}

}  // namespace
