// The settings store: the two registry hives (HKLM and HKCU) as JSON files of the user's.
//
// Each hive is one file in StoreFolder(): "machine.json" for HKLM, "user.json" for HKCU.
// A hive is a tree of keys; a key holds named values and named sub-keys. Key paths are
// sub-key names joined with '\'; names are looked up without regard to ASCII letter case
// (as the registry does) and keep the spelling they were created with. A value keeps its
// type and its exact bytes.
//
// Every change is one transaction: the hive's lock file is locked (flock), the hive is read
// again, changed in memory, written to a temporary file, synced and renamed over the hive,
// and the folder is synced. A change lands whole or not at all, also when the writer dies.
// Reads need no lock. The folder is made 0700 and the files 0600; a hive file that is not a
// plain file of ours, can be reached by other users, is empty or does not parse is never
// used or overwritten: every operation on that hive fails with StoreStatus::Code::kBadFile.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// The two hives.
enum class RootKey { kLocalMachine, kCurrentUser };

// Value types, numbered as the registry numbers them.
enum class ValueType : std::uint32_t {
  kNone = 0,
  kString = 1,
  kExpandString = 2,
  kBinary = 3,
  kDword = 4,
};

// The registry's 32- and 64-bit views: accepted and ignored, there is one view.
enum class StoreView { kDefault, k32, k64 };

// One value: its type and its bytes. Strings are UTF-8 and hold their terminating zero byte
// when it was stored with them; a number is four bytes, least significant first.
struct StoreValue {
  ValueType type = ValueType::kNone;
  std::string data;

  // Text values stored with their terminating zero byte, as the registry helpers store them.
  static StoreValue String(const std::string& text);
  static StoreValue ExpandString(const std::string& text);
  static StoreValue Dword(std::uint32_t number);
  static StoreValue Binary(std::string bytes);

  // The data up to its first zero byte (or all of it).
  std::string Text() const;
  // The number of a four-byte value; false when the data is not four bytes long.
  bool GetDword(std::uint32_t* number) const;

  bool operator==(const StoreValue& other) const { return type == other.type && data == other.data; }
  bool operator!=(const StoreValue& other) const { return !(*this == other); }
};

// The outcome of a store operation. `message` says what went wrong, for a log line.
class StoreStatus {
 public:
  enum class Code {
    kOk,
    kNotFound,         // no such key or value
    kInvalidArgument,  // a name or path that the store cannot hold
    kBadFile,          // a hive file or the folder is unusable (corrupt, empty, foreign, open to others)
    kIoError,          // reading, locking or writing failed
  };

  StoreStatus() = default;
  StoreStatus(Code code, std::string message) : code_(code), message_(std::move(message)) {}

  bool ok() const { return code_ == Code::kOk; }
  explicit operator bool() const { return ok(); }
  Code code() const { return code_; }
  const std::string& message() const { return message_; }

 private:
  Code code_ = Code::kOk;
  std::string message_;
};

// One key in memory with its values and its sub-tree. Used for whole-tree reads and for the
// changes made inside a transaction (Store::Update).
class StoreKey {
 public:
  using NamedValue = std::pair<std::string, StoreValue>;

  StoreKey() = default;
  explicit StoreKey(std::string name) : name_(std::move(name)) {}

  // The key's own name as stored (empty for a hive's root).
  const std::string& Name() const { return name_; }

  // Values, in the order they were first created.
  const std::vector<NamedValue>& Values() const { return values_; }
  const StoreValue* FindValue(const std::string& name) const;
  // Sets a value; an existing value of that name (in any letter case) keeps its spelling.
  // False when the name is not valid UTF-8 or holds a zero byte.
  bool SetValue(const std::string& name, StoreValue value);
  bool DeleteValue(const std::string& name);

  // Sub-keys, ordered by name without regard to letter case.
  const std::list<StoreKey>& SubKeys() const { return sub_keys_; }
  std::vector<std::string> SubKeyNames() const;
  // The key at `path` below this one ('\'-separated; empty pieces are skipped; an empty path
  // is this key). Null when it does not exist.
  const StoreKey* FindKey(const std::string& path) const;
  StoreKey* FindKey(const std::string& path);
  // The key at `path`, made with its missing parents. Null when the path is invalid.
  StoreKey* CreateKey(const std::string& path);
  // Removes the key at `path` with its whole sub-tree; false when it does not exist or the
  // path names this key itself.
  bool DeleteKey(const std::string& path);

  bool operator==(const StoreKey& other) const;
  bool operator!=(const StoreKey& other) const { return !(*this == other); }

 private:
  friend class StoreFileReader;
  std::string name_;
  std::vector<NamedValue> values_;
  std::list<StoreKey> sub_keys_;
};

class Store {
 public:
  // A store over StoreFolder() as it is at construction.
  Store();
  // A store over another folder (tests, tools).
  explicit Store(std::string folder);

  const std::string& Folder() const { return folder_; }
  // The full path of a hive's file.
  std::string HivePath(RootKey root) const;

  // Reads. A missing hive file or folder reads as an empty hive.
  StoreStatus ReadValue(RootKey root, const std::string& key, const std::string& name, StoreValue* value,
                        StoreView view = StoreView::kDefault) const;
  StoreStatus KeyExists(RootKey root, const std::string& key, StoreView view = StoreView::kDefault) const;
  // The values of a key in creation order, and the names of its sub-keys.
  StoreStatus EnumValues(RootKey root, const std::string& key, std::vector<StoreKey::NamedValue>* values,
                         StoreView view = StoreView::kDefault) const;
  StoreStatus EnumSubKeys(RootKey root, const std::string& key, std::vector<std::string>* names,
                          StoreView view = StoreView::kDefault) const;
  // A copy of a key with its whole sub-tree, read at one moment.
  StoreStatus ReadKey(RootKey root, const std::string& key, StoreKey* out,
                      StoreView view = StoreView::kDefault) const;

  // Changes, each one transaction. Writing a value makes missing keys on its path.
  StoreStatus WriteValue(RootKey root, const std::string& key, const std::string& name, const StoreValue& value,
                         StoreView view = StoreView::kDefault);
  StoreStatus DeleteValue(RootKey root, const std::string& key, const std::string& name,
                          StoreView view = StoreView::kDefault);
  StoreStatus CreateKey(RootKey root, const std::string& key, StoreView view = StoreView::kDefault);
  // Deletes a key with its whole sub-tree. A hive's root cannot be deleted.
  StoreStatus DeleteKey(RootKey root, const std::string& key, StoreView view = StoreView::kDefault);

  // A read-modify-write of the sub-tree at `key` (made when missing) as one transaction:
  // `change` edits the key in memory; when it returns true the hive is written whole, when it
  // returns false nothing is written. `change` runs while the hive is locked: keep it short
  // and do not call the store from it.
  StoreStatus Update(RootKey root, const std::string& key, const std::function<bool(StoreKey&)>& change,
                     StoreView view = StoreView::kDefault);

  // Where the store reports a bad hive file or a failed write (the renderer points it at its
  // log). A fault of a hive is reported once, until another fault or a success of that hive.
  // Empty: no reports.
  static void SetErrorReporter(std::function<void(const std::string&)> reporter);

 private:
  StoreStatus Load(RootKey root, StoreKey* hive) const;
  StoreStatus Transact(RootKey root, const std::function<StoreStatus(StoreKey&, bool*)>& change);

  std::string folder_;
};

// Joins two key paths with one '\'.
std::string JoinKeyPath(const std::string& parent, const std::string& child);

// The hive file format, for the store itself and its fuzz target.
// Parses a hive file's text into `root`; false with `error` set when the text is not a valid
// hive (malformed JSON, wrong structure, bad names or data, duplicate names, too deep).
bool ParseStoreText(const std::string& text, StoreKey* root, std::string* error);
// The text of a hive file for `root`.
std::string SerializeStore(const StoreKey& root);

}  // namespace platform
