// Test helper of the back ends' row moves: the stand-in databases' side of
// a check, read and changed with SQLite's own API on the file, sharing no
// code with the client that moved the rows.
#pragma once

#include <sqlite3.h>

#include <functional>
#include <optional>
#include <string>

namespace nds::testing {

// Drops the table `name` of the database file if it is there: "" or what failed.
std::string DropSqliteTable(const std::string& file, const std::string& name);

// Runs `select` on the file opened read-only and hands each result row to
// `row`; `*error` says what failed.
void ReadSqliteRows(const std::string& file, const std::string& select, std::string* error,
                    const std::function<void(sqlite3_stmt* st)>& row);

// A result column's bytes, NULL as nullopt.
std::optional<std::string> SqliteBytes(sqlite3_stmt* st, int column);

}  // namespace nds::testing
