#include "nds/sqlserver/odbc_imports.h"

#include <cstdlib>
#include <cstring>

#include "nds/framework/nds_layouts.h"
#include "nds/sqlserver/sqlserver_blocks.h"

namespace nds::sqlserver {
namespace {

// SQL Server's attributes that other drivers refuse.
constexpr SQLINTEGER kUseProcForPrepare = 1202;
constexpr SQLINTEGER kPreserveCursors = 1204;
constexpr SQLINTEGER kDeferPrepare = 1232;

constexpr cli::CliImports kDriverManager = {
    &::SQLBindCol,      &::SQLCancel,        &::SQLDisconnect,    &::SQLExecDirect,
    &::SQLExecute,      &::SQLFetch,         &::SQLFreeStmt,      &::SQLGetCursorName,
    &::SQLPrepare,      &::SQLRowCount,      &::SQLAllocHandle,   &::SQLEndTran,
    &::SQLFreeHandle,   &::SQLGetDiagField,  &::SQLGetDiagRec,    &::SQLSetConnectAttr,
    &::SQLDriverConnect, &::SQLGetData,      &::SQLParamData,     &::SQLPutData,
    &::SQLBindParameter, &::SQLSetEnvAttr,   &::SQLSetStmtAttr,
};

SQLRETURN ProfileSetConnectAttr(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value,
                                SQLINTEGER length) {
  const SQLRETURN rc = ::SQLSetConnectAttr(dbc, attribute, value, length);
  if (rc == SQL_ERROR && (attribute == kUseProcForPrepare || attribute == kPreserveCursors)) {
    return SQL_SUCCESS_WITH_INFO;
  }
  return rc;
}

SQLRETURN ProfileSetStmtAttr(SQLHSTMT stm, SQLINTEGER attribute, SQLPOINTER value,
                             SQLINTEGER length) {
  const SQLRETURN rc = ::SQLSetStmtAttr(stm, attribute, value, length);
  if (rc == SQL_ERROR && (attribute == kDeferPrepare || attribute == SQL_ATTR_NOSCAN)) {
    return SQL_SUCCESS_WITH_INFO;
  }
  return rc;
}

// Whether the driver takes the parameter for a column of a type other than
// DECIMAL or NUMERIC: SQLite's driver describes its parameters as the
// text it would store, and takes no SQL_C_NUMERIC (nor needs it, the
// column keeping the bytes it is given).
bool DescribedAsOtherThanDecimal(SQLHSTMT stm, SQLUSMALLINT number) {
  SQLSMALLINT described = 0, digits = 0, nullable = 0;
  SQLULEN size = 0;
  return SQL_SUCCEEDED(::SQLDescribeParam(stm, number, &described, &size, &digits, &nullable)) &&
         described != SQL_DECIMAL && described != SQL_NUMERIC;
}

// A buffer that holds a whole SQL_NUMERIC_STRUCT: only such a buffer is
// handed over as one (MONEY's 8 bytes, say, never are).
bool HoldsNumeric(SQLLEN buffer) { return buffer >= static_cast<SQLLEN>(sizeof(SQL_NUMERIC_STRUCT)); }

// Decimals travel as the row image's 19-byte structure, which is
// SQL_NUMERIC_STRUCT: SQL Server's driver takes it as binary, others
// only as SQL_C_NUMERIC, except where the driver says the parameter is
// no decimal.
SQLRETURN ProfileBindParameter(SQLHSTMT stm, SQLUSMALLINT number, SQLSMALLINT io,
                               SQLSMALLINT cType, SQLSMALLINT sqlType, SQLULEN size,
                               SQLSMALLINT digits, SQLPOINTER value, SQLLEN buffer,
                               SQLLEN* indicator) {
  if (cType == SQL_C_BINARY && sqlType == SQL_DECIMAL && HoldsNumeric(buffer) &&
      !DescribedAsOtherThanDecimal(stm, number)) {
    cType = SQL_C_NUMERIC;
  }
  return ::SQLBindParameter(stm, number, io, cType, sqlType, size, digits, value, buffer,
                            indicator);
}

SQLRETURN ProfileBindCol(SQLHSTMT stm, SQLUSMALLINT number, SQLSMALLINT cType,
                         SQLPOINTER value, SQLLEN buffer, SQLLEN* indicator) {
  if (cType == SQL_C_BINARY && HoldsNumeric(buffer)) {
    SQLLEN described = 0;
    if (SQL_SUCCEEDED(::SQLColAttribute(stm, number, SQL_DESC_CONCISE_TYPE, nullptr, 0, nullptr,
                                        &described)) &&
        (described == SQL_DECIMAL || described == SQL_NUMERIC)) {
      cType = SQL_C_NUMERIC;
    }
  }
  return ::SQLBindCol(stm, number, cType, value, buffer, indicator);
}

// The driver manager's calls with the profile's four in their places.
constexpr cli::CliImports WithProfile(cli::CliImports calls) {
  calls.SQLSetConnectAttr = &ProfileSetConnectAttr;
  calls.SQLSetStmtAttr = &ProfileSetStmtAttr;
  calls.SQLBindParameter = &ProfileBindParameter;
  calls.SQLBindCol = &ProfileBindCol;
  return calls;
}
constexpr cli::CliImports kGenericProfileCalls = WithProfile(kDriverManager);

// Filled from the start: a table is whole before any attachment loads.
OdbcImportTable strict{kDriverManager, false, &::SQLNumResultCols};
OdbcImportTable generic{kGenericProfileCalls, true, &::SQLNumResultCols};
ImportPatch patch = nullptr;
bool loaded = false;

}  // namespace

OdbcImportTable& Imports(bool genericProfile) { return genericProfile ? generic : strict; }

void LoadImports() {
  if (loaded) return;
  loaded = true;
  strict.calls = kDriverManager;
  generic.calls = kGenericProfileCalls;
  strict.SQLNumResultCols = generic.SQLNumResultCols = &::SQLNumResultCols;
  if (patch != nullptr) {
    patch(strict.calls);
    patch(generic.calls);
  }
}

bool GenericProfileRequested() {
  const char* value = std::getenv(kProfileVariable);
  return value != nullptr && std::strcmp(value, kGenericProfile) == 0;
}

const OdbcImportTable& ImportsOf(NDS_CTL_DSC* ctl) {
  const OdbcImportTable* chosen = ctl == nullptr ? nullptr : GlobalOf(ctl)->imports;
  return chosen != nullptr ? *chosen : strict;
}

const OdbcImportTable& ImportsOf(const NDS_SES_DSC* ses) {
  if (ses == nullptr || ses->pAttHdl == nullptr) return strict;
  return ImportsOf(ses->pAttHdl->pCtl);
}

ImportPatch SetImportPatch(ImportPatch next) {
  const ImportPatch previous = patch;
  patch = next;
  loaded = false;
  return previous;
}

}  // namespace nds::sqlserver
