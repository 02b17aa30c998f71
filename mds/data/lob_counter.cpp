/*
 * Hands out LOB segment ids from a counter kept in the LOB part's reservedWord1. RaiseLobCounter
 * lifts the counter to the file's last record number when the control is not shared. TakeSegmentId
 * then bumps it under the control's mutex, and GiveBackSegmentId undoes only the latest take.
 */
#include "mds/data/lob_counter.h"

#include <array>
#include <cstring>

#include "mds/data/lob_segment_answer.h"
#include "mds/directory/dir_mutex.h"
#include "mds/storage/storage.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

namespace mds::data {
namespace {

using mds::directory::MutexHold;
using mds::storage::Cursor;
using mds::storage::CursorMove;
using mds::storage::DbAnswer;
using mds::storage::Outcome;

// Record numbers are 32-bit words in the machine's order.
constexpr uint32_t kLargestSegmentId = 0xFFFFFFFFu;

bool IsShared(const CTL_DSC* ctl) { return (ctl->flags & CTL_SHARED) != 0; }

// The file's last record number into *last (0 for an empty file).
DbAnswer LastRecordNumber(SPC_DBF* file, uint32_t* last) {
  *last = 0;
  Cursor cursor;
  DbAnswer answer = cursor.Open(file, nullptr);
  if (!answer.ok()) return answer;
  std::array<uint8_t, sizeof(uint32_t)> key{};
  uint32_t keyLength = 0;
  answer = cursor.Get(CursorMove::kLast, key, &keyLength, {}, nullptr);
  // An empty file is not an error: it answers Ok with *last left at 0.
  if (answer.outcome == Outcome::kNotFound) return DbAnswer{Outcome::kOk, 0};
  // A key of another length leaves *last at 0 but still returns the cursor's answer.
  if (answer.ok() && keyLength == key.size()) std::memcpy(last, key.data(), key.size());
  return answer;
}

}  // namespace

int32_t RaiseLobCounter(CTL_DSC* ctl, DIR_CTSDEF* lobPart, MDS_FEEDBACK* fb) {
  if (ctl == nullptr || lobPart == nullptr || (lobPart->file.flags & SPC_DBF_OPEN) == 0) {
    return spi::Fail(fb, MDS_RET_FAIL, "DIR_CTSDEF-LOB");
  }
  // A shared control returns at once, leaving the counter as it stands.
  if (IsShared(ctl)) return MDS_RET_OK;
  uint32_t last = 0;
  const DbAnswer answer = LastRecordNumber(&lobPart->file, &last);
  if (!answer.ok()) return FailSegmentAccess(fb, MDS_RET_SSM_DBFGET, answer);
  // Only raises: a counter already past the last record, e.g. 12 against 9, stays at 12.
  if (lobPart->reservedWord1 < last) lobPart->reservedWord1 = last;
  return MDS_RET_OK;
}

int32_t TakeSegmentId(CTL_DSC* ctl, DIR_CTSDEF* lobPart, uint32_t* id, MDS_FEEDBACK* fb) {
  *id = 0;
  MutexHold counting(ctl, ctl->mutex, fb);
  if (int32_t rc = counting.Failure()) return rc;
  // At 0xFFFFFFFF another increment would wrap to 0, so the take fails with *id left 0.
  if (lobPart->reservedWord1 == kLargestSegmentId) {
    return spi::Fail(fb, MDS_RET_SSM_DBFPUT, "SegId");
  }
  *id = ++lobPart->reservedWord1;
  return MDS_RET_OK;
}

void GiveBackSegmentId(CTL_DSC* ctl, DIR_CTSDEF* lobPart, uint32_t id) {
  MDS_FEEDBACK quiet = spi::PrivateFeedback();
  // A failure to lock goes to a private feedback and is dropped; the counter then keeps the id.
  MutexHold counting(ctl, ctl->mutex, &quiet);
  if (counting.Failure() != 0) return;
  // Rolls back only if no later take happened: with the counter at 7, giving back 7 leaves 6,
  // while giving back 5 changes nothing; id 0 is ignored.
  if (id != 0 && lobPart->reservedWord1 == id) lobPart->reservedWord1 = id - 1;
}

}  // namespace mds::data
