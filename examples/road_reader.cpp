// Prints the rows of one of the driver road's external tables, one
// canonical line per row in key order (road_canonical.h), read with the
// database's own client and never through ODBC: what the bridge moved is
// checked by a reader that shares none of its code.
//
// Usage: kyo_road_reader sqlite <database file> <table>
//        kyo_road_reader postgres <port> <table>
// The table is in schema "main" on both; PostgreSQL is the server on
// 127.0.0.1 at <port>, its database "postgres", user kyo_test (trust).
// Exits 0 after the last line, else 1 with the reason on standard error.
#include <libpq-fe.h>
#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <string>

#include "examples/road_canonical.h"

namespace {

constexpr const char* kSchema = "main";

std::string QuotedColumns(bool postgres) {
  std::string out;
  for (const road::Column& c : road::kColumns) {
    if (!out.empty()) out += ", ";
    out += std::string("\"") + c.name + "\"";
    // Numbers travel as their text, so that both clients give the same.
    if (postgres && (c.kind == road::Kind::kInteger || c.kind == road::Kind::kDecimal)) {
      out += "::text";
    }
  }
  return out;
}

std::string Select(bool postgres, const std::string& table) {
  // The key of the table, not the selected column: PostgreSQL's is its text.
  return "SELECT " + QuotedColumns(postgres) + " FROM " + kSchema + ".\"" + table +
         "\" AS t ORDER BY t.\"ID\"";
}

// Appends one column's canonical text, or says which row and column hold
// what it cannot be.
bool Append(std::string& line, std::size_t column, const std::optional<road::Value>& value,
            const std::string& key) {
  if (column > 0) line += '|';
  if (!value) {
    line += road::kNull;
    return true;
  }
  const std::optional<std::string> text = road::Canonical(road::kColumns[column].kind, *value);
  if (!text) {
    std::fprintf(stderr, "row %s: column %s holds %zu bytes it cannot hold\n", key.c_str(),
                 road::kColumns[column].name, value->bytes.size());
    return false;
  }
  line += *text;
  return true;
}

struct CloseSqlite {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct FinalizeSqlite {
  void operator()(sqlite3_stmt* stm) const { sqlite3_finalize(stm); }
};

int ReadSqlite(const std::string& path, const std::string& table) {
  sqlite3* raw = nullptr;
  const int opened = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  std::unique_ptr<sqlite3, CloseSqlite> db(raw);
  if (opened != SQLITE_OK) {
    std::fprintf(stderr, "sqlite open %s: %s\n", path.c_str(), sqlite3_errmsg(raw));
    return 1;
  }
  sqlite3_busy_timeout(db.get(), 10000);
  sqlite3_stmt* rawStm = nullptr;
  if (sqlite3_prepare_v2(db.get(), Select(false, table).c_str(), -1, &rawStm, nullptr) !=
      SQLITE_OK) {
    std::fprintf(stderr, "sqlite prepare: %s\n", sqlite3_errmsg(db.get()));
    return 1;
  }
  std::unique_ptr<sqlite3_stmt, FinalizeSqlite> stm(rawStm);
  std::string line;
  std::string number;
  int step;
  while ((step = sqlite3_step(stm.get())) == SQLITE_ROW) {
    line.clear();
    const std::string key = std::to_string(sqlite3_column_int64(stm.get(), 0));
    for (std::size_t c = 0; c < road::kColumns.size(); ++c) {
      const int at = static_cast<int>(c);
      const int type = sqlite3_column_type(stm.get(), at);
      std::optional<road::Value> value;
      if (type == SQLITE_NULL) {
        // NULL stays nullopt.
      } else if (road::kColumns[c].kind == road::Kind::kInteger) {
        number = std::to_string(sqlite3_column_int64(stm.get(), at));
        value = road::Value{{reinterpret_cast<const uint8_t*>(number.data()), number.size()}};
      } else {
        // A decimal that is no blob was stored as a number: its text.
        const bool numberText =
            road::kColumns[c].kind == road::Kind::kDecimal && type != SQLITE_BLOB;
        const void* p = numberText ? static_cast<const void*>(sqlite3_column_text(stm.get(), at))
                                   : sqlite3_column_blob(stm.get(), at);
        const auto n = static_cast<std::size_t>(sqlite3_column_bytes(stm.get(), at));
        value = road::Value{{static_cast<const uint8_t*>(p), n}, numberText};
      }
      if (!Append(line, c, value, key)) return 1;
    }
    std::puts(line.c_str());
  }
  if (step != SQLITE_DONE) {
    std::fprintf(stderr, "sqlite step: %s\n", sqlite3_errmsg(db.get()));
    return 1;
  }
  return 0;
}

struct ClosePg {
  void operator()(PGconn* c) const { PQfinish(c); }
};
struct ClearPg {
  void operator()(PGresult* r) const { PQclear(r); }
};

int ReadPostgres(const std::string& port, const std::string& table) {
  const std::string info = "host=127.0.0.1 port=" + port + " dbname=postgres user=kyo_test";
  std::unique_ptr<PGconn, ClosePg> conn(PQconnectdb(info.c_str()));
  if (PQstatus(conn.get()) != CONNECTION_OK) {
    std::fprintf(stderr, "libpq connect: %s", PQerrorMessage(conn.get()));
    return 1;
  }
  // Binary results: bytea as its bytes; the numbers were cast to text,
  // whose binary form is the text itself.
  std::unique_ptr<PGresult, ClearPg> result(PQexecParams(
      conn.get(), Select(true, table).c_str(), 0, nullptr, nullptr, nullptr, nullptr, 1));
  if (PQresultStatus(result.get()) != PGRES_TUPLES_OK) {
    std::fprintf(stderr, "libpq select: %s", PQerrorMessage(conn.get()));
    return 1;
  }
  std::string line;
  for (int row = 0; row < PQntuples(result.get()); ++row) {
    line.clear();
    const std::string key = PQgetvalue(result.get(), row, 0);
    for (std::size_t c = 0; c < road::kColumns.size(); ++c) {
      const int at = static_cast<int>(c);
      std::optional<road::Value> value;
      if (!PQgetisnull(result.get(), row, at)) {
        value = road::Value{
            {reinterpret_cast<const uint8_t*>(PQgetvalue(result.get(), row, at)),
             static_cast<std::size_t>(PQgetlength(result.get(), row, at))},
            road::kColumns[c].kind == road::Kind::kDecimal};
      }
      if (!Append(line, c, value, key)) return 1;
    }
    std::puts(line.c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr,
                 "usage: %s sqlite <database file> <table> | postgres <port> <table>\n", argv[0]);
    return 2;
  }
  const std::string kind = argv[1];
  int status = 2;
  if (kind == "sqlite") {
    status = ReadSqlite(argv[2], argv[3]);
  } else if (kind == "postgres") {
    status = ReadPostgres(argv[2], argv[3]);
  } else {
    std::fprintf(stderr, "unknown database kind %s\n", argv[1]);
  }
  return std::fflush(stdout) == 0 ? status : 1;
}
