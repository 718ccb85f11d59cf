#include "engine/database/ogre_vfs.h"

#include "services/files/tfile.h"
#include "services/time/astronomical_time.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>

const char* const kOgreVfsName = "ogreVfs";

namespace {

// The file that the last successful Open filled; Close clears it. The file system assumes
// one open database at a time, opened and closed on the render thread.
TOgreVfsFile* g_CurrentFile = nullptr;

TOgreVfsFile* AsFile(sqlite3_file* file) { return reinterpret_cast<TOgreVfsFile*>(file); }

// The current file with its contents, or null when `file` is another one or was closed.
TOgreVfsFile* CurrentWithContents(sqlite3_file* file) {
  TOgreVfsFile* f = AsFile(file);
  return f == g_CurrentFile && f->Contents ? f : nullptr;
}

uint64_t ContentSize(const TFile& contents) { return contents.Data ? contents.Size : 0; }

int Close(sqlite3_file* file) {
  TOgreVfsFile* f = AsFile(file);
  // Every file lets go of its contents, the current one or not, so nothing outlives it.
  f->Contents.reset();
  if (f == g_CurrentFile) g_CurrentFile = nullptr;
  return SQLITE_OK;
}

int Read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
  TOgreVfsFile* f = CurrentWithContents(file);
  if (!f) return SQLITE_ERROR;
  if (amount < 0 || offset < 0) return SQLITE_IOERR_READ;
  const uint64_t size = ContentSize(*f->Contents);
  const uint64_t start = static_cast<uint64_t>(offset);
  const uint64_t available = start < size ? std::min<uint64_t>(size - start, amount) : 0;
  auto* out = static_cast<unsigned char*>(buffer);
  if (available > 0) std::memcpy(out, f->Contents->Data + start, available);
  if (available < static_cast<uint64_t>(amount)) {
    // SQLite relies on the missing part being zeros.
    std::memset(out + available, 0, static_cast<size_t>(amount - available));
    return SQLITE_IOERR_SHORT_READ;
  }
  return SQLITE_OK;
}

int FileSize(sqlite3_file* file, sqlite3_int64* size) {
  TOgreVfsFile* f = CurrentWithContents(file);
  if (!f) return SQLITE_ERROR;
  *size = static_cast<sqlite3_int64>(ContentSize(*f->Contents));
  return SQLITE_OK;
}

int Lock(sqlite3_file*, int) { return SQLITE_OK; }
int Unlock(sqlite3_file*, int) { return SQLITE_OK; }

int CheckReservedLock(sqlite3_file* file, int* result) {
  TOgreVfsFile* f = AsFile(file);
  if (f != g_CurrentFile) return SQLITE_ERROR;
  // Held elsewhere as long as there are contents: SQLite never takes a journal for hot.
  *result = f->Contents && f->Contents->Data ? 1 : 0;
  return SQLITE_OK;
}

// No request is handled here; SQLite then does its own work (a PRAGMA, for one, is only
// answered by SQLite when the file system says it does not know it).
int FileControl(sqlite3_file*, int, void*) { return SQLITE_NOTFOUND; }

int DeviceCharacteristics(sqlite3_file*) { return SQLITE_IOCAP_IMMUTABLE; }

const sqlite3_io_methods kMethods = {
    1,                      // iVersion
    Close,                  // xClose
    Read,                   // xRead
    nullptr,                // xWrite: read-only
    nullptr,                // xTruncate
    nullptr,                // xSync
    FileSize,               // xFileSize
    Lock,                   // xLock
    Unlock,                 // xUnlock
    CheckReservedLock,      // xCheckReservedLock
    FileControl,            // xFileControl
    nullptr,                // xSectorSize: SQLite's default
    DeviceCharacteristics,  // xDeviceCharacteristics
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

int Open(sqlite3_vfs*, const char* name, sqlite3_file* file, int, int*) {
  if (!IsObjectsDbName(name)) {
    file->pMethods = nullptr;  // SQLite must not call Close on a file that never opened
    return SQLITE_ERROR;
  }
  TOgreVfsFile* f = AsFile(file);
  new (&f->Contents) std::shared_ptr<TFile>(std::make_shared<TFile>(name, true));
  f->Base.pMethods = &kMethods;
  g_CurrentFile = f;
  return SQLITE_OK;
}

int Access(sqlite3_vfs*, const char*, int, int* result) {
  *result = 1;
  return SQLITE_OK;
}

// The last component of the name: the database is always opened under its bare name, which
// TFile resolves through the engine's resource locations.
int FullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
  const char* last = name;
  for (const char* p = name; *p; ++p) {
    if (p != name && (*p == '/' || *p == '\\')) last = p + 1;
  }
  const size_t length = std::strlen(last);
  if (size <= 0 || length + 1 > static_cast<size_t>(size)) return SQLITE_CANTOPEN;
  std::memcpy(out, last, length + 1);
  return SQLITE_OK;
}

int CurrentTime(sqlite3_vfs*, double* julianDay) {
  *julianDay = CurrentJulianDay();
  return SQLITE_OK;
}

sqlite3_vfs g_Vfs = {
    1,                                 // iVersion
    static_cast<int>(sizeof(TOgreVfsFile)),  // szOsFile
    255,                               // mxPathname
    nullptr,                           // pNext
    kOgreVfsName,                      // zName
    nullptr,                           // pAppData
    Open,                              // xOpen
    nullptr,                           // xDelete
    Access,                            // xAccess
    FullPathname,                      // xFullPathname
    nullptr, nullptr, nullptr, nullptr,  // xDlOpen, xDlError, xDlSym, xDlClose
    nullptr,                           // xRandomness: SQLite uses its default file system
    nullptr,                           // xSleep
    CurrentTime,                       // xCurrentTime
    nullptr,                           // xGetLastError
    nullptr, nullptr, nullptr, nullptr,
};

}  // namespace

sqlite3_vfs* GetOgreVfs() { return &g_Vfs; }

bool IsObjectsDbName(const char* name) {
  static const char kNeedle[] = "objects.db";
  if (!name) return false;
  const size_t n = std::strlen(name), k = sizeof(kNeedle) - 1;
  for (size_t i = 0; i + k <= n; ++i) {
    size_t j = 0;
    while (j < k && std::tolower(static_cast<unsigned char>(name[i + j])) == kNeedle[j]) ++j;
    if (j == k) return true;
  }
  return false;
}
