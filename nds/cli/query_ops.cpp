// The query operations that are the same in both call-level back ends, and
// the shared steps of the others (query_ops.h).
#include "nds/cli/query_ops.h"

#include "nds/cli/cli_handles.h"
#include "nds/cli/cli_ops.h"
#include "nds/cli/eds_answer.h"
#include "nds/framework/eds_contract.h"
#include "nds/framework/nds_return_codes.h"

namespace nds::cli {
namespace {

// Reads a statement handle from the query's EdlQry room at an offset taken from the back-end
// table; the query, update and delete handles each have their own offset.
SQLHSTMT QueryHandle(const SES_QRY_DSC* qry, uint16_t offset) {
  return HandleAt(reinterpret_cast<const uint8_t*>(qry->EdlQry), offset);
}

// Diagnostics are collected first. Answer then sets the item, if one is given, and stores the code
// both as RCode and as the return value.
int32_t FailWithDiagnostics(SES_QRY_DSC* qry, NDS_FEEDBACK* fb, int32_t functionId,
                            uint32_t diagOptions, int32_t code, std::string_view item = {}) {
  EdsCli_DiagCollect(qry->Head.pSes, qry, functionId, fb, diagOptions);
  return Answer(fb, code, item);
}

}  // namespace

// SQL_NO_DATA sets the not-found warning without reading any diagnostics. Any answer outside the
// three listed cases, SQL_ERROR included, fails with the update handle's diagnostics.
int32_t AnswerPositionedUpdate(SES_QRY_DSC* qry, NDS_FEEDBACK* fb, SQLRETURN answer,
                               int32_t functionId) {
  constexpr uint32_t kDiag = kDiagStatement | kDiagQryUpdate;
  switch (answer) {
    case SQL_SUCCESS:
      return Answer(fb, NDS_RET_OK);
    case SQL_SUCCESS_WITH_INFO:
      EdsCli_DiagCollect(qry->Head.pSes, qry, functionId, fb, kDiag);
      return Answer(fb, NDS_RET_OK);
    case SQL_NO_DATA:
      fb->WCode = NDS_RET_WARN_NOTFND;
      return Answer(fb, NDS_RET_WARN);
    default:
      return FailWithDiagnostics(qry, fb, functionId, kDiag, NDS_RET_EDS_STMEXEC);
  }
}

// The delete and update handles are released before the query handle, and each release runs even
// after an earlier one failed. first keeps only the earliest nonzero code: a failed update release
// followed by a failed query release answers the update's code.
int32_t ReleaseQueryHandles(SES_QRY_DSC* qry, NDS_FEEDBACK* fb) {
  const CliBackEnd& backEnd = kEdsCliBackEnd;
  NDS_SES_DSC* ses = qry->Head.pSes;
  void* con = ses->EdlCon;
  const uint32_t flags = qry->Head.Flags;
  int32_t first = NDS_RET_OK;
  auto release = [&](uint16_t offset, uint32_t options) {
    const SQLHSTMT stm = QueryHandle(qry, offset);
    if (stm == SQL_NULL_HSTMT) return;
    const int32_t rc = EdsCli_StmRelease(ses, con, qry, stm, fb, options);
    if (first == NDS_RET_OK) first = rc;
  };
  release(backEnd.qryDeleteHandle, 0);
  release(backEnd.qryUpdateHandle, (flags & kQryUpdateBound) != 0 ? kReleaseResetParams : 0);
  uint32_t queryOptions = 0;
  // The query handle's steps follow its flags: an open cursor is closed, bound columns are unbound
  // and bound key parameters are reset.
  if ((flags & NDS_QRY_OPEN) != 0) queryOptions |= kReleaseCloseCursor;
  if ((flags & kQryColumnsBound) != 0) queryOptions |= kReleaseUnbindColumns;
  if ((flags & kQryKeysBound) != 0) queryOptions |= kReleaseResetParams;
  release(backEnd.qryHandle, queryOptions);
  return first;
}

}  // namespace nds::cli

// SQL_CLOSE only closes the cursor; the handle stays allocated.
extern "C" int32_t Eds_QryClose(SES_QRY_DSC* qry, NDS_FEEDBACK* fb, uint32_t /*flags*/) {
  using namespace nds::cli;
  const SQLHSTMT query = QueryHandle(qry, kEdsCliBackEnd.qryHandle);
  if (!CliSucceeded(CallsOf(kEdsCliBackEnd, qry->Head.pSes).SQLFreeStmt(query, SQL_CLOSE))) {
    return FailWithDiagnostics(qry, fb, SQL_API_SQLFREESTMT, kDiagStatement,
                               NDS_RET_EDS_STMFREE);
  }
  return Answer(fb, NDS_RET_OK);
}

extern "C" int32_t Eds_QryDelete(SES_QRY_DSC* qry, NDS_FEEDBACK* fb, uint32_t /*flags*/) {
  using namespace nds::cli;
  constexpr uint32_t kDiag = kDiagStatement | kDiagQryDelete;
  const SQLHSTMT statement = QueryHandle(qry, kEdsCliBackEnd.qryDeleteHandle);
  const SQLRETURN rc = CallsOf(kEdsCliBackEnd, qry->Head.pSes).SQLExecute(statement);
  // An answer with information still succeeds and keeps its diagnostics. Any other answer that is
  // not success fails with the item CSR-DELETE.
  if (rc == SQL_SUCCESS_WITH_INFO) {
    EdsCli_DiagCollect(qry->Head.pSes, qry, SQL_API_SQLEXECUTE, fb, kDiag);
  } else if (rc != SQL_SUCCESS) {
    return FailWithDiagnostics(qry, fb, SQL_API_SQLEXECUTE, kDiag, NDS_RET_EDS_STMEXEC,
                               "CSR-DELETE");
  }
  return Answer(fb, NDS_RET_OK);
}
