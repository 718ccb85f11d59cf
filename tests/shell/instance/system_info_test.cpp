#include "shell/instance/system_info.h"

#include "platform/store.h"
#include "platform/system_info.h"
#include "services/log/program_log.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

const char kMakerKey[] = "Software\\Tolvane";

TEST(SystemInfoTest, ProcessorFeaturesFollowTheVendor) {
  const std::uint32_t edxAll = (1u << 0) | (1u << 23) | (1u << 25) | (1u << 26) | (1u << 28);
  const std::uint32_t ecxAll = (1u << 0) | (1u << 7) | (1u << 9);
  const std::uint32_t extAll = (1u << 31) | (1u << 30) | (1u << 22);
  struct {
    TCpuVendor vendor;
    std::uint32_t maxStandard, ecx, edx, maxExtended, extEdx;
    const char* expected;
  } const cases[] = {
      {TCpuVendor::Intel, 0xd, ecxAll, edxAll, 0x80000008u, extAll, "FPU MMX SSE SSE2 SSE3 SSSE3 EST HTT "},
      {TCpuVendor::Amd, 0xd, ecxAll, edxAll, 0x80000008u, extAll,
       "FPU MMX SSE SSE2 SSE3 HTT 3DNow! Ex3DNow! MmxExt "},
      {TCpuVendor::Amd, 0xd, 0, 1u, 0x80000000u, extAll, "FPU "},  // no extended leaf to read
      {TCpuVendor::Other, 0xd, ecxAll, edxAll, 0x80000008u, extAll, "FPU MMX SSE SSE2 SSE3 HTT "},
      {TCpuVendor::Intel, 0, ecxAll, edxAll, 0x80000008u, extAll, ""},  // no standard leaf 1
      {TCpuVendor::Intel, 1, 1u << 9, 1u << 26, 0, 0, "SSE2 SSSE3 "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DescribeProcessorFeatures(c.vendor, c.maxStandard, c.ecx, c.edx, c.maxExtended, c.extEdx),
              c.expected);
  }
  EXPECT_EQ(CpuVendorKind("AuthenticAMD"), TCpuVendor::Amd);
  EXPECT_EQ(CpuVendorKind("GenuineIntel"), TCpuVendor::Intel);
  EXPECT_EQ(CpuVendorKind("genuineintel"), TCpuVendor::Other);
  EXPECT_EQ(CpuVendorKind(""), TCpuVendor::Other);
}

TEST(SystemInfoTest, SystemNameComesFromTheReleaseFileAndTheKernel) {
  const platform::TKernelName x64{"Linux", "6.1.0-18-amd64", "x86_64"};
  const platform::TKernelName x86{"Linux", "5.10.0-686", "i686"};
  const platform::TKernelName odd{"Linux", "6.6", "mips"};
  struct {
    std::string release;
    const platform::TKernelName* kernel;
    bool built;
    std::string expected;
  } const cases[] = {
      {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n", &x64, true,
       "Debian GNU/Linux 12 (bookworm) (Linux 6.1.0-18-amd64), 64-bit"},
      {"NAME=Fedora\nVERSION=\"39 (Workstation Edition)\"\n", &x86, true,
       "Fedora 39 (Workstation Edition) (Linux 5.10.0-686), 32-bit"},
      {"PRETTY_NAME='Arch Linux'\n", &odd, true, "Arch Linux (Linux 6.6)"},
      {"PRETTY_NAME=\"Say \\\"hi\\\"\"\n", nullptr, true, "Say \"hi\""},
      {"", &x64, true, "Linux (Linux 6.1.0-18-amd64), 64-bit"},
      {"garbage without equals\n\x01\x02", nullptr, false, ""},
      {"", nullptr, false, ""},
      {"PRETTY_NAME=\"" + std::string(400, 'x') + "\"", &x64, true, std::string(255, 'x')},
  };
  for (const auto& c : cases) {
    std::string name = "unchanged";
    EXPECT_EQ(DescribeSystemName(c.release, c.kernel, name), c.built) << c.release;
    EXPECT_EQ(name, c.built ? c.expected : "unchanged");
  }
  std::string here;
  EXPECT_TRUE(DescribeWindowsVersion(here));
  EXPECT_LE(here.size(), 255u);
}

TEST(SystemInfoTest, GuidsAreRandomUpperCaseVersion4Texts) {
  const unsigned char bytes[16] = {0x78, 0x56, 0x34, 0x12, 0xcd, 0xab, 0x01, 0xef,
                                   0x80, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0xff};
  EXPECT_EQ(FormatGuid(bytes), "12345678-ABCD-EF01-8001-0203040506FF");
  const std::regex format("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const std::string guid = CreateGuidString();
    EXPECT_TRUE(std::regex_match(guid, format)) << guid;
    seen.insert(guid);
  }
  EXPECT_EQ(seen.size(), 100u);
}

class ClientGuidTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = test_support::TemporaryPath("orbiqua-guid-XXXXXX");
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    setenv("ORBIQUA_STORE_DIR", (dir_ / "store").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("ORBIQUA_STORE_DIR");
    fs::remove_all(dir_);
  }
  void Put(const std::string& name, const platform::StoreValue& value) {
    ASSERT_TRUE(platform::Store().WriteValue(platform::RootKey::kLocalMachine, kMakerKey, name, value));
  }
  bool Get(const std::string& name, platform::StoreValue* value) {
    return platform::Store().ReadValue(platform::RootKey::kLocalMachine, kMakerKey, name, value).ok();
  }
  fs::path dir_;
};

TEST_F(ClientGuidTest, IsCreatedOnceAndKept) {
  const TClientGuid first = GetClientGuid();
  EXPECT_TRUE(first.Created);
  EXPECT_EQ(first.Text.size(), 36u);
  platform::StoreValue stored;
  ASSERT_TRUE(Get("ClientGuid", &stored));
  EXPECT_EQ(stored, platform::StoreValue::String(first.Text));  // REG_SZ with its terminating zero

  const TClientGuid second = GetClientGuid();
  EXPECT_FALSE(second.Created);
  EXPECT_EQ(second.Text, first.Text);
  EXPECT_TRUE(CheckClientGuid());
  ASSERT_TRUE(Get("ClientGuid", &stored));
  EXPECT_EQ(stored.Text(), first.Text);
}

TEST_F(ClientGuidTest, StoredValuesThatDoNotCountAreReplaced) {
  struct {
    const char* what;
    platform::StoreValue value;
    bool replaced;
  } const cases[] = {
      {"empty text", platform::StoreValue::String(""), false},
      {"own text", platform::StoreValue::String("not-a-guid"), false},
      {"no data", platform::StoreValue{platform::ValueType::kString, ""}, true},
      {"number", platform::StoreValue::Dword(7), true},
      {"binary", platform::StoreValue::Binary("ABCD"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Put("ClientGuid", c.value);
    const TClientGuid guid = GetClientGuid();
    EXPECT_EQ(guid.Created, c.replaced);
    platform::StoreValue stored;
    ASSERT_TRUE(Get("ClientGuid", &stored));
    if (c.replaced) {
      EXPECT_EQ(guid.Text.size(), 36u);
      EXPECT_EQ(stored, platform::StoreValue::String(guid.Text));
    } else {
      EXPECT_EQ(guid.Text, c.value.Text());
      EXPECT_EQ(stored, c.value);
    }
  }
}

TEST_F(ClientGuidTest, OptingOutKeepsTheRendererAwayFromTheIdentifier) {
  struct {
    const char* what;
    platform::StoreValue optOut;
    bool optedOut;
  } const cases[] = {
      {"text", platform::StoreValue::String("1"), true},
      {"empty text", platform::StoreValue::String(""), true},
      {"text without data", platform::StoreValue{platform::ValueType::kString, ""}, false},
      {"number", platform::StoreValue::Dword(1), false},
      {"expandable text", platform::StoreValue::ExpandString("1"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_ / "store");
    Put("DisableAnalytics", c.optOut);
    EXPECT_EQ(CheckClientGuid(), !c.optedOut);
    platform::StoreValue stored;
    EXPECT_EQ(Get("ClientGuid", &stored), !c.optedOut);
  }
}

TEST_F(ClientGuidTest, AnUnusableStoreGivesNoIdentifierAndIsLeftAlone) {
  fs::create_directories(dir_ / "store");
  fs::permissions(dir_ / "store", fs::perms::owner_all, fs::perm_options::replace);
  const fs::path hive = dir_ / "store" / "machine.json";
  std::ofstream(hive) << "{ broken";
  fs::permissions(hive, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  const TClientGuid guid = GetClientGuid();
  EXPECT_TRUE(guid.Text.empty());
  EXPECT_FALSE(guid.Created);
  EXPECT_TRUE(CheckClientGuid());
  std::ifstream in(hive);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "{ broken");
}

TEST(SystemInfoLogTest, DescribesTheMachineInTheLog) {
  std::string pattern = test_support::TemporaryPath("orbiqua-sysinfo-XXXXXX");
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path dir = pattern;
  const char* oldState = std::getenv("XDG_STATE_HOME");
  const std::string savedState = oldState != nullptr ? oldState : "";
  setenv("XDG_STATE_HOME", dir.c_str(), 1);
  const std::string path = CreateProgramLog();
  LogSystemDescription();
  DestroyProgramLog();
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  const std::string log = text.str();
  fs::remove_all(dir);
  if (oldState != nullptr) setenv("XDG_STATE_HOME", savedState.c_str(), 1);
  else unsetenv("XDG_STATE_HOME");
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(Local date/time: \d\d\.\d\d\.\d{4} 0\d \d\d:\d\d:\d\d)"))) << log;
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(CPU: \S)"))) << log;
  EXPECT_TRUE(std::regex_search(log, std::regex(R"( core 0 frequency: current \d+ Mhz, maximum \d+ Mhz|CallNtPowerInformation call failed \(error: [0-9a-f]+\)\.)")))
      << log;
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(User has administrative rights: (yes|no))"))) << log;
  std::string name;
  ASSERT_TRUE(DescribeWindowsVersion(name));
  EXPECT_NE(log.find(name), std::string::npos);
}

}  // namespace
