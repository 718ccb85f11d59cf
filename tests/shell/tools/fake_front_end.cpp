// A stand-in for the programs the renderer starts (the front end, a new renderer, the
// document opener). It writes its argument vector, one argument a line and argv[0] first,
// to $ORBIQUA_FAKE_RECORD (whole, through a rename), its process id to "<record>.pid",
// sleeps $ORBIQUA_FAKE_SLEEP_MS milliseconds, then creates "<record>.ended".
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

int main(int argc, char** argv) {
  const char* record = std::getenv("ORBIQUA_FAKE_RECORD");
  if (record == nullptr || record[0] == '\0') return 2;
  const std::string path = record;
  {
    std::ofstream pid(path + ".pid.tmp");
    pid << ::getpid() << "\n";
  }
  std::rename((path + ".pid.tmp").c_str(), (path + ".pid").c_str());
  {
    std::ofstream out(path + ".tmp");
    for (int i = 0; i < argc; ++i) out << argv[i] << "\n";
  }
  std::rename((path + ".tmp").c_str(), path.c_str());
  const char* sleep = std::getenv("ORBIQUA_FAKE_SLEEP_MS");
  if (sleep != nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(sleep)));
  std::ofstream ended(path + ".ended");
  ended << "ended\n";
  return 0;
}
