// Test helper: the ODBC data sources of the SQL Server back end's tests,
// written into a scratch directory that unixODBC is pointed at
// (ODBCSYSINI, ODBCINI) for the life of the process; nothing goes into the
// machine's files.
//
// Drivers are named by the files their packages install: SQLite's
// (libsqliteodbc) and PostgreSQL's Unicode driver (odbc-postgresql,
// psqlodbcw; the ANSI one refuses SQL_C_WCHAR). DSN "lite" is a SQLite
// database file in the directory; DSN "pg" the server that the ctest
// fixture nds_pg_server started, whose port it wrote into a file of the
// build tree (UseDeclareFetch=1;Fetch=1: a query's rows are fetched one at
// a time, so a positioned update names the row the cursor stands on).
#pragma once

#include <optional>
#include <string>

namespace nds::testing {

// Connect strings of the two data sources.
inline constexpr const char* kSqliteSource = "DSN=lite";
inline constexpr const char* kPostgresSource = "DSN=pg";
// The server's superuser (trust on loopback) and the group whose members
// log in with a password (scram-sha-256).
inline constexpr const char* kPostgresSuperuser = "kyo_test";
inline constexpr const char* kPostgresPasswordGroup = "kyo_pw";
// A role the server knows that logs in without a password: a connection
// string that smuggled "UID=evil" in would log in as it.
inline constexpr const char* kPostgresEvilRole = "evil";

// Writes the files once per process and sets the two variables; the
// directory is removed at exit. Returns the directory.
const std::string& OdbcDataSources();

// The SQLite database file behind DSN "lite".
std::string SqliteDatabasePath();

// The PostgreSQL server's port, when the fixture started one.
std::optional<int> PostgresPort();

}  // namespace nds::testing
