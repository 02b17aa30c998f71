// Marks of the processes attached to a shared environment, by which the
// living tell a process that died from one that ended.
//
// Each attached process holds a slot of the location's lock file
// ("ebds.lck"): a lock on one byte of the slot range, and that byte's
// content set to kAttached while it is attached. It clears the byte before
// it lets the lock go when it ends, but the kernel lets the lock go
// however the process ends. A slot whose byte says attached and whose lock
// is free therefore belongs to a process that died while attached to the
// regions, perhaps holding one of their mutexes, latches or locks where
// no check of the library's can see it (inside an open or a close, or on
// a thread of its own): the regions must be recovered. The first process
// to find such a slot clears it, so each death is acted on once.
//
// Locks are open-file-description locks; the byte's content is read and
// written with pread and pwrite and is only ever changed by the holder of
// the slot's lock.
#pragma once

namespace mds::storage {

// The byte range of the slots in the lock file, after the bytes of the
// location's hold, the opens' turn and the attach mark.
constexpr long kLifeSlotFirstByte = 64;
constexpr int kLifeSlots = 64;

// Takes a free slot on the lock file `fd` and marks it attached: the slot,
// or -1 when none is free (the process's death then goes unseen, as
// before slots existed). A slot whose holder died is taken only by an
// opener that is `alone` (it recovers the regions): it clears every such
// slot first. One that joins leaves them for the living to act on.
int TakeLifeSlot(int fd, bool alone);

// Clears the slot's mark: the process ends, or lets the regions go, in
// order. The lock goes with the file's close.
void ClearLifeSlot(int fd, int slot);

// Slots of processes that died while attached, each cleared as it is
// found: how many there were. `fd` must be an open file description of
// the lock file that holds no slot (its own would look free to it).
int ClearSlotsOfTheDead(int fd);

}  // namespace mds::storage
