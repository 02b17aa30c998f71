// Database files: open (on disk, named in memory for a virtual instance, or
// anonymous in memory), close and remove, each counted in the storage block.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <thread>

#include "mds/storage/db_error.h"
#include "mds/storage/env_book.h"
#include "mds/storage/file_choice.h"
#include "mds/storage/folder_owner.h"
#include "mds/storage/handle_open.h"
#include "mds/storage/library_messages.h"
#include "mds/storage/lock_watch.h"
#include "mds/storage/locker_reserve.h"
#include "mds/storage/page_guard.h"
#include "mds/storage/spc_dsc.h"
#include "mds/storage/storage.h"
#include "mds/storage/store_location.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

namespace mds::storage {
namespace {

// Opens that met a file another process was extending are tried this many
// times in all, waiting 1, 2, 4 ... up to 32 ms between (about 0.4 s).
constexpr int kTornSizeAttempts = 16;

// True when `directory` lies outside `location` in the location of another
// store.
bool InAnotherStore(const char* directory, const char* location) {
  const std::string_view dir(directory);
  return !dir.starts_with(location) && !StoreLocationOf(dir).empty();
}

constexpr std::size_t kMaxPath = 280;  // directory path and file name

bool IsVirtual(const CTL_DSC* ctl) { return (ctl->flags & CTL_VIRTUAL) != 0; }

// The descriptor's file name, or an empty view when it is not terminated
// inside its field.
std::string_view FileName(const SPC_DBF* file) {
  const void* end = memchr(file->fileName, '\0', sizeof file->fileName);
  if (end == nullptr) return {};
  return {file->fileName, static_cast<std::size_t>(static_cast<const char*>(end) - file->fileName)};
}

// The name the library gets for the file `name` in `directory`: relative
// to the environment's home when the directory lies inside it, else the
// whole path. The library's log records a file by the name it was opened
// with, and recovery opens the files the log names: a copy of the store
// must recover its own files, never the ones at the place it was copied
// from. False when the name does not fit.
bool LibraryPath(DB_ENV* env, const char* directory, std::string_view name,
                 char (&path)[kMaxPath + 1]) {
  std::string_view dir = directory != nullptr ? directory : "";
  const char* home = nullptr;
  if (env->get_home(env, &home) == 0 && home != nullptr) {
    std::string_view h(home);
    if (!h.empty() && dir.starts_with(h) &&
        (h.ends_with('/') || dir.size() == h.size() || dir[h.size()] == '/')) {
      dir.remove_prefix(h.size());
      if (dir.starts_with('/')) dir.remove_prefix(1);
    }
  }
  const int n = std::snprintf(path, sizeof path, "%.*s%.*s", static_cast<int>(dir.size()),
                              dir.data(), static_cast<int>(name.size()), name.data());
  return n >= 0 && static_cast<std::size_t>(n) <= kMaxPath;
}

// Counts a file in or out under the storage mutex.
void CountFile(CTL_DSC* ctl, SPC_DSC* spc, SPC_DBF* file, bool opened) {
  Ssm_MutexLock(ctl, spc->mutex, nullptr, SSM_MUTEX_QUIET);
  if (opened) {
    ++spc->openFiles;
    spc->state = SPC_STATE_FILES;
    if (file->kind == SPC_DBF_KIND_DIRECTORY && file->number == 1) spc->sequenceFile = file;
  } else {
    if (spc->openFiles != 0 && --spc->openFiles == 0) spc->state = SPC_STATE_IDLE;
    if (spc->sequenceFile == file) spc->sequenceFile = nullptr;
  }
  Ssm_MutexUnlock(ctl, spc->mutex, nullptr, SSM_MUTEX_QUIET);
}

}  // namespace

void CountClosedFile(CTL_DSC* ctl, SPC_DSC* spc, SPC_DBF* file) {
  CountFile(ctl, spc, file, /*opened=*/false);
}

}  // namespace mds::storage

using namespace mds::storage;

namespace mds::storage {

int32_t OpenFileHandle(CTL_DSC* ctl, SPC_DSC* spc, SPC_DBF* file, void* owner, uint32_t pageSize,
                       const char* directory, MDS_FEEDBACK* fb, uint32_t callerFlags,
                       bool takeOver) {
  // Where the file lives: anonymous in memory, named in memory (virtual
  // instance: the file name is the database's name) or on disk.
  const bool anonymous = (callerFlags & SSM_OPEN_IN_MEMORY) != 0;
  const bool inMemory = anonymous || IsVirtual(ctl);
  const bool create = (callerFlags & SSM_OPEN_CREATE) != 0 && !takeOver;
  const std::string_view name = FileName(file);
  char path[kMaxPath + 1];
  const char* fileArg = nullptr;
  const char* dbName = nullptr;
  uint32_t openFlags = DB_THREAD;
  if (anonymous) {
    openFlags |= DB_CREATE | DB_EXCL;
  } else {
    if (name.empty()) return spi::Fail(fb, MDS_RET_SSM_DBFOPN, "SPC_DBF file name");
    if (inMemory) {
      dbName = file->fileName;
    } else {
      if (!LibraryPath(spc->env, directory, name, path)) {
        return spi::Fail(fb, MDS_RET_SSM_DBFOPN, name);
      }
      fileArg = path;
    }
    // A file is made (exclusively) only when the caller asks, so a named
    // in-memory file can be opened again.
    if (create) openFlags |= DB_CREATE | DB_EXCL;
  }

  const uint32_t ownMutex = file->flags & SPC_DBF_OWN_MUTEX;
  file->flags = 0;
  const FileChoice choice = ChooseFile(ctl->flags, callerFlags);
  uint32_t fileFlags = choice.fileFlags;
  if (inMemory) fileFlags |= SPC_DBF_IN_MEMORY;
  if ((callerFlags & SSM_OPEN_AUTOCOMMIT) != 0 && IsTransactional(ctl)) {
    openFlags |= DB_AUTO_COMMIT;
    fileFlags |= SPC_DBF_AUTOCOMMIT;
  }
  EnvCall call(spc->env);
  if (!call.entered()) return FailDb(fb, MDS_RET_SSM_DBFOPN, DB_RUNRECOVERY, name);
  if (inMemory && !RoomForInMemoryFile(spc->env)) {
    return FailDb(fb, MDS_RET_SSM_DBFOPN, ENOMEM, "lock table full");
  }
  // The file's own mutex comes first: a create that fails later leaves no
  // file behind, one that failed after the file was made would.
  SPC_MUTEX mutex = 0;
  if (takeOver) {
    fileFlags |= ownMutex;  // the mutex is the process's: it stays
  } else if ((callerFlags & SSM_OPEN_OWN_MUTEX) != 0) {
    const int32_t m = Ssm_MutexAlloc(ctl, &mutex, fb, SSM_MUTEX_PROCESS_ONLY);
    if (m != MDS_RET_OK) return spi::Report(fb, m);
    fileFlags |= SPC_DBF_OWN_MUTEX;
  }
  DB* db = nullptr;
  // An in-memory file's close needs a locker, even after a failed open.
  auto close = [&] {
    inMemory ? CloseInMemoryDb(spc->env, db) : db->close(db, 0);
    if (mutex != 0) Ssm_MutexFree(ctl, mutex, nullptr);
  };
  auto fail = [&](int32_t code, int dbRc) {
    FailDb(fb, code, dbRc, name);
    close();
    return code;
  };
  for (int attempt = 1;; ++attempt) {
    int rc = db_create(&db, spc->env, 0);
    if (rc != 0) {
      if (mutex != 0) Ssm_MutexFree(ctl, mutex, nullptr);
      return FailDb(fb, MDS_RET_SSM_DBFCRE, rc, name);
    }
    if ((rc = db->set_flags(db, choice.dbFlags)) != 0) return fail(MDS_RET_SSM_DBFFLG, rc);
    file->dbFlags = choice.dbFlags;
    if ((rc = db->set_pagesize(db, pageSize)) != 0) return fail(MDS_RET_SSM_DBFPGS, rc);
    file->pageSize = pageSize;
    ForgetLibraryMessages();
    rc = db->open(db, nullptr, fileArg, dbName, choice.type, openFlags, 0);
    if (rc == 0) break;
    // Another process extending the file shows it part of a page longer
    // for a moment; the open is tried again once that write is through.
    if (rc != EINVAL || !LibraryReportedTornSize() || attempt == kTornSizeAttempts) {
      return fail(MDS_RET_SSM_DBFOPN, rc);
    }
    db->close(db, 0);
    db = nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(1 << (attempt - 1), 32)));
  }

  if (mutex != 0) file->mutex = mutex;
  if (!inMemory) GuardPages(db, file->fileName);
  db->app_private = owner;
  file->db = db;
  file->flags = fileFlags | SPC_DBF_OPEN;
  return MDS_RET_OK;
}

}  // namespace mds::storage

int32_t Ssm_DbOpen(CTL_DSC* ctl, SPC_DBF* file, void* owner, uint32_t pageSize,
                   const char* directory, MDS_FEEDBACK* fb, uint32_t callerFlags) {
  SPC_DSC* spc = StorageOf(ctl);
  if (spc == nullptr) return spi::Fail(fb, MDS_RET_FAIL, "No SPC_DSC");
  if (file == nullptr) return spi::Fail(fb, MDS_RET_FAIL, "No SPC_DBF");
  if (file->db != nullptr) return spi::Fail(fb, MDS_RET_FAIL, "SPC_DBF already open");
  int broken = 0;
  if (CurrentEnv(ctl, spc, &broken) == nullptr && broken != 0) {
    return FailDb(fb, MDS_RET_SSM_DBFOPN, broken, FileName(file));
  }
  // A folder outside the location may be another store's: a copy's
  // records name the folders its original made elsewhere.
  if (!IsVirtual(ctl) && (callerFlags & SSM_OPEN_IN_MEMORY) == 0 && directory != nullptr) {
    if (const FolderClaim claim = ClaimFolder(directory, ctl->loc.text); !claim.ours()) {
      return RefuseFolder(fb, MDS_RET_SSM_DBFOPN, directory, claim);
    }
  }
  const int32_t rc =
      OpenFileHandle(ctl, spc, file, owner, pageSize, directory, fb, callerFlags, false);
  if (rc != MDS_RET_OK) return rc;
  CountFile(ctl, spc, file, /*opened=*/true);
  spc->book->NoteFile(file, owner, pageSize, directory, callerFlags);
  return MDS_RET_OK;
}

namespace {

int32_t CloseFile(CTL_DSC* ctl, SPC_DBF* file, MDS_FEEDBACK* fb, bool unflushed) {
  SPC_DSC* spc = StorageOf(ctl);
  if (spc == nullptr) return spi::Fail(fb, MDS_RET_FAIL, "No SPC_DSC");
  if (file == nullptr) return spi::Fail(fb, MDS_RET_FAIL, "No SPC_DBF");
  if (file->db == nullptr) return MDS_RET_OK;  // nothing open
  if (file->mutex != 0) {
    Ssm_MutexFree(ctl, file->mutex, fb);
    file->mutex = 0;
  }
  // Berkeley DB frees the handle whatever close answers, so the descriptor
  // lets it go either way and the file no longer counts as open. A handle
  // of a broken environment stays with it (env_book.h).
  spc->book->ForgetFile(file);
  DB* db = file->db;
  file->db = nullptr;
  const uint32_t flush = unflushed && (file->flags & SPC_DBF_AUTOCOMMIT) != 0 ? DB_NOSYNC : 0;
  int rc = 0;
  if (EnvCall call(db->dbenv); call.entered()) {
    if ((file->flags & SPC_DBF_IN_MEMORY) == 0) UnguardPages(db);
    rc = (file->flags & SPC_DBF_IN_MEMORY) != 0 ? CloseInMemoryDb(db->dbenv, db)
                                                : db->close(db, flush);
  }
  CountFile(ctl, spc, file, /*opened=*/false);
  if (rc != 0) {
    file->flags = SPC_DBF_CLOSE_FAILED;
    return FailDb(fb, MDS_RET_SSM_DBFCLS, rc, FileName(file));
  }
  file->flags = 0;
  return MDS_RET_OK;
}

}  // namespace

int32_t Ssm_DbClose(CTL_DSC* ctl, SPC_DBF* file, MDS_FEEDBACK* fb) {
  return CloseFile(ctl, file, fb, false);
}

int32_t Ssm_DbCloseUnflushed(CTL_DSC* ctl, SPC_DBF* file, MDS_FEEDBACK* fb) {
  return CloseFile(ctl, file, fb, true);
}

int32_t Ssm_DbRemove(CTL_DSC* ctl, SPC_DBF* file, const char* directory, MDS_FEEDBACK* fb) {
  SPC_DSC* spc = StorageOf(ctl);
  if (spc == nullptr) return spi::Fail(fb, MDS_RET_FAIL, "No SPC_DSC");
  if (file == nullptr) return spi::Fail(fb, MDS_RET_FAIL, "No SPC_DBF");
  const std::string_view name = FileName(file);
  // An anonymous work file has no name and goes with its last handle.
  if (name.empty() || ((file->flags & SPC_DBF_IN_MEMORY) != 0 && !IsVirtual(ctl))) {
    return MDS_RET_OK;
  }
  // The descriptor's own handle would wait for itself.
  if (file->db != nullptr) return spi::Fail(fb, MDS_RET_FAIL, "SPC_DBF still open");
  if (spc->keepOutside && !IsVirtual(ctl) && InAnotherStore(directory, ctl->loc.text)) {
    return MDS_RET_OK;  // another store's: it stays
  }

  char path[kMaxPath + 1];
  const char* fileArg = nullptr;
  const char* dbName = nullptr;
  if (IsVirtual(ctl)) {
    dbName = file->fileName;
  } else {
    if (!LibraryPath(spc->env, directory, name, path)) {
      return spi::Fail(fb, MDS_RET_SSM_ENVREM, name);
    }
    fileArg = path;
  }
  int rc = 0;
  DB_ENV* env = CurrentEnv(ctl, spc, &rc);
  if (env == nullptr) return FailDb(fb, MDS_RET_SSM_ENVREM, rc, name);
  EnvCall call(env);
  if (!call.entered()) return FailDb(fb, MDS_RET_SSM_ENVREM, DB_RUNRECOVERY, name);
  if ((spc->openFlags & DB_INIT_TXN) != 0) {
    // In a transaction of its own that does not wait: a file another handle
    // still holds open answers at once instead of waiting for that handle.
    DB_TXN* t = nullptr;
    rc = env->txn_begin(env, nullptr, &t, DB_TXN_NOWAIT);
    if (rc == 0) {
      rc = env->dbremove(env, t, fileArg, dbName, 0);
      const int ended = rc == 0 ? t->commit(t, 0) : t->abort(t);
      if (rc == 0) rc = ended;
    }
  } else {
    // Berkeley DB 5.3 refuses auto-commit in an environment without
    // transactions.
    rc = env->dbremove(env, nullptr, fileArg, dbName, 0);
  }
  if (rc == 0 || rc == ENOENT) return MDS_RET_OK;  // a file already gone counts as removed
  // No code names a file removal; the environment's removal is the nearest.
  return FailDb(fb, MDS_RET_SSM_ENVREM, rc, name);
}
