// Writing and deleting table sets. A delete puts the files and sequences
// of the entries it frees on the caller's removal list instead of removing
// them: the removal cannot be taken back if the transaction aborts.
#include <array>

#include "mds/directory/cts_records.h"
#include "mds/directory/record_access.h"

using namespace mds::directory;

namespace {

constexpr std::string_view kEntryItem = "DIR_CTSDEF";

int32_t DeleteOne(CTL_DSC* ctl, SPC_TXN* txn, const DIR_CTSDEF& entry, MDS_FEEDBACK* fb) {
  return DeleteRecord(&ctl->directory->files[kFileTableSets], txn,
                      std::span<const uint8_t>(entry.key, kTableSetKeyLength), fb);
}

// An entry whose record is gone: its handles closed, its file and sequence
// put on the list (which has room), the entry freed.
void Retire(CTL_DSC* ctl, DIR_CTSDEF* entry, RemovalList* removals) {
  // Closing is no concern of the caller's: its answer goes to a record of
  // its own.
  MDS_FEEDBACK scratch = spi::PrivateFeedback();
  if (entry->sequence.seq != nullptr) Ssm_SeqClose(ctl, &entry->sequence, &scratch);
  if (entry->file.db != nullptr) Ssm_DbClose(ctl, &entry->file, &scratch);
  if ((ctl->flags & CTL_SHARED) && entry->Kind() < kTableSetPrimaryKey &&
      entry->sequence.type != 0) {
    removals->AddSequence(entry->sequence);
  }
  removals->AddFile(entry->file, entry->Directory());
  FreeTableSetEntry(entry);
}

}  // namespace

int32_t Dir_CtsWrite(CTL_DSC* ctl, SPC_TXN* txn, DIR_CTSDEF* row, MDS_FEEDBACK* fb,
                     uint32_t flags) {
  if (row == nullptr || row->Kind() != kTableSetRow) return spi::Report(fb, MDS_RET_FAIL);
  const bool create = (flags & DIR_FLAG_CREATE) != 0;
  DIR_DSC* dir = ctl->directory;
  MutexHold deflating(ctl, dir->deflateMutex, fb);
  if (int32_t rc = deflating.Failure()) return rc;
  std::array<uint8_t, kTableSetValueMax> work;
  for (DIR_CTSDEF* entry = row; entry != nullptr;
       entry = entry == row ? row->parts.head : entry->next) {
    const std::size_t length = EncodeTableSetValue(TableSetRecordOf(*entry), work);
    if (length == 0) return spi::Fail(fb, MDS_RET_FAIL, kEntryItem);
    if (int32_t rc = PutImage(dir, kFileTableSets, txn,
                              std::span<const uint8_t>(entry->key, kTableSetKeyLength),
                              std::span(work).first(length), create, fb)) {
      return rc;
    }
  }
  return MDS_RET_OK;
}

int32_t Dir_CtsDelete(CTL_DSC* ctl, SPC_TXN* txn, DIR_CTSDEF* row, DIR_CTSDEF* part,
                      MDS_FEEDBACK* fb, RemovalList* removals) {
  if (row == nullptr || removals == nullptr) return spi::Report(fb, MDS_RET_FAIL);
  // A file and a sequence per entry; room first, so that nothing is lost
  // once a record is gone.
  if (!removals->Reserve(part != nullptr ? 2 : TableSetRemovals(*row))) {
    return spi::Fail(fb, MDS_RET_SYS_MALLOC, kEntryItem);
  }
  if (part != nullptr) {
    if (int32_t rc = DeleteOne(ctl, txn, *part, fb)) return rc;
    if (IsLinked(row->parts, part)) Unlink(row->parts, part);
    Retire(ctl, part, removals);
    return MDS_RET_OK;
  }
  while (DIR_CTSDEF* first = row->parts.head) {
    if (int32_t rc = DeleteOne(ctl, txn, *first, fb)) return rc;
    Unlink(row->parts, first);
    Retire(ctl, first, removals);
  }
  if (int32_t rc = DeleteOne(ctl, txn, *row, fb)) return rc;
  if (DIR_CTNDEF* container = row->container) {
    // A freed entry left on the list would be read by the next search.
    MutexHold listing(ctl, ctl->directory->mutex, fb);
    if (IsLinked(container->tableSets, row)) Unlink(container->tableSets, row);
  }
  Retire(ctl, row, removals);
  return MDS_RET_OK;
}

int32_t Dir_CtsDeleteRecords(CTL_DSC* ctl, SPC_TXN* txn, const DIR_CTSDEF* row,
                             MDS_FEEDBACK* fb) {
  if (row == nullptr || row->Kind() != kTableSetRow) return spi::Report(fb, MDS_RET_FAIL);
  for (const DIR_CTSDEF* part = row->parts.head; part != nullptr; part = part->next) {
    if (int32_t rc = DeleteOne(ctl, txn, *part, fb)) return rc;
  }
  return DeleteOne(ctl, txn, *row, fb);
}

void Dir_CtsRetire(CTL_DSC* ctl, DIR_CTSDEF* row, RemovalList* removals) {
  if (DIR_CTNDEF* container = row->container) {
    MutexHold listing(ctl, ctl->directory->mutex, nullptr);
    if (IsLinked(container->tableSets, row)) Unlink(container->tableSets, row);
  }
  while (DIR_CTSDEF* part = row->parts.head) {
    Unlink(row->parts, part);
    Retire(ctl, part, removals);
  }
  Retire(ctl, row, removals);
}

int32_t Dir_CtsDeletePartRecord(CTL_DSC* ctl, SPC_TXN* txn, const DIR_CTSDEF* part,
                                MDS_FEEDBACK* fb) {
  if (part == nullptr || part->Kind() == kTableSetRow) return spi::Report(fb, MDS_RET_FAIL);
  return DeleteOne(ctl, txn, *part, fb);
}

void Dir_CtsRetirePart(CTL_DSC* ctl, DIR_CTSDEF* row, DIR_CTSDEF* part, RemovalList* removals) {
  if (IsLinked(row->parts, part)) Unlink(row->parts, part);
  Retire(ctl, part, removals);
}
