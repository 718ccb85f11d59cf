// A headless engine for tests of the view scale, the fog and the camera: the image codec,
// a generated zoom map "EarthBaseZoomMap.tga" in the group "General", a global clock that
// the test advances by hand, and a tuning tree. Header only.
#pragma once

#include "headless_engine.h"
#include "services/time/global_timer.h"
#include "engine/tuning/tuning_control.h"
#include "engine/tuning/tuning_grammar.h"

#include <OgreResourceGroupManager.h>
#include <OgreRoot.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace test_support {

// Writes an uncompressed 24-bit TGA, top row first, whose red channel at (x, y) is
// red(x, y) (0 to 255); green and blue are 0.
inline void WriteZoomMapTga(const std::string& path, int width, int height,
                            const std::function<std::uint8_t(int, int)>& red) {
  std::vector<std::uint8_t> bytes(18, 0);
  bytes[2] = 2;  // uncompressed true colour
  bytes[12] = static_cast<std::uint8_t>(width & 0xFF);
  bytes[13] = static_cast<std::uint8_t>(width >> 8);
  bytes[14] = static_cast<std::uint8_t>(height & 0xFF);
  bytes[15] = static_cast<std::uint8_t>(height >> 8);
  bytes[16] = 24;
  bytes[17] = 0x20;  // top row first
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      bytes.push_back(0);            // blue
      bytes.push_back(0);            // green
      bytes.push_back(red(x, y));    // red
    }
  }
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Makes a zoom map of 8 x 4 pixels painted by `red` readable by the engine: the image codec,
// the file in `folder`, the folder as a location of the group "General".
inline void InstallZoomMap(Ogre::Root& root, const std::string& folder,
                           const std::function<std::uint8_t(int, int)>& red = [](int, int) { return 255; }) {
  root.loadPlugin(std::string(ORBIQUA_OGRE_PLUGIN_DIR) + "/Codec_STBI");
  WriteZoomMapTga(folder + "/EarthBaseZoomMap.tga", 8, 4, red);
  Ogre::ResourceGroupManager::getSingleton().addResourceLocation(folder, "FileSystem", "General");
}

class ViewScaleEngine {
 public:
  // `red` paints the zoom map (8 x 4 pixels); by default every place allows levels 0 to 4.
  explicit ViewScaleEngine(const std::string& name,
                           const std::function<std::uint8_t(int, int)>& red = [](int, int) { return 255; })
      : Folder(MakeScratchFolder(name)), Engine(Folder + "/log") {
    InstallZoomMap(Engine.Root(), Folder, red);
    Timer = std::make_unique<CGlobalTimer>([this] { return Milliseconds; }, [this] { Milliseconds = 0; });
  }
  ~ViewScaleEngine() {
    Timer.reset();
    std::filesystem::remove_all(Folder);
  }

  // Reads one tuning-file line; false when it is rejected.
  bool Load(const std::string& line) { return Tuning.GetLoader().Load(line, TuningControl::LoadFile); }
  // Sets a parameter and announces the change, as the on-screen tuning view does.
  void Change(const std::string& name, float value) {
    std::lock_guard<std::recursive_mutex> lock(Tuning.Mutex);
    Tuning.GetValue(name).Value = value;
    Tuning.SetParameter(name, value);
  }
  // Five scale points: 1, 0.75, 0.5, 0.25 and 0.
  bool LoadFivePoints() {
    bool ok = Load("Scale.NumPoints 5");
    const char* const points[] = {"Scale.1 1", "Scale.2 0.75", "Scale.3 0.5", "Scale.4 0.25", "Scale.5 0"};
    for (const char* point : points) ok = Load(point) && ok;
    return ok;
  }

  // Advances the global clock by `seconds` of real time.
  void Advance(float seconds) {
    Milliseconds += static_cast<unsigned long>(seconds * 1000.0f + 0.5f);
    Timer->Update();
  }

  std::string Folder;
  HeadlessEngine Engine;
  unsigned long Milliseconds = 0;
  std::unique_ptr<CGlobalTimer> Timer;
  TuningControl Tuning;
};

}  // namespace test_support
