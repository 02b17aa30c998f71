// The hold of an instance on its store location, against every other
// instance of this process or another: a lock on the lock file
// "ebds.lck" in the location (its first byte), taken before the
// environment opens and let go after it closes.
//
// Instances with an environment of their own (private, and shared without
// transactions) hold it exclusively: two of them on one location would both
// run recovery and write one store through separate caches. Shared
// transactional instances, which meet in one environment and its lock
// table, hold it shared. Virtual instances keep nothing on disk and take
// none.
//
// The locks are open-file-description locks (F_OFD_SETLK): they belong to
// an open file description, so two opens in one process exclude each other
// as two processes do, and a shared hold made exclusive either converts or
// stays as it was (flock drops the shared hold before it tries, so a
// refused conversion would leave the location unheld). A lock file is removed
// only under an exclusive hold, and a taker checks that the file it locked
// is still the one the location names, so a removal never leaves two
// holders on two files.
//
// A hold belongs to the process that took it. The lock file is opened
// close-on-exec, so a program started from the process holds nothing; a
// child made by fork without exec lets every inherited hold go at once
// (ReleaseHoldsInChild, from the fork handlers), so it never keeps a
// location held after its parent let it go.
//
// Private to mds/storage: Ssm_EnvOpen, Ssm_EnvClose and Ssm_EnvHoldAlone use
// it.
#pragma once

#include <cstdint>

#include "spi/mds_feedback.h"

namespace mds::storage {

constexpr char kLocationLockFile[] = "ebds.lck";
// The byte of the lock file that the hold locks; the opens of the shared
// environment take turns on the next one, and a process attached to it
// marks itself on the one after (env_attach.h).
constexpr long kLocationHoldByte = 0;
constexpr long kFailureCheckByte = 1;
constexpr long kEnvAttachByte = 2;

enum class LocationHold : uint8_t { kShared, kExclusive };

struct LocationLock {
  bool held;      // fd is open and locked
  bool madeFile;  // this holder created the lock file
  int fd;
  int owner;      // the process that took the hold; another one's hold is not its to use
};

// Takes the hold without waiting: 0; 19 when another instance holds the
// location the other way (or exclusively); 1012 with the system's code and
// text when the lock file cannot be made or opened.
int32_t LockLocation(const char* location, LocationHold hold, MDS_FEEDBACK* fb,
                     LocationLock* lock);

// Makes a held lock exclusive without waiting: true when no other instance
// holds the location; after false the hold is as it was.
bool HoldAlone(LocationLock* lock);

// Opens the lock file of `location` (a directory path, with or without
// its closing '/'), read-write and close-on-exec, without locking it: a
// descriptor of an open file description of its own, or -1 with errno.
int OpenLockFile(const char* location);

// Lets the hold go; with `removeFile` (and an exclusive hold) the lock file
// is removed first. 0, or errno of a failed removal.
int UnlockLocation(const char* location, LocationLock* lock, bool removeFile);

// The fork handlers' part: the process's holds stay as they are while a
// fork copies them (PrepareHoldsForFork, then ResumeHoldsAfterFork in the
// parent), and the child closes its copies of their files
// (ReleaseHoldsInChild), so only the parent holds them.
void PrepareHoldsForFork();
void ResumeHoldsAfterFork();
void ReleaseHoldsInChild();

// Another lock on a lock file held for as long as the process uses the
// location (env_attach.h): the child of a fork closes its copy with the
// holds' (NoteHeldLockFile), until the holder closes it (ForgetHeldLockFile).
void NoteHeldLockFile(int fd);
void ForgetHeldLockFile(int fd);

// For the tests: a hook run between the lock file's open and its lock,
// where another holder may remove the file. Null: none.
using LockWindowHook = void (*)(const char* path);
void SetLockWindowHookForTesting(LockWindowHook hook);

}  // namespace mds::storage
