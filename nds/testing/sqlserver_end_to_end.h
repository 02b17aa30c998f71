// Test fixture base of the SQL Server back end's end-to-end runs:
// libkyoc1503.so loaded as a bridge loads it and attached under the
// generic driver profile, with one session on SQLite's test database and
// one on the PostgreSQL server of the nds_pg fixture; SQL run on either
// database by its own client (SQLite's C API, libpq), never through ODBC.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "nds/testing/end_to_end_steps.h"
#include "nds/testing/odbc_dsn.h"
#include "nds/testing/wide_native.h"

namespace nds::testing {

enum class Db { kSqlite, kPostgres };

// A database a parameterized run works on.
struct Side {
  const char* name;
  Db db;
};
inline void PrintTo(const Side& side, std::ostream* os) { *os << side.name; }
inline const Side kSides[] = {{"SQLite", Db::kSqlite}, {"PostgreSQL", Db::kPostgres}};
inline std::string SideName(const ::testing::TestParamInfo<Side>& info) { return info.param.name; }

class SqlServerEndToEnd : protected EndToEndSteps {
 protected:
  // Fatal failures when the server, the library or a session is missing.
  void AttachBoth() {
    const std::optional<int> port = PostgresPort();
    ASSERT_TRUE(port.has_value()) << "the nds_pg fixture wrote no port";
    port_ = *port;
    OdbcDataSources();
    setenv("KYO_ODBC_PROFILE", "generic", 1);
    ASSERT_NO_FATAL_FAILURE(Attach(std::string(KYO_NDS_DRIVER_DIR) + "/libkyoc1503.so"));
    lite_ = Connect(kSqliteSource, "UTF-8", "", "", NDS_SES_PLAINTEXT | NDS_SES_NOUSER);
    pg_ = Connect(kPostgresSource, "UTF-8", kPostgresSuperuser, "unused");
    ASSERT_NE(lite_, nullptr);
    ASSERT_NE(pg_, nullptr);
  }
  void DetachBoth() { Detach({lite_, pg_}); }

  NDS_CONN_HDL* Con(Db db) const { return db == Db::kSqlite ? lite_ : pg_; }
  // "" or what failed.
  std::string Exec(Db db, const std::string& sql) const {
    return db == Db::kSqlite ? SqliteExec(SqliteDatabasePath(), sql) : PostgresExec(port_, sql);
  }
  // The rows `sql` selects, each its columns' texts joined by '|'.
  std::vector<std::string> TextRows(Db db, const std::string& sql) const {
    std::string error;
    std::vector<std::string> rows = db == Db::kSqlite
                                        ? SqliteTextRows(SqliteDatabasePath(), sql, &error)
                                        : PostgresTextRows(port_, sql, &error);
    EXPECT_EQ(error, "") << sql;
    return rows;
  }

  NDS_CONN_HDL* lite_ = nullptr;
  NDS_CONN_HDL* pg_ = nullptr;
  int port_ = 0;
};

}  // namespace nds::testing
