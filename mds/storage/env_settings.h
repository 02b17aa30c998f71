// The settings of an instance's Berkeley DB environment, chosen from the
// instance flags alone: open flags, cache, and the log sizes of a
// transactional environment.
//
// Called by Ssm_EnvOpen; a pure function, so the choice is tested apart
// from any environment.
#pragma once

#include <cstdint>

namespace mds::storage {

struct EnvSettings {
  uint32_t openFlags;    // given to DB_ENV->open
  uint32_t envFlags;     // given to DB_ENV->set_flags
  uint32_t cacheSize;    // bytes
  bool logConfig;        // transactional: auto-removal and the three log sizes
  uint32_t logFileSize;  // bytes, with logConfig
  uint32_t logBufferSize;
  uint32_t logRegionSize;
  bool shared;  // one DB_ENV per location per process, by reference count
};

// Sizes the environment gets.
constexpr uint32_t kCacheSize = 0x3C00000;         // 60 MB
constexpr uint32_t kSmallCacheSize = 0x400000;     // 4 MB, opt=dsk
constexpr uint32_t kLogFileSize = 0x3C00000;       // 60 MB
constexpr uint32_t kLogBufferSize = 0x1400000;     // 20 MB
constexpr uint32_t kLogRegionSize = 0x80000;       // 512 KB
constexpr uint32_t kSmallLogRegionSize = 0x20000;  // 128 KB, shared with opt=dsk
constexpr uint32_t kMutexIncrement = 768;
constexpr uint32_t kMaxLockers = 512;
constexpr uint32_t kMaxLocks = 15000;
constexpr uint32_t kMaxLockObjects = 15000;

EnvSettings ChooseEnvSettings(uint32_t instanceFlags);

}  // namespace mds::storage
