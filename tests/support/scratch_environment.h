// A scratch folder (ScratchFolder: in $TMPDIR, else /tmp) and environment variables set for
// one test: the folder is removed and every variable put back as it was when the object
// goes. Header only.
#pragma once

#include "tests/support/scratch_folder.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace test_support {

class ScratchEnvironment {
 public:
  // Makes <temp>/<prefix>-XXXXXX; Path() is empty when that fails.
  explicit ScratchEnvironment(const std::string& prefix) : m_Folder(prefix), m_Path(m_Folder.Path()) {}
  ~ScratchEnvironment() {
    for (auto it = m_Saved.rbegin(); it != m_Saved.rend(); ++it) {
      if (it->Had) {
        ::setenv(it->Name.c_str(), it->Value.c_str(), 1);
      } else {
        ::unsetenv(it->Name.c_str());
      }
    }
  }
  ScratchEnvironment(const ScratchEnvironment&) = delete;
  ScratchEnvironment& operator=(const ScratchEnvironment&) = delete;

  const std::filesystem::path& Path() const { return m_Path; }

  // A folder below the scratch folder (made, owner-only), for one variable.
  std::filesystem::path Folder(const std::string& name) {
    const std::filesystem::path folder = m_Path / name;
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    return folder;
  }
  void Set(const std::string& name, const std::string& value) {
    Save(name);
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  void Unset(const std::string& name) {
    Save(name);
    ::unsetenv(name.c_str());
  }

 private:
  struct TSaved {
    std::string Name;
    bool Had = false;
    std::string Value;
  };
  void Save(const std::string& name) {
    const char* old = std::getenv(name.c_str());
    m_Saved.push_back({name, old != nullptr, old != nullptr ? old : ""});
  }

  ScratchFolder m_Folder;  // removed after the variables are put back
  std::filesystem::path m_Path;
  std::vector<TSaved> m_Saved;
};

}  // namespace test_support
