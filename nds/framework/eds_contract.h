// The contract between the framework and the one back end linked with it.
//
// The framework calls these 22 operations directly, by name; every back end
// defines all of them. The back end reaches back only through the two
// framework services declared at the end, the blocks it is given, and the
// attachment's services vector (with the control block's MDS_FEEDBACK).
//
// Each operation returns an NdsErr code and stores it in RCode; on failure
// it names the failing item in NdsWrn and may set ICode and IntTxt; it never
// words the message (the framework calls Nds_ErrText after it returns). It
// adds DBMS diagnostics with Nds_DiagAdd: to the descriptor's token element
// when it works for a descriptor, else to the session. A services failure is
// 30 with the services code in ICode and its text in IntTxt.
//
// Back-end blocks: each framework block a back end extends holds a room for
// it (EDL_*_ROOM in nds_layouts.h); the framework zeroes the room when it
// makes the block and never touches it again. The back end's block opens
// with an id word 0xTTK1LLLL (EdsBlockId) and static_asserts that it fits.
#pragma once

#include <cstdint>

#include "nds/framework/nds_layouts.h"

extern "C" {

// --- Attachment ------------------------------------------------------------
// Once per attachment, from NDS_Initialize with its flags. Below 2 the
// attachment is usable; otherwise Eds_Term follows on the partly built
// global block.
int32_t Eds_Init(NDS_CTL_DSC* ctl, NDS_FEEDBACK* fb, uint32_t flags);
// After every session is disconnected; result not examined. Releases all
// that Eds_Init took, also after a failed Eds_Init.
int32_t Eds_Term(NDS_CTL_DSC* ctl, NDS_FEEDBACK* fb, uint32_t flags);

// --- Connection ------------------------------------------------------------
// After the session is listed and its character set and converter are open.
// Below 2 it sets NDS_SES_CONNECTED. It Base64-decodes the connect string,
// user and password with Spi_B64Decode unless NDS_SES_PLAINTEXT, and skips
// user and password under NDS_SES_NOUSER.
int32_t Eds_Connect(NDS_SES_DSC* ses, NDS_FEEDBACK* fb, uint32_t flags);
// Only for a connected session, after its descriptors are freed; its code
// becomes the disconnect's result and the session is freed whatever it says.
int32_t Eds_Disconnect(NDS_SES_DSC* ses, NDS_FEEDBACK* fb, uint32_t flags);
// Below 2: the unit of work is committed (rolled back) and a new one may begin.
int32_t Eds_TxnCommit(NDS_SES_DSC* ses, NDS_FEEDBACK* fb, uint32_t flags);
int32_t Eds_TxnAbort(NDS_SES_DSC* ses, NDS_FEEDBACK* fb, uint32_t flags);

// --- Commands ----------------------------------------------------------------
// Sets the descriptor's row count; the framework marks it prepared whatever
// the result.
int32_t Eds_CmdExecute(SES_STM_DSC* stm, NDS_FEEDBACK* fb, uint32_t flags);
// Below 2: the back-end block is released and the descriptor may go.
int32_t Eds_CmdFree(SES_STM_DSC* stm, NDS_FEEDBACK* fb, uint32_t flags);

// --- Prepared statements -------------------------------------------------------
// Below 2: prepared (with the alternate under 0x2000) and bound to the row table.
int32_t Eds_StmPrepare(SES_PSM_DSC* psm, NDS_FEEDBACK* fb, uint32_t flags);
// Sets the row count; 1 with WCode 1 when no row was affected; may answer
// 1022 or 1023 for a duplicate key.
int32_t Eds_StmExecute(SES_PSM_DSC* psm, NDS_FEEDBACK* fb, uint32_t flags);
// Only under 0x2000 after a primary answer of exactly 1 with WCode 1; sets
// the second row count.
int32_t Eds_StmExecuteAlt(SES_PSM_DSC* psm, NDS_FEEDBACK* fb, uint32_t flags);
int32_t Eds_StmFree(SES_PSM_DSC* psm, NDS_FEEDBACK* fb, uint32_t flags);

// --- Procedures (every back end answers 9999 to prepare and call) ---------------
int32_t Eds_PrcPrepare(SES_PRC_DSC* prc, NDS_FEEDBACK* fb, uint32_t flags);
int32_t Eds_PrcCall(SES_PRC_DSC* prc, NDS_FEEDBACK* fb, uint32_t flags);
// Below 2 the descriptor may go; 9999 keeps it until the disconnect.
int32_t Eds_PrcFree(SES_PRC_DSC* prc, NDS_FEEDBACK* fb, uint32_t flags);

// --- Queries ---------------------------------------------------------------------
// Below 2: prepared, columns bound, and in update mode (flag 2) the update
// and delete of the current row prepared.
int32_t Eds_QryPrepare(SES_QRY_DSC* qry, NDS_FEEDBACK* fb, uint32_t flags);
int32_t Eds_QryOpen(SES_QRY_DSC* qry, NDS_FEEDBACK* fb, uint32_t flags);
int32_t Eds_QryClose(SES_QRY_DSC* qry, NDS_FEEDBACK* fb, uint32_t flags);
// 0: one row converted into the row table and the row count raised; 1 with
// WCode 2 at end of data, setting 0x4000, and again on every later fetch
// while 0x4000 stands without calling the client. Before a fetch that
// follows delivered rows of a row table with LOB columns it resets the
// row's managed-store LOBs.
int32_t Eds_QryFetch(SES_QRY_DSC* qry, NDS_FEEDBACK* fb, uint32_t flags);
int32_t Eds_QryUpdate(SES_QRY_DSC* qry, NDS_FEEDBACK* fb, uint32_t flags);
int32_t Eds_QryDelete(SES_QRY_DSC* qry, NDS_FEEDBACK* fb, uint32_t flags);
int32_t Eds_QryFree(SES_QRY_DSC* qry, NDS_FEEDBACK* fb, uint32_t flags);

// --- Framework services for the back end -------------------------------------------
// Copies `rec` into the list of `element` (or of the session when null);
// 0, or 800 with item "SES_DIAG_DSC" and the list unchanged. Does not set
// RCode. The first entry of a list sets ICode and IntTxt; CntEDiag always.
int32_t Nds_DiagAdd(NDS_SES_DSC* ses, SES_TOK_ELE* element, const EDS_DIAG_REC* rec,
                    NDS_FEEDBACK* fb);
// Converts `length` bytes of UTF-8 into the session's character set, in a
// zeroed buffer from the framework's heap that the caller frees with
// nds::Free; the result is NUL-terminated. 0, 30 item "pUText", 800 item
// "pLclText". Stores RCode; words no message.
int32_t Nds_TextToLocal(NDS_SES_DSC* ses, NDS_CTL_DSC* ctl, const char* text, int32_t length,
                        char** out, int32_t* outLength, int32_t* outSize, NDS_FEEDBACK* fb);

}  // extern "C"

namespace nds {

// The type bytes of the back-end blocks.
enum EdsBlockType : uint8_t {
  kEdlGbl = 0x13,
  kEdlCon = 0x21,
  kEdlStm = 0x26,
  kEdlPsm = 0x27,
  kEdlPrc = 0x28,
  kEdlQry = 0x29,
};

// 0xTTK1LLLL: the block's type, the back end's kind in the high nibble of
// the subtype (1 for both KZ4 CLI editions), the length the block's format
// gives.
constexpr uint32_t EdsBlockId(EdsBlockType type, uint8_t backEndKind, uint16_t length) {
  return uint32_t{type} << 24 | uint32_t(backEndKind & 0xF) << 20 | 1u << 16 | length;
}
static_assert(EdsBlockId(kEdlCon, 6, 0x30) == 0x21610030);

}  // namespace nds
