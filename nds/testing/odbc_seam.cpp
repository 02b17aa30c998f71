#include "nds/testing/odbc_seam.h"

#include <algorithm>
#include <cstring>

#include "nds/sqlserver/odbc_imports.h"

namespace nds::testing {
namespace {

struct SeamState {
  cli::CliImports under{};  // the table the seam wraps
  sqlserver::ImportPatch previousPatch = nullptr;
  OdbcFaults faults;
  std::array<int, 4> live{};
  std::vector<std::string> sent;
  std::vector<SQLUSMALLINT> freeStmtOptions;
  int statementFrees = 0;
  std::vector<ScriptedDiag> diags;
  bool scripted = false;
  SQLRETURN countAnswer = SQL_SUCCESS;
};
SeamState* state = nullptr;

// Leaves a real diagnostic on the handle (see the header).
void PostDiagnostic(SQLSMALLINT type, SQLHANDLE handle) {
  if (type == SQL_HANDLE_DBC) state->under.SQLEndTran(SQL_HANDLE_DBC, handle, 99);
  if (type == SQL_HANDLE_STMT) state->under.SQLFreeStmt(handle, 99);
}

SQLRETURN AllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* out) {
  if (type == state->faults.allocHandleType) {
    *out = SQL_NULL_HANDLE;
    if (type == SQL_HANDLE_STMT) PostDiagnostic(SQL_HANDLE_DBC, input);
    return SQL_ERROR;
  }
  const SQLRETURN rc = state->under.SQLAllocHandle(type, input, out);
  if (cli::CliSucceeded(rc) && type >= 1 && type <= 3) ++state->live[type];
  return rc;
}

SQLRETURN FreeHandle(SQLSMALLINT type, SQLHANDLE handle) {
  const SQLRETURN rc = state->under.SQLFreeHandle(type, handle);
  if (cli::CliSucceeded(rc) && type >= 1 && type <= 3) --state->live[type];
  if (type == SQL_HANDLE_STMT) ++state->statementFrees;
  if (type == SQL_HANDLE_ENV && state->faults.freeEnvironment) return SQL_ERROR;
  return rc;
}

SQLRETURN SetEnvAttr(SQLHENV env, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
  if (state->faults.setEnvAttr) return SQL_ERROR;
  return state->under.SQLSetEnvAttr(env, attribute, value, length);
}

SQLRETURN SetConnectAttr(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value,
                         SQLINTEGER length) {
  if (attribute == state->faults.connectAttribute) {
    PostDiagnostic(SQL_HANDLE_DBC, dbc);
    return SQL_ERROR;
  }
  return state->under.SQLSetConnectAttr(dbc, attribute, value, length);
}

SQLRETURN SetStmtAttr(SQLHSTMT stm, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
  if (attribute == state->faults.stmtAttribute) {
    PostDiagnostic(SQL_HANDLE_STMT, stm);
    return SQL_ERROR;
  }
  return state->under.SQLSetStmtAttr(stm, attribute, value, length);
}

SQLRETURN FreeStmt(SQLHSTMT stm, SQLUSMALLINT option) {
  state->freeStmtOptions.push_back(option);
  if (static_cast<int>(option) == state->faults.freeStmtOption) {
    PostDiagnostic(SQL_HANDLE_STMT, stm);
    return SQL_ERROR;
  }
  return state->under.SQLFreeStmt(stm, option);
}

SQLRETURN DriverConnect(SQLHDBC dbc, SQLHWND window, SQLCHAR* in, SQLSMALLINT inLength,
                        SQLCHAR* out, SQLSMALLINT outCapacity, SQLSMALLINT* outLength,
                        SQLUSMALLINT completion) {
  state->sent.emplace_back(reinterpret_cast<const char*>(in));
  if (state->faults.driverConnect) {
    PostDiagnostic(SQL_HANDLE_DBC, dbc);
    return SQL_ERROR;
  }
  return state->under.SQLDriverConnect(dbc, window, in, inLength, out, outCapacity, outLength,
                                       completion);
}

SQLRETURN Disconnect(SQLHDBC dbc) {
  const SQLRETURN rc = state->under.SQLDisconnect(dbc);
  if (!state->faults.disconnect) return rc;
  PostDiagnostic(SQL_HANDLE_DBC, dbc);
  return SQL_ERROR;
}

SQLRETURN EndTran(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT completion) {
  if (state->faults.endTran) {
    PostDiagnostic(type, handle);
    return SQL_ERROR;
  }
  return state->under.SQLEndTran(type, handle, completion);
}

SQLRETURN GetDiagField(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT number,
                       SQLSMALLINT field, SQLPOINTER value, SQLSMALLINT capacity,
                       SQLSMALLINT* length) {
  if (!state->scripted) {
    return state->under.SQLGetDiagField(type, handle, number, field, value, capacity, length);
  }
  if (field == SQL_DIAG_NUMBER) {
    *static_cast<SQLINTEGER*>(value) = static_cast<SQLINTEGER>(state->diags.size());
    return state->countAnswer;
  }
  if (number < 1 || static_cast<std::size_t>(number) > state->diags.size()) return SQL_NO_DATA;
  const ScriptedDiag& diag = state->diags[static_cast<std::size_t>(number) - 1];
  if (field == SQL_DIAG_ROW_NUMBER) *static_cast<SQLLEN*>(value) = diag.row;
  if (field == SQL_DIAG_COLUMN_NUMBER) *static_cast<SQLINTEGER*>(value) = diag.column;
  return SQL_SUCCESS;
}

SQLRETURN GetDiagRec(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT number, SQLCHAR* sqlState,
                     SQLINTEGER* native, SQLCHAR* message, SQLSMALLINT capacity,
                     SQLSMALLINT* length) {
  if (!state->scripted) {
    return state->under.SQLGetDiagRec(type, handle, number, sqlState, native, message, capacity,
                                      length);
  }
  if (number < 1 || static_cast<std::size_t>(number) > state->diags.size()) return SQL_NO_DATA;
  const ScriptedDiag& diag = state->diags[static_cast<std::size_t>(number) - 1];
  std::memset(sqlState, 0, 6);
  std::memcpy(sqlState, diag.sqlState.data(), std::min<std::size_t>(diag.sqlState.size(), 5));
  *native = diag.native;
  const auto copied = std::min<std::size_t>(diag.message.size(), capacity - 1);
  std::memcpy(message, diag.message.data(), copied);
  message[copied] = '\0';
  *length = static_cast<SQLSMALLINT>(diag.message.size());
  return copied < diag.message.size() ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

void Patch(cli::CliImports& calls) {
  state->under = calls;
  calls.SQLAllocHandle = &AllocHandle;
  calls.SQLFreeHandle = &FreeHandle;
  calls.SQLSetEnvAttr = &SetEnvAttr;
  calls.SQLSetConnectAttr = &SetConnectAttr;
  calls.SQLSetStmtAttr = &SetStmtAttr;
  calls.SQLFreeStmt = &FreeStmt;
  calls.SQLDriverConnect = &DriverConnect;
  calls.SQLDisconnect = &Disconnect;
  calls.SQLEndTran = &EndTran;
  calls.SQLGetDiagField = &GetDiagField;
  calls.SQLGetDiagRec = &GetDiagRec;
}

}  // namespace

OdbcSeam::OdbcSeam() {
  state = new SeamState;
  state->previousPatch = sqlserver::SetImportPatch(&Patch);
  Patch(sqlserver::Imports().calls);
}

OdbcSeam::~OdbcSeam() {
  sqlserver::SetImportPatch(state->previousPatch);
  sqlserver::Imports().calls = state->under;
  delete state;
  state = nullptr;
}

OdbcFaults& OdbcSeam::faults() { return state->faults; }
int OdbcSeam::Live(SQLSMALLINT type) const { return state->live[static_cast<std::size_t>(type)]; }
const std::vector<std::string>& OdbcSeam::Sent() const { return state->sent; }
const std::vector<SQLUSMALLINT>& OdbcSeam::FreeStmtOptions() const {
  return state->freeStmtOptions;
}
int OdbcSeam::StatementFrees() const { return state->statementFrees; }

void OdbcSeam::ScriptDiagnostics(std::vector<ScriptedDiag> records, SQLRETURN countAnswer) {
  state->diags = std::move(records);
  state->scripted = true;
  state->countAnswer = countAnswer;
}

}  // namespace nds::testing
