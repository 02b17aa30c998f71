#include "mds/storage/region_memory.h"

#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <sys/stat.h>

#include <db.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace mds::storage {

namespace {

// What the library writes into the primary region's file when the regions
// live in system memory: the file holds this alone (a region file of
// another size maps the region itself).
struct RegionFileReference {
  roff_t size;
  roff_t max;
  long segmentId;
};
constexpr const char* kPrimaryRegionFile = "__db.001";

bool IsOwnKey(long key, long base) { return key >= base && key < base + kRegionKeySpan; }

}  // namespace

long RegionKeyBase(const char* location) {
  struct stat st {};
  uint64_t h = 1469598103934665603ull;  // FNV-1a over the identity, or the path
  auto mix = [&](const void* data, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      h ^= static_cast<const uint8_t*>(data)[i];
      h *= 1099511628211ull;
    }
  };
  if (stat(location, &st) == 0) {
    mix(&st.st_dev, sizeof st.st_dev);
    mix(&st.st_ino, sizeof st.st_ino);
  } else {
    mix(location, std::strlen(location));
  }
  return 0x40000000L | static_cast<long>((h ^ (h >> 32)) & 0x00FFFFFF) * kRegionKeySpan;
}

// The kernel names a mapping of a segment "/SYSV" and its key in eight hex
// digits.
int KeepRegionsOutOfCoreDumps(long base) {
  FILE* maps = std::fopen("/proc/self/maps", "re");
  if (maps == nullptr) return 0;
  int marked = 0;
  char line[512];
  while (std::fgets(line, sizeof line, maps) != nullptr) {
    unsigned long start = 0, end = 0;
    unsigned long key = 0;
    const char* name = std::strstr(line, "/SYSV");
    if (name == nullptr || std::sscanf(line, "%lx-%lx", &start, &end) != 2 ||
        std::sscanf(name, "/SYSV%8lx", &key) != 1) {
      continue;
    }
    if (!IsOwnKey(static_cast<long>(key), base)) continue;
    if (madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTDUMP) == 0) ++marked;
  }
  std::fclose(maps);
  return marked;
}

bool RegionFileNamesAnotherPlace(const char* location) {
  std::string path = location;
  if (!path.ends_with('/')) path += '/';
  path += kPrimaryRegionFile;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  RegionFileReference ref{};
  const bool isReference = pread(fd, &ref, sizeof ref, 0) == static_cast<ssize_t>(sizeof ref) &&
                           lseek(fd, 0, SEEK_END) == static_cast<off_t>(sizeof ref);
  close(fd);
  struct shmid_ds ds {};
  if (!isReference || shmctl(static_cast<int>(ref.segmentId), IPC_STAT, &ds) != 0) return false;
  return !IsOwnKey(static_cast<long>(ds.shm_perm.__key), RegionKeyBase(location));
}

std::vector<int> RegionSegments(long base, std::time_t madeSince) {
  std::vector<int> ids;
  for (long key = base; key < base + kRegionKeySpan; ++key) {
    const int id = shmget(static_cast<key_t>(key), 0, 0);
    struct shmid_ds ds {};
    if (id < 0 || shmctl(id, IPC_STAT, &ds) != 0 || ds.shm_ctime < madeSince) continue;
    ids.push_back(id);
  }
  return ids;
}

}  // namespace mds::storage
