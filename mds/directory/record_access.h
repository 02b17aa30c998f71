// The record access shared by the cached record families (containers and
// table masters): get and inflate one record, deflate and put one, delete
// one, and load a whole file into its cache at instance start.
//
// A family describes itself with a traits struct (Kind) naming its file,
// key and value limits, record and entry types, codec and cache:
//   using Record, Entry; kFile; kKeyMax; kValueMax; kEntryItem; kCacheItem;
//   Cache(DIR_DSC*) -> the cache list; Decode; Encode; EntrySize; NewEntry;
//   FillEntry; FreeEntry.
// The functions take the inflate mutex from a get to the end of its inflate
// and the deflate mutex from a deflate to the end of its put; callers hold
// the directory mutex around cache links where their flags ask for it.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "mds/directory/dir_answers.h"
#include "mds/directory/dir_dsc.h"
#include "mds/directory/dir_list.h"
#include "mds/directory/dir_mutex.h"
#include "mds/directory/record_codec.h"
#include "mds/storage/ctl_dsc.h"
#include "mds/storage/storage.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

namespace mds::directory {

// How often a cache load starts over after a lock conflict.
constexpr int kLoadAttempts = 5;

// The caller holds the inflate mutex. Gets the record of `key` from `file`
// and inflates it into `work`, its length into `*length`. 0; 1 (WCode 1 or
// 480); 1064; 156; with DirAccess::kGetRequired a missing record answers
// 150 with `item`.
int32_t GetImage(DIR_DSC* dir, DirFile file, SPC_TXN* txn, std::span<const uint8_t> key,
                 std::span<uint8_t> work, uint32_t* length, MDS_FEEDBACK* fb,
                 DirAccess access = DirAccess::kGet, std::string_view item = {});

// The caller holds the deflate mutex. Deflates `image` and puts it under
// `key` in `file`, without overwriting when `create`. 0; 1 (WCode 480);
// 1065; 153.
int32_t PutImage(DIR_DSC* dir, DirFile file, SPC_TXN* txn, std::span<const uint8_t> key,
                 std::span<const uint8_t> image, bool create, MDS_FEEDBACK* fb);

// One step of a cursor walk; the caller holds the inflate mutex. Moves the
// cursor (a positioning move looks for the whole of `key`) and inflates the
// record found into `work`: 0 with the key in `key` and the lengths, or 0
// with `*end` set when there is no record there (the file ends, or a key or
// value is larger than any record of the file); 1 (WCode 480); 1068; 156.
int32_t WalkStep(DIR_DSC* dir, storage::Cursor& cursor, storage::CursorMove move,
                 std::span<uint8_t> key, uint32_t* keyLength, std::span<uint8_t> work,
                 uint32_t* length, bool* end, MDS_FEEDBACK* fb);

// Reads the record of `key` into `work` and decodes it into `record`, whose
// texts then view `work`. 0; 1 (WCode 1 or 480); 1064; 156 (also for a
// record that does not decode, with the entry's item); a mutex failure.
template <typename Kind>
int32_t GetRecord(CTL_DSC* ctl, SPC_TXN* txn, std::span<const uint8_t> key,
                  std::array<uint8_t, Kind::kValueMax>& work, typename Kind::Record* record,
                  MDS_FEEDBACK* fb) {
  DIR_DSC* dir = ctl->directory;
  uint32_t length = 0;
  {
    MutexHold inflating(ctl, dir->inflateMutex, fb);
    if (int32_t rc = inflating.Failure()) return rc;
    if (int32_t rc = GetImage(dir, Kind::kFile, txn, key, work, &length, fb)) return rc;
  }
  if (!Kind::Decode(std::span(work).first(length), record)) {
    return spi::Fail(fb, MDS_RET_DIRZLIBIE, Kind::kEntryItem);
  }
  return MDS_RET_OK;
}

// Encodes `record`, deflates it and puts it under `key` (without
// overwriting when `create`). 0; 1 (WCode 480); 1065; 153; -1 for a record
// whose texts do not fit its format; a mutex failure.
template <typename Kind>
int32_t PutRecord(CTL_DSC* ctl, SPC_TXN* txn, std::span<const uint8_t> key,
                  const typename Kind::Record& record, bool create, MDS_FEEDBACK* fb) {
  DIR_DSC* dir = ctl->directory;
  std::array<uint8_t, Kind::kValueMax> work;
  const std::size_t length = Kind::Encode(record, work);
  if (length == 0) return spi::Fail(fb, MDS_RET_FAIL, Kind::kEntryItem);
  MutexHold deflating(ctl, dir->deflateMutex, fb);
  if (int32_t rc = deflating.Failure()) return rc;
  return PutImage(dir, Kind::kFile, txn, key, std::span(work).first(length), create, fb);
}

// Deletes the record of `key` from `file`; a missing record is no failure.
// 0; 1 (WCode 480); 1066.
int32_t DeleteRecord(SPC_DBF* file, SPC_TXN* txn, std::span<const uint8_t> key, MDS_FEEDBACK* fb);

// Reads the record of `key` into `entry`, or with `allocate` into a new
// entry handed out through `newEntry` (required, else -1); `link` puts the
// entry at the cache's tail, and `lock` holds the directory mutex while it
// is filled and linked. 0; -1; 1 (WCode 1 or 480); 800; 1064; 156.
template <typename Kind>
int32_t ReadEntry(CTL_DSC* ctl, SPC_TXN* txn, std::span<const uint8_t> key,
                  typename Kind::Entry* entry, typename Kind::Entry** newEntry, MDS_FEEDBACK* fb,
                  bool lock, bool allocate, bool link) {
  if ((allocate && newEntry == nullptr) || (!allocate && entry == nullptr)) {
    return spi::Report(fb, MDS_RET_FAIL);
  }
  std::array<uint8_t, Kind::kValueMax> work;
  typename Kind::Record record;
  if (int32_t rc = GetRecord<Kind>(ctl, txn, key, work, &record, fb)) return rc;
  if (allocate) {
    entry = Kind::NewEntry(record);
    if (entry == nullptr) return spi::Fail(fb, MDS_RET_SYS_MALLOC, Kind::kEntryItem);
  } else if (entry->size < Kind::EntrySize(record)) {
    return spi::Fail(fb, MDS_RET_FAIL, Kind::kEntryItem);
  }
  DIR_DSC* dir = ctl->directory;
  MutexHold listing(ctl, dir->mutex, fb, lock);
  if (int32_t rc = listing.Failure()) {
    if (allocate) Kind::FreeEntry(entry);
    return rc;
  }
  if (!allocate) Kind::FillEntry(entry, record);
  if (link) LinkTail(Kind::Cache(dir), entry);
  if (newEntry != nullptr) *newEntry = entry;
  return MDS_RET_OK;
}

// Deletes the record of `key` and frees `entry`, taking it out of the cache
// first when it is linked there, whatever the delete answered. No entry:
// nothing. 0; 1 (WCode 480); 1066.
template <typename Kind>
int32_t DeleteEntry(CTL_DSC* ctl, SPC_TXN* txn, typename Kind::Entry* entry,
                    std::span<const uint8_t> key, MDS_FEEDBACK* fb) {
  if (entry == nullptr) return MDS_RET_OK;
  DIR_DSC* dir = ctl->directory;
  const int32_t rc = DeleteRecord(&dir->files[Kind::kFile], txn, key, fb);
  {
    // A freed entry left on the list would be read by the next search.
    MutexHold listing(ctl, dir->mutex, fb);
    if (IsLinked(Kind::Cache(dir), entry)) Unlink(Kind::Cache(dir), entry);
  }
  Kind::FreeEntry(entry);
  return rc;
}

namespace detail {

// One walk of the family's file into its cache. Sets `*conflict` (and
// records the library's code) when a lock conflict ended it; otherwise
// answers as the load does.
template <typename Kind>
int32_t LoadOnce(CTL_DSC* ctl, MDS_FEEDBACK* fb, bool* conflict) {
  DIR_DSC* dir = ctl->directory;
  MutexHold inflating(ctl, dir->inflateMutex, fb);
  if (int32_t rc = inflating.Failure()) return rc;
  storage::Cursor cursor;
  storage::DbAnswer answer = cursor.Open(&dir->files[Kind::kFile], nullptr);
  if (!answer.ok()) {
    *conflict = answer.lockConflict();
    if (*conflict) {
      Ssm_SetDbError(answer.code, fb);
      return MDS_RET_OK;
    }
    return AnswerOf(answer, DirAccess::kCursorOpen, fb, Kind::kCacheItem);
  }
  std::array<uint8_t, Kind::kKeyMax> key;
  std::array<uint8_t, Kind::kValueMax> work;
  uint32_t loaded = 0;
  for (;;) {
    uint32_t keyLength = 0;
    uint32_t stored = 0;
    answer = cursor.Get(storage::CursorMove::kNext, key, &keyLength, dir->inflateBuffer, &stored);
    if (answer.outcome == storage::Outcome::kNotFound) break;
    if (answer.lockConflict()) {
      *conflict = true;
      Ssm_SetDbError(answer.code, fb);
      return MDS_RET_OK;
    }
    if (!answer.ok()) return AnswerOf(answer, DirAccess::kCursorGet, fb, Kind::kCacheItem);
    uint32_t length = 0;
    if (int32_t rc = Dir_RecInflate(dir, stored, work, &length, fb)) return rc;
    typename Kind::Record record;
    if (!Kind::Decode(std::span(work).first(length), &record)) {
      return spi::Fail(fb, MDS_RET_DIRZLIBIE, Kind::kEntryItem);
    }
    typename Kind::Entry* entry = Kind::NewEntry(record);
    if (entry == nullptr) return spi::Fail(fb, MDS_RET_SYS_MALLOC, Kind::kEntryItem);
    // The load runs before any other caller of the instance, and the
    // inflate mutex held here must not be held while taking the directory
    // mutex: the list is changed without it.
    LinkTail(Kind::Cache(dir), entry);
    ++loaded;
  }
  return loaded == 0 ? spi::Warn(fb, MDS_RET_WARN_NOTFND) : MDS_RET_OK;
}

}  // namespace detail

// The retry of a cache load: runs `walkOnce(&conflict)` until a walk ends
// without a lock conflict, and answers as that walk did. The entries a
// broken walk linked are dropped before the next one, so nothing is cached
// twice; when every attempt met a conflict the answer is 1068 with `item`
// (the library's code of the last conflict stays recorded): a start must
// not go on with part of its cache.
template <typename List, typename Walk, typename Free>
int32_t RetryLoad(List& cache, MDS_FEEDBACK* fb, std::string_view item, Walk walkOnce,
                  Free freeEntry) {
  for (int attempt = 1;; ++attempt) {
    auto* const before = cache.tail;
    bool conflict = false;
    const int32_t rc = walkOnce(&conflict);
    if (!conflict) return rc;
    while (cache.tail != before) {
      auto* entry = cache.tail;
      Unlink(cache, entry);
      freeEntry(entry);
    }
    if (attempt == kLoadAttempts) return spi::Fail(fb, MDS_RET_SSM_DBFCSRG, item);
  }
}

// Fills the family's cache from its file. 0; 1 with WCode 1 for an empty
// file; 800, 1067, 1068, 156; lock conflicts as RetryLoad says. Entries
// loaded before another failure stay in the cache.
template <typename Kind>
int32_t LoadCache(CTL_DSC* ctl, MDS_FEEDBACK* fb) {
  return RetryLoad(
      Kind::Cache(ctl->directory), fb, Kind::kCacheItem,
      [&](bool* conflict) { return detail::LoadOnce<Kind>(ctl, fb, conflict); },
      [](typename Kind::Entry* entry) { Kind::FreeEntry(entry); });
}

}  // namespace mds::directory
