// A statement of a stand-in client on one connection: a text read once
// (sql_text.h), prepared part by part, its markers bound by position or by
// name, executed, its rows fetched and converted into the caller's buffers.
//
// Each public call enters the connection (ConnectionCall) itself, so a
// call on a busy or broken connection gets the client's answer and never
// reaches SQLite. The destructor does not: a stand-in destroys a statement
// only while no other call holds its connection.
//
// A text of several statements runs one part at a time: Execute runs the
// first, MoreResults the next; each part gives rows, a row count or a
// failure. After a failure the later parts run only where the client says
// so. Markers are numbered over the whole text in text order.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "nds/standin/core/connection.h"
#include "nds/standin/core/declared_limits.h"
#include "nds/standin/core/diagnostics.h"
#include "nds/standin/core/sql_text.h"
#include "nds/standin/core/text_convert.h"
#include "nds/standin/core/values.h"
#include "nds/standin/core/write_checks.h"

namespace nds::standin {

struct ColumnInfo {
  std::string name;
  std::string declared_type;  // as the client declared it; empty for an expression
  std::string table;
  std::string origin;  // the table's column it reads; empty for an expression
  bool not_null = false;
};

enum class ResultKind : uint8_t {
  kNone,   // not executed, or past the last part
  kRows,   // rows to fetch
  kCount,  // a row count
  kFailed,
};

class Statement {
 public:
  // A statement on `connection` under `name` (empty: no name). Null, with
  // the client's record in `out`, when the name is in use on the
  // connection or the connection refuses the call.
  static std::unique_ptr<Statement> Create(Connection& connection, std::string_view name,
                                           DiagList& out);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  const std::string& name() const { return name_; }

  // The client's concurrency attribute: the statement's rows are an
  // updatable cursor even without FOR UPDATE. Set before Execute.
  void set_updatable(bool on) { updatable_attribute_ = on; }
  // A cursor with hold stays open across COMMIT and ROLLBACK.
  void set_with_hold(bool on) { with_hold_ = on; }
  // A read-only cursor that still reads its rows by row id where its
  // query allows (one table, no DISTINCT), so that its client can name
  // the current row (a text pointer); it stays read-only. Set before
  // Execute.
  void set_row_ids(bool on) { row_ids_attribute_ = on; }
  // Whether the open result is an updatable cursor; the current row's id
  // for any cursor read by row id (0 otherwise).
  bool is_updatable_cursor() const { return updatable_; }
  bool on_row() const { return on_row_; }
  int64_t current_row_id() const { return current_row_id_; }

  // Reads `text` and prepares its first part. A text cut inside a quote
  // or comment, and a syntax error, fail here with the position.
  Outcome Prepare(std::string_view text, DiagList& out);
  std::size_t marker_count() const { return slots_.size(); }
  const Marker& marker(std::size_t position) const;  // 1-based

  // Binds marker `position` (1-based), or every marker named `name`.
  Outcome BindAt(std::size_t position, const Value& value, DiagList& out);
  Outcome BindNamed(std::string_view name, const Value& value, DiagList& out);

  // Runs the first part. A marker left unbound fails with the client's code.
  Outcome Execute(DiagList& out);
  // Closes the current part's result and runs the next; `more` false
  // when there is none (or a failure stops the rest).
  Outcome MoreResults(bool& more, DiagList& out);
  ResultKind result() const { return result_; }

  // Rows of the current part.
  int column_count() const;
  ColumnInfo Describe(int column) const;  // 0-based
  // Column `column`'s (0-based) declaration as SQLite keeps it (the
  // client's type with what the core added, column_types.h); empty for
  // an expression or off a result. Cheaper than Describe, for every row.
  std::string_view DeclaredType(int column) const;
  Outcome Fetch(bool& row, DiagList& out);
  Outcome GetColumn(int column, const FetchTarget& target, FetchResult& result, DiagList& out);
  // Whether column `column` (0-based) of the current row is NULL; false
  // off a row or for a column the result does not have.
  bool ColumnIsNull(int column) const;
  // Pushes column `column` of the current row to `push` in pieces of
  // `piece` bytes (its bytes as stored: UTF-8 for text). When the
  // function fails, the result closes and the call fails.
  Outcome PushColumn(int column, std::size_t piece, PushPiece push, void* context, DiagList& out);
  // The values of RETURNING ... INTO, by INTO position (0-based).
  std::size_t returned_count() const { return returned_.size(); }
  Outcome GetReturned(std::size_t index, const FetchTarget& target, FetchResult& result,
                      DiagList& out);

  // The rows the last part changed; -1 when it changed none by its kind.
  int64_t row_count() const { return row_count_; }
  // The row id the last insert on the connection gave.
  int64_t last_row_id() const { return last_row_id_; }
  // The table the current part's INSERT or UPDATE writes, as SQLite names
  // it (owner-qualified names resolved); empty for other statements. A
  // client builds locators on the rows its RETURNING names with it.
  const std::string& write_table() const;

  // Ends the current result (a cursor's close).
  void CloseResult();
  // Called by the connection when a transaction ends.
  void TransactionEnded(bool committed);
  // Called by the connection when its file closes or changes under the
  // statement: everything prepared goes, the text and bindings stay.
  void DropPrepared();

 private:
  struct Slot {
    bool bound = false;
    ValueType type = ValueType::kNull;
    int64_t integer = 0;
    double real = 0;
    std::string bytes;  // UTF-8 text or binary; capacity kept from row to row
    std::string charset;  // kPulled character data
    PullPiece pull = nullptr;
    void* context = nullptr;
    bool character = false;
  };

  Statement(Connection& connection, std::string name);
  Outcome StoreValue(Slot& slot, const Value& value, DiagList& out);
  Outcome RunPart(DiagList& out);
  Outcome PreparePart(DiagList& out);
  Outcome BindPart(DiagList& out);
  // Gathers the part's LOB values (locators, pulled pieces) before it runs.
  Outcome GatherLobs(DiagList& out);
  Outcome GatherLob(Slot& slot, std::string& bytes, bool& character, DiagList& out);
  Outcome BindTo(sqlite3_stmt* target, DiagList& out);
  // The declared limits of the columns of the table the part writes, and
  // of those its markers write.
  void ReadDeclaredLimits();
  // Checks a bound value against its column's limit; the bytes to bind (a
  // cut where the connection asks for one) go to `bind_bytes`. A number's
  // text for an exact number's column becomes its plain form.
  Outcome CheckDeclared(std::size_t marker, Slot& slot, std::size_t& bind_bytes,
                        DiagList& out);
  // The client's record for a value that does not fit column `column`.
  void AddMisfit(Fit fit, const ColumnLimit& column, DiagList& out) const;
  FitContext MakeFitContext() const;
  // `optional`: a query that cannot be read by id is read as it stands.
  Outcome OpenUpdatableCursor(DiagList& out, bool optional);
  Outcome FetchById(bool& row, DiagList& out);
  void CloseCursor();
  sqlite3_stmt* RowSource() const { return by_id_ ? row_reader_ : prepared_; }
  Outcome CarryOut(const StatementText& part, DiagList& out);
  Outcome StepToEnd(DiagList& out);
  Outcome SqliteFailure(DiagList& out, int32_t position = -1);
  void FreeReturned();

  Connection& connection_;
  const std::string name_;
  std::vector<StatementText> parts_;
  std::vector<std::size_t> first_marker_;  // per part, into slots_
  std::vector<Slot> slots_;
  std::size_t current_ = 0;
  sqlite3_stmt* prepared_ = nullptr;
  ResultKind result_ = ResultKind::kNone;
  bool on_row_ = false;
  int64_t row_count_ = -1;
  int64_t last_row_id_ = 0;
  std::vector<sqlite3_value*> returned_;
  bool updatable_attribute_ = false;
  bool row_ids_attribute_ = false;
  bool with_hold_ = false;
  bool fetch_refused_ = false;  // the transaction's end refuses the next fetch
  // An updatable cursor: the row ids of its rows in scan order, taken at
  // open, and a reader of one row by id; a key changed through the cursor
  // never brings its row back nor hides another.
  bool by_id_ = false;
  bool updatable_ = false;  // read by id for positioned statements
  std::vector<int64_t> snapshot_;
  std::size_t next_row_ = 0;
  int64_t current_row_id_ = 0;
  sqlite3_stmt* row_reader_ = nullptr;
  TextConverters converters_;
  std::string scratch_;
  std::string fit_room_;  // a bound value's kept form, from row to row
  std::vector<std::string> gathered_;  // per slot of the part: LOB bytes for this execute
  std::vector<uint8_t> gathered_text_;
  std::vector<ColumnLimit> table_limits_;  // of the table the current part writes
  // Per marker of the current part: its column in table_limits_, or null.
  std::vector<const ColumnLimit*> limits_;
};

}  // namespace nds::standin
