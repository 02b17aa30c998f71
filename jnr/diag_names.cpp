/*
 * Maps numeric ids to names for diagnostics: a class id from 1 gives its class name, and an
 * ndsOper from 1 gives its operation name, each returning nullptr outside its range. Both lookups
 * index a constant table at the id minus 1. The static_asserts tie each table's length to the
 * bound its lookup checks.
 */
#include "jnr/diag_names.h"

#include <iterator>

namespace jnr {
namespace {

// Class id 1 is NDSAttachment and 6 is NDSStatement; the static_assert makes kJnrStatement 6.
constexpr const char* kClassNames[] = {
    "NDSAttachment", "NDSConnection", "NDSCommand", "NDSProcedure", "NDSQuery", "NDSStatement",
};

// By ndsOper from 1; each group's spare numbers read the group's name and
// "_Rsv", 20 to 29 "Spare".
constexpr const char* kOperNames[] = {
    "NATT_Bind", "NATT_UnBind", "NATT_NdsCopy", "NATT_NdsReturn", "NATT_NdsTransfer",
    "NATT_Rsv", "NATT_Rsv", "NATT_Rsv", "NATT_Rsv",
    "NCON_Connect", "NCON_Disconnect", "NCON_GetDiag", "NCON_TxnCommit", "NCON_TxnAbort",
    "NCON_ChrVerify",
    "NCON_Rsv", "NCON_Rsv", "NCON_Rsv", "NCON_Rsv",
    "Spare", "Spare", "Spare", "Spare", "Spare", "Spare", "Spare", "Spare", "Spare", "Spare",
    "NCMD_Rsv",
    "NCMD_Execute", "NCMD_Free", "NCMD_GetDiag",
    "NCMD_Rsv", "NCMD_Rsv", "NCMD_Rsv", "NCMD_Rsv", "NCMD_Rsv", "NCMD_Rsv",
    "NPRC_Prepare", "NPRC_Execute", "NPRC_Free", "NPRC_GetDiag",
    "NPRC_Rsv", "NPRC_Rsv", "NPRC_Rsv", "NPRC_Rsv", "NPRC_Rsv", "NPRC_Rsv",
    "NSTM_Prepare", "NSTM_Execute", "NSTM_Free", "NSTM_GetDiag",
    "NSTM_Rsv", "NSTM_Rsv", "NSTM_Rsv", "NSTM_Rsv", "NSTM_Rsv", "NSTM_Rsv",
    "NQRY_Prepare", "NQRY_Free", "NQRY_Open", "NQRY_Close", "NQRY_Fetch", "NQRY_Update",
    "NQRY_Delete", "NQRY_GetDiag",
    "NQRY_Rsv", "NQRY_Rsv",
};
// For example, ndsOper 64 is index 63, NQRY_Fetch, and 69 is the last entry.
static_assert(std::size(kOperNames) == kOperCount);
static_assert(std::size(kClassNames) == kJnrStatement);

}  // namespace

// 0, a negative id or one above kJnrStatement gives nullptr.
const char* JnrClassName(int32_t jnrId) {
  return jnrId >= 1 && jnrId <= kJnrStatement ? kClassNames[jnrId - 1] : nullptr;
}

const char* JnrOperName(int32_t ndsOper) {
  return ndsOper >= 1 && ndsOper <= kOperCount ? kOperNames[ndsOper - 1] : nullptr;
}

}  // namespace jnr
