// The picture of a probe's render window read back as 8-bit RGB, saved as a PNG for a look,
// and the luminance of its pixels. Header only.
#pragma once

#include <OgreImage.h>
#include <OgreRenderWindow.h>

#include <cstdint>
#include <string>
#include <vector>

struct TProbePicture {
  int Width = 0, Height = 0;
  std::vector<uint8_t> Rgb;
  const uint8_t* At(int x, int y) const { return &Rgb[(static_cast<size_t>(y) * Width + x) * 3]; }
};

inline TProbePicture ReadProbePicture(Ogre::RenderWindow* window) {
  TProbePicture picture;
  picture.Width = static_cast<int>(window->getWidth());
  picture.Height = static_cast<int>(window->getHeight());
  std::vector<uint8_t> rgba(static_cast<size_t>(picture.Width) * picture.Height * 4);
  Ogre::PixelBox box(picture.Width, picture.Height, 1, Ogre::PF_BYTE_RGBA, rgba.data());
  window->copyContentsToMemory(box, box);
  picture.Rgb.resize(static_cast<size_t>(picture.Width) * picture.Height * 3);
  for (size_t i = 0, n = static_cast<size_t>(picture.Width) * picture.Height; i < n; ++i) {
    for (int k = 0; k < 3; ++k) picture.Rgb[i * 3 + k] = rgba[i * 4 + k];
  }
  return picture;
}

inline void SaveProbePicture(const TProbePicture& picture, const std::string& path) {
  Ogre::Image image;
  image.loadDynamicImage(const_cast<uint8_t*>(picture.Rgb.data()), picture.Width, picture.Height, 1, Ogre::PF_BYTE_RGB);
  image.save(path);
}

inline float ProbeLuminance(const uint8_t* p) { return 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2]; }
