#include "nds/testing/wide_native.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace nds::testing {
namespace {

// Hundredths as the decimal text both databases take.
std::string DecimalText(int64_t hundredths) {
  const uint64_t magnitude = hundredths < 0 ? 0 - static_cast<uint64_t>(hundredths)
                                            : static_cast<uint64_t>(hundredths);
  const std::string cents = std::to_string(magnitude % 100);
  return (hundredths < 0 ? "-" : "") + std::to_string(magnitude / 100) + "." +
         (cents.size() == 1 ? "0" : "") + cents;
}

// A decimal text ("-0.05", "0", "9999999999.99") in hundredths.
int64_t Hundredths(const std::string& text) {
  std::size_t at = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) ++at;
  int64_t whole = 0;
  for (; at < text.size() && text[at] != '.'; ++at) whole = whole * 10 + (text[at] - '0');
  int64_t fraction = 0;
  int digits = 0;
  if (at < text.size()) ++at;
  for (; at < text.size() && digits < 2; ++at, ++digits) fraction = fraction * 10 + (text[at] - '0');
  for (; digits < 2; ++digits) fraction *= 10;
  const int64_t v = whole * 100 + fraction;
  return negative ? -v : v;
}

struct CloseSqlite {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using SqliteDb = std::unique_ptr<sqlite3, CloseSqlite>;
struct FinalizeSqlite {
  void operator()(sqlite3_stmt* stm) const { sqlite3_finalize(stm); }
};
using SqliteStmt = std::unique_ptr<sqlite3_stmt, FinalizeSqlite>;

SqliteDb OpenSqlite(const std::string& path, std::string* error) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
    *error = "sqlite open: " + std::string(sqlite3_errmsg(db));
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, 10000);
  return SqliteDb(db);
}

void BindText(sqlite3_stmt* stm, int at, const std::optional<std::string>& v) {
  if (v) {
    sqlite3_bind_text(stm, at, v->data(), static_cast<int>(v->size()), SQLITE_TRANSIENT);
  } else {
    sqlite3_bind_null(stm, at);
  }
}
void BindBlob(sqlite3_stmt* stm, int at, const std::optional<std::string>& v) {
  if (!v) {
    sqlite3_bind_null(stm, at);
  } else if (v->empty()) {
    sqlite3_bind_zeroblob(stm, at, 0);  // a null pointer would bind NULL
  } else {
    sqlite3_bind_blob(stm, at, v->data(), static_cast<int>(v->size()), SQLITE_TRANSIENT);
  }
}
std::optional<std::string> ColumnBytes(sqlite3_stmt* stm, int at) {
  if (sqlite3_column_type(stm, at) == SQLITE_NULL) return std::nullopt;
  const void* p = sqlite3_column_blob(stm, at);
  const int n = sqlite3_column_bytes(stm, at);
  return std::string(static_cast<const char*>(p), static_cast<std::size_t>(n));
}

struct ClosePg {
  void operator()(PGconn* c) const { PQfinish(c); }
};
using PgConn = std::unique_ptr<PGconn, ClosePg>;
struct ClearPg {
  void operator()(PGresult* r) const { PQclear(r); }
};
using PgResult = std::unique_ptr<PGresult, ClearPg>;

PgConn ConnectPg(int port, std::string* error) {
  const std::string info = "host=127.0.0.1 port=" + std::to_string(port) +
                           " dbname=postgres user=" + kPostgresSuperuser;
  PgConn conn(PQconnectdb(info.c_str()));
  if (PQstatus(conn.get()) != CONNECTION_OK) {
    *error = "libpq connect: " + std::string(PQerrorMessage(conn.get()));
    return nullptr;
  }
  // "DROP TABLE IF EXISTS" of a missing table notices so; nothing to show.
  PQsetNoticeProcessor(conn.get(), [](void*, const char*) {}, nullptr);
  return conn;
}

}  // namespace

std::string SqliteExec(const std::string& path, const std::string& sql) {
  std::string error;
  SqliteDb db = OpenSqlite(path, &error);
  if (!db) return error;
  char* message = nullptr;
  if (sqlite3_exec(db.get(), sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    error = sql + ": " + (message != nullptr ? message : "?");
    sqlite3_free(message);
  }
  return error;
}

std::string SqliteWrite(const std::string& path, const std::string& table,
                        const std::vector<WideRow>& rows) {
  std::string error;
  SqliteDb db = OpenSqlite(path, &error);
  if (!db) return error;
  const std::string sql = "INSERT INTO " + table + " (" + kWideColumns +
                          ") VALUES (?, ?, ?, ?, ?, ?, ?, ?)";
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
    return "sqlite prepare: " + std::string(sqlite3_errmsg(db.get()));
  }
  SqliteStmt stm(raw);
  for (const WideRow& r : rows) {
    sqlite3_reset(stm.get());
    sqlite3_bind_int(stm.get(), 1, r.id);
    BindText(stm.get(), 2, r.vc);
    BindText(stm.get(), 3, r.nv);
    BindBlob(stm.get(), 4, r.amt ? std::optional<std::string>(DecimalImage(*r.amt)) : std::nullopt);
    BindBlob(stm.get(), 5, r.dt);
    BindBlob(stm.get(), 6, r.sdt);
    BindText(stm.get(), 7, r.tx);
    BindBlob(stm.get(), 8, r.im);
    if (sqlite3_step(stm.get()) != SQLITE_DONE) {
      return "sqlite insert: " + std::string(sqlite3_errmsg(db.get()));
    }
  }
  return "";
}

std::vector<WideRow> SqliteRead(const std::string& path, const std::string& table,
                                std::string* error) {
  std::vector<WideRow> rows;
  SqliteDb db = OpenSqlite(path, error);
  if (!db) return rows;
  const std::string sql = "SELECT " + std::string(kWideColumns) + " FROM " + table + " ORDER BY ID";
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
    *error = "sqlite prepare: " + std::string(sqlite3_errmsg(db.get()));
    return rows;
  }
  SqliteStmt stm(raw);
  while (sqlite3_step(stm.get()) == SQLITE_ROW) {
    WideRow r;
    r.id = sqlite3_column_int(stm.get(), 0);
    r.vc = ColumnBytes(stm.get(), 1);
    r.nv = ColumnBytes(stm.get(), 2);
    // The row image's bytes as seeded, or the number the driver stored.
    if (sqlite3_column_type(stm.get(), 3) == SQLITE_BLOB) {
      r.amt = HundredthsOfImage(static_cast<const uint8_t*>(sqlite3_column_blob(stm.get(), 3)));
    } else if (sqlite3_column_type(stm.get(), 3) != SQLITE_NULL) {
      r.amt = Hundredths(reinterpret_cast<const char*>(sqlite3_column_text(stm.get(), 3)));
    }
    r.dt = ColumnBytes(stm.get(), 4);
    r.sdt = ColumnBytes(stm.get(), 5);
    r.tx = ColumnBytes(stm.get(), 6);
    r.im = ColumnBytes(stm.get(), 7);
    rows.push_back(std::move(r));
  }
  return rows;
}

std::vector<std::string> SqliteTextRows(const std::string& path, const std::string& sql,
                                        std::string* error) {
  std::vector<std::string> rows;
  SqliteDb db = OpenSqlite(path, error);
  if (!db) return rows;
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
    *error = "sqlite prepare: " + std::string(sqlite3_errmsg(db.get()));
    return rows;
  }
  SqliteStmt stm(raw);
  while (sqlite3_step(stm.get()) == SQLITE_ROW) {
    std::string row;
    for (int c = 0; c < sqlite3_column_count(stm.get()); ++c) {
      if (c > 0) row += '|';
      if (sqlite3_column_type(stm.get(), c) == SQLITE_FLOAT) {
        // SQLite's own text keeps 15 digits, fewer than a double may need.
        char text[32];
        row.append(text, std::to_chars(text, text + sizeof text,
                                       sqlite3_column_double(stm.get(), c)).ptr);
        continue;
      }
      const std::optional<std::string> text = ColumnBytes(stm.get(), c);
      row += text ? *text : "NULL";
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string PostgresExec(int port, const std::string& sql) {
  std::string error;
  PgConn conn = ConnectPg(port, &error);
  if (!conn) return error;
  PgResult result(PQexec(conn.get(), sql.c_str()));
  if (PQresultStatus(result.get()) != PGRES_COMMAND_OK) {
    return sql + ": " + PQerrorMessage(conn.get());
  }
  return "";
}

std::string PostgresWrite(int port, const std::string& table, const std::vector<WideRow>& rows) {
  std::string error;
  PgConn conn = ConnectPg(port, &error);
  if (!conn) return error;
  const std::string sql = "INSERT INTO " + table + " (" + kWideColumns +
                          ") VALUES ($1, $2, $3, $4, $5, $6, $7, $8)";
  for (const WideRow& r : rows) {
    const std::string id = std::to_string(r.id);
    const std::string amt = r.amt ? DecimalText(*r.amt) : "";
    const std::optional<std::string>* values[8] = {nullptr, &r.vc, &r.nv, nullptr,
                                                   &r.dt,   &r.sdt, &r.tx, &r.im};
    const char* data[8];
    int lengths[8];
    const int formats[8] = {0, 0, 0, 0, 1, 1, 0, 1};
    for (int i = 0; i < 8; ++i) {
      const std::optional<std::string>* v = values[i];
      data[i] = v != nullptr && v->has_value() ? (*v)->data() : nullptr;
      lengths[i] = v != nullptr && v->has_value() ? static_cast<int>((*v)->size()) : 0;
    }
    data[0] = id.c_str();
    data[3] = r.amt ? amt.c_str() : nullptr;
    PgResult result(
        PQexecParams(conn.get(), sql.c_str(), 8, nullptr, data, lengths, formats, 0));
    if (PQresultStatus(result.get()) != PGRES_COMMAND_OK) {
      return "libpq insert: " + std::string(PQerrorMessage(conn.get()));
    }
  }
  return "";
}

std::vector<WideRow> PostgresRead(int port, const std::string& table, std::string* error) {
  std::vector<WideRow> rows;
  PgConn conn = ConnectPg(port, error);
  if (!conn) return rows;
  // Binary results: the bytes as stored; the ID and the decimal as text.
  const std::string sql = "SELECT ID::text AS id_text, VC, NV, AMT::text AS amt_text, DT, SDT, TX,"
                          " IM FROM " + table + " ORDER BY ID";
  PgResult result(PQexecParams(conn.get(), sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 1));
  if (PQresultStatus(result.get()) != PGRES_TUPLES_OK) {
    *error = "libpq select: " + std::string(PQerrorMessage(conn.get()));
    return rows;
  }
  auto bytes = [&](int row, int col) -> std::optional<std::string> {
    if (PQgetisnull(result.get(), row, col)) return std::nullopt;
    return std::string(PQgetvalue(result.get(), row, col),
                       static_cast<std::size_t>(PQgetlength(result.get(), row, col)));
  };
  for (int i = 0; i < PQntuples(result.get()); ++i) {
    WideRow r;
    r.id = std::atoi(bytes(i, 0)->c_str());
    r.vc = bytes(i, 1);
    r.nv = bytes(i, 2);
    if (std::optional<std::string> amt = bytes(i, 3)) r.amt = Hundredths(*amt);
    r.dt = bytes(i, 4);
    r.sdt = bytes(i, 5);
    r.tx = bytes(i, 6);
    r.im = bytes(i, 7);
    rows.push_back(std::move(r));
  }
  return rows;
}

std::vector<std::string> PostgresTextRows(int port, const std::string& sql, std::string* error) {
  std::vector<std::string> rows;
  PgConn conn = ConnectPg(port, error);
  if (!conn) return rows;
  PgResult result(PQexec(conn.get(), sql.c_str()));
  if (PQresultStatus(result.get()) != PGRES_TUPLES_OK) {
    *error = "libpq select: " + std::string(PQerrorMessage(conn.get()));
    return rows;
  }
  for (int i = 0; i < PQntuples(result.get()); ++i) {
    std::string row;
    for (int c = 0; c < PQnfields(result.get()); ++c) {
      if (c > 0) row += '|';
      row += PQgetisnull(result.get(), i, c) ? "NULL" : PQgetvalue(result.get(), i, c);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace nds::testing
