// What makes the shared core one client rather than another: the client's
// answers, the table that maps SQLite's result codes onto its codes, how it
// names a database at connect, and the catalogue rows it shows. Each
// stand-in defines one constant profile; the core reads nothing else about
// the client.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "nds/standin/core/ascii_text.h"
#include "nds/standin/core/column_types.h"
#include "nds/standin/core/diagnostics.h"
#include "nds/standin/core/type_rules.h"

namespace nds::standin {

// One row of a client's mapping table: a SQLite result code and the
// records the client leaves for it (the first is the main one; more, where
// the client reports one failure in several records). An extended code
// (SQLITE_CONSTRAINT_UNIQUE) is matched before its primary code
// (SQLITE_CONSTRAINT). SQLite tells some failures apart by its message
// only (a missing table, a missing column and a syntax error are all
// SQLITE_ERROR): an entry with `message_start` matches only a message that
// begins with it; the table's order decides between entries of one code.
struct ErrorMapEntry {
  int sqlite_code;
  std::span<const ClientCode> records;
  const char* message_start = nullptr;
};

// How a connect text names a database beside its server.
enum class TargetOrder : uint8_t {
  kDatabaseAtServer,  // "database@server"
  kServerAtDatabase,  // "server@database"
};

// A SQL function of the client's catalogue (a constant of the client's
// dialect, such as an empty LOB), registered on every connection.
struct CatalogueFunction {
  const char* name;
  int arguments;
  void (*call)(sqlite3_context*, int, sqlite3_value**);
};

// What the end of a transaction does to an open cursor.
enum class CursorFate : uint8_t {
  kHeld,           // it stays open where it was
  kClosed,         // it closes; a fetch finds no open cursor
  kFetchRefused,   // it stays, but its next fetch is refused
};

struct ClientProfile {
  // The environment variable that names the client's directory file.
  const char* directory_variable;
  TargetOrder target_order;
  // The lock wait a new connection starts with.
  int32_t default_lock_wait_ms;
  // The length argument that says "up to the terminating NUL" (the
  // client's SQL_NTS or CS_NULLTERM); 0 where the client has none.
  int32_t nul_terminated_length;

  // Whether a login name is found in any case unless it stands in double
  // quotes, as a client that folds unquoted names finds it; else exactly.
  bool fold_user_names = false;

  ClientCode cannot_resolve;          // "%s": what could not be resolved
  ClientCode login_failed;            // "%s": the user, and only the user
  ClientCode busy;                    // a call on a connection in use by another call
  ClientCode communication_failure;   // a call on a broken connection
  ClientCode switch_in_transaction;   // "%s": the database asked for
  ClientCode bad_argument;            // "%s": the argument
  ClientCode connection_name_in_use;  // "%s": the name
  ClientCode unknown_connection;      // "%s": the name
  ClientCode unmapped_failure;        // "%s": SQLite's message
  // Records left at a successful login and at every database switch
  // ("%s": the database), for clients that send them.
  std::span<const ClientCode> login_notices;
  std::span<const ClientCode> switch_notices;
  std::span<const ErrorMapEntry> error_map;

  // Statements. `default_owner` owns the tables an unqualified name finds
  // when the user has none of that name (the catalogue's owner).
  const char* default_owner = "";
  // In a text of several statements, whether the ones after a failure run.
  bool continue_after_failure = false;
  ClientCode bad_text;               // "%s": a text cut inside a quote or comment
  ClientCode statement_name_in_use;  // "%s": the name
  ClientCode unbound_marker;         // "%s": the marker
  ClientCode conversion_error;       // "%s": what could not be converted
  ClientCode truncated;              // a value cut to the caller's buffer (a warning)
  ClientCode no_result;              // a fetch or read with no row or result set
  ClientCode unknown_charset;        // "%s": the character set
  // A bound value longer than its column's declared length, or a number
  // past its DECIMAL's precision ("%s": the column).
  ClientCode value_too_long;
  ClientCode numeric_overflow;
  // A value that is no number written into an exact number's column ("%s":
  // the column); unset: conversion_error.
  ClientCode not_a_number{};
  // A text a column's type cannot read (a date, time or interval in no
  // form the server takes, hex that is none, a boolean that is neither),
  // and a date or time that is none or falls outside its type's range
  // ("%s": the column); unset: conversion_error.
  ClientCode bad_value_text{};
  ClientCode value_out_of_range{};
  // An INSERT's column list or an UPDATE's SET naming a column twice
  // ("%s": the column); unset: bad_text.
  ClientCode column_named_twice{};
  // Where set, a statement text reaches only the SQLite functions its
  // server has with the same meaning (`server_functions`, in any case) and
  // the catalogue's: any other (date(), typeof(), ...) fails its prepare
  // with this record ("%s": the function), as the server knows no such
  // function. Unset: every SQLite function is reached.
  ClientCode unknown_function{};
  std::span<const std::string_view> server_functions{};

  // Transactions.
  ClientCode begin_without_log;        // "%s": the database
  ClientCode no_transaction;           // COMMIT or ROLLBACK with nothing open, where refused
  ClientCode transaction_rolled_back;  // SQLite ended the transaction itself
  // Whether COMMIT and ROLLBACK with nothing open are refused in a logged
  // database (else they succeed).
  bool end_without_transaction_refused = false;

  // Cursors and positioned statements.
  ClientCode unknown_cursor;        // "%s": the name
  ClientCode no_current_row;        // "%s": the cursor
  ClientCode read_only_cursor;      // "%s": the cursor
  ClientCode cursor_not_one_table;  // "%s": why (a join, a view, DISTINCT)
  ClientCode cursor_without_rowid;  // "%s": SQLite's word
  ClientCode fetch_after_end;       // a fetch the transaction's end refuses
  // The fate of a cursor without hold at COMMIT and ROLLBACK; an
  // updatable one's may differ. A cursor with hold is held.
  CursorFate cursor_fate = CursorFate::kHeld;
  CursorFate updatable_cursor_fate = CursorFate::kHeld;
  // A client whose cursors meet another fate at COMMIT than at ROLLBACK
  // (held across a commit, closed by a rollback) sets these; unset, COMMIT
  // does what ROLLBACK does.
  std::optional<CursorFate> commit_cursor_fate;
  std::optional<CursorFate> commit_updatable_cursor_fate;

  // LOBs.
  ClientCode invalid_locator;  // "%s": the locator
  ClientCode piece_failed;     // a caller's piece function failed
  // Whether a locator ends with its transaction (else when freed).
  bool locators_end_with_transaction = false;

  // SQL run on every new connection to fill its catalogue, an in-memory
  // schema of TEMP tables. Named parameters among :server, :database,
  // :user, :version, :time_zone, :client_codepage, :database_codepage,
  // :log_mode and :administrator ("1" for a user the directory marks so,
  // else "0") are bound to the connection's values.
  std::string_view catalogue_sql;
  std::span<const CatalogueFunction> catalogue_functions;

  // What "SET LOCK MODE TO WAIT" without a number waits, in milliseconds:
  // a client whose callers serialise their calls in one process bounds it,
  // so that a conflict between two of its own connections ends as a lock
  // timeout rather than a wait that nothing can end.
  int32_t endless_lock_wait_ms = INT32_MAX;
  // A bare word of the client's dialect that stands for the connection's
  // user (USER); null where the client has none.
  const char* user_keyword = nullptr;
  // The client's decimal floats, which its DDL keeps as exact text of any
  // digits, as it keeps every DECIMAL, NUMERIC, NUMBER and MONEY
  // (column_types.h).
  DecimalFloats decimal_floats{};
  // What its server keeps of the values written into its types.
  TypeRules type_rules{};
  // How the server matches the parts of a table's name a statement
  // writes, unquoted and in double quotes, with the names it keeps.
  NameCase unquoted_names = NameCase::kAnyCase;
  NameCase quoted_names = NameCase::kAnyCase;
  // How the server reads the typed literals of its forms
  // (TypeRules::typed_literals); null: each as a value of its type.
  TypedLiteralReader typed_literal = nullptr;
  // Whether "0x..." in a statement is a binary literal (its bytes in hex).
  bool hex_binary_literals = false;
};

}  // namespace nds::standin
