// The loader of scene-pack textures: decodes an image with the engine's codecs and, when
// the image is too large, drops its top mipmap levels from the compressed container first
// (engine/texture_loading.h). One instance per process, created by the first scene loader.
#pragma once

#include <OgreDataStream.h>
#include <OgreImage.h>
#include <OgreResource.h>
#include <OgreSingleton.h>

#include <cstdint>
#include <set>
#include <string>

class ManualTextureLoader : public Ogre::ManualResourceLoader, public Ogre::Singleton<ManualTextureLoader> {
 public:
  ManualTextureLoader() = default;
  ~ManualTextureLoader() override = default;

  ManualTextureLoader(const ManualTextureLoader&) = delete;
  ManualTextureLoader& operator=(const ManualTextureLoader&) = delete;

  void prepareResource(Ogre::Resource* resource) override;

  // Engine callback for a manual texture: decodes the resource of the texture's name from
  // whichever group holds it and loads it into the texture. A compressed image keeps its own
  // mipmaps (no automatic generation), decoded to plain pixels when Decodes says so for the
  // texture.
  // A file that cannot be found passes as the engine's exception. A file that is found but
  // cannot be decoded (loadShrunkImage refuses its container, or the codec throws) is
  // logged in one line naming the texture and why, and a small plain grey texture is
  // loaded in its place: the texture counts as loaded and is not tried again.
  void loadResource(Ogre::Resource* resource) override;

  // Decodes `stream` into `image`, with the codec chosen by the extension of `name`, after
  // dropping top levels as the shrink settings and the maximum size ask. Returns whether top
  // levels were to be removed. A truncated or inconsistent container gives false with
  // `image` left empty (`stream` may then be replaced); why is written to `refusal` when it
  // is given, else logged. Decoding errors of the engine and the PVR3 step's refusals pass
  // as engine exceptions.
  bool loadShrunkImage(Ogre::DataStreamPtr& stream, Ogre::Image& image, const std::string& name,
                       std::string* refusal = nullptr);

  // Levels to drop from an image of that size, and the size after dropping them.
  uint32_t LevelsToDrop(uint32_t& width, uint32_t& height) const;

  bool ShrinkEnabled = false;       // drop the top level of images at least ShrinkThreshold wide
  uint32_t ShrinkThreshold = 2048;  // pixels
  const uint32_t MaximumSize = 16384;  // largest width and height kept
  // Block-compressed images are decoded to plain pixels before they become textures
  // (engine/scene_pack/texture_decoding.h): the scene root sets it on a software rasteriser.
  bool DecodeCompressed = false;
  // Resource groups whose block-compressed images are decoded whatever DecodeCompressed
  // says: a layer whose map is read many times over per pixel asks for its own group.
  std::set<std::string> DecodedGroups;

  // Textures (by file name, its extension left out) whose block-compressed images are
  // decoded wherever they load: a layer asks for the maps its programs read at every pixel.
  std::set<std::string> DecodedTextures;

  // Whether the compressed images of textures in `group` are decoded.
  bool DecodesGroup(const std::string& group) const { return DecodeCompressed || DecodedGroups.count(group) > 0; }
  // Whether the compressed image of the texture `name` in `group` is decoded.
  bool Decodes(const std::string& group, const std::string& name) const;
  // Adds the texture `name` to DecodedTextures and, where it is loaded already with a
  // compressed image, loads it again decoded: true when it is plain pixels now. A texture
  // not loaded yet is decoded when it loads.
  bool DecodeTexture(const std::string& name);
};

// The upper-cased text after the last "." of `name`; empty without a ".".
std::string TextureExtension(const std::string& name);
// The codec the engine decodes a file of that extension with: "ATC" as "DDS", "ASTC" as "KTX".
std::string TextureCodecHint(const std::string& extension);
