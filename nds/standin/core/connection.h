// A stand-in client's connection: one open SQLite database file of a
// server in the client directory, as its client would hold a session.
//
// A connection opens its file with WAL, foreign keys and a busy timeout,
// which is the client's lock wait; it lands in the login's default database
// or in the one the connect text names, and a switch closes one file and
// opens another (never inside a transaction, and a failed switch leaves it
// where it was). Several databases of one server are several files, never
// attached to one another, so that each transaction stays in one file and
// its commit is atomic.
//
// Every call on a connection runs inside a ConnectionCall: the connection
// is marked busy for the length of the call, and a call from another
// thread meanwhile gets the client's busy answer at once; it never waits
// and never reaches SQLite. A broken connection (BreakForTesting) answers
// every later call with the client's communication failure until it is
// closed. Two connections are independent: SQLite's locking decides
// between them.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "nds/standin/core/client_profile.h"
#include "nds/standin/core/diagnostics.h"
#include "nds/standin/core/directory.h"
#include "nds/standin/core/handle.h"
#include "nds/standin/core/lob_store.h"
#include "nds/standin/core/sql_text.h"

namespace nds::standin {

class Statement;

// What a connect names. `target` is "database@server" or "server@database"
// (the client's order), a server alone, or empty for the user's default
// database. With `external` the operating-system user logs in without a
// password, where the directory allows it. The caller owns and wipes the
// password.
struct ConnectRequest {
  std::string_view target;
  std::string_view user;
  std::string_view password;
  bool external = false;
};

class Connection : public Handle {
 public:
  explicit Connection(const ClientProfile& profile, uint32_t type_word = kConnectionHandle);
  ~Connection() override;

  const ClientProfile& profile() const { return profile_; }

  // Inside a ConnectionCall only:
  Outcome Open(const ConnectRequest& request, DiagList& out);
  Outcome SwitchDatabase(std::string_view database, DiagList& out);
  // Runs each statement of `sql` to its end, discarding rows; stops at
  // the first failure, whose records go to `out`.
  Outcome Run(std::string_view sql, DiagList& out);
  // Closes the file (an open transaction rolls back); the connection may
  // open again.
  void Close();
  // Test-only: closes the SQLite handle under the client's feet, so an
  // open transaction rolls back, and marks the connection broken. False
  // when another call holds the connection.
  bool BreakForTesting();

  void set_lock_wait_ms(int32_t ms);
  int32_t lock_wait_ms() const { return lock_wait_ms_; }
  bool is_open() const { return db_ != nullptr; }
  bool is_broken() const { return broken_.load(); }
  bool InTransaction() const;
  const std::string& user() const { return user_; }
  const DatabaseEntry& database() const { return database_; }
  const DirectorySettings& settings() const { return settings_; }
  // The open SQLite handle, for the core's statements (inside a call).
  sqlite3* db() const { return db_; }

  // What "..." means in this connection's texts (the client's setting).
  DoubleQuoteRule double_quote_rule() const { return double_quote_rule_; }
  void set_double_quote_rule(DoubleQuoteRule rule) { double_quote_rule_ = rule; }
  // The rules a statement text is read by on this connection.
  TextRules MakeTextRules() const;

  // The client's autocommit (off: chained, a logged database begins a
  // transaction at the first statement).
  bool autocommit() const { return autocommit_; }
  void set_autocommit(bool on) { autocommit_ = on; }
  // Whether a bound value longer than its column's declared length is cut
  // to it (the client's setting) rather than refused.
  bool cut_long_values() const { return cut_long_values_; }
  void set_cut_long_values(bool on) { cut_long_values_ = on; }
  // Tells the connection's statements that the transaction ended.
  void TransactionEnded(bool committed);

  // The connection's LOBs and locators (inside a call).
  LobStore& lobs() { return lobs_; }

  // The statements open on the connection (inside a call). A name is
  // unique on its connection, compared without case; empty names are not
  // compared. AddStatement is false when the name is in use.
  bool AddStatement(Statement* statement);
  void RemoveStatement(Statement* statement);
  Statement* FindStatement(std::string_view name) const;

 private:
  friend class ConnectionCall;

  sqlite3* OpenFile(const DatabaseEntry& entry, DiagList& out) const;
  bool FillCatalogue(sqlite3* db, const DatabaseEntry& entry, DiagList& out) const;
  void AddNotices(std::span<const ClientCode> notices, DiagList& out) const;

  const ClientProfile& profile_;
  std::atomic<bool> busy_{false};
  std::atomic<bool> broken_{false};
  sqlite3* db_ = nullptr;
  int32_t lock_wait_ms_;
  std::string user_;
  bool administrator_ = false;
  DatabaseEntry database_;
  std::vector<DatabaseEntry> server_databases_;  // the switch targets, read at connect
  DirectorySettings settings_;
  DoubleQuoteRule double_quote_rule_ = DoubleQuoteRule::kIdentifier;
  bool autocommit_ = true;
  bool cut_long_values_ = false;
  LobStore lobs_;
  std::vector<Statement*> statements_;
};

// The frame of one call on a connection. `entered()` is false when the
// connection is busy with another call or broken; the client's answer is
// then in `answers`. A closing call passes `allow_broken`.
class ConnectionCall {
 public:
  ConnectionCall(Connection& connection, DiagList& answers, bool allow_broken = false);
  ~ConnectionCall();
  ConnectionCall(const ConnectionCall&) = delete;
  ConnectionCall& operator=(const ConnectionCall&) = delete;

  bool entered() const { return entered_; }

 private:
  Connection& connection_;
  bool entered_ = false;
};

}  // namespace nds::standin
