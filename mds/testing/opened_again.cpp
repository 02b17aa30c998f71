/*
 * Polls the instance's shared environment every 20 ms, up to 500 times (10 s), until its handle
 * differs from `broken` and no longer reads as broken.
 */
#include "mds/testing/opened_again.h"

#include <chrono>
#include <thread>

#include "mds/storage/lock_watch.h"
#include "mds/storage/shared_env.h"
#include "mds/storage/spc_dsc.h"

namespace mds::testing {

bool OpenedAgain(CTL_DSC* ctl, __db_env* broken) {
  for (int tick = 0; tick < 500; ++tick) {
    DB_ENV* now = mds::storage::EnvOf(ctl->storage->shared);
    if (now != broken && !mds::storage::EnvironmentBroken(now)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace mds::testing
