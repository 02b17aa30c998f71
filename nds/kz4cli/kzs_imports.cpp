#include "nds/kz4cli/kzs_imports.h"

#include <cstddef>
#include <cstring>

namespace nds::kz4cli {
namespace {

// The client's communication area and the layer's are one published
// layout of 136 bytes.
static_assert(sizeof(kzs_sqlca) == 136 && sizeof(cli::CliSqlca) == 136);
static_assert(offsetof(cli::CliSqlca, sqlcode) == offsetof(kzs_sqlca, sqlcode) &&
              offsetof(cli::CliSqlca, sqlerrml) == offsetof(kzs_sqlca, sqlerrml) &&
              offsetof(cli::CliSqlca, sqlerrmc) == offsetof(kzs_sqlca, sqlerrmc) &&
              offsetof(cli::CliSqlca, sqlerrp) == offsetof(kzs_sqlca, sqlerrp) &&
              offsetof(cli::CliSqlca, sqlerrd) == offsetof(kzs_sqlca, sqlerrd) &&
              offsetof(cli::CliSqlca, sqlwarn) == offsetof(kzs_sqlca, sqlwarn) &&
              offsetof(cli::CliSqlca, sqlstate) == offsetof(kzs_sqlca, sqlstate));

SQLRETURN GetSqlca(SQLHENV env, SQLHDBC dbc, SQLHSTMT stm, cli::CliSqlca* sqlca) {
  kzs_sqlca area{};
  const SQLRETURN rc = ::kzs_Cli_GetSqlca(env, dbc, stm, sqlca != nullptr ? &area : nullptr);
  if (sqlca != nullptr) std::memcpy(sqlca, &area, sizeof area);
  return rc;
}

constexpr Kz4Imports kClient = {
    .calls =
        {
            .SQLBindCol = &::kzs_SQLBindCol,
            .SQLCancel = &::kzs_SQLCancel,
            .SQLDisconnect = &::kzs_SQLDisconnect,
            .SQLExecDirect = &::kzs_SQLExecDirect,
            .SQLExecute = &::kzs_SQLExecute,
            .SQLFetch = &::kzs_SQLFetch,
            .SQLFreeStmt = &::kzs_SQLFreeStmt,
            .SQLGetCursorName = &::kzs_SQLGetCursorName,
            .SQLPrepare = &::kzs_SQLPrepare,
            .SQLRowCount = &::kzs_SQLRowCount,
            .SQLAllocHandle = &::kzs_SQLAllocHandle,
            .SQLEndTran = &::kzs_SQLEndTran,
            .SQLFreeHandle = &::kzs_SQLFreeHandle,
            .SQLGetDiagField = &::kzs_SQLGetDiagField,
            .SQLGetDiagRec = &::kzs_SQLGetDiagRec,
            .SQLSetConnectAttr = &::kzs_SQLSetConnectAttr,
            .SQLDriverConnect = nullptr,  // not a call of this client
            .SQLGetData = &::kzs_SQLGetData,
            .SQLParamData = &::kzs_SQLParamData,
            .SQLPutData = &::kzs_SQLPutData,
            .SQLBindParameter = &::kzs_SQLBindParameter,
            .SQLSetEnvAttr = &::kzs_SQLSetEnvAttr,
            .SQLSetStmtAttr = &::kzs_SQLSetStmtAttr,
        },
    .SQLGetInfo = &::kzs_SQLGetInfo,
    .SQLConnect = &::kzs_SQLConnect,
    .SQLGetLength = &::kzs_SQLGetLength,
    .SQLGetSubString = &::kzs_SQLGetSubString,
    .Cli_GetSqlca = &GetSqlca,
};

Kz4Imports table = kClient;
ImportPatch patch = nullptr;
bool loaded = false;

}  // namespace

Kz4Imports& Imports() { return table; }

void LoadImports() {
  if (loaded) return;
  loaded = true;
  table = kClient;
  if (patch != nullptr) patch(table);
}

ImportPatch SetImportPatch(ImportPatch replacement) {
  const ImportPatch previous = patch;
  patch = replacement;
  loaded = false;
  return previous;
}

}  // namespace nds::kz4cli
