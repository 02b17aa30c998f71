#include "nds/standin/core/connection.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "nds/standin/core/ascii_text.h"
#include "nds/standin/core/column_types.h"
#include "nds/standin/core/error_map.h"
#include "nds/standin/core/secret_text.h"
#include "nds/standin/core/statement.h"

namespace nds::standin {
namespace {

// The operating-system user, for an external login; empty when unknown.
std::string OperatingSystemUser() {
  char buffer[1024];
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found) != 0 || found == nullptr) {
    return {};
  }
  return found->pw_name;
}

const char* LogModeName(LogMode mode) {
  switch (mode) {
    case LogMode::kNone: return "none";
    case LogMode::kLogged: return "logged";
    case LogMode::kAnsi: return "ansi";
  }
  return "none";
}

struct Target {
  std::string_view server;
  std::string_view database;  // empty: the user's default, if on the server
};

Target SplitTarget(std::string_view text, TargetOrder order) {
  const std::size_t at = text.find('@');
  if (at == std::string_view::npos) return {text, {}};
  const std::string_view left = text.substr(0, at);
  const std::string_view right = text.substr(at + 1);
  return order == TargetOrder::kDatabaseAtServer ? Target{right, left} : Target{left, right};
}

// Steps `statement` to its end; SQLITE_DONE when it got there.
int StepToEnd(sqlite3_stmt* statement) {
  int rc;
  while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
  }
  return rc;
}

}  // namespace

Connection::Connection(const ClientProfile& profile, uint32_t type_word)
    : Handle(type_word),
      profile_(profile),
      lock_wait_ms_(profile.default_lock_wait_ms),
      lobs_(profile) {}

Connection::~Connection() { Close(); }

bool Connection::InTransaction() const {
  return db_ != nullptr && sqlite3_get_autocommit(db_) == 0;
}

void Connection::set_lock_wait_ms(int32_t ms) {
  lock_wait_ms_ = ms < 0 ? 0 : ms;
  if (db_ != nullptr) sqlite3_busy_timeout(db_, lock_wait_ms_);
}

void Connection::AddNotices(std::span<const ClientCode> notices, DiagList& out) const {
  for (const ClientCode& code : notices) {
    DiagRecord record = MakeRecord(code, database_.name);
    record.server = database_.server;
    out.Add(std::move(record));
  }
}

Outcome Connection::Open(const ConnectRequest& request, DiagList& out) {
  const std::size_t first = out.records().size();
  if (db_ != nullptr) {
    out.Add(MakeRecord(profile_.bad_argument, "the connection is already open"));
    return Outcome::kFailure;
  }
  DirectoryRead read = ReadDirectory(profile_.directory_variable);
  if (!read.directory) {
    const std::string detail = read.bad_line > 0
        ? "directory line " + std::to_string(read.bad_line) + ": " + read.problem
        : read.problem;
    out.Add(MakeRecord(profile_.cannot_resolve, detail));
    return Outcome::kFailure;
  }
  const Directory& directory = *read.directory;

  const std::string external_user = request.external ? OperatingSystemUser() : std::string();
  const std::string_view user_name = request.external ? std::string_view(external_user) : request.user;
  const UserEntry* user = profile_.fold_user_names && !request.external
                              ? directory.FindUserFolded(user_name)
                              : directory.FindUser(user_name);
  const bool accepted = user != nullptr &&
      (request.external ? user->external_allowed
                        : ConstantTimeEquals(request.password, user->password.view()));
  if (!accepted) {
    out.Add(MakeRecord(profile_.login_failed, user_name));
    return Outcome::kFailure;
  }

  Target target = SplitTarget(request.target, profile_.target_order);
  if (target.server.empty()) target = {user->server, user->database};
  if (!directory.HasServer(target.server)) {
    out.Add(MakeRecord(profile_.cannot_resolve, target.server));
    return Outcome::kFailure;
  }
  const DatabaseEntry* entry = nullptr;
  if (!target.database.empty()) {
    entry = directory.FindDatabase(target.server, target.database);
  } else {
    // A server alone: the user's default database where it lies on that
    // server, else the server's first database.
    entry = directory.FindDatabase(target.server, user->database);
    if (entry == nullptr || entry->server != user->server) {
      entry = nullptr;
      for (const DatabaseEntry& d : directory.databases) {
        if (d.server == target.server) {
          entry = &d;
          break;
        }
      }
    }
  }
  if (entry == nullptr) {
    out.Add(MakeRecord(profile_.cannot_resolve,
                       std::string(target.database) + "@" + std::string(target.server)));
    return Outcome::kFailure;
  }

  user_ = user->name;
  administrator_ = user->administrator;
  settings_ = directory.settings;
  sqlite3* db = OpenFile(*entry, out);
  if (db == nullptr) {
    user_.clear();
    return Outcome::kFailure;
  }
  db_ = db;
  lobs_.Reset(db_);
  database_ = *entry;
  server_databases_.clear();
  for (const DatabaseEntry& d : directory.databases) {
    if (d.server == entry->server) server_databases_.push_back(d);
  }
  AddNotices(profile_.login_notices, out);
  return OutcomeOf(out, first);
}

sqlite3* Connection::OpenFile(const DatabaseEntry& entry, DiagList& out) const {
  sqlite3* db = nullptr;
  // One call at a time reaches a handle (the busy mark), so SQLite's own
  // per-handle mutex would only cost.
  const int opened = sqlite3_open_v2(entry.file.c_str(), &db,
                                     SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (opened != SQLITE_OK) {
    AddSqliteFailure(profile_, db != nullptr ? sqlite3_extended_errcode(db) : opened,
                     db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(opened), out);
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, lock_wait_ms_);
  char* message = nullptr;
  int rc = sqlite3_exec(db,
                        "PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON; "
                        "PRAGMA temp_store=MEMORY;",
                        nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    AddSqliteFailure(profile_, sqlite3_extended_errcode(db),
                     message != nullptr ? message : sqlite3_errstr(rc), out);
    sqlite3_free(message);
    sqlite3_close(db);
    return nullptr;
  }
  RegisterDecimalCollation(db);
  for (const CatalogueFunction& f : profile_.catalogue_functions) {
    sqlite3_create_function_v2(db, f.name, f.arguments, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                               nullptr, f.call, nullptr, nullptr, nullptr);
  }
  if (!FillCatalogue(db, entry, out)) {
    sqlite3_close(db);
    return nullptr;
  }
  return db;
}

bool Connection::FillCatalogue(sqlite3* db, const DatabaseEntry& entry, DiagList& out) const {
  const std::string client_codepage = std::to_string(settings_.client_codepage);
  const std::string database_codepage = std::to_string(settings_.database_codepage);
  const struct {
    const char* name;
    std::string_view value;
  } values[] = {
      {":server", entry.server},
      {":database", entry.name},
      {":user", user_},
      {":version", settings_.version},
      {":time_zone", settings_.time_zone},
      {":client_codepage", client_codepage},
      {":database_codepage", database_codepage},
      {":log_mode", LogModeName(entry.log_mode)},
      {":administrator", administrator_ ? "1" : "0"},
  };
  std::string_view sql = profile_.catalogue_sql;
  while (!sql.empty()) {
    sqlite3_stmt* statement = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &statement, &tail);
    if (rc == SQLITE_OK && statement != nullptr) {
      for (const auto& v : values) {
        const int index = sqlite3_bind_parameter_index(statement, v.name);
        if (index > 0) {
          sqlite3_bind_text(statement, index, v.value.data(), static_cast<int>(v.value.size()),
                            SQLITE_TRANSIENT);
        }
      }
      rc = StepToEnd(statement);
      if (rc == SQLITE_DONE) rc = SQLITE_OK;
    }
    if (rc != SQLITE_OK) {
      AddSqliteFailure(profile_, sqlite3_extended_errcode(db), sqlite3_errmsg(db), out);
      sqlite3_finalize(statement);
      return false;
    }
    sqlite3_finalize(statement);
    sql.remove_prefix(static_cast<std::size_t>(tail - sql.data()));
  }
  return true;
}

Outcome Connection::SwitchDatabase(std::string_view database, DiagList& out) {
  const std::size_t first = out.records().size();
  if (db_ == nullptr) {
    out.Add(MakeRecord(profile_.bad_argument, "the connection is not open"));
    return Outcome::kFailure;
  }
  if (InTransaction()) {
    out.Add(MakeRecord(profile_.switch_in_transaction, database));
    return Outcome::kFailure;
  }
  const DatabaseEntry* entry = nullptr;
  for (const DatabaseEntry& d : server_databases_) {
    if (d.name == database) entry = &d;
  }
  if (entry == nullptr) {
    out.Add(MakeRecord(profile_.cannot_resolve,
                       std::string(database) + "@" + database_.server));
    return Outcome::kFailure;
  }
  // The new file is ready before the old one goes, so a failed switch
  // leaves the connection where it was.
  sqlite3* db = OpenFile(*entry, out);
  if (db == nullptr) return Outcome::kFailure;
  for (Statement* statement : statements_) statement->DropPrepared();
  lobs_.Reset(nullptr);
  sqlite3_close_v2(db_);
  db_ = db;
  lobs_.Reset(db_);
  database_ = *entry;
  AddNotices(profile_.switch_notices, out);
  return OutcomeOf(out, first);
}

Outcome Connection::Run(std::string_view sql, DiagList& out) {
  const std::size_t first = out.records().size();
  if (db_ == nullptr) {
    out.Add(MakeRecord(profile_.bad_argument, "the connection is not open"));
    return Outcome::kFailure;
  }
  while (!sql.empty()) {
    sqlite3_stmt* statement = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &statement, &tail);
    if (rc == SQLITE_OK && statement != nullptr) {
      rc = StepToEnd(statement);
      if (rc == SQLITE_DONE) rc = SQLITE_OK;
    }
    if (rc != SQLITE_OK) {
      AddSqliteFailure(profile_, sqlite3_extended_errcode(db_), sqlite3_errmsg(db_), out);
      sqlite3_finalize(statement);
      return Outcome::kFailure;
    }
    sqlite3_finalize(statement);
    sql.remove_prefix(static_cast<std::size_t>(tail - sql.data()));
  }
  return OutcomeOf(out, first);
}

void Connection::Close() {
  for (Statement* statement : statements_) statement->DropPrepared();
  lobs_.Reset(nullptr);
  if (db_ != nullptr) {
    // Statements still prepared on the handle would keep it (and its
    // locks) alive as a zombie: finalize them, then close.
    while (sqlite3_stmt* statement = sqlite3_next_stmt(db_, nullptr)) sqlite3_finalize(statement);
    sqlite3_close(db_);
    db_ = nullptr;
  }
  server_databases_.clear();
  user_.clear();
  database_ = {};
  broken_ = false;
}

bool Connection::BreakForTesting() {
  bool idle = false;
  if (!busy_.compare_exchange_strong(idle, true)) return false;
  for (Statement* statement : statements_) statement->DropPrepared();
  lobs_.Reset(nullptr);
  if (db_ != nullptr) {
    while (sqlite3_stmt* statement = sqlite3_next_stmt(db_, nullptr)) sqlite3_finalize(statement);
    sqlite3_close(db_);
    db_ = nullptr;
  }
  broken_ = true;
  busy_ = false;
  return true;
}

TextRules Connection::MakeTextRules() const {
  TextRules rules;
  rules.double_quote = double_quote_rule_;
  rules.user = user_;
  rules.default_owner = profile_.default_owner != nullptr ? profile_.default_owner : "";
  rules.user_keyword = profile_.user_keyword != nullptr ? profile_.user_keyword : "";
  rules.decimal_floats = profile_.decimal_floats;
  rules.type_rules = &profile_.type_rules;
  rules.hex_binary_literals = profile_.hex_binary_literals;
  rules.typed_literal = profile_.typed_literal;
  rules.unquoted_names = profile_.unquoted_names;
  rules.quoted_names = profile_.quoted_names;
  sqlite3* db = db_;
  rules.table_exists = [db](std::string_view name) {
    if (db == nullptr) return false;
    // The catalogue lives in TEMP tables, the client's tables in the file.
    static constexpr char kSql[] =
        "SELECT 1 FROM sqlite_temp_master WHERE type IN ('table','view') AND name = ?1 "
        "COLLATE NOCASE UNION ALL "
        "SELECT 1 FROM sqlite_master WHERE type IN ('table','view') AND name = ?1 COLLATE NOCASE";
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, kSql, -1, &statement, nullptr) != SQLITE_OK) return false;
    sqlite3_bind_text(statement, 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
    const bool found = sqlite3_step(statement) == SQLITE_ROW;
    sqlite3_finalize(statement);
    return found;
  };
  rules.stored_table_name = [db](std::string_view name) {
    std::string stored;
    if (db == nullptr) return stored;
    static constexpr char kSql[] =
        "SELECT name FROM sqlite_temp_master WHERE type IN ('table','view') AND name = ?1 "
        "COLLATE NOCASE UNION ALL "
        "SELECT name FROM sqlite_master WHERE type IN ('table','view') AND name = ?1 "
        "COLLATE NOCASE";
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, kSql, -1, &statement, nullptr) != SQLITE_OK) return stored;
    sqlite3_bind_text(statement, 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
    if (sqlite3_step(statement) == SQLITE_ROW) {
      stored = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    }
    sqlite3_finalize(statement);
    return stored;
  };
  return rules;
}

void Connection::TransactionEnded(bool committed) {
  lobs_.TransactionEnded(committed);
  for (Statement* statement : statements_) statement->TransactionEnded(committed);
}

bool Connection::AddStatement(Statement* statement) {
  if (!statement->name().empty() && FindStatement(statement->name()) != nullptr) return false;
  statements_.push_back(statement);
  return true;
}

void Connection::RemoveStatement(Statement* statement) {
  std::erase(statements_, statement);
}

Statement* Connection::FindStatement(std::string_view name) const {
  for (Statement* statement : statements_) {
    if (!statement->name().empty() && SameIgnoringCase(statement->name(), name)) {
      return statement;
    }
  }
  return nullptr;
}

ConnectionCall::ConnectionCall(Connection& connection, DiagList& answers, bool allow_broken)
    : connection_(connection) {
  bool idle = false;
  if (!connection_.busy_.compare_exchange_strong(idle, true)) {
    answers.Add(MakeRecord(connection_.profile_.busy));
    return;
  }
  if (connection_.broken_ && !allow_broken) {
    connection_.busy_ = false;
    answers.Add(MakeRecord(connection_.profile_.communication_failure));
    return;
  }
  entered_ = true;
}

ConnectionCall::~ConnectionCall() {
  if (entered_) connection_.busy_ = false;
}

}  // namespace nds::standin
