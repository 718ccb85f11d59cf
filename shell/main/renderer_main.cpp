// The renderer's entry point: builds the application object from the command line,
// starts it, runs the loop and tidies up.
#include "platform/memory.h"
#include "platform/messages.h"
#include "platform/software_gl.h"
#include "platform/window.h"
#include "shell/app/earth_wallpaper_application.h"

#include <memory>
#include <string>

int main(int argc, char** argv) {
  // The layers load far more than they keep (packs, images, the trees before batching): the
  // room of what they let go goes back to the system instead of swelling the peak.
  platform::ReturnLargeBlocksToTheSystem();
  // Before anything asks the GL about the display (the settings' video memory does).
  platform::PrepareSoftwareGl();

  // 1. The argument text: the arguments after the program's path, joined by blanks.
  std::string arguments;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) arguments += ' ';
    arguments += argv[i];
  }
  auto application = std::make_unique<CEarthWallpaperApplication>(arguments);

  // 2. and 3. Start-up, then the loop with what follows it.
  int exitCode = 0;
  if (SUCCEEDED(application->Initialise(nullptr))) exitCode = application->RunAndLaunch();

  // 4. to 6. The main window usually went with WM_CLOSE already; all of this is harmless then.
  const platform::WindowHandle mainWindow = application->MainWindow();
  platform::ShowWindow(mainWindow, platform::SW_HIDE);
  platform::UpdateWindow(mainWindow);
  // (In wallpaper mode the desktop redraws itself once its background window is gone.)
  platform::DestroyWindow(mainWindow);

  // 7. The application goes, and the scene and the engine with it.
  application.reset();
  return exitCode;
}
