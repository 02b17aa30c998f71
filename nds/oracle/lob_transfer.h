// The Oracle back end's LOB transfer around executions and fetches: LOBs
// by locator are written after an execution through the locator a
// RETURNING list filled, and read after a fetch; the row's lists are
// reset before each fetch.
#pragma once

#include <cstdint>

#include "nds/framework/nds_layouts.h"
#include "nds/standin/oci/ocs.h"

extern "C" {

// After a successful execution: every non-null LOB by locator written in
// pieces of 32,704 bytes (0x1000000: the alternate areas). A list that
// fails or ends before the LOB's length answers 302: a LOB is never cut.
int32_t EdsOra_LobWrite(NDS_SES_DSC* ses, void* dsc, NDS_FEEDBACK* fb, uint32_t selector);

// Before a fetch: the row's LOB lists emptied (a list being written is
// discarded), streamed columns told the fetch's feedback record.
int32_t EdsOra_LobReset(NDS_SES_DSC* ses, void* dsc, NDS_FEEDBACK* fb, uint32_t flags);
// After a fetch: null bits, cut lengths, and every LOB column's slot
// pointed at its list, which receives the fetched LOB and is completed.
int32_t EdsOra_LobRead(NDS_SES_DSC* ses, void* dsc, NDS_FEEDBACK* fb, uint32_t flags);
// The piece callback of OCILobRead: each piece appended to the list.
sb4 EdsOra_LobReadCb(void* ctx, const void* buf, ub4 len, ub1 piece);

}  // extern "C"

namespace nds::oracle {

// After a fetch that failed: every LOB list of the row that no stored row
// took is purged, so that no segment of a row never delivered stays in
// the store (the failure stays the answer).
void PurgeUndeliveredLobs(MDS_RRS_TBL* table);

}  // namespace nds::oracle
