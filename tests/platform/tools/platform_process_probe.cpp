// A program for the process tests.
//   platform_process_probe report FILE ARGS...   writes its folder and then each argument to FILE,
//                                                each as "<length>:<bytes>\n"; exit 0
//   platform_process_probe exit CODE             ends with exit code CODE
//   platform_process_probe sleep MS              sleeps, then exit 0
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 3) return 100;
  const std::string mode = argv[1];
  if (mode == "report") {
    std::ofstream out(argv[2], std::ios::binary);
    char cwd[4096];
    const std::string folder = getcwd(cwd, sizeof cwd) != nullptr ? cwd : "";
    out << folder.size() << ':' << folder << '\n';
    for (int i = 3; i < argc; ++i) {
      const std::string arg = argv[i];
      out << arg.size() << ':' << arg << '\n';
    }
    return out ? 0 : 101;
  }
  if (mode == "exit") return std::atoi(argv[2]);
  if (mode == "sleep") {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(argv[2])));
    return 0;
  }
  return 100;
}
