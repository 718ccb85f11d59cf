#include "shell/instance/instance_startup.h"

#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/process_origin.h"
#include "services/log/program_log.h"

#include <cstdlib>
#include <fstream>

namespace {

// Follows the mode's title directly.
const char kWindowTitleNotice[] = " \xC2\xA9 Tolvane";

constexpr unsigned kLogonDelayMs = 5000;

}  // namespace

void ShowResourcesError(const std::string& text, const std::string& caption) {
  platform::MessageBox(0, text, caption, platform::MB_ICONERROR);
}

void ShowMissingResourcesAndExit(const std::string& text, const std::string& caption) {
  ShowResourcesError(text, caption);
  std::exit(0);
}

std::string ReadProgramLogText() {
  std::ifstream in(ProgramLogPath());
  std::string text, line;
  while (std::getline(in, line)) text += line + "\n";
  return text;
}

std::string BuildWindowTitle(const std::string& modeTitle) { return modeTitle + kWindowTitleNotice; }

// Generated at build time (cmake/BuildHash.cmake).
extern const char kOrbiquaBuildHash[];

std::string BuildHashText() { return kOrbiquaBuildHash; }

bool WaitWhenStartedAtLogon() {
  if (!platform::StartedBySessionAutostart()) return false;
  LogMessage("Autorun");
  platform::SleepMs(kLogonDelayMs);
  return true;
}
