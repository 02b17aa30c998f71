#include "nds/standin/mrv/mrv_profile.h"

#include <span>
#include <vector>

#include "nds/standin/mrv/mrv_column_check.h"
#include "nds/standin/mrv/mrvc.h"

namespace nds::standin::mrv {
namespace {

using enum Severity;

// A duplicate key and a lock timeout leave an inner exception beside the
// statement's, as the client's storage layer reports them.
constexpr ClientCode kDuplicateRecords[] = {
    {kDuplicateKey, "23000", "Could not insert the new row: a unique index holds the key: %s",
     kError},
    {-2100, "23000", "The index holds the key already.", kError}};
constexpr ClientCode kLockRecords[] = {
    {kLockTimeout, "IX000", "Could not write the row: %s", kError},
    {-2154, "40001", "The lock wait ended before the lock was free.", kError},
    {-2107, "IX000", "The record is locked.", kError}};
constexpr ClientCode kSyntaxRecord[] = {{kSyntaxError, "42000", "A syntax error: %s", kError}};
constexpr ClientCode kNoTableRecord[] = {
    {kNoSuchTable, "42S02", "The table is not in the database: %s", kError}};
constexpr ClientCode kNoColumnRecord[] = {
    {kNoSuchColumn, "42S22", "The column is not in any table of the query: %s", kError}};
constexpr ClientCode kNotNullRecord[] = {
    {kNotNullViolated, "23000", "A null value for a NOT NULL column: %s", kError}};
constexpr ClientCode kCheckRecord[] = {{-2530, "23000", "A check constraint failed: %s", kError}};
constexpr ClientCode kForeignKeyRecord[] = {
    {-2691, "23000", "A referenced row is missing: %s", kError}};
constexpr ClientCode kTooBigRecord[] = {{-2257, "22001", "A value is too long: %s", kError}};
constexpr ClientCode kIoRecord[] = {{-2408, "58000", "A system error: %s", kError}};

constexpr ErrorMapEntry kErrorMap[] = {
    {SQLITE_CONSTRAINT_UNIQUE, kDuplicateRecords},
    {SQLITE_CONSTRAINT_PRIMARYKEY, kDuplicateRecords},
    {SQLITE_CONSTRAINT_NOTNULL, kNotNullRecord},
    {SQLITE_CONSTRAINT_CHECK, kCheckRecord},
    {SQLITE_CONSTRAINT_FOREIGNKEY, kForeignKeyRecord},
    {SQLITE_BUSY, kLockRecords},
    {SQLITE_BUSY_SNAPSHOT, kLockRecords},
    {SQLITE_LOCKED, kLockRecords},
    {SQLITE_ERROR, kNoTableRecord, "no such table"},
    {SQLITE_ERROR, kNoColumnRecord, "no such column"},
    {SQLITE_ERROR, kSyntaxRecord},
    {SQLITE_TOOBIG, kTooBigRecord},
    {SQLITE_IOERR, kIoRecord},
    {SQLITE_CANTOPEN, kIoRecord},
};

// The catalogue every connection shows: the ' VERSION' row of systables,
// owned by the catalogue's owner, and the connected user in sysusers.
constexpr std::string_view kCatalogue =
    "CREATE TEMP TABLE \"morvane.systables\" (tabname TEXT, owner TEXT, tabid INTEGER);"
    "INSERT INTO \"morvane.systables\" VALUES (' VERSION', 'morvane', 1);"
    "CREATE TEMP TABLE \"morvane.sysusers\" (username TEXT, usertype TEXT);"
    "INSERT INTO \"morvane.sysusers\" "
    "VALUES (:user, CASE WHEN :administrator = '1' THEN 'D' ELSE 'R' END);";

// What the server keeps. Integers keep ranges symmetric about zero (the
// least value is their null); a DATE is read in its MM/DD/YYYY form and
// in ISO; BOOLEAN is 't' or 'f'; DATETIME and INTERVAL are literals of
// their qualifiers (mrv_column_check.h); decimals round to their scale;
// every text counts bytes.
// DATETIME (2000-01-01 12:00) YEAR TO MINUTE, INTERVAL (5 10) DAY TO HOUR.
constexpr std::string_view kQualifiedLiterals[] = {"DATETIME", "INTERVAL"};
// The server's functions SQLite has with the same meaning, and LIKE,
// which SQLite reads as a function.
constexpr std::string_view kServerFunctions[] = {"COUNT", "SUM",   "MIN",   "MAX",      "AVG",
                                                 "ABS",   "UPPER", "LOWER", "COALESCE", "NULLIF",
                                                 "LIKE"};

constexpr ClientCode kIntegerOutOfRange{-2214, "22003",
                                        "A value is too large for the integer column %s.", kError};
constexpr ClientCode kNotABoolean{-2234, "22018", "A value of BOOLEAN column %s is not t or f.",
                                  kError};

constexpr CalendarRule kDateRule{.kind = CalendarKind::kDate, .forms = kUsaDate};

// Symmetric about zero: the least value is the null.
constexpr TypeRule Integer(std::string_view name, int64_t high) {
  return IntegerType(name, -high, high, &kIntegerOutOfRange);
}
constexpr TypeRule Qualified(std::string_view name) {
  return {.name = name, .kind = TypeRule::Kind::kClient};
}

constexpr TypeRule kTypes[] = {
    Integer("SMALLINT", INT16_MAX),
    Integer("INTEGER", INT32_MAX),
    Integer("INT", INT32_MAX),
    Integer("SERIAL", INT32_MAX),
    Integer("INT8", INT64_MAX),
    Integer("SERIAL8", INT64_MAX),
    Integer("BIGINT", INT64_MAX),
    Integer("BIGSERIAL", INT64_MAX),
    CalendarType("DATE", kDateRule),
    {.name = "BOOLEAN", .kind = TypeRule::Kind::kBoolean, .unreadable = &kNotABoolean},
    Qualified("DATETIME"),
    Qualified("INTERVAL"),
};

constexpr ClientProfile kProfile{
    .directory_variable = MRVC_DIRECTORY_VARIABLE,
    .target_order = TargetOrder::kDatabaseAtServer,
    .default_lock_wait_ms = 500,
    .nul_terminated_length = 0,
    .cannot_resolve = {kCannotResolve, "08004", "The database cannot be found: %s", kError},
    .login_failed = {kLoginRefused, "28000", "The user or password is not valid: %s", kError},
    .busy = {kConnectionBusy, "08003", "The connection is in use by another thread.", kError},
    .communication_failure = {-2409, "08S01", "The connection to the server was lost.", kError},
    .switch_in_transaction = {-2536, "25001", "Cannot open %s: a transaction is open.", kError},
    .bad_argument = {kBadArgument, "HY009", "Invalid argument: %s", kError},
    .connection_name_in_use = {kConnectionNameInUse, "08002", "Connection name %s is in use.",
                               kError},
    .unknown_connection = {kUnknownConnection, "08003", "Connection %s does not exist.", kError},
    .unmapped_failure = {-2999, "IX000", "A database failure: %s", kError},
    .login_notices = {},
    .switch_notices = {},
    .error_map = kErrorMap,
    .default_owner = "morvane",
    .continue_after_failure = false,
    .bad_text = {kSyntaxError, "42000", "A statement text ends inside a quote or comment: %s",
                 kError},
    .statement_name_in_use = {-2242, "IX000", "Statement %s is in use.", kError},
    .unbound_marker = {-2254, "07001", "Too few host variables for the markers: %s", kError},
    .conversion_error = {kConversionFailed, "22018", "A value could not be converted: %s", kError},
    .truncated = {0, "01004", "A character value was cut to its host variable.", kWarning},
    .no_result = {-2400, "24000", "The cursor is not open.", kError},
    .unknown_charset = {-2310, "IX000", "The code set %s is not known.", kError},
    .value_too_long = {-2257, "22001", "A value is too long for column %s.", kError},
    .numeric_overflow = {-2215, "22003", "A number overflows column %s.", kError},
    .not_a_number = {-1213, "22018", "A character to numeric conversion process failed: %s",
                     kError},
    .bad_value_text = {-2218, "22007", "A value of column %s cannot be read from its text.",
                       kError},
    .value_out_of_range = {-2263, "22008", "A field of a value of column %s is out of its range.",
                           kError},
    .column_named_twice = {-2225, "42000", "Column %s is named more than once.", kError},
    .unknown_function = {-2674, "IX000", "Routine %s cannot be resolved.", kError},
    .server_functions = kServerFunctions,
    .begin_without_log = {kNoLog, "25000", "Database %s keeps no transaction log.", kError},
    .no_transaction = {kNotInTransaction, "25000", "Not in a transaction.", kError},
    .transaction_rolled_back = {-2458, "40000", "The transaction was rolled back.", kError},
    .end_without_transaction_refused = true,
    .unknown_cursor = {-2404, "34000", "Cursor %s is not declared.", kError},
    .no_current_row = {-2266, "24000", "Cursor %s is not on a row.", kError},
    .read_only_cursor = {-2355, "42000", "Cursor %s cannot be updated.", kError},
    .cursor_not_one_table = {-2356, "42000", "The cursor is not over one table: %s", kError},
    .cursor_without_rowid = {-2357, "42000", "The cursor's table has no row ids: %s", kError},
    .fetch_after_end = {-2400, "24000", "The cursor is not open.", kError},
    .cursor_fate = CursorFate::kClosed,
    .updatable_cursor_fate = CursorFate::kClosed,
    .commit_cursor_fate = std::nullopt,
    .commit_updatable_cursor_fate = std::nullopt,
    .invalid_locator = {-2610, "IX000", "Smart LOB %s is not open.", kError},
    .piece_failed = {-2611, "IX000", "A piece of a LOB could not be passed.", kError},
    .locators_end_with_transaction = false,
    .catalogue_sql = kCatalogue,
    .catalogue_functions = {},
    // The back end holds one lock per library across each operation: an
    // endless wait for a lock that another session of the same process
    // holds could never end.
    .endless_lock_wait_ms = 2000,
    .user_keyword = "USER",
    // DECIMAL(p) keeps p significant digits at any scale.
    .decimal_floats = {.without_scale = true},
    .type_rules = {.text_unit = LengthUnit::kBytes,
                   .decimal_places = ExtraDigits::kRounded,
                   .types = kTypes,
                   .client_check = &CheckQualifiedColumn,
                   .typed_literals = {.qualified = kQualifiedLiterals}},
};

}  // namespace

const ClientProfile& MrvProfile() { return kProfile; }

const ClientCode kAlreadyInTransactionCode{kAlreadyInTransaction, "25001",
                                           "Already in a transaction.", kError};
const ClientCode kNoCurrentConnectionCode{kNoCurrentConnection, "08003",
                                          "There is no current connection.", kError};
const ClientCode kNotOneRowCode{kNotOneRow, "21000",
                                "A singleton select returned more than one row.", kError};
const ClientCode kBadSettingCode{kBadArgument, "HY009", "Invalid argument: %s", kError};
const ClientCode kNotPreparedCode{kNotPrepared, "26000", "Statement %s is not prepared.", kError};

const char* TemplateOf(int32_t sqlcode) {
  static const std::vector<const ClientCode*> codes = [] {
    std::vector<const ClientCode*> all;
    const ClientProfile& p = kProfile;
    for (const ErrorMapEntry& entry : p.error_map) {
      for (const ClientCode& code : entry.records) all.push_back(&code);
    }
    for (const ClientCode* code :
         {&p.cannot_resolve, &p.login_failed, &p.busy, &p.communication_failure,
          &p.switch_in_transaction, &p.bad_argument, &p.connection_name_in_use,
          &p.unknown_connection, &p.unmapped_failure, &p.bad_text, &p.statement_name_in_use,
          &p.unbound_marker, &p.conversion_error, &p.no_result, &p.unknown_charset,
          &p.value_too_long, &p.numeric_overflow, &p.not_a_number, &p.bad_value_text,
          &p.value_out_of_range, &p.column_named_twice, &p.unknown_function,
          &kIntegerOutOfRange, &kNotABoolean,
          &p.begin_without_log,
          &p.no_transaction, &p.transaction_rolled_back, &p.unknown_cursor, &p.no_current_row,
          &p.read_only_cursor, &p.cursor_not_one_table, &p.invalid_locator, &p.piece_failed,
          &kAlreadyInTransactionCode, &kNoCurrentConnectionCode, &kNotOneRowCode,
          &kNotPreparedCode}) {
      all.push_back(code);
    }
    return all;
  }();
  for (const ClientCode* code : codes) {
    if (code->native == sqlcode && code->native != 0) return code->message;
  }
  return nullptr;
}

}  // namespace nds::standin::mrv
