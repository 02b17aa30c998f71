#include "nds/standin/ct/ct_profile.h"

#include "nds/standin/ct/cts.h"

namespace nds::standin::ct {
namespace {

using enum Severity;

// Layers and origins of the client messages.
constexpr int32_t kApiLayer = 1;
constexpr int32_t kNetLayer = 3;
constexpr int32_t kDirectoryLayer = 4;
constexpr int32_t kExternal = 1;
constexpr int32_t kInternal = 2;

// Server messages: the state field of a ClientCode holds the class.
constexpr ClientCode kDuplicateRecord[] = {
    {kDuplicateKey, "23000", "Attempt to insert duplicate key row: %s", kError, 14}};
constexpr ClientCode kNotNullRecord[] = {
    {kNotNull, "23000", "Attempt to insert NULL value into a column that does not allow nulls: %s",
     kError, 16}};
constexpr ClientCode kCheckRecord[] = {
    {548, "23000", "Check constraint violation: %s", kError, 16}};
constexpr ClientCode kForeignKeyRecord[] = {
    {547, "23000", "Dependent foreign key constraint violation: %s", kError, 16}};
constexpr ClientCode kLockRecord[] = {
    {kLockTimeout, "40001", "Lock wait timed out: %s", kError, 17}};
constexpr ClientCode kDeadlockRecord[] = {
    {kDeadlock, "40001", "Your server command was deadlocked with another process: %s", kError,
     13}};
constexpr ClientCode kSyntaxRecord[] = {{kSyntax, "42000", "Incorrect syntax: %s", kError, 15}};
constexpr ClientCode kNoObjectRecord[] = {
    {kNoObject, "42000", "Object not found: %s", kError, 16}};
constexpr ClientCode kNoColumnRecord[] = {{207, "42000", "Invalid column name: %s", kError, 16}};
constexpr ClientCode kTooBigRecord[] = {{1540, "22000", "Value too large: %s", kError, 16}};
constexpr ClientCode kInterruptedRecord[] = {{3618, "HY008", "Query cancelled: %s", kError, 10}};
constexpr ClientCode kIoRecord[] = {{605, "HY000", "An I/O error: %s", kError, 21}};

constexpr ErrorMapEntry kErrorMap[] = {
    {SQLITE_CONSTRAINT_UNIQUE, kDuplicateRecord},
    {SQLITE_CONSTRAINT_PRIMARYKEY, kDuplicateRecord},
    {SQLITE_CONSTRAINT_NOTNULL, kNotNullRecord},
    {SQLITE_CONSTRAINT_CHECK, kCheckRecord},
    {SQLITE_CONSTRAINT_FOREIGNKEY, kForeignKeyRecord},
    // A stale snapshot: another connection committed under this one's
    // read, which the server settles by choosing a victim.
    {SQLITE_BUSY_SNAPSHOT, kDeadlockRecord},
    {SQLITE_BUSY, kLockRecord},
    {SQLITE_LOCKED, kLockRecord},
    {SQLITE_ERROR, kNoObjectRecord, "no such table"},
    {SQLITE_ERROR, kNoColumnRecord, "no such column"},
    {SQLITE_ERROR, kSyntaxRecord},
    {SQLITE_TOOBIG, kTooBigRecord},
    {SQLITE_INTERRUPT, kInterruptedRecord},
    {SQLITE_IOERR, kIoRecord},
    {SQLITE_CANTOPEN, kIoRecord},
};

// What the server keeps. Integers keep their ranges (tinyint 0 to 255,
// the unsigned ones from 0); a bit is 1 for any number but 0; money and
// smallmoney keep 4 places within their ranges; datetime runs from 1753
// and keeps 1/300 s, smalldatetime from 1900-01-01 to 2079-06-06 23:59 and
// whole minutes; dates are read in ISO, USA, compact and month-name forms;
// unichar types count UTF-16 units, nchar types characters, the others
// bytes; a timestamp column takes no value but the server's.
constexpr ClientCode kIntegerOverflow{220, "22003",
                                      "Arithmetic overflow during implicit conversion: %s",
                                      kError, 16};
constexpr ClientCode kMoneyOverflow{247, "22003",
                                    "Arithmetic overflow during implicit conversion to money: %s",
                                    kError, 16};
constexpr ClientCode kBadDatetime{249, "22007",
                                  "Syntax error during implicit conversion to a datetime: %s",
                                  kError, 16};
constexpr ClientCode kDatetimeOutOfRange{242, "22008", "An out-of-range datetime value: %s",
                                         kError, 16};

// The server writes a timestamp column's value itself, on every insert and
// update of its row; a statement may give it NULL only.
constexpr ClientCode kTimestampGiven{273, "23000",
                                     "A timestamp column takes no value but NULL: %s", kError,
                                     16};

// Any value but NULL written into a timestamp column.
ClientFit CheckClientType(std::string_view /*declared*/, const StoredValue& value,
                          std::string& /*room*/) {
  return {value.type == SQLITE_NULL ? Fit::kFits : Fit::kOutOfRange};
}

constexpr uint16_t kDateForms = kUsaDate | kCompactDate | kMonthNameDate | kAmPmTime | kShortTime;
constexpr CalendarRule kDatetimeRule{.kind = CalendarKind::kTimestamp, .forms = kDateForms,
                                     .fraction = SecondFraction::kTicks300,
                                     .extra = ExtraDigits::kRounded, .first_year = 1753};
constexpr CalendarRule kSmallDatetimeRule{.kind = CalendarKind::kTimestamp, .forms = kDateForms,
                                          .fraction = SecondFraction::kMinutes,
                                          .extra = ExtraDigits::kRounded, .first_year = 1900,
                                          .last_year = 2079, .last_month = 6, .last_day = 6};
constexpr CalendarRule kDateRule{.kind = CalendarKind::kDate, .forms = kDateForms};
constexpr CalendarRule kTimeRule{.kind = CalendarKind::kTime, .forms = kDateForms,
                                 .fraction = SecondFraction::kTicks300,
                                 .extra = ExtraDigits::kRounded};

constexpr TypeRule Money(std::string_view name, int precision, std::string_view least,
                         std::string_view greatest) {
  return {.name = name, .kind = TypeRule::Kind::kDecimal, .precision = precision, .scale = 4,
          .least = least, .greatest = greatest, .out_of_range = &kMoneyOverflow};
}

constexpr TypeRule kTypes[] = {
    IntegerType("TINYINT", 0, 255, &kIntegerOverflow),
    IntegerType("SMALLINT", INT16_MIN, INT16_MAX, &kIntegerOverflow),
    IntegerType("INT", INT32_MIN, INT32_MAX, &kIntegerOverflow),
    IntegerType("INTEGER", INT32_MIN, INT32_MAX, &kIntegerOverflow),
    IntegerType("BIGINT", INT64_MIN, INT64_MAX, &kIntegerOverflow),
    IntegerType("USMALLINT", 0, UINT16_MAX, &kIntegerOverflow),
    IntegerType("UINT", 0, UINT32_MAX, &kIntegerOverflow),
    IntegerType("UINTEGER", 0, UINT32_MAX, &kIntegerOverflow),
    IntegerType("UNSIGNED SMALLINT", 0, UINT16_MAX, &kIntegerOverflow),
    IntegerType("UNSIGNED INT", 0, UINT32_MAX, &kIntegerOverflow),
    IntegerType("UNSIGNED INTEGER", 0, UINT32_MAX, &kIntegerOverflow),
    // SQLite keeps 64 signed bits: the upper half of the unsigned range
    // is refused rather than kept as an inexact double.
    IntegerType("UBIGINT", 0, INT64_MAX, &kIntegerOverflow),
    IntegerType("UNSIGNED BIGINT", 0, INT64_MAX, &kIntegerOverflow),
    {.name = "TIMESTAMP", .kind = TypeRule::Kind::kClient, .unreadable = &kTimestampGiven,
     .out_of_range = &kTimestampGiven},
    {.name = "BIT", .kind = TypeRule::Kind::kBit},
    Money("MONEY", 19, "-922337203685477.5808", "922337203685477.5807"),
    Money("SMALLMONEY", 10, "-214748.3648", "214748.3647"),
    CalendarType("DATETIME", kDatetimeRule, &kBadDatetime, &kDatetimeOutOfRange),
    CalendarType("SMALLDATETIME", kSmallDatetimeRule, &kBadDatetime, &kDatetimeOutOfRange),
    CalendarType("DATE", kDateRule, &kBadDatetime, &kDatetimeOutOfRange),
    CalendarType("TIME", kTimeRule, &kBadDatetime, &kDatetimeOutOfRange),
    TextType("UNICHAR", LengthUnit::kUtf16Units),
    TextType("UNIVARCHAR", LengthUnit::kUtf16Units),
    TextType("UNITEXT", LengthUnit::kUtf16Units),
    TextType("NCHAR", LengthUnit::kCharacters),
    TextType("NVARCHAR", LengthUnit::kCharacters),
};

constexpr ClientCode kDatabaseChangedRecord[] = {
    {kDatabaseChanged, "01000", "Changed database context to '%s'.", kInformation, 0}};

constexpr ClientProfile kProfile{
    .directory_variable = CTS_DIRECTORY_VARIABLE,
    .target_order = TargetOrder::kServerAtDatabase,
    .default_lock_wait_ms = 500,
    .nul_terminated_length = CS_NULLTERM,
    .cannot_resolve = {kNoDatabase, "08004", "Attempt to locate database %s by name failed.",
                       kError, 11},
    .login_failed = {kLoginFailed, "28000", "Login failed for user %s.", kError, 14},
    .busy = {ClientNumber(kApiLayer, kExternal, CS_SV_API_FAIL, 50), "HY010",
             "The connection is busy with another call.", kError},
    .communication_failure = {ClientNumber(kNetLayer, kExternal, CS_SV_COMM_FAIL, 63), "08S01",
                              "Read from the server has failed.", kError},
    .switch_in_transaction = {kNotInTransaction, "25000",
                              "USE %s is not allowed within a multi-statement transaction.",
                              kError, 16},
    .bad_argument = {ClientNumber(kApiLayer, kExternal, CS_SV_API_FAIL, 4), "HY009",
                     "An illegal value was given for %s.", kError},
    .connection_name_in_use = {ClientNumber(kApiLayer, kExternal, CS_SV_API_FAIL, 5), "HY000",
                               "Name %s is in use.", kError},
    .unknown_connection = {ClientNumber(kApiLayer, kExternal, CS_SV_API_FAIL, 6), "HY000",
                           "Connection %s does not exist.", kError},
    .unmapped_failure = {7202, "HY000", "A database failure: %s", kError, 16},
    .login_notices = kDatabaseChangedRecord,
    .switch_notices = kDatabaseChangedRecord,
    .error_map = kErrorMap,
    .default_owner = "dbo",
    .continue_after_failure = false,
    .bad_text = {105, "42000", "Unclosed quote or comment: %s", kError, 15},
    .statement_name_in_use = {ClientNumber(kApiLayer, kExternal, CS_SV_API_FAIL, 7), "HY000",
                              "Name %s is in use.", kError},
    .unbound_marker = {ClientNumber(kApiLayer, kExternal, CS_SV_API_FAIL, 8), "07002",
                       "No value was given for parameter %s.", kError},
    .conversion_error = {249, "22018", "Syntax error during implicit conversion: %s", kError, 16},
    .truncated = {ClientNumber(kApiLayer, kInternal, CS_SV_INFORM, 9), "01004",
                  "Data truncated.", kWarning},
    .no_result = {ClientNumber(kApiLayer, kExternal, CS_SV_API_FAIL, 10), "24000",
                  "No result set is open.", kError},
    .unknown_charset = {ClientNumber(kApiLayer, kExternal, CS_SV_CONFIG_FAIL, 11), "HY000",
                        "Character set %s is not known.", kError},
    .value_too_long = {kTruncation, "22001", "String or binary data would be truncated: %s",
                       kError, 16},
    .numeric_overflow = {3606, "22003", "Arithmetic overflow occurred: %s", kError, 16},
    .column_named_twice = {264, "42000", "Column name %s appears more than once.", kError,
                           16},
    .begin_without_log = {2762, "25000", "Database %s keeps no log.", kError, 16},
    .no_transaction = {3902, "25000", "The COMMIT has no corresponding BEGIN.", kError, 16},
    .transaction_rolled_back = {3917, "40000", "The transaction was rolled back.", kError, 16},
    .unknown_cursor = {557, "34000", "Cursor %s is not declared.", kError, 16},
    .no_current_row = {594, "24000", "Cursor %s is not on a row.", kError, 16},
    .read_only_cursor = {7742, "42000", "Cursor %s is read only.", kError, 16},
    .cursor_not_one_table = {7742, "42000", "The cursor is not over one table: %s", kError, 16},
    .cursor_without_rowid = {7742, "42000", "The cursor's table has no row ids: %s", kError, 16},
    .fetch_after_end = {582, "24000", "The cursor is not open.", kError, 16},
    // Language and dynamic statements are held; a cursor is held unless
    // its connection asks otherwise (CS_OPT_CURCLOSEONXACT).
    .cursor_fate = CursorFate::kFetchRefused,
    .updatable_cursor_fate = CursorFate::kFetchRefused,
    .commit_cursor_fate = std::nullopt,
    .commit_updatable_cursor_fate = std::nullopt,
    .invalid_locator = {ClientNumber(kApiLayer, kExternal, CS_SV_API_FAIL, 12), "HY000",
                        "Text pointer %s is not valid.", kError},
    .piece_failed = {ClientNumber(kApiLayer, kExternal, CS_SV_API_FAIL, 13), "HY000",
                     "A piece of a text or image value could not be passed.", kError},
    .locators_end_with_transaction = false,
    .catalogue_sql =
        "CREATE TEMP TABLE \"dbo.sysdatabases\" (name TEXT);"
        "INSERT INTO \"dbo.sysdatabases\" VALUES (:database);",
    .catalogue_functions = {},
    .type_rules = {.text_unit = LengthUnit::kBytes,
                   .decimal_places = ExtraDigits::kRounded,
                   .types = kTypes,
                   .client_check = CheckClientType,
                   // A char, nchar or unichar column that takes NULL is
                   // kept as its varying kind: not padded.
                   .fixed_texts = FixedTexts::kPaddedWhenNotNull},
    // The default sort order compares names with their case.
    .unquoted_names = NameCase::kExact,
    .quoted_names = NameCase::kExact,
    .hex_binary_literals = true,
};

}  // namespace

const ClientProfile& CtProfile() { return kProfile; }

const ClientCode kBadArgument{ClientNumber(kApiLayer, kExternal, CS_SV_API_FAIL, 4), "HY009",
                              "An illegal value was given for %s.", kError};
const ClientCode kOutOfOrder{ClientNumber(kApiLayer, kExternal, CS_SV_API_FAIL, 16), "HY010",
                             "The call is out of order: %s.", kError};
const ClientCode kNotConnected{ClientNumber(kApiLayer, kExternal, CS_SV_API_FAIL, 17), "08003",
                               "The connection is not open.", kError};
const ClientCode kAlreadyConnected{ClientNumber(kApiLayer, kExternal, CS_SV_API_FAIL, 18),
                                   "08002", "The connection is already open.", kError};
const ClientCode kGivenUp{ClientNumber(kApiLayer, kExternal, CS_SV_API_FAIL, 19), "08S01",
                          "The connection was given up; only close and drop remain.", kError};
const ClientCode kNoDirectory{ClientNumber(kDirectoryLayer, kExternal, CS_SV_CONFIG_FAIL, 4),
                              "08001", "The directory service cannot be read: %s.", kError};
const ClientCode kServerNotFound{ClientNumber(kDirectoryLayer, kExternal, CS_SV_CONFIG_FAIL, 3),
                                 "08001", "Requested server name %s not found.", kError};
const ClientCode kNoVersion{ClientNumber(kApiLayer, kInternal, CS_SV_CONFIG_FAIL, 20), "HY000",
                            "The directory names no client version: %s", kError};
const ClientCode kBufferTooSmall{ClientNumber(kApiLayer, kExternal, CS_SV_API_FAIL, 21), "HY090",
                                 "The buffer is too small for %s.", kError};
const ClientCode kUnsupported{ClientNumber(kApiLayer, kExternal, CS_SV_API_FAIL, 22), "HYC00",
                              "Not supported by this client: %s", kError};
const ClientCode kUnknownCharset{ClientNumber(kApiLayer, kExternal, CS_SV_CONFIG_FAIL, 11),
                                 "HY000", "Character set %s is not known.", kError};
const ClientCode kBatchAbortedNote{kBatchAborted, "01000", "Command has been aborted.",
                                   kInformation, 0};
const ClientCode kUnknownDynamic{2812, "26000", "Dynamic statement %s was not found.", kError,
                                 16};
const ClientCode kFetchFailedValue{ClientNumber(kApiLayer, kInternal, CS_SV_API_FAIL, 24),
                                   "22018", "The value of column %s could not be converted.",
                                   kError};
const ClientCode kCursorOpen{ClientNumber(kApiLayer, kExternal, CS_SV_API_FAIL, 25), "24000",
                             "Cursor %s is already open.", kError};

}  // namespace nds::standin::ct
