// Screen text drawn by the GL render system: the font's atlas texture (embedded, external,
// or missing), text meshes rendered and read back, and the tuning view's rows on screen.
#include "engine/scene_pack/manual_texture_loader.h"
#include "engine/scene_pack/scene_loader.h"
#include "engine/text/text_layout.h"
#include "engine/text/texture_text.h"
#include "engine/tuning/tuning_view.h"
#include "tests/engine/text/font_writer.h"
#include "tests/engine/text_render_target.h"
#include "tests/support/pretty_function.h"

#include <OgreException.h>
#include <OgreResourceGroupManager.h>
#include <OgreTextureManager.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using text_test::TRect;

// A folder of font files, searched as part of the group "General".
class FontFolder {
 public:
  FontFolder() {
    test_engine::Get();
    static int count = 0;
    Path = (std::filesystem::temp_directory_path() /
            ("orbiqua-fonts-" + std::to_string(::getpid()) + "-" + std::to_string(++count)))
               .string();
    std::filesystem::remove_all(Path);
    std::filesystem::create_directories(Path);
    Ogre::ResourceGroupManager::getSingleton().addResourceLocation(Path, "FileSystem", "General");
  }
  ~FontFolder() {
    Ogre::ResourceGroupManager::getSingleton().removeResourceLocation(Path, "General");
    std::filesystem::remove_all(Path);
  }
  void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    {
      std::ofstream out(Path + "/" + name, std::ios::binary);
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // The folder was indexed when it was added: tell the group about the new file.
    Ogre::ResourceGroupManager::getSingleton().removeResourceLocation(Path, "General");
    Ogre::ResourceGroupManager::getSingleton().addResourceLocation(Path, "FileSystem", "General");
  }
  std::string Path;
};

// The quads' rectangles, grown or shrunk by `margin` pixels on every side.
std::vector<TRect> QuadRects(TextureFont& font, const std::u16string& text, float x, float y, float scale,
                             int margin) {
  std::vector<TTextQuad> quads;
  LayoutTextQuads(font, text, x, y, scale, quads);
  std::vector<TRect> rects;
  for (const TTextQuad& q : quads) {
    rects.push_back({static_cast<int>(std::floor(q.X0)) - margin, static_cast<int>(std::floor(q.Y0)) - margin,
                     static_cast<int>(std::ceil(q.X1)) + margin, static_cast<int>(std::ceil(q.Y1)) + margin});
  }
  return rects;
}

// The sample font with an all-white embedded atlas: every glyph draws as a solid box.
std::vector<uint8_t> SolidFontBytes() {
  font_test::FontWriter w = font_test::SampleFont();
  w.Image = font_test::SolidTga(256, 128, 255, 255, 255, 255);
  return w.Bytes();
}

TEST(TextureTextDisplay, GlyphQuadsShowInTheTextColourWhereTheyAreQueuedAndNowhereElse) {
  test_engine::Engine& engine = test_engine::Get();
  text_test::TextRenderTarget target(96, 48);
  TextureFont font;
  font.TextureName = "NoSuchAtlas.tga";
  const size_t linesBefore = engine.Log.Lines().size();
  const std::vector<uint8_t> bytes = SolidFontBytes();
  ASSERT_TRUE(font.Load(bytes.data(), bytes.size()));
  EXPECT_EQ(font.TextureName.rfind("font_texture", 0), 0u) << font.TextureName;
  ASSERT_TRUE(font.Texture());
  EXPECT_EQ(font.Texture()->getName(), font.TextureName);
  EXPECT_TRUE(engine.Log.Has(test_support::PrettyFunction("virtual bool TextureFont::Load(const void*, uint64_t)") +
                             ": Loading internal texture."))
      << "log lines since: " << engine.Log.Lines().size() - linesBefore;

  TextureText text(target.Scene);
  text.Font = &font;
  const std::u16string kText = u"AV";
  text.Print(20, 10, kText, Ogre::ColourValue(1.0f, 0.0f, 0.0f, 1.0f), 2);
  text.Update();
  target.Render("text_mesh_solid");

  // Inside each quad (a pixel in from its edges): red; a pixel beyond every quad: black.
  for (const TRect& r : QuadRects(font, kText, 20, 10, 2, -1)) {
    for (int y = r.Y0; y < r.Y1; ++y) {
      for (int x = r.X0; x < r.X1; ++x) {
        const uint8_t* p = target.Pixel(x, y);
        ASSERT_EQ(p[0], 255) << x << "," << y;
        ASSERT_EQ(p[1], 0) << x << "," << y;
        ASSERT_EQ(p[2], 0) << x << "," << y;
      }
    }
  }
  EXPECT_EQ(target.LitOutside(QuadRects(font, kText, 20, 10, 2, 1), 0), 0);

  // Half transparent: half the level over the black background.
  text.Clear();
  text.Print(20, 10, kText, Ogre::ColourValue(1.0f, 1.0f, 1.0f, 0.5f), 2);
  text.Update();
  target.Render();
  EXPECT_NEAR(target.Pixel(30, 20)[0], 128, 3);

  // Nothing queued: nothing drawn.
  text.Clear();
  text.Update();
  target.Render();
  EXPECT_EQ(target.LitOutside({}, 0), 0);
}

TEST(TextureTextDisplay, TheResourceFontDrawsGlyphShapesInsideTheirQuads) {
  text_test::TextRenderTarget target(160, 48);
  std::unique_ptr<TextureFont> font = LoadTextureFont("UTF16Font.fnt", "");
  ASSERT_TRUE(font);
  EXPECT_GT(font->LineHeight(), 10.0f);
  for (char16_t c : std::u16string(u"Az09 .\u00E9\u0416")) EXPECT_TRUE(font->GetGlyph(c).Valid) << int(c);

  TextureText text(target.Scene);
  text.Font = font.get();
  const std::u16string kText = u"Orbiqua 3D";
  const float width = text.Print(6, 8, kText, Ogre::ColourValue::White, 1);
  EXPECT_GT(width, 60.0f);
  text.Update();
  target.Render("text_mesh_font");

  const std::vector<TRect> quads = QuadRects(*font, kText, 6, 8, 1, 1);
  EXPECT_EQ(target.LitOutside(quads), 0);
  // Glyph shapes, not boxes: lit pixels in every quad, but far from all of them.
  int lit = 0, area = 0;
  for (const TRect& r : QuadRects(*font, kText, 6, 8, 1, 0)) {
    if (r.X1 - r.X0 <= 1) continue;  // the blank's empty quad
    EXPECT_GT(target.LitCount(r), 0) << r.X0;
    lit += target.LitCount(r);
    area += (r.X1 - r.X0) * (r.Y1 - r.Y0);
  }
  EXPECT_GT(lit, 60);
  EXPECT_LT(lit, area * 3 / 4);
  EXPECT_GT(target.MaxLevel({0, 0, 160, 48}), 200);
}

TEST(TextureTextDisplay, TheAtlasIsTakenByNameFromTheResourcesBeforeTheEmbeddedImage) {
  test_engine::Engine& engine = test_engine::Get();
  // Textures found by name are decoded by the manual texture loader when first used.
  std::unique_ptr<ManualTextureLoader> loader;
  if (!ManualTextureLoader::getSingletonPtr()) loader = std::make_unique<ManualTextureLoader>();
  FontFolder folder;
  folder.Write("ExternalAtlas.tga", font_test::SolidTga(256, 128, 0, 255, 0, 255));
  {
    // The font takes its atlas through the scene loader's lookup by name.
    CSceneLoader probe;
    std::string found;
    ASSERT_TRUE(probe.LoadTexture("ExternalAtlas.tga", found)) << "the scene loader does not find the resource texture";
  }
  font_test::FontWriter w = font_test::SampleFont();
  w.Image = font_test::SolidTga(256, 128, 255, 0, 0, 255);  // red: must not be used
  folder.Write("ExternalAtlas.fnt", w.Bytes());

  TextureFont font;
  ASSERT_TRUE(font.Load("ExternalAtlas.fnt", ""));
  EXPECT_TRUE(engine.Log.Has(test_support::PrettyFunction("virtual bool TextureFont::Load(const void*, uint64_t)") +
                             ": External texture used."));
  EXPECT_EQ(font.TextureName.rfind("ExternalAtlas", 0), 0u) << font.TextureName;

  text_test::TextRenderTarget target(64, 32);
  TextureText text(target.Scene);
  text.Font = &font;
  text.Print(4, 4, u"A", Ogre::ColourValue::White, 1);
  text.Update();
  target.Render();
  const uint8_t* p = target.Pixel(10, 12);
  EXPECT_EQ(p[0], 0);
  EXPECT_EQ(p[1], 255);
  text.Clear();
  text.Update();
}

TEST(TextureTextDisplay, FontFilesThatCannotBeUsedGiveALogLineAndNoFont) {
  test_engine::Engine& engine = test_engine::Get();
  FontFolder folder;
  const std::vector<uint8_t> good = SolidFontBytes();
  font_test::FontWriter noImage = font_test::SampleFont();
  font_test::FontWriter badImage = font_test::SampleFont();
  badImage.Image = {1, 2, 3, 4, 5, 6, 7, 8};
  struct Case {
    const char* file;
    std::vector<uint8_t> bytes;  // nothing written when empty
    const char* logged;          // part of the log line
  };
  const Case cases[] = {
      {"Missing.fnt", {}, "Missing.fnt"},
      {"Garbage.fnt", {'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't'}, "Not a font"},
      {"Cut.fnt", std::vector<uint8_t>(good.begin(), good.begin() + 40), "Broken font file"},
      {"NoImage.fnt", noImage.Bytes(),
       "TextureFont::Load(): NoImage.tga was not found and font doesn't have built-in texture."},
      {"BadImage.fnt", badImage.Bytes(), "BadImage.fnt"},
  };
  Ogre::TextureManager& textures = Ogre::TextureManager::getSingleton();
  const uint32_t mipmaps = textures.getDefaultNumMipmaps();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    if (!c.bytes.empty()) folder.Write(c.file, c.bytes);
    const size_t before = engine.Log.Lines().size();
    EXPECT_EQ(LoadTextureFont(c.file, ""), nullptr);
    bool logged = false;
    const std::vector<std::string> lines = engine.Log.Lines();
    for (size_t i = before; i < lines.size(); ++i) {
      logged = logged || lines[i].find(c.logged) != std::string::npos;
    }
    EXPECT_TRUE(logged);
    // A failed atlas leaves the engine's default mipmap count as it was.
    EXPECT_EQ(textures.getDefaultNumMipmaps(), mipmaps);
  }

  // The exceptions behind those lines.
  TextureFont font;
  try {
    font.Load("Missing.fnt", "");
    ADD_FAILURE() << "no exception";
  } catch (const Ogre::FileNotFoundException& e) {
    EXPECT_EQ(e.getSource(), "TextureFont::Load");
  }
  try {
    TextureFont other;
    other.Load("NoImage.fnt", "");
    ADD_FAILURE() << "no exception";
  } catch (const Ogre::Exception& e) {
    EXPECT_EQ(e.getDescription(),
              "TextureFont::Load(): NoImage.tga was not found and font doesn't have built-in texture.");
  }
}

TEST(TextureTextDisplay, TheFontsTextureGoesWithTheFont) {
  test_engine::Get();
  std::string name;
  {
    TextureFont font;
    const std::vector<uint8_t> bytes = SolidFontBytes();
    ASSERT_TRUE(font.Load(bytes.data(), bytes.size()));
    name = font.TextureName;
    EXPECT_TRUE(Ogre::TextureManager::getSingleton().resourceExists(name, "General"));
    EXPECT_GT(font.Texture()->getNumMipmaps(), 0u);
  }
  EXPECT_FALSE(Ogre::TextureManager::getSingleton().resourceExists(name, "General"));
}

TEST(TextureTextDisplay, AGoneTextLeavesNothingOnScreen) {
  text_test::TextRenderTarget target(64, 32);
  TextureFont font;
  const std::vector<uint8_t> bytes = SolidFontBytes();
  ASSERT_TRUE(font.Load(bytes.data(), bytes.size()));
  auto text = std::make_unique<TextureText>(target.Scene);
  text->Font = &font;
  text->Print(4, 4, u"AV", Ogre::ColourValue::White, 1);
  text->Update();
  target.Render();
  EXPECT_GT(target.LitCount({0, 0, 64, 32}), 0);
  text.reset();
  target.Render();
  EXPECT_EQ(target.LitCount({0, 0, 64, 32}, 0), 0);
}

// The tuning view on screen: each row in its band, the selected row brighter, nothing
// beyond the rows in reach of the anchor.
TEST(TuningViewDisplay, RowsShowInTheirBandsAndTheSelectedRowIsBrighter) {
  text_test::TextRenderTarget target(256, 128);
  std::unique_ptr<TextureFont> font = LoadTextureFont("UTF16Font.fnt", "");
  ASSERT_TRUE(font);
  const int lineHeight = static_cast<int>(font->LineHeight());

  TuningControl tuning;
  const std::string values = "Camera.Speed 2.5 0.1 <0, 10>\n"
                             "Camera.Height 100 1 (int)\n"
                             "%Camera\n"
                             "(Camera.Height)\n";
  tuning.LoadText(values.data(), values.size());
  ASSERT_EQ(tuning.Root.GetRowCount(), 4);  // root, Camera, two parameters
  TTuningViewStyle style;
  const Ogre::ColourValue grey(0.5f, 0.5f, 0.5f, 1.0f);
  style.BranchColour = style.NameColour = style.ValueColour = style.LimitsColour = grey;
  style.HighlightAdd = Ogre::ColourValue(0.5f, 0.5f, 0.5f);
  style.Scale = 0.75f;
  style.X = 4;
  style.Y = 2;
  style.VisibleRows = 10;
  const int rowHeight = static_cast<int>(lineHeight * style.Scale);

  TextureText text(target.Scene);
  text.Font = font.get();
  DrawTuningView(tuning, text, style, 0, true);
  text.Update();
  target.Render("tuning_view");

  auto band = [&](int row) { return TRect{0, 2 + row * rowHeight, 256, 2 + (row + 1) * rowHeight}; };
  int selected = -1;
  for (int row = 0; row < 4; ++row) {
    if (tuning.Root.GetRow(row, "").Node == tuning.SelectedNode) selected = row;
  }
  ASSERT_GE(selected, 2);
  for (int row = 0; row < 4; ++row) {
    SCOPED_TRACE(row);
    EXPECT_GT(target.LitCount(band(row)), 5);
    if (row == selected) {
      EXPECT_GT(target.MaxLevel(band(row)), 200);
    } else {
      EXPECT_LE(target.MaxLevel(band(row)), 130);
    }
  }
  // Nothing below the last row, nothing left of X.
  EXPECT_EQ(target.LitCount({0, 2 + 4 * rowHeight, 256, 128}), 0);
  EXPECT_EQ(target.LitCount({0, 0, 4, 128}), 0);
  // Depth: the parameters are indented beyond the branch.
  EXPECT_EQ(target.LitCount({0, band(2).Y0, 4 + 2 * style.Indent, band(3).Y1}), 0);

  // Only the rows within one of the anchor row 0.
  style.VisibleRows = 1;
  text.Clear();
  DrawTuningView(tuning, text, style, 0, true);
  text.Update();
  target.Render();
  EXPECT_GT(target.LitCount(band(1)), 5);
  EXPECT_EQ(target.LitCount({0, band(2).Y0, 256, 128}), 0);
}

}  // namespace
