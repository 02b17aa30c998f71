// What a client's server keeps of the values written into its column
// types, beyond what the types' declarations say: how a text's length is
// counted, what becomes of digits past a decimal's scale, the ranges of
// its integers, money and numbers, the text forms its dates, times and
// intervals are read from, and the texts that stand for its booleans and
// its binary data. Each stand-in's profile (client_profile.h) carries one
// constant set; the core reads a table's declared types through it
// (declared_limits.h) and keeps every value written to it (write_checks.h).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "nds/standin/core/diagnostics.h"

namespace nds::standin {

// What a text's declared length counts.
enum class LengthUnit : uint8_t {
  kCharacters,
  kBytes,       // of the UTF-8 the database keeps
  kUtf16Units,  // a character beyond U+FFFF counts two
};

// What becomes of digits finer than a column keeps: a decimal's places
// past its scale, a fraction of a second past its precision.
enum class ExtraDigits : uint8_t { kRounded, kTruncated };

// The date and time text forms a server reads beside ISO's
// "YYYY-MM-DD[ HH:MM:SS[.f]]" (a 'T' may stand for the blank).
enum CalendarForm : uint16_t {
  kUsaDate = 1 << 0,        // MM/DD/YYYY
  kEuropeanDate = 1 << 1,   // DD.MM.YYYY
  kCompactDate = 1 << 2,    // YYYYMMDD
  kMonthNameDate = 1 << 3,  // Mon DD YYYY (the month's English name or its first three letters)
  kDottedTime = 1 << 4,     // HH.MM.SS, and a timestamp's YYYY-MM-DD-HH.MM.SS[.f]
  kAmPmTime = 1 << 5,       // a time followed by AM or PM
  kShortTime = 1 << 6,      // HH:MM, the seconds left out
  kEndOfDay = 1 << 7,       // 24:00:00 is a time of day
};

enum class CalendarKind : uint8_t {
  kDate,           // a date alone
  kTime,           // a time of day alone
  kTimestamp,      // a date and a time; a date alone is its midnight
  kTimestampZone,  // kTimestamp with its zone ("+05:30"); none given: the connection's
};

// How finely a time keeps its seconds.
enum class SecondFraction : uint8_t {
  kDigits,     // decimal places: the declared precision, else `digits`
  kTicks300,   // 1/300 s, written as milliseconds
  kMinutes,    // no seconds: a time is rounded to its minute, written ":00.000"
};

struct CalendarRule {
  CalendarKind kind = CalendarKind::kTimestamp;
  uint16_t forms = 0;  // CalendarForm bits
  SecondFraction fraction = SecondFraction::kDigits;
  // kDigits: the places kept when the declaration gives none; -1: a
  // fraction in the text is refused (a date with a time to the second).
  int8_t digits = 0;
  ExtraDigits extra = ExtraDigits::kTruncated;
  // The type's first and last day; a time of day runs to its end.
  int16_t first_year = 1;
  uint8_t first_month = 1, first_day = 1;
  int16_t last_year = 9999;
  uint8_t last_month = 12, last_day = 31;
  // A date without a time written with one ("2000-01-01 00:00:00"), as
  // a server whose DATE holds a time of day keeps it.
  bool date_with_time = false;
};

enum class IntervalKind : uint8_t {
  kYearToMonth,  // "[+|-]Y-M"
  kDayToSecond,  // "[+|-]D HH:MM:SS[.f]"
};

// A type a rule names, and what its columns keep.
struct TypeRule {
  enum class Kind : uint8_t {
    kText,      // `unit` counts the declared length
    kBinary,    // bytes; `hex_text`: a text written into it is its bytes in hex
    kDecimal,   // the declared precision and scale, or `precision` and `scale`
    kInteger,   // whole numbers from `low` to `high`; a fraction is dropped
    kBit,       // 0, or 1 for any other number
    kBoolean,   // the profile's true and false words, or 1 and 0
    kCalendar,  // `calendar`
    kInterval,  // `interval`, the declared leading and fraction precisions
    kClient,    // the profile's own check (TypeRules::client_check)
  };
  // The type's name in upper case without its parenthesised groups
  // ("TIMESTAMP WITH TIME ZONE", "INTERVAL DAY TO SECOND", "LONG RAW"): a
  // rule names a declared type whole, or its first word.
  std::string_view name;
  Kind kind = Kind::kText;
  LengthUnit unit = LengthUnit::kCharacters;
  bool hex_text = false;
  // kText: binary data written into it is the UTF-8 text it holds (an XML
  // document bound as bytes).
  bool text_of_bytes = false;
  // kDecimal: a precision and scale the type has whatever its
  // declaration says (money), the least and greatest values as decimal
  // texts ("" none), a bound on significant digits and one on places
  // past the point (0 none; digits past them go as ExtraDigits says, the
  // smallest magnitudes becoming 0).
  int precision = 0;
  int scale = 0;
  std::string_view least{};
  std::string_view greatest{};
  int significant_digits = 0;
  int most_places = 0;
  int64_t low = 0, high = 0;  // kInteger
  const CalendarRule* calendar = nullptr;
  IntervalKind interval = IntervalKind::kYearToMonth;
  // kInterval: the leading and fraction precisions of an undeclared one.
  int8_t leading_digits = 2;
  int8_t fraction_digits = 6;
  // The type the server's catalogue shows for the name (Oracle's INTEGER
  // is NUMBER(38)), which the column is declared as; "": the name itself.
  std::string_view declared_as{};
  // The client's records for a value of the type it cannot read and for
  // one outside the type's range ("%s": the column); null: the profile's.
  const ClientCode* unreadable = nullptr;
  const ClientCode* out_of_range = nullptr;
};

// The rules the profiles' tables name most.
constexpr TypeRule IntegerType(std::string_view name, int64_t low, int64_t high,
                               const ClientCode* out_of_range = nullptr) {
  return {.name = name, .kind = TypeRule::Kind::kInteger, .low = low, .high = high,
          .out_of_range = out_of_range};
}
constexpr TypeRule CalendarType(std::string_view name, const CalendarRule& rule,
                                const ClientCode* unreadable = nullptr,
                                const ClientCode* out_of_range = nullptr) {
  return {.name = name, .kind = TypeRule::Kind::kCalendar, .calendar = &rule,
          .unreadable = unreadable, .out_of_range = out_of_range};
}
constexpr TypeRule TextType(std::string_view name, LengthUnit unit) {
  return {.name = name, .kind = TypeRule::Kind::kText, .unit = unit};
}

// A value as SQLite holds it, in one of its storage classes.
struct StoredValue {
  int type = 0;  // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB, SQLITE_NULL
  int64_t integer = 0;
  double real = 0;
  std::string_view bytes{};  // text (UTF-8) or blob
};

// Whether a value fits its column.
enum class Fit : uint8_t {
  kFits,
  kTooLong,     // more characters or bytes than declared
  kOverflow,    // more digits before a number's point than its declaration keeps
  kNotANumber,  // an exact number's or an integer's column given something else
  kBadText,     // a text the type cannot read (a date, an interval, hex, a boolean)
  kOutOfRange,  // outside the type's range (an integer, money, a date that is none)
};

// What a client's own check answers: the fit, and where the column keeps
// the value in another form, that form (its bytes in `room`).
struct ClientFit {
  Fit fit = Fit::kFits;
  bool changed = false;
  StoredValue kept{};
};
// `declared`: the column's type as declared, in upper case.
using ClientCheck = ClientFit (*)(std::string_view declared, const StoredValue& value,
                                  std::string& room);

// The typed literals a client's server reads: TYPE 'text' for each type named in
// `quoted` (DATE '2000-01-01'), and TYPE('text') too where `calls`; TYPE 'text'
// QUALIFIER for each type named in `quoted_qualified` (INTERVAL '5 10:00:00'
// DAY TO SECOND); TYPE (text) QUALIFIER for each type named in `qualified`
// (DATETIME (2000-01-01 12:00) YEAR TO MINUTE, INTERVAL (5 10) DAY TO HOUR);
// N'text' where `national` (the N right against its quote).
struct TypedLiteralForms {
  std::span<const std::string_view> quoted{};
  bool calls = false;
  std::span<const std::string_view> quoted_qualified{};
  std::span<const std::string_view> qualified{};
  bool national = false;
};

// Which fixed-length texts (CHAR, NCHAR, ...) a server keeps blank-padded
// to their length.
enum class FixedTexts : uint8_t {
  kPadded,
  kPaddedWhenNotNull,  // a column that takes NULL keeps its texts as written
};

// What a client's server makes of a typed literal of its forms: the SQL
// text that stands for it, or the record it refuses it with. Neither: the
// words are left as written.
struct TypedLiteral {
  std::string sql;
  const ClientCode* refusal = nullptr;
};
// `type`: the literal's words in upper case, precisions as written and
// no blank inside them ("DATE", "TIMESTAMP", "INTERVAL DAY(3) TO
// SECOND(2)", "N"); `text`: its string's value.
using TypedLiteralReader = TypedLiteral (*)(std::string_view type, std::string_view text);

struct TypeRules {
  // How a character type's length counts when no rule names the type.
  LengthUnit text_unit = LengthUnit::kCharacters;
  ExtraDigits decimal_places = ExtraDigits::kRounded;
  std::span<const TypeRule> types{};
  // kBoolean's words, in any case.
  std::string_view true_word = "t";
  std::string_view false_word = "f";
  ClientCheck client_check = nullptr;
  TypedLiteralForms typed_literals{};
  FixedTexts fixed_texts = FixedTexts::kPadded;
};

}  // namespace nds::standin
