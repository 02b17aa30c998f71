// The client calls a call-level back end makes, as a struct of function
// pointers with the published ODBC signatures.
//
// The back end fills one such table from its client library when the
// attachment starts (the Linux form of an import by ordinal); every client
// call of the back end and of this layer goes through it, never through the
// library's symbols, so a test can replace one entry and fail that call.
#pragma once

#include <sql.h>
#include <sqlext.h>

namespace nds::cli {

struct CliImports {
  decltype(&::SQLBindCol) SQLBindCol;
  decltype(&::SQLCancel) SQLCancel;
  decltype(&::SQLDisconnect) SQLDisconnect;
  decltype(&::SQLExecDirect) SQLExecDirect;
  decltype(&::SQLExecute) SQLExecute;
  decltype(&::SQLFetch) SQLFetch;
  decltype(&::SQLFreeStmt) SQLFreeStmt;
  decltype(&::SQLGetCursorName) SQLGetCursorName;
  decltype(&::SQLPrepare) SQLPrepare;
  decltype(&::SQLRowCount) SQLRowCount;
  decltype(&::SQLAllocHandle) SQLAllocHandle;
  decltype(&::SQLEndTran) SQLEndTran;
  decltype(&::SQLFreeHandle) SQLFreeHandle;
  decltype(&::SQLGetDiagField) SQLGetDiagField;
  decltype(&::SQLGetDiagRec) SQLGetDiagRec;
  decltype(&::SQLSetConnectAttr) SQLSetConnectAttr;
  decltype(&::SQLDriverConnect) SQLDriverConnect;
  decltype(&::SQLGetData) SQLGetData;
  decltype(&::SQLParamData) SQLParamData;
  decltype(&::SQLPutData) SQLPutData;
  decltype(&::SQLBindParameter) SQLBindParameter;
  decltype(&::SQLSetEnvAttr) SQLSetEnvAttr;
  decltype(&::SQLSetStmtAttr) SQLSetStmtAttr;
};
static_assert(sizeof(CliImports) == 23 * sizeof(void*));

// A client call succeeded when it answered 0 or 1; 99 (data needed), 100
// (no data) and -1 count as failures unless an operation says otherwise.
constexpr bool CliSucceeded(SQLRETURN rc) {
  return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

}  // namespace nds::cli
