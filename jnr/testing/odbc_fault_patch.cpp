// The test build of the SQL Server driver: its import table, filled at
// every Eds_Init, gets this patch, which fails the client calls that the
// fault plan (odbc_faults.h) names and passes every other call to the
// driver manager unchanged. With the plan disarmed the driver behaves as
// the shipped one. Never part of the shipped library.
//
// A failed call first makes the driver manager post a real diagnostic on
// the handle (an invalid option), so that the back end's collector has a
// record to read, as it has after a real failure.
#include <sql.h>
#include <sqlext.h>

#include "jnr/testing/odbc_faults.h"
#include "nds/cli/cli_imports.h"
#include "nds/sqlserver/odbc_imports.h"

namespace {

constexpr SQLUSMALLINT kInvalidOption = 99;

nds::cli::CliImports g_under{};  // the table the patch wraps

SQLRETURN FaultFetch(SQLHSTMT stm) {
  if (KyoOdbcFaults_FetchFails() == 0) return g_under.SQLFetch(stm);
  g_under.SQLFreeStmt(stm, kInvalidOption);
  return SQL_ERROR;
}

SQLRETURN FaultExecute(SQLHSTMT stm) {
  const SQLRETURN rc = g_under.SQLExecute(stm);
  KyoOdbcFaults_NoteExecution(rc == SQL_ERROR ? 1 : 0);
  return rc;
}

SQLRETURN FaultEndTran(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT completion) {
  if (completion != SQL_COMMIT || KyoOdbcFaults_CommitFails() == 0) {
    return g_under.SQLEndTran(type, handle, completion);
  }
  g_under.SQLEndTran(type, handle, static_cast<SQLSMALLINT>(kInvalidOption));
  return SQL_ERROR;
}

void Patch(nds::cli::CliImports& calls) {
  g_under = calls;
  calls.SQLFetch = &FaultFetch;
  calls.SQLExecute = &FaultExecute;
  calls.SQLEndTran = &FaultEndTran;
}

// Installed when the library is loaded, before any attachment fills its table.
[[maybe_unused]] const nds::sqlserver::ImportPatch g_installed =
    nds::sqlserver::SetImportPatch(&Patch);

}  // namespace
