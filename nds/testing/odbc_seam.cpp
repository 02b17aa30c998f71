#include "nds/testing/odbc_seam.h"

#include <algorithm>
#include <cstring>

#include "nds/sqlserver/odbc_imports.h"

namespace nds::testing {
namespace {

// The two tables (strict, generic profile) the seam wraps, by index.
constexpr int kStrict = 0;
constexpr int kGeneric = 1;

struct SeamState {
  std::array<cli::CliImports, 2> under{};  // the tables the seam wraps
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
template <int T>
void PostDiagnostic(SQLSMALLINT type, SQLHANDLE handle) {
  if (type == SQL_HANDLE_DBC) state->under[T].SQLEndTran(SQL_HANDLE_DBC, handle, 99);
  if (type == SQL_HANDLE_STMT) state->under[T].SQLFreeStmt(handle, 99);
}

template <int T>
SQLRETURN AllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* out) {
  if (type == state->faults.allocHandleType) {
    *out = SQL_NULL_HANDLE;
    if (type == SQL_HANDLE_STMT) PostDiagnostic<T>(SQL_HANDLE_DBC, input);
    return SQL_ERROR;
  }
  const SQLRETURN rc = state->under[T].SQLAllocHandle(type, input, out);
  if (cli::CliSucceeded(rc) && type >= 1 && type <= 3) ++state->live[type];
  return rc;
}

template <int T>
SQLRETURN FreeHandle(SQLSMALLINT type, SQLHANDLE handle) {
  const SQLRETURN rc = state->under[T].SQLFreeHandle(type, handle);
  if (cli::CliSucceeded(rc) && type >= 1 && type <= 3) --state->live[type];
  if (type == SQL_HANDLE_STMT) ++state->statementFrees;
  if (type == SQL_HANDLE_ENV && state->faults.freeEnvironment) return SQL_ERROR;
  return rc;
}

template <int T>
SQLRETURN SetEnvAttr(SQLHENV env, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
  if (state->faults.setEnvAttr) return SQL_ERROR;
  return state->under[T].SQLSetEnvAttr(env, attribute, value, length);
}

template <int T>
SQLRETURN SetConnectAttr(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value,
                         SQLINTEGER length) {
  if (attribute == state->faults.connectAttribute) {
    PostDiagnostic<T>(SQL_HANDLE_DBC, dbc);
    return SQL_ERROR;
  }
  return state->under[T].SQLSetConnectAttr(dbc, attribute, value, length);
}

template <int T>
SQLRETURN SetStmtAttr(SQLHSTMT stm, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
  if (attribute == state->faults.stmtAttribute) {
    PostDiagnostic<T>(SQL_HANDLE_STMT, stm);
    return SQL_ERROR;
  }
  return state->under[T].SQLSetStmtAttr(stm, attribute, value, length);
}

template <int T>
SQLRETURN FreeStmt(SQLHSTMT stm, SQLUSMALLINT option) {
  state->freeStmtOptions.push_back(option);
  if (static_cast<int>(option) == state->faults.freeStmtOption) {
    PostDiagnostic<T>(SQL_HANDLE_STMT, stm);
    return SQL_ERROR;
  }
  return state->under[T].SQLFreeStmt(stm, option);
}

template <int T>
SQLRETURN DriverConnect(SQLHDBC dbc, SQLHWND window, SQLCHAR* in, SQLSMALLINT inLength,
                        SQLCHAR* out, SQLSMALLINT outCapacity, SQLSMALLINT* outLength,
                        SQLUSMALLINT completion) {
  state->sent.emplace_back(reinterpret_cast<const char*>(in));
  if (state->faults.driverConnect) {
    PostDiagnostic<T>(SQL_HANDLE_DBC, dbc);
    return SQL_ERROR;
  }
  return state->under[T].SQLDriverConnect(dbc, window, in, inLength, out, outCapacity, outLength,
                                       completion);
}

template <int T>
SQLRETURN Disconnect(SQLHDBC dbc) {
  const SQLRETURN rc = state->under[T].SQLDisconnect(dbc);
  if (!state->faults.disconnect) return rc;
  PostDiagnostic<T>(SQL_HANDLE_DBC, dbc);
  return SQL_ERROR;
}

template <int T>
SQLRETURN EndTran(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT completion) {
  if (state->faults.endTran) {
    PostDiagnostic<T>(type, handle);
    return SQL_ERROR;
  }
  return state->under[T].SQLEndTran(type, handle, completion);
}

template <int T>
SQLRETURN GetDiagField(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT number,
                       SQLSMALLINT field, SQLPOINTER value, SQLSMALLINT capacity,
                       SQLSMALLINT* length) {
  if (!state->scripted) {
    return state->under[T].SQLGetDiagField(type, handle, number, field, value, capacity, length);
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

template <int T>
SQLRETURN GetDiagRec(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT number, SQLCHAR* sqlState,
                     SQLINTEGER* native, SQLCHAR* message, SQLSMALLINT capacity,
                     SQLSMALLINT* length) {
  if (!state->scripted) {
    return state->under[T].SQLGetDiagRec(type, handle, number, sqlState, native, message, capacity,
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

template <int T>
void PatchTable(cli::CliImports& calls) {
  state->under[T] = calls;
  calls.SQLAllocHandle = &AllocHandle<T>;
  calls.SQLFreeHandle = &FreeHandle<T>;
  calls.SQLSetEnvAttr = &SetEnvAttr<T>;
  calls.SQLSetConnectAttr = &SetConnectAttr<T>;
  calls.SQLSetStmtAttr = &SetStmtAttr<T>;
  calls.SQLFreeStmt = &FreeStmt<T>;
  calls.SQLDriverConnect = &DriverConnect<T>;
  calls.SQLDisconnect = &Disconnect<T>;
  calls.SQLEndTran = &EndTran<T>;
  calls.SQLGetDiagField = &GetDiagField<T>;
  calls.SQLGetDiagRec = &GetDiagRec<T>;
}

// Each table's calls go to what that table held.
void Patch(cli::CliImports& calls) {
  if (&calls == &sqlserver::Imports(true).calls) {
    PatchTable<kGeneric>(calls);
  } else {
    PatchTable<kStrict>(calls);
  }
}

}  // namespace

OdbcSeam::OdbcSeam() {
  state = new SeamState;
  state->previousPatch = sqlserver::SetImportPatch(&Patch);
  // The tables as they stand, entries a test replaced included.
  Patch(sqlserver::Imports(false).calls);
  Patch(sqlserver::Imports(true).calls);
}

OdbcSeam::~OdbcSeam() {
  sqlserver::SetImportPatch(state->previousPatch);
  sqlserver::Imports(false).calls = state->under[kStrict];
  sqlserver::Imports(true).calls = state->under[kGeneric];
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
