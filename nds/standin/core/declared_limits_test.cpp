// What a column makes of a value written into it, as its client's type
// rules read its declaration: the fit, and the form the column keeps the
// value in where it is not the form written.
#include "nds/standin/core/declared_limits.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <optional>
#include <string>

namespace nds::standin {
namespace {

constexpr CalendarRule kIsoUsaDate{.kind = CalendarKind::kDate, .forms = kUsaDate};
constexpr CalendarRule kDottedTimestamp{.kind = CalendarKind::kTimestamp,
                                        .forms = kDottedTime | kEndOfDay, .digits = 6};
constexpr CalendarRule kRoundedTimestamp{.kind = CalendarKind::kTimestamp, .digits = 6,
                                         .extra = ExtraDigits::kRounded};
constexpr CalendarRule kZonedTimestamp{.kind = CalendarKind::kTimestampZone, .digits = 0};
constexpr CalendarRule kEndOfDayTime{.kind = CalendarKind::kTime,
                                     .forms = kDottedTime | kEndOfDay, .digits = -1};
constexpr CalendarRule kTicks{.kind = CalendarKind::kTimestamp,
                              .forms = kMonthNameDate | kAmPmTime | kShortTime,
                              .fraction = SecondFraction::kTicks300,
                              .extra = ExtraDigits::kRounded, .first_year = 1753};
constexpr CalendarRule kMinutes{.kind = CalendarKind::kTimestamp,
                                .fraction = SecondFraction::kMinutes,
                                .extra = ExtraDigits::kRounded, .first_year = 1900,
                                .last_year = 2079, .last_month = 6, .last_day = 6};

constexpr TypeRule kTypes[] = {
    {.name = "NUMBER", .kind = TypeRule::Kind::kDecimal,
     .least = "-9.9999999999999999999999999999999999999E125",
     .greatest = "9.9999999999999999999999999999999999999E125", .significant_digits = 38,
     .most_places = 130},
    {.name = "MONEY", .kind = TypeRule::Kind::kDecimal, .precision = 19, .scale = 4,
     .least = "-922337203685477.5808", .greatest = "922337203685477.5807"},
    {.name = "SMALLINT", .kind = TypeRule::Kind::kInteger, .low = -32768, .high = 32767},
    {.name = "BIT", .kind = TypeRule::Kind::kBit},
    {.name = "BOOLEAN", .kind = TypeRule::Kind::kBoolean},
    {.name = "DATE", .kind = TypeRule::Kind::kCalendar, .calendar = &kIsoUsaDate},
    {.name = "TIMESTAMP", .kind = TypeRule::Kind::kCalendar, .calendar = &kDottedTimestamp},
    {.name = "ROUNDSTAMP", .kind = TypeRule::Kind::kCalendar, .calendar = &kRoundedTimestamp},
    {.name = "TIMESTAMP WITH TIME ZONE", .kind = TypeRule::Kind::kCalendar,
     .calendar = &kZonedTimestamp},
    {.name = "TIME", .kind = TypeRule::Kind::kCalendar, .calendar = &kEndOfDayTime},
    {.name = "DATETIME", .kind = TypeRule::Kind::kCalendar, .calendar = &kTicks},
    {.name = "SMALLDATETIME", .kind = TypeRule::Kind::kCalendar, .calendar = &kMinutes},
    {.name = "INTERVAL YEAR TO MONTH", .kind = TypeRule::Kind::kInterval,
     .interval = IntervalKind::kYearToMonth},
    {.name = "INTERVAL DAY TO SECOND", .kind = TypeRule::Kind::kInterval,
     .interval = IntervalKind::kDayToSecond},
    {.name = "RAW", .kind = TypeRule::Kind::kBinary, .hex_text = true},
    {.name = "NVARCHAR2", .kind = TypeRule::Kind::kText, .unit = LengthUnit::kUtf16Units},
    {.name = "XML", .kind = TypeRule::Kind::kText, .text_of_bytes = true},
};

const TypeRules kRounding{.text_unit = LengthUnit::kBytes, .types = kTypes};
const TypeRules kCutting{.text_unit = LengthUnit::kBytes,
                         .decimal_places = ExtraDigits::kTruncated,
                         .types = kTypes};

StoredValue Text(const char* text) { return {.type = SQLITE_TEXT, .bytes = text}; }
StoredValue Integer(int64_t v) { return {.type = SQLITE_INTEGER, .integer = v}; }
StoredValue Real(double v) { return {.type = SQLITE_FLOAT, .real = v}; }
StoredValue Blob(const char* bytes) { return {.type = SQLITE_BLOB, .bytes = bytes}; }

// A value kept as written has no form; else its storage class and text.
struct Kept {
  int type;
  std::string bytes;  // an integer's decimal digits
};

std::optional<Kept> FormOf(const Fitted& fitted) {
  if (!fitted.changed) return std::nullopt;
  if (fitted.kept.type == SQLITE_INTEGER) {
    return Kept{SQLITE_INTEGER, std::to_string(fitted.kept.integer)};
  }
  return Kept{fitted.kept.type, std::string(fitted.kept.bytes)};
}

struct Case {
  const char* declared;
  StoredValue value;
  Fit fit;
  std::optional<Kept> kept;  // kFits only
  const TypeRules* rules = &kRounding;
};

const std::string kLargestNumber = std::string(38, '9') + std::string(88, '0');
const std::string kThirtyTwoPlaces = "0." + std::string(32, '7');
const std::string kThirtyNineDigits = "1." + std::string(38, '9');

TEST(DeclaredLimits, AValueFitsItsColumnInTheFormItsServerKeeps) {
  const Case cases[] = {
      // Text lengths: bytes unless the rule or the declaration says otherwise.
      {"VARCHAR(5)", Text("abcde"), Fit::kFits, {}},
      {"VARCHAR(5)", Text("abcd\xC3\xA9"), Fit::kTooLong, {}},
      {"CHAR(10)", Text("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E" "ab"), Fit::kTooLong, {}},
      {"VARCHAR2(3 CHAR)", Text("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"), Fit::kFits, {}},
      {"NVARCHAR2(2)", Text("\xF0\x9F\x98\x80"), Fit::kFits, {}},
      {"NVARCHAR2(2)", Text("\xF0\x9F\x98\x80" "a"), Fit::kTooLong, {}},
      // A fixed-length type keeps its value blank-padded to its length, in
      // the unit it counts; a varying one as written.
      {"CHAR(5)", Text("ab"), Fit::kFits, Kept{SQLITE_TEXT, "ab   "}},
      {"CHAR(5)", Text("abcde"), Fit::kFits, {}},
      {"CHAR(4)", Text("\xC3\xA9"), Fit::kFits, Kept{SQLITE_TEXT, "\xC3\xA9  "}},
      {"CHARACTER(3)", Text(""), Fit::kFits, Kept{SQLITE_TEXT, "   "}},
      {"NCHAR(4)", Text("\xEF\xBD\xB1"), Fit::kFits, Kept{SQLITE_TEXT, "\xEF\xBD\xB1 "}},
      {"GRAPHIC(5)", Text("\xF0\x9F\x98\x80"), Fit::kFits, Kept{SQLITE_TEXT, "\xF0\x9F\x98\x80 "}},
      {"CHAR(3 CHAR)", Text("\xE6\x97\xA5"), Fit::kFits, Kept{SQLITE_TEXT, "\xE6\x97\xA5  "}},
      {"VARCHAR(5)", Text("ab"), Fit::kFits, {}},
      {"CHAR(8) FOR BIT DATA", Blob("ab"), Fit::kFits, {}},
      {"XML", Blob("<a>\xC3\xA9</a>"), Fit::kFits, Kept{SQLITE_TEXT, "<a>\xC3\xA9</a>"}},
      {"XML", Blob("<a>\xC3</a>"), Fit::kBadText, {}},
      // Exact numbers: rounded or cut to the scale, then their digits.
      {"NUMERIC(5,2) AS DECIMAL TEXT", Text("1.235"), Fit::kFits, Kept{SQLITE_TEXT, "1.24"}},
      {"NUMERIC(5,2) AS DECIMAL TEXT", Text("1.239"), Fit::kFits, Kept{SQLITE_TEXT, "1.23"},
       &kCutting},
      {"NUMERIC(5,2) AS DECIMAL TEXT", Text("999.995"), Fit::kOverflow, {}},
      {"NUMERIC(5,2) AS DECIMAL TEXT", Text("-999.994"), Fit::kFits,
       Kept{SQLITE_TEXT, "-999.99"}},
      {"DECIMAL(31,31) AS DECIMAL TEXT", Text(kThirtyTwoPlaces.c_str()),
       Fit::kFits, Kept{SQLITE_TEXT, "0." + std::string(31, '7')}, &kCutting},
      {"NUMBER(10)", Real(1.5), Fit::kFits, Kept{SQLITE_INTEGER, "2"}},
      {"NUMBER(10)", Integer(12), Fit::kFits, {}},
      {"NUMBER AS DECIMAL TEXT", Text("+0012.50"), Fit::kFits, Kept{SQLITE_TEXT, "12.5"}},
      {"NUMBER AS DECIMAL TEXT", Text("9.9999999999999999999999999999999999999E125"), Fit::kFits,
       Kept{SQLITE_TEXT, kLargestNumber}},
      {"NUMBER AS DECIMAL TEXT", Text("1E126"), Fit::kOutOfRange, {}},
      {"NUMBER AS DECIMAL TEXT", Text("1E-131"), Fit::kFits, Kept{SQLITE_TEXT, "0"}},
      {"NUMBER AS DECIMAL TEXT", Text(kThirtyNineDigits.c_str()), Fit::kFits,
       Kept{SQLITE_TEXT, "2"}},
      {"MONEY AS DECIMAL TEXT", Text("922337203685477.5808"), Fit::kOutOfRange, {}},
      {"MONEY AS DECIMAL TEXT", Text("1.00005"), Fit::kFits, Kept{SQLITE_TEXT, "1.0001"}},
      {"NUMBER AS DECIMAL TEXT", Text("abc"), Fit::kNotANumber, {}},
      // Integers, bits and booleans.
      {"SMALLINT", Integer(32767), Fit::kFits, {}},
      {"SMALLINT", Integer(32768), Fit::kOutOfRange, {}},
      {"SMALLINT", Real(-1.7), Fit::kFits, Kept{SQLITE_INTEGER, "-1"}},
      {"SMALLINT", Text("x"), Fit::kNotANumber, {}},
      {"BIT", Integer(2), Fit::kFits, Kept{SQLITE_INTEGER, "1"}},
      {"BOOLEAN", Text("T"), Fit::kFits, Kept{SQLITE_INTEGER, "1"}},
      {"BOOLEAN", Text("f"), Fit::kFits, Kept{SQLITE_INTEGER, "0"}},
      {"BOOLEAN", Text("x"), Fit::kBadText, {}},
      // Dates and times: the server's forms, its calendar, its range, its
      // fraction of a second.
      {"DATE", Text("12/31/1999"), Fit::kFits, Kept{SQLITE_TEXT, "1999-12-31"}},
      {"DATE", Text("2000-02-29"), Fit::kFits, {}},
      {"DATE", Text("2000-02-30"), Fit::kOutOfRange, {}},
      {"DATE", Text("31.12.1999"), Fit::kBadText, {}},
      {"DATE", Integer(20000101), Fit::kBadText, {}},
      {"TIMESTAMP", Text("2000-01-01-12.00.00.000000"), Fit::kFits,
       Kept{SQLITE_TEXT, "2000-01-01 12:00:00.000000"}},
      {"TIMESTAMP(9)", Text("2000-02-29 12:34:56.5"), Fit::kFits,
       Kept{SQLITE_TEXT, "2000-02-29 12:34:56.500000000"}},
      {"TIMESTAMP", Text("2000-01-01 12:00:00.1234567"), Fit::kFits,
       Kept{SQLITE_TEXT, "2000-01-01 12:00:00.123456"}},
      {"ROUNDSTAMP", Text("1999-12-31 23:59:59.9999995"), Fit::kFits,
       Kept{SQLITE_TEXT, "2000-01-01 00:00:00.000000"}},
      {"TIMESTAMP", Text("2000-01-01 24:00:00"), Fit::kFits,
       Kept{SQLITE_TEXT, "2000-01-01 24:00:00.000000"}},
      {"TIMESTAMP", Text("2000-01-01 24:00:01"), Fit::kOutOfRange, {}},
      {"TIMESTAMP WITH TIME ZONE", Text("2000-01-01 12:00:00 -05:30"), Fit::kFits, {}},
      {"TIMESTAMP WITH TIME ZONE", Text("2000-01-01 12:00:00"), Fit::kFits,
       Kept{SQLITE_TEXT, "2000-01-01 12:00:00 +01:00"}},
      {"TIME", Text("24:00:00"), Fit::kFits, {}},
      {"TIME", Text("24:00:01"), Fit::kOutOfRange, {}},
      {"TIME", Text("12.30.00"), Fit::kFits, Kept{SQLITE_TEXT, "12:30:00"}},
      {"TIME", Text("12:30:00.5"), Fit::kBadText, {}},
      {"DATETIME", Text("Dec 31 1999 11:59PM"), Fit::kFits,
       Kept{SQLITE_TEXT, "1999-12-31 23:59:00.000"}},
      {"DATETIME", Text("2000-01-01 00:00:00.002"), Fit::kFits,
       Kept{SQLITE_TEXT, "2000-01-01 00:00:00.003"}},
      {"DATETIME", Text("1752-12-31"), Fit::kOutOfRange, {}},
      {"SMALLDATETIME", Text("2079-06-06 23:59:29"), Fit::kFits,
       Kept{SQLITE_TEXT, "2079-06-06 23:59:00.000"}},
      {"SMALLDATETIME", Text("2079-06-06 23:59:30"), Fit::kOutOfRange, {}},
      // Intervals: sign, leading digits, places.
      {"INTERVAL YEAR TO MONTH", Text("1-2"), Fit::kFits, Kept{SQLITE_TEXT, "+01-02"}},
      {"INTERVAL YEAR(2) TO MONTH", Text("100-0"), Fit::kOutOfRange, {}},
      {"INTERVAL YEAR TO MONTH", Text("1-12"), Fit::kBadText, {}},
      {"INTERVAL DAY TO SECOND(2)", Text("-3 4:05:06.555"), Fit::kFits,
       Kept{SQLITE_TEXT, "-03 04:05:06.56"}},
      {"INTERVAL DAY(3) TO SECOND(0)", Text("999 23:59:59.5"), Fit::kOutOfRange, {}},
      // Binary data a text gives in hex.
      {"RAW(2) AS BLOB", Text("00"), Fit::kFits, Kept{SQLITE_BLOB, std::string(1, '\0')}},
      {"RAW(2) AS BLOB", Text("ABC"), Fit::kFits, Kept{SQLITE_BLOB, "\x0A\xBC"}},
      {"RAW(2) AS BLOB", Text("000000"), Fit::kTooLong, {}},
      {"RAW(2) AS BLOB", Text("xy"), Fit::kBadText, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.declared) + " <- " + std::string(c.value.bytes) +
                 (c.value.type == SQLITE_INTEGER ? std::to_string(c.value.integer) : ""));
    const DeclaredLimit limit = ParseDeclaredType(c.declared, *c.rules);
    std::string room;
    const Fitted fitted = FitValue(limit, c.value, {*c.rules, "+01:00"}, room);
    EXPECT_EQ(fitted.fit, c.fit);
    if (c.fit != Fit::kFits) continue;
    const std::optional<Kept> kept = FormOf(fitted);
    ASSERT_EQ(kept.has_value(), c.kept.has_value());
    if (kept) {
      EXPECT_EQ(kept->type, c.kept->type);
      EXPECT_EQ(kept->bytes, c.kept->bytes);
    }
  }
}

// A value cut to its column where the connection cuts long values keeps
// whole characters of the column's unit.
TEST(DeclaredLimits, APrefixInUnitsNeverSplitsACharacter) {
  const std::string text = "a\xC3\xA9\xF0\x9F\x98\x80z";  // a, e-acute, an emoji, z
  EXPECT_EQ(PrefixInUnits(text, LengthUnit::kBytes, 2), 1u);
  EXPECT_EQ(PrefixInUnits(text, LengthUnit::kBytes, 3), 3u);
  EXPECT_EQ(PrefixInUnits(text, LengthUnit::kUtf16Units, 3), 3u);
  EXPECT_EQ(PrefixInUnits(text, LengthUnit::kUtf16Units, 4), 7u);
  EXPECT_EQ(PrefixInUnits(text, LengthUnit::kCharacters, 3), 7u);
  EXPECT_EQ(PrefixInUnits(text, LengthUnit::kCharacters, 9), text.size());
}

}  // namespace
}  // namespace nds::standin
