#include "engine/database/objects_db.h"

#include "engine/database/ogre_vfs.h"
#include "platform/folders.h"
#include "services/time/astronomical_time.h"
#include "support/headless_engine.h"
#include "support/pretty_function.h"
#include "support/zip_writer.h"
#include "tests/engine/database/objects_db_writer.h"

#include <OgreException.h>
#include <OgreResourceGroupManager.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using objects_db_test::BuildObjectsDb;
using objects_db_test::TDatabaseOptions;
using objects_db_test::WriteBytes;

namespace {

enum class Where { Folder, Zip };

constexpr const char* kSource = " (engine/database/objects_db.cpp:";

class ObjectsDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test_support::MakeScratchFolder("objects-db");
    engine_ = std::make_unique<test_support::HeadlessEngine>(dir_ + "/log");
  }
  void TearDown() override {
    db_.reset();
    engine_.reset();
    fs::remove_all(dir_);
  }

  std::string Database(const TDatabaseOptions& options = {}) {
    return BuildObjectsDb(dir_ + "/scratch.db", options);
  }

  // Puts `bytes` as "objects.db" into a plain folder or a zip archive of the group "General".
  void AddDatabase(Where where, const std::string& bytes, const std::string& folderName = "data") {
    auto& rgm = Ogre::ResourceGroupManager::getSingleton();
    if (where == Where::Folder) {
      folder_ = dir_ + "/" + folderName;
      WriteBytes(folder_ + "/objects.db", bytes);
      rgm.addResourceLocation(folder_, "FileSystem", "General");
    } else {
      test_support::ZipWriter zip;
      zip.Add("objects.db", bytes);
      ASSERT_TRUE(zip.Write(dir_ + "/pack.zip"));
      rgm.addResourceLocation(dir_ + "/pack.zip", "Zip", "General");
    }
    rgm.initialiseAllResourceGroups();
  }

  CObjectsDB& Open(const std::string& fileName = "objects.db") {
    engine_->ClearLog();
    db_ = std::make_unique<CObjectsDB>("en");
    db_->Init(fileName, "en");
    return *db_;
  }

  // The lines of the database's own log calls with that message.
  int DbLines(const std::string& message) const {
    int n = 0;
    for (const auto& line : engine_->Lines()) n += line.rfind(message + kSource, 0) == 0;
    return n;
  }

  std::string dir_, folder_;
  std::unique_ptr<test_support::HeadlessEngine> engine_;
  std::unique_ptr<CObjectsDB> db_;
};

// Every row of a statement's first column as text.
std::vector<std::string> Column(sqlite3* db, const std::string& sql, int* result = nullptr) {
  std::vector<std::string> rows;
  sqlite3_stmt* statement = nullptr;
  int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr);
  while (statement && (rc = sqlite3_step(statement)) == SQLITE_ROW) {
    const auto* text = sqlite3_column_text(statement, 0);
    rows.push_back(text ? reinterpret_cast<const char*>(text) : "NULL");
  }
  sqlite3_finalize(statement);
  if (result) *result = rc;
  return rows;
}

class ObjectsDbLocationTest : public ObjectsDbTest, public ::testing::WithParamInterface<Where> {};

TEST_P(ObjectsDbLocationTest, AnswersItsQueriesFromTheResourceLocation) {
  AddDatabase(GetParam(), Database());
  CObjectsDB& db = Open();

  EXPECT_EQ(DbLines("Init(objects.db, en)"), 1);
  EXPECT_EQ(DbLines("DB opened."), 1);
  EXPECT_TRUE(engine_->Logged("2, 2"));  // "day" twice, "night"; the row without a name is skipped
  EXPECT_EQ(DbLines("Table modes: id 4 has no name; skipped."), 1);

  const std::string expectedPath =
      GetParam() == Where::Folder ? folder_ + "/objects.db" : fs::current_path().string() + "/objects.db";
  EXPECT_EQ(db.Path(), DatabaseUri(expectedPath));

  EXPECT_EQ(db.GetSceneObjectIDs("Tower"), (std::unordered_set<int32_t>{10, 11, 12}));
  EXPECT_EQ(db.GetSceneObjectIDs("Palm"), (std::unordered_set<int32_t>{13}));
  EXPECT_TRUE(db.GetSceneObjectIDs("Unknown").empty());
  EXPECT_TRUE(db.GetSceneObjectIDs("Nothing").empty());  // a scene object without links
  EXPECT_TRUE(db.GetSceneObjectIDs("Tower' OR '1'='1").empty());  // a value, never SQL

  EXPECT_EQ(db.GetObjectType(10), 1);
  EXPECT_EQ(db.GetObjectType(13), 2);
  EXPECT_EQ(db.GetObjectType(999), 0);

  EXPECT_EQ(db.Modes(), (std::map<std::string, int32_t>{{"day", 3}, {"night", 2}}));  // the later "day" wins
  EXPECT_EQ(db.Maps(), (std::map<std::string, int32_t>{{"world", 1}, {"europe", 2}}));
  ASSERT_EQ(db.TypeSizeRanges().size(), 3u);
  EXPECT_EQ(db.TypeSizeRanges().at(1).minimum, 5.0f);
  EXPECT_EQ(db.TypeSizeRanges().at(1).maximum, 20.0f);
  for (int32_t type : {2, 3}) {  // NULL sizes only; no objects at all
    EXPECT_EQ(db.TypeSizeRanges().at(type).minimum, 0.0f) << type;
    EXPECT_EQ(db.TypeSizeRanges().at(type).maximum, 0.0f) << type;
  }
  EXPECT_EQ(DbLines("Statement GetSceneObjectIDs is not ready or not found."), 0);

  db.Close();
  EXPECT_EQ(DbLines("DB closed."), 1);
  EXPECT_EQ(db.Connection(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(FolderAndZip, ObjectsDbLocationTest, ::testing::Values(Where::Folder, Where::Zip),
                         [](const ::testing::TestParamInfo<Where>& info) {
                           return info.param == Where::Folder ? std::string("Folder") : std::string("Zip");
                         });

TEST_F(ObjectsDbTest, AnEmptyNameOpensNothingAndItsQueriesAnswerEmptySilently) {
  AddDatabase(Where::Folder, Database());
  CObjectsDB& db = Open("");
  EXPECT_EQ(db.Connection(), nullptr);
  EXPECT_TRUE(db.Path().empty());
  EXPECT_EQ(engine_->Lines().size(), 2u);
  EXPECT_EQ(DbLines("Init(, en)"), 1);
  EXPECT_EQ(engine_->Lines().back(), "0, 0");

  engine_->ClearLog();
  EXPECT_TRUE(db.GetSceneObjectIDs("Tower").empty());
  EXPECT_EQ(db.GetObjectType(10), 0);
  EXPECT_EQ(db.GetStatement("GetObjectType"), nullptr);
  EXPECT_TRUE(engine_->Lines().empty());
  EXPECT_TRUE(db.Modes().empty());
  EXPECT_TRUE(db.TypeSizeRanges().empty());
}

TEST_F(ObjectsDbTest, LookupsOfMissingStatementsAreLogged) {
  AddDatabase(Where::Folder, Database());
  CObjectsDB& db = Open();
  engine_->ClearLog();
  EXPECT_EQ(db.GetStatement("NoSuchStatement"), nullptr);
  EXPECT_EQ(DbLines("Statement NoSuchStatement is not ready or not found."), 1);
  EXPECT_NE(db.GetStatement("GetTypeWeights"), nullptr);  // prepared, though nothing runs it

  db.Close();
  engine_->ClearLog();
  EXPECT_TRUE(db.GetSceneObjectIDs("Tower").empty());
  EXPECT_EQ(DbLines("DB isn't initialized."), 1);
  EXPECT_EQ(DbLines("Statement GetSceneObjectIDs is not ready or not found."), 1);
}

TEST_F(ObjectsDbTest, BadDatabaseFilesRaiseTheirErrorAndLeaveTheQueriesEmpty) {
  const std::string good = Database();
  struct Case {
    std::string name, bytes, message;
  };
  const Case cases[] = {
      {"not SQLite", std::string(4096, 'x'), "Can't prepare statement: file is not a database"},
      {"empty", "", "Can't prepare statement: no such table: objects"},
      {"truncated", good.substr(0, 1500), "Can't prepare statement: "},
      {"without photos", Database({{"photos"}}), "Can't prepare statement: no such table: photos"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    AddDatabase(Where::Folder, c.bytes);
    db_ = std::make_unique<CObjectsDB>("en");
    engine_->ClearLog();
    try {
      db_->Init("objects.db", "en");
      ADD_FAILURE() << "no exception";
    } catch (const Ogre::Exception& e) {
      EXPECT_EQ(e.getDescription().rfind(c.message, 0), 0u) << e.getDescription();
      EXPECT_EQ(e.getSource(), "ObjectDB");
      EXPECT_EQ(DbLines(e.getDescription()), 1);
    }
    // Statements after the one that failed stay unprepared (those before it still answer).
    EXPECT_TRUE(db_->GetSceneObjectIDs("Tower").empty());
  }
}

// A damaged file on which SQLite starts the list of object types over again after every
// failed size query (found by the fuzz target): loading stops at the first failure.
TEST_F(ObjectsDbTest, ADamagedTypeListEndsTheSizeRanges) {
  const std::string bytes =
      platform::ReadWholeFile(std::string(ORBIQUA_SOURCE_DIR) + "/fuzz/corpus/objects_db/restarting_type_list.db");
  ASSERT_FALSE(bytes.empty());
  AddDatabase(Where::Folder, bytes);
  CObjectsDB& db = Open();
  EXPECT_EQ(DbLines("Size ranges of the object types: database disk image is malformed"), 1);
  EXPECT_TRUE(db.TypeSizeRanges().empty());
  EXPECT_EQ(DbLines("DB opened."), 1);
}

TEST_F(ObjectsDbTest, ADatabaseThatNoLocationHoldsIsAnEmptyDatabase) {
  AddDatabase(Where::Folder, Database());
  EXPECT_THROW(Open("elsewhere/objects.db.missing"), Ogre::Exception);
  EXPECT_TRUE(engine_->Logged(test_support::PrettyFunction("void TFile::ReadFromResources(const std::string&)") +
                              ": objects.db.missing not found."));
  EXPECT_EQ(DbLines("Can't prepare statement: no such table: objects"), 1);
}

TEST_F(ObjectsDbTest, AFileThatTheFileSystemRefusesFailsToOpen) {
  AddDatabase(Where::Folder, Database());
  try {
    Open("other.db");
    ADD_FAILURE() << "no exception";
  } catch (const Ogre::Exception& e) {
    EXPECT_EQ(e.getDescription(), std::string("sqlite3_open_v2 failed (") + sqlite3_errstr(SQLITE_ERROR) + ").");
  }
  EXPECT_EQ(db_->Connection(), nullptr);
}

TEST_F(ObjectsDbTest, AFolderNameCannotChangeTheUri) {
  // Unescaped, "?" would start URI parameters (here: another file system) and "#" a fragment.
  const std::string bytes = Database();
  AddDatabase(Where::Folder, bytes, "odd ?vfs=unix&immutable=0#x %41");
  const std::string path = folder_ + "/objects.db";
  sqlite3* raw = nullptr;
  EXPECT_NE(sqlite3_open_v2(("file:" + path).c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, kOgreVfsName),
            SQLITE_OK);
  sqlite3_close(raw);

  CObjectsDB& db = Open();
  EXPECT_EQ(db.Path().find_first_of("?# "), std::string::npos) << db.Path();
  EXPECT_EQ(db.Path(), DatabaseUri(path));
  EXPECT_EQ(db.GetSceneObjectIDs("Tower").size(), 3u);
}

TEST_F(ObjectsDbTest, UrisEscapeEverythingButPlainPathCharacters) {
  EXPECT_EQ(DatabaseUri("/srv/a-b_c.d~/objects.db"), "file:/srv/a-b_c.d~/objects.db");
  EXPECT_EQ(DatabaseUri("/a b/%?#&=\\x"), "file:/a%20b/%25%3F%23%26%3D%5Cx");
  EXPECT_EQ(DatabaseUri("//host/objects.db"), "file:/%2Fhost/objects.db");
  EXPECT_EQ(DatabaseUri("/\xC3\xA9"), "file:/%C3%A9");
}

TEST_F(ObjectsDbTest, DateNowFollowsTheSimulationClock) {
  AddDatabase(Where::Zip, Database());
  CObjectsDB& db = Open();
  // 2000-01-01 12:00 UTC, in 100 ns ticks since 1970.
  SetAstronomicalTickSource([]() -> int64_t { return 946728000LL * 10000000LL; });
  EXPECT_EQ(Column(db.Connection(), "SELECT julianday('now');"), std::vector<std::string>{"2451545.0"});
  EXPECT_EQ(Column(db.Connection(), "SELECT datetime('now');"), std::vector<std::string>{"2000-01-01 12:00:00"});
  SetAstronomicalTickSource(nullptr);
}

TEST_F(ObjectsDbTest, PragmasAreAnsweredBySqlite) {
  AddDatabase(Where::Zip, Database());
  CObjectsDB& db = Open();
  const auto pages = Column(db.Connection(), "PRAGMA page_count;");
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_GT(std::stoi(pages[0]), 1);
  EXPECT_EQ(Column(db.Connection(), "PRAGMA temp_store;"), std::vector<std::string>{"2"});  // memory
}

TEST_F(ObjectsDbTest, QueriesThatSpillKeepTheirTemporaryStorageInMemory) {
  AddDatabase(Where::Folder, Database());
  CObjectsDB& db = Open();
  const std::string sorting =
      "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT 200000) "
      "SELECT x FROM c ORDER BY -x;";
  ASSERT_EQ(sqlite3_exec(db.Connection(), "PRAGMA cache_size = 4;", nullptr, nullptr, nullptr), SQLITE_OK);
  int result = 0;
  const auto rows = Column(db.Connection(), sorting, &result);
  EXPECT_EQ(result, SQLITE_DONE);
  ASSERT_EQ(rows.size(), 200000u);
  EXPECT_EQ(rows.front(), "200000");

  // The same query with temporary files: "ogreVfs" refuses them, so this would fail.
  ASSERT_EQ(sqlite3_exec(db.Connection(), "PRAGMA temp_store = FILE;", nullptr, nullptr, nullptr), SQLITE_OK);
  Column(db.Connection(), sorting, &result);
  EXPECT_NE(result, SQLITE_DONE);
}

TEST_F(ObjectsDbTest, TheFileSystemIsRegisteredOnceAndUnregisteredByTheDestructor) {
  AddDatabase(Where::Folder, Database());
  CObjectsDB& db = Open();
  db.Init("objects.db", "en");
  int registered = 0;
  for (sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr); vfs; vfs = vfs->pNext) {
    registered += std::string(vfs->zName) == kOgreVfsName;
  }
  EXPECT_EQ(registered, 1);
  EXPECT_NE(sqlite3_vfs_find(nullptr), GetOgreVfs());  // not the default
  EXPECT_EQ(db.GetObjectType(11), 1);

  engine_->ClearLog();
  db_.reset();
  EXPECT_EQ(sqlite3_vfs_find(kOgreVfsName), nullptr);
  EXPECT_EQ(DbLines("Destructor called."), 1);
  EXPECT_EQ(DbLines("DB closed."), 1);
}

TEST_F(ObjectsDbTest, ErrorsAreRaisedAfterTheyAreLogged) {
  engine_->ClearLog();
  CObjectsDB::Log("note", 7, 0);
  CObjectsDB::Log("warning", 8, 1);
  EXPECT_EQ(engine_->Lines(),
            (std::vector<std::string>{"note (engine/database/objects_db.cpp:7)", "warning (engine/database/objects_db.cpp:8)"}));
  try {
    CObjectsDB::Log("broken", 9, 2);
    ADD_FAILURE() << "no exception";
  } catch (const Ogre::Exception& e) {
    EXPECT_EQ(e.getDescription(), "broken");
    EXPECT_EQ(e.getSource(), "ObjectDB");
    EXPECT_EQ(e.getLine(), 9);
  }
  EXPECT_EQ(engine_->Lines().back(), "broken (engine/database/objects_db.cpp:9)");
}

}  // namespace
