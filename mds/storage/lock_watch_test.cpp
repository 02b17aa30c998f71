// A lock request that waits for a lock of its own thread is answered, not
// left waiting for ever.
#include "mds/storage/lock_watch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string_view>
#include <thread>

#include "mds/storage/spc_dsc.h"
#include "mds/storage/storage.h"
#include "mds/testing/lock_waits.h"
#include "mds/testing/scratch_instance.h"
#include "spi/return_codes.h"

namespace mds::storage {
namespace {

using namespace mds::testing;

// A cursor outside any transaction keeps a read lock on the page it stands
// on; a put of the same thread on that page, through a locker of its own,
// waits for it. The wait ends with a refused lock, and the put goes
// through once the cursor has gone.
TEST(LockWaits, AWaitOnTheSameThreadsLockIsRefused) {
  for (const ScratchKind kind : {ScratchKind::kPrivate, ScratchKind::kShared, ScratchKind::kVirtual}) {
    SCOPED_TRACE(static_cast<int>(kind));
    ShortLockWaits shorter;
    ScratchInstance inst{{.kind = kind}};
    MDS_FEEDBACK fb = NewFeedback();
    ASSERT_EQ(inst.Open(&fb), MDS_RET_OK);
    SPC_DBF file = ScratchFile("waits.mds");
    const uint32_t autocommit = kind == ScratchKind::kVirtual ? 0 : SSM_OPEN_AUTOCOMMIT;
    ASSERT_EQ(Ssm_DbOpen(inst.ctl(), &file, nullptr, 4096, inst.location().c_str(), &fb,
                         SSM_OPEN_CREATE | SSM_OPEN_BTREE | autocommit),
              MDS_RET_OK)
        << fb.MdsTxt;
    ASSERT_TRUE(RecordPut(&file, nullptr, Bytes("k1"), Bytes("v1"), PutMode::kOverwrite).ok());
    {
      Cursor reader;
      ASSERT_TRUE(reader.Open(&file, nullptr, CursorMode::kReadCommitted).ok());
      uint8_t key[8];
      uint8_t value[8];
      ASSERT_TRUE(reader.Get(CursorMove::kFirst, key, nullptr, value, nullptr).ok());
      const DbAnswer blocked =
          RecordPut(&file, nullptr, Bytes("k2"), Bytes("v2"), PutMode::kOverwrite);
      EXPECT_EQ(blocked.outcome, Outcome::kNotGranted);
    }
    EXPECT_TRUE(RecordPut(&file, nullptr, Bytes("k2"), Bytes("v2"), PutMode::kOverwrite).ok());
    Ssm_DbClose(inst.ctl(), &file, &fb);
  }
}

}  // namespace
}  // namespace mds::storage
