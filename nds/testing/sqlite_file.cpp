#include "nds/testing/sqlite_file.h"

#include <cinttypes>
#include <cstdio>

namespace nds::testing {
namespace {

constexpr std::size_t kShownBytes = 64;

// FNV-1a of a long value's bytes.
uint64_t Checksum(const std::string& bytes) {
  uint64_t sum = 1469598103934665603ull;
  for (unsigned char b : bytes) sum = (sum ^ b) * 1099511628211ull;
  return sum;
}

std::string Cell(sqlite3_stmt* st, int column) {
  char text[48];
  switch (sqlite3_column_type(st, column)) {
    case SQLITE_NULL:
      return "null";
    case SQLITE_INTEGER:
      return "integer:" + std::to_string(sqlite3_column_int64(st, column));
    case SQLITE_FLOAT:
      std::snprintf(text, sizeof text, "real:%.17g", sqlite3_column_double(st, column));
      return text;
    default:
      break;
  }
  const bool blob = sqlite3_column_type(st, column) == SQLITE_BLOB;
  const std::string bytes = *SqliteBytes(st, column);
  std::string cell = blob ? "blob:" : "text:";
  if (bytes.size() > kShownBytes) {
    std::snprintf(text, sizeof text, "%zu bytes #%016" PRIx64, bytes.size(), Checksum(bytes));
    return cell + text;
  }
  for (unsigned char b : bytes) {
    if (!blob && b >= 0x20 && b < 0x7F && b != '\\') {
      cell += static_cast<char>(b);
    } else {
      std::snprintf(text, sizeof text, "\\x%02X", b);
      cell += text;
    }
  }
  return cell;
}

}  // namespace

std::string DropSqliteTable(const std::string& file, const std::string& name) {
  sqlite3* db = nullptr;
  std::string error;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) error = "open " + file;
  const std::string drop = "DROP TABLE IF EXISTS " + name;
  if (error.empty() && sqlite3_exec(db, drop.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    error = sqlite3_errmsg(db);
  }
  sqlite3_close(db);
  return error;
}

void ReadSqliteRows(const std::string& file, const std::string& select, std::string* error,
                    const std::function<void(sqlite3_stmt* st)>& row) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    *error = "open " + file;
    sqlite3_close(db);
    return;
  }
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, select.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    *error = sqlite3_errmsg(db);
  }
  while (st != nullptr && sqlite3_step(st) == SQLITE_ROW) row(st);
  sqlite3_finalize(st);
  sqlite3_close(db);
}

Cells SqliteCells(const std::string& file, const std::string& select, std::string* error) {
  Cells rows;
  ReadSqliteRows(file, select, error, [&](sqlite3_stmt* st) {
    std::vector<std::string> row;
    for (int column = 0; column < sqlite3_column_count(st); ++column) {
      row.push_back(Cell(st, column));
    }
    rows.push_back(std::move(row));
  });
  return rows;
}

std::optional<std::string> SqliteBytes(sqlite3_stmt* st, int column) {
  if (sqlite3_column_type(st, column) == SQLITE_NULL) return std::nullopt;
  const void* p = sqlite3_column_blob(st, column);
  return std::string(static_cast<const char*>(p),
                     static_cast<std::size_t>(sqlite3_column_bytes(st, column)));
}

}  // namespace nds::testing
