#include "content/converters/image.h"

#include <stb_image.h>
#include <stb_image_resize.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cstring>

namespace content {
namespace {

void AppendToString(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

}  // namespace

TImage MakeImage(int width, int height) {
  TImage image;
  image.Width = width;
  image.Height = height;
  image.Pixels.assign(static_cast<std::size_t>(width) * height * 4, 0);
  return image;
}

bool DecodeImage(const std::string& bytes, TImage& image, std::string& reason) {
  if (bytes.empty() || bytes.size() > 0x7fffffffu) {
    reason = bytes.empty() ? "empty file" : "file too large";
    return false;
  }
  int width = 0, height = 0, channels = 0;
  stbi_uc* pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                          static_cast<int>(bytes.size()), &width, &height, &channels, 4);
  if (!pixels) {
    const char* why = stbi_failure_reason();
    reason = why ? why : "not an image";
    return false;
  }
  image = MakeImage(width, height);
  std::memcpy(image.Pixels.data(), pixels, image.Pixels.size());
  stbi_image_free(pixels);
  return true;
}

TImage ResizeImage(const TImage& image, int width, int height) {
  if (width == image.Width && height == image.Height) return image;
  TImage out = MakeImage(width, height);
  stbir_resize_uint8(image.Pixels.data(), image.Width, image.Height, 0, out.Pixels.data(), width, height, 0, 4);
  return out;
}

TImage CropImage(const TImage& image, int x, int y, int width, int height) {
  TImage out = MakeImage(width, height);
  for (int row = 0; row < height; ++row) {
    std::memcpy(out.At(0, row), image.At(x, y + row), static_cast<std::size_t>(width) * 4);
  }
  return out;
}

void PasteImage(TImage& image, const TImage& part, int x, int y) {
  for (int row = 0; row < part.Height; ++row) {
    const int ty = y + row;
    if (ty < 0 || ty >= image.Height) continue;
    const int x0 = std::max(0, x), x1 = std::min(image.Width, x + part.Width);
    if (x1 <= x0) continue;
    std::memcpy(image.At(x0, ty), part.At(x0 - x, row), static_cast<std::size_t>(x1 - x0) * 4);
  }
}

std::string EncodePng(const TImage& image) {
  std::string out;
  if (!stbi_write_png_to_func(AppendToString, &out, image.Width, image.Height, 4, image.Pixels.data(),
                              image.Width * 4)) {
    out.clear();
  }
  return out;
}

std::string EncodeGreyPng(const TImage& image) {
  std::vector<uint8_t> grey(static_cast<std::size_t>(image.Width) * image.Height);
  for (std::size_t i = 0; i < grey.size(); ++i) grey[i] = image.Pixels[i * 4];
  std::string out;
  if (!stbi_write_png_to_func(AppendToString, &out, image.Width, image.Height, 1, grey.data(), image.Width)) out.clear();
  return out;
}

std::string EncodeJpeg(const TImage& image, int quality) {
  std::string out;
  if (!stbi_write_jpg_to_func(AppendToString, &out, image.Width, image.Height, 4, image.Pixels.data(), quality)) {
    out.clear();
  }
  return out;
}

std::string EncodeTga(const TImage& image) {
  std::string out;
  const int savedRle = stbi_write_tga_with_rle;
  stbi_write_tga_with_rle = 0;
  if (!stbi_write_tga_to_func(AppendToString, &out, image.Width, image.Height, 4, image.Pixels.data())) {
    out.clear();
  }
  stbi_write_tga_with_rle = savedRle;
  return out;
}

}  // namespace content
