// Block-compressed images decoded to plain pixels by the render system itself. A software
// rasteriser (Mesa's llvmpipe) decodes a compressed block on every texel it fetches, so there
// the scene's large textures are cheaper to draw as plain pixels; on a graphics card the
// compressed form stays. The render system's own decoder makes the plain pixels the same
// values that sampling the compressed texture gives.
#pragma once

#include <OgreImage.h>

#include <cstddef>
#include <string>

// Largest image (every mipmap level, in plain pixels) that is decoded.
constexpr std::size_t kMaxDecodedTextureBytes = 64u << 20;

// Whether the render system draws in software (Mesa's llvmpipe, softpipe or swrast); false
// without a render system.
bool IsSoftwareRasteriser();

// Decodes a block-compressed `image` with all of its mipmap levels to the plain 8-bit format
// that samples the same (one channel for BC4, two for BC5, RGBA for DXT1 to DXT5 and BC7),
// through a temporary texture of the render system named after `name`. False, with `image`
// unchanged, for an image that is not compressed or has no such plain format, one larger
// than kMaxDecodedTextureBytes when decoded, and without a render system.
bool DecodeCompressedImage(Ogre::Image& image, const std::string& name);
