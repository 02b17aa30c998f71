#include "nds/standin/kz4/kz4_profile.h"

#include "nds/standin/kz4/kzs.h"

namespace nds::standin::kz4 {
namespace {

using enum Severity;

constexpr ClientCode kDuplicateRecord[] = {
    {kDuplicateKey, "23505", "A duplicate key was refused: %s", kError}};
constexpr ClientCode kLockRecord[] = {
    {kLockTimeout, "40001", "The lock wait ended; the statement was rolled back: %s", kError}};
constexpr ClientCode kSyntaxRecord[] = {{kSyntaxError, "42601", "A syntax error: %s", kError}};
constexpr ClientCode kNoTableRecord[] = {
    {kNoSuchTable, "42704", "An undefined object name: %s", kError}};
constexpr ClientCode kNoColumnRecord[] = {{-206, "42703", "An undefined column: %s", kError}};
constexpr ClientCode kNotNullRecord[] = {
    {kNotNullViolated, "23502", "A NULL for a NOT NULL column: %s", kError}};
constexpr ClientCode kCheckRecord[] = {{-545, "23513", "A check constraint failed: %s", kError}};
constexpr ClientCode kForeignKeyRecord[] = {
    {-530, "23503", "A foreign key value has no parent: %s", kError}};
constexpr ClientCode kTooBigRecord[] = {{-302, "22001", "A value is too large: %s", kError}};
constexpr ClientCode kInterruptedRecord[] = {{-952, "57014", "The call was cancelled: %s", kError}};
constexpr ClientCode kIoRecord[] = {{-902, "58005", "A system error: %s", kError}};

constexpr ErrorMapEntry kErrorMap[] = {
    {SQLITE_CONSTRAINT_UNIQUE, kDuplicateRecord},
    {SQLITE_CONSTRAINT_PRIMARYKEY, kDuplicateRecord},
    {SQLITE_CONSTRAINT_NOTNULL, kNotNullRecord},
    {SQLITE_CONSTRAINT_CHECK, kCheckRecord},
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

void EmptyLob(sqlite3_context* context, int, sqlite3_value**) {
  sqlite3_result_zeroblob(context, 0);
}
// DATE '2000-01-01', TIME '12:00:00', TIMESTAMP '2000-01-01-12.00.00',
// and the same types' functions on one string (DATE('2000-01-01')).
constexpr std::string_view kTypedLiterals[] = {"DATE", "TIME", "TIMESTAMP"};
// The server's functions SQLite has with the same meaning, and LIKE,
// which SQLite reads as a function. (The server's HEX gives a number's
// internal form, SQLite's its text: it is not among them.)
constexpr std::string_view kServerFunctions[] = {"COUNT", "SUM",    "MIN", "MAX",   "AVG",
                                                 "COALESCE", "NULLIF", "ABS", "UPPER", "LOWER",
                                                 "LIKE"};
constexpr CatalogueFunction kFunctions[] = {{"EMPTY_BLOB", 0, &EmptyLob}};

// What the server keeps. Dates, times and timestamps are read in the
// ISO, USA, European and the server's own forms ("2000-12-31-23.59.59"),
// 24:00:00 being the day's end; a timestamp keeps 6 places of a second
// unless declared with others, digits past them cut; decimals cut digits
// past their scale; graphic types count UTF-16 units, the others bytes;
// an XML document bound as bytes is kept as its text.
constexpr ClientCode kBadDatetimeText{
    -180, "22007", "The string representation of a datetime value has invalid syntax: %s", kError};
constexpr ClientCode kOutOfIntegerRange{-406, "22003",
                                        "A numeric value is out of range for column %s.", kError};

constexpr uint16_t kTimeForms = kDottedTime | kAmPmTime | kShortTime | kEndOfDay;
constexpr CalendarRule kDateRule{.kind = CalendarKind::kDate,
                                 .forms = kUsaDate | kEuropeanDate | kDottedTime | kEndOfDay};
constexpr CalendarRule kTimeRule{.kind = CalendarKind::kTime, .forms = kTimeForms, .digits = -1};
constexpr CalendarRule kTimestampRule{.kind = CalendarKind::kTimestamp,
                                      .forms = kDottedTime | kEndOfDay, .digits = 6};


constexpr TypeRule kTypes[] = {
    IntegerType("SMALLINT", INT16_MIN, INT16_MAX, &kOutOfIntegerRange),
    IntegerType("INTEGER", INT32_MIN, INT32_MAX, &kOutOfIntegerRange),
    IntegerType("INT", INT32_MIN, INT32_MAX, &kOutOfIntegerRange),
    IntegerType("BIGINT", INT64_MIN, INT64_MAX, &kOutOfIntegerRange),
    CalendarType("DATE", kDateRule, &kBadDatetimeText, &kBadDatetime),
    CalendarType("TIME", kTimeRule, &kBadDatetimeText, &kBadDatetime),
    CalendarType("TIMESTAMP", kTimestampRule, &kBadDatetimeText, &kBadDatetime),
    TextType("GRAPHIC", LengthUnit::kUtf16Units),
    TextType("VARGRAPHIC", LengthUnit::kUtf16Units),
    TextType("LONG VARGRAPHIC", LengthUnit::kUtf16Units),
    TextType("DBCLOB", LengthUnit::kUtf16Units),
    {.name = "XML", .kind = TypeRule::Kind::kText, .unit = LengthUnit::kBytes,
     .text_of_bytes = true},
};

constexpr ClientProfile kProfile{
    .directory_variable = KZS_DIRECTORY_VARIABLE,
    .target_order = TargetOrder::kDatabaseAtServer,
    .default_lock_wait_ms = 500,
    .nul_terminated_length = KZS_NTS,
    .cannot_resolve = {kUnknownAlias, "08001", "The database alias cannot be resolved: %s", kError},
    .login_failed = {kLoginRefused, "28000", "The user or password is not valid: %s", kError},
    .busy = {-1224, "HY010", "The connection is busy with another call.", kError},
    .communication_failure = {-30081, "08S01", "The communication link failed.", kError},
    .switch_in_transaction = {-918, "25000", "Cannot switch to %s: a transaction is open.", kError},
    .bad_argument = {kCallRefused, "HY009", "Invalid argument: %s", kError},
    .connection_name_in_use = {kCallRefused, "08002", "Connection name %s is in use.", kError},
    .unknown_connection = {kCallRefused, "08003", "Connection %s does not exist.", kError},
    .unmapped_failure = {-901, "58004", "A database failure: %s", kError},
    .login_notices = {},
    .switch_notices = {},
    .error_map = kErrorMap,
    .default_owner = "KZ4SYS",
    .continue_after_failure = false,
    .bad_text = {kSyntaxError, "42601", "A statement text ends inside a quote or comment: %s",
                 kError},
    .statement_name_in_use = {-502, "24502", "Cursor %s is already open.", kError},
    .unbound_marker = {-313, "07002", "Host variables and markers do not match: %s", kError},
    .conversion_error = {kConversionFailed, "22018", "A value could not be converted: %s", kError},
    .truncated = {0, "01004", "String data, right truncated.", kWarning},
    .no_result = {-501, "24501", "The cursor is not open.", kError},
    .unknown_charset = {-332, "57017", "No conversion for code page %s.", kError},
    .value_too_long = {-302, "22001", "A value is too long for column %s.", kError},
    .numeric_overflow = {-413, "22003", "A numeric value overflows column %s.", kError},
    .not_a_number = {-420, "22018", "A character string is no number for column %s.", kError},
    .column_named_twice = {-121, "42701", "The column %s is named more than once.", kError},
    .unknown_function = {-440, "42884",
                         "No function named %s with compatible arguments was found.", kError},
    .server_functions = kServerFunctions,
    .begin_without_log = {-7008, "55019", "Database %s keeps no log.", kError},
    .no_transaction = {kCallRefused, "25000", "No transaction is open.", kError},
    .transaction_rolled_back = {-1476, "40506", "The transaction was rolled back.", kError},
    .unknown_cursor = {-504, "34000", "Cursor %s is not defined.", kError},
    .no_current_row = {-508, "24504", "Cursor %s is not on a row.", kError},
    .read_only_cursor = {-510, "42828", "Cursor %s cannot be updated.", kError},
    .cursor_not_one_table = {-510, "42828", "The cursor is not over one table: %s", kError},
    .cursor_without_rowid = {-510, "42828", "The cursor's table has no row ids: %s", kError},
    .fetch_after_end = {-501, "24501", "The cursor is not open.", kError},
    .cursor_fate = CursorFate::kClosed,
    .updatable_cursor_fate = CursorFate::kClosed,
    // Held across a commit, closed by a rollback.
    .commit_cursor_fate = CursorFate::kHeld,
    .commit_updatable_cursor_fate = CursorFate::kHeld,
    .invalid_locator = {-423, "0F001", "Locator %s is not valid.", kError},
    .piece_failed = {kCallRefused, "HY000", "A piece of a LOB could not be passed.", kError},
    .locators_end_with_transaction = true,
    .catalogue_sql = {},
    .catalogue_functions = kFunctions,
    .type_rules = {.text_unit = LengthUnit::kBytes,
                   .decimal_places = ExtraDigits::kTruncated,
                   .types = kTypes,
                   .typed_literals = {.quoted = kTypedLiterals, .calls = true}},
};

}  // namespace

const ClientProfile& Kz4Profile() { return kProfile; }

const ClientCode kOptionalFeature{kCallRefused, "HYC00", "Not supported by this client: %s", kError};
const ClientCode kBadAttributeValue{kCallRefused, "HY024", "Invalid attribute value: %s", kError};
const ClientCode kUnknownAttribute{kCallRefused, "HY092", "Invalid attribute: %s", kError};
const ClientCode kUnknownInfoType{kCallRefused, "HY096", "Invalid information type.", kError};
const ClientCode kBadDatetime{-181, "22007", "A datetime value is out of range: %s", kError};
const ClientCode kFractionCut{0, "01S07", "Fractional truncation: %s", Severity::kWarning};
const ClientCode kBadLength{kCallRefused, "HY090", "Invalid string or buffer length: %s", kError};
const ClientCode kTransactionOpen{kCallRefused, "25000", "A transaction is open.", kError};
const ClientCode kNotConnected{kCallRefused, "08003", "The connection is not open.", kError};
const ClientCode kAlreadyConnected{kCallRefused, "08002", "The connection is already open.",
                                   kError};
const ClientCode kOutputCut{0, "01004", "String data, right truncated.", Severity::kWarning};
const ClientCode kNoVersion{kCallRefused, "HY000", "The client version is not known: %s", kError};
const ClientCode kSequenceError{kCallRefused, "HY010", "Function sequence error: %s", kError};

}  // namespace nds::standin::kz4
