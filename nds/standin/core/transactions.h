// Transactions on a connection, as its database's log mode and the client
// say:
//  - a database without a log refuses BEGIN with the client's code, and
//    every statement commits alone;
//  - an ANSI database, and a logged one whose client turned autocommit off
//    (chained mode), begin a transaction at the first statement that has
//    none; a logged one in autocommit commits each statement alone unless
//    BEGIN opened a transaction;
//  - COMMIT or ROLLBACK with nothing open succeeds, or in a logged
//    database is refused where the client says so.
// Inside a transaction each writing statement runs in a savepoint of its
// own, so a failing statement undoes only itself, and so does one that
// asks to be undoable outside a transaction; where SQLite rolled the
// whole transaction back itself (an I/O error, a full disk, OR ROLLBACK),
// the failure adds the client's code for a rolled-back transaction.
//
// Called inside a ConnectionCall.
#pragma once

#include "nds/standin/core/connection.h"
#include "nds/standin/core/diagnostics.h"

namespace nds::standin {

Outcome BeginTransaction(Connection& connection, DiagList& out);
Outcome EndTransaction(Connection& connection, bool commit, DiagList& out);

// The frame of one statement. Construct before the statement's first step
// (`writes`: whether it may change the file; `undoable`: whether a writing
// statement that commits alone must still be undone when it fails after
// its rows were written); `entered()` is false when an implicit begin
// failed, its records in `out`. Finish once with how the statement went.
class StatementFrame {
 public:
  StatementFrame(Connection& connection, bool writes, DiagList& out, bool undoable = false);
  ~StatementFrame();
  StatementFrame(const StatementFrame&) = delete;
  StatementFrame& operator=(const StatementFrame&) = delete;

  bool entered() const { return entered_; }
  // Releases the savepoint, or rolls back to it. After a failure, adds the
  // client's rolled-back record when SQLite ended the transaction itself.
  void Finish(bool succeeded, DiagList& out);

 private:
  Connection& connection_;
  bool entered_ = false;
  bool savepoint_ = false;
  bool in_transaction_ = false;
  bool finished_ = false;
};

}  // namespace nds::standin
