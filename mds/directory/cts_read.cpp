// Reading table sets: one by its row key, all of one container, and the
// lookup by slot that tries the loaded ones first.
#include <array>
#include <cstring>

#include "mds/directory/cts_records.h"
#include "mds/directory/def_records.h"
#include "mds/directory/definition_record.h"
#include "mds/directory/dir_refresh.h"
#include "mds/directory/record_access.h"

using namespace mds::directory;
namespace storage = mds::storage;

namespace {

constexpr std::string_view kEntryItem = "DIR_CTSDEF";

// One record of a cursor walk over ds00.mds, decoded into `record`, whose
// texts view `work`. `key` is where the walk positions and then the key
// found. 0 (with `*end` when there is no record there); 1 (WCode 480);
// 156; 1068; a mutex failure.
int32_t NextRecord(CTL_DSC* ctl, storage::Cursor& cursor, storage::CursorMove move,
                   TableSetKey& key, std::array<uint8_t, kTableSetValueMax>& work,
                   TableSetRecord* record, bool* end, MDS_FEEDBACK* fb) {
  DIR_DSC* dir = ctl->directory;
  MutexHold inflating(ctl, dir->inflateMutex, fb);
  if (int32_t rc = inflating.Failure()) return rc;
  uint32_t keyLength = 0;
  uint32_t length = 0;
  if (int32_t rc = WalkStep(dir, cursor, move, key, &keyLength, work, &length, end, fb)) return rc;
  if (*end) return MDS_RET_OK;
  if (keyLength != key.size() || !DecodeTableSetValue(std::span(work).first(length), record) ||
      record->key != key) {
    return spi::Fail(fb, MDS_RET_DIRZLIBIE, kEntryItem);
  }
  return MDS_RET_OK;
}

int32_t OpenWalk(CTL_DSC* ctl, SPC_TXN* txn, storage::Cursor& cursor, MDS_FEEDBACK* fb) {
  return AnswerOf(cursor.Open(&ctl->directory->files[kFileTableSets], txn), DirAccess::kCursorOpen,
                  fb, kEntryItem);
}

bool SameContainer(const uint8_t* key, const DIR_CTNDEF& container) {
  return key[0] == container.number[0] && key[1] == container.number[1];
}

// Whether one of the container's entries up to `last` belongs to the table
// set of `key`. The caller holds the directory mutex.
bool Loaded(const DIR_CTNDEF& container, const DIR_CTSDEF* last, const uint8_t* key) {
  if (last == nullptr) return false;
  for (const DIR_CTSDEF* e = container.tableSets.head; e != nullptr; e = e->next) {
    if (SameTableSet(e->key, key)) return true;
    if (e == last) break;
  }
  return false;
}

DIR_TBLMST* MasterOfTable(const MST_CACHE& cache, uint16_t table) {
  for (DIR_TBLMST* m = cache.head; m != nullptr; m = m->next) {
    for (std::size_t v = 1; v < kMasterVersionSlots; ++v) {
      if (m->tableNumbers[v] == table) return m;
    }
  }
  return nullptr;
}

// The definition of `table`: the one loaded under its master, else (but in
// the discard) read and linked there; null when no master holds the table
// or its record is missing.
int32_t DefinitionOf(CTL_DSC* ctl, SPC_TXN* txn, uint16_t table, uint32_t mode, DIR_TBLDEF** def,
                     MDS_FEEDBACK* fb) {
  DIR_DSC* dir = ctl->directory;
  *def = nullptr;
  DIR_TBLMST* master = nullptr;
  {
    MutexHold searching(ctl, dir->mutex, fb);
    if (int32_t rc = searching.Failure()) return rc;
    master = MasterOfTable(dir->mstCache, table);
    if (master != nullptr && mode == MDS_MODE_DISCARD) *def = LoadedDefinition(*master, table);
  }
  if (master == nullptr || mode == MDS_MODE_DISCARD) return MDS_RET_OK;
  // A request that rewrites the definition (a container's drop) must not
  // write back one that another process has changed since it was cached.
  uint64_t now = 0;
  {
    MutexHold reading(ctl, dir->mutex, fb);
    if (int32_t rc = reading.Failure()) return rc;
    now = dir->state.counter;
  }
  int32_t rc = Dir_MstRefresh(ctl, txn, master, now, fb, /*keepRows=*/true);
  if (rc == MDS_RET_WARN && fb->WCode == MDS_RET_WARN_NOTFND) {
    spi::ClearFeedback(fb);
    return MDS_RET_OK;
  }
  if (rc != MDS_RET_OK) return rc;
  rc = Dir_TblLoad(ctl, txn, master, table, def, fb);
  if (rc == MDS_RET_WARN && fb->WCode == MDS_RET_WARN_NOTFND) {
    // A table set whose definition is gone loads without one.
    spi::ClearFeedback(fb);
    return MDS_RET_OK;
  }
  return rc;
}

}  // namespace

int32_t Dir_CtsRead(CTL_DSC* ctl, SPC_TXN* txn, std::span<const uint8_t> rowKey,
                    DIR_CTSDEF** row, MDS_FEEDBACK* fb) {
  if (row == nullptr || rowKey.size() != kTableSetKeyLength || rowKey[6] != kTableSetRow ||
      rowKey[7] != 0) {
    return spi::Report(fb, MDS_RET_FAIL);
  }
  *row = nullptr;
  storage::Cursor cursor;
  if (int32_t rc = OpenWalk(ctl, txn, cursor, fb)) return rc;
  TableSetKey key;
  std::memcpy(key.data(), rowKey.data(), key.size());
  std::array<uint8_t, kTableSetValueMax> work;
  DIR_CTSDEF* read = nullptr;
  std::size_t parts = 0;
  for (storage::CursorMove move = storage::CursorMove::kSet;; move = storage::CursorMove::kNext) {
    TableSetRecord record;
    bool end = false;
    int32_t rc = NextRecord(ctl, cursor, move, key, work, &record, &end, fb);
    if (rc == MDS_RET_OK && (end || !SameTableSet(key.data(), rowKey.data()))) break;
    DIR_CTSDEF* entry = rc == MDS_RET_OK ? NewTableSetEntry(record) : nullptr;
    if (rc == MDS_RET_OK && entry == nullptr) rc = spi::Fail(fb, MDS_RET_SYS_MALLOC, kEntryItem);
    if (rc != MDS_RET_OK) {
      FreeTableSet(read);
      return rc;
    }
    if (read == nullptr) {
      // The walk starts at the row key itself.
      read = entry;
      parts = record.partCount;
    } else {
      LinkTail(read->parts, entry);
    }
    if (read->parts.count >= parts) break;
  }
  if (read == nullptr) return spi::Warn(fb, MDS_RET_WARN_NOTFND);
  *row = read;
  return MDS_RET_OK;
}

int32_t Dir_CtsLoad(CTL_DSC* ctl, SPC_TXN* txn, DIR_CTNDEF* container, MDS_FEEDBACK* fb,
                    uint32_t mode) {
  if (container == nullptr) return spi::Report(fb, MDS_RET_FAIL);
  DIR_DSC* dir = ctl->directory;
  // Only the entries there before the load are compared with: a table set
  // the load links cannot turn up again in one walk.
  const DIR_CTSDEF* last = nullptr;
  {
    MutexHold searching(ctl, dir->mutex, fb);
    if (int32_t rc = searching.Failure()) return rc;
    last = container->tableSets.tail;
  }
  storage::Cursor cursor;
  if (int32_t rc = OpenWalk(ctl, txn, cursor, fb)) return rc;
  TableSetKey key{container->number[0], container->number[1], 0, 0, 0, 0, 0, 0};
  std::array<uint8_t, kTableSetValueMax> work;
  DIR_CTSDEF* lastRow = nullptr;
  bool rowMet = false;
  std::size_t loaded = 0;
  for (storage::CursorMove move = storage::CursorMove::kSetRange;;
       move = storage::CursorMove::kNext) {
    TableSetRecord record;
    bool end = false;
    if (int32_t rc = NextRecord(ctl, cursor, move, key, work, &record, &end, fb)) return rc;
    if (end || !SameContainer(key.data(), *container)) break;
    const bool isRow = key[6] == kTableSetRow;
    rowMet = rowMet || isRow;
    {
      MutexHold searching(ctl, dir->mutex, fb);
      if (int32_t rc = searching.Failure()) return rc;
      if (Loaded(*container, last, key.data())) continue;
    }
    // A part whose row record did not load has no table set to join.
    if (!isRow && (lastRow == nullptr || !SameTableSet(lastRow->key, key.data()))) continue;
    DIR_CTSDEF* entry = NewTableSetEntry(record);
    if (entry == nullptr) return spi::Fail(fb, MDS_RET_SYS_MALLOC, kEntryItem);
    if (isRow) {
      if (int32_t rc = DefinitionOf(ctl, txn, TableNumberOf(key.data() + 4), mode,
                                    &entry->definition, fb)) {
        FreeTableSetEntry(entry);
        return rc;
      }
      entry->container = container;
    }
    MutexHold linking(ctl, dir->mutex, fb);
    if (int32_t rc = linking.Failure()) {
      FreeTableSetEntry(entry);
      return rc;
    }
    if (isRow) {
      LinkTail(container->tableSets, entry);
      container->options |= kContainerHasTableSets;
      lastRow = entry;
    } else {
      LinkTail(lastRow->parts, entry);
    }
    ++loaded;
  }
  if (loaded == 0 && !rowMet) return spi::Warn(fb, MDS_RET_WARN_NOTFND);
  return MDS_RET_OK;
}

int32_t Mds_CtsGet(CTL_DSC* ctl, SPC_TXN* txn, std::span<const uint8_t, 4> slot, DIR_TBLDEF* def,
                   DIR_CTSDEF** row, MDS_FEEDBACK* fb) {
  if (row == nullptr || def == nullptr) return spi::Report(fb, MDS_RET_FAIL);
  *row = nullptr;
  // The key lives here, not in the administration's request area: the
  // session layer looks table sets up too.
  const TableSetKey key{slot[0], slot[1], slot[2], slot[3], def->key[0], def->key[1],
                        kTableSetRow, 0};
  DIR_DSC* dir = ctl->directory;
  DIR_CTNDEF* container = nullptr;
  {
    MutexHold searching(ctl, dir->mutex, fb);
    if (int32_t rc = searching.Failure()) return rc;
    for (DIR_CTNDEF* c = dir->ctnCache.head; c != nullptr; c = c->next) {
      if (SameContainer(key.data(), *c)) {
        container = c;
        break;
      }
    }
    if (container == nullptr) return spi::Fail(fb, MDS_RET_ADMCTNINFND);
    for (DIR_CTSDEF* e = container->tableSets.head; e != nullptr; e = e->next) {
      if (std::memcmp(e->key, key.data(), key.size()) == 0) {
        *row = e;
        return MDS_RET_OK;
      }
    }
  }
  DIR_CTSDEF* read = nullptr;
  if (int32_t rc = Dir_CtsRead(ctl, txn, key, &read, fb)) return rc;
  read->container = container;
  read->definition = def;
  *row = read;
  return MDS_RET_OK;
}
