// The lock-conflict seam of the record operations: RecordGet, RecordPut,
// RecordDelete and Cursor::Get, PutCurrent and DeleteCurrent ask it before
// they call the library, so a test can make them meet a deadlock or a
// refused lock where no second transaction could cause one (the header
// record, the cache loads, the positioned writes of a store without
// transactions).
//
// Private to mds/storage; armed and cleared through fault_seams.h. Unarmed
// it is one relaxed load.
#pragma once

#include <atomic>

namespace mds::storage {
namespace detail {

extern std::atomic<bool> recordFaultsArmed;
// DB_LOCK_DEADLOCK or DB_LOCK_NOTGRANTED when an armed fault trips, else 0.
int TripRecordConflict();

}  // namespace detail

// 0, or the Berkeley DB answer the record operation is to give instead of
// calling the library.
inline int InjectedRecordConflict() {
  return detail::recordFaultsArmed.load(std::memory_order_relaxed) ? detail::TripRecordConflict()
                                                                   : 0;
}

}  // namespace mds::storage
