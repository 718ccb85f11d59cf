// The text mesh without a render system: the quads it writes into its vertex buffer, the
// index pattern, the material clone and the growth of the mesh.
#include "engine/text/texture_text.h"

#include "tests/engine/text/font_writer.h"
#include "support/headless_engine.h"

#include <OgreEntity.h>
#include <OgreMaterialManager.h>
#include <OgreMeshManager.h>
#include <OgrePass.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// The tests run a TextureText against a headless engine and a small sample font, then inspect what
// it left in its buffers, the scene and the material manager. The fixture prepares the
// surroundings: a scratch folder, the engine, a texture manager, a scene, a two-pass template
// material and the loaded font. Text() makes the object under test on first use. Print() queues a
// string and returns its width, while the mesh, its buffers and the entity appear with the first
// Update(), so Vertices() can only be used after that call.
class TextureTextTest : public ::testing::Test {
 protected:
  TextureTextTest()
      : folder_(test_support::MakeScratchFolder("texture-text")),
        engine_(std::make_unique<test_support::HeadlessEngine>(folder_)),
        // Texture units ask the texture manager for their sampler: one that makes no textures.
        textures_(std::make_unique<Ogre::DefaultTextureManager>()),
        scene_(engine_->Root().createSceneManager()) {
    // The template: an outline pass and the pass "Main", each with one texture unit.
    Ogre::MaterialPtr material = Ogre::MaterialManager::getSingleton().create("Font", "General");
    Ogre::Technique* technique = material->getTechnique(0);
    technique->getPass(0)->setName("Outline");
    technique->getPass(0)->createTextureUnitState();
    Ogre::Pass* main = technique->createPass();
    main->setName("Main");
    main->createTextureUnitState();

    const std::vector<uint8_t> bytes = font_test::SampleFont().Bytes();
    EXPECT_TRUE(font_.LoadGlyphs(bytes.data(), bytes.size()));
  }
  // The order matters: the text object works on the scene, and the scene belongs to the engine's
  // root, so the text goes first and the engine last. The folder is deleted once the engine that
  // was given it is gone.
  ~TextureTextTest() override {
    text_.reset();
    textures_.reset();
    engine_.reset();
    std::filesystem::remove_all(folder_);
  }

  // The font is attached only when the object is made, so later calls return the same object with
  // whatever a test has changed on it.
  TextureText& Text() {
    if (!text_) {
      text_ = std::make_unique<TextureText>(scene_);
      text_->Font = &font_;
    }
    return *text_;
  }

  // Copies the first `count` vertices, so the result stays valid after a later Update() rewrites
  // or replaces the buffer. `count` must not exceed VertexCount(); each glyph takes four vertices.
  std::vector<TTextVertex> Vertices(size_t count) {
    std::vector<TTextVertex> vertices(count);
    const auto& buffer = Text().VertexBuffer();
    const void* data = buffer->lock(Ogre::HardwareBuffer::HBL_READ_ONLY);
    std::memcpy(vertices.data(), data, count * sizeof(TTextVertex));
    buffer->unlock();
    return vertices;
  }

  std::string folder_;
  std::unique_ptr<test_support::HeadlessEngine> engine_;
  std::unique_ptr<Ogre::DefaultTextureManager> textures_;
  Ogre::SceneManager* scene_;
  TextureFont font_;
  std::unique_ptr<TextureText> text_;
};

TEST_F(TextureTextTest, WritesOneQuadPerGlyphWithKerningColourAndCorners) {
  TextureText& text = Text();
  // '?' has no glyph: it is skipped and A still pairs with V (kerning -3).
  const float width = text.Print(100, 50, u"A?V", Ogre::ColourValue(1.0f, 0.5f, 0.25f, 0.75f), 2);
  EXPECT_FLOAT_EQ(width, (11 + 10) * 2);  // measuring pairs A with '?', not with V
  text.Update();
  ASSERT_EQ(text.DrawnGlyphs(), 2u);

  const std::vector<TTextVertex> v = Vertices(8);
  struct Corner {
    float x, y;
  };
  // A: x offset 1, y offset 2, 10 x 12 pixels; V: pen 11, x offset -1, kerning -3, y offset 3, 9 x 12.
  const float ax0 = 100 + 1 * 2, ay0 = 50 + 2 * 2, ax1 = ax0 + 20, ay1 = ay0 + 24;
  // In numbers, A covers x 102 to 122 and y 54 to 78, and V covers x 114 to 132 and y 56 to 80.
  // The quads overlap because V's offset and the kerning pull it back by 4 font pixels, which is 8
  // at scale 2.
  const float vx0 = 100 + (11 - 1 - 3) * 2, vy0 = 50 + 3 * 2, vx1 = vx0 + 18, vy1 = vy0 + 24;
  const Corner expected[8] = {{ax0, ay0}, {ax1, ay0}, {ax1, ay1}, {ax0, ay1},
                              {vx0, vy0}, {vx1, vy0}, {vx1, vy1}, {vx0, vy1}};
  // Vertices 0 to 3 belong to A and 4 to 7 to V, so i / 4 picks the glyph and i % 4 the corner.
  const TextureGlyph* glyphs[2] = {&font_.GetGlyph('A'), &font_.GetGlyph('V')};
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    EXPECT_FLOAT_EQ(v[i].X, expected[i].x);
    EXPECT_FLOAT_EQ(v[i].Y, expected[i].y);
    EXPECT_FLOAT_EQ(v[i].Z, -1);
    EXPECT_FLOAT_EQ(v[i].U, glyphs[i / 4]->U[i % 4]);
    EXPECT_FLOAT_EQ(v[i].V, glyphs[i / 4]->V[i % 4]);
    EXPECT_EQ(v[i].Colour[0], 255);
    EXPECT_EQ(v[i].Colour[1], 127);  // 0.5 x 255, truncated
    // 0.25 x 255 is 63.75 and 0.75 x 255 is 191.25; both lose their fraction.
    EXPECT_EQ(v[i].Colour[2], 63);
    EXPECT_EQ(v[i].Colour[3], 191);
  }
  // V's texture corners: atlas (16, 0), 9 x 12 pixels of 256 x 128.
  EXPECT_FLOAT_EQ(v[4].U, 16 / 256.f);
  EXPECT_FLOAT_EQ(v[6].U, 25 / 256.f);
  EXPECT_FLOAT_EQ(v[6].V, 12 / 128.f);

  Ogre::SubMesh* sub = text.Mesh()->getSubMesh(0);
  // These counts follow the two drawn glyphs, at four vertices and six indices each, and not the
  // capacity of the buffers.
  EXPECT_EQ(sub->vertexData->vertexCount, 8u);
  EXPECT_EQ(sub->indexData->indexCount, 12u);
  std::vector<uint16_t> indices(12);
  const void* data = text.IndexBuffer()->lock(Ogre::HardwareBuffer::HBL_READ_ONLY);
  std::memcpy(indices.data(), data, 12 * sizeof(uint16_t));
  text.IndexBuffer()->unlock();
  // Two triangles per quad share the diagonal from corner 0 to corner 2. The second quad repeats
  // the pattern with 4 added.
  EXPECT_EQ(indices, (std::vector<uint16_t>{0, 1, 2, 2, 3, 0, 4, 5, 6, 6, 7, 4}));

  // Strings keep their own pens: a second string starts again at its own origin.
  text.Clear();
  text.Print(0, 0, u"V", Ogre::ColourValue::White, 1);
  text.Print(10, 20, u"V", Ogre::ColourValue::White, 1);
  text.Update();
  ASSERT_EQ(text.DrawnGlyphs(), 2u);
  const std::vector<TTextVertex> w = Vertices(8);
  // V's own x offset of -1 is all that moves the first string. The second adds it to its origin,
  // 10 - 1 = 9, and its y is 20 + 3 = 23.
  EXPECT_FLOAT_EQ(w[0].X, -1);
  EXPECT_FLOAT_EQ(w[4].X, 9);
  EXPECT_FLOAT_EQ(w[4].Y, 23);
}

TEST_F(TextureTextTest, FirstUpdateMakesTheMeshForAThousandCharacters) {
  TextureText& text = Text();
  EXPECT_EQ(text.Entity(), nullptr);
  text.Update();
  EXPECT_EQ(text.Capacity(), 1000u);
  // The buffers are sized for the whole capacity, 1000 x 4 vertices and 1000 x 6 indices, while
  // the index count of the submesh stays 0, so an empty text draws nothing.
  EXPECT_EQ(text.VertexCount(), 4000u);
  EXPECT_EQ(text.IndexCount(), 6000u);
  EXPECT_EQ(text.DrawnGlyphs(), 0u);
  EXPECT_EQ(text.Mesh()->getSubMesh(0)->indexData->indexCount, 0u);
  // The stride has to equal sizeof(TTextVertex), because Vertices() copies the buffer as an array
  // of that type.
  EXPECT_EQ(text.VertexBuffer()->getVertexSize(), 24u);

  Ogre::Entity* entity = text.Entity();
  ASSERT_NE(entity, nullptr);
  EXPECT_EQ(entity->getParentSceneNode(), scene_->getRootSceneNode());
  EXPECT_EQ(entity->getRenderQueueGroup(), 101);
  // rfind with position 0 tests for a prefix. The rest of the name is left open, since a rebuilt
  // mesh gets a new one.
  EXPECT_EQ(entity->getName().rfind("font_entity", 0), 0u);
  EXPECT_EQ(text.Mesh()->getName().rfind("font_mesh", 0), 0u);
  // Infinite bounds keep Ogre from culling the entity, whose vertices hold text positions and not
  // places in the scene.
  EXPECT_TRUE(text.Mesh()->getBounds().isInfinite());

  // The clone of "Font" without its outline pass: the font has no outline texture.
  EXPECT_EQ(text.MaterialName().rfind("Font", 0), 0u);
  EXPECT_NE(text.MaterialName(), "Font");
  const Ogre::MaterialPtr& material = entity->getSubEntity(0)->getMaterial();
  EXPECT_EQ(material->getName(), text.MaterialName());
  ASSERT_EQ(material->getTechnique(0)->getNumPasses(), 1);
  EXPECT_EQ(material->getTechnique(0)->getPass(0)->getName(), "Main");
  // The pass is removed from the clone alone: the template still has both of its passes.
  EXPECT_EQ(Ogre::MaterialManager::getSingleton().getByName("Font", "General")->getTechnique(0)->getNumPasses(), 2);
}

TEST_F(TextureTextTest, PrintQueuesVisibleTextAndMeasuresIt) {
  TextureText& text = Text();
  // An alpha of 0, or one as close to it as 1e-8, makes the string invisible: it is not queued and
  // its width is reported as 0.
  EXPECT_FLOAT_EQ(text.Print(0, 0, u"AV", Ogre::ColourValue(1, 1, 1, 0), 1), 0);
  EXPECT_FLOAT_EQ(text.Print(0, 0, u"AV", Ogre::ColourValue(1, 1, 1, 1e-8f), 1), 0);
  EXPECT_EQ(text.QueuedCharacters(), 0u);
  EXPECT_TRUE(text.Queue().empty());

  // A negative alpha is not treated as invisible. The width is 2 x 18 = 36, with the kerning of -3
  // between A and V included.
  EXPECT_FLOAT_EQ(text.Print(0, 0, std::string("AV"), Ogre::ColourValue(1, 1, 1, -0.5f), 2), 2 * (11 - 3 + 10));
  EXPECT_FLOAT_EQ(text.Print(0, 0, u"B?", Ogre::ColourValue::White, 1), 9);
  // The count is of characters and not of glyphs: the '?' adds nothing to the width but is counted
  // here.
  EXPECT_EQ(text.QueuedCharacters(), 4u);
  ASSERT_EQ(text.Queue().size(), 2u);
  EXPECT_EQ(text.Queue()[0].Text, u"AV");
  EXPECT_FLOAT_EQ(text.Queue()[0].Scale, 2);

  // A byte above 127 becomes the code unit of the same value.
  text.Print(0, 0, std::string("\xC4"), Ogre::ColourValue::White, 1);
  EXPECT_EQ(text.Queue().back().Text, std::u16string(1, u'\u00C4'));

  text.Clear();
  EXPECT_EQ(text.QueuedCharacters(), 0u);
  EXPECT_TRUE(text.Queue().empty());
}

TEST_F(TextureTextTest, MeshGrowsBeyondTheQueuedTextAndStopsAtSixteenBitIndices) {
  TextureText& text = Text();
  text.Update();
  const std::string firstMesh = text.Mesh()->getName();
  const std::string firstMaterial = text.MaterialName();

  text.Print(0, 0, std::u16string(1200, u'A'), Ogre::ColourValue::White, 1);
  text.Update();
  // The new capacity is the 1200 queued characters plus a reserve of 1000.
  EXPECT_EQ(text.Capacity(), 2200u);
  EXPECT_EQ(text.DrawnGlyphs(), 1200u);
  EXPECT_NE(text.Mesh()->getName(), firstMesh);
  // Growing replaces the mesh, and the old one must leave the manager. The single attached object
  // below shows that the old entity has left the root node too.
  EXPECT_FALSE(Ogre::MeshManager::getSingleton().resourceExists(firstMesh, "General"));
  EXPECT_NE(text.MaterialName(), firstMaterial);
  EXPECT_EQ(scene_->getRootSceneNode()->numAttachedObjects(), 1u);

  // Fewer characters later: the mesh does not shrink.
  text.Clear();
  text.Print(0, 0, u"AV", Ogre::ColourValue::White, 1);
  text.Update();
  EXPECT_EQ(text.Capacity(), 2200u);
  EXPECT_EQ(text.DrawnGlyphs(), 2u);

  // More than 16-bit indices reach: the mesh stops at 16384 glyphs and the rest is logged.
  text.Clear();
  text.Print(0, 0, std::u16string(20000, u'V'), Ogre::ColourValue::White, 1);
  engine_->ClearLog();
  text.Update();
  // 16384 quads use 65536 vertices, so the highest index is 65535, the last one that 16 bits can
  // hold.
  EXPECT_EQ(text.Capacity(), TextureText::kMaxCapacity);
  EXPECT_EQ(text.DrawnGlyphs(), TextureText::kMaxCapacity);
  const std::vector<TTextVertex> v = Vertices(4 * TextureText::kMaxCapacity);
  // The last vertex is the lower left corner of the last V. Each V advances the pen by 10 and has
  // an offset of -1, which gives -1 + 10 x 16383 = 163829.
  EXPECT_FLOAT_EQ(v.back().X, -1 + 10 * (TextureText::kMaxCapacity - 1));
  size_t logged = 0;
  for (const std::string& line : engine_->Lines()) logged += line.find("not drawn") != std::string::npos;
  EXPECT_EQ(logged, 1u);
  text.Update();  // neither remade nor logged again
  EXPECT_EQ(text.Capacity(), TextureText::kMaxCapacity);
}

TEST_F(TextureTextTest, AMissingTemplateMaterialIsAnEngineError) {
  TextureText& text = Text();
  // The name is looked up by Update(), when the material is cloned, so the assignment itself
  // cannot fail.
  text.MaterialBaseName = "NoSuchFontMaterial";
  EXPECT_THROW(text.Update(), Ogre::Exception);
}

TEST_F(TextureTextTest, TheEntityStaysButStopsShowingWhenTheTextGoes) {
  Text().Update();
  // The name is copied first, because the entity can only be reached through the scene once the
  // text object is gone.
  const std::string entityName = Text().Entity()->getName();
  text_.reset();
  ASSERT_TRUE(scene_->hasEntity(entityName));
  EXPECT_FALSE(scene_->getEntity(entityName)->getVisible());
}

}  // namespace
