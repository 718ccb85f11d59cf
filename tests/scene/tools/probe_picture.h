// The picture of a probe's render window read back as 8-bit RGB, saved as a PNG for a look,
// and the luminance of its pixels; the X server's picture of a window once it shows the
// frames presented to it. Header only.
#pragma once

#include "services/time/global_timer.h"

#include <OgreException.h>
#include <OgreImage.h>
#include <OgreRenderWindow.h>

#include "tests/shell/x_test_windows.h"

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

// Waits until the X server has drawn what the engine presented to `window`: the engine
// presents over a connection of its own (its GL connection and its X connection may be
// two), so another connection reads the window's pixels (XGetImage, a screen grab) only
// once these are synced.
inline void WaitForPresentedFrames(Ogre::RenderWindow* window) {
  for (const char* attribute : {"DISPLAY", "XDISPLAY"}) {
    Display* display = nullptr;
    try {
      window->getCustomAttribute(attribute, &display);
    } catch (const Ogre::Exception&) {
      continue;  // not a name this window knows
    }
    if (display != nullptr) XSync(display, 0);
  }
}

// Holds the engine's timer still while it lives (the scene's clocks, the waves and the
// stars' twinkle run on it), then lets it run on at the speed it had.
class THeldTimer {
 public:
  THeldTimer() : m_Timer(CGlobalTimer::getSingletonPtr()) {
    if (m_Timer == nullptr) return;
    m_Speed = m_Timer->Speed;
    m_Timer->Speed = 0.0f;
  }
  ~THeldTimer() {
    if (m_Timer != nullptr) m_Timer->Speed = m_Speed;
  }
  THeldTimer(const THeldTimer&) = delete;
  THeldTimer& operator=(const THeldTimer&) = delete;

 private:
  CGlobalTimer* m_Timer;
  float m_Speed = 1.0f;
};

// The pixels two ways of drawing one view change, each way's pictures drawn by turns (as
// many of each): some of the scene runs on the engine's own timer and moves a few pixels
// from frame to frame, so a pixel counts only where the pictures of each way agree among
// themselves and not with the other's. `unsteady` takes the pixels where they do not agree.
inline size_t SteadyDifferences(const std::vector<TProbePicture>& one, const std::vector<TProbePicture>& other,
                                size_t& unsteady) {
  unsteady = 0;
  if (one.empty() || other.empty()) return 0;
  const size_t size = one[0].Rgb.size();
  for (const auto* pictures : {&one, &other}) {
    for (const TProbePicture& picture : *pictures) {
      if (picture.Rgb.size() != size) return 0;
    }
  }
  const auto same = [](const TProbePicture& a, const TProbePicture& b, size_t i) {
    return a.Rgb[i] == b.Rgb[i] && a.Rgb[i + 1] == b.Rgb[i + 1] && a.Rgb[i + 2] == b.Rgb[i + 2];
  };
  const auto agree = [&](const std::vector<TProbePicture>& pictures, size_t i) {
    for (size_t k = 1; k < pictures.size(); ++k) {
      if (!same(pictures[0], pictures[k], i)) return false;
    }
    return true;
  };
  size_t changed = 0;
  for (size_t i = 0; i + 2 < size; i += 3) {
    if (!agree(one, i) || !agree(other, i)) {
      ++unsteady;
    } else if (!same(one[0], other[0], i)) {
      ++changed;
    }
  }
  return changed;
}
