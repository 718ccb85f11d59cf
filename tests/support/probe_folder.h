// The folder of a probe's run (FreshProbeFolder: "<temp>/orbiqua-<name>-<pid>" with "state"
// and "pictures"), removed when the object goes, however the test that holds it ends: a
// failed ASSERT leaves nothing behind. ORBIQUA_KEEP_PICTURES=1 keeps it for a look
// (RemoveProbeFolder). Header only.
#pragma once

#include "tests/support/probe_run.h"

#include <filesystem>
#include <string>

namespace test_support {

class TProbeFolder {
 public:
  explicit TProbeFolder(const std::string& name) : m_Path(FreshProbeFolder(name)) {}
  ~TProbeFolder() { RemoveProbeFolder(m_Path); }
  TProbeFolder(const TProbeFolder&) = delete;
  TProbeFolder& operator=(const TProbeFolder&) = delete;

  const std::filesystem::path& Path() const { return m_Path; }
  std::filesystem::path operator/(const std::string& name) const { return m_Path / name; }

 private:
  std::filesystem::path m_Path;
};

}  // namespace test_support
