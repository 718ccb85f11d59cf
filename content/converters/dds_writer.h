// DDS files with a full mipmap chain, as the renderer's texture loader reads them: block-
// compressed, BC1 ("DXT1") for colour without alpha, BC3 ("DXT5") for colour with alpha,
// BC4 ("ATI1") for one channel, BC5 ("ATI2") for two; or plain 24-bit pixels.
#pragma once

#include "content/converters/image.h"

#include <string>
#include <vector>

namespace content {

enum class TBlockFormat { BC1, BC3, BC4, BC5 };

// Each level halves the one before it (box filter), down to 1 x 1; the first is the image.
std::vector<TImage> BuildMipChain(const TImage& image);

// The whole DDS file. BC4 takes the channel `channel` (0 red ... 3 alpha) of the image, BC5
// that channel as its red and the next one as its green.
std::string EncodeDds(const TImage& image, TBlockFormat format, int channel = 0);
// The same with levels made by the caller: `levels` is a whole chain, level 0 first, each
// level max(1, half) of the one before it in both directions, down to 1 x 1.
std::string EncodeDdsLevels(const std::vector<TImage>& levels, TBlockFormat format, int channel = 0);

// The whole DDS file in plain 24-bit RGB pixels (alpha dropped), with the same mipmap chain:
// for small textures read many times a fragment, whose blocks a software rasteriser would
// decode again on every texel it fetches.
std::string EncodePlainDds(const TImage& image);

// Size in bytes of one compressed level.
std::size_t CompressedLevelSize(int width, int height, TBlockFormat format);

}  // namespace content
