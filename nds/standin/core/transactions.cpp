#include "nds/standin/core/transactions.h"

#include "nds/standin/core/error_map.h"

namespace nds::standin {
namespace {

// Runs one of the core's own transaction statements; a failure becomes
// the client's records.
bool RunControl(Connection& connection, const char* sql, DiagList& out) {
  sqlite3* db = connection.db();
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK) return true;
  AddSqliteFailure(connection.profile(), sqlite3_extended_errcode(db), sqlite3_errmsg(db), out);
  return false;
}

bool BeginsImplicitly(const Connection& connection) {
  switch (connection.database().log_mode) {
    case LogMode::kNone: return false;
    case LogMode::kAnsi: return true;
    case LogMode::kLogged: return !connection.autocommit();
  }
  return false;
}

constexpr char kSavepoint[] = "SAVEPOINT kyo_statement";
constexpr char kRelease[] = "RELEASE kyo_statement";
constexpr char kUndo[] = "ROLLBACK TO kyo_statement; RELEASE kyo_statement";

}  // namespace

Outcome BeginTransaction(Connection& connection, DiagList& out) {
  const ClientProfile& profile = connection.profile();
  if (connection.database().log_mode == LogMode::kNone) {
    out.Add(MakeRecord(profile.begin_without_log, connection.database().name));
    return Outcome::kFailure;
  }
  return RunControl(connection, "BEGIN", out) ? Outcome::kSuccess : Outcome::kFailure;
}

Outcome EndTransaction(Connection& connection, bool commit, DiagList& out) {
  const ClientProfile& profile = connection.profile();
  if (!connection.InTransaction()) {
    if (profile.end_without_transaction_refused &&
        connection.database().log_mode == LogMode::kLogged) {
      out.Add(MakeRecord(profile.no_transaction));
      return Outcome::kFailure;
    }
    return Outcome::kSuccess;
  }
  const bool ended = RunControl(connection, commit ? "COMMIT" : "ROLLBACK", out);
  connection.TransactionEnded(commit && ended);
  return ended ? Outcome::kSuccess : Outcome::kFailure;
}

StatementFrame::StatementFrame(Connection& connection, bool writes, DiagList& out, bool undoable)
    : connection_(connection) {
  if (!connection_.InTransaction() && BeginsImplicitly(connection_)) {
    if (!RunControl(connection_, "BEGIN", out)) return;
  }
  in_transaction_ = connection_.InTransaction();
  // Outside a transaction the savepoint is the statement's own
  // transaction: its release commits the statement.
  if (writes && (in_transaction_ || undoable)) {
    if (!RunControl(connection_, kSavepoint, out)) return;
    savepoint_ = true;
  }
  entered_ = true;
}

StatementFrame::~StatementFrame() {
  if (!finished_ && savepoint_ && connection_.InTransaction()) {
    DiagList ignored;
    RunControl(connection_, kUndo, ignored);
  }
}

void StatementFrame::Finish(bool succeeded, DiagList& out) {
  finished_ = true;
  if (in_transaction_ && !connection_.InTransaction()) {
    // SQLite ended the transaction itself: nothing of it is left.
    connection_.TransactionEnded(false);
    if (!succeeded) out.Add(MakeRecord(connection_.profile().transaction_rolled_back));
    return;
  }
  // A statement alone whose transaction SQLite ended has nothing to undo.
  if (!savepoint_ || !connection_.InTransaction()) return;
  if (!RunControl(connection_, succeeded ? kRelease : kUndo, out) && !in_transaction_ &&
      connection_.InTransaction()) {
    // The statement's own transaction did not commit: none stays open.
    DiagList ignored;
    RunControl(connection_, "ROLLBACK", ignored);
  }
}

}  // namespace nds::standin
