// Test helper: a plain ODBC connection of a test's own (environment and
// connection handles, freed at the end), for work that must not go
// through the back end: probes of what a driver does, and independent
// reads of what the back end wrote.
#pragma once

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <string>

#include "nds/testing/odbc_dsn.h"

namespace nds::testing {

// The first diagnostic of a handle: its SQLSTATE and native code.
struct OdbcDiag {
  std::string state;
  SQLINTEGER native = 0;
  std::string text;
};

inline OdbcDiag FirstDiag(SQLSMALLINT type, SQLHANDLE handle) {
  SQLCHAR state[6] = {};
  SQLCHAR text[512] = {};
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  if (!SQL_SUCCEEDED(::SQLGetDiagRec(type, handle, 1, state, &native, text, sizeof text, &length))) {
    return {};
  }
  return {reinterpret_cast<char*>(state), native, reinterpret_cast<char*>(text)};
}

class OdbcConnection {
 public:
  // Connects with `connect` (a DSN of odbc_dsn.h and anything added);
  // ok() says whether it did.
  explicit OdbcConnection(const std::string& connect) {
    OdbcDataSources();
    if (!SQL_SUCCEEDED(::SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_))) return;
    ::SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    if (!SQL_SUCCEEDED(::SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_))) return;
    connected_ = SQL_SUCCEEDED(::SQLDriverConnect(
        dbc_, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(connect.c_str())), SQL_NTS,
        nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT));
    if (!connected_) error_ = FirstDiag(SQL_HANDLE_DBC, dbc_).text;
  }
  ~OdbcConnection() {
    if (connected_) {
      ::SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
      ::SQLDisconnect(dbc_);
    }
    if (dbc_ != SQL_NULL_HDBC) ::SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    if (env_ != SQL_NULL_HENV) ::SQLFreeHandle(SQL_HANDLE_ENV, env_);
  }
  OdbcConnection(const OdbcConnection&) = delete;
  OdbcConnection& operator=(const OdbcConnection&) = delete;

  bool ok() const { return connected_; }
  const std::string& error() const { return error_; }
  SQLHDBC dbc() const { return dbc_; }

  // Autocommit off: the test ends its units of work itself.
  bool ManualCommit() {
    return SQL_SUCCEEDED(::SQLSetConnectAttr(
        dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0));
  }
  SQLRETURN EndTran(SQLSMALLINT how) { return ::SQLEndTran(SQL_HANDLE_DBC, dbc_, how); }

 private:
  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  bool connected_ = false;
  std::string error_;
};

// A statement handle freed at the end.
class OdbcStatement {
 public:
  explicit OdbcStatement(SQLHDBC dbc) { ::SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stm_); }
  ~OdbcStatement() {
    if (stm_ != SQL_NULL_HSTMT) ::SQLFreeHandle(SQL_HANDLE_STMT, stm_);
  }
  OdbcStatement(const OdbcStatement&) = delete;
  OdbcStatement& operator=(const OdbcStatement&) = delete;

  SQLHSTMT get() const { return stm_; }
  SQLRETURN ExecDirect(const std::string& sql) {
    return ::SQLExecDirect(stm_, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())),
                           SQL_NTS);
  }
  SQLRETURN Prepare(const std::string& sql) {
    return ::SQLPrepare(stm_, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())),
                        SQL_NTS);
  }
  OdbcDiag Diag() const { return FirstDiag(SQL_HANDLE_STMT, stm_); }

 private:
  SQLHSTMT stm_ = SQL_NULL_HSTMT;
};

}  // namespace nds::testing
