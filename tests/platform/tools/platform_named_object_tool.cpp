// Holds, sets or waits for named objects in a process of its own, for the named-object tests.
//   platform_named_object_tool hold-mutex NAME READY_FILE     owns the mutex, then sleeps
//   platform_named_object_tool hold-event NAME READY_FILE     opens or creates the event, then sleeps
//   platform_named_object_tool set-event NAME                 opens the event and sets it
//   platform_named_object_tool wait-event NAME TIMEOUT_MS READY_FILE
//                                                             exit 0 when set, 1 on time-out
// READY_FILE is created once the object is held (or the wait has begun). Exit 2 on failures.
#include "platform/named_objects.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

namespace {

void MarkReady(const char* path) { std::ofstream(path) << "ready\n"; }

[[noreturn]] void SleepForever() {
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string mode = argv[1];
  const std::string name = argv[2];
  if (mode == "hold-mutex" && argc >= 4) {
    bool existed = false;
    platform::NamedMutex mutex = platform::NamedMutex::Create(name, &existed);
    if (!mutex.Valid() || existed) return 2;
    MarkReady(argv[3]);
    SleepForever();
  }
  if (mode == "hold-event" && argc >= 4) {
    platform::NamedEvent event = platform::NamedEvent::Create(name, false, false, nullptr);
    if (!event.Valid()) return 2;
    MarkReady(argv[3]);
    SleepForever();
  }
  if (mode == "set-event") {
    platform::NamedEvent event = platform::NamedEvent::Open(name);
    return event.Valid() && event.Set() ? 0 : 2;
  }
  if (mode == "wait-event" && argc >= 5) {
    platform::NamedEvent event = platform::NamedEvent::Open(name);
    if (!event.Valid()) return 2;
    MarkReady(argv[4]);
    return event.Wait(std::atoi(argv[3])) ? 0 : 1;
  }
  return 2;
}
