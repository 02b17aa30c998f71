#include "mds/storage/env_book.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "mds/storage/env_handle.h"
#include "mds/storage/handle_open.h"
#include "mds/storage/lock_watch.h"
#include "mds/storage/shared_env.h"
#include "mds/storage/spc_dsc.h"
#include "spi/crt_alloc.h"
#include "spi/feedback.h"

namespace mds::storage {
namespace {

// How long a request waits for a broken shared environment to be opened
// again before it answers DB_RUNRECOVERY: within the longest a request
// should ever wait.
constexpr auto kReviveWaitOfARequest = std::chrono::seconds(8);

template <typename T, typename Pred>
void EraseIf(std::vector<T>& v, Pred pred) {
  v.erase(std::remove_if(v.begin(), v.end(), pred), v.end());
}

}  // namespace

uint32_t EnvBook::generation() const { return generation_.load(std::memory_order_acquire); }

void EnvBook::NoteFile(SPC_DBF* file, void* owner, uint32_t pageSize, const char* directory,
                       uint32_t callerFlags) {
  std::lock_guard<std::mutex> lock(mutex_);
  files_.push_back({file, owner, pageSize, directory != nullptr ? directory : "", callerFlags});
}

void EnvBook::ForgetFile(SPC_DBF* file) {
  std::lock_guard<std::mutex> lock(mutex_);
  EraseIf(files_, [file](const OpenFile& f) { return f.file == file; });
}

void EnvBook::NoteSequence(SPC_SEQ* seq) {
  std::lock_guard<std::mutex> lock(mutex_);
  sequences_.push_back(seq);
}

void EnvBook::ForgetSequence(SPC_SEQ* seq) {
  std::lock_guard<std::mutex> lock(mutex_);
  EraseIf(sequences_, [seq](const SPC_SEQ* s) { return s == seq; });
}

void EnvBook::NoteMutex(std::mutex* mutex) {
  std::lock_guard<std::mutex> lock(mutex_);
  mutexes_.push_back(mutex);
}

void EnvBook::ForgetMutex(std::mutex* mutex) {
  std::lock_guard<std::mutex> lock(mutex_);
  EraseIf(mutexes_, [mutex](const std::mutex* m) { return m == mutex; });
}

void EnvBook::FreeMutexes() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (std::mutex* m : mutexes_) {
    m->~mutex();
    spi::CrtFree(m);
  }
  mutexes_.clear();
}

void EnvBook::NoteId(uint32_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  ids_.push_back(id);
}

EnvBook::Id EnvBook::ForgetId(uint32_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (auto it = std::find(ids_.begin(), ids_.end(), id); it != ids_.end()) {
    *it = ids_.back();
    ids_.pop_back();
    return Id::kCurrent;
  }
  if (auto it = std::find(retired_.begin(), retired_.end(), id); it != retired_.end()) {
    *it = retired_.back();
    retired_.pop_back();
    return Id::kRetired;
  }
  return Id::kUnknown;
}

EnvBook::Id EnvBook::ForgetIdOf(uint32_t id, uint32_t generation) {
  std::lock_guard<std::mutex> lock(mutex_);
  const bool current = generation == generation_.load(std::memory_order_relaxed);
  EraseIf(current ? ids_ : retired_, [id](uint32_t listed) { return listed == id; });
  // An id of a generation given up is the recovery's, listed or not.
  return current ? Id::kCurrent : Id::kRetired;
}

void EnvBook::ForgetRetiredId(uint32_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  EraseIf(retired_, [id](uint32_t listed) { return listed == id; });
}

EnvBook::Id EnvBook::StateOf(uint32_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (std::find(ids_.begin(), ids_.end(), id) != ids_.end()) return Id::kCurrent;
  if (std::find(retired_.begin(), retired_.end(), id) != retired_.end()) return Id::kRetired;
  return Id::kUnknown;
}

namespace {

// Whether a library answer to an open in the environment opened again
// may pass (a lock another process's open or recovery held, the new
// environment broken again meanwhile): the take-over tries again at the
// instance's next request. Any other answer means the file or sequence is
// not there any more (made by a unit of work the recovery rolled back).
bool PassingAnswer(int code) {
  return code == DB_LOCK_DEADLOCK || code == DB_LOCK_NOTGRANTED || code == DB_RUNRECOVERY ||
         code == EAGAIN || code == EBUSY || code == ENOMEM || code == DB_REP_HANDLE_DEAD;
}

}  // namespace

int EnvBook::TakeOver(CTL_DSC* ctl, SPC_DSC* spc) {
  std::lock_guard<std::mutex> lock(mutex_);
  DB_ENV* env = EnvOf(spc->shared);
  const uint32_t current = EnvironmentGeneration(env);
  if (generation_.load(std::memory_order_relaxed) == current) return 0;
  EnvCall call(env);
  if (!call.entered()) return DB_RUNRECOVERY;
  std::atomic_ref<DB_ENV*>(spc->env).store(env, std::memory_order_release);
  // Each old handle stays with the environment given up; until its file
  // is open in the new one, requests on it are answered DB_RUNRECOVERY by
  // the old handle. A file the recovery took away (made by a unit of work
  // that never committed) or a sequence that no longer opens is closed
  // for good: its owner's close finds nothing open. One that does not
  // open for a passing reason keeps the instance behind the generation,
  // and the next request takes over what is still left: no file, and so
  // no sequence kept in one, is ever left in the environment given up.
  int passing = 0;
  EraseIf(files_, [&](const OpenFile& f) {
    if (f.file->db != nullptr && f.file->db->dbenv == env) return false;  // taken over already
    const uint32_t flags = f.file->flags;
    MDS_FEEDBACK scratch = spi::PrivateFeedback();
    if (OpenFileHandle(ctl, spc, f.file, f.owner, f.pageSize, f.directory.c_str(), &scratch,
                       f.callerFlags, /*takeOver=*/true) == MDS_RET_OK) {
      return false;
    }
    if (PassingAnswer(scratch.ICode)) {
      f.file->flags = flags;
      if (passing == 0) passing = scratch.ICode;
      return false;
    }
    f.file->db = nullptr;
    CountClosedFile(ctl, spc, f.file);
    return true;
  });
  EraseIf(sequences_, [&](SPC_SEQ* seq) {
    if (seq->seq != nullptr && seq->seq->seq_dbp->dbenv == env) return false;
    // The sequence file first: a sequence waits for it.
    if (passing != 0) return false;
    DB_SEQUENCE* old = seq->seq;
    seq->seq = nullptr;
    MDS_FEEDBACK scratch = spi::PrivateFeedback();
    const int32_t rc = OpenSequenceHandle(ctl, spc, seq, &scratch, /*create=*/false);
    if (rc == MDS_RET_OK) {
      KeepAbandonedSequence(old);
      return false;
    }
    if (PassingAnswer(scratch.ICode)) {
      seq->seq = old;
      passing = scratch.ICode;
      return false;
    }
    KeepAbandonedSequence(old);
    CountClosedSequence(ctl, spc);
    return true;
  });
  if (passing != 0) return passing;
  retired_.insert(retired_.end(), ids_.begin(), ids_.end());
  ids_.clear();
  generation_.store(current, std::memory_order_release);
  return 0;
}

DB_ENV* CurrentEnv(CTL_DSC* ctl, SPC_DSC* spc, int* error) {
  *error = 0;
  if (spc == nullptr) return nullptr;
  // A shared environment is opened again by the watcher within moments of
  // its break (the recovery's time): a request waits for it, so that the
  // caller's next unit of work runs rather than fails.
  // The clock is read only once it is broken.
  if (spc->shared != nullptr && EnvironmentBroken(EnvOf(spc->shared))) {
    const auto end = std::chrono::steady_clock::now() + kReviveWaitOfARequest;
    while (EnvironmentBroken(EnvOf(spc->shared)) && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  if (spc->shared != nullptr && spc->book->generation() != GenerationOf(spc->shared)) {
    if ((*error = spc->book->TakeOver(ctl, spc)) != 0) return nullptr;
  }
  DB_ENV* env = EnvOfInstance(ctl);
  if (env != nullptr && EnvironmentBroken(env)) {
    *error = DB_RUNRECOVERY;
    return nullptr;
  }
  return env;
}

uint32_t GenerationOfInstance(const SPC_DSC* spc) {
  return spc != nullptr && spc->book != nullptr ? spc->book->generation() : 0;
}

}  // namespace mds::storage
