// The splash screen: while the engine starts and the scene loads on the main thread,
// every window that will show the scene displays the product logo centred on black and a
// small ring of five dots running below it, redrawn every 20 ms by a task of its own
// until the scene has started.
#pragma once

#include "platform/messages.h"
#include "shell/app/d3d_application.h"

#include <array>
#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Ogre {
class Archive;
}
typedef struct _cairo_surface cairo_surface_t;

// An integer rectangle: x, y, width, height.
struct TSplashRect {
  int X = 0;
  int Y = 0;
  int Width = 0;
  int Height = 0;
  bool operator==(const TSplashRect& o) const {
    return X == o.X && Y == o.Y && Width == o.Width && Height == o.Height;
  }
};

// Where the logo and the spinner go in a window of width x height: both scale with the
// height against 1080 lines; the logo is centred, the spinner (60 x 60 at 1080 lines)
// centred 144 lines (scaled) below the middle. Without a logo its rectangle is empty.
void ComputeSplashLayout(int width, int height, int logoWidth, int logoHeight, TSplashRect* logo,
                         TSplashRect* spinner);

// The top-left corners of the spinner's five dots in its 60 x 60 picture at phase
// `cycles` (one unit per run round the ring).
struct TSplashPoint {
  double X = 0.0;
  double Y = 0.0;
};
std::array<TSplashPoint, 5> SpinnerDotCorners(double cycles);

// The windows that get the splash, in record order: every record's window when the black
// screens are off or every monitor shows the scene; otherwise only the chosen monitor's
// (the black-only windows stay black).
std::vector<platform::WindowHandle> CollectSplashWindows(const TMonitorInfo* records, unsigned count, int curMonitor,
                                                         int showBlackScreens, int enableMultiMonitorMode);

// The spinner's colours (ARGB) and its dots' diameter.
constexpr unsigned kSpinnerBackground = 0xFE000D1Au;
constexpr unsigned kSpinnerDotColour = 0xFF076880u;
constexpr double kSpinnerDotSize = 7.4;
// The pause between two passes of the drawing task.
constexpr int kSplashFrameMs = 20;

// One window's drawing state, owned by the drawing task.
struct TSplashInstanceInfo;

class SplashScreen {
 public:
  // `logoFileName` is read from `archive` when there is one, else from disk; `mutex`, when
  // given, is held while the logo is read.
  SplashScreen(const std::string& logoFileName, Ogre::Archive* archive, std::mutex* mutex);
  // Stops the task and waits for it.
  ~SplashScreen();
  SplashScreen(const SplashScreen&) = delete;
  SplashScreen& operator=(const SplashScreen&) = delete;

  // The windows to draw into; call before start.
  void AddWindow(platform::WindowHandle window) { m_Windows.push_back(window); }
  const std::vector<platform::WindowHandle>& Windows() const { return m_Windows; }

  // Sets the running flag, loads the logo and covers each window with its overlay on the
  // calling thread, then starts the drawing task.
  void start();
  // Clears the running flag (an atomic exchange); the task ends after its current pass.
  // Answers whether it was running.
  bool stop();
  bool IsRunning() const { return m_bRunning.load(); }
  // Waits for the task to end (after stop); true when it has ended within `timeoutMs`.
  bool WaitForTask(int timeoutMs);

  // The logo decoded into an image surface (the caller owns it), or null: an empty name,
  // a file that cannot be opened or read, or no JPEG or PNG image in it (a damaged JPEG
  // counts as none).
  cairo_surface_t* LoadLogo(const std::string& fileName);

 private:
  void Draw(cairo_surface_t* logo, std::vector<std::unique_ptr<TSplashInstanceInfo>> instances);

  std::string m_LogoFileName;
  std::atomic<bool> m_bRunning{false};
  std::vector<platform::WindowHandle> m_Windows;
  std::future<void> m_Task;
  Ogre::Archive* m_Archive = nullptr;
  std::mutex* m_Mutex = nullptr;
};
