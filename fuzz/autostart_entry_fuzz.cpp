// The start-at-logon entry's reader: any text gives a command or none without a crash, and
// every command read whose arguments an Exec line can carry writes back to a line that
// reads as the same command.
#include "platform/autostart.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> command;
  platform::ParseAutostartEntry(text, command);
  std::vector<std::string> fromLine;
  if (platform::ParseExecLine(text, fromLine)) command.insert(command.end(), fromLine.begin(), fromLine.end());
  std::string line;
  if (!platform::FormatExecLine(command, line)) return 0;
  std::vector<std::string> again;
  if (!platform::ParseExecLine(line, again)) std::abort();
  if (again != command) std::abort();
  return 0;
}
