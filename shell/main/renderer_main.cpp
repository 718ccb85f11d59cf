// The renderer's entry point.
#include "shell/program_log.h"

int main(int, char**) {
  CreateProgramLog();
  LogMessage("Orbiqua 3D Screensaver starting");
  return 0;
}
