// The process lock and the eight slot locks of a store instance: named
// Berkeley DB locks, held under the instance's own locker for the whole
// life of the instance and never waited for.
//
// Every instance takes the process lock, in read mode when shared and in
// write mode otherwise; a shared instance also takes the first free of the
// eight slot locks, which is what limits the instances of one shared
// environment to eight. The names are the SHA-256 digests of fixed texts,
// the same in every process, so the locks meet wherever the environment is
// shared.
//
// Callers: MDS_Initialize takes them after the instance mutex and locker;
// Mds_Terminate releases them before the environment closes.
#pragma once

#include <cstdint>

#include "mds/directory/dir_answers.h"
#include "mds/storage/ctl_dsc.h"
#include "spi/mds_feedback.h"

namespace mds::instance {

constexpr int kSlotLocks = 8;

// The digest of "vumproc+dd00.mds".
SPC_LOCKNAME ProcessLockName();
// The digest of "vumrefid%-2.2d" formed with `slot` (1 to 8).
SPC_LOCKNAME SlotLockName(int slot);

// 0 with CTL_PROCESS_LOCK set and state 4; 19 when another instance holds
// the lock the other way; a storage code otherwise.
int32_t TakeProcessLock(CTL_DSC* ctl, MDS_FEEDBACK* fb);

// Shared instances: the lowest free slot, its index (0 to 7) in slotIndex
// and CTL_SLOT_LOCK set, the refusals met on the way cleared from the
// record. 20 when all eight are held; a storage code otherwise.
int32_t TakeSlotLock(CTL_DSC* ctl, MDS_FEEDBACK* fb);

// After a process's death broke the shared store and it was opened again
// under recovery, the instance's locks went with the old environment: its
// locker, process lock and slot lock (the same slot when it is still free)
// are taken again in the new one. Nothing happens when nothing moved, or
// while the store is not open again yet (the next call tries again).
// Called by the session calls (session_call.h) and the administration
// requests.
void RetakeLocksAfterBreak(CTL_DSC* ctl);

// Releases the slot and the process lock that are held and clears their
// flags, then frees the locker and the instance mutex. Every release runs;
// each answer is noted in `steps`.
void ReleaseLocks(CTL_DSC* ctl, mds::directory::FirstAnswer& steps);

}  // namespace mds::instance
