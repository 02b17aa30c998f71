/*
 * Puts the storage library's error on the feedback, then fails with the caller's code, keeping the
 * storage-response warning on lock conflicts.
 */
#include "mds/data/lob_segment_answer.h"

#include "spi/feedback.h"
#include "spi/return_codes.h"

namespace mds::data {

int32_t FailSegmentAccess(MDS_FEEDBACK* fb, int32_t code, mds::storage::DbAnswer answer) {
  Ssm_SetDbError(answer.code, fb);
  if (answer.lockConflict()) return spi::FailKeepingWarning(fb, code, MDS_RET_WARN_SSM_RESP);
  return spi::Fail(fb, code);
}

}  // namespace mds::data
