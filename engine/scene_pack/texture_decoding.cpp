#include "engine/scene_pack/texture_decoding.h"

#include <OgreHardwarePixelBuffer.h>
#include <OgreRenderSystem.h>
#include <OgreRenderSystemCapabilities.h>
#include <OgreResourceGroupManager.h>
#include <OgreRoot.h>
#include <OgreTextureManager.h>

#include <exception>

namespace {

Ogre::PixelFormat PlainFormat(Ogre::PixelFormat format) {
  switch (format) {
    case Ogre::PF_BC4_UNORM:
      return Ogre::PF_R8;
    case Ogre::PF_BC5_UNORM:
      return Ogre::PF_RG8;
    case Ogre::PF_DXT1:
    case Ogre::PF_DXT2:
    case Ogre::PF_DXT3:
    case Ogre::PF_DXT4:
    case Ogre::PF_DXT5:
    case Ogre::PF_BC7_UNORM:
      return Ogre::PF_BYTE_RGBA;
    default:
      return Ogre::PF_UNKNOWN;
  }
}

Ogre::RenderSystem* CurrentRenderSystem() {
  Ogre::Root* root = Ogre::Root::getSingletonPtr();
  return root != nullptr ? root->getRenderSystem() : nullptr;
}

}  // namespace

bool IsSoftwareRasteriser() {
  Ogre::RenderSystem* system = CurrentRenderSystem();
  const Ogre::RenderSystemCapabilities* caps = system != nullptr ? system->getCapabilities() : nullptr;
  if (caps == nullptr) return false;
  const std::string& device = caps->getDeviceName();
  for (const char* name : {"llvmpipe", "softpipe", "swrast"}) {
    if (device.find(name) != std::string::npos) return true;
  }
  return false;
}

bool DecodeCompressedImage(Ogre::Image& image, const std::string& name) {
  const Ogre::PixelFormat plain = PlainFormat(image.getFormat());
  if (plain == Ogre::PF_UNKNOWN || image.getData() == nullptr || image.getDepth() != 1 ||
      image.getNumFaces() != 1 || CurrentRenderSystem() == nullptr ||
      Ogre::TextureManager::getSingletonPtr() == nullptr) {
    return false;
  }
  const uint32_t levels = image.getNumMipmaps();
  if (Ogre::Image::calculateSize(levels, 1, image.getWidth(), image.getHeight(), 1, plain) > kMaxDecodedTextureBytes) {
    return false;
  }
  Ogre::TextureManager& textures = Ogre::TextureManager::getSingleton();
  Ogre::TexturePtr scratch;
  try {
    scratch = textures.loadImage("DecodedTexture:" + name, Ogre::RGN_INTERNAL, image, Ogre::TEX_TYPE_2D,
                                 static_cast<int>(levels), 1.0f, false, image.getFormat());
    if (!scratch || scratch->getFormat() != image.getFormat() || scratch->getNumMipmaps() != levels) {
      if (scratch) textures.remove(scratch);
      return false;
    }
    Ogre::Image decoded;
    decoded.create(plain, image.getWidth(), image.getHeight(), 1, 1, levels);
    for (uint32_t level = 0; level <= levels; ++level) {
      // Read back in a plain format, the render system decodes the level.
      Ogre::PixelBox box = decoded.getPixelBox(0, level);
      scratch->getBuffer(0, level)->blitToMemory(box);
    }
    textures.remove(scratch);
    image = decoded;
    return true;
  } catch (const std::exception&) {
    if (scratch) textures.remove(scratch);
    return false;
  }
}
