// Runs a shell command and collects what it writes to standard output, and reads the
// numbers of the probes' result lines. Header only.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <map>
#include <regex>
#include <string>

namespace test_support {

struct TCommandRun {
  int ExitCode = -1000;  // -1000: the command did not start or ended by a signal
  std::string Output;
};

inline TCommandRun RunCommand(const std::string& command) {
  TCommandRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.Output.append(buffer, n);
  const int status = pclose(pipe);
  if (WIFEXITED(status)) run.ExitCode = static_cast<signed char>(WEXITSTATUS(status));
  return run;
}

// The numbers of the first line "<kind> <view> key=value ..." in a probe's output (empty
// when there is none). A key named again is stored with `repeatPrefix` before it.
inline std::map<std::string, double> ProbeLineValues(const std::string& output, const std::string& kind,
                                                     const std::string& view, const std::string& repeatPrefix = "") {
  std::map<std::string, double> values;
  std::smatch line;
  if (!std::regex_search(output, line, std::regex(kind + " " + view + " ([^\n]*)"))) return values;
  const std::string text = line[1].str();
  const std::regex pair("(\\w+)=(-?[0-9.]+)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pair); it != std::sregex_iterator(); ++it) {
    std::string key = (*it)[1].str();
    if (values.count(key)) key = repeatPrefix + key;
    values[key] = std::stod((*it)[2].str());
  }
  return values;
}

}  // namespace test_support
