// The storage layer: the only code of the store that calls Berkeley DB.
//
// It opens and closes an instance's environment and its database files,
// hands out sequence numbers, mutexes, lockers, named locks and
// transactions, reads and writes records, and maps every Berkeley DB
// failure into the caller's feedback record (the store's code in RCode, the
// library's code in ICode, "SRet=%d %s" in IntTxt). A lock conflict
// (deadlock or lock not granted) is no failure here but warning 1 with
// WCode 480; the callers decide whether to retry, refuse or report.
//
// Callers above this layer never compare Berkeley DB's numbers: record
// access answers with a DbAnswer whose outcome names the case.
//
// The sequence operations, Ssm_MutexAlloc, Ssm_LockerIdGet and the free
// operations hand their code back without storing it in RCode (the
// library's code and text are recorded all the same); every other
// operation stores its code in RCode with the message lines.
#pragma once

#include <cstdint>
#include <span>

#include "mds/storage/storage_blocks.h"
#include "spi/mds_feedback.h"

struct CTL_DSC;

// --- Environment and files -------------------------------------------------

// Opens the environment the instance flags choose in the loc= directory; a
// shared transactional instance joins the environment another instance of
// this process has open there, and must bring its password (else 1001).
// First the instance takes its hold on the location (location_lock.h): a
// location another instance holds the other way answers 19. The epw= text
// is wiped however the open ends; on a failure the instance state is 10,
// no storage block is left and the hold is let go.
//
// With SSM_ENV_OPEN_HOLD_ALONE an open that is alone on the location (its
// hold is exclusive, or it is the only process attached to the shared
// environment and recovered it) stays alone until Ssm_EnvLetOthersIn:
// other processes, and other instances of this process, wait in their
// opens meanwhile (up to 30 seconds), so the opener can repair the store
// with nobody writing it.
constexpr uint32_t SSM_ENV_OPEN_HOLD_ALONE = 0x1;
int32_t Ssm_EnvOpen(CTL_DSC* ctl, MDS_FEEDBACK* fb, uint32_t options = 0);
// Whether the instance's open was alone on the location and still keeps
// everybody else out (an open with SSM_ENV_OPEN_HOLD_ALONE that has not
// let others in); false for a virtual instance.
bool Ssm_EnvHeldAlone(const CTL_DSC* ctl);
// Ends an open's hold-alone: others may join the environment now. Nothing
// when it holds none.
void Ssm_EnvLetOthersIn(CTL_DSC* ctl);
// Checkpoint and log archive (transactional), close, then the hold on the
// location goes. In discard mode (MDS_MODE_DISCARD), and in clean-up mode
// (MDS_MODE_CLEANUP) when the open made the environment, the environment's
// files (regions, registry, logs) and the lock file are removed, a shared
// environment's with the last instance of this process that holds it, and
// only while no other instance holds the location. Every step runs; the
// first failure is the answer.
int32_t Ssm_EnvClose(CTL_DSC* ctl, MDS_FEEDBACK* fb, uint32_t mode);
// Before a discard: makes the instance's hold on its location exclusive, so
// no instance can open the store while its files go. 0 (also for a virtual
// instance, which holds nothing on disk); 19 when another instance, of
// this process or another, holds the location: then nothing may be removed
// and the instance only ends.
int32_t Ssm_EnvHoldAlone(CTL_DSC* ctl, MDS_FEEDBACK* fb);
// For the discard that follows: removals of files outside the location
// that lie in another store's location (a folder at or above them holds an
// instance records file) are skipped and answered as done, so the discard
// of a copy takes away nothing of the original's. Files the store keeps
// elsewhere (a directory or data directory named at its create) go.
void Ssm_EnvKeepFilesOutside(CTL_DSC* ctl);
// `owner` becomes the database handle's application word; `directory` is the
// directory path (ending in '/'), ignored for files in memory. A virtual
// instance's file is a named in-memory database, made only with
// SSM_OPEN_CREATE, so it can be closed and opened again with its records.
int32_t Ssm_DbOpen(CTL_DSC* ctl, SPC_DBF* file, void* owner, uint32_t pageSize,
                   const char* directory, MDS_FEEDBACK* fb, uint32_t callerFlags);
// The handle is let go whatever the library answers (1054 on a failed
// close); a descriptor that is not open is left alone with 0.
int32_t Ssm_DbClose(CTL_DSC* ctl, SPC_DBF* file, MDS_FEEDBACK* fb);
// The same for a file closed in ordinary use (a table set's, when its last
// statement or query goes): one whose writes all run in transactions is
// closed without writing its pages, since the log holds every change and
// recovery or the next checkpoint writes them; any other is flushed as
// Ssm_DbClose flushes it.
int32_t Ssm_DbCloseUnflushed(CTL_DSC* ctl, SPC_DBF* file, MDS_FEEDBACK* fb);
// Removes a closed file (a virtual instance's by its name); one already
// gone counts as removed, an anonymous work file has nothing to remove. A
// failure answers 1015 with the file's name as detail; a file another
// handle still holds answers at once, never waits. After a drop has
// committed, the caller reports such a failure as a warning.
int32_t Ssm_DbRemove(CTL_DSC* ctl, SPC_DBF* file, const char* directory, MDS_FEEDBACK* fb);
// A checkpoint on a transactional instance; nothing otherwise. Pages that
// stay held for writing throughout its passes (their holders may wait for
// a lock the caller holds) make the library give it up: it is not taken,
// answers 1014 with EBUSY, and the instance's next Ssm_CheckpointIfDue
// takes it.
int32_t Ssm_Checkpoint(CTL_DSC* ctl, MDS_FEEDBACK* fb);
// The same for a caller whose answer a checkpoint given up that way must
// not change: it answers 0 then, and is taken later as above.
int32_t Ssm_CheckpointOrPutOff(CTL_DSC* ctl, MDS_FEEDBACK* fb);
// The same, but only when this process took none on the instance for
// kCheckpointDueMs: for the frequent ends of ordinary use (a statement's
// or query's release), which durability does not ask to flush, and which
// keep recovery short that way. One given up as above is put off, and
// stays due.
constexpr uint32_t kCheckpointDueMs = 60'000;
int32_t Ssm_CheckpointIfDue(CTL_DSC* ctl, MDS_FEEDBACK* fb);

// --- Sequences, mutexes, lockers, locks, transactions ----------------------

int32_t Ssm_SeqOpen(CTL_DSC* ctl, SPC_SEQ* seq, MDS_FEEDBACK* fb, uint32_t createFlag);
int32_t Ssm_SeqClose(CTL_DSC* ctl, SPC_SEQ* seq, MDS_FEEDBACK* fb);
int32_t Ssm_SeqRemove(CTL_DSC* ctl, SPC_SEQ* seq, MDS_FEEDBACK* fb);
int32_t Ssm_SeqGet(CTL_DSC* ctl, SPC_SEQ* seq, SPC_TXN* txn, uint32_t* value, MDS_FEEDBACK* fb);
// Ssm_SeqGet's answer to a failure other than an exhausted range; the
// return-code table has no row for it.
constexpr int32_t SSM_RET_SEQ_GET = 1061;

constexpr uint32_t SSM_MUTEX_PROCESS_ONLY = 0x1;
constexpr uint32_t SSM_MUTEX_QUIET = 0x1;
int32_t Ssm_MutexAlloc(CTL_DSC* ctl, SPC_MUTEX* mutex, MDS_FEEDBACK* fb, uint32_t flags);
int32_t Ssm_MutexFree(CTL_DSC* ctl, SPC_MUTEX mutex, MDS_FEEDBACK* fb);
// Quiet calls (SSM_MUTEX_QUIET) never touch `fb`, which may then be null.
int32_t Ssm_MutexLock(CTL_DSC* ctl, SPC_MUTEX mutex, MDS_FEEDBACK* fb, uint32_t flags);
int32_t Ssm_MutexUnlock(CTL_DSC* ctl, SPC_MUTEX mutex, MDS_FEEDBACK* fb, uint32_t flags);

int32_t Ssm_LockerIdGet(CTL_DSC* ctl, uint32_t* locker, MDS_FEEDBACK* fb);
int32_t Ssm_LockerIdFree(CTL_DSC* ctl, uint32_t locker, MDS_FEEDBACK* fb);
// A locker handed out before the instance's shared environment was opened
// again after a break: forgotten without the library, which let it go
// with that environment. Its id may stand for another locker of the
// current environment, which a plain free would let go.
void Ssm_LockerIdForgetRetired(CTL_DSC* ctl, uint32_t locker);
// The locker of a lock held for the whole life of an instance in write
// mode (its slot). On a transactional instance it is the locker of a
// transaction of the instance's own that never writes, which a recovery
// after the process dies rolls back, freeing the lock. Elsewhere it is a
// plain locker. One per instance: a second get before the free fails.
int32_t Ssm_LifeLockerGet(CTL_DSC* ctl, uint32_t* locker, MDS_FEEDBACK* fb);
int32_t Ssm_LifeLockerFree(CTL_DSC* ctl, uint32_t locker, MDS_FEEDBACK* fb);

constexpr uint32_t SSM_LOCK_NOWAIT = 0x1;
constexpr uint32_t SSM_LOCK_TIMED = 0x2;
constexpr uint32_t SSM_LOCK_RELEASE_OP = 0x2;
// A conflict answers warning 1 with WCode 480. A timed request (its
// timeout in microseconds) asks again without waiting until its time is
// up; with no time it waits for nothing.
int32_t Ssm_LockGet(CTL_DSC* ctl, SPC_LOCKREQ* req, MDS_FEEDBACK* fb, uint32_t flags);
int32_t Ssm_LockPut(CTL_DSC* ctl, SPC_LOCKREQ* req, MDS_FEEDBACK* fb, uint32_t flags);
// True when the lock is marked held but went with an environment that a
// process's death broke (the store was opened again under recovery since,
// or is about to be): its holder takes it again, with a locker of the
// current environment. Its put answers 0 without the library.
bool Ssm_LockStale(CTL_DSC* ctl, const SPC_LOCKREQ* req);

constexpr uint32_t SSM_TXN_ABORT = 0x1;
// Options 0x1, 0x2, 0x4: Berkeley DB's DB_TXN_NOSYNC, DB_TXN_NOWAIT,
// DB_READ_COMMITTED. On an instance without transactions the descriptor is
// only marked active. A transaction of an environment that a process's
// death broke is rolled back by the recovery: its abort answers 0, its
// commit fails, and it parents no new transaction.
int32_t Ssm_TxnBegin(CTL_DSC* ctl, SPC_TXN* txn, MDS_FEEDBACK* fb, uint32_t options);
// Commit, or abort with SSM_TXN_ABORT; the descriptor is inactive after
// either, also when the library refused.
int32_t Ssm_TxnEnd(CTL_DSC* ctl, SPC_TXN* txn, MDS_FEEDBACK* fb, uint32_t flags);

// ICode := code; IntTxt := "SRet=%d %s" with Berkeley DB's text, cut to 95.
void Ssm_SetDbError(int32_t code, MDS_FEEDBACK* fb);

// --- Record access -----------------------------------------------------------

namespace mds::storage {

enum class Outcome : uint8_t {
  kOk,
  kNotFound,     // no such key (or key/data pair)
  kKeyExists,    // a no-overwrite put met an existing key
  kDeadlock,     // lock conflict: the caller aborts and may retry
  kNotGranted,   // lock conflict on a no-wait request
  kBufferSmall,  // the value is larger than the caller's buffer
  kFailed,       // anything else
};

// What a record operation answered: the outcome and Berkeley DB's own code
// (0 on success), which the caller records with Ssm_SetDbError.
struct DbAnswer {
  Outcome outcome;
  int32_t code;
  bool ok() const { return outcome == Outcome::kOk; }
  bool lockConflict() const {
    return outcome == Outcome::kDeadlock || outcome == Outcome::kNotGranted;
  }
};

// What a library code recorded in ICode (by Ssm_SetDbError) stands for, so
// that callers above this layer tell a refused lock from a deadlock by
// name: the two differ between library versions.
Outcome OutcomeOfRecordedCode(int32_t icode);

enum class PutMode : uint8_t { kOverwrite, kNoOverwrite, kNoDupData };

// Reads the value of `key` into `value`; `*length` receives the stored
// value's length (also when it did not fit: kBufferSmall). A zero-length
// buffer asks only whether the key exists: kOk (with the stored length)
// when it does.
DbAnswer RecordGet(SPC_DBF* file, SPC_TXN* txn, std::span<const uint8_t> key,
                   std::span<uint8_t> value, uint32_t* length);
DbAnswer RecordPut(SPC_DBF* file, SPC_TXN* txn, std::span<const uint8_t> key,
                   std::span<const uint8_t> value, PutMode mode);
// Deletes `key` (every duplicate of it).
DbAnswer RecordDelete(SPC_DBF* file, SPC_TXN* txn, std::span<const uint8_t> key);

// A put or delete outside any transaction whose log record need not reach
// the disk before the next synced commit of the environment carries it
// there: on a file opened with auto-commit it runs in a transaction of its
// own that commits without syncing the log; on any other file it is the
// plain put or delete without a transaction. For records that a later
// commit makes count (a LOB's segments, named by a row of a unit of work
// still open): a crash before that commit may lose them, and loses with
// them only what nothing committed refers to. A put made for a unit of
// work names the unit's transaction descriptor (`unit`, active or not
// yet begun): the unit's next commit fails, and aborts it, when the put
// went into another generation of a shared environment than its
// transaction (a break lost what the log had not written out of it).
DbAnswer RecordPutUnsynced(SPC_DBF* file, std::span<const uint8_t> key,
                           std::span<const uint8_t> value, PutMode mode,
                           const SPC_TXN* unit = nullptr);
// A unit's descriptor goes (its session closes): the notes of the puts
// made for it go too.
void Ssm_ForgetUnitWrites(const SPC_TXN* unit);
// A delete made for a unit of work (`unit`, as for the put) runs only in
// the generation its puts went into: one given up may have lost the
// segments with the numbers it handed out, which the generation opened
// again may have given to another unit's. Else it answers DB_RUNRECOVERY
// and the record stays.
// A record the unit put into a generation given up since, and did not
// commit, answers kNotFound: its number may have gone out again, in the
// generation opened again, to another unit's record, which stays.
DbAnswer RecordDeleteUnsynced(SPC_DBF* file, std::span<const uint8_t> key,
                              const SPC_TXN* unit = nullptr);
// False when the unit put `key` into `file` unsynced in a generation
// given up since and has not committed since: the number is not the
// unit's any more, and what it names now is not to be read or deleted
// for it.
bool UnsyncedPutStillOurs(SPC_DBF* file, std::span<const uint8_t> key, const SPC_TXN* unit);

// A cursor over one file, closed by its destructor. A cursor opened in a
// transaction is closed before the transaction ends.
enum class CursorMove : uint8_t {
  kFirst, kLast, kNext, kPrev, kNextDup, kNextNoDup,
  kSet,         // exactly the given key
  kSetRange,    // the smallest key >= the given key
  kGetBoth,     // exactly the given key and value (duplicates)
  kCurrent,
};

// How a cursor reads: with the transaction's isolation, or releasing its
// read locks as it moves on (read-committed). A read-ahead cursor is a
// read-committed one that Next() walks forward a buffer of records at a
// time (see Next).
enum class CursorMode : uint8_t { kDefault, kReadCommitted, kReadCommittedAhead };
// A read that will be followed by a write at the same place takes the
// write lock at once.
enum class CursorLock : uint8_t { kRead, kWrite };

class Cursor {
 public:
  Cursor() = default;
  ~Cursor();
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;

  DbAnswer Open(SPC_DBF* file, SPC_TXN* txn, CursorMode mode = CursorMode::kDefault);
  // `key` is the key buffer: for kSet, kSetRange and kGetBoth the whole
  // span is the key to look for (and `value` the value, for kGetBoth); the
  // key found by kSetRange and by the moves replaces it, so it must hold
  // the longest key. An empty `value` reads no value (`*valueLength` 0).
  // `*keyLength` and `*valueLength` receive the stored lengths; either
  // pointer may be null.
  DbAnswer Get(CursorMove move, std::span<uint8_t> key, uint32_t* keyLength,
               std::span<uint8_t> value, uint32_t* valueLength,
               CursorLock lock = CursorLock::kRead);
  // The next record, as Get(kNext) reads it and with its answers. A
  // read-ahead cursor takes the records from a buffer that one library
  // call fills with as many records as fit, each committed when that call
  // read it; a record that does not fit the buffer is read alone. A Get
  // drops what was read ahead: the library's cursor stands on the last
  // record of the buffer, so a read-ahead cursor walks by Next only.
  // With `where`, a record taken from the buffer is not copied: *where
  // points at it there, valid until the cursor's next call; a record read
  // otherwise is copied into `value`, and *where points at `value`.
  DbAnswer Next(std::span<uint8_t> key, std::span<uint8_t> value, uint32_t* valueLength,
                const uint8_t** where = nullptr);
  DbAnswer PutCurrent(std::span<const uint8_t> value);
  DbAnswer DeleteCurrent();
  DbAnswer Close();
  bool isOpen() const { return cursor_ != nullptr; }

 private:
  DbAnswer Move(uint32_t flags, std::span<uint8_t> key, uint32_t* keyLength, bool keyGiven,
                std::span<uint8_t> value, uint32_t* valueLength, bool valueGiven);
  DbAnswer FillAhead();

  void* cursor_ = nullptr;  // DBC*
  // Read-ahead: the buffer (null when the cursor reads a record a call,
  // also when there was no room for it), its size, and the position of
  // the next record's entry in it (null when nothing is left).
  uint8_t* ahead_ = nullptr;
  uint32_t aheadSize_ = 0;
  void* aheadAt_ = nullptr;
};

}  // namespace mds::storage
