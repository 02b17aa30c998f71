// Test helper: plain ODBC work on a connection the back end opened (or a
// test's own), for what the tests check behind the back end's back.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <string>

namespace nds::testing {

// Runs `sql` on a statement of its own; true when it succeeded.
inline bool RunSql(SQLHDBC dbc, const std::string& sql) {
  SQLHSTMT stm = SQL_NULL_HSTMT;
  if (!SQL_SUCCEEDED(::SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stm))) return false;
  const bool ok = SQL_SUCCEEDED(
      ::SQLExecDirect(stm, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS));
  ::SQLFreeHandle(SQL_HANDLE_STMT, stm);
  return ok;
}

// The first column of the first row of `sql` as text ("" when none), then
// the read is ended so that it holds no lock.
inline std::string FirstValue(SQLHDBC dbc, const std::string& sql) {
  SQLHSTMT stm = SQL_NULL_HSTMT;
  std::string value;
  if (!SQL_SUCCEEDED(::SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stm))) return value;
  if (SQL_SUCCEEDED(::SQLExecDirect(
          stm, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS)) &&
      SQL_SUCCEEDED(::SQLFetch(stm))) {
    char buffer[256] = {};
    SQLLEN length = 0;
    if (SQL_SUCCEEDED(::SQLGetData(stm, 1, SQL_C_CHAR, buffer, sizeof buffer, &length))) {
      value = buffer;
    }
  }
  ::SQLFreeHandle(SQL_HANDLE_STMT, stm);
  ::SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT);
  return value;
}

inline long CountRows(SQLHDBC dbc, const std::string& table) {
  const std::string value = FirstValue(dbc, "SELECT COUNT(*) FROM " + table);
  return value.empty() ? -1 : std::stol(value);
}

}  // namespace nds::testing
