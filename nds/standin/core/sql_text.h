// Reads a client's statement text once and turns it into texts SQLite
// takes, one per statement, with what the core must do beside them.
//
// The tokenizer knows quotes ('...' strings, "..." as the connection's
// quoting rule says, doubled quotes inside), comments (-- and /* */) and
// markers (?, :name, @name; @@name is a global variable, not a marker). It
// rewrites:
//  - owner-qualified names ("S"."T", S.T, S . T) in table position into the
//    one table "S.T" of the connection's database (when S is the user or
//    the default owner and there is none, the table T made without an
//    owner), and S.T.C into "S.T".C;
//    an unqualified table name into "user.T", else "owner.T", where such a
//    table exists (the resolver says), else leaves it as written; each
//    part matched in the case the server matches it, a table kept only in
//    another case being no such table;
//  - every marker into a SQLite parameter of its own (?1, ?2, ...), in text
//    order, keeping the marker's name so that binding by position and by
//    name both work (SQLite would merge two ":x" into one parameter);
//  - "WHERE CURRENT OF <cursor>" into "WHERE rowid = ?N", the marker naming
//    the cursor; "FOR UPDATE [OF ...]" is dropped and noted;
//  - "RETURNING ... INTO m1, m2" into "RETURNING ...", the INTO markers
//    noted as outputs;
//  - @@identity into last_insert_rowid();
//  - a number literal with more digits than a double keeps into a string
//    of the same digits, so that an exact column stores every one;
//  - a typed literal of the client's (DATE '...', DATETIME (...) YEAR TO
//    DAY, INTERVAL '...' DAY TO SECOND, N'...') into the SQL its client's
//    reader gives, else into the string its type keeps, or notes its
//    refusal;
//  - the column types of CREATE TABLE and ALTER TABLE ... ADD into their
//    SQLite declarations (column_types.h).
// Statements that SQLite lacks (FREE LOCATOR, SET LOCK MODE, USE, BEGIN,
// COMMIT, ROLLBACK) are classified with their arguments; the caller carries
// them out. Several statements in one text come back one by one.
//
// Text work: no SQLite call, no lock; the caller's resolver may look at
// the catalogue.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "nds/standin/core/ascii_text.h"
#include "nds/standin/core/column_types.h"
#include "nds/standin/core/type_rules.h"

namespace nds::standin {

// What "..." means on a connection.
enum class DoubleQuoteRule : uint8_t { kIdentifier, kString };

enum class MarkerKind : uint8_t {
  kPosition,   // ?
  kNamed,      // :name or @name
  kCurrentOf,  // the row id of the cursor in `name`, from WHERE CURRENT OF
};

struct Marker {
  MarkerKind kind = MarkerKind::kPosition;
  std::string name;  // without its ':' or '@'; the cursor for kCurrentOf
  // The column of `StatementText::write_table` the marker's value goes
  // into, where it stands alone as an INSERT value under a column list or
  // as the value of a SET; empty otherwise.
  std::string column{};
  // Where it stands alone as an INSERT value without a column list: the
  // value's place, which is its column's place in the table; else -1.
  int value_item = -1;
};

// A statement the core carries out itself rather than SQLite.
enum class ClientStatement : uint8_t {
  kNone,         // SQLite runs `sql`
  kFreeLocator,  // FREE LOCATOR m1, m2, ...: the markers name the locators
  kSetLockMode,  // SET LOCK MODE TO WAIT [n] | NOT WAIT: `argument` "wait",
                 // "wait <n>" or "not wait"
  kUse,          // USE <db>: `argument` the database
  kBegin,        // BEGIN [WORK | TRANSACTION | TRAN]
  kCommit,       // COMMIT [WORK | TRANSACTION | TRAN]
  kRollback,     // ROLLBACK [WORK | TRANSACTION | TRAN]
};

struct StatementText {
  std::string sql;  // for SQLite; empty for a client statement
  ClientStatement client = ClientStatement::kNone;
  std::string argument;
  // Marker i is SQLite parameter i + 1 (for kFreeLocator, the locators).
  std::vector<Marker> markers;
  // RETURNING ... INTO: the markers that take the returned columns, in order.
  std::vector<Marker> into_markers;
  bool for_update = false;  // a FOR UPDATE clause was dropped
  // For a statement that starts with SELECT: where in `sql` its select
  // list begins (after SELECT), its FROM clause begins (at FROM) and ends
  // (at WHERE, GROUP, ORDER, LIMIT, ... or the end), at the outer level;
  // npos when it has no such part. An updatable cursor reads rows by id
  // through them.
  std::size_t select_list_at = std::string::npos;
  std::size_t from_at = std::string::npos;
  std::size_t from_end_at = std::string::npos;
  bool distinct = false;  // SELECT DISTINCT: no row is one table row
  bool joins = false;     // the outer FROM clause names more than one table
  // The table an INSERT or UPDATE writes, as SQLite names it; empty for
  // other statements.
  std::string write_table;
  // A column an INSERT's column list or an UPDATE's SET names twice (the
  // first such), which every server refuses; empty when none is.
  std::string column_named_twice;
  // A table the statement names that the database keeps only in another
  // case than the server would match ("" when none): no such table.
  std::string missing_table;
  // The first typed literal the server refuses, as written with its type's
  // words ("DATE '2000-02-30'", "DATETIME YEAR TO DAY '2000-13-01'"); empty
  // when none is. Refused by the client's reader: the record it gave;
  // else by its type: the type as the literal names it and how it failed.
  std::string refused_literal;
  const ClientCode* refused_code = nullptr;
  std::string refused_type;
  Fit refused_fit = Fit::kFits;
  // Where the statement starts in the caller's text, for error positions.
  std::size_t offset = 0;
};

struct TextRules {
  DoubleQuoteRule double_quote = DoubleQuoteRule::kIdentifier;
  std::string_view user;           // the connection's user
  std::string_view default_owner;  // the client's default owner
  // A bare word that stands for the user (not a name part, not a call);
  // it becomes the user's name as a string. Empty: none.
  std::string_view user_keyword;
  // True when the connection's database holds a table of that name;
  // empty: unqualified names are left as written.
  std::function<bool(std::string_view)> table_exists;
  // The name the database keeps for the table `name` names in any case
  // ("" when none); empty: names are matched in any case.
  std::function<std::string(std::string_view)> stored_table_name;
  // How the parts of a written table name match the kept ones.
  NameCase unquoted_names = NameCase::kAnyCase;
  NameCase quoted_names = NameCase::kAnyCase;
  // The client's decimal floats and type rules (column_types.h). Each
  // typed literal of the rules' forms (TypeRules::typed_literals) becomes
  // what `typed_literal` makes of it, or, without that reader, the one text
  // its type keeps, read as a value of its type is; one refused is noted in
  // the statement (StatementText::refused_literal).
  DecimalFloats decimal_floats{};
  const TypeRules* type_rules = nullptr;
  // "0x0102" is a binary literal: SQLite's X'0102'.
  bool hex_binary_literals = false;
  // The client's own reading of its typed literals (type_rules.h); null:
  // each is read by its type's rule.
  TypedLiteralReader typed_literal = nullptr;
};

struct TextProblem {
  std::string what;  // empty: no problem
  std::size_t offset = 0;
};

// Splits `text` into statements and rewrites each. On a problem (a text
// cut inside a quote or a comment) returns nothing and says what and where.
std::vector<StatementText> ReadStatementText(std::string_view text, const TextRules& rules,
                                             TextProblem& problem);

}  // namespace nds::standin
