// Test helper of the back ends' row moves: the stand-in databases' side of
// a check, read and changed with SQLite's own API on the file, sharing no
// code with the client that moved the rows.
#pragma once

#include <sqlite3.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace nds::testing {

// Drops the table `name` of the database file if it is there: "" or what failed.
std::string DropSqliteTable(const std::string& file, const std::string& name);

// Runs `select` on the file opened read-only and hands each result row to
// `row`; `*error` says what failed.
void ReadSqliteRows(const std::string& file, const std::string& select, std::string* error,
                    const std::function<void(sqlite3_stmt* st)>& row);

// A result column's bytes, NULL as nullopt.
std::optional<std::string> SqliteBytes(sqlite3_stmt* st, int column);

// Every cell of each row `select` reads, as SQLite holds it: its storage
// class and its value to the last bit ("null", "integer:<n>", "real:<17
// digits>", "text:" and "blob:" with the bytes, every byte outside
// printable ASCII, and every blob byte, as \xHH; a value past 64 bytes as
// its length and a checksum). Two files compare cell for cell,
// independently of any client's reading.
using Cells = std::vector<std::vector<std::string>>;
Cells SqliteCells(const std::string& file, const std::string& select, std::string* error);

}  // namespace nds::testing
