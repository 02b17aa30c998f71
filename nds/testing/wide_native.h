// Test helper: the end-to-end table's rows written and read with each
// database's own client (SQLite's C API, libpq), never through ODBC, so
// that what the back end moved is checked by a reader that shares none
// of its code.
#pragma once

#include <string>
#include <vector>

#include "nds/testing/odbc_dsn.h"
#include "nds/testing/wide_table.h"

namespace nds::testing {

// SQLite: the database file at `path`. Each call opens and closes it, so
// that no lock outlives it. "" or what failed.
std::string SqliteExec(const std::string& path, const std::string& sql);
std::string SqliteWrite(const std::string& path, const std::string& table,
                        const std::vector<WideRow>& rows);
std::vector<WideRow> SqliteRead(const std::string& path, const std::string& table,
                                std::string* error);

// The rows `sql` selects, each its columns' texts joined by '|' (NULL as
// "NULL", a REAL in its shortest exact digits); on a failure `*error`
// says what.
std::vector<std::string> SqliteTextRows(const std::string& path, const std::string& sql,
                                        std::string* error);

// PostgreSQL: the test server as its superuser.
std::string PostgresExec(int port, const std::string& sql);
std::string PostgresWrite(int port, const std::string& table, const std::vector<WideRow>& rows);
std::vector<WideRow> PostgresRead(int port, const std::string& table, std::string* error);
std::vector<std::string> PostgresTextRows(int port, const std::string& sql, std::string* error);

}  // namespace nds::testing
