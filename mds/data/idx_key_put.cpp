#include "mds/data/idx_key_put.h"

#include <cstring>
#include <span>

#include "mds/directory/cts_entry.h"
#include "mds/storage/storage.h"
#include "spi/feedback.h"

namespace {

using mds::storage::Cursor;
using mds::storage::CursorLock;
using mds::storage::CursorMove;
using mds::storage::DbAnswer;
using mds::storage::Outcome;

// Part option of the primary-key file (its options hold 0x300000, a unique
// index file's 0x200000).
constexpr uint32_t kPrimaryKeyPart = 0x100000;

// A lock conflict or a failure with `code`, the library's answer recorded.
int32_t Refused(const DbAnswer& answer, int32_t code, MDS_FEEDBACK* fb) {
  Ssm_SetDbError(answer.code, fb);
  if (answer.lockConflict()) return spi::Warn(fb, MDS_RET_WARN_SSM_RESP);
  return spi::Fail(fb, code);
}

int32_t Put(SPC_DBF* file, SPC_TXN* txn, std::span<const uint8_t> key,
            std::span<const uint8_t> rowKey, const MDS_KEY_ENTRY& entry, MDS_FEEDBACK* fb) {
  // A sorted-duplicate file refuses a second equal pair either way; asked
  // as no-duplicate-data, the library refuses it without an error line.
  using mds::storage::PutMode;
  const PutMode mode = entry.unique == MDS_KEY_UNIQUE        ? PutMode::kNoOverwrite
                       : (file->flags & SPC_DBF_DUPSORT) != 0 ? PutMode::kNoDupData
                                                             : PutMode::kOverwrite;
  const DbAnswer answer = mds::storage::RecordPut(file, txn, key, rowKey, mode);
  if (answer.ok()) return MDS_RET_OK;
  if (answer.outcome == Outcome::kKeyExists) {
    Ssm_SetDbError(answer.code, fb);
    return spi::Fail(fb, (entry.part->options & kPrimaryKeyPart) ? MDS_RET_IMGPKDKEYDUP
                                                                 : MDS_RET_IMGIDXKEYDUP);
  }
  return Refused(answer, MDS_RET_SSM_DBFPUT, fb);
}

// Deletes the entry of exactly this image and row key: among equal images
// of a non-unique index only the row's own.
int32_t Delete(SPC_DBF* file, SPC_TXN* txn, std::span<uint8_t> key,
               std::span<const uint8_t> rowKey, MDS_FEEDBACK* fb) {
  Cursor cursor;
  DbAnswer answer = cursor.Open(file, txn);
  if (!answer.ok()) return Refused(answer, MDS_RET_SSM_DBFCSRO, fb);
  uint8_t value[MDS_ROW_KEY_LEN];
  std::memcpy(value, rowKey.data(), sizeof value);
  answer = cursor.Get(CursorMove::kGetBoth, key, nullptr, value, nullptr, CursorLock::kWrite);
  if (answer.outcome == Outcome::kNotFound) return spi::Warn(fb, MDS_RET_WARN_EOD);
  if (!answer.ok()) return Refused(answer, MDS_RET_SSM_DBFCSRG, fb);
  answer = cursor.DeleteCurrent();
  if (answer.outcome == Outcome::kNotFound) return spi::Warn(fb, MDS_RET_WARN_EOD);
  if (!answer.ok()) return Refused(answer, MDS_RET_SSM_DBFCSRD, fb);
  // The library takes the deleted pair off its page when the cursor
  // closes; a close that fails may have left the page half changed, which
  // only the caller's abort puts right, so it fails the delete.
  answer = cursor.Close();
  if (!answer.ok()) return Refused(answer, MDS_RET_SSM_DBFCSRD, fb);
  return MDS_RET_OK;
}

}  // namespace

extern "C" int32_t Mds_IdxKeyPut(MDS_CTL_HDL*, SPC_TXN* txn, const uint8_t* rowKey,
                                 MDS_KEY_ENTRY* entry, uint16_t oldLength, MDS_FEEDBACK* fb,
                                 uint32_t mode) {
  if (const int32_t rc = spi::EnterFeedback(fb); rc != MDS_RET_OK) return rc;
  const bool old = (mode & MDS_IDXPUT_OLD) != 0;
  if (entry == nullptr || entry->part == nullptr || rowKey == nullptr ||
      (old ? entry->oldImage : entry->image) == nullptr) {
    return spi::Fail(fb, MDS_RET_IVL_REF, "MDS_KEY_ENTRY");
  }
  const std::span<uint8_t> key = old ? std::span<uint8_t>(entry->oldImage, oldLength)
                                     : std::span<uint8_t>(entry->image, entry->imageLength);
  const std::span<const uint8_t> value(rowKey, MDS_ROW_KEY_LEN);
  SPC_DBF* file = &entry->part->file;
  if (mode & MDS_IDXPUT_DELETE) return Delete(file, txn, key, value, fb);
  return Put(file, txn, key, value, *entry, fb);
}
