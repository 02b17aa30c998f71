// Test seam of the SQL Server back end: wraps its import table so that a
// test counts the ODBC handles the back end holds, sees the connection
// string it sends, fails chosen calls, and hands the collector scripted
// diagnostic records.
//
// A failed call answers -1 after making the driver manager post a real
// diagnostic on the handle where one can be had (an invalid transaction
// code on a connection, an invalid option on a statement), so the
// collector has a record to read. A failed SQLDisconnect disconnects
// first: the failure is the answer, not a connection left open.
//
// One seam at a time; it wraps both import tables (strict and the generic
// profile's), lives across attachments (every Eds_Init applies it again)
// and restores the tables when it goes.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace nds::testing {

struct OdbcFaults {
  SQLSMALLINT allocHandleType = 0;  // SQLAllocHandle of this handle type fails
  bool setEnvAttr = false;
  bool freeEnvironment = false;     // SQLFreeHandle of an environment fails (and frees)
  SQLINTEGER connectAttribute = 0;  // SQLSetConnectAttr of this attribute fails
  SQLINTEGER stmtAttribute = 0;     // SQLSetStmtAttr of this attribute fails
  int freeStmtOption = -1;          // SQLFreeStmt with this option fails
  bool driverConnect = false;
  bool disconnect = false;
  bool endTran = false;
};

// A diagnostic record the collector reads instead of the driver manager's.
struct ScriptedDiag {
  std::string sqlState;  // five characters, or empty
  SQLINTEGER native = 0;
  std::string message;
  SQLLEN row = SQL_NO_ROW_NUMBER;
  SQLINTEGER column = SQL_NO_COLUMN_NUMBER;
};

class OdbcSeam {
 public:
  OdbcSeam();
  ~OdbcSeam();
  OdbcSeam(const OdbcSeam&) = delete;
  OdbcSeam& operator=(const OdbcSeam&) = delete;

  OdbcFaults& faults();
  // Handles of a type (1 environment, 2 connection, 3 statement) allocated
  // and not yet freed while the seam stood.
  int Live(SQLSMALLINT type) const;
  // The connection strings sent, in order.
  const std::vector<std::string>& Sent() const;
  // SQLFreeStmt options asked, in order.
  const std::vector<SQLUSMALLINT>& FreeStmtOptions() const;
  int StatementFrees() const;
  // From now on the collector reads these records (empty: none at all);
  // `countAnswer` is SQLGetDiagField's answer for the count.
  void ScriptDiagnostics(std::vector<ScriptedDiag> records, SQLRETURN countAnswer = SQL_SUCCESS);
};

}  // namespace nds::testing
