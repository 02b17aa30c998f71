// Queries: the SELECT prepared as a dynamic statement with a cursor
// declared on it, opened with its result columns bound in place, fetched
// row by row and closed on the server, so a reopen reads the rows anew.
//
// Only the end of the rows ends a fetch well: a fetch the client fails
// answers 1019, so that a copy never takes a partial read for a whole one.
// A row with a value the client cut to its column is delivered and
// answers 1 with warning 3 naming the column; a row with a value the
// client could not convert is not delivered, whatever else of it was cut:
// it answers 1019, the client's message saying which.
#include <cstdio>
#include <cstring>

#include "spi/row_table.h"

#include "nds/cli/eds_answer.h"
#include "nds/framework/eds_contract.h"
#include "nds/framework/nds_return_codes.h"
#include "nds/framework/value_cut.h"
#include "nds/sybase/ct_imports.h"
#include "nds/sybase/data_exchange.h"
#include "nds/sybase/exchange_areas.h"
#include "nds/sybase/send_drain.h"
#include "nds/sybase/sybase_blocks.h"

namespace nds::sybase {
namespace {

constexpr const char* kCursorPrefix = "CURSOR";

// Row and cursor results end the drain: the caller reads them.
ResultAction StopAtRows(CS_INT type) {
  if (type == CS_ROW_RESULT || type == CS_CURSOR_RESULT) return ResultAction::kStop;
  if (type == CS_STATUS_RESULT) return ResultAction::kCancelCurrent;
  if (type == CS_CMD_SUCCEED || type == CS_CMD_DONE) return ResultAction::kPass;
  return ResultAction::kUnexpected;
}

int32_t Warn(NDS_FEEDBACK* fb, int32_t warning) {
  fb->WCode = warning;
  return cli::Answer(fb, NDS_RET_WARN);
}

// Drops what a failed prepare allocated: no free follows it.
int32_t FailPrepare(SES_QRY_DSC* qry, NDS_FEEDBACK* fb, int32_t code, const char* item) {
  EDL_QRY_DSC* block = BlockOf(qry);
  const CtImports& call = Imports();
  for (CS_COMMAND* command : {block->query, block->updateCommand, block->deleteCommand}) {
    if (command == nullptr) continue;
    call.ct_cancel(nullptr, command, CS_CANCEL_ALL);
    call.ct_cmd_drop(command);
  }
  NDS_FEEDBACK ignored = nds::PrivateFeedback();
  EdsSyb_LobRelease(qry->Head.pSes, qry, &ignored);
  std::memset(block, 0, sizeof *block);
  return cli::Answer(fb, code, item != nullptr ? item : "");
}

// Writes the cursor's name into the room behind a positioned text and
// prepares the text as the dynamic statement `name` on a command of its
// own. The room holds MDS_RRS_CURSOR_NAME_ROOM characters.
int32_t PreparePositioned(SES_QRY_DSC* qry, const MDS_RRS_TEXT& text, char* room,
                          CS_COMMAND*& command, char* name, const char* item, NDS_FEEDBACK* fb) {
  EDL_QRY_DSC* block = BlockOf(qry);
  NDS_SES_DSC* ses = qry->Head.pSes;
  const std::size_t cursorLength = std::strlen(block->cursorName);
  if (text.text == nullptr || room == nullptr || cursorLength > MDS_RRS_CURSOR_NAME_ROOM) {
    return cli::Answer(fb, NDS_RET_EDS_STMSET, item);
  }
  std::memcpy(room, block->cursorName, cursorLength + 1);
  int failed = 0;
  command = AllocateCommand(ses, qry, true, &failed);
  if (command == nullptr) {
    return cli::Answer(fb, NDS_RET_EDS_STMSET, failed == 1 ? "Bind" : "Allocate Command");
  }
  MakeName(ses, 'S', name);
  // The length passed counts the cursor's name.
  const auto length = static_cast<CS_INT>(static_cast<std::size_t>(text.len) + cursorLength);
  if (Imports().ct_dynamic(command, CS_PREPARE, name, CS_NULLTERM, text.text, length) !=
      CS_SUCCEED) {
    return cli::Answer(fb, NDS_RET_EDS_STMSET, item);
  }
  const Drained drained = SendAndDrain(command, CancelRowsPassDone);
  if (drained.rejected) return cli::Answer(fb, NDS_RET_EDS_STMEXEC, item);
  if (drained.Result() != 0) return cli::Answer(fb, NDS_RET_EDS_STMSET, item);
  return NDS_RET_OK;
}

// Runs a positioned statement: 0, 1 with warning 1 when no row was hit,
// 1016 when the server rejected it.
int32_t RunPositioned(SES_QRY_DSC* qry, CS_COMMAND* command, char* name, NDS_FEEDBACK* fb) {
  if (command == nullptr) return cli::Answer(fb, NDS_RET_QRYNOTPOS);
  if (Imports().ct_dynamic(command, CS_EXECUTE, name, CS_NULLTERM, nullptr, CS_UNUSED) !=
      CS_SUCCEED) {
    return cli::Answer(fb, NDS_RET_EDS_STMEXEC);
  }
  const Drained drained = SendAndDrain(command, CountRowsCancelRest);
  if (drained.rejected) return cli::Answer(fb, NDS_RET_EDS_STMEXEC);
  if (drained.Result() != 0) return cli::Answer(fb, drained.Result());
  if (drained.rows == 0) return Warn(fb, NDS_RET_WARN_NOTFND);
  (void)qry;
  return NDS_RET_OK;
}

// The first bound column a failed row's fetch cut: its indicator holds the
// value's whole length. Null when none was cut.
const MDS_RRS_COL* FirstCutColumn(MDS_RRS_TBL* table) {
  for (uint16_t i = 0; i < table->vcolCnt; ++i) {
    MDS_RRS_COL& col = table->vcolSet[i];
    if ((col.options & (MDS_COLOPT_NO_TEXT | MDS_COLOPT_LOB)) != 0) continue;
    if (ColumnAreaOf(col)->indicator > 0) return &col;
  }
  return nullptr;
}

// After the last row: the cursor's remaining results. CS_CMD_DONE is the
// end of the rows.
int32_t EndOfRows(SES_QRY_DSC* qry, NDS_FEEDBACK* fb) {
  const CtImports& call = Imports();
  CS_COMMAND* command = BlockOf(qry)->query;
  bool done = false;
  bool other = false;
  CS_INT type = 0;
  CS_RETCODE rc = CS_SUCCEED;
  while ((rc = call.ct_results(command, &type)) == CS_SUCCEED) {
    if (type == CS_STATUS_RESULT) {
      call.ct_cancel(nullptr, command, CS_CANCEL_CURRENT);
    } else if (type == CS_CMD_DONE) {
      done = true;
    } else {
      other = true;
    }
  }
  if (rc != CS_END_RESULTS) call.ct_cancel(nullptr, command, CS_CANCEL_ALL);
  if (!done || other) return cli::Answer(fb, NDS_RET_EDS_CSRFETCH);
  qry->Head.Flags |= NDS_QRY_EOD;
  return Warn(fb, NDS_RET_WARN_EOD);
}

}  // namespace
}  // namespace nds::sybase

using namespace nds::sybase;
using nds::SetItem;

extern "C" int32_t Eds_QryPrepare(SES_QRY_DSC* qry, NDS_FEEDBACK* fb, uint32_t /*flags*/) {
  NDS_SES_DSC* ses = qry->Head.pSes;
  const RunningOperation running(ses, fb, &qry->Head);
  EDL_QRY_DSC* block = BlockOf(qry);
  std::memset(block, 0, sizeof *block);
  block->FMTID = kQryId;
  MakeName(ses, 'C', block->name);
  int failed = 0;
  block->query = AllocateCommand(ses, qry, true, &failed);
  if (block->query == nullptr) {
    static constexpr const char* kItems[] = {"Allocate Command", "Bind", nullptr};
    return FailPrepare(qry, fb, failed == 2 ? NDS_RET_EDS_STMPREP : NDS_RET_EDS_STMSET,
                       kItems[failed]);
  }
  const CtImports& call = Imports();
  MDS_RRS_TBL* table = qry->pRTbl;
  if (table == nullptr || table->EdsSrc.text == nullptr ||
      call.ct_dynamic(block->query, CS_PREPARE, block->name, CS_NULLTERM, table->EdsSrc.text,
                      CS_NULLTERM) != CS_SUCCEED) {
    return FailPrepare(qry, fb, NDS_RET_EDS_STMPREP, nullptr);
  }
  Drained drained = SendAndDrain(block->query, StopAtRows);
  if (drained.rejected) return FailPrepare(qry, fb, NDS_RET_EDS_STMEXEC, nullptr);
  if (drained.Result() != 0) return FailPrepare(qry, fb, NDS_RET_EDS_STMSET, "Send Command");
  std::snprintf(block->cursorName, sizeof block->cursorName, "%s%s", kCursorPrefix, block->name);
  if (call.ct_dynamic(block->query, CS_CURSOR_DECLARE, block->name, CS_NULLTERM,
                      block->cursorName, CS_NULLTERM) != CS_SUCCEED) {
    return FailPrepare(qry, fb, NDS_RET_EDS_STMSET, "Declare Cursor");
  }
  const bool updating = (qry->Head.Flags & NDS_QRY_UPDATE) != 0;
  if (call.ct_cursor(block->query, CS_CURSOR_OPTION, nullptr, CS_UNUSED, nullptr, CS_UNUSED,
                     updating ? CS_FOR_UPDATE : CS_READ_ONLY) != CS_SUCCEED) {
    return FailPrepare(qry, fb, NDS_RET_EDS_STMSET, "Read Cursor Option");
  }
  drained = SendAndDrain(block->query, StopAtRows);
  if (drained.rejected) return FailPrepare(qry, fb, NDS_RET_EDS_STMEXEC, nullptr);
  if (drained.Result() != 0) return FailPrepare(qry, fb, NDS_RET_EDS_STMSET, "Send Command");
  if (updating) {
    // The update and delete of the current row, each a statement of its
    // own naming the cursor; the update's LOBs go through a LOB update
    // block as a statement's do.
    if (int32_t rc = PreparePositioned(qry, table->EdsSrcPUPD, table->EdsSrcPUPDCursor,
                                       block->updateCommand, block->updateName, "UPDATE_CUR",
                                       fb)) {
      return FailPrepare(qry, fb, rc, nullptr);
    }
    if (int32_t rc = PreparePositioned(qry, table->EdsSrcPDEL, table->EdsSrcPDELCursor,
                                       block->deleteCommand, block->deleteName, "DELETE_CUR",
                                       fb)) {
      return FailPrepare(qry, fb, rc, nullptr);
    }
    if ((qry->Head.Flags & NDS_QRY_HAS_LOBS) != 0) {
      if (int32_t rc = EdsSyb_LobCursor(ses, qry, fb)) return FailPrepare(qry, fb, rc, nullptr);
    }
    qry->Head.Flags |= kDscUpdateReady | kDscDeleteReady;
  }
  return nds::cli::Answer(fb, NDS_RET_OK);
}

extern "C" int32_t Eds_QryOpen(SES_QRY_DSC* qry, NDS_FEEDBACK* fb, uint32_t flags) {
  NDS_SES_DSC* ses = qry->Head.pSes;
  const RunningOperation running(ses, fb, &qry->Head);
  EDL_QRY_DSC* block = BlockOf(qry);
  const CtImports& call = Imports();
  qry->Head.RowCount = 0;
  qry->Head.Flags &= ~NDS_QRY_EOD;
  if (call.ct_cursor(block->query, CS_CURSOR_OPEN, nullptr, CS_UNUSED, nullptr, CS_UNUSED,
                     CS_UNUSED) != CS_SUCCEED) {
    return nds::cli::Answer(fb, NDS_RET_EDS_STMEXEC, "CSR-OPEN");
  }
  const Drained drained = SendAndDrain(block->query, StopAtRows);
  if (drained.stoppedAt != CS_CURSOR_RESULT) {
    return nds::cli::Answer(fb, NDS_RET_EDS_STMEXEC, "CSR-OPEN");
  }
  qry->Head.Flags |= NDS_QRY_OPEN;
  CS_BOOL have = CS_FALSE;
  if (call.ct_cmd_props(block->query, CS_GET, CS_HAVE_BINDS, &have, sizeof have, nullptr) !=
      CS_SUCCEED) {
    return nds::cli::Answer(fb, NDS_RET_EDS_STMSET, "Bind");
  }
  if (int32_t rc = EdsSyb_BindCols(ses, qry, fb, flags)) return rc;
  qry->Head.Flags |= kDscBound;
  return nds::cli::Answer(fb, NDS_RET_OK);
}

// Closes the cursor on the server, so that the next open reads the rows
// anew; rows not fetched are cancelled first.
extern "C" int32_t Eds_QryClose(SES_QRY_DSC* qry, NDS_FEEDBACK* fb, uint32_t /*flags*/) {
  const RunningOperation running(qry->Head.pSes, fb, &qry->Head);
  EDL_QRY_DSC* block = BlockOf(qry);
  const CtImports& call = Imports();
  call.ct_cancel(nullptr, block->query, CS_CANCEL_ALL);
  if (call.ct_cursor(block->query, CS_CURSOR_CLOSE, nullptr, CS_UNUSED, nullptr, CS_UNUSED,
                     CS_UNUSED) != CS_SUCCEED ||
      !SendAndDrain(block->query, CancelRowsPassDone).Clean()) {
    return nds::cli::Answer(fb, NDS_RET_EDS_CSRCLOSE, "CSR-CLOSE");
  }
  return nds::cli::Answer(fb, NDS_RET_OK);
}

extern "C" int32_t Eds_QryFetch(SES_QRY_DSC* qry, NDS_FEEDBACK* fb, uint32_t flags) {
  // After the end no client call is made.
  if ((qry->Head.Flags & NDS_QRY_EOD) != 0) return Warn(fb, NDS_RET_WARN_EOD);
  NDS_SES_DSC* ses = qry->Head.pSes;
  const RunningOperation running(ses, fb, &qry->Head);
  EDL_QRY_DSC* block = BlockOf(qry);
  MDS_RRS_TBL* table = qry->pRTbl;
  if ((qry->Head.Flags & NDS_QRY_HAS_LOBS) != 0 &&
      (qry->Head.RowCount > 0 || EdsSyb_LobListsInUse(qry))) {
    if (int32_t rc = EdsSyb_LobReset(ses, qry, fb, flags)) return rc;
  }
  std::memset(table->pRowBuf, 0, table->rowLen);
  const CtImports& call = Imports();
  const EDL_CON_DSC* con = ConnectionOf(ses);
  const uint32_t failuresBefore = con->clientFailures;
  const CS_RETCODE fetched = call.ct_fetch(block->query, CS_UNUSED, CS_UNUSED, CS_UNUSED, nullptr);
  if (fetched == CS_SUCCEED || fetched == CS_ROW_FAIL) {
    // A value the client could not convert reads as NULL in its buffer,
    // whatever else of the row was cut: the client says so with a failure
    // naming its column, and the row is refused, never delivered with that
    // NULL in it. A row failed for cuts alone is delivered cut.
    const bool unconverted = fetched == CS_ROW_FAIL && con->clientFailures != failuresBefore;
    const MDS_RRS_COL* cut =
        fetched == CS_ROW_FAIL && !unconverted ? FirstCutColumn(table) : nullptr;
    if (fetched == CS_ROW_FAIL && cut == nullptr) {
      return nds::cli::Answer(fb, NDS_RET_EDS_CSRFETCH, "CONVERT");
    }
    ++qry->Head.RowCount;
    if ((qry->Head.Flags & kDscRowFinished) != 0) {
      if (int32_t rc = EdsSyb_LobGet(ses, qry, fb, flags)) return rc;
    }
    if (cut != nullptr) return nds::WarnValueCut(fb, *cut);
    return nds::cli::Answer(fb, NDS_RET_OK);
  }
  if (fetched == CS_END_DATA) return EndOfRows(qry, fb);
  // A fetch the client failed (a cursor a COMMIT closed, a broken
  // connection) is no end of the rows.
  call.ct_cancel(nullptr, block->query, CS_CANCEL_ALL);
  return nds::cli::Answer(fb, NDS_RET_EDS_CSRFETCH);
}

extern "C" int32_t Eds_QryUpdate(SES_QRY_DSC* qry, NDS_FEEDBACK* fb, uint32_t /*flags*/) {
  NDS_SES_DSC* ses = qry->Head.pSes;
  const RunningOperation running(ses, fb, &qry->Head);
  EDL_QRY_DSC* block = BlockOf(qry);
  if (block->updateCommand == nullptr) return nds::cli::Answer(fb, NDS_RET_QRYNOTPOS);
  if (!block->updateBound) {
    if (int32_t rc = EdsSyb_BindParms(ses, qry, fb, kSelectUpdate)) return rc;
    block->updateBound = true;
  }
  if (int32_t rc = EdsSyb_BindValues(ses, qry, fb, kSelectUpdate)) return rc;
  if (int32_t rc = RunPositioned(qry, block->updateCommand, block->updateName, fb)) return rc;
  // The placeholders never stay: the row's LOBs follow as a statement's.
  if (block->lob != nullptr) return EdsSyb_LobSend(ses, qry, fb);
  return nds::cli::Answer(fb, NDS_RET_OK);
}

extern "C" int32_t Eds_QryDelete(SES_QRY_DSC* qry, NDS_FEEDBACK* fb, uint32_t /*flags*/) {
  const RunningOperation running(qry->Head.pSes, fb, &qry->Head);
  EDL_QRY_DSC* block = BlockOf(qry);
  if (int32_t rc = RunPositioned(qry, block->deleteCommand, block->deleteName, fb)) return rc;
  return nds::cli::Answer(fb, NDS_RET_OK);
}

// Releases the delete, update and query commands in that order, the
// query's cursor while it is open and its statement by name; a failed
// release drops the command all the same and the first failure answers.
extern "C" int32_t Eds_QryFree(SES_QRY_DSC* qry, NDS_FEEDBACK* fb, uint32_t /*flags*/) {
  NDS_SES_DSC* ses = qry->Head.pSes;
  const RunningOperation running(ses, fb, &qry->Head);
  EDL_QRY_DSC* block = BlockOf(qry);
  int32_t result = NDS_RET_OK;
  auto release = [&](CS_COMMAND* command, const char* name, uint32_t how) {
    if (command == nullptr) return;
    NDS_FEEDBACK own = nds::PrivateFeedback();
    const int32_t rc = EdsSyb_Dealloc(ses, qry, command, name, &own, how);
    if (rc != NDS_RET_OK && result == NDS_RET_OK) {
      result = rc;
      SetItem(fb, own.NdsWrn);
    }
  };
  release(block->deleteCommand, block->deleteName, 0x2);
  release(block->updateCommand, block->updateName, 0x2);
  if (const int32_t rc = EdsSyb_LobRelease(ses, qry, fb);
      rc != NDS_RET_OK && result == NDS_RET_OK) {
    result = rc;
  }
  // The cursor goes with the statement it was declared on.
  release(block->query, block->name, 0x1 | 0x2);
  std::memset(block, 0, sizeof *block);
  qry->Head.Flags &= ~(kDscBound | kDscKeysBound | kDscRowFinished | kDscUpdateReady |
                       kDscUpdateBound | kDscDeleteReady | NDS_QRY_OPEN | NDS_QRY_EOD);
  return nds::cli::Answer(fb, result);
}
