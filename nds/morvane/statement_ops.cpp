// Prepared statements: the primary statement and, for an update that
// falls back to an insert, the alternate, each prepared once under its
// name with its parameter descriptor, executed any number of times with
// the row buffer's values, and freed.
//
// A prepare that fails releases what it made (the client's statements,
// the descriptors, its number): the framework frees such a descriptor
// without calling Eds_StmFree.
#include <cstring>

#include "nds/framework/nds_return_codes.h"
#include "nds/morvane/morvane_ops.h"
#include "nds/morvane/mrvc_imports.h"
#include "nds/morvane/prepare_names.h"
#include "nds/morvane/prepared_blocks.h"
#include "nds/morvane/prepared_steps.h"

using namespace nds::morvane;

namespace {

DiagTextFields DiagOf(SES_PSM_DSC* psm) { return {&psm->Head, psm->pDiagText, psm->DiagTextLen}; }

// Undoes a prepare that failed after `made` statements went into the
// client, keeping the feedback record as the failure left it.
void Unprepare(SES_PSM_DSC* psm, bool primaryMade, bool alternateMade) {
  EDL_PSM_DSC* block = BlockOf(psm);
  if (primaryMade) DropNamed(block->statementName);
  if (alternateMade) DropNamed(block->alternateName);
  FreeSqlda(block->descriptors.primary);
  FreeSqlda(block->descriptors.alternate);
  ReleasePrepareNumber(ConnectionOf(psm->Head.pSes)->connectionName,
                       static_cast<uint16_t>(block->number));
  *block = EDL_PSM_DSC{};
  psm->Head.Flags &= ~(kPsmPrimaryReady | kPsmTargetParams | kPsmAlternateReady);
}

// The alternate: prepared under its name, its descriptor built with the
// key parts of the prepare state hidden (the insert has no key condition)
// and the state restored whatever the build answered.
int32_t PrepareAlternate(SES_PSM_DSC* psm, NDS_FEEDBACK* fb, bool& made) {
  NDS_SES_DSC* ses = psm->Head.pSes;
  EDL_PSM_DSC* block = BlockOf(psm);
  MDS_RRS_TBL* tbl = psm->pRTbl;
  FormatPreparedName(block->alternateName, ConnectionOf(ses)->connectionName, 'A',
                     static_cast<uint16_t>(block->number));
  if (const int32_t rc = PrepareNamed(ses, DiagOf(psm), block->alternateName,
                                      tbl->EdsTarAINS.text, tbl->EdsTarAINS.len, {}, fb)) {
    return rc;
  }
  made = true;
  const uint32_t saved = tbl->prepState;
  tbl->prepState &= ~kAlternateHiddenState;
  const int32_t rc = BuildDescriptor(ses, &psm->Head, fb, kSqldaAlternate);
  tbl->prepState = saved;
  if (!nds::IsSuccess(rc)) return rc;
  psm->Head.Flags |= kPsmAlternateReady;
  return NDS_RET_OK;
}

// One execution of the primary or the alternate statement.
int32_t Execute(SES_PSM_DSC* psm, NDS_FEEDBACK* fb, bool alternate) {
  NDS_SES_DSC* ses = psm->Head.pSes;
  EDL_PSM_DSC* block = BlockOf(psm);
  OperationFrame frame(ses, fb);
  if (!frame.entered()) return frame.Finish(frame.code());
  const uint32_t mode = alternate ? kSqldaAlternate : kSqldaStatement;
  if ((psm->Head.Flags & kDscRowWork) != 0) {
    if (const int32_t rc = EdsZqf_LobPut(ses, &psm->Head, fb, mode); !nds::IsSuccess(rc)) {
      return frame.Finish(rc);
    }
  }
  mrvc_sqlda* da = alternate ? block->descriptors.alternate : block->descriptors.primary;
  const char* name = alternate ? block->alternateName : block->statementName;
  const MrvcImports& call = Imports();
  SetLobFeedback(da, fb);
  const int32_t id = call.LocateName(MRVC_VERSION, name, MRVC_NAME_EXECUTE);
  ClearCallbackFailure(fb);
  if (Sqlcode() >= 0) call.Execute(MRVC_VERSION, id, da, 0, 0, 0, 0, 0, 0);
  const int32_t sqlcode = Sqlcode();
  const int32_t callback = CallbackFailure(fb);
  if (sqlcode < 0) {
    // A callback's item stays in NdsWrn: it says which LOB broke.
    Answer(fb, NDS_RET_EDS_STMEXEC);
    EdsZqf_DiagCollect(ses, &psm->Head, kOpExecute, fb, kCollectToDescriptor);
    return frame.Finish(NDS_RET_EDS_STMEXEC);
  }
  if (callback != 0) return frame.Finish(callback);
  if (sqlcode == MRVC_SQLCODE_NOT_FOUND) {
    fb->WCode = NDS_RET_WARN_NOTFND;
    return frame.Finish(NDS_RET_WARN);
  }
  if (alternate) {
    ++psm->AltRowCount;
  } else if ((psm->Head.Flags & NDS_PSM_ROWSUM) != 0) {
    psm->Head.RowCount = call.SqlcaAddr()->sqlerrd[2];
  } else {
    ++psm->Head.RowCount;
  }
  return frame.Finish(NDS_RET_OK);
}

}  // namespace

extern "C" int32_t Eds_StmPrepare(SES_PSM_DSC* psm, NDS_FEEDBACK* fb, uint32_t) {
  NDS_SES_DSC* ses = psm->Head.pSes;
  EDL_PSM_DSC* block = BlockOf(psm);
  MDS_RRS_TBL* tbl = psm->pRTbl;
  const LibraryGuard guard(LibraryLock());
  uint16_t number = 0;
  if (!TakePrepareNumber(ses, true, number)) return Answer(fb, NDS_RET_EDS_STMACQ, "STMT-NAME");
  block->FMTID = kPsmId;
  block->number = number;
  FormatPreparedName(block->statementName, ConnectionOf(ses)->connectionName, 'S', number);
  OperationFrame frame(ses, fb);
  bool primaryMade = false;
  bool alternateMade = false;
  const auto fail = [&](int32_t rc) {
    Unprepare(psm, primaryMade, alternateMade);
    return frame.Finish(rc);
  };
  if (!frame.entered()) return fail(frame.code());
  if (const int32_t rc = PrepareNamed(ses, DiagOf(psm), block->statementName, tbl->EdsTar.text,
                                      tbl->EdsTar.len, {}, fb)) {
    return fail(rc);
  }
  primaryMade = true;
  if (const int32_t rc = BuildDescriptor(ses, &psm->Head, fb, kSqldaStatement)) {
    return fail(rc);
  }
  psm->Head.Flags |= kPsmPrimaryReady;
  if (tbl->pTarParm != nullptr) psm->Head.Flags |= kPsmTargetParams;
  if ((psm->Head.Flags & NDS_PSM_HAS_ALT) != 0) {
    if (const int32_t rc = PrepareAlternate(psm, fb, alternateMade)) return fail(rc);
  }
  return frame.Finish(NDS_RET_OK);
}

extern "C" int32_t Eds_StmExecute(SES_PSM_DSC* psm, NDS_FEEDBACK* fb, uint32_t) {
  return Execute(psm, fb, false);
}

extern "C" int32_t Eds_StmExecuteAlt(SES_PSM_DSC* psm, NDS_FEEDBACK* fb, uint32_t) {
  return Execute(psm, fb, true);
}

extern "C" int32_t Eds_StmFree(SES_PSM_DSC* psm, NDS_FEEDBACK* fb, uint32_t) {
  NDS_SES_DSC* ses = psm->Head.pSes;
  EDL_PSM_DSC* block = BlockOf(psm);
  OperationFrame frame(ses, fb);
  if (!frame.entered()) return frame.Finish(frame.code());
  int32_t code = NDS_RET_OK;
  // Each FREE is tried whatever the one before answered.
  if (const int32_t rc =
          FreeNamed(ses, &psm->Head, block->statementName, "FREE_STMT", kOpFreeStatement, fb)) {
    code = rc;
  }
  if (const int32_t rc =
          FreeNamed(ses, &psm->Head, block->alternateName, "FREE_ALTS", kOpFreeStatement, fb)) {
    code = rc;
  }
  FreeSqlda(block->descriptors.primary);
  FreeSqlda(block->descriptors.alternate);
  ReleasePrepareNumber(ConnectionOf(ses)->connectionName, static_cast<uint16_t>(block->number));
  *block = EDL_PSM_DSC{};
  return frame.Finish(code);
}
