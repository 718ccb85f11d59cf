#include "engine/text/texture_font.h"

#include "engine/scene_pack/scene_loader.h"
#include "engine/unique_names.h"
#include "services/log/log_line.h"

#include <OgreDataStream.h>
#include <OgreException.h>
#include <OgreImage.h>
#include <OgreResourceGroupManager.h>
#include <OgreTextureManager.h>

#include <cstring>

namespace {

const char* const kAnyGroup = Ogre::ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME.c_str();

// Sets the texture manager's default mipmap count for as long as it lives, and puts the
// previous count back when it goes, also when the texture could not be made.
class CDefaultMipmapsScope {
 public:
  CDefaultMipmapsScope(Ogre::TextureManager& textures, uint32_t count)
      : m_Textures(textures), m_Saved(textures.getDefaultNumMipmaps()) {
    m_Textures.setDefaultNumMipmaps(count);
  }
  ~CDefaultMipmapsScope() { m_Textures.setDefaultNumMipmaps(m_Saved); }
  CDefaultMipmapsScope(const CDefaultMipmapsScope&) = delete;
  CDefaultMipmapsScope& operator=(const CDefaultMipmapsScope&) = delete;

 private:
  Ogre::TextureManager& m_Textures;
  uint32_t m_Saved;
};

uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

int32_t ReadI32(const uint8_t* p) {
  const uint32_t v = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                     (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
  int32_t result;
  std::memcpy(&result, &v, sizeof result);
  return result;
}

}  // namespace

EFontParseResult ParseFontFile(const void* data, uint64_t size, TFontFile& out, std::string& reason) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  if (!bytes || size < kFontHeaderSize) {
    reason = "shorter than the 32-byte header";
    return EFontParseResult::NotAFont;
  }
  if (std::memcmp(bytes, "fnt0", 4) != 0 || bytes[4] != '1') {
    reason = "no \"fnt0\" version 1 signature";
    return EFontParseResult::NotAFont;
  }

  const int32_t lineHeight = ReadI32(bytes + 8);
  const int32_t atlasWidth = ReadI32(bytes + 12);
  const int32_t atlasHeight = ReadI32(bytes + 16);
  const int32_t imageSize = ReadI32(bytes + 20);
  const int32_t glyphCount = ReadI32(bytes + 24);
  const int32_t kerningCount = ReadI32(bytes + 28);

  if (atlasWidth <= 0 || atlasHeight <= 0) {
    reason = FormatString("atlas size %dx%d", atlasWidth, atlasHeight);
    return EFontParseResult::Inconsistent;
  }
  if (glyphCount < 0 || kerningCount < 0 || imageSize < 0) {
    reason = FormatString("negative count (glyphs %d, kerning pairs %d, image %d bytes)", glyphCount,
                          kerningCount, imageSize);
    return EFontParseResult::Inconsistent;
  }
  // All three are below 2^31, so the sum cannot overflow 64 bits.
  const uint64_t glyphBytes = kFontGlyphRecordSize * static_cast<uint64_t>(glyphCount);
  const uint64_t kerningBytes = kFontKerningRecordSize * static_cast<uint64_t>(kerningCount);
  const uint64_t needed = kFontHeaderSize + glyphBytes + kerningBytes + static_cast<uint64_t>(imageSize);
  if (needed > size) {
    reason = FormatString("%d glyphs, %d kerning pairs and a %d-byte image need %llu bytes, the data has %llu",
                          glyphCount, kerningCount, imageSize, static_cast<unsigned long long>(needed),
                          static_cast<unsigned long long>(size));
    return EFontParseResult::Inconsistent;
  }

  TFontFile file;
  file.LineHeight = lineHeight;
  file.AtlasWidth = atlasWidth;
  file.AtlasHeight = atlasHeight;
  file.Glyphs.resize(static_cast<size_t>(glyphCount));
  const uint8_t* p = bytes + kFontHeaderSize;
  for (TFontGlyphRecord& g : file.Glyphs) {
    g.Code = ReadU16(p);
    g.XOffset = ReadI32(p + 4);
    g.YOffset = ReadI32(p + 8);
    g.AtlasX = ReadI32(p + 12);
    g.AtlasY = ReadI32(p + 16);
    g.Width = ReadI32(p + 20);
    g.Height = ReadI32(p + 24);
    g.XAdvance = ReadI32(p + 28);
    p += kFontGlyphRecordSize;
  }
  file.Kernings.resize(static_cast<size_t>(kerningCount));
  for (TFontKerningRecord& k : file.Kernings) {
    k.First = ReadU16(p);
    k.Second = ReadU16(p + 2);
    k.Amount = ReadI32(p + 4);
    p += kFontKerningRecordSize;
  }
  if (imageSize > 0) {
    file.Image = p;
    file.ImageSize = static_cast<uint64_t>(imageSize);
  }
  out = std::move(file);
  reason.clear();
  return EFontParseResult::Ok;
}

std::map<uint16_t, TextureGlyph> BuildGlyphMap(const TFontFile& file) {
  std::map<uint16_t, TextureGlyph> glyphs;
  const double atlasWidth = file.AtlasWidth;
  const double atlasHeight = file.AtlasHeight;
  for (const TFontGlyphRecord& record : file.Glyphs) {
    TextureGlyph& glyph = glyphs[record.Code];
    const double u0 = record.AtlasX / atlasWidth;
    const double v0 = record.AtlasY / atlasHeight;
    const double du = record.Width / atlasWidth;
    const double dv = record.Height / atlasHeight;
    const double u[4] = {u0, u0 + du, u0 + du, u0};
    const double v[4] = {v0, v0, v0 + dv, v0 + dv};
    for (int i = 0; i < 4; ++i) {
      glyph.U[i] = static_cast<float>(u[i]);
      glyph.V[i] = static_cast<float>(v[i]);
    }
    glyph.TexWidth = static_cast<float>(du);
    glyph.TexHeight = static_cast<float>(dv);
    glyph.Width = static_cast<float>(record.Width);
    glyph.Height = static_cast<float>(record.Height);
    glyph.XOffset = static_cast<float>(record.XOffset);
    glyph.YOffset = static_cast<float>(record.YOffset);
    glyph.XAdvance = static_cast<float>(record.XAdvance);
    glyph.Valid = true;
  }
  for (const TFontKerningRecord& record : file.Kernings) {
    glyphs[record.First].Kerning[record.Second] = static_cast<float>(record.Amount);
  }
  return glyphs;
}

bool TextureFont::LoadGlyphs(const void* data, uint64_t size) {
  TFontFile file;
  std::string reason;
  const EFontParseResult result = ParseFontFile(data, size, file, reason);
  if (result != EFontParseResult::Ok) {
    LogMessage(FormatString("%s: %s (%s).", __PRETTY_FUNCTION__,
                            result == EFontParseResult::NotAFont ? "Not a font" : "Broken font file",
                            reason.c_str()));
    return false;
  }
  m_Glyphs = BuildGlyphMap(file);
  m_LineHeight = static_cast<float>(file.LineHeight);
  m_AtlasWidth = static_cast<float>(file.AtlasWidth);
  m_AtlasHeight = static_cast<float>(file.AtlasHeight);
  m_EmbeddedImage.assign(file.Image, file.Image + file.ImageSize);
  return true;
}

void TextureFont::SetPadding(float x, float y) {
  const float dx = x - m_PaddingX;
  const float dy = y - m_PaddingY;
  // Per corner (top-left, top-right, bottom-right, bottom-left): outward direction.
  static const float kSignU[4] = {-1, 1, 1, -1};
  static const float kSignV[4] = {-1, -1, 1, 1};
  if (m_AtlasWidth > 0 && m_AtlasHeight > 0) {
    const float du = dx / m_AtlasWidth;
    const float dv = dy / m_AtlasHeight;
    for (auto& entry : m_Glyphs) {
      TextureGlyph& glyph = entry.second;
      if (!glyph.Valid) continue;
      for (int i = 0; i < 4; ++i) {
        glyph.U[i] += kSignU[i] * du;
        glyph.V[i] += kSignV[i] * dv;
      }
      glyph.TexWidth += 2 * du;
      glyph.TexHeight += 2 * dv;
      glyph.Width += 2 * dx;
      glyph.Height += 2 * dy;
    }
  }
  m_PaddingX = x;
  m_PaddingY = y;
}

TextureGlyph& TextureFont::GetGlyph(uint16_t code) {
  TextureGlyph& glyph = m_Glyphs[code];
  if (!glyph.Valid) m_Missing.insert(code);
  return glyph;
}

TextureFont::~TextureFont() {
  if (!m_Texture) return;
  const std::string name = m_Texture->getName();
  m_Texture.reset();
  Ogre::TextureManager* textures = Ogre::TextureManager::getSingletonPtr();
  if (textures && textures->resourceExists(name, kAnyGroup)) textures->remove(name, kAnyGroup);
}

bool TextureFont::Load(const std::string& fileName, const std::string& outlineTextureName) {
  Ogre::ResourceGroupManager* groups = Ogre::ResourceGroupManager::getSingletonPtr();
  if (!groups) {
    OGRE_EXCEPT(Ogre::Exception::ERR_FILE_NOT_FOUND, FormatString("Unable to open font file: %s", fileName.c_str()),
                "TextureFont::Load");
  }
  Ogre::DataStreamPtr stream;
  try {
    const std::string& group = groups->findGroupContainingResource(fileName);
    stream = groups->openResource(fileName, group);
  } catch (const Ogre::Exception& e) {
    OGRE_EXCEPT(Ogre::Exception::ERR_FILE_NOT_FOUND, e.getDescription(), "TextureFont::Load");
  }
  const std::string bytes = stream->getAsString();
  stream->close();

  TextureName = (fileName.size() > 3 ? fileName.substr(0, fileName.size() - 3) : std::string()) + "tga";
  OutlineTextureName = outlineTextureName;
  return Load(bytes.data(), bytes.size());
}

bool TextureFont::Load(const void* data, uint64_t size) {
  if (!LoadGlyphs(data, size)) return false;

  Ogre::TextureManager* textures = Ogre::TextureManager::getSingletonPtr();
  if (!textures) {
    OGRE_EXCEPT(Ogre::Exception::ERR_INVALID_STATE, "TextureFont::Load(): the engine has no texture manager.",
                "TextureFont::Load");
  }
  // Atlases get a full mipmap chain, whatever the default is for the scene's textures.
  CDefaultMipmapsScope mipmaps(*textures, Ogre::MIP_UNLIMITED);

  std::string found;
  bool external = false;
  {
    CSceneLoader loader;
    external = loader.LoadTexture(TextureName, found);
  }
  if (external) {
    TextureName = found;
    LogMessage(FormatString("%s: External texture used.", __PRETTY_FUNCTION__));
    m_Texture = textures->getByName(TextureName, kAnyGroup);
    return true;
  }

  LogMessage(FormatString("%s: Loading internal texture.", __PRETTY_FUNCTION__));
  if (m_EmbeddedImage.empty()) {
    OGRE_EXCEPT(Ogre::Exception::ERR_ITEM_NOT_FOUND,
                FormatString("TextureFont::Load(): %s was not found and font doesn't have built-in texture.",
                             TextureName.c_str()),
                "TextureFont::Load");
  }
  Ogre::DataStreamPtr stream(
      new Ogre::MemoryDataStream(m_EmbeddedImage.data(), m_EmbeddedImage.size(), false, true));
  Ogre::Image image;
  image.load(stream, "tga");
  const std::string name = MakeUniqueName("font_texture");
  m_Texture = textures->loadImage(name, Ogre::ResourceGroupManager::DEFAULT_RESOURCE_GROUP_NAME, image,
                                  Ogre::TEX_TYPE_2D, Ogre::MIP_DEFAULT, 1.0f, false, image.getFormat(), false);
  TextureName = name;
  return true;
}

std::unique_ptr<TextureFont> LoadTextureFont(const std::string& fileName, const std::string& outlineTextureName) {
  auto font = std::make_unique<TextureFont>();
  try {
    if (font->Load(fileName, outlineTextureName)) return font;
    LogMessage(FormatString("%s: %s is not a font.", __PRETTY_FUNCTION__, fileName.c_str()));
  } catch (const Ogre::Exception& e) {
    LogMessage(FormatString("%s: %s: %s", __PRETTY_FUNCTION__, fileName.c_str(), e.getDescription().c_str()));
  } catch (const std::exception& e) {
    LogMessage(FormatString("%s: %s: %s", __PRETTY_FUNCTION__, fileName.c_str(), e.what()));
  }
  return nullptr;
}
