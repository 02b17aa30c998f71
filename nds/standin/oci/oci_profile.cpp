#include "nds/standin/oci/oci_profile.h"

#include <string>

#include "nds/standin/core/calendar_text.h"
#include "nds/standin/core/interval_text.h"
#include "nds/standin/oci/ocs.h"

namespace nds::standin::oci {
namespace {

using enum Severity;

constexpr ClientCode kUniqueRecord[] = {
    {kUniqueViolated, "23000", "unique constraint violated: %s", kError}};
constexpr ClientCode kCheckRecord[] = {
    {kCheckViolated, "23000", "check constraint violated: %s", kError}};
constexpr ClientCode kNotNullRecord[] = {
    {kNullIntoNotNull, "23000", "cannot insert NULL into %s", kError}};
constexpr ClientCode kForeignKeyRecord[] = {
    {kParentKeyNotFound, "23000", "integrity constraint violated - parent key not found: %s",
     kError}};
constexpr ClientCode kBusyRecord[] = {
    {kResourceBusy, "61000",
     "resource busy and acquire with NOWAIT specified or timeout expired: %s", kError}};
constexpr ClientCode kNoTableRecord[] = {
    {kNoSuchTable, "42000", "table or view does not exist: %s", kError}};
constexpr ClientCode kNoColumnRecord[] = {
    {kInvalidIdentifier, "42000", "invalid identifier: %s", kError}};
constexpr ClientCode kSyntaxRecord[] = {
    {kNotProperlyEnded, "42000", "SQL command not properly ended: %s", kError}};
constexpr ClientCode kTooBigRecord[] = {{1489, "72000", "result too large: %s", kError}};
constexpr ClientCode kInterruptedRecord[] = {
    {1013, "72000", "user requested cancel of current operation: %s", kError}};
constexpr ClientCode kIoRecord[] = {{1115, "72000", "IO error reading block from file: %s", kError}};

constexpr ErrorMapEntry kErrorMap[] = {
    {SQLITE_CONSTRAINT_UNIQUE, kUniqueRecord},
    {SQLITE_CONSTRAINT_PRIMARYKEY, kUniqueRecord},
    {SQLITE_CONSTRAINT_NOTNULL, kNotNullRecord},
    {SQLITE_CONSTRAINT_CHECK, kCheckRecord},
    {SQLITE_CONSTRAINT_FOREIGNKEY, kForeignKeyRecord},
    {SQLITE_BUSY, kBusyRecord},
    {SQLITE_BUSY_SNAPSHOT, kBusyRecord},
    {SQLITE_LOCKED, kBusyRecord},
    {SQLITE_ERROR, kNoTableRecord, "no such table"},
    {SQLITE_ERROR, kNoColumnRecord, "no such column"},
    {SQLITE_ERROR, kSyntaxRecord},
    {SQLITE_TOOBIG, kTooBigRecord},
    {SQLITE_INTERRUPT, kInterruptedRecord},
    {SQLITE_IOERR, kIoRecord},
    {SQLITE_CANTOPEN, kIoRecord},
};

void EmptyBlob(sqlite3_context* context, int, sqlite3_value**) {
  sqlite3_result_zeroblob(context, 0);
}
// An empty CLOB is an empty text, which is not NULL.
void EmptyClob(sqlite3_context* context, int, sqlite3_value**) {
  sqlite3_result_text(context, "", 0, SQLITE_STATIC);
}
// FLOAT, REAL and DOUBLE PRECISION are decimal numbers to this client.
constexpr std::string_view kDecimalFloats[] = {"FLOAT", "REAL", "DOUBLE"};

constexpr CatalogueFunction kFunctions[] = {{"EMPTY_BLOB", 0, &EmptyBlob},
                                            {"EMPTY_CLOB", 0, &EmptyClob}};

// What the server keeps. A DATE holds a time to the second; TIMESTAMP and
// INTERVAL DAY TO SECOND round their fractions to their precision (6
// undeclared); a NUMBER rounds to its scale and to 38 significant digits,
// keeps nothing below 1E-130 and refuses 1E126 and beyond; INTEGER,
// INT and SMALLINT are NUMBER(38); RAW, LONG RAW and BLOB take hex text;
// the national types count UTF-16 units, the others bytes unless declared
// in characters.
constexpr ClientCode kBadDatetime{1861, "22007", "literal does not match format string: %s",
                                  kError};
constexpr ClientCode kDatetimeOutOfRange{1847, "22008",
                                         "a date or time field is out of range: %s", kError};
constexpr ClientCode kBadInterval{1867, "22007", "the interval is invalid: %s", kError};
constexpr ClientCode kIntervalTooLong{
    1873, "22015", "the leading precision of the interval is too small: %s", kError};
constexpr ClientCode kBadHex{1465, "22019", "invalid hex number: %s", kError};
constexpr ClientCode kNumberOverflow{1426, "22003", "numeric overflow: %s", kError};

constexpr CalendarRule kDateRule{.kind = CalendarKind::kTimestamp, .digits = -1,
                                 .extra = ExtraDigits::kRounded};
constexpr CalendarRule kTimestampRule{.kind = CalendarKind::kTimestamp, .digits = 6,
                                      .extra = ExtraDigits::kRounded};
constexpr CalendarRule kTimestampZoneRule{.kind = CalendarKind::kTimestampZone, .digits = 6,
                                          .extra = ExtraDigits::kRounded};

constexpr TypeRule Interval(std::string_view name, IntervalKind kind) {
  return {.name = name, .kind = TypeRule::Kind::kInterval, .interval = kind,
          .unreadable = &kBadInterval, .out_of_range = &kIntervalTooLong};
}
constexpr TypeRule Raw(std::string_view name) {
  return {.name = name, .kind = TypeRule::Kind::kBinary, .hex_text = true,
          .unreadable = &kBadHex};
}
constexpr TypeRule Integer(std::string_view name) {
  return {.name = name, .kind = TypeRule::Kind::kDecimal, .precision = 38, .scale = 0,
          .declared_as = "NUMBER(38)"};
}

constexpr TypeRule kTypes[] = {
    {.name = "NUMBER", .kind = TypeRule::Kind::kDecimal,
     .least = "-9.9999999999999999999999999999999999999E125",
     .greatest = "9.9999999999999999999999999999999999999E125", .significant_digits = 38,
     .most_places = 130, .out_of_range = &kNumberOverflow},
    Integer("INTEGER"),
    Integer("INT"),
    Integer("SMALLINT"),
    CalendarType("DATE", kDateRule, &kBadDatetime, &kDatetimeOutOfRange),
    CalendarType("TIMESTAMP", kTimestampRule, &kBadDatetime, &kDatetimeOutOfRange),
    CalendarType("TIMESTAMP WITH LOCAL TIME ZONE", kTimestampRule, &kBadDatetime,
                 &kDatetimeOutOfRange),
    CalendarType("TIMESTAMP WITH TIME ZONE", kTimestampZoneRule, &kBadDatetime,
                 &kDatetimeOutOfRange),
    Interval("INTERVAL YEAR TO MONTH", IntervalKind::kYearToMonth),
    Interval("INTERVAL DAY TO SECOND", IntervalKind::kDayToSecond),
    Raw("RAW"),
    Raw("LONG RAW"),
    Raw("BLOB"),
    TextType("NCHAR", LengthUnit::kUtf16Units),
    TextType("NVARCHAR2", LengthUnit::kUtf16Units),
    TextType("NCLOB", LengthUnit::kUtf16Units),
    TextType("NATIONAL", LengthUnit::kUtf16Units),
};

// The typed literals, read as the server reads them: DATE 'YYYY-MM-DD'
// (no time), TIMESTAMP 'YYYY-MM-DD HH:MM:SS[.f]' to nine places and with
// a zone ('... +05:30') a timestamp with time zone, INTERVAL '...' YEAR
// [(p)] TO MONTH and DAY [(p)] TO SECOND [(s)] (leading precision 2 and
// fraction 6 unless given), N'...' the national text itself. A day the
// month lacks, 24:00, too many places or a leading field wider than its
// precision is refused, as each is by the server.
constexpr std::string_view kQuotedLiterals[] = {"DATE", "TIMESTAMP"};
constexpr std::string_view kQualifiedLiterals[] = {"INTERVAL"};
constexpr CalendarRule kDateLiteral{.kind = CalendarKind::kDate};
constexpr CalendarRule kTimestampLiteral{.kind = CalendarKind::kTimestamp, .digits = 9};
constexpr CalendarRule kTimestampZoneLiteral{.kind = CalendarKind::kTimestampZone, .digits = 9};

std::string Quoted(std::string_view text) {
  std::string out = "'";
  for (const char c : text) {
    out += c;
    if (c == '\'') out += c;
  }
  return out + "'";
}

// "(p)" at `at` of `type`, or `otherwise`.
int PrecisionAt(std::string_view type, std::size_t at, int otherwise) {
  if (at >= type.size() || type[at] != '(') return otherwise;
  int n = 0;
  std::size_t k = at + 1;
  for (; k < type.size() && type[k] >= '0' && type[k] <= '9'; ++k) n = n * 10 + (type[k] - '0');
  return k < type.size() && type[k] == ')' && k > at + 1 ? n : -1;
}

TypedLiteral CalendarLiteral(std::string_view text, const CalendarRule& rule) {
  CalendarValue value;
  switch (ReadCalendarText(text, rule, 9, "+00:00", value)) {
    case CalendarRead::kRead: return {Quoted(WriteCalendarText(value, rule, 9))};
    case CalendarRead::kBadText: return {{}, &kBadDatetime};
    case CalendarRead::kOutOfRange: return {{}, &kDatetimeOutOfRange};
  }
  return {{}, &kBadDatetime};
}

TypedLiteral ReadTypedLiteral(std::string_view type, std::string_view text) {
  if (type == "N") return {Quoted(text)};
  const std::size_t time = text.find(':');
  if (type == "DATE") {
    if (time != std::string_view::npos) return {{}, &kBadDatetime};
    return CalendarLiteral(text, kDateLiteral);
  }
  if (type == "TIMESTAMP") {
    if (time == std::string_view::npos) return {{}, &kBadDatetime};
    // Nine places at most: the type's finest fraction.
    if (const std::size_t dot = text.find('.', time); dot != std::string_view::npos) {
      std::size_t digits = 0;
      while (dot + 1 + digits < text.size() && text[dot + 1 + digits] >= '0' &&
             text[dot + 1 + digits] <= '9') {
        ++digits;
      }
      if (digits > 9) return {{}, &kBadDatetime};
    }
    const bool zone = text.find_first_of("+-", time) != std::string_view::npos;
    return CalendarLiteral(text, zone ? kTimestampZoneLiteral : kTimestampLiteral);
  }
  IntervalKind kind;
  int leading = 2, fraction = 6;
  // Takes "(p)" off the front of `rest` into `precision`.
  auto take = [](std::string_view& rest, int& precision) {
    if (rest.empty() || rest.front() != '(') return true;
    precision = PrecisionAt(rest, 0, precision);
    const std::size_t close = rest.find(')');
    if (close == std::string_view::npos) return false;
    rest.remove_prefix(close + 1);
    return true;
  };
  std::string_view rest;
  if (type.starts_with("INTERVAL YEAR")) {
    kind = IntervalKind::kYearToMonth;
    rest = type.substr(13);
    if (!take(rest, leading) || rest != " TO MONTH") return {};
  } else if (type.starts_with("INTERVAL DAY")) {
    kind = IntervalKind::kDayToSecond;
    rest = type.substr(12);
    if (!take(rest, leading) || !rest.starts_with(" TO SECOND")) return {};
    rest.remove_prefix(10);
    if (!take(rest, fraction) || !rest.empty()) return {};
  } else {
    return {};  // the single-field qualifiers stay as written
  }
  if (leading < 0 || leading > 9 || fraction < 0 || fraction > 9) return {{}, &kBadInterval};
  IntervalValue value;
  switch (ReadIntervalText(text, kind, leading, fraction, value)) {
    case IntervalRead::kRead: return {Quoted(WriteIntervalText(value, kind, leading, fraction))};
    case IntervalRead::kBadText: return {{}, &kBadInterval};
    case IntervalRead::kOverflow: return {{}, &kIntervalTooLong};
  }
  return {{}, &kBadInterval};
}

constexpr ClientProfile kProfile{
    .directory_variable = OCS_DIRECTORY_VARIABLE,
    .target_order = TargetOrder::kDatabaseAtServer,
    .default_lock_wait_ms = 1000,
    .nul_terminated_length = 0,
    .fold_user_names = true,
    .cannot_resolve = {kUnknownAlias, "08001",
                       "TNS:could not resolve the connect identifier specified: %s", kError},
    .login_failed = {kLogonDenied, "28000", "invalid username/password; logon denied", kError},
    .busy = {3127, "72000", "no new operations allowed until the active operation ends", kError},
    .communication_failure = {3113, "08006", "end-of-file on communication channel", kError},
    .switch_in_transaction = {2089, "25000", "COMMIT is not allowed here: %s", kError},
    .bad_argument = {21560, "72000", "argument %s is null, invalid, or out of range", kError},
    .connection_name_in_use = {24327, "72000", "connection %s is in use", kError},
    .unknown_connection = {24327, "72000", "connection %s does not exist", kError},
    .unmapped_failure = {600, "72000", "internal error code, arguments: [%s]", kError},
    .login_notices = {},
    .switch_notices = {},
    .error_map = kErrorMap,
    .default_owner = "SYS",
    .continue_after_failure = false,
    .bad_text = {1756, "42000", "quoted string not properly terminated: %s", kError},
    .statement_name_in_use = {24327, "72000", "statement %s is in use", kError},
    .unbound_marker = {kNotAllBound, "07002", "not all variables bound: %s", kError},
    .conversion_error = {29275, "22018", "partial multibyte character: %s", kError},
    .truncated = {kTruncatedFetch, "01004", "Truncation or null fetch error occurred", kWarning},
    .no_result = {kFetchOutOfSequence, "24000", "fetch out of sequence", kError},
    .unknown_charset = {12715, "72000", "invalid character set specified: %s", kError},
    .value_too_long = {12899, "72000", "value too large for column %s", kError},
    .numeric_overflow = {1438, "22003",
                         "value larger than specified precision allowed for column %s", kError},
    .not_a_number = {1722, "22018", "invalid number: %s", kError},
    .column_named_twice = {957, "42000", "duplicate column name: %s", kError},
    .begin_without_log = {2089, "25000", "transactions are not available in %s", kError},
    .no_transaction = {2089, "25000", "no transaction is open", kError},
    .transaction_rolled_back = {2091, "40000", "transaction rolled back", kError},
    .end_without_transaction_refused = false,
    .unknown_cursor = {1001, "24000", "invalid cursor: %s", kError},
    .no_current_row = {1410, "24000", "invalid ROWID for cursor %s", kError},
    .read_only_cursor = {1002, "24000", "cursor %s is not FOR UPDATE", kError},
    .cursor_not_one_table = {1446, "42000",
                             "cannot select ROWID from, or sample, a view with %s", kError},
    .cursor_without_rowid = {1446, "42000", "cannot select ROWID from a table %s", kError},
    .fetch_after_end = {kFetchOutOfSequence, "24000", "fetch out of sequence", kError},
    .cursor_fate = CursorFate::kHeld,
    .updatable_cursor_fate = CursorFate::kFetchRefused,
    .commit_cursor_fate = std::nullopt,
    .commit_updatable_cursor_fate = std::nullopt,
    .invalid_locator = {22275, "72000", "invalid LOB locator specified: %s", kError},
    .piece_failed = {kCallbackFailed, "72000", "user defined callback error", kError},
    .locators_end_with_transaction = false,
    .catalogue_sql =
        "CREATE TEMP TABLE \"SYS.DUAL\" (DUMMY TEXT, SESSIONTIMEZONE TEXT);"
        "INSERT INTO \"SYS.DUAL\" VALUES ('X', :time_zone);",
    .catalogue_functions = kFunctions,
    .decimal_floats = {.names = kDecimalFloats},
    .type_rules = {.text_unit = LengthUnit::kBytes,
                   .decimal_places = ExtraDigits::kRounded,
                   .types = kTypes,
                   .typed_literals = {.quoted = kQuotedLiterals,
                                      .quoted_qualified = kQualifiedLiterals,
                                      .national = true}},
    // Unquoted names are kept in upper case, quoted ones as written.
    .unquoted_names = NameCase::kFoldUpper,
    .quoted_names = NameCase::kExact,
    .typed_literal = ReadTypedLiteral,
};

}  // namespace

const ClientProfile& OciProfile() { return kProfile; }

const ClientCode kNoDataRecord{kNoDataFound, "02000", "no data found", Severity::kError};
const ClientCode kBadArgument{21560, "72000", "argument %s is null, invalid, or out of range",
                              Severity::kError};
const ClientCode kNotAttached{3114, "08003", "not connected to ORACLE", Severity::kError};
const ClientCode kNoSession{1012, "08003", "not logged on", Severity::kError};
const ClientCode kInvalidSqlStatement{kInvalidStatement, "42000", "invalid SQL statement: %s",
                                      Severity::kError};
const ClientCode kUnknownCharsetName{12715, "72000", "invalid character set specified: %s",
                                     Severity::kError};
const ClientCode kBadTimeZone{1857, "22009", "not a valid time zone: %s", Severity::kError};
const ClientCode kBadImage{1483, "22008", "invalid length or bytes for a DATE or NUMBER bind: %s",
                           Severity::kError};
const ClientCode kNumberOutOfRange{1426, "22003", "numeric overflow: %s", Severity::kError};
const ClientCode kNotANumber{1722, "22018", "invalid number: %s", Severity::kError};
const ClientCode kNotADatetime{1861, "22007", "literal does not match format string: %s",
                               Severity::kError};

}  // namespace nds::standin::oci
