/*
 * Keeps a row's primary-key and index entries in step with its image. Each public function walks
 * row.work->entries in order, skips slots that lack a part or an image buffer, and stops at the
 * first failing build or write. Real writes go through EntryWrite, which turns a lock-conflict
 * warning into a failure. Undo writes go through QuietWrite and report nothing. For an update,
 * MarkChangedKeys zeroes both lengths of equal entries first, and ReplaceChangedKeys and
 * RestoreChangedKeys then skip those entries.
 */
#include "mds/data/key_entries.h"

#include <cstring>

#include "mds/data/idx_key_put.h"
#include "mds/data/img_enc_key.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

namespace mds::data {
namespace {

// A slot takes part only when both its part and its image buffer are set; every loop here skips
// the others.
bool InUse(const MDS_KEY_ENTRY& entry) { return entry.part != nullptr && entry.image != nullptr; }

// An entry whose images are equal: nothing to write for it.
bool Unchanged(const MDS_KEY_ENTRY& entry) {
  return entry.imageLength == 0 && entry.oldLength == 0;
}

// A lock conflict of an entry write leaves the write undone: a failure
// that keeps its warning, so that no caller counts it as success.
int32_t EntryWrite(const KeyRow& row, MDS_KEY_ENTRY& entry, uint32_t mode, MDS_FEEDBACK* fb) {
  // The entry's stored length is passed beside the entry. Only MDS_RET_WARN is looked at further:
  // any other rc, 0 included, goes back as it is, and a warning other than the two handled below
  // is returned as MDS_RET_WARN.
  const int32_t rc = Mds_IdxKeyPut(row.hdl, row.txn, row.rowKey, &entry, entry.oldLength, fb, mode);
  if (rc != MDS_RET_WARN) return rc;
  const bool remove = (mode & MDS_IDXPUT_DELETE) != 0;
  if (fb->WCode == MDS_RET_WARN_SSM_RESP) {
    return spi::FailKeepingWarning(fb, remove ? MDS_RET_SSM_DBFDEL : MDS_RET_SSM_DBFPUT,
                                   MDS_RET_WARN_SSM_RESP, fb->MdsWrn);
  }
  // An entry to delete that is not there is gone already: nothing for the
  // caller to hear about, not even a warning code beside the 0.
  if (remove && fb->WCode == MDS_RET_WARN_EOD) {
    spi::ClearFeedback(fb);
    return MDS_RET_OK;
  }
  return rc;
}

// The undo's writes: answered into a record of their own and not reported.
void QuietWrite(const KeyRow& row, MDS_KEY_ENTRY& entry, uint32_t mode) {
  // The undo gets its own feedback record, so its answers cannot overwrite the failure that the
  // caller returns in fb.
  MDS_FEEDBACK quiet = spi::PrivateFeedback();
  Mds_IdxKeyPut(row.hdl, row.txn, row.rowKey, &entry, entry.oldLength, &quiet, mode);
}

constexpr uint32_t kPutNew = MDS_IDXPUT_NEW;
constexpr uint32_t kDeleteNew = MDS_IDXPUT_DELETE;
constexpr uint32_t kPutStored = MDS_IDXPUT_OLD;
constexpr uint32_t kDeleteStored = MDS_IDXPUT_OLD | MDS_IDXPUT_DELETE;

int32_t BuildImage(const KeyRow& row, MDS_KEY_ENTRY& entry, MDS_FEEDBACK* fb) {
  return Mds_ImgEncKey(row.hdl, row.table->vcolSet, row.table->vcolCnt, row.work, &entry, fb);
}

// Runs `mode` over the entries from the first to `end` (exclusive) that
// `pick` selects, quietly.
template <typename Pick>
void QuietOver(const KeyRow& row, int end, uint32_t mode, Pick pick) {
  for (int k = 0; k < end; ++k) {
    MDS_KEY_ENTRY& entry = row.work->entries[k];
    // end is exclusive: callers pass the index of the entry whose write failed, so that entry
    // itself is not written again, or MDS_KEY_ENTRIES to cover every slot.
    if (InUse(entry) && pick(entry)) QuietWrite(row, entry, mode);
  }
}

constexpr auto kEvery = [](const MDS_KEY_ENTRY&) { return true; };
constexpr auto kChanged = [](const MDS_KEY_ENTRY& e) { return !Unchanged(e); };

}  // namespace

int32_t BuildKeyImages(const KeyRow& row, MDS_FEEDBACK* fb) {
  for (MDS_KEY_ENTRY& entry : row.work->entries) {
    if (!InUse(entry)) continue;
    // The whole keyLength buffer is zeroed first, so bytes the builder leaves unwritten are 0 and
    // not left over from an earlier row.
    std::memset(entry.image, 0, entry.keyLength);
    if (int32_t rc = BuildImage(row, entry, fb)) return rc;
  }
  return MDS_RET_OK;
}

int32_t BuildStoredKeyImages(const KeyRow& row, MDS_FEEDBACK* fb) {
  for (MDS_KEY_ENTRY& entry : row.work->entries) {
    if (!InUse(entry)) continue;
    std::memset(entry.image, 0, entry.keyLength);
    if (int32_t rc = BuildImage(row, entry, fb)) return rc;
    // The freshly built image also becomes the stored image, with its length, so oldImage and
    // oldLength match it.
    std::memcpy(entry.oldImage, entry.image, entry.keyLength);
    entry.oldLength = entry.imageLength;
  }
  return MDS_RET_OK;
}

int32_t PutKeyEntries(const KeyRow& row, MDS_FEEDBACK* fb) {
  for (int k = 0; k < MDS_KEY_ENTRIES; ++k) {
    MDS_KEY_ENTRY& entry = row.work->entries[k];
    if (!InUse(entry)) continue;
    if (int32_t rc = EntryWrite(row, entry, kPutNew, fb)) {
      // Only the entries before k were put; with k at 0 nothing is taken back.
      if (row.undo) QuietOver(row, k, kDeleteNew, kEvery);
      return rc;
    }
  }
  return MDS_RET_OK;
}

void TakeBackKeyEntries(const KeyRow& row) { QuietOver(row, MDS_KEY_ENTRIES, kDeleteNew, kEvery); }

int32_t MarkChangedKeys(const KeyRow& row, MDS_FEEDBACK* fb) {
  for (int k = 0; k < MDS_KEY_ENTRIES; ++k) {
    MDS_KEY_ENTRY& entry = row.work->entries[k];
    if (!InUse(entry)) continue;
    std::memset(entry.image, 0, entry.keyLength);
    if (int32_t rc = BuildImage(row, entry, fb)) return rc;
    // The bytes are compared only once the lengths agree, over imageLength bytes.
    const bool same = entry.imageLength == entry.oldLength &&
                      std::memcmp(entry.image, entry.oldImage, entry.imageLength) == 0;
    // Entry 0 is the primary key, and a change to it is refused. A later entry that differs keeps
    // both its lengths and so counts as changed.
    if (k == 0 && !same) return spi::Fail(fb, MDS_RET_IMGPKDKEYCHG);
    if (same) entry.imageLength = entry.oldLength = 0;
  }
  return MDS_RET_OK;
}

int32_t ReplaceChangedKeys(const KeyRow& row, MDS_FEEDBACK* fb) {
  for (int k = 0; k < MDS_KEY_ENTRIES; ++k) {
    MDS_KEY_ENTRY& entry = row.work->entries[k];
    if (!InUse(entry) || Unchanged(entry)) continue;
    if (int32_t rc = EntryWrite(row, entry, kDeleteStored, fb)) {
      // The first pass failed at k, so the stored entries of the changed keys before k were
      // already deleted and are put back.
      if (row.undo) QuietOver(row, k, kPutStored, kChanged);
      return rc;
    }
  }
  for (int k = 0; k < MDS_KEY_ENTRIES; ++k) {
    MDS_KEY_ENTRY& entry = row.work->entries[k];
    if (!InUse(entry) || Unchanged(entry)) continue;
    if (int32_t rc = EntryWrite(row, entry, kPutNew, fb)) {
      if (row.undo) {
        // The second pass failed at k. The new entries before k are deleted, and then every
        // changed key's stored entry is put back, since the first pass deleted all of them.
        QuietOver(row, k, kDeleteNew, kChanged);
        QuietOver(row, MDS_KEY_ENTRIES, kPutStored, kChanged);
      }
      return rc;
    }
  }
  return MDS_RET_OK;
}

void RestoreChangedKeys(const KeyRow& row) {
  QuietOver(row, MDS_KEY_ENTRIES, kDeleteNew, kChanged);
  QuietOver(row, MDS_KEY_ENTRIES, kPutStored, kChanged);
}

int32_t DeleteStoredKeys(const KeyRow& row, MDS_FEEDBACK* fb) {
  for (int k = 0; k < MDS_KEY_ENTRIES; ++k) {
    MDS_KEY_ENTRY& entry = row.work->entries[k];
    if (!InUse(entry)) continue;
    if (int32_t rc = EntryWrite(row, entry, kDeleteStored, fb)) {
      if (row.undo) QuietOver(row, k, kPutStored, kEvery);
      return rc;
    }
  }
  return MDS_RET_OK;
}

void RestoreStoredKeys(const KeyRow& row) { QuietOver(row, MDS_KEY_ENTRIES, kPutStored, kEvery); }

}  // namespace mds::data
