// The query's cursor: declared anew and opened, fetched row by row into
// the row buffer, closed; and the update and delete of the row it is on.
//
// A fetch that delivers a row with a cut value, or that the client
// answers with -451, answers 1 with warning 3 and the client's
// diagnostics: the row is there but not whole. A cut value's column is
// named in the warning's item. A LOB callback that failed inside the
// client's call answers its own code, whatever the client answered, since
// the LOB went incomplete.
#include <cstring>

#include "mds/data/mds_stbl_lobl.h"
#include "nds/framework/nds_feedback.h"
#include "nds/framework/nds_return_codes.h"
#include "nds/framework/value_cut.h"
#include "nds/morvane/morvane_ops.h"
#include "nds/morvane/mrvc_imports.h"
#include "nds/morvane/prepared_blocks.h"
#include "nds/morvane/prepared_steps.h"

using namespace nds::morvane;

namespace {

constexpr mrvc_fetch_request kNextRow{0, 1, 0};
constexpr int32_t kRowWithProblem = -451;

int32_t Fail(NDS_SES_DSC* ses, SES_QRY_DSC* qry, NDS_FEEDBACK* fb, int32_t code,
             std::string_view item, int16_t operation) {
  Answer(fb, code, item);
  EdsZqf_DiagCollect(ses, &qry->Head, operation, fb, kCollectToDescriptor);
  return Answer(fb, code);
}

int32_t Open(SES_QRY_DSC* qry, NDS_FEEDBACK* fb) {
  NDS_SES_DSC* ses = qry->Head.pSes;
  EDL_QRY_DSC* block = BlockOf(qry);
  mrvc_sqlda* params = block->descriptors.params;
  // The parameters' values first: a value that cannot be had stops the
  // open before the client hears of it.
  if ((qry->Head.Flags & kDscRowWork) != 0) {
    if (const int32_t rc = EdsZqf_LobPut(ses, &qry->Head, fb, kSqldaQueryParams);
        !nds::IsSuccess(rc)) {
      return rc;
    }
  }
  const MrvcImports& call = Imports();
  const int32_t statement =
      call.LocateName(MRVC_VERSION, block->statementName, MRVC_NAME_CURSOR_SOURCE);
  int32_t cursor = 0;
  if (Sqlcode() >= 0) {
    cursor = call.LocateName(MRVC_VERSION, block->cursorName, MRVC_NAME_DECLARE);
    if (Sqlcode() >= 0) block->declared = 1;
  }
  if (Sqlcode() >= 0) {
    const int32_t option = (qry->Head.Flags & kQryHold) != 0 ? MRVC_CURSOR_HOLD : 0;
    call.DeclareCursor(MRVC_VERSION, cursor, block->cursorName, statement, option, 0);
  }
  if (Sqlcode() < 0) {
    return Fail(ses, qry, fb, NDS_RET_EDS_STMEXEC, "CSR-DECLARE", kOpDeclareCursor);
  }
  SetLobFeedback(params, fb);
  cursor = call.LocateName(MRVC_VERSION, block->cursorName, MRVC_NAME_CURSOR);
  if (Sqlcode() >= 0) call.OpenCursor(MRVC_VERSION, cursor, params, 0, 0, params ? 1 : 0, 0);
  if (Sqlcode() < 0) return Fail(ses, qry, fb, NDS_RET_EDS_CSROPEN, "CSR-OPEN", kOpOpenCursor);
  return Answer(fb, NDS_RET_OK);
}

// Each LOB list made ready for the coming row: the operation's feedback
// record for the callbacks, and after the first row the list emptied
// (a list the store took for a stored row is reset, any other purged).
int32_t PrepareLobLists(SES_QRY_DSC* qry, NDS_FEEDBACK* fb) {
  mrvc_sqlda* output = BlockOf(qry)->descriptors.output;
  if ((qry->Head.Flags & NDS_QRY_HAS_LOBS) == 0 || output == nullptr) return NDS_RET_OK;
  SetLobFeedback(output, fb);
  if (qry->Head.RowCount <= 0) return NDS_RET_OK;
  ZqfLobRecord* records = LobRecords(output);
  for (int i = 0, n = LobRecordCount(output); i < n; ++i) {
    MDS_STBL_LOBL* h = records[i].handle;
    MDS_FEEDBACK mfb;
    nds::ResetMdsFeedback(&mfb);
    // Only a LOB a stored row took is reset; any other is purged. A reset
    // puts a finished list back to finished, and the next row's write into
    // it would be refused.
    const int32_t action = h->state == MDS_LOB_ROW ? MDS_LOB_RESET : MDS_LOB_PURGE;
    if (h->control(h, action, &mfb, MDS_LOBOPT_MODIFY) >= 2) {
      fb->ICode = mfb.RCode;
      nds::SetIntText(fb, mfb.MdsTxt);
      return Answer(fb, NDS_RET_QRYRESETLOB);
    }
  }
  return NDS_RET_OK;
}

// The first fetched column the client cut: its entry's indicator holds
// the value's whole length, past the column's room. Null when none was.
const MDS_RRS_COL* FirstCutColumn(SES_QRY_DSC* qry) {
  const mrvc_sqlda* output = BlockOf(qry)->descriptors.output;
  MDS_RRS_TBL* tbl = qry->pRTbl;
  if (output == nullptr) return nullptr;
  int entry = 0;
  for (uint16_t i = 0; i < tbl->vcolCnt && entry < output->count; ++i) {
    const MDS_RRS_COL& col = tbl->vcolSet[i];
    if ((col.options & MDS_COLOPT_NO_TEXT) != 0) continue;
    const int16_t* indicator = output->entries[entry++].indicator;
    if ((col.options & MDS_COLOPT_LOB) == 0 && indicator != nullptr &&
        *indicator > col.valLen) {
      return &col;
    }
  }
  return nullptr;
}

int32_t Fetch(SES_QRY_DSC* qry, NDS_FEEDBACK* fb) {
  NDS_SES_DSC* ses = qry->Head.pSes;
  EDL_QRY_DSC* block = BlockOf(qry);
  MDS_RRS_TBL* tbl = qry->pRTbl;
  if ((qry->Head.Flags & NDS_QRY_EOD) != 0) {
    fb->WCode = NDS_RET_WARN_EOD;
    return Answer(fb, NDS_RET_WARN);
  }
  if (const int32_t rc = PrepareLobLists(qry, fb)) return rc;
  std::memset(tbl->pRowBuf, 0, tbl->rowLen);
  const MrvcImports& call = Imports();
  const int32_t cursor = call.LocateName(MRVC_VERSION, block->cursorName, MRVC_NAME_CURSOR);
  ClearCallbackFailure(fb);
  if (Sqlcode() >= 0) {
    call.Fetch(MRVC_VERSION, cursor, 0, block->descriptors.output, 0, &kNextRow);
  }
  const int32_t sqlcode = Sqlcode();
  const int32_t callback = CallbackFailure(fb);
  if (sqlcode == MRVC_SQLCODE_NOT_FOUND) {
    qry->Head.Flags |= NDS_QRY_EOD;
    fb->WCode = NDS_RET_WARN_EOD;
    return Answer(fb, NDS_RET_WARN);
  }
  if (sqlcode != MRVC_SQLCODE_OK && sqlcode != kRowWithProblem) {
    // A callback's item stays in NdsWrn: it says which LOB broke.
    return Fail(ses, qry, fb, NDS_RET_EDS_CSRFETCH, {}, kOpFetch);
  }
  if (callback != 0) return Answer(fb, callback);
  const mrvc_sqlca* sqlca = call.SqlcaAddr();
  const bool warned =
      sqlcode == kRowWithProblem || (sqlca->sqlwarn[0] == 'W' && sqlca->sqlwarn[1] == 'W');
  if (warned) EdsZqf_DiagCollect(ses, &qry->Head, kOpFetch, fb, kCollectToDescriptor);
  ++qry->Head.RowCount;
  if ((qry->Head.Flags & kDscFetchWork) != 0) {
    if (const int32_t rc = EdsZqf_LobGet(ses, qry, fb); !nds::IsSuccess(rc)) return rc;
  }
  if (!warned) return Answer(fb, NDS_RET_OK);
  if (const MDS_RRS_COL* cut = FirstCutColumn(qry)) return nds::WarnValueCut(fb, *cut);
  fb->WCode = NDS_RET_WARN_SDTRUNC;
  return Answer(fb, NDS_RET_WARN);
}

int32_t Close(SES_QRY_DSC* qry, NDS_FEEDBACK* fb) {
  const MrvcImports& call = Imports();
  const int32_t cursor = call.LocateName(MRVC_VERSION, BlockOf(qry)->cursorName, MRVC_NAME_CURSOR);
  if (Sqlcode() >= 0) call.CloseCursor(MRVC_VERSION, cursor);
  if (Sqlcode() < 0) {
    return Fail(qry->Head.pSes, qry, fb, NDS_RET_EDS_CSRCLOSE, {}, kOpCloseCursor);
  }
  return Answer(fb, NDS_RET_OK);
}

// The update (with its descriptor's values) or the delete of the current
// row. Anything but SQLCODE 0 fails; no row answers warning 1 besides.
int32_t Positioned(SES_QRY_DSC* qry, NDS_FEEDBACK* fb, bool update) {
  NDS_SES_DSC* ses = qry->Head.pSes;
  EDL_QRY_DSC* block = BlockOf(qry);
  mrvc_sqlda* da = update ? block->descriptors.update : nullptr;
  if (update && (qry->Head.Flags & kDscUpdateWork) != 0) {
    if (const int32_t rc = EdsZqf_LobPut(ses, &qry->Head, fb, kSqldaQueryUpdate);
        !nds::IsSuccess(rc)) {
      return rc;
    }
  }
  const MrvcImports& call = Imports();
  SetLobFeedback(da, fb);
  const int32_t id = call.LocateName(MRVC_VERSION, update ? block->updateName : block->deleteName,
                                     MRVC_NAME_EXECUTE);
  ClearCallbackFailure(fb);
  if (Sqlcode() >= 0) call.Execute(MRVC_VERSION, id, da, 0, 0, 0, 0, 0, 0);
  const int32_t sqlcode = Sqlcode();
  const int32_t callback = CallbackFailure(fb);
  if (sqlcode == MRVC_SQLCODE_OK) return Answer(fb, callback);
  if (sqlcode > 0 && callback != 0) return Answer(fb, callback);
  if (sqlcode == MRVC_SQLCODE_NOT_FOUND) fb->WCode = NDS_RET_WARN_NOTFND;
  return Fail(ses, qry, fb, NDS_RET_EDS_STMEXEC, {}, kOpExecute);
}

template <class Body>
int32_t InFrame(SES_QRY_DSC* qry, NDS_FEEDBACK* fb, Body body) {
  OperationFrame frame(qry->Head.pSes, fb);
  if (!frame.entered()) return frame.Finish(frame.code());
  return frame.Finish(body());
}

}  // namespace

extern "C" int32_t Eds_QryOpen(SES_QRY_DSC* qry, NDS_FEEDBACK* fb, uint32_t) {
  return InFrame(qry, fb, [&] { return Open(qry, fb); });
}

extern "C" int32_t Eds_QryFetch(SES_QRY_DSC* qry, NDS_FEEDBACK* fb, uint32_t) {
  return InFrame(qry, fb, [&] { return Fetch(qry, fb); });
}

extern "C" int32_t Eds_QryClose(SES_QRY_DSC* qry, NDS_FEEDBACK* fb, uint32_t) {
  return InFrame(qry, fb, [&] { return Close(qry, fb); });
}

extern "C" int32_t Eds_QryUpdate(SES_QRY_DSC* qry, NDS_FEEDBACK* fb, uint32_t) {
  return InFrame(qry, fb, [&] { return Positioned(qry, fb, true); });
}

extern "C" int32_t Eds_QryDelete(SES_QRY_DSC* qry, NDS_FEEDBACK* fb, uint32_t) {
  return InFrame(qry, fb, [&] { return Positioned(qry, fb, false); });
}
