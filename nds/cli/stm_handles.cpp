// EdsCli_StmAcquire and EdsCli_StmRelease.
//
// A refused attribute frees the handle just allocated: nothing else holds
// it, and the caller's out parameter stays empty. Its diagnostics are read
// from that handle before it goes; a failed allocation reads the
// connection's.
#include "nds/cli/cli_handles.h"
#include "nds/cli/cli_ops.h"
#include "nds/cli/diag_collect_from.h"
#include "nds/cli/eds_answer.h"
#include "nds/framework/nds_return_codes.h"

namespace {

using nds::cli::Answer;
using nds::cli::CliSucceeded;

}  // namespace

extern "C" int32_t EdsCli_StmAcquire(NDS_SES_DSC* ses, void* con, void* dsc, SQLHSTMT* out,
                                     NDS_FEEDBACK* fb, uint32_t options) {
  const nds::cli::CliBackEnd& backEnd = nds::cli::kEdsCliBackEnd;
  const nds::cli::CliImports& call = nds::cli::CallsOf(backEnd, ses);
  *out = SQL_NULL_HSTMT;

  SQLHDBC dbc = nds::cli::HandleAt(static_cast<const uint8_t*>(con), backEnd.conHandle);
  SQLHSTMT stm = SQL_NULL_HSTMT;
  if (!CliSucceeded(call.SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stm))) {
    nds::cli::CollectFrom(backEnd, ses, dsc, SQL_API_SQLALLOCHANDLE, fb,
                          nds::cli::kDiagStatement, SQL_HANDLE_DBC, dbc);
    return Answer(fb, NDS_RET_EDS_STMACQ);
  }

  const char* refused = nullptr;
  if (!CliSucceeded(call.SQLSetStmtAttr(stm, SQL_ATTR_NOSCAN,
                                        reinterpret_cast<SQLPOINTER>(SQL_NOSCAN_ON),
                                        SQL_IS_INTEGER))) {
    refused = "NO_SCAN_ON";
  } else if ((options & nds::cli::kAcquireNoDeferPrepare) != 0 &&
             !CliSucceeded(call.SQLSetStmtAttr(stm, backEnd.deferPrepareAttribute,
                                               reinterpret_cast<SQLPOINTER>(0),
                                               SQL_IS_INTEGER))) {
    refused = "DEFER_PREP";
  }
  if (refused != nullptr) {
    nds::cli::CollectFrom(backEnd, ses, dsc, SQL_API_SQLSETSTMTATTR, fb,
                          nds::cli::kDiagStatement, SQL_HANDLE_STMT, stm);
    call.SQLFreeHandle(SQL_HANDLE_STMT, stm);
    return Answer(fb, NDS_RET_EDS_STMSET, refused);
  }

  *out = stm;
  return Answer(fb, NDS_RET_OK);
}

extern "C" int32_t EdsCli_StmRelease(NDS_SES_DSC* ses, void* /*con*/, void* dsc, SQLHSTMT stm,
                                     NDS_FEEDBACK* fb, uint32_t options) {
  struct Step {
    uint32_t option;
    SQLUSMALLINT what;
    const char* item;
  };
  static constexpr Step kSteps[] = {
      {nds::cli::kReleaseCloseCursor, SQL_CLOSE, "CLOSE_CURSOR"},
      {nds::cli::kReleaseResetParams, SQL_RESET_PARAMS, "RESET_PARAMS"},
      {nds::cli::kReleaseUnbindColumns, SQL_UNBIND, "UNBIND_COLS"},
  };
  const nds::cli::CliImports& call = nds::cli::CallsOf(nds::cli::kEdsCliBackEnd, ses);
  int32_t rc = NDS_RET_OK;
  // Every step runs even after one failed: the handle is freed at the end
  // whatever the client said, so nothing is left bound to it.
  for (const Step& step : kSteps) {
    if ((options & step.option) == 0) continue;
    if (!CliSucceeded(call.SQLFreeStmt(stm, step.what))) {
      nds::SetItem(fb, step.item);
      rc = NDS_RET_EDS_STMFREE;
      nds::cli::CollectFrom(nds::cli::kEdsCliBackEnd, ses, dsc, SQL_API_SQLFREESTMT, fb,
                            nds::cli::kDiagStatement, SQL_HANDLE_STMT, stm);
    }
  }
  call.SQLFreeHandle(SQL_HANDLE_STMT, stm);
  return Answer(fb, rc);
}
