/*
 * Opens the object database read-only through SQLite and answers lookups by running prepared
 * statements found by name. Init builds a file URI, opens it on the engine's own SQLite file
 * layer, prepares the whole statement table, then reads the size ranges, modes and maps into
 * memory. A query locks the shared mutex, fetches its statement through GetStatement, binds, steps
 * and resets it. An empty file name is a valid mode without a database, in which lookups give
 * empty results. Close finalises the statements before it releases the connection, and Init calls
 * it too, so the object can be initialised again.
 */
#include "engine/database/objects_db.h"

#include "engine/database/ogre_vfs.h"
#include "services/log/log_line.h"
#include "services/files/tfile.h"

#include <OgreException.h>

#include <filesystem>
#include <mutex>
#include <system_error>

// Ogre's singleton template only declares this pointer, so one source file has to define it for
// the class. It stays null until an instance exists.
template <>
CObjectsDB* Ogre::Singleton<CObjectsDB>::msSingleton = nullptr;

namespace {

// The source name that the database's log lines carry.
constexpr const char* kSourceName = "engine/database/objects_db.cpp";

// Serialises every query, from the statement lookup to the reset: the prepared statements
// are shared.
std::mutex g_QueryMutex;

// The statements prepared at opening, by name; "?" marks the bound values.
const std::pair<const char*, const char*> kStatementTable[] = {
    {"GetTypeID", "SELECT id FROM objectTypes WHERE typeName = ?;"},
    {"GetTypeName", "SELECT typeName FROM objectTypes WHERE id = ?;"},
    {"GetImageNameForObject", "SELECT image FROM objectTypes WHERE id = ?;"},
    {"GetEarthObject",
     "SELECT objectLabels.label, objects.*, labelProps.* FROM objects, objectLabels, labelProps "
     "WHERE objects.id = ? AND objectLabels.objectID = objects.id AND objectLabels.lang = ? AND "
     "labelProps.objectID = objects.id;"},
    {"GetObjectsWithType", "SELECT id FROM objects WHERE typeID = ?"},
    {"GetObjectType", "SELECT typeID FROM objects WHERE id = ?;"},
    {"GetObjectInfo",
     "SELECT objectLabels.label, descriptions.short, descriptions.long FROM objectLabels, "
     "descriptions WHERE objectLabels.objectID = ? AND objectLabels.lang = ? AND "
     "descriptions.objectID = objectLabels.objectID AND descriptions.lang = objectLabels.lang;"},
    {"GetObjectPosition",
     "SELECT objects.latitude, objects.longitude, objects.elevation FROM objects WHERE "
     "objects.id = ?;"},
    {"GetObjectCustomProperty", "SELECT customProp FROM objects WHERE id = ?;"},
    {"HasPhotos", "SELECT COUNT(photo) FROM photos WHERE objectID = ?;"},
    {"GetPhotos", "SELECT photo FROM photos WHERE objectID = ?;"},
    {"GetConstellationImage", "SELECT image FROM constellationImages WHERE objectID = ?;"},
    {"GetFlagAndCoatOfArms", "SELECT * FROM stateSymbols WHERE objectID = ?;"},
    {"GetSceneObjectName",
     "SELECT sceneObjects.objectName FROM sceneObjects, objectLinks WHERE sceneObjects.id = "
     "objectLinks.sceneObjectID AND objectLinks.objectID = ?;"},
    {"GetSceneObjectIDs",
     "SELECT objectLinks.objectID FROM objectLinks, sceneObjects WHERE "
     "objectLinks.sceneObjectID = sceneObjects.id AND sceneObjects.objectName = ?;"},
    {"FindObjectsByName",
     "SELECT objects.id, objects.typeID, objectLabels.label FROM objects, objectLabels WHERE "
     "objects.id = objectLabels.objectID AND objectLabels.lang = ? AND objectLabels.label LIKE ? "
     "ORDER BY objectLabels.label COLLATE NOCASE;"},
    {"GetObjectIDByName",
     "SELECT objects.id FROM objects, objectLabels WHERE objects.id = objectLabels.objectID AND "
     "objectLabels.lang = ? AND objectLabels.label = ?;"},
    {"GetWeatherID", "SELECT geoNamesID FROM weatherIDs WHERE objectID = ?;"},
    {"GetObjectCustonProp", "SELECT customProp FROM objects WHERE id = ?;"},
    {"GetTypeWeights", "SELECT id, weight, splineWeight FROM objectTypes;"},
    {"GetObjectSize", "SELECT size, typeID FROM objects WHERE objects.id = ?;"},
    {"GetTypeSizeThreshold", "SELECT sizeThreshold FROM objectTypes WHERE id = ?;"},
    {"GetBigObjectTypes", "SELECT id FROM objectTypes WHERE alwaysBig = 1;"},
    {"GetDefaultScaleForType", "SELECT defaultScale FROM objectTypes WHERE id = ?;"},
    {"GetInfoColorForType", "SELECT infoColor FROM objectTypes WHERE id = ?;"},
    {"GetAllowedTypesForModeAndMap",
     "SELECT allowedTypesForMap.typeID FROM allowedTypesForMap, allowedTypesForMode WHERE "
     "allowedTypesForMap.typeID = allowedTypesForMode.typeID AND (allowedTypesForMap.mapID = ? "
     "OR allowedTypesForMap.mapID = 0) AND allowedTypesForMode.modeID = ?;"},
    {"GetObjectTypeList", "SELECT id FROM objectTypes;"},
    {"GetSplineObjectGroups",
     "SELECT name, prefix, sss, typeID, italic, createHelpers FROM splineObjectGroups;"},
    {"GetSplineObjectIDs", "SELECT objectID FROM splineObjects WHERE splineObjectName = ?;"},
    {"GetAliasesForObject",
     "SELECT aliases.alias FROM aliases WHERE aliases.lang = ? AND aliases.objectID = ?;"},
    {"GetAllObjectDescriptions",
     "SELECT objectLabels.objectID, objectLabels.lang, objectLabels.label, descriptions.short, "
     "descriptions.long FROM objectLabels, descriptions WHERE descriptions.objectID = "
     "objectLabels.objectID AND descriptions.lang = objectLabels.lang"},
};

// The letters, digits and marks that a URI carries unescaped, plus "/" to keep the folders apart.
// The ranges are plain ASCII whatever the locale, so every byte of a multi-byte UTF-8 character is
// escaped.
bool IsUriSafe(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~' || c == '/';
}

// The process's current folder; empty when it cannot be read.
std::string CurrentFolder() {
  // The overload with an error code reports failure without throwing, which lets the caller go on
  // with an empty folder.
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::current_path(error);
  return error ? std::string() : folder.string();
}

}  // namespace

// Escapes a disk path so that SQLite's URI parser gives back the same bytes: a raw "?" or "#"
// would end the path, and a raw "%" would start an escape. "/data/my db" becomes
// "file:/data/my%20db", and "//srv/a" becomes "file:/%2Fsrv/a".
std::string DatabaseUri(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string uri = "file:";
  for (size_t i = 0; i < path.size(); ++i) {
    // Unsigned, because a negative char would index before the start of kHex. Byte 0xC3 gives
    // kHex[12] and kHex[3], thus "%C3".
    const auto c = static_cast<unsigned char>(path[i]);
    // A second leading "/" would make the start of the path read as a host name.
    if (IsUriSafe(c) && !(i == 1 && c == '/' && path[0] == '/')) {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  return uri;
}

// Only stores the language; no file is touched until Init, which replaces the language with its
// own argument.
CObjectsDB::CObjectsDB(const std::string& language) : m_Language(language) {}

// The connection works through the registered file layer, so it must be closed before that layer
// is unregistered.
CObjectsDB::~CObjectsDB() {
  Log("Destructor called.", __LINE__, 0);
  Close();
  sqlite3_vfs_unregister(GetOgreVfs());
}

// Levels 0 and 1 only write the line, and the caller carries on. Level 2 writes it and then throws
// an Ogre::Exception, so code after such a call never runs and whatever must be released has to be
// released before it.
void CObjectsDB::Log(const std::string& message, int line, int level) {
  LogMessage(FormatString("%s (%s:%i)", message.c_str(), kSourceName, line));
  if (level == 2) throw Ogre::Exception(0, message, "ObjectDB", "Exception", kSourceName, line);
}

void CObjectsDB::Init(const std::string& fileName, const std::string& language) {
  m_Language = language;
  Log(FormatString("Init(%s, %s)", fileName.c_str(), language.c_str()), __LINE__, 0);

  // Must come before the open, which asks for this layer by name. The 0 keeps it from becoming the
  // default for other SQLite connections in the process.
  if (sqlite3_initialize() == SQLITE_OK) sqlite3_vfs_register(GetOgreVfs(), 0);

  m_Path.clear();
  m_NoDatabase = fileName.empty();
  if (!m_NoDatabase) {
    std::string path = GetDiskPath(fileName);
    // When GetDiskPath yields nothing, the name is taken relative to the current folder:
    // "objects.db" in "/app" opens as "file:/app/objects.db".
    if (path.empty()) path = CurrentFolder() + "/" + fileName;
    m_Path = DatabaseUri(path);
  }
  // Without the URI flag SQLite could take "file:" and the percent escapes as literal parts of the
  // file name.
  m_OpenFlags = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI;

  // An earlier connection has to go before m_Database is overwritten below, or it and its
  // statements would leak.
  Close();

  if (!m_Path.empty()) {
    const int result = sqlite3_open_v2(m_Path.c_str(), &m_Database, m_OpenFlags, kOgreVfsName);
    if (result != SQLITE_OK) {
      // SQLite hands out a connection even when opening fails; it must be closed as well.
      sqlite3_close_v2(m_Database);
      // Cleared before the throwing Log, so that a later Close or destructor does not close the
      // same connection twice. The message uses sqlite3_errstr, which needs only the result code
      // and no open connection.
      m_Database = nullptr;
      Log(FormatString("sqlite3_open_v2 failed (%s).", sqlite3_errstr(result)), __LINE__, 2);
    }
    // "ogreVfs" refuses files without a name: sorting and temporary tables stay in memory.
    char* error = nullptr;
    if (sqlite3_exec(m_Database, "PRAGMA temp_store = MEMORY;", nullptr, nullptr, &error) != SQLITE_OK) {
      Log(FormatString("Can't keep temporary storage in memory: %s", error ? error : "?"), __LINE__, 1);
    }
    // SQLite allocates the error text, so its own free function must release it; null is accepted.
    sqlite3_free(error);
    PrepareStatements();
    Log("DB opened.", __LINE__, 0);
  }

  // These loaders also run without a database: they return at once, the modes and maps become
  // empty, and the line below logs "0, 0".
  LoadTypeSizeRanges();
  m_Modes = LoadIdNameTable("modes");
  m_Maps = LoadIdNameTable("maps");
  LogMessage(FormatString("%i, %i", static_cast<int>(m_Modes.size()), static_cast<int>(m_Maps.size())));
}

// Does nothing when no connection is open, so repeated calls are harmless.
void CObjectsDB::Close() {
  if (!m_Database) return;
  FinalizeStatements();
  sqlite3_close_v2(m_Database);
  m_Database = nullptr;
  Log("DB closed.", __LINE__, 0);
}

// Fills the map first and compiles afterwards. The first statement that fails to compile throws,
// so a database lacking one table or column named in the list makes Init fail. Statements compiled
// by then stay in the map, where FinalizeStatements finds them.
void CObjectsDB::PrepareStatements() {
  FinalizeStatements();
  for (const auto& entry : kStatementTable) m_Statements[entry.first] = {entry.second, nullptr};
  for (auto& entry : m_Statements) {  // in name order
    TStatement& s = entry.second;
    const int result = sqlite3_prepare_v2(m_Database, s.sql, -1, &s.statement, nullptr);
    if (result != SQLITE_OK || !s.statement) {
      Log(std::string("Can't prepare statement: ") + sqlite3_errmsg(m_Database), __LINE__, 2);
    }
  }
}

void CObjectsDB::FinalizeStatements() {
  for (auto& entry : m_Statements) {
    if (entry.second.statement) sqlite3_finalize(entry.second.statement);
    entry.second.statement = nullptr;
  }
  m_Statements.clear();
}

// Hands out a shared statement rewound and ready for binding; the caller must hold g_QueryMutex
// until it has finished stepping. Null means no query can run: silently in the mode without a
// database, otherwise with a log line. After Close the map is empty, so both messages below
// appear.
sqlite3_stmt* CObjectsDB::GetStatement(const std::string& name) {
  if (m_NoDatabase) return nullptr;
  if (!m_Database) Log("DB isn't initialized.", __LINE__, 1);
  const auto found = m_Statements.find(name);
  if (found != m_Statements.end() && found->second.statement) {
    sqlite3_reset(found->second.statement);
    return found->second.statement;
  }
  Log(FormatString("Statement %s is not ready or not found.", name.c_str()), __LINE__, 1);
  return nullptr;
}

// Returns 0 when the object is unknown, when its type is NULL and when no statement is available;
// callers cannot tell these apart.
int32_t CObjectsDB::GetObjectType(int32_t objectID) {
  std::lock_guard<std::mutex> lock(g_QueryMutex);
  sqlite3_stmt* statement = GetStatement("GetObjectType");
  if (!statement) return 0;
  int32_t type = 0;
  sqlite3_bind_int(statement, 1, objectID);
  if (sqlite3_step(statement) == SQLITE_ROW) type = sqlite3_column_int(statement, 0);
  // Ends the read now; a statement left in mid-row would keep its read lock on the database.
  sqlite3_reset(statement);
  return type;
}

// Collects the ids linked to a scene object; the set drops an id that several links repeat. An
// unknown name gives an empty set.
std::unordered_set<int32_t> CObjectsDB::GetSceneObjectIDs(const std::string& sceneObjectName) {
  std::lock_guard<std::mutex> lock(g_QueryMutex);
  std::unordered_set<int32_t> ids;
  sqlite3_stmt* statement = GetStatement("GetSceneObjectIDs");
  if (!statement) return ids;
  // The caller's string outlives the statement's use of it: no copy.
  sqlite3_bind_text(statement, 1, sceneObjectName.c_str(), -1, SQLITE_STATIC);
  while (sqlite3_step(statement) == SQLITE_ROW) ids.insert(sqlite3_column_int(statement, 0));
  sqlite3_reset(statement);
  // A reset keeps the bound values, and this one points into the caller's string, so it is dropped
  // before that string can disappear.
  sqlite3_clear_bindings(statement);
  return ids;
}

// Uses two statements of its own, outside the prepared table: one walks the types while the other
// is run again for each. If either cannot be prepared, no ranges are loaded and Init still goes
// on. MIN and MAX skip NULLs, so sizes 2, NULL and 10 give (2, 10).
void CObjectsDB::LoadTypeSizeRanges() {
  if (!m_Database) return;
  sqlite3_stmt* types = nullptr;
  sqlite3_stmt* range = nullptr;
  if (sqlite3_prepare_v2(m_Database, "SELECT id FROM ObjectTypes;", -1, &types, nullptr) != SQLITE_OK ||
      !types) {
    return;
  }
  if (sqlite3_prepare_v2(m_Database, "SELECT MIN(size), MAX(size) FROM objects WHERE typeID = ?;", -1,
                         &range, nullptr) != SQLITE_OK ||
      !range) {
    sqlite3_finalize(types);
    return;
  }
  while (sqlite3_step(types) == SQLITE_ROW) {
    const int32_t type = sqlite3_column_int(types, 0);
    // SQLite refuses to bind to a statement that has been stepped and not reset.
    sqlite3_reset(range);
    sqlite3_bind_int(range, 1, type);
    if (sqlite3_step(range) != SQLITE_ROW) {
      // The aggregate always gives a row; anything else is a damaged file, on which SQLite
      // may even start the list of types over again.
      Log(FormatString("Size ranges of the object types: %s", sqlite3_errmsg(m_Database)), __LINE__, 1);
      break;
    }
    // A type without sizes (all NULL, or no objects at all) reads as (0, 0).
    m_TypeSizeRanges[type] = {static_cast<float>(sqlite3_column_double(range, 0)),
                              static_cast<float>(sqlite3_column_double(range, 1))};
  }
  sqlite3_finalize(range);
  sqlite3_finalize(types);
}

// Builds a lookup from name to id. A table that cannot be read gives an empty map, and when two
// rows share a name the later one read wins: (1, "a") then (2, "a") leaves "a" at 2.
std::map<std::string, int32_t> CObjectsDB::LoadIdNameTable(const char* table) {
  std::map<std::string, int32_t> result;
  if (!m_Database) return result;
  sqlite3_stmt* statement = nullptr;
  // `table` is one of the fixed words "modes" and "maps", never outside text.
  const std::string sql = FormatString("SELECT id, name FROM %s;", table);
  if (sqlite3_prepare_v2(m_Database, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK || !statement) {
    return result;
  }
  while (sqlite3_step(statement) == SQLITE_ROW) {
    const int32_t id = sqlite3_column_int(statement, 0);
    const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(statement, 1));
    if (!name) {
      Log(FormatString("Table %s: id %i has no name; skipped.", table, id), __LINE__, 1);
      continue;
    }
    // The text belongs to SQLite only until the next step, hence the copy. The byte count is asked
    // for after the text, so it measures the UTF-8 form just returned.
    result[std::string(name, static_cast<size_t>(sqlite3_column_bytes(statement, 1)))] = id;
  }
  sqlite3_finalize(statement);
  return result;
}
