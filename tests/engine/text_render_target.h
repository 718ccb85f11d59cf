// A scene of its own with a small render texture for the screen-text display tests: render,
// read the pixels back (top row first) and ask where text shows. Header only; needs the
// display engine of test_engine.h.
#pragma once

#include "tests/engine/test_engine.h"

#include <OgreCamera.h>
#include <OgreHardwarePixelBuffer.h>
#include <OgreImage.h>
#include <OgreRenderTexture.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreTextureManager.h>
#include <OgreViewport.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace text_test {

// A rectangle of pixels, right and bottom exclusive.
struct TRect {
  int X0, Y0, X1, Y1;
  bool Contains(int x, int y) const { return x >= X0 && x < X1 && y >= Y0 && y < Y1; }
};

class TextRenderTarget {
 public:
  TextRenderTarget(int width, int height) : Width(width), Height(height) {
    test_engine::Engine& engine = test_engine::Get();
    static int count = 0;
    const std::string name = "text test " + std::to_string(++count);
    Scene = engine.Root->createSceneManager(Ogre::DefaultSceneManagerFactory::FACTORY_TYPE_NAME, name);
    m_Texture = Ogre::TextureManager::getSingleton().createManual(
        name, "General", Ogre::TEX_TYPE_2D, static_cast<Ogre::uint>(width), static_cast<Ogre::uint>(height), 0,
        Ogre::PF_BYTE_RGBA, Ogre::TU_RENDERTARGET);
    m_Camera = Scene->createCamera(name);
    Scene->getRootSceneNode()->createChildSceneNode()->attachObject(m_Camera);
    Ogre::Viewport* viewport = Target()->addViewport(m_Camera);
    viewport->setBackgroundColour(Ogre::ColourValue::Black);
    viewport->setClearEveryFrame(true);
    viewport->setOverlaysEnabled(false);
  }

  ~TextRenderTarget() {
    Target()->removeAllViewports();
    Ogre::TextureManager::getSingleton().remove(m_Texture);
    m_Texture.reset();
    test_engine::Get().Root->destroySceneManager(Scene);
  }

  TextRenderTarget(const TextRenderTarget&) = delete;
  TextRenderTarget& operator=(const TextRenderTarget&) = delete;

  // Renders the scene and reads it back. With $ORBIQUA_TEST_SCREENSHOTS set, the picture
  // is also saved there as <shot>.png.
  void Render(const std::string& shot = std::string()) {
    Target()->update();
    Pixels.assign(static_cast<size_t>(Width) * Height * 4, 0);
    Ogre::PixelBox box(static_cast<Ogre::uint32>(Width), static_cast<Ogre::uint32>(Height), 1, Ogre::PF_BYTE_RGBA,
                       Pixels.data());
    Target()->copyContentsToMemory(box, box);
    const char* folder = std::getenv("ORBIQUA_TEST_SCREENSHOTS");
    if (folder && *folder && !shot.empty()) {
      Ogre::Image image;
      image.loadDynamicImage(Pixels.data(), static_cast<Ogre::uint32>(Width), static_cast<Ogre::uint32>(Height), 1,
                             Ogre::PF_BYTE_RGBA);
      try {
        image.save(std::string(folder) + "/" + shot + ".png");
      } catch (const Ogre::Exception&) {
        // A picture for people to look at; the test does not depend on it.
      }
    }
  }

  const uint8_t* Pixel(int x, int y) const { return &Pixels[(static_cast<size_t>(y) * Width + x) * 4]; }
  // The brightest colour channel of a pixel.
  int Level(int x, int y) const {
    const uint8_t* p = Pixel(x, y);
    return std::max({p[0], p[1], p[2]});
  }
  // The brightest level inside a rectangle (clipped to the picture).
  int MaxLevel(const TRect& r) const {
    int level = 0;
    for (int y = std::max(r.Y0, 0); y < std::min(r.Y1, Height); ++y) {
      for (int x = std::max(r.X0, 0); x < std::min(r.X1, Width); ++x) level = std::max(level, Level(x, y));
    }
    return level;
  }
  // Pixels above `threshold` inside a rectangle.
  int LitCount(const TRect& r, int threshold = 32) const {
    int count = 0;
    for (int y = std::max(r.Y0, 0); y < std::min(r.Y1, Height); ++y) {
      for (int x = std::max(r.X0, 0); x < std::min(r.X1, Width); ++x) count += Level(x, y) > threshold;
    }
    return count;
  }
  // Pixels above `threshold` outside every one of the rectangles.
  int LitOutside(const std::vector<TRect>& rects, int threshold = 32) const {
    int count = 0;
    for (int y = 0; y < Height; ++y) {
      for (int x = 0; x < Width; ++x) {
        const bool inside = std::any_of(rects.begin(), rects.end(), [&](const TRect& r) { return r.Contains(x, y); });
        if (!inside && Level(x, y) > threshold) ++count;
      }
    }
    return count;
  }

  Ogre::RenderTarget* Target() const { return m_Texture->getBuffer()->getRenderTarget(); }

  const int Width, Height;
  Ogre::SceneManager* Scene = nullptr;
  std::vector<uint8_t> Pixels;

 private:
  Ogre::TexturePtr m_Texture;
  Ogre::Camera* m_Camera = nullptr;
};

}  // namespace text_test
