#include "services/files/tfile.h"

#include "services/log/log_line.h"

#include <OgreArchive.h>
#include <OgreResourceGroupManager.h>

#include <exception>
#include <memory>

TFile::TFile(const std::string& name, bool logErrors) {
  try {
    const std::string path = GetDiskPath(name);
    if (!path.empty()) {
      MapFromDisk(path);
    } else {
      ReadFromResources(name);
    }
  } catch (const std::exception& e) {
    Release();
    if (logErrors) LogMessage(FormatString("%s", e.what()));
  }
}

TFile::~TFile() { Release(); }

void TFile::Release() {
  if (Data) {
    if (Storage == Mapped) {
      platform::UnmapView(Data, Size);
    } else {
      delete[] Data;
    }
  }
  FileHandle.Close();
  Data = nullptr;
  Size = 0;
}

std::string GetDiskPath(const std::string& name) {
  if (name.find(':') != std::string::npos) return name;
  if (!name.empty() && name[0] == '/') return name;

  auto* rgm = Ogre::ResourceGroupManager::getSingletonPtr();
  if (name.empty() || !rgm || !rgm->resourceExistsInAnyGroup(name)) return {};

  const std::string& group = rgm->findGroupContainingResource(name);
  Ogre::FileInfoListPtr entries = rgm->findResourceFileInfo(group, name);
  for (const Ogre::FileInfo& entry : *entries) {
    if (!entry.archive || entry.archive->getType() != "FileSystem") continue;
    // Folder paths keep "/": it is the only separator this system's file names know.
    const std::string& folder = entry.archive->getName();
    return folder.empty() ? name : folder + "/" + name;
  }
  return {};
}

void TFile::ReadFromResources(const std::string& name) {
  Release();
  Storage = Heap;
  auto* rgm = Ogre::ResourceGroupManager::getSingletonPtr();
  if (!rgm) {
    LogMessage(FormatString("%s: Unable to find Ogre::ResourceGroupManager", __PRETTY_FUNCTION__));
    return;
  }
  if (name.empty() || !rgm->resourceExistsInAnyGroup(name)) {
    LogMessage(FormatString("%s: %s not found.", __PRETTY_FUNCTION__, name.c_str()));
    return;
  }
  Ogre::DataStreamPtr stream = rgm->openResource(name, rgm->findGroupContainingResource(name));
  const size_t size = stream->size();
  if (size == 0) return;
  std::unique_ptr<uint8_t[]> block(new uint8_t[size]);
  const size_t got = stream->read(block.get(), size);
  if (got != size) {
    // A damaged archive entry: never hand out a block with unread bytes in it.
    LogMessage(FormatString("%s: %s could not be read (%zu of %zu bytes).", __PRETTY_FUNCTION__,
                            name.c_str(), got, size));
    return;
  }
  Data = block.release();
  Size = size;
}

void TFile::MapFromDisk(const std::string& path) {
  Release();
  Storage = Mapped;
  unsigned error = 0;
  if (!FileHandle.Open(path, error)) {
    LogMessage(FormatString("TFile::MapFromDisk: CreateFileA failed: %u", error));
    return;
  }
  uint32_t size = 0;
  if (!FileHandle.CreateMapping(size)) {
    LogMessage("TFile::MapFromDisk: CreateFileMapping failed.");
    FileHandle.Close();
    return;
  }
  const void* view = FileHandle.MapView(size);
  if (!view) {
    LogMessage("TFile::MapFromDisk: MapViewOfFile failed.");
    FileHandle.Close();
    return;
  }
  Data = static_cast<const uint8_t*>(view);
  Size = size;
}

size_t ReadPaddedString(std::string& out, const uint8_t* p, const uint8_t* end) {
  out.clear();
  if (!p || !end || end < p || static_cast<size_t>(end - p) < 4) return 0;
  const uint64_t n = static_cast<uint64_t>(p[0]) | static_cast<uint64_t>(p[1]) << 8 |
                     static_cast<uint64_t>(p[2]) << 16 | static_cast<uint64_t>(p[3]) << 24;
  const uint64_t pad = (n % 4) ? 4 - n % 4 : 0;
  const uint64_t total = 4 + n + pad;
  if (total > static_cast<uint64_t>(end - p)) return 0;
  out.assign(reinterpret_cast<const char*>(p + 4), static_cast<size_t>(n));
  return static_cast<size_t>(total);
}
