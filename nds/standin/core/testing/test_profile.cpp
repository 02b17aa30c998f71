#include "nds/standin/core/testing/test_profile.h"

namespace nds::standin::testing {
namespace {

using enum Severity;

constexpr ClientCode kDuplicateRecords[] = {
    {kDuplicate, "23000", "Unique constraint violated: %s", kError},
    {kDuplicateIsam, "23000", "ISAM error: duplicate value for a record with unique key.", kError},
    {kDuplicateIndex, "23000", "Could not insert new row - duplicate value in a UNIQUE INDEX column.",
     kError},
};
constexpr ClientCode kCheckRecord[] = {{kCheck, "23000", "Check constraint failed: %s", kError}};
constexpr ClientCode kNotNullRecord[] = {
    {kNotNull, "23000", "Cannot insert a null into column: %s", kError}};
constexpr ClientCode kForeignKeyRecord[] = {
    {kForeignKey, "23000", "Missing key in referenced table: %s", kError}};
constexpr ClientCode kLockRecord[] = {
    {kLockTimeout, "40001", "Could not do a physical-order read: %s", kError}};
constexpr ClientCode kSyntaxRecord[] = {{kSyntax, "42000", "A syntax error has occurred: %s", kError}};
constexpr ClientCode kNoTableRecord[] = {
    {kNoTable, "42S02", "The specified table is not in the database: %s", kError}};
constexpr ClientCode kNoColumnRecord[] = {
    {kNoColumn, "42S22", "Column not found in any table in the query: %s", kError}};
constexpr ClientCode kTooBigRecord[] = {{kTooBig, "22001", "Value exceeds the limit: %s", kError}};
constexpr ClientCode kInterruptedRecord[] = {
    {kInterrupted, "HY008", "Statement interrupted by user: %s", kError}};
constexpr ClientCode kIoRecord[] = {{kIo, "58004", "Could not insert new row: %s", kError}};

// A missing table, a missing column and a syntax error all come as
// SQLITE_ERROR; SQLite's message tells them apart.
constexpr ErrorMapEntry kErrorMap[] = {
    {SQLITE_CONSTRAINT_UNIQUE, kDuplicateRecords},
    {SQLITE_CONSTRAINT_PRIMARYKEY, kDuplicateRecords},
    {SQLITE_CONSTRAINT_CHECK, kCheckRecord},
    {SQLITE_CONSTRAINT_NOTNULL, kNotNullRecord},
    {SQLITE_CONSTRAINT_FOREIGNKEY, kForeignKeyRecord},
    {SQLITE_BUSY, kLockRecord},
    {SQLITE_BUSY_SNAPSHOT, kLockRecord},
    {SQLITE_LOCKED, kLockRecord},
    {SQLITE_ERROR, kNoTableRecord, "no such table"},
    {SQLITE_ERROR, kNoColumnRecord, "no such column"},
    {SQLITE_ERROR, kSyntaxRecord},
    {SQLITE_TOOBIG, kTooBigRecord},
    {SQLITE_INTERRUPT, kInterruptedRecord},
    {SQLITE_IOERR, kIoRecord},
    {SQLITE_CANTOPEN, kIoRecord},
};

constexpr ClientCode kLoginNotices[] = {
    {kDatabaseNotice, "01000", "Changed database context to '%s'.", kInformation, 1}};

void EmptyBlob(sqlite3_context* context, int, sqlite3_value**) {
  sqlite3_result_zeroblob(context, 0);
}
constexpr CatalogueFunction kFunctions[] = {{"EMPTY_BLOB", 0, &EmptyBlob}};

// A few types of the client's own: a SMALLINT range, a DATE also read as
// MM/DD/YYYY, a RAW that takes hex text.
constexpr CalendarRule kDateRule{.kind = CalendarKind::kDate, .forms = kUsaDate};
constexpr TypeRule kTypes[] = {
    {.name = "SMALLINT", .kind = TypeRule::Kind::kInteger, .low = -32768, .high = 32767},
    {.name = "DATE", .kind = TypeRule::Kind::kCalendar, .calendar = &kDateRule},
    {.name = "RAW", .kind = TypeRule::Kind::kBinary, .hex_text = true},
};

constexpr ClientProfile kProfile{
    .directory_variable = kTestDirectoryVariable,
    .target_order = TargetOrder::kDatabaseAtServer,
    .default_lock_wait_ms = 500,
    .nul_terminated_length = -3,
    .cannot_resolve = {kCannotResolve, "08001", "Cannot resolve %s", kError},
    .login_failed = {kLoginFailed, "28000", "Incorrect password or user %s is not known.", kError},
    .busy = {kBusy, "HY000", "Connection is busy with another call.", kError},
    .communication_failure = {kCommunicationFailure, "08S01", "Network connection is broken.",
                              kError},
    .switch_in_transaction = {kSwitchInTransaction, "25000",
                              "Cannot switch to %s: a transaction is open.", kError},
    .bad_argument = {kBadArgument, "HY009", "Invalid argument: %s", kError},
    .connection_name_in_use = {kNameInUse, "08002", "Connection name %s is in use.", kError},
    .unknown_connection = {kUnknownConnection, "08003", "Connection %s does not exist.", kError},
    .unmapped_failure = {kUnmapped, "HY000", "Database failure: %s", kError},
    .login_notices = kLoginNotices,
    .switch_notices = kLoginNotices,
    .error_map = kErrorMap,
    .default_owner = "morvane",
    .continue_after_failure = false,
    .bad_text = {kBadText, "42000", "An illegal character has been found in the statement: %s",
                 kError},
    .statement_name_in_use = {kStatementNameInUse, "34000", "Statement name %s is in use.", kError},
    .unbound_marker = {kUnboundMarker, "07002", "Too many or too few host variables given: %s",
                       kError},
    .conversion_error = {kConversion, "22018", "A character to numeric conversion error: %s",
                         kError},
    .truncated = {kTruncated, "01004", "String data, right truncated.", kWarning},
    .no_result = {kNoResult, "24000", "Fetch attempted on unopen cursor.", kError},
    .unknown_charset = {kUnknownCharset, "HY000", "Unknown code set %s.", kError},
    .value_too_long = {kValueTooLong, "22001", "Value too long for column %s.", kError},
    .numeric_overflow = {kNumericOverflow, "22003", "Decimal or money value exceeds maximum "
                         "precision for column %s.", kError},
    .bad_value_text = {kBadValueText, "22007", "A value of column %s cannot be read.", kError},
    .value_out_of_range = {kValueOutOfRange, "22008", "A value of column %s is out of range.",
                           kError},
    .begin_without_log = {kNoLog, "25000", "Transaction not available in database %s.", kError},
    .no_transaction = {kNoTransaction, "25000", "Not in transaction.", kError},
    .transaction_rolled_back = {kRolledBack, "40003", "Long transaction aborted.", kError},
    .end_without_transaction_refused = true,
    .unknown_cursor = {kUnknownCursor, "34000", "Cursor %s not open.", kError},
    .no_current_row = {kNoCurrentRow, "24000", "There is no current row for UPDATE/DELETE cursor %s.",
                       kError},
    .read_only_cursor = {kReadOnlyCursor, "42000", "Cursor %s is not updatable.", kError},
    .cursor_not_one_table = {kNotOneTable, "42000", "The cursor is not over one table: %s", kError},
    .cursor_without_rowid = {kWithoutRowid, "42000", "The cursor's table has no row ids: %s",
                             kError},
    .fetch_after_end = {kFetchAfterEnd, "24000", "Fetch out of sequence.", kError},
    .cursor_fate = CursorFate::kClosed,
    .updatable_cursor_fate = CursorFate::kFetchRefused,
    .commit_cursor_fate = std::nullopt,
    .commit_updatable_cursor_fate = std::nullopt,
    .invalid_locator = {kInvalidLocator, "0F001", "Invalid LOB locator %s.", kError},
    .piece_failed = {kPieceFailed, "HY000", "A piece of a LOB could not be passed.", kError},
    .locators_end_with_transaction = true,
    .catalogue_sql =
        "CREATE TEMP TABLE \"DUAL\" (DUMMY TEXT, SESSIONTIMEZONE TEXT);"
        "INSERT INTO \"DUAL\" VALUES ('X', :time_zone);"
        "CREATE TEMP TABLE \"morvane.sysdbslocale\" (dbs_dbsname TEXT, dbs_collate TEXT);"
        "INSERT INTO \"morvane.sysdbslocale\" VALUES (:database, 'en_US.819');"
        "CREATE TEMP TABLE \"morvane.sysusers\" (username TEXT, usertype TEXT);"
        "INSERT INTO \"morvane.sysusers\" VALUES (:user, 'D');"
        "CREATE TEMP TABLE \"settings\" (version TEXT, log_mode TEXT, server TEXT);"
        "INSERT INTO \"settings\" VALUES (:version, :log_mode, :server);",
    .catalogue_functions = kFunctions,
    .type_rules = {.types = kTypes},
};

}  // namespace

const ClientProfile& TestProfile() { return kProfile; }

}  // namespace nds::standin::testing
