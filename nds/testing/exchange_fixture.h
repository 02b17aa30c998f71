// Test fixture of the SQL Server back end's data exchange: a session on a
// test data source, statements the test prepares on its connection, and
// the execution and fetch steps the operations will take around the
// binding routines (refresh, execute, stream; reset, fetch, fix-up).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "nds/cli/cli_ops.h"
#include "nds/cli/lob_stream.h"
#include "nds/framework/nds_return_codes.h"
#include "nds/sqlserver/data_exchange.h"
#include "nds/sqlserver/exchange_areas.h"
#include "nds/sqlserver/odbc_imports.h"
#include "nds/testing/exchange_row.h"
#include "nds/testing/memory_lob_list.h"
#include "nds/testing/odbc_sql.h"
#include "nds/testing/sqlserver_fixture.h"

namespace nds::testing {

// Replaces entries of an import table for the life of the object: the
// generic profile's, which the fixture's attachments use, or the strict
// one, which binding outside any session uses.
class ImportSwap {
 public:
  explicit ImportSwap(bool genericProfile = true)
      : table_(sqlserver::Imports(genericProfile)), saved_(table_.calls) {}
  ~ImportSwap() { table_.calls = saved_; }
  ImportSwap(const ImportSwap&) = delete;
  ImportSwap& operator=(const ImportSwap&) = delete;
  cli::CliImports& calls() { return table_.calls; }
  const cli::CliImports& original() const { return saved_; }

 private:
  sqlserver::OdbcImportTable& table_;
  cli::CliImports saved_;
};

// The whole value of the first column of `sql`'s first row, as bytes.
inline std::string ReadBytes(SQLHDBC dbc, const std::string& sql) {
  SQLHSTMT stm = SQL_NULL_HSTMT;
  std::string out;
  ::SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stm);
  if (SQL_SUCCEEDED(::SQLExecDirect(stm, (SQLCHAR*)sql.c_str(), SQL_NTS)) &&
      SQL_SUCCEEDED(::SQLFetch(stm))) {
    char piece[4096];
    SQLLEN ind = 0;
    for (;;) {
      const SQLRETURN rc = ::SQLGetData(stm, 1, SQL_C_BINARY, piece, sizeof piece, &ind);
      if (!SQL_SUCCEEDED(rc) || ind == SQL_NULL_DATA) break;
      const SQLLEN n = (ind == SQL_NO_TOTAL || ind > (SQLLEN)sizeof piece) ? sizeof piece : ind;
      out.append(piece, static_cast<std::size_t>(n));
      if (rc == SQL_SUCCESS) break;
    }
  }
  ::SQLFreeHandle(SQL_HANDLE_STMT, stm);
  ::SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT);
  return out;
}

class ExchangeTest : public SqlServerTest {
 protected:
  void Open(const char* source, const std::string& user = "") {
    con_ = Connect(source, user, user.empty() ? "" : "unused",
                   NDS_SES_PLAINTEXT | (user.empty() ? NDS_SES_NOUSER : 0));
    ASSERT_EQ(rc_, NDS_RET_OK) << fb_.NdsTxt << " " << fb_.IntTxt;
    ses_ = con_->pSes;
    dbc_ = Block(con_)->connection;
  }
  void TearDown() override {
    for (SQLHSTMT stm : statements_) ::SQLFreeHandle(SQL_HANDLE_STMT, stm);
    if (dbc_ != SQL_NULL_HDBC && !scratchTables_.empty()) {
      ::SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
      for (const std::string& table : scratchTables_) RunSql(dbc_, "DROP TABLE IF EXISTS " + table);
      ::SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT);
    }
    if (con_ != nullptr) Disconnect(con_);
    SqlServerTest::TearDown();
  }
  // A table name of this process, `stem` and the process id, free now and
  // dropped when the test ends.
  std::string ScratchTable(const std::string& stem) {
    std::string table = stem + "_" + std::to_string(getpid());
    Sql("DROP TABLE IF EXISTS " + table);
    scratchTables_.push_back(table);
    return table;
  }
  void Sql(const std::string& sql) {
    ASSERT_TRUE(RunSql(dbc_, sql)) << sql;
    ::SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT);
  }
  SQLHSTMT Prepare(const std::string& sql) {
    SQLHSTMT stm = SQL_NULL_HSTMT;
    EXPECT_TRUE(SQL_SUCCEEDED(::SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stm)));
    EXPECT_TRUE(SQL_SUCCEEDED(::SQLPrepare(stm, (SQLCHAR*)sql.c_str(), SQL_NTS))) << sql;
    statements_.push_back(stm);
    return stm;
  }

  // Refresh (under flag 0x40), execute, stream; committed when it worked.
  int32_t Execute(SES_PSM_DSC& psm, SQLHSTMT stm, uint32_t options = 0) {
    fb_ = PrivateFeedback();
    if ((psm.Head.Flags & sqlserver::kDscParmsBound) != 0) {
      if (int32_t rc = EdsCli_ParmRefresh(ses_, &psm, &fb_, options)) return rc;
    }
    SQLRETURN answer = sqlserver::ImportsOf(ses_).calls.SQLExecute(stm);
    if (answer == SQL_NEED_DATA) {
      const cli::LobStream stream{stm, cli::kDiagStatement, false};
      if (int32_t rc = cli::StreamLobParameters(ses_, &psm, stream, &fb_, &answer)) {
        ::SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
        return rc;
      }
    }
    if (!SQL_SUCCEEDED(answer)) {
      ::SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
      return NDS_RET_EDS_STMEXEC;
    }
    ::SQLFreeStmt(stm, SQL_CLOSE);
    ::SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT);
    return NDS_RET_OK;
  }

  // Reset, SQLFetch, fix-up (under flag 0x80) of the next row; 100 at the end.
  int32_t Fetch(ExchangeRow& row, SES_QRY_DSC& qry) {
    fb_ = PrivateFeedback();
    const bool fixup = (qry.Head.Flags & sqlserver::kDscFetchFixup) != 0;
    if (fixup && row.table()->cntLobCol > 0) {
      if (int32_t rc = EdsCli_LobReset(ses_, &qry, &fb_)) return rc;
    }
    row.Clear();
    const SQLRETURN rc = ::SQLFetch(reinterpret_cast<sqlserver::EDL_QRY_DSC*>(qry.EdlQry)->query);
    if (rc == SQL_NO_DATA) return 100;
    if (!SQL_SUCCEEDED(rc)) return NDS_RET_EDS_STMEXEC;
    return fixup ? EdsCli_FetchFixup(ses_, &qry, &fb_) : NDS_RET_OK;
  }

  NDS_CONN_HDL* con_ = nullptr;
  NDS_SES_DSC* ses_ = nullptr;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  std::vector<SQLHSTMT> statements_;
  std::vector<std::string> scratchTables_;
};

}  // namespace nds::testing
