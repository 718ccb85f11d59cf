#include "engine/database/ogre_vfs.h"

#include "services/files/tfile.h"
#include "services/time/astronomical_time.h"
#include "support/headless_engine.h"
#include "support/pretty_function.h"
#include "tests/engine/database/objects_db_writer.h"

#include <OgreResourceGroupManager.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// A 4096-byte "objects.db" in a plain folder of the group "General".
class OgreVfsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test_support::MakeScratchFolder("ogre-vfs");
    engine_ = std::make_unique<test_support::HeadlessEngine>(dir_ + "/log");
    for (int i = 0; i < 4096; ++i) bytes_ += static_cast<char>(i % 251 + 1);
    objects_db_test::WriteBytes(dir_ + "/data/objects.db", bytes_);
    auto& rgm = Ogre::ResourceGroupManager::getSingleton();
    rgm.addResourceLocation(dir_ + "/data", "FileSystem", "General");
    rgm.initialiseAllResourceGroups();
    engine_->ClearLog();
  }
  void TearDown() override {
    files_.clear();
    engine_.reset();
    std::filesystem::remove_all(dir_);
  }

  // A file object as SQLite allocates it: szOsFile zeroed bytes.
  sqlite3_file* NewFile() {
    files_.emplace_back(static_cast<size_t>(vfs_->szOsFile), 0);
    return reinterpret_cast<sqlite3_file*>(files_.back().data());
  }
  int Open(sqlite3_file* file, const char* name) { return vfs_->xOpen(vfs_, name, file, SQLITE_OPEN_MAIN_DB, nullptr); }
  static int Read(sqlite3_file* file, std::string& out, int amount, sqlite3_int64 offset) {
    out.assign(static_cast<size_t>(amount), '?');
    return file->pMethods->xRead(file, &out[0], amount, offset);
  }
  static sqlite3_int64 Size(sqlite3_file* file, int* result) {
    sqlite3_int64 size = -1;
    *result = file->pMethods->xFileSize(file, &size);
    return size;
  }

  std::string dir_, bytes_;
  std::unique_ptr<test_support::HeadlessEngine> engine_;
  sqlite3_vfs* vfs_ = GetOgreVfs();
  std::vector<std::vector<unsigned char>> files_;
};

TEST_F(OgreVfsTest, TheRecordDescribesAReadOnlyFileSystem) {
  EXPECT_STREQ(vfs_->zName, "ogreVfs");
  EXPECT_EQ(vfs_->iVersion, 1);
  EXPECT_EQ(vfs_->mxPathname, 255);
  EXPECT_EQ(vfs_->szOsFile, static_cast<int>(sizeof(TOgreVfsFile)));
  EXPECT_EQ(vfs_->xDelete, nullptr);
  int exists = 0;
  EXPECT_EQ(vfs_->xAccess(vfs_, "anything at all", SQLITE_ACCESS_READWRITE, &exists), SQLITE_OK);
  EXPECT_EQ(exists, 1);
}

TEST_F(OgreVfsTest, FullPathNamesAreTheLastComponent) {
  struct Case {
    const char* name;
    const char* expected;
  } cases[] = {
      {"C:\\a/b\\objects.db", "objects.db"},
      {"C:\\data\\objects.db", "objects.db"},
      {"objects.db", "objects.db"},
      {"/home/me/objects.db", "objects.db"},
      {"/objects.db", "/objects.db"},  // a separator in the first place is not looked for
      {"dir/", ""},
  };
  for (const auto& c : cases) {
    char out[256];
    EXPECT_EQ(vfs_->xFullPathname(vfs_, c.name, sizeof out, out), SQLITE_OK) << c.name;
    EXPECT_STREQ(out, c.expected) << c.name;
  }
  const std::string tooLong = "/x/" + std::string(300, 'a');
  char out[256];
  EXPECT_EQ(vfs_->xFullPathname(vfs_, tooLong.c_str(), sizeof out, out), SQLITE_CANTOPEN);
}

TEST_F(OgreVfsTest, OnlyObjectsDatabasesOpen) {
  struct Case {
    const char* name;
    bool opens;
  } cases[] = {
      {"objects.db", true},  {"objects.db-journal", true}, {"OBJECTS.DB", true},
      {"my-Objects.DB.bak", true}, {"other.db", false},      {"objects.d", false},
      {"", false},           {nullptr, false},
  };
  for (const auto& c : cases) {
    sqlite3_file* file = NewFile();
    file->pMethods = reinterpret_cast<const sqlite3_io_methods*>(1);  // left over from elsewhere
    const int result = Open(file, c.name);
    EXPECT_EQ(result, c.opens ? SQLITE_OK : SQLITE_ERROR) << (c.name ? c.name : "(null)");
    if (c.opens) {
      EXPECT_NE(file->pMethods, nullptr);
      file->pMethods->xClose(file);
    } else {
      EXPECT_EQ(file->pMethods, nullptr);  // SQLite must not call Close on it
    }
  }
}

TEST_F(OgreVfsTest, ReadsCopyTheFileAndPadShortReadsWithZeros) {
  sqlite3_file* file = NewFile();
  ASSERT_EQ(Open(file, "objects.db"), SQLITE_OK);
  struct Case {
    int amount;
    sqlite3_int64 offset;
    int result;
    size_t present;  // bytes of the file before the zeros
  } cases[] = {
      {100, 0, SQLITE_OK, 100},
      {4096, 0, SQLITE_OK, 4096},
      {96, 4000, SQLITE_OK, 96},
      {4096, 2048, SQLITE_IOERR_SHORT_READ, 2048},
      {16, 4096, SQLITE_IOERR_SHORT_READ, 0},
      {16, 1 << 30, SQLITE_IOERR_SHORT_READ, 0},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(Read(file, out, c.amount, c.offset), c.result) << c.amount << " at " << c.offset;
    EXPECT_EQ(out.substr(0, c.present), bytes_.substr(static_cast<size_t>(std::min<sqlite3_int64>(c.offset, 4096)), c.present));
    EXPECT_EQ(out.substr(c.present), std::string(c.amount - c.present, '\0'));
  }
  int result = 0;
  EXPECT_EQ(Size(file, &result), 4096);
  EXPECT_EQ(result, SQLITE_OK);
  EXPECT_EQ(file->pMethods->xFileControl(file, SQLITE_FCNTL_PRAGMA, nullptr), SQLITE_NOTFOUND);
  EXPECT_EQ(file->pMethods->xFileControl(file, SQLITE_FCNTL_LOCKSTATE, nullptr), SQLITE_NOTFOUND);
  EXPECT_EQ(file->pMethods->xDeviceCharacteristics(file), SQLITE_IOCAP_IMMUTABLE);
  int reserved = 0;
  EXPECT_EQ(file->pMethods->xCheckReservedLock(file, &reserved), SQLITE_OK);
  EXPECT_EQ(reserved, 1);
  file->pMethods->xClose(file);
}

TEST_F(OgreVfsTest, AMissingFileOpensEmpty) {
  sqlite3_file* file = NewFile();
  ASSERT_EQ(Open(file, "objects.db-journal"), SQLITE_OK);
  EXPECT_TRUE(engine_->Logged(test_support::PrettyFunction("void TFile::ReadFromResources(const std::string&)") +
                              ": objects.db-journal not found."));
  int result = 0;
  EXPECT_EQ(Size(file, &result), 0);
  std::string out;
  EXPECT_EQ(Read(file, out, 8, 0), SQLITE_IOERR_SHORT_READ);
  EXPECT_EQ(out, std::string(8, '\0'));
  int reserved = 1;
  EXPECT_EQ(file->pMethods->xCheckReservedLock(file, &reserved), SQLITE_OK);
  EXPECT_EQ(reserved, 0);
  file->pMethods->xClose(file);
}

TEST_F(OgreVfsTest, AClosedFileAnswersWithErrorsAndHoldsNothing) {
  sqlite3_file* file = NewFile();
  ASSERT_EQ(Open(file, "objects.db"), SQLITE_OK);
  const std::weak_ptr<TFile> contents = reinterpret_cast<TOgreVfsFile*>(file)->Contents;
  EXPECT_EQ(file->pMethods->xClose(file), SQLITE_OK);
  EXPECT_TRUE(contents.expired());

  std::string out;
  int result = 0;
  EXPECT_EQ(Read(file, out, 16, 0), SQLITE_ERROR);
  Size(file, &result);
  EXPECT_EQ(result, SQLITE_ERROR);
  int reserved = 0;
  EXPECT_EQ(file->pMethods->xCheckReservedLock(file, &reserved), SQLITE_ERROR);
}

TEST_F(OgreVfsTest, OnlyTheFileOpenedLastIsServed) {
  sqlite3_file* first = NewFile();
  sqlite3_file* second = NewFile();
  ASSERT_EQ(Open(first, "objects.db"), SQLITE_OK);
  ASSERT_EQ(Open(second, "objects.db"), SQLITE_OK);
  std::string out;
  EXPECT_EQ(Read(first, out, 16, 0), SQLITE_ERROR);
  EXPECT_EQ(Read(second, out, 16, 0), SQLITE_OK);

  // Closing the displaced file still releases what it held, and leaves the current one.
  const std::weak_ptr<TFile> contents = reinterpret_cast<TOgreVfsFile*>(first)->Contents;
  first->pMethods->xClose(first);
  EXPECT_TRUE(contents.expired());
  EXPECT_EQ(Read(second, out, 16, 0), SQLITE_OK);
  second->pMethods->xClose(second);
}

TEST_F(OgreVfsTest, CurrentTimeIsTheSimulationClocksJulianDay) {
  SetAstronomicalTickSource([]() -> int64_t { return 946728000LL * 10000000LL; });  // 2000-01-01 12:00 UTC
  double julianDay = 0;
  EXPECT_EQ(vfs_->xCurrentTime(vfs_, &julianDay), SQLITE_OK);
  EXPECT_DOUBLE_EQ(julianDay, 2451545.0);
  SetAstronomicalTickSource(nullptr);
}

}  // namespace
