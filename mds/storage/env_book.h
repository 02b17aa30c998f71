// What an instance holds in its environment, and how it goes on in the
// environment that replaces a broken one.
//
// A shared environment broken by a process that died is given up and
// opened again under recovery by the lock watcher (shared_env.h): a new
// handle, one generation more. The instances of the process go on in it.
// The first storage call of an instance that finds its generation behind
// (CurrentEnv) opens the instance's files and sequences again in the new
// handle, in place, so the blocks above keep their descriptors; an
// in-memory work file comes back empty. What a request held in the old
// handle stays there, and the old handle answers DB_RUNRECOVERY to it:
// a unit of work open across the break fails at its next request, and
// the caller's next unit runs. Releases of what the old handle held
// (aborts, lock puts, locker frees, closes) answer success without the
// library: the recovery let it all go. Lockers and transactions of an
// older generation are never used in the new handle, where their ids may
// have been handed out again. The layers above take their long-lived
// locks again when Ssm_LockStale says so.
//
// The book lists the instance's open files (with what their open was
// given), its open sequences, its mutexes and the lockers and transactions
// it handed out in the current generation. Private to mds/storage; safe from any
// number of threads (a std::mutex per instance).
#pragma once

#include <db.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "mds/storage/ctl_dsc.h"
#include "mds/storage/storage_blocks.h"

struct SPC_DSC;

namespace mds::storage {

class EnvBook {
 public:
  // A locker or transaction id as the book knows it.
  enum class Id : uint8_t { kCurrent, kRetired, kUnknown };

  uint32_t generation() const;

  void NoteFile(SPC_DBF* file, void* owner, uint32_t pageSize, const char* directory,
                uint32_t callerFlags);
  void ForgetFile(SPC_DBF* file);
  void NoteSequence(SPC_SEQ* seq);
  void ForgetSequence(SPC_SEQ* seq);
  // The instance's mutexes (mutex.cpp): those still noted when the
  // environment closes are freed with it, as the library freed its own.
  void NoteMutex(std::mutex* mutex);
  void ForgetMutex(std::mutex* mutex);
  void FreeMutexes();
  void NoteId(uint32_t id);
  // The id's state, and a current one forgotten.
  Id ForgetId(uint32_t id);
  // The same for an id handed out under `generation`: an environment
  // opened again after a break hands out ids anew, so an id of the one
  // given up may stand for another one of the current.
  Id ForgetIdOf(uint32_t id, uint32_t generation);
  // An id known to be of a generation given up.
  void ForgetRetiredId(uint32_t id);
  Id StateOf(uint32_t id);

  // Takes the instance over into the current handle of its shared
  // environment (under the book's mutex); 0, or DB_RUNRECOVERY while that
  // handle is broken.
  int TakeOver(CTL_DSC* ctl, SPC_DSC* spc);
  // An instance opened on a shared environment starts in its generation.
  void Start(uint32_t generation) { generation_.store(generation); }

 private:
  struct OpenFile {
    SPC_DBF* file;
    void* owner;
    uint32_t pageSize;
    std::string directory;
    uint32_t callerFlags;
  };
  mutable std::mutex mutex_;
  std::atomic<uint32_t> generation_{0};  // written under mutex_
  std::vector<OpenFile> files_;      // guarded by mutex_
  std::vector<SPC_SEQ*> sequences_;  // guarded by mutex_
  std::vector<std::mutex*> mutexes_;  // guarded by mutex_
  std::vector<uint32_t> ids_;        // guarded by mutex_
  std::vector<uint32_t> retired_;    // guarded by mutex_
};

// The instance's environment handle, taken over into the shared
// environment's current one first when it was opened again; null with
// DB_RUNRECOVERY in *error while that one is broken (and with 0 when the
// instance has no environment).
DB_ENV* CurrentEnv(CTL_DSC* ctl, SPC_DSC* spc, int* error);

// The instance's generation: 0 for an environment of its own.
uint32_t GenerationOfInstance(const SPC_DSC* spc);

// The counts of a file or sequence that did not open again (db_file.cpp,
// sequence.cpp).
void CountClosedFile(CTL_DSC* ctl, SPC_DSC* spc, SPC_DBF* file);
void CountClosedSequence(CTL_DSC* ctl, SPC_DSC* spc);

}  // namespace mds::storage
