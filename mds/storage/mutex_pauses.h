// How long a thread of the library pauses while it waits for a mutex of the
// environment's regions.
//
// The library's mutexes between processes are test-and-set words
// (cmake/berkeley_db.cmake): a waiter tries the word, pauses and tries
// again, doubling its pause from 1 ms up to 25 ms, and each round it
// checks whether the environment was marked for recovery, so a waiter on a
// mutex whose holder died gives up instead of waiting for ever. Pauses of
// whole milliseconds let a mutex that is free again stand idle while its
// waiters sleep: eight threads or processes on one store then get half
// the work done. The store's own pause function, installed for the whole
// process when the library loads, keeps the library's rounds but cuts each
// pause of less than a second to a twentieth (50 microseconds to 1.25 ms);
// pauses of a second or more (waits for a region that another process is
// making) and plain yields stay as the library asks.
#pragma once

#include <chrono>

namespace mds::storage {

// The pause taken for the library's request of `seconds` and
// `microseconds`; zero means a plain yield of the processor.
std::chrono::microseconds MutexPause(unsigned long seconds, unsigned long microseconds);

}  // namespace mds::storage
