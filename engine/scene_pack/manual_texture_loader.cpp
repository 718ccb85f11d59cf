#include "engine/scene_pack/manual_texture_loader.h"

#include "engine/scene_pack/texture_decoding.h"
#include "engine/scene_pack/texture_loading.h"
#include "services/log/log_line.h"
#include "services/text/printable_text.h"

#include <OgreException.h>
#include <OgrePixelFormat.h>
#include <OgreResourceGroupManager.h>
#include <OgreTexture.h>
#include <OgreTextureManager.h>

#include <algorithm>
#include <cctype>
#include <cstring>

template <>
ManualTextureLoader* Ogre::Singleton<ManualTextureLoader>::msSingleton = nullptr;

namespace {

constexpr uint32_t kPVR3Version = 0x03525650;

uint32_t ReadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Fills `texture` with a small plain grey image, one face (six for a cube map), no levels.
void LoadPlainTexture(Ogre::Texture& texture) {
  constexpr uint32_t kSize = 4;
  const uint32_t faces = texture.getTextureType() == Ogre::TEX_TYPE_CUBE_MAP ? 6 : 1;
  Ogre::Image plain;
  plain.create(Ogre::PF_BYTE_RGBA, kSize, kSize, 1, faces, 0);
  uint8_t* pixels = plain.getData();
  for (size_t i = 0; i + 3 < plain.getSize(); i += 4) {
    pixels[i] = pixels[i + 1] = pixels[i + 2] = 0x80;
    pixels[i + 3] = 0xFF;
  }
  texture.setNumMipmaps(0);
  texture.setUsage(texture.getUsage() & ~Ogre::TU_AUTOMIPMAP);
  Ogre::ConstImagePtrList images{&plain};
  texture._loadImages(images);
}

}  // namespace

std::string TextureExtension(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return std::string();
  std::string ext = name.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return ext;
}

std::string TextureCodecHint(const std::string& extension) {
  if (extension == "ATC") return "DDS";
  if (extension == "ASTC") return "KTX";
  return extension;
}

void ManualTextureLoader::prepareResource(Ogre::Resource*) {}

void ManualTextureLoader::loadResource(Ogre::Resource* resource) {
  auto* texture = static_cast<Ogre::Texture*>(resource);
  const std::string& name = texture->getName();
  Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
  const std::string group = groups.findGroupContainingResource(name);
  Ogre::DataStreamPtr stream = groups.openResource(name, group);
  Ogre::Image image;
  // A file that is there but cannot be decoded (its header claims data it does not hold,
  // the codec refuses it) is refused once: a plain texture takes its place, so the
  // material draws and the engine does not try the file again on every frame.
  std::string refusal;
  try {
    loadShrunkImage(stream, image, name, &refusal);
    if (refusal.empty() && (image.getData() == nullptr || image.getSize() == 0)) refusal = "it decodes to no image";
  } catch (const Ogre::Exception& e) {
    refusal = e.getDescription();
  }
  if (!refusal.empty()) {
    LogMessage(FormatString("Texture %s is refused: %s; a plain grey texture takes its place",
                            PrintableText(name).c_str(), PrintableText(refusal, 400).c_str()));
    LoadPlainTexture(*texture);
    return;
  }
  if (Ogre::PixelUtil::isCompressed(image.getFormat())) {
    texture->setNumMipmaps(image.getNumMipmaps());
    texture->setUsage(texture->getUsage() & ~Ogre::TU_AUTOMIPMAP);
    if (Decodes(texture->getGroup(), name)) DecodeCompressedImage(image, name);
  }
  Ogre::ConstImagePtrList images{&image};
  texture->_loadImages(images);
}

bool ManualTextureLoader::Decodes(const std::string& group, const std::string& name) const {
  return DecodesGroup(group) || DecodedTextures.count(name.substr(0, name.rfind('.'))) > 0;
}

bool ManualTextureLoader::DecodeTexture(const std::string& name) {
  DecodedTextures.insert(name.substr(0, name.rfind('.')));
  const Ogre::TexturePtr texture =
      Ogre::TextureManager::getSingleton().getByName(name, Ogre::ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME);
  if (!texture || !texture->isLoaded() || !Ogre::PixelUtil::isCompressed(texture->getFormat())) return false;
  texture->reload();
  const bool plain = !Ogre::PixelUtil::isCompressed(texture->getFormat());
  LogMessage(FormatString("Texture %s loaded again, decoded: %s", PrintableText(name).c_str(),
                          Ogre::PixelUtil::getFormatName(texture->getFormat()).c_str()));
  return plain;
}

uint32_t ManualTextureLoader::LevelsToDrop(uint32_t& width, uint32_t& height) const {
  uint32_t count = 0;
  if (ShrinkEnabled && width >= ShrinkThreshold && width > 0) {
    ++count;
    width >>= 1;
    height >>= 1;
  }
  while (width > MaximumSize || height > MaximumSize) {
    ++count;
    width >>= 1;
    height >>= 1;
  }
  return count;
}

bool ManualTextureLoader::loadShrunkImage(Ogre::DataStreamPtr& stream, Ogre::Image& image, const std::string& name,
                                          std::string* refusal) {
  const std::string ext = TextureExtension(name);

  // Told to the caller when it asks, else logged here.
  const auto refuse = [&](const std::string& why) {
    if (refusal != nullptr) {
      *refusal = why;
    } else {
      LogMessage(FormatString("%s: cannot load texture %s: %s", __PRETTY_FUNCTION__, PrintableText(name).c_str(),
                              PrintableText(why, 400).c_str()));
    }
    return false;
  };

  // The whole container first: the sizes read below drive the level dropping, and a header
  // that lies about them (65536 x 65536, no data) is refused here in one line.
  std::string reason;
  if (!checkTextureContainer(stream, reason)) return refuse("the file is truncated or corrupt: " + reason);

  uint32_t width = 0;
  uint32_t height = 0;
  if (ext == "PVR") {
    const size_t position = stream->tell();
    uint8_t header[52];
    const size_t got = stream->read(header, sizeof header);
    stream->seek(position);
    if (got == sizeof header && ReadU32(header) == kPVR3Version) {
      height = ReadU32(header + 24);
      width = ReadU32(header + 28);
    }
  } else if (ext == "DDS" || ext == "ATC") {
    uint8_t header[128];
    stream->seek(0);
    if (stream->read(header, sizeof header) == sizeof header && std::memcmp(header, "DDS ", 4) == 0 &&
        (std::memcmp(header + 84, "DXT", 3) == 0 || std::memcmp(header + 84, "ATC", 3) == 0 ||
         std::memcmp(header + 84, "DX10", 4) == 0)) {
      height = ReadU32(header + 12);
      width = ReadU32(header + 16);
    }
  } else if (ext == "KTX") {
    getKTXImageSize(stream, width, height);
  }

  const uint32_t count = LevelsToDrop(width, height);
  stream->seek(0);
  if (count > 0) {
    Ogre::DataStreamPtr shrunk;
    bool rewritten = true;
    if (ext == "DDS" || ext == "ATC") {
      shrunk = removeTopMipMapsFromDDS(stream, count);
    } else if (ext == "KTX") {
      shrunk = removeTopMipMapsFromKTX(stream, count);
    } else if (ext == "PVR") {
      shrunk = removeTopMipMapsFromPVR3(stream, count);
    } else {
      rewritten = false;
    }
    if (rewritten && !shrunk) return refuse("its top levels cannot be dropped");
    if (shrunk) {
      stream = shrunk;
      // The drop reckons the level sizes itself: the rewritten container is checked again.
      if (!checkTextureContainer(stream, reason)) return refuse("the file is truncated or corrupt: " + reason);
    }
  }

  stream->seek(0);
  image.load(stream, TextureCodecHint(ext));
  return count > 0;
}
