// A scratch folder of one test: made with a name of its own in the temporary folder
// ($TMPDIR, else /tmp) and removed, with all it holds, when the object goes
// (ScratchFolder); or made under a name of this process, the caller keeping its path and
// removing it (MakeScratchFolder). Header only.
//
// A test body run in a process of its own (RunIsolated) ends that process without running
// destructors: the folders that process made are removed before it ends
// (RemoveScratchFoldersOfThisProcess), so that the copy of a fixture made there leaves
// nothing behind either.
#pragma once

#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <utility>

#include <stdlib.h>
#include <unistd.h>

namespace test_support {

namespace scratch_detail {

struct TRegistry {
  std::mutex Lock;
  std::set<std::pair<pid_t, std::string>> Folders;  // the maker's process and the path
};

inline TRegistry& Registry() {
  // Never destroyed: folders may go while static objects are destroyed.
  static TRegistry* registry = new TRegistry;
  return *registry;
}

}  // namespace scratch_detail

// "<temp>/<name>" in the temporary folder ($TMPDIR, else /tmp), for instance a pattern for
// mkdtemp or mkstemp.
inline std::string TemporaryPath(const std::string& name) {
  std::error_code ec;
  std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  if (ec) temp = "/tmp";
  return (temp / name).string();
}

class ScratchFolder {
 public:
  // Makes <temp>/<prefix>-XXXXXX; Path() is empty when that fails.
  explicit ScratchFolder(const std::string& prefix) {
    std::string pattern = TemporaryPath(prefix + "-XXXXXX");
    if (::mkdtemp(pattern.data()) == nullptr) return;
    m_Path = pattern;
    scratch_detail::TRegistry& registry = scratch_detail::Registry();
    std::lock_guard<std::mutex> lock(registry.Lock);
    registry.Folders.insert({::getpid(), m_Path.string()});
  }
  ~ScratchFolder() { Remove(); }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& Path() const { return m_Path; }
  std::string String() const { return m_Path.string(); }
  std::filesystem::path operator/(const std::string& name) const { return m_Path / name; }

  // Removes the folder now (again when it was removed already: nothing happens).
  void Remove() {
    if (m_Path.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(m_Path, ec);
    scratch_detail::TRegistry& registry = scratch_detail::Registry();
    std::lock_guard<std::mutex> lock(registry.Lock);
    registry.Folders.erase({::getpid(), m_Path.string()});
  }

 private:
  std::filesystem::path m_Path;
};

// Makes <temp>/orbiqua-<name>-<pid>, empty, and gives its path. The folder stays: its
// caller removes it (a ScratchFolder removes its own).
inline std::string MakeScratchFolder(const std::string& name) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("orbiqua-" + name + "-" + std::to_string(::getpid()));
  std::filesystem::remove_all(path);
  std::filesystem::create_directories(path);
  return path.string();
}

// Removes every scratch folder that this process made and that is still there.
inline void RemoveScratchFoldersOfThisProcess() {
  scratch_detail::TRegistry& registry = scratch_detail::Registry();
  std::lock_guard<std::mutex> lock(registry.Lock);
  for (auto it = registry.Folders.begin(); it != registry.Folders.end();) {
    if (it->first == ::getpid()) {
      std::error_code ec;
      std::filesystem::remove_all(it->second, ec);
      it = registry.Folders.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace test_support
