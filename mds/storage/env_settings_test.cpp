/*
 * Checks ChooseEnvSettings against a table of instance flag sets, one per environment mode, and
 * pins each size constant to its byte count.
 */
#include "mds/storage/env_settings.h"

#include <db.h>
#include <gtest/gtest.h>

#include "mds/storage/ctl_dsc.h"

namespace mds::storage {
namespace {

// Open flags that every mode gets, whatever its instance flags.
constexpr uint32_t kBase = DB_CREATE | DB_THREAD | DB_INIT_LOCK | DB_INIT_MPOOL;
// Flags of an environment that logs and recovers: private ones, and shared ones with transactions.
constexpr uint32_t kLogged = DB_INIT_TXN | DB_INIT_LOG | DB_RECOVER;
// Shared regions live in system memory, never in files. No registry of
// processes: it would recover the store under the living.
constexpr uint32_t kJoined = DB_SYSTEM_MEM;

// Expected results for one set of instance flags. The loop derives the expected log file and
// buffer sizes from logConfig.
struct Case {
  const char* what;
  uint32_t instanceFlags;
  uint32_t openFlags;
  uint32_t cache;
  bool logConfig;
  uint32_t logRegion;
  bool shared;
};

TEST(EnvSettings, EachModeGetsItsFlagsCacheAndLogSizes) {
  constexpr uint32_t T = CTL_TRANSACTIONAL, S = CTL_SHARED, D = CTL_SMALL_DISK;
  // Shared without transactions (S | D) falls to the last branch: private regions, the small
  // cache, no log sizes, and not shared. ChooseEnvSettings never reads CTL_ENCRYPTED, so the
  // encrypted case expects the same as plain shared.
  const Case cases[] = {
      {"virtual", CTL_CREATE | CTL_VIRTUAL, kBase | DB_PRIVATE, kCacheSize, false, 0, false},
      {"virtual dsk", CTL_VIRTUAL | D, kBase | DB_PRIVATE, kSmallCacheSize, false, 0, false},
      {"private", T, kBase | DB_PRIVATE | kLogged, kCacheSize, true, kLogRegionSize, false},
      {"private dsk", T | D, kBase | DB_PRIVATE | kLogged, kSmallCacheSize, true, kLogRegionSize,
       false},
      // Logged and recovered without transactions too, at the library's log sizes.
      {"private, no txn", CTL_JSPEC, kBase | DB_PRIVATE | kLogged, kCacheSize, false, 0, false},
      {"shared", S | T, kBase | kJoined | kLogged, kCacheSize, true, kLogRegionSize, true},
      {"shared dsk", S | T | D, kBase | kJoined | kLogged, kSmallCacheSize, true,
       kSmallLogRegionSize, true},
      {"shared, no txn", S | D, kBase | DB_PRIVATE, kSmallCacheSize, false, 0, false},
      {"shared encrypted", S | T | CTL_ENCRYPTED, kBase | kJoined | kLogged, kCacheSize, true,
       kLogRegionSize, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const EnvSettings s = ChooseEnvSettings(c.instanceFlags);
    EXPECT_EQ(s.openFlags, c.openFlags);
    EXPECT_EQ(s.envFlags, static_cast<uint32_t>(DB_TIME_NOTGRANTED));
    EXPECT_EQ(s.cacheSize, c.cache);
    EXPECT_EQ(s.logConfig, c.logConfig);
    EXPECT_EQ(s.logRegionSize, c.logRegion);
    // The file and buffer sizes are zeroed along with the region size whenever logConfig is false.
    EXPECT_EQ(s.logFileSize, c.logConfig ? kLogFileSize : 0u);
    EXPECT_EQ(s.logBufferSize, c.logConfig ? kLogBufferSize : 0u);
    EXPECT_EQ(s.shared, c.shared);
  }
}

TEST(EnvSettings, SizesAreThoseOfTheStore) {
  // 0x3C00000 is 62914560, which equals 60u << 20.
  EXPECT_EQ(kCacheSize, 60u << 20);
  EXPECT_EQ(kSmallCacheSize, 4u << 20);
  EXPECT_EQ(kLogFileSize, 60u << 20);
  EXPECT_EQ(kLogBufferSize, 20u << 20);
  EXPECT_EQ(kLogRegionSize, 512u << 10);
  EXPECT_EQ(kSmallLogRegionSize, 128u << 10);
}

}  // namespace
}  // namespace mds::storage
