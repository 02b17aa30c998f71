// A lock request that waits for a lock of its own thread is answered, not
// left waiting for ever, and a waits-for cycle is broken by the watcher
// when the requests that closed it left the look to it.
#include "mds/storage/lock_watch.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// Two lockers that each wait for the other's lock, on an environment whose
// requests leave the look for cycles to the watcher (no detector set to
// run when a request starts to wait, the library's default): the watcher
// finds the cycle and one of them is answered DB_LOCK_DEADLOCK, not left
// waiting until the time limit refuses it. A request that starts to wait asks for that look
// with a mark the watcher's own runs clear, so a watcher that only refused
// expired requests could take the look from a cycle on any environment.
TEST(LockWaits, ACycleLeftToTheWatcherIsBroken) {
  ScratchLocation location;
  DB_ENV* env = nullptr;
  ASSERT_EQ(db_env_create(&env, 0), 0);
  ASSERT_EQ(env->set_timeout(env, 20'000'000, DB_SET_LOCK_TIMEOUT), 0);
  ASSERT_EQ(env->open(env, location.path().c_str(),
                      DB_CREATE | DB_INIT_LOCK | DB_PRIVATE | DB_THREAD, 0600),
            0);
  WatchLockWaits(env);
  uint32_t lockers[2] = {};
  DB_LOCK held[2] = {};
  const char* names[2] = {"a", "b"};
  DBT objects[2] = {};
  for (int i = 0; i < 2; ++i) {
    objects[i].data = const_cast<char*>(names[i]);
    objects[i].size = 1;
    ASSERT_EQ(env->lock_id(env, &lockers[i]), 0);
    ASSERT_EQ(env->lock_get(env, lockers[i], 0, &objects[i], DB_LOCK_WRITE, &held[i]), 0);
  }
  // Each asks for the other's lock; the one answered DEADLOCK lets its own
  // lock go, and the other is granted.
  int answers[2] = {-1, -1};
  std::thread waiters[2];
  for (int i = 0; i < 2; ++i) {
    waiters[i] = std::thread([&, i] {
      DB_LOCK wanted{};
      answers[i] = env->lock_get(env, lockers[i], 0, &objects[1 - i], DB_LOCK_WRITE, &wanted);
      if (answers[i] == 0) env->lock_put(env, &wanted);
      env->lock_put(env, &held[i]);
    });
  }
  for (std::thread& t : waiters) t.join();
  EXPECT_EQ(std::min(answers[0], answers[1]), DB_LOCK_DEADLOCK);
  EXPECT_EQ(std::max(answers[0], answers[1]), 0);
  for (const uint32_t locker : lockers) env->lock_id_free(env, locker);
  UnwatchLockWaits(env);
  env->close(env, 0);
}

}  // namespace
}  // namespace mds::storage
