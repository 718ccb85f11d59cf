#include "platform/folders.h"
#include "platform/store.h"

#include "platform/process.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using platform::RootKey;
using platform::Store;
using platform::StoreKey;
using platform::StoreStatus;
using platform::StoreValue;
using platform::ValueType;

namespace {

void WriteFile(const fs::path& path, const std::string& text, mode_t mode = 0600) {
  std::ofstream(path, std::ios::binary) << text;
  ::chmod(path.c_str(), mode);
}

unsigned Mode(const fs::path& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mode & 07777;
}

std::string Tool(const char* name) { return std::string(ORBIQUA_TEST_TOOLS_DIR) + "/" + name; }

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = test_support::TemporaryPath("orbiqua-store-XXXXXX");
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    base_ = tmpl;
    folder_ = base_ / "store";
  }
  void TearDown() override {
    Store::SetErrorReporter(nullptr);
    fs::remove_all(base_);
  }

  fs::path base_;
  fs::path folder_;
};

struct RoundTripCase {
  const char* label;
  StoreValue value;
};

TEST_F(StoreTest, EveryValueTypeKeepsItsExactBytes) {
  std::string all_bytes;
  for (int i = 0; i < 256; ++i) all_bytes.push_back(static_cast<char>(i));
  const std::vector<RoundTripCase> cases = {
      {"string", StoreValue::String("Orbiqua 3D Screensaver")},
      {"empty string with terminator", StoreValue::String("")},
      {"string of no bytes", {ValueType::kString, ""}},
      {"string without terminator", {ValueType::kString, "abc"}},
      {"string with inner zeros", {ValueType::kString, std::string("a\0b\0\0", 5)}},
      {"string that is not UTF-8", {ValueType::kString, std::string("\xff\xfe\x80z\0", 5)}},
      {"UTF-8 string", StoreValue::String("Gr\xc3\xbc\xc3\x9f" "e \xf0\x9f\x8c\x8d \"quoted\" \\ back")},
      {"expandable string", StoreValue::ExpandString("%HOME%\\Orbiqua")},
      {"expandable string not UTF-8", {ValueType::kExpandString, "\xc3"}},
      {"number 0", StoreValue::Dword(0)},
      {"number max", StoreValue::Dword(0xFFFFFFFFu)},
      {"number of three bytes", {ValueType::kDword, "abc"}},
      {"binary of every byte", StoreValue::Binary(all_bytes)},
      {"empty binary", StoreValue::Binary("")},
      {"none", {ValueType::kNone, ""}},
      {"none with data", {ValueType::kNone, std::string("\0\x01", 2)}},
  };
  Store writer(folder_.string());
  for (size_t i = 0; i < cases.size(); ++i) {
    ASSERT_TRUE(writer.WriteValue(RootKey::kLocalMachine, "Software\\Tolvane", cases[i].label, cases[i].value))
        << cases[i].label;
  }
  const Store reader(folder_.string());
  for (const auto& c : cases) {
    StoreValue read;
    ASSERT_TRUE(reader.ReadValue(RootKey::kLocalMachine, "Software\\Tolvane", c.label, &read)) << c.label;
    EXPECT_EQ(read.type, c.value.type) << c.label;
    EXPECT_EQ(read.data, c.value.data) << c.label;
  }
  std::vector<StoreKey::NamedValue> values;
  ASSERT_TRUE(reader.EnumValues(RootKey::kLocalMachine, "Software\\Tolvane", &values));
  ASSERT_EQ(values.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(values[i].first, cases[i].label) << "creation order";

  std::uint32_t number = 1;
  EXPECT_TRUE(StoreValue::Dword(0x01020304u).GetDword(&number));
  EXPECT_EQ(number, 0x01020304u);
  EXPECT_EQ(StoreValue::Dword(0x01020304u).data, std::string("\x04\x03\x02\x01", 4));
}

TEST_F(StoreTest, NamesAreFoundInAnyLetterCaseAndKeepTheirSpelling) {
  Store store(folder_.string());
  ASSERT_TRUE(store.WriteValue(RootKey::kLocalMachine, "Software\\Tolvane", "ClientGuid", StoreValue::String("a")));
  ASSERT_TRUE(store.WriteValue(RootKey::kLocalMachine, "SOFTWARE\\tolvane", "CLIENTGUID", StoreValue::String("b")));
  StoreValue value;
  ASSERT_TRUE(store.ReadValue(RootKey::kLocalMachine, "software\\TOLVANE", "clientguid", &value));
  EXPECT_EQ(value.Text(), "b");

  std::vector<std::string> names;
  ASSERT_TRUE(store.EnumSubKeys(RootKey::kLocalMachine, "", &names));
  EXPECT_EQ(names, std::vector<std::string>{"Software"});
  ASSERT_TRUE(store.EnumSubKeys(RootKey::kLocalMachine, "software", &names));
  EXPECT_EQ(names, std::vector<std::string>{"Tolvane"});
  std::vector<StoreKey::NamedValue> values;
  ASSERT_TRUE(store.EnumValues(RootKey::kLocalMachine, "Software\\Tolvane", &values));
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].first, "ClientGuid");

  // Leading, trailing and doubled separators name the same key.
  ASSERT_TRUE(store.ReadValue(RootKey::kLocalMachine, "\\Software\\\\Tolvane\\", "ClientGuid", &value));
}

TEST_F(StoreTest, KeysAreMadeListedAndDeletedWithTheirSubTrees) {
  Store store(folder_.string());
  ASSERT_TRUE(store.CreateKey(RootKey::kCurrentUser, "A\\b\\C"));
  ASSERT_TRUE(store.CreateKey(RootKey::kCurrentUser, "A\\a2"));
  ASSERT_TRUE(store.CreateKey(RootKey::kCurrentUser, "A\\B1"));
  ASSERT_TRUE(store.WriteValue(RootKey::kCurrentUser, "A\\b\\C", "v", StoreValue::Dword(1)));
  std::vector<std::string> names;
  ASSERT_TRUE(store.EnumSubKeys(RootKey::kCurrentUser, "A", &names));
  EXPECT_EQ(names, (std::vector<std::string>{"a2", "b", "B1"}));

  StoreKey tree;
  ASSERT_TRUE(store.ReadKey(RootKey::kCurrentUser, "a", &tree));
  ASSERT_NE(tree.FindKey("B\\c"), nullptr);
  EXPECT_NE(tree.FindKey("B\\c")->FindValue("V"), nullptr);

  // The two hives are separate files.
  EXPECT_EQ(store.KeyExists(RootKey::kLocalMachine, "A").code(), StoreStatus::Code::kNotFound);
  EXPECT_TRUE(fs::exists(folder_ / "user.json"));
  EXPECT_FALSE(fs::exists(folder_ / "machine.json"));

  EXPECT_EQ(store.DeleteValue(RootKey::kCurrentUser, "A\\b\\C", "missing").code(), StoreStatus::Code::kNotFound);
  ASSERT_TRUE(store.DeleteValue(RootKey::kCurrentUser, "A\\b\\C", "V"));
  StoreValue value;
  EXPECT_EQ(store.ReadValue(RootKey::kCurrentUser, "A\\b\\C", "v", &value).code(), StoreStatus::Code::kNotFound);

  ASSERT_TRUE(store.DeleteKey(RootKey::kCurrentUser, "a\\B"));
  EXPECT_EQ(store.KeyExists(RootKey::kCurrentUser, "A\\b\\C").code(), StoreStatus::Code::kNotFound);
  EXPECT_TRUE(store.KeyExists(RootKey::kCurrentUser, "A\\B1"));
  EXPECT_EQ(store.DeleteKey(RootKey::kCurrentUser, "A\\b").code(), StoreStatus::Code::kNotFound);
  EXPECT_EQ(store.DeleteKey(RootKey::kCurrentUser, "\\").code(), StoreStatus::Code::kInvalidArgument);
  EXPECT_EQ(store.WriteValue(RootKey::kCurrentUser, "A", std::string("a\0b", 3), StoreValue::Dword(1)).code(),
            StoreStatus::Code::kInvalidArgument);
  EXPECT_EQ(store.WriteValue(RootKey::kCurrentUser, "A", "\xff", StoreValue::Dword(1)).code(),
            StoreStatus::Code::kInvalidArgument);
}

TEST_F(StoreTest, AnUpdateLandsWholeOrNotAtAll) {
  Store store(folder_.string());
  ASSERT_TRUE(store.WriteValue(RootKey::kLocalMachine, "Product", "Kept", StoreValue::String("old")));
  const std::string before = platform::ReadWholeFile(folder_ / "machine.json");

  ASSERT_TRUE(store.Update(RootKey::kLocalMachine, "Product", [](StoreKey& key) {
    key.SetValue("Kept", StoreValue::String("changed"));
    key.CreateKey("Sub")->SetValue("x", StoreValue::String("1"));
    return false;  // abandoned
  }));
  EXPECT_EQ(platform::ReadWholeFile(folder_ / "machine.json"), before);

  ASSERT_TRUE(store.Update(RootKey::kLocalMachine, "Product", [](StoreKey& key) {
    for (int i = 0; i < 50; ++i) key.SetValue("v" + std::to_string(i), StoreValue::String(std::to_string(i)));
    key.CreateKey("Sub")->SetValue("x", StoreValue::String("1"));
    return true;
  }));
  StoreKey tree;
  ASSERT_TRUE(store.ReadKey(RootKey::kLocalMachine, "Product", &tree));
  EXPECT_EQ(tree.Values().size(), 51u);
  EXPECT_EQ(tree.FindValue("Kept")->Text(), "old");
  EXPECT_EQ(tree.FindKey("Sub")->FindValue("x")->Text(), "1");
}

TEST_F(StoreTest, TheFolderIsPrivateAndTheFilesAreTheUsers) {
  const mode_t old_mask = ::umask(0);
  Store store(folder_.string());
  ASSERT_TRUE(store.WriteValue(RootKey::kLocalMachine, "K", "v", StoreValue::String("x")));
  ASSERT_TRUE(store.WriteValue(RootKey::kCurrentUser, "K", "v", StoreValue::String("x")));
  ::umask(old_mask);
  EXPECT_EQ(Mode(folder_), 0700u);
  for (const char* file : {"machine.json", "user.json", "machine.lock", "user.lock"}) {
    EXPECT_EQ(Mode(folder_ / file), 0600u) << file;
  }
  for (const auto& entry : fs::directory_iterator(folder_)) {
    EXPECT_EQ(entry.path().extension(), entry.path().extension() == ".json" ? ".json" : ".lock")
        << "left behind: " << entry.path();
  }
}

struct BadFileCase {
  const char* label;
  std::string text;
  mode_t mode;
  uid_t owner;  // 0: ours
  const char* expected_words;
};

TEST_F(StoreTest, AnUnusableHiveFileIsReportedAndLeftUntouched) {
  const std::vector<BadFileCase> cases = {
      {"corrupt", "{\"store\": 1, \"values\": [", 0600, 0, "corrupt"},
      {"empty", "", 0600, 0, "empty"},
      {"not JSON", "Software\\Tolvane=1\n", 0600, 0, "corrupt"},
      {"other format", "{\"values\": []}", 0600, 0, "corrupt"},
      {"bad value", R"({"store":1,"values":[{"name":"a","type":"dword","dword":-1}]})", 0600, 0, "corrupt"},
      {"bad hex", R"({"store":1,"values":[{"name":"a","type":"binary","hex":"0g"}]})", 0600, 0, "corrupt"},
      {"twice", R"({"store":1,"keys":[{"name":"A"},{"name":"a"}]})", 0600, 0, "corrupt"},
      {"key with separator", R"({"store":1,"keys":[{"name":"A\\B"}]})", 0600, 0, "corrupt"},
      {"open to others", R"({"store":1})", 0644, 0, "open to other users"},
      {"writable by the group", R"({"store":1})", 0620, 0, "open to other users"},
      {"foreign", R"({"store":1})", 0600, 4242, "another user"},
  };
  std::vector<std::string> reports;
  Store::SetErrorReporter([&](const std::string& text) { reports.push_back(text); });
  for (const auto& c : cases) {
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    fs::permissions(folder_, fs::perms::owner_all);
    const fs::path file = folder_ / "machine.json";
    WriteFile(file, c.text, c.mode);
    if (c.owner != 0) {
      if (::geteuid() != 0) continue;  // only root can give a file away
      ASSERT_EQ(::chown(file.c_str(), c.owner, c.owner), 0);
    }
    reports.clear();
    Store store(folder_.string());
    StoreValue value{ValueType::kString, "unchanged"};
    const StoreStatus read = store.ReadValue(RootKey::kLocalMachine, "K", "v", &value);
    EXPECT_EQ(read.code(), StoreStatus::Code::kBadFile) << c.label;
    EXPECT_NE(read.message().find(c.expected_words), std::string::npos) << c.label << ": " << read.message();
    EXPECT_NE(read.message().find(file.string()), std::string::npos) << c.label;
    EXPECT_EQ(value.data, "unchanged") << c.label;

    const StoreStatus write = store.WriteValue(RootKey::kLocalMachine, "K", "v", StoreValue::String("new"));
    EXPECT_EQ(write.code(), StoreStatus::Code::kBadFile) << c.label;
    EXPECT_EQ(store.Update(RootKey::kLocalMachine, "", [](StoreKey&) { return true; }).code(),
              StoreStatus::Code::kBadFile)
        << c.label;
    EXPECT_EQ(platform::ReadWholeFile(file), c.text) << c.label;
    EXPECT_EQ(Mode(file), static_cast<unsigned>(c.mode)) << c.label;
    // The other hive is not affected.
    EXPECT_TRUE(store.WriteValue(RootKey::kCurrentUser, "K", "v", StoreValue::String("fine"))) << c.label;
    // Reported once, however often it is met.
    EXPECT_EQ(reports.size(), 1u) << c.label;
  }
}

TEST_F(StoreTest, AFolderOpenToOthersIsRefused) {
  fs::create_directories(folder_);
  ::chmod(folder_.c_str(), 0755);
  Store store(folder_.string());
  StoreValue value;
  EXPECT_EQ(store.ReadValue(RootKey::kLocalMachine, "K", "v", &value).code(), StoreStatus::Code::kBadFile);
  EXPECT_EQ(store.WriteValue(RootKey::kLocalMachine, "K", "v", StoreValue::String("x")).code(),
            StoreStatus::Code::kBadFile);
  EXPECT_FALSE(fs::exists(folder_ / "machine.json"));
}

TEST_F(StoreTest, AMissingStoreReadsAsEmptyAndIsNotCreatedByReading) {
  const Store store(folder_.string());
  StoreValue value;
  EXPECT_EQ(store.ReadValue(RootKey::kLocalMachine, "Software", "v", &value).code(), StoreStatus::Code::kNotFound);
  EXPECT_TRUE(store.KeyExists(RootKey::kLocalMachine, ""));
  EXPECT_FALSE(fs::exists(folder_));
}

TEST_F(StoreTest, TheDefaultFolderFollowsTheEnvironment) {
  const char* old = std::getenv("ORBIQUA_STORE_DIR");
  const std::string saved = old != nullptr ? old : "";
  ::setenv("ORBIQUA_STORE_DIR", folder_.c_str(), 1);
  Store store;
  EXPECT_EQ(store.Folder(), folder_.string());
  EXPECT_EQ(store.HivePath(RootKey::kLocalMachine), (folder_ / "machine.json").string());
  EXPECT_EQ(store.HivePath(RootKey::kCurrentUser), (folder_ / "user.json").string());
  if (old != nullptr) {
    ::setenv("ORBIQUA_STORE_DIR", saved.c_str(), 1);
  } else {
    ::unsetenv("ORBIQUA_STORE_DIR");
  }
}

TEST_F(StoreTest, TwoProcessesWritingAtOnceLoseNothing) {
  constexpr int kCount = 1000;
  // Lost updates do not depend on the disk: where a memory file system exists, the 2,000
  // transactions run there, without the cost of syncing each to a disk.
  char tmpl[] = "/dev/shm/orbiqua-store-XXXXXX";
  if (::mkdtemp(tmpl) != nullptr) {
    fs::remove_all(base_);
    base_ = tmpl;
    folder_ = base_ / "store";
  }
  std::string error;
  platform::Process a = platform::Process::Start(
      Tool("platform_store_writer"), {"platform_store_writer", folder_.string(), "a", std::to_string(kCount)}, "",
      &error);
  ASSERT_TRUE(a.Valid()) << error;
  platform::Process b = platform::Process::Start(
      Tool("platform_store_writer"), {"platform_store_writer", folder_.string(), "b", std::to_string(kCount)}, "",
      &error);
  ASSERT_TRUE(b.Valid()) << error;
  int code_a = -1, code_b = -1;
  ASSERT_TRUE(a.Wait(240000, &code_a));
  ASSERT_TRUE(b.Wait(240000, &code_b));
  EXPECT_EQ(code_a, 0);
  EXPECT_EQ(code_b, 0);

  const Store store(folder_.string());
  StoreKey key;
  ASSERT_TRUE(store.ReadKey(RootKey::kCurrentUser, "Test\\Writers", &key));
  EXPECT_EQ(key.Values().size(), 2u * kCount);
  for (const char* prefix : {"a", "b"}) {
    for (int i = 0; i < kCount; ++i) {
      const std::string name = std::string(prefix) + "-" + std::to_string(i);
      const StoreValue* value = key.FindValue(name);
      ASSERT_NE(value, nullptr) << name;
      EXPECT_EQ(value->Text(), std::string(prefix) + ":" + std::to_string(i));
    }
  }
}

TEST_F(StoreTest, AWriterKilledDuringAWriteLeavesAWholeFile) {
  // Values of 8 KiB over 64 names make each write about half a megabyte, so that kills land
  // inside writes.
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> delay_ms(5, 60);
  std::string error;
  for (int round = 0; round < 12; ++round) {
    platform::Process writer = platform::Process::Start(
        Tool("platform_store_writer"), {"platform_store_writer", folder_.string(), "k", "0", "8192"}, "", &error);
    ASSERT_TRUE(writer.Valid()) << error;
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(random)));
    ASSERT_TRUE(writer.Terminate());
    int code = 0;
    ASSERT_TRUE(writer.Wait(60000, &code));
    EXPECT_EQ(code, 128 + 9);

    const Store store(folder_.string());
    StoreKey hive;
    const StoreStatus status = store.ReadKey(RootKey::kCurrentUser, "", &hive);
    ASSERT_TRUE(status) << "round " << round << ": " << status.message();
    if (const StoreKey* key = hive.FindKey("Test\\Writers")) {
      for (const auto& v : key->Values()) {
        ASSERT_EQ(v.second.data.size(), 8193u) << v.first;
        ASSERT_EQ(v.second.data.compare(0, 2, "k:"), 0) << v.first;
      }
    }
  }
  // The lock of a killed writer is gone: the next writer gets through.
  Store store(folder_.string());
  EXPECT_TRUE(store.WriteValue(RootKey::kCurrentUser, "Test", "after", StoreValue::Dword(7)));
}

TEST(StoreFormat, ParsesWhatItWritesAndRefusesTooDeepTrees) {
  StoreKey root;
  StoreKey* deep = root.CreateKey("A\\B\\C");
  ASSERT_NE(deep, nullptr);
  deep->SetValue("text", StoreValue::String("x\ty"));
  deep->SetValue("raw", StoreValue::Binary(std::string("\0\xff", 2)));
  root.SetValue("n", StoreValue::Dword(42));
  const std::string text = platform::SerializeStore(root);
  StoreKey parsed;
  std::string error;
  ASSERT_TRUE(platform::ParseStoreText(text, &parsed, &error)) << error;
  EXPECT_EQ(parsed, root);
  EXPECT_EQ(platform::SerializeStore(parsed), text);

  std::string too_deep = "{\"store\":1";
  for (int i = 0; i < 600; ++i) too_deep += ",\"keys\":[{\"name\":\"k\"";
  for (int i = 0; i < 600; ++i) too_deep += "}]";
  too_deep += "}";
  EXPECT_FALSE(platform::ParseStoreText(too_deep, &parsed, &error));

  std::string path;
  for (int i = 0; i < 600; ++i) path += "k\\";
  EXPECT_EQ(root.CreateKey(path), nullptr);
}

}  // namespace
