// The table-create input MDS_INP_TATT as the store makes and accepts it:
// AdmNewTatt's allocation and the entry checks of AdmCreTbl.
//
// The block comes back from a caller that may have changed any of its
// words, so the create request follows none of its pointers before
// CheckCreateInput has placed every part inside the block the size word
// announces. Called by AdmNewTatt and AdmCreTbl only; nothing here locks.
#pragma once

#include <cstdint>

#include "mds/admin/inp_tatt.h"
#include "spi/mds_feedback.h"

namespace mds::admin {

// The counts AdmNewTatt accepts: 0, 236 / 237 (columns below 1, above
// 1024), 280 (indexes below 0 or above 16).
int32_t CheckCreateCounts(int32_t cntCol, int32_t cntIdx, MDS_FEEDBACK* fb);

// A zeroed block for `cntCol` columns (each with its sequence number preset
// to its position and a blank type name), a key input when `withKey`, and
// `cntIdx` index inputs, each part marked with its id word and its owner.
// The caller frees it with free(). 0, or 800 "MDS_INP_TATT" (`*out` null).
int32_t NewCreateInput(int32_t cntCol, int32_t cntIdx, bool withKey, MDS_INP_TATT** out,
                       MDS_FEEDBACK* fb);

// The entry checks of a create input, in the order their answers are
// given: 10 "MDS_INP_TATT" (missing, another id word, a size that does not
// hold the header or is above kCreateInputMax); 10 "MDS_INP_TCOL" (no
// columns); 236 / 237; 10 "MDS_INP_TIDX" (indexes counted but none given);
// 280; then 10 with the part's item when a part does not lie wholly inside
// the block behind the header, is misaligned or overlaps an earlier part
// (columns, key, indexes); then the requested page size is settled
// (SettleRequestedPageSize). Without indexes the index pointer is ignored.
int32_t CheckCreateInput(MDS_INP_TATT* input, MDS_FEEDBACK* fb);

}  // namespace mds::admin
