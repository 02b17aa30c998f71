/*
 * Implements the uncached record steps. A get reads the stored bytes into the directory's inflate
 * buffer and inflates them into the caller's span. A put deflates into the deflate buffer and
 * stores only the bytes produced. A cursor step treats not-found and too-small as the end of the
 * walk. A delete passes its answer straight through. Each storage answer is mapped to a return
 * code and feedback by AnswerOf. The directory's two buffers are shared, so each get or put and
 * its codec call must run under the matching mutex.
 */
#include "mds/directory/record_access.h"

namespace mds::directory {

int32_t GetImage(DIR_DSC* dir, DirFile file, SPC_TXN* txn, std::span<const uint8_t> key,
                 std::span<uint8_t> work, uint32_t* length, MDS_FEEDBACK* fb,
                 DirAccess access, std::string_view item) {
  uint32_t stored = 0;
  const storage::DbAnswer answer =
      storage::RecordGet(&dir->files[file], txn, key, dir->inflateBuffer, &stored);
  // A failed get returns here, before inflating, so whatever is left in the inflate buffer is
  // never inflated.
  if (int32_t rc = AnswerOf(answer, access, fb, item)) return rc;
  return Dir_RecInflate(dir, stored, work, length, fb);
}

int32_t PutImage(DIR_DSC* dir, DirFile file, SPC_TXN* txn, std::span<const uint8_t> key,
                 std::span<const uint8_t> image, bool create, MDS_FEEDBACK* fb) {
  uint32_t compressed = 0;
  if (int32_t rc = Dir_RecDeflate(dir, image, &compressed, fb)) return rc;
  // Only the first `compressed` bytes of the deflate buffer are stored. `create` chooses the
  // no-overwrite mode.
  const storage::DbAnswer answer = storage::RecordPut(
      &dir->files[file], txn, key, std::span(dir->deflateBuffer).first(compressed),
      create ? storage::PutMode::kNoOverwrite : storage::PutMode::kOverwrite);
  return AnswerOf(answer, DirAccess::kPut, fb);
}

int32_t WalkStep(DIR_DSC* dir, storage::Cursor& cursor, storage::CursorMove move,
                 std::span<uint8_t> key, uint32_t* keyLength, std::span<uint8_t> work,
                 uint32_t* length, bool* end, MDS_FEEDBACK* fb) {
  uint32_t stored = 0;
  const storage::DbAnswer answer = cursor.Get(move, key, keyLength, dir->inflateBuffer, &stored);
  *end = answer.outcome == storage::Outcome::kNotFound ||
         answer.outcome == storage::Outcome::kBufferSmall;
  // Both end outcomes return before AnswerOf, so this step writes no feedback for them.
  if (*end) return MDS_RET_OK;
  if (int32_t rc = AnswerOf(answer, DirAccess::kCursorGet, fb)) return rc;
  return Dir_RecInflate(dir, stored, work, length, fb);
}

int32_t DeleteRecord(SPC_DBF* file, SPC_TXN* txn, std::span<const uint8_t> key, MDS_FEEDBACK* fb) {
  return AnswerOf(storage::RecordDelete(file, txn, key), DirAccess::kDelete, fb);
}

}  // namespace mds::directory
