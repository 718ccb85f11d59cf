#include "shell/instance/system_info.h"

#include "platform/client_identity.h"
#include "platform/store.h"
#include "platform/system_info.h"
#include "services/log/log_line.h"
#include "shell/settings/registry_helpers.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <vector>

namespace {

constexpr size_t kMaxSystemNameLength = 255;

bool Bit(std::uint32_t value, unsigned bit) { return ((value >> bit) & 1u) != 0; }

// One value of the release file: the text after "KEY=", unquoted.
std::string OsReleaseValue(const std::string& text, const std::string& key) {
  std::istringstream lines(text);
  std::string line;
  std::string result;
  while (std::getline(lines, line)) {
    if (line.compare(0, key.size() + 1, key + "=") != 0) continue;
    std::string value = line.substr(key.size() + 1);
    std::string unquoted;
    if (!value.empty() && (value.front() == '"' || value.front() == '\'')) {
      const char quote = value.front();
      for (size_t i = 1; i < value.size() && value[i] != quote; ++i) {
        if (quote == '"' && value[i] == '\\' && i + 1 < value.size()) ++i;
        unquoted += value[i];
      }
    } else {
      unquoted = value;
    }
    result = unquoted;  // the last assignment counts
  }
  // One line: control characters become blanks.
  for (char& c : result) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  return result;
}

// Cuts UTF-8 text to at most `limit` bytes without splitting a character.
std::string CutUtf8(const std::string& text, size_t limit) {
  if (text.size() <= limit) return text;
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

const char* WordSize(const std::string& machine) {
  if (machine.find("64") != std::string::npos) return ", 64-bit";
  if ((machine.size() == 4 && machine[0] == 'i' && machine.compare(2, 2, "86") == 0) ||
      machine.compare(0, 3, "arm") == 0) {
    return ", 32-bit";
  }
  return "";
}

std::string TrimTrailingBlanks(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

}  // namespace

TCpuVendor CpuVendorKind(const std::string& vendor) {
  if (vendor == "AuthenticAMD") return TCpuVendor::Amd;
  if (vendor == "GenuineIntel") return TCpuVendor::Intel;
  return TCpuVendor::Other;
}

std::string DescribeProcessorFeatures(TCpuVendor vendor, std::uint32_t maxStandardLeaf, std::uint32_t ecx1,
                                      std::uint32_t edx1, std::uint32_t maxExtendedLeaf,
                                      std::uint32_t extendedEdx1) {
  std::string features;
  if (maxStandardLeaf == 0) return features;
  if (Bit(edx1, 0)) features += "FPU ";
  if (Bit(edx1, 23)) features += "MMX ";
  if (Bit(edx1, 25)) features += "SSE ";
  if (Bit(edx1, 26)) features += "SSE2 ";
  if (Bit(ecx1, 0)) features += "SSE3 ";
  if (vendor == TCpuVendor::Intel) {
    if (Bit(ecx1, 9)) features += "SSSE3 ";
    if (Bit(ecx1, 7)) features += "EST ";
  }
  if (Bit(edx1, 28)) features += "HTT ";
  if (vendor == TCpuVendor::Amd && maxExtendedLeaf > 0x80000000u) {
    if (Bit(extendedEdx1, 31)) features += "3DNow! ";
    if (Bit(extendedEdx1, 30)) features += "Ex3DNow! ";
    if (Bit(extendedEdx1, 22)) features += "MmxExt ";
  }
  return features;
}

bool DescribeSystemName(const std::string& osRelease, const platform::TKernelName* kernel, std::string& out) {
  std::string name = OsReleaseValue(osRelease, "PRETTY_NAME");
  if (name.empty()) {
    name = OsReleaseValue(osRelease, "NAME");
    const std::string version = OsReleaseValue(osRelease, "VERSION");
    if (!name.empty() && !version.empty()) name += " " + version;
  }
  if (name.empty() && kernel != nullptr) name = kernel->SystemName;
  if (name.empty()) return false;
  if (kernel != nullptr && !kernel->Release.empty()) {
    name += " (" + (kernel->SystemName.empty() ? std::string("kernel") : kernel->SystemName) + " " +
            kernel->Release + ")";
  }
  if (kernel != nullptr) name += WordSize(kernel->Machine);
  out = CutUtf8(name, kMaxSystemNameLength);
  return true;
}

bool DescribeWindowsVersion(std::string& out) {
  platform::TKernelName kernel;
  const bool haveKernel = platform::ReadKernelName(kernel);
  return DescribeSystemName(platform::ReadOsRelease(), haveKernel ? &kernel : nullptr, out);
}

std::uint64_t GetVideoMemory() { return platform::VideoMemoryBytes(); }

void LogSystemDescription() {
  const platform::TLocalTime now = platform::LocalTime();
  LogMessage(FormatString("Local date/time: %02u.%02u.%02u %02u %02u:%02u:%02u", now.Day, now.Month, now.Year,
                          now.DayOfWeek, now.Hour, now.Minute, now.Second));

  platform::TCpuidRegisters leaf0, ext0;
  if (platform::Cpuid(0, leaf0)) {
    char vendorText[13] = {};
    std::memcpy(vendorText, &leaf0.Ebx, 4);
    std::memcpy(vendorText + 4, &leaf0.Edx, 4);
    std::memcpy(vendorText + 8, &leaf0.Ecx, 4);
    const std::string vendor(vendorText);
    const TCpuVendor kind = CpuVendorKind(vendor);
    platform::Cpuid(0x80000000u, ext0);
    const std::uint32_t maxExtended = ext0.Eax;
    if (maxExtended > 0x80000003u) {
      char brand[49] = {};
      for (std::uint32_t i = 0; i < 3; ++i) {
        platform::TCpuidRegisters part;
        platform::Cpuid(0x80000002u + i, part);
        std::memcpy(brand + 16 * i, &part.Eax, 4);
        std::memcpy(brand + 16 * i + 4, &part.Ebx, 4);
        std::memcpy(brand + 16 * i + 8, &part.Ecx, 4);
        std::memcpy(brand + 16 * i + 12, &part.Edx, 4);
      }
      LogMessage(FormatString("CPU: %s (%s)", TrimTrailingBlanks(brand).c_str(), vendor.c_str()));
    } else {
      LogMessage(FormatString("CPU: %s", vendor.c_str()));
    }
    platform::TCpuidRegisters leaf1, ext1;
    if (leaf0.Eax != 0) platform::Cpuid(1, leaf1);
    if (kind == TCpuVendor::Amd && maxExtended > 0x80000000u) platform::Cpuid(0x80000001u, ext1);
    const std::string features =
        DescribeProcessorFeatures(kind, leaf0.Eax, leaf1.Ecx, leaf1.Edx, maxExtended, ext1.Edx);
    if (!features.empty()) LogMessage(FormatString(" features: %s", features.c_str()));
  } else {
    // A processor without the identification instruction: name it as the kernel does.
    std::istringstream lines(platform::ReadCpuInfo());
    std::string line;
    while (std::getline(lines, line)) {
      const size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      const std::string key = TrimTrailingBlanks(line.substr(0, colon));
      if (key == "model name" || key == "Model" || key == "cpu model") {
        LogMessage(FormatString("CPU: %s", line.substr(std::min(line.size(), colon + 2)).c_str()));
        break;
      }
    }
  }

  std::vector<platform::TCoreFrequency> cores;
  int error = 0;
  if (platform::ReadCoreFrequencies(cores, error)) {
    for (size_t i = 0; i < cores.size(); ++i) {
      LogMessage(FormatString(" core %i frequency: current %u Mhz, maximum %u Mhz", static_cast<int>(i),
                              cores[i].Current, cores[i].Maximum));
    }
  } else {
    LogMessage(FormatString("CallNtPowerInformation call failed (error: %x).", static_cast<unsigned>(error)));
  }

  std::string systemName;
  if (DescribeWindowsVersion(systemName)) LogMessage(systemName);
  else LogMessage("Unsupported Windows version");

  LogMessage(FormatString("User has administrative rights: %s",
                          platform::UserHasAdministrativeRights() ? "yes" : "no"));
}

bool CheckClientGuid() {
  if (platform::IsAnalyticsDisabled()) return false;
  platform::GetClientGuid();
  return true;
}
