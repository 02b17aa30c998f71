#include "mds/storage/locker_reserve.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace mds::storage {
namespace {

struct Reserve {
  DB_ENV* env;
  u_int32_t locker;  // 0 while the environment holds none
};

struct Reserves {
  std::mutex mutex;
  std::vector<Reserve> entries;  // guarded by mutex
};

Reserves& TheReserves() {
  static Reserves* reserves = new Reserves;  // used until the process ends
  return *reserves;
}

Reserve* Find(Reserves& r, DB_ENV* env) {
  auto it = std::find_if(r.entries.begin(), r.entries.end(),
                         [env](const Reserve& e) { return e.env == env; });
  return it != r.entries.end() ? &*it : nullptr;
}

u_int32_t NewLocker(DB_ENV* env) {
  u_int32_t id = 0;
  return env->lock_id(env, &id) == 0 ? id : 0;
}

}  // namespace

void ReserveLocker(DB_ENV* env) {
  Reserves& r = TheReserves();
  std::lock_guard<std::mutex> lock(r.mutex);
  if (Find(r, env) != nullptr) return;
  r.entries.push_back(Reserve{env, NewLocker(env)});
}

void ReleaseLockerReserve(DB_ENV* env) {
  Reserves& r = TheReserves();
  std::lock_guard<std::mutex> lock(r.mutex);
  Reserve* e = Find(r, env);
  if (e == nullptr) return;
  if (e->locker != 0) env->lock_id_free(env, e->locker);
  *e = r.entries.back();
  r.entries.pop_back();
}

bool RoomForInMemoryFile(DB_ENV* env) {
  // The handle's locker, the one its close takes, and one for a thread
  // that takes a locker between this look and the open.
  constexpr u_int32_t kLockersNeeded = 3;
  DB_LOCK_STAT* stat = nullptr;
  if (env->lock_stat(env, &stat, 0) != 0 || stat == nullptr) return true;  // the open will tell
  const bool room = stat->st_nlockers + kLockersNeeded <= stat->st_maxlockers;
  std::free(stat);
  return room;
}

void LockReservesForFork() { TheReserves().mutex.lock(); }

void UnlockReservesAfterFork() { TheReserves().mutex.unlock(); }

int CloseInMemoryDb(DB_ENV* env, DB* db) {
  Reserves& r = TheReserves();
  std::lock_guard<std::mutex> lock(r.mutex);
  Reserve* e = Find(r, env);
  if (e != nullptr && e->locker == 0) e->locker = NewLocker(env);
  if (e != nullptr && e->locker != 0) {
    env->lock_id_free(env, e->locker);
    e->locker = 0;
  }
  const int rc = db->close(db, 0);
  if (e != nullptr) e->locker = NewLocker(env);
  return rc;
}

}  // namespace mds::storage
