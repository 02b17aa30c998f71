// A locker held back for the close of in-memory files.
//
// Closing an in-memory file takes a locker of the library's own for the
// file's removal. With the lock table full the library goes on with a
// locker it never got and crashes in its free; a full table is reached by
// an application's own work (each live in-memory file holds a locker), so
// the store must survive it. Every open environment keeps one locker in
// reserve and lets it go just for such a close, under one mutex of the
// process, then takes it back when the table has room again.
#pragma once

#include <db.h>

namespace mds::storage {

// Takes the environment's reserve; called once the environment is open.
// An environment that gets none (table already full) tries again at its
// next in-memory close.
void ReserveLocker(DB_ENV* env);
// Gives the reserve back; called before the environment is closed.
void ReleaseLockerReserve(DB_ENV* env);
// True when the environment's lock table has room for the lockers an
// in-memory file takes (its handle's, and one for its close) beside the
// reserve. An open that finds no room fails inside the library and leaks
// what it had made, so it is not tried.
bool RoomForInMemoryFile(DB_ENV* env);
// Fork handlers: the reserves' mutex is held across a fork, so the child
// finds it free.
void LockReservesForFork();
void UnlockReservesAfterFork();
// Closes an in-memory file (whatever its open answered) with the
// environment's reserve let go for the close. Answers what close answers.
int CloseInMemoryDb(DB_ENV* env, DB* db);

}  // namespace mds::storage
