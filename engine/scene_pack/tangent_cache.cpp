#include "engine/scene_pack/tangent_cache.h"

#include "services/log/log_line.h"
#include "services/files/tfile.h"

#include <OgreResourceGroupManager.h>

#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

// Reads a little-endian u32 count at `p` and checks that `count` elements of `elementSize`
// bytes follow it before `end`. Returns false when they do not.
bool ReadArrayHeader(const uint8_t* p, const uint8_t* end, size_t elementSize, size_t& count) {
  if (static_cast<size_t>(end - p) < 4) return false;
  count = static_cast<size_t>(p[0]) | static_cast<size_t>(p[1]) << 8 | static_cast<size_t>(p[2]) << 16 |
          static_cast<size_t>(p[3]) << 24;
  return count <= (static_cast<size_t>(end - p) - 4) / elementSize;
}

template <typename T>
bool ReadArray(const uint8_t*& p, const uint8_t* end, size_t elementSize, std::vector<T>& out) {
  size_t count = 0;
  if (!ReadArrayHeader(p, end, elementSize, count)) return false;
  p += 4;
  const size_t bytes = count * elementSize;
  out.resize(bytes / sizeof(T));
  if (bytes) std::memcpy(out.data(), p, bytes);
  p += bytes;
  return true;
}

// Whether `name` names a file this loader can read: a disk path or a resource.
bool CacheFileExists(const std::string& name) {
  if (name.empty()) return false;
  const std::string path = GetDiskPath(name);
  if (!path.empty()) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
  }
  auto* resources = Ogre::ResourceGroupManager::getSingletonPtr();
  return resources && resources->resourceExistsInAnyGroup(name);
}

}  // namespace

size_t TTangentData::Read(const uint8_t* p, const uint8_t* end) {
  const uint8_t* start = p;
  if (p && end && p <= end && ReadArray(p, end, 1, VertexBytes) && ReadArray(p, end, 2, Indices) &&
      ReadArray(p, end, 12, Tangents) && ReadArray(p, end, 12, Binormals)) {
    return static_cast<size_t>(p - start);
  }
  VertexBytes.clear();
  Indices.clear();
  Tangents.clear();
  Binormals.clear();
  return 0;
}

size_t ParseTangentCache(const uint8_t* data, size_t size, std::map<std::string, TTangentData>& cache) {
  if (!data || size < 4) return 0;
  const uint8_t* end = data + size;
  size_t offset = 4;
  size_t entries = 0;
  std::string name;
  while (offset < size) {
    const size_t nameBytes = ReadPaddedString(name, data + offset, end);
    TTangentData entry;
    const size_t arrayBytes = nameBytes ? entry.Read(data + offset + nameBytes, end) : 0;
    if (!arrayBytes) {
      LogMessage(FormatString("Tangent cache: entry at offset %zu runs past the end of the file (%zu bytes); "
                              "the rest of the file is ignored.",
                              offset, size));
      break;
    }
    cache[name] = std::move(entry);
    offset += nameBytes + arrayBytes;
    ++entries;
  }
  return entries;
}

void CSceneLoader::ReadTangentCache() {
  TangentCache.clear();
  // A cache that does not exist is no fault: tangents are then made per mesh.
  if (!CacheFileExists(TangentCacheFileName)) return;
  TFile file(TangentCacheFileName, false);
  if (file.Data && file.Size) ParseTangentCache(file.Data, static_cast<size_t>(file.Size), TangentCache);
}
