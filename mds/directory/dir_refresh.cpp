#include "mds/directory/dir_refresh.h"

#include <array>
#include <cstring>

#include "mds/directory/ctn_records.h"
#include "mds/directory/cts_entry.h"
#include "mds/directory/def_records.h"
#include "mds/directory/dir_dsc.h"
#include "mds/directory/dir_mutex.h"
#include "mds/directory/master_record.h"
#include "mds/directory/mst_records.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

namespace mds::directory {

namespace {

bool HasHandles(const DIR_CTSDEF& entry) {
  return entry.file.db != nullptr || entry.sequence.seq != nullptr;
}

// A row entry some tie of this process holds, or whose files are open.
bool RowInUse(const DIR_CTSDEF& row) {
  if ((row.options & kTableSetRunTimeMark) != 0 || row.sessionUses != 0 || HasHandles(row)) {
    return true;
  }
  for (const DIR_CTSDEF* part = row.parts.head; part != nullptr; part = part->next) {
    if (HasHandles(*part)) return true;
  }
  return false;
}

// Whether a row entry in use hangs on `def`. Under the directory mutex.
bool DefinitionInUse(const DIR_DSC* dir, const DIR_TBLDEF* def) {
  for (const DIR_CTNDEF* c = dir->ctnCache.head; c != nullptr; c = c->next) {
    for (const DIR_CTSDEF* row = c->tableSets.head; row != nullptr; row = row->next) {
      if (row->definition == def && RowInUse(*row)) return true;
    }
  }
  return false;
}

// What becomes of the row entries that hang on a definition being
// refreshed: they leave their lists (to be read again when next used), or,
// for a walk that is loading a container's table sets and holds pointers
// into its list, they stay and hang on `replacement` (null: none).
enum class Rows : uint8_t { kDrop, kKeep };

// The row entries that hang on `def` and are not in use: dropped, or moved
// over to `replacement`. Under the directory mutex.
void SettleRowsOf(DIR_DSC* dir, const DIR_TBLDEF* def, DIR_TBLDEF* replacement, Rows rows) {
  for (DIR_CTNDEF* c = dir->ctnCache.head; c != nullptr; c = c->next) {
    for (DIR_CTSDEF* row = c->tableSets.head; row != nullptr;) {
      DIR_CTSDEF* next = row->next;
      if (row->definition == def && !RowInUse(*row)) {
        if (rows == Rows::kDrop) {
          Unlink(c->tableSets, row);
          FreeTableSet(row);
        } else {
          row->definition = replacement;
        }
      }
      row = next;
    }
  }
}

// Drops the row entries of `container` that are not in use. Under the
// directory mutex. False when one is in use.
bool DropRowsOfContainer(DIR_CTNDEF* container) {
  bool all = true;
  for (DIR_CTSDEF* row = container->tableSets.head; row != nullptr;) {
    DIR_CTSDEF* next = row->next;
    if (RowInUse(*row)) {
      all = false;
    } else {
      Unlink(container->tableSets, row);
      FreeTableSet(row);
    }
    row = next;
  }
  return all;
}

bool VersionLives(const DIR_TBLMST& master, uint16_t table) {
  for (std::size_t v = 1; v < kMasterVersionSlots; ++v) {
    if (master.tableNumbers[v] == table) return true;
  }
  return false;
}

bool SamePart(const void* a, const void* b, uint16_t sizeA, uint16_t sizeB, std::size_t optionsAt) {
  if (a == nullptr || b == nullptr) return a == b;
  if (sizeA != sizeB) return false;
  const auto* x = static_cast<const uint8_t*>(a);
  const auto* y = static_cast<const uint8_t*>(b);
  uint32_t ox = 0;
  uint32_t oy = 0;
  std::memcpy(&ox, x + optionsAt, sizeof ox);
  std::memcpy(&oy, y + optionsAt, sizeof oy);
  if ((ox & ~kPartOwnBlock) != (oy & ~kPartOwnBlock)) return false;
  return std::memcmp(x, y, optionsAt) == 0 &&
         std::memcmp(x + optionsAt + 4, y + optionsAt + 4, sizeA - optionsAt - 4) == 0;
}

// The instance mutex (when the instance has one) and the directory mutex,
// in that order: ties search and link table sets under the former.
class CacheHold {
 public:
  CacheHold(CTL_DSC* ctl, MDS_FEEDBACK* fb)
      : instance_(ctl, ctl->mutex, fb, ctl->mutex != 0), directory_(ctl, ctl->directory->mutex, fb) {}
  int32_t Failure() const {
    if (int32_t rc = instance_.Failure()) return rc;
    return directory_.Failure();
  }

 private:
  MutexHold instance_;
  MutexHold directory_;
};

// Brings the definitions loaded under `master` (whose record was just read)
// up to the directory.
int32_t RefreshDefinitions(CTL_DSC* ctl, SPC_TXN* txn, DIR_TBLMST* master, Rows rows,
                           MDS_FEEDBACK* fb) {
  DIR_DSC* dir = ctl->directory;
  // Versions that are gone.
  {
    CacheHold hold(ctl, fb);
    if (int32_t rc = hold.Failure()) return rc;
    for (DIR_TBLDEF* def = master->definitions.head; def != nullptr;) {
      DIR_TBLDEF* next = def->next;
      if (!VersionLives(*master, TableNumberOf(def->key)) && !DefinitionInUse(dir, def)) {
        SettleRowsOf(dir, def, nullptr, rows);
        Unlink(master->definitions, def);
        FreeDefinition(def);
      }
      def = next;
    }
  }
  // The others, read again; the stored one replaces a cached one that
  // differs from it.
  for (DIR_TBLDEF* def = master->definitions.head; def != nullptr;) {
    DIR_TBLDEF* read = nullptr;
    int32_t rc = Dir_TblRead(ctl, txn, {def->key, kDefinitionKeyLength}, nullptr, &read, fb,
                             DIR_FLAG_ALLOCATE);
    if (rc == MDS_RET_WARN && fb->WCode != MDS_RET_WARN_NOTFND) return rc;
    // Gone, or damaged: out of the cache; a lookup that loads it again
    // meets what is stored and answers it.
    const bool gone = rc != MDS_RET_OK;
    if (gone) spi::ClearFeedback(fb);
    CacheHold hold(ctl, fb);
    if ((rc = hold.Failure())) {
      FreeDefinition(read);
      return rc;
    }
    DIR_TBLDEF* next = def->next;
    if (read != nullptr && SameDefinition(*def, *read)) {
      FreeDefinition(read);
      ApplyBuildingMarks(ctl, def);
    } else if (DefinitionInUse(dir, def)) {
      FreeDefinition(read);
    } else {
      SettleRowsOf(dir, def, read, rows);
      if (read != nullptr) {
        read->master = master;
        ApplyBuildingMarks(ctl, read);
        LinkAfter(master->definitions, def, read);
      }
      Unlink(master->definitions, def);
      FreeDefinition(def);
    }
    def = next;
  }
  return MDS_RET_OK;
}

}  // namespace

bool SameDefinition(const DIR_TBLDEF& a, const DIR_TBLDEF& b) {
  if (std::memcmp(a.key, b.key, kDefinitionKeyLength) != 0 ||
      std::memcmp(&a.fields, &b.fields, sizeof a.fields) != 0) {
    return false;
  }
  if ((a.columns == nullptr) != (b.columns == nullptr)) return false;
  if (a.columns != nullptr) {
    for (uint16_t i = 0; i < a.fields.columnCount; ++i) {
      const DIR_TBLCOL* x = a.columns[i];
      const DIR_TBLCOL* y = b.columns[i];
      if (x == nullptr || y == nullptr) {
        if (x != y) return false;
        continue;
      }
      if (x->size != y->size || std::memcmp(x, y, x->size) != 0) return false;
    }
  }
  if (!SamePart(a.keyPart, b.keyPart, a.keyPart ? a.keyPart->size : 0,
                b.keyPart ? b.keyPart->size : 0, offsetof(DIR_TBLKEY, options))) {
    return false;
  }
  for (std::size_t i = 0; i < kMaxIndexes; ++i) {
    const DIR_TBLIDX* x = a.indexes[i];
    const DIR_TBLIDX* y = b.indexes[i];
    if (!SamePart(x, y, x ? x->size : 0, y ? y->size : 0, offsetof(DIR_TBLIDX, options))) {
      return false;
    }
  }
  return true;
}

void MarkCachesCurrent(DIR_DSC* dir, uint64_t counter) {
  for (DIR_TBLMST* m = dir->mstCache.head; m != nullptr; m = m->next) m->seen = counter;
  for (DIR_CTNDEF* c = dir->ctnCache.head; c != nullptr; c = c->next) c->seen = counter;
}

}  // namespace mds::directory

using namespace mds::directory;

int32_t Dir_MstRefresh(CTL_DSC* ctl, SPC_TXN* txn, DIR_TBLMST* master, uint64_t now,
                       MDS_FEEDBACK* fb, bool keepRows) {
  const Rows rows = keepRows ? Rows::kKeep : Rows::kDrop;
  if (master->seen >= now) return MDS_RET_OK;
  DIR_DSC* dir = ctl->directory;
  std::array<uint8_t, kMasterKeyMax> key;
  const std::size_t keyLength = EncodeMasterKey(master->dsCode, master->Schema(), master->Table(), key);
  if (keyLength == 0) return spi::Fail(fb, MDS_RET_FAIL, "DIR_TBLMST");
  // Same names, same key: the stored record fits the entry.
  const int32_t rc = Dir_MstRead(ctl, txn, {key.data(), keyLength}, master, nullptr, fb, DIR_FLAG_LOCK);
  if (rc == MDS_RET_WARN && fb->WCode == MDS_RET_WARN_NOTFND) {
    CacheHold hold(ctl, fb);
    if (int32_t failed = hold.Failure()) return failed;
    for (DIR_TBLDEF* def = master->definitions.head; def != nullptr; def = def->next) {
      // Held by a tie: no other process could have dropped it.
      if (DefinitionInUse(dir, def)) return spi::ClearFeedback(fb), MDS_RET_OK;
    }
    while (DIR_TBLDEF* def = master->definitions.head) {
      SettleRowsOf(dir, def, nullptr, rows);
      Unlink(master->definitions, def);
      FreeDefinition(def);
    }
    Unlink(dir->mstCache, master);
    FreeMasterEntry(master);
    return MDS_RET_WARN;
  }
  if (rc != MDS_RET_OK) return rc;
  if (int32_t failed = RefreshDefinitions(ctl, txn, master, rows, fb)) return failed;
  CacheHold hold(ctl, fb);
  if (int32_t failed = hold.Failure()) return failed;
  if (rows == Rows::kDrop) {
    // The table sets may have gained or lost parts: read them again when
    // next used.
    for (DIR_TBLDEF* def = master->definitions.head; def != nullptr; def = def->next) {
      SettleRowsOf(dir, def, def, rows);
    }
  }
  if (master->seen < now) master->seen = now;
  return MDS_RET_OK;
}

int32_t Dir_CtnRefresh(CTL_DSC* ctl, SPC_TXN* txn, DIR_CTNDEF** entry, uint64_t now,
                       MDS_FEEDBACK* fb) {
  DIR_CTNDEF* cached = *entry;
  if (cached->seen >= now) return MDS_RET_OK;
  DIR_DSC* dir = ctl->directory;
  const std::string_view name = cached->Name();
  DIR_CTNDEF* read = nullptr;
  const int32_t rc = Dir_CtnRead(ctl, txn, {reinterpret_cast<const uint8_t*>(name.data()), name.size()},
                                 nullptr, &read, fb, DIR_FLAG_ALLOCATE);
  const bool gone = rc == MDS_RET_WARN && fb->WCode == MDS_RET_WARN_NOTFND;
  if (rc != MDS_RET_OK && !gone) return rc;
  CacheHold hold(ctl, fb);
  if (int32_t failed = hold.Failure()) {
    if (read != nullptr) FreeContainerEntry(read);
    return failed;
  }
  const bool same = read != nullptr && ContainerNumber(*read) == ContainerNumber(*cached) &&
                    read->createTime == cached->createTime &&
                    read->Location() == cached->Location();
  if (!DropRowsOfContainer(cached)) {
    // A tie of this process holds one of its table sets, and with it the
    // container: nobody else can have changed it.
    if (read != nullptr) FreeContainerEntry(read);
    if (gone) spi::ClearFeedback(fb);
    cached->seen = now;
    return MDS_RET_OK;
  }
  if (same) {
    FreeContainerEntry(read);
    cached->seen = now;
    return MDS_RET_OK;
  }
  if (read != nullptr) {
    read->seen = now;
    LinkAfter(dir->ctnCache, cached, read);
  }
  Unlink(dir->ctnCache, cached);
  FreeContainerEntry(cached);
  *entry = read;
  return gone ? MDS_RET_WARN : MDS_RET_OK;
}
