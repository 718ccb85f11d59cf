// Images of the content pipeline: decoded to 8-bit RGBA in memory, resized, cut and
// joined, and written back as PNG, JPEG or TGA.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace content {

struct TImage {
  int Width = 0;
  int Height = 0;
  std::vector<uint8_t> Pixels;  // RGBA, rows top to bottom

  bool Empty() const { return Width <= 0 || Height <= 0; }
  uint8_t* At(int x, int y) { return &Pixels[(static_cast<std::size_t>(y) * Width + x) * 4]; }
  const uint8_t* At(int x, int y) const { return &Pixels[(static_cast<std::size_t>(y) * Width + x) * 4]; }
};

TImage MakeImage(int width, int height);

// Decodes a PNG, JPEG, TGA or BMP file held in memory. False, with the decoder's reason,
// when the bytes are not an image it can read.
bool DecodeImage(const std::string& bytes, TImage& image, std::string& reason);

// A resized copy (box/cubic filter of the image library; alpha treated like colour).
TImage ResizeImage(const TImage& image, int width, int height);
// The rectangle (x, y, width, height), which must lie inside the image.
TImage CropImage(const TImage& image, int x, int y, int width, int height);
// Puts `part` into `image` with its top left corner at (x, y); parts outside are cut.
void PasteImage(TImage& image, const TImage& part, int x, int y);

// Encoded files; the empty string when the image library refused.
std::string EncodePng(const TImage& image);
// A PNG of one grey channel: the image's red.
std::string EncodeGreyPng(const TImage& image);
std::string EncodeJpeg(const TImage& image, int quality);
// Uncompressed 32-bit TGA (no run-length packing), top row first in the file's order.
std::string EncodeTga(const TImage& image);

}  // namespace content
