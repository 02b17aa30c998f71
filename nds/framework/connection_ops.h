// The connection handle's operations (slots 2, 3, 5, 6, 8 to 26): the
// diagnostics reader and its retain mark, the unit of work, and the
// commands, prepared statements, procedures and queries that live in
// descriptors named by the session's tokens.
//
// Every operation checks its feedback record (11, nothing written) and
// clears it, then the handle (12 "NDS_CONN_HDL"). An operation on an
// existing descriptor then resolves the token with its class (clearing the
// session's diagnostics and the descriptor's unretained ones), refuses a
// descriptor another operation is running on with the class's busy code
// and touches nothing of it, and otherwise holds the descriptor's busy mark
// while the back end works. Bad input leaves the descriptor and its token
// as they were; a back end's code passes through unchanged.
#pragma once

#include <cstdint>

#include "nds/framework/nds_layouts.h"

extern "C" {

// --- Diagnostics (slots 2 and 3) -------------------------------------------
// Hands out the next record of the connection's list (cursor token 0) or of
// the descriptor's; 1 with WCode 1 at the end. Clears no list.
int32_t Nds_GetDiag(NDS_CONN_HDL* con, NDS_DIAG_REF* ref, NDS_FEEDBACK* fb);
// 0x200000 retains the descriptor's entries (when it has some) against the
// clearing of later operations; 0x20000 releases them. Always checks the
// record, the handle and the token, whatever the flags.
int32_t Nds_DiagRetain(NDS_CONN_HDL* con, NDS_TOKEN tok, NDS_FEEDBACK* fb, uint32_t flags);

// --- Unit of work (slots 5 and 6): the session's earlier entries stay. -------
int32_t Nds_TxnCommit(NDS_CONN_HDL* con, NDS_FEEDBACK* fb, uint32_t flags);
int32_t Nds_TxnAbort(NDS_CONN_HDL* con, NDS_FEEDBACK* fb, uint32_t flags);

// --- Commands (slots 8 and 9) ------------------------------------------------
int32_t Nds_CmdExecute(NDS_CONN_HDL* con, int32_t len, const char* text, NDS_TOKEN* tok,
                       NDS_FEEDBACK* fb, uint32_t flags);
int32_t Nds_CmdFree(NDS_CONN_HDL* con, NDS_TOKEN tok, NDS_FEEDBACK* fb, uint32_t flags);

// --- Prepared statements (slots 12 to 14) ---------------------------------------
int32_t Nds_StmPrepare(NDS_CONN_HDL* con, MDS_RRS_TBL* rtbl, NDS_TOKEN* tok, NDS_FEEDBACK* fb,
                       uint32_t flags);
int32_t Nds_StmExecute(NDS_CONN_HDL* con, NDS_TOKEN tok, NDS_FEEDBACK* fb);
int32_t Nds_StmFree(NDS_CONN_HDL* con, NDS_TOKEN tok, NDS_FEEDBACK* fb, uint32_t flags);

// --- Procedures (slots 16 to 18) ----------------------------------------------------
int32_t Nds_PrcPrepare(NDS_CONN_HDL* con, int32_t len, const char* text, MDS_RRS_PARM* parm,
                       NDS_TOKEN* tok, NDS_FEEDBACK* fb, uint32_t flags);
int32_t Nds_PrcCall(NDS_CONN_HDL* con, NDS_TOKEN tok, NDS_FEEDBACK* fb);
int32_t Nds_PrcFree(NDS_CONN_HDL* con, NDS_TOKEN tok, NDS_FEEDBACK* fb, uint32_t flags);

// --- Queries (slots 20 to 26) ---------------------------------------------------------
int32_t Nds_QryPrepare(NDS_CONN_HDL* con, MDS_RRS_TBL* rtbl, NDS_TOKEN* tok, NDS_FEEDBACK* fb,
                       uint32_t flags);
int32_t Nds_QryOpen(NDS_CONN_HDL* con, NDS_TOKEN tok, NDS_FEEDBACK* fb, uint32_t flags);
int32_t Nds_QryClose(NDS_CONN_HDL* con, NDS_TOKEN tok, NDS_FEEDBACK* fb);
int32_t Nds_QryFetch(NDS_CONN_HDL* con, NDS_TOKEN tok, NDS_FEEDBACK* fb);
int32_t Nds_QryUpdate(NDS_CONN_HDL* con, NDS_TOKEN tok, NDS_FEEDBACK* fb);
int32_t Nds_QryDelete(NDS_CONN_HDL* con, NDS_TOKEN tok, NDS_FEEDBACK* fb);
int32_t Nds_QryFree(NDS_CONN_HDL* con, NDS_TOKEN tok, NDS_FEEDBACK* fb, uint32_t flags);

}  // extern "C"

// Flags of Nds_DiagRetain.
constexpr uint32_t NDS_DIAG_RETAIN = 0x200000;
constexpr uint32_t NDS_DIAG_RELEASE = 0x20000;
// Bits by which the row movers ask for the unchecked retain.
constexpr uint32_t NDS_DIAG_INTERNAL = 0x110000;

namespace nds {

// The row movers' retain and release, reached by no slot: the movers have
// checked their session and record already, so only the token is resolved
// (its code and detail go into `fb`); nothing is cleared and no message is
// worded.
int32_t RetainDiagnostics(NDS_SES_DSC* ses, NDS_TOKEN tok, NDS_FEEDBACK* fb, uint32_t flags);

}  // namespace nds
