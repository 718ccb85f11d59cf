// What the machine is: processor identification, core frequencies, the operating
// system's name, the user's rights and the graphics adapter's memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct TCpuidRegisters {
  std::uint32_t Eax = 0, Ebx = 0, Ecx = 0, Edx = 0;
};

// Runs the processor identification instruction for `leaf` (sub-leaf 0). False on a
// processor without it; the registers are then zero.
bool Cpuid(std::uint32_t leaf, TCpuidRegisters& out);

// The text of /proc/cpuinfo (empty when it cannot be read).
std::string ReadCpuInfo();

// One processor's frequencies in MHz (0 where the system does not tell).
struct TCoreFrequency {
  unsigned Current = 0;
  unsigned Maximum = 0;
};

// The frequencies of every processor, in processor order: cpufreq in sysfs where it
// exists, else the "cpu MHz" lines of /proc/cpuinfo for the current frequency. False,
// with `error` set to an errno value, when neither source knows any processor.
bool ReadCoreFrequencies(std::vector<TCoreFrequency>& out, int& error);

// The text of the operating system's release file (/etc/os-release, else
// /usr/lib/os-release); empty when there is none.
std::string ReadOsRelease();

// The kernel's own name, release and machine type (uname); false when it fails.
struct TKernelName {
  std::string SystemName;
  std::string Release;
  std::string Machine;
};
bool ReadKernelName(TKernelName& out);

// True when the user runs as root or belongs to a group that may administer the
// machine ("sudo", "wheel" or "admin").
bool UserHasAdministrativeRights();

// The graphics adapter's own memory in bytes, 0 when it cannot be read: the memory
// size that the kernel driver reports in sysfs, else the GL renderer's answer on the
// X display (GLX_MESA_query_renderer). Asked once per process; later calls return the
// first answer.
std::uint64_t VideoMemoryBytes();

// The local time.
struct TLocalTime {
  unsigned Year = 0, Month = 0, Day = 0, DayOfWeek = 0;  // month 1-12, day of week 0 = Sunday
  unsigned Hour = 0, Minute = 0, Second = 0;
};
TLocalTime LocalTime();

}  // namespace platform
