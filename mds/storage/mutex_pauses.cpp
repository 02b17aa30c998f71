#include "mds/storage/mutex_pauses.h"

#include <db.h>
#include <sched.h>
#include <time.h>

namespace mds::storage {
namespace {

constexpr unsigned long kShortPauseDivisor = 20;

// The library's pause function (db_env_set_func_yield).
int Pause(u_long seconds, u_long microseconds) {
  const std::chrono::microseconds pause = MutexPause(seconds, microseconds);
  if (pause.count() == 0) {
    sched_yield();
    return 0;
  }
  timespec span{};
  span.tv_sec = static_cast<time_t>(pause.count() / 1'000'000);
  span.tv_nsec = static_cast<long>(pause.count() % 1'000'000) * 1000;
  nanosleep(&span, nullptr);  // a pause cut short by a signal is only shorter
  return 0;
}

const bool pauseInstalled = db_env_set_func_yield(&Pause) == 0;

}  // namespace

std::chrono::microseconds MutexPause(unsigned long seconds, unsigned long microseconds) {
  if (seconds != 0) return std::chrono::seconds(seconds) + std::chrono::microseconds(microseconds);
  return std::chrono::microseconds(microseconds / kShortPauseDivisor);
}

}  // namespace mds::storage
