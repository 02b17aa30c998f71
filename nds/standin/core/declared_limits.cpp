#include "nds/standin/core/declared_limits.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "nds/standin/core/ascii_text.h"
#include "nds/standin/core/calendar_text.h"
#include "nds/standin/core/decimal_number.h"
#include "nds/standin/core/interval_text.h"

namespace nds::standin {
namespace {

// The exact numbers with a precision and scale, in every client's DDL.
constexpr std::string_view kFixedPointTypes[] = {"DECIMAL", "DEC",   "NUMERIC",   "NUM",
                                                 "NUMBER",  "MONEY", "SMALLMONEY"};
// The fixed-length character types, in every client's DDL.
constexpr std::string_view kFixedLengthTypes[] = {
    "CHAR", "CHARACTER", "NCHAR", "NATIONAL CHAR", "NATIONAL CHARACTER", "GRAPHIC", "UNICHAR"};
// An Oracle NUMBER(*, s) has the largest precision.
constexpr int kStarPrecision = 38;

bool Contains(std::string_view upper, std::string_view word) {
  return upper.find(word) != std::string_view::npos;
}

// A declared type read apart: its words in upper case without their
// parenthesised groups, and the numbers of each group with the word it
// follows ("INTERVAL DAY(3) TO SECOND(2)": DAY 3, SECOND 2).
struct TypeShape {
  struct Group {
    std::string after;  // the word before the group
    int64_t numbers[2] = {0, 0};
    int count = 0;
    std::optional<LengthUnit> unit;  // "(10 CHAR)", "(10 BYTE)"
  };
  std::string words;
  std::string first_word;
  std::vector<Group> groups;

  const Group* first_group() const { return groups.empty() ? nullptr : &groups.front(); }
  const Group* group_after(std::string_view word) const {
    for (const Group& g : groups) {
      if (g.after == word) return &g;
    }
    return nullptr;
  }
};

// One item of a group: "20", "*", "1M", "10 CHAR"; false for any other.
bool ReadGroupItem(std::string_view item, TypeShape::Group& group) {
  while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
  while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
  if (group.count == 2) return false;
  if (item == "*") {
    group.numbers[group.count++] = kStarPrecision;
    return true;
  }
  int64_t n = 0;
  const auto [next, ec] = std::from_chars(item.data(), item.data() + item.size(), n);
  if (ec != std::errc()) return false;
  std::string_view rest(next, static_cast<std::size_t>(item.data() + item.size() - next));
  const char suffix = rest.empty() ? '\0' : rest.front();
  const int64_t unit = suffix == 'K' ? int64_t{1} << 10
                       : suffix == 'M' ? int64_t{1} << 20
                       : suffix == 'G' ? int64_t{1} << 30
                                       : 1;
  if (unit != 1) rest.remove_prefix(1);
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  if (rest == "CHAR" || rest == "CHARACTERS" || rest == "CODEUNITS32") {
    group.unit = LengthUnit::kCharacters;
  } else if (rest == "BYTE" || rest == "OCTETS") {
    group.unit = LengthUnit::kBytes;
  } else if (rest == "CODEUNITS16") {
    group.unit = LengthUnit::kUtf16Units;
  } else if (!rest.empty()) {
    return false;
  }
  group.numbers[group.count++] = n * unit;
  return true;
}

TypeShape ShapeOf(std::string_view upper) {
  TypeShape shape;
  std::string word;
  auto end_word = [&] {
    if (word.empty()) return;
    if (!shape.words.empty()) shape.words += ' ';
    shape.words += word;
    if (shape.first_word.empty()) shape.first_word = word;
    word.clear();
  };
  std::string last_word;
  for (std::size_t i = 0; i < upper.size(); ++i) {
    const char c = upper[i];
    if (c == '(') {
      if (!word.empty()) last_word = word;
      end_word();
      const std::size_t close = upper.find(')', i);
      if (close == std::string_view::npos) break;
      TypeShape::Group group;
      group.after = last_word;
      std::string_view inside = upper.substr(i + 1, close - i - 1);
      bool read = true;
      while (read && !inside.empty()) {
        const std::size_t comma = inside.find(',');
        read = ReadGroupItem(inside.substr(0, comma), group);
        inside = comma == std::string_view::npos ? std::string_view() : inside.substr(comma + 1);
      }
      shape.groups.push_back(std::move(group));
      i = close;
    } else if (c == ' ') {
      if (!word.empty()) last_word = word;
      end_word();
    } else {
      word += c;
    }
  }
  end_word();
  return shape;
}

const TypeRule* FindRule(const TypeShape& shape, const TypeRules& rules) {
  for (const TypeRule& rule : rules.types) {
    if (rule.name == shape.words) return &rule;
  }
  for (const TypeRule& rule : rules.types) {
    if (rule.name == shape.first_word) return &rule;
  }
  return nullptr;
}

DeclaredLimit LimitOfRule(const TypeRule& rule, const TypeShape& shape, bool as_text) {
  DeclaredLimit limit;
  limit.rule = &rule;
  const TypeShape::Group* first = shape.first_group();
  const int64_t first_number = first != nullptr && first->count > 0 ? first->numbers[0] : 0;
  switch (rule.kind) {
    case TypeRule::Kind::kText:
      limit.kind = DeclaredLimit::Kind::kCharacters;
      limit.unit = first != nullptr && first->unit ? *first->unit : rule.unit;
      limit.length = first_number;
      break;
    case TypeRule::Kind::kBinary:
      limit.kind = DeclaredLimit::Kind::kBytes;
      limit.length = first_number;
      break;
    case TypeRule::Kind::kDecimal:
      limit.kind = DeclaredLimit::Kind::kDecimal;
      if (rule.precision > 0) {
        limit.precision = rule.precision;
        limit.scale = rule.scale;
      } else if (first_number > 0) {
        limit.precision = static_cast<int>(first_number);
        limit.scale = first->count == 2 ? static_cast<int>(first->numbers[1]) : 0;
      }
      limit.as_text = as_text;
      break;
    case TypeRule::Kind::kInteger: limit.kind = DeclaredLimit::Kind::kInteger; break;
    case TypeRule::Kind::kBit: limit.kind = DeclaredLimit::Kind::kBit; break;
    case TypeRule::Kind::kBoolean: limit.kind = DeclaredLimit::Kind::kBoolean; break;
    case TypeRule::Kind::kCalendar:
      limit.kind = rule.calendar != nullptr ? DeclaredLimit::Kind::kCalendar
                                            : DeclaredLimit::Kind::kNone;
      limit.scale = first != nullptr && first->count > 0 ? static_cast<int>(first_number) : -1;
      break;
    case TypeRule::Kind::kInterval: {
      limit.kind = DeclaredLimit::Kind::kInterval;
      const TypeShape::Group* lead =
          shape.group_after(rule.interval == IntervalKind::kYearToMonth ? "YEAR" : "DAY");
      const TypeShape::Group* fraction = shape.group_after("SECOND");
      limit.precision = lead != nullptr && lead->count > 0 ? static_cast<int>(lead->numbers[0])
                                                           : rule.leading_digits;
      limit.scale = fraction != nullptr && fraction->count > 0
                        ? static_cast<int>(fraction->numbers[0])
                        : rule.fraction_digits;
      break;
    }
    case TypeRule::Kind::kClient:
      limit.kind = DeclaredLimit::Kind::kClient;
      break;
  }
  return limit;
}

// The limit of a type no rule names: exact numbers by their names, binary
// and character types by theirs.
DeclaredLimit GenericLimit(const TypeShape& shape, bool exact_text, const TypeRules& rules) {
  DeclaredLimit limit;
  const TypeShape::Group* first = shape.first_group();
  const int64_t first_number = first != nullptr && first->count > 0 ? first->numbers[0] : 0;
  bool fixed_point = false;
  for (std::string_view type : kFixedPointTypes) {
    fixed_point = fixed_point || shape.first_word == type;
  }
  if (fixed_point || exact_text) {
    limit.kind = DeclaredLimit::Kind::kDecimal;
    limit.as_text = exact_text;
    if (fixed_point && first_number > 0) {
      limit.precision = static_cast<int>(first_number);
      limit.scale = first->count == 2 ? static_cast<int>(first->numbers[1]) : 0;
    }
    return limit;
  }
  const std::string_view name = shape.words;
  if (Contains(name, "BINARY") || Contains(name, "BLOB") || Contains(name, "RAW") ||
      Contains(name, "BYTE")) {
    limit.kind = DeclaredLimit::Kind::kBytes;
    limit.length = first_number;
  } else if (Contains(name, "CHAR") || Contains(name, "TEXT") || Contains(name, "CLOB") ||
             Contains(name, "GRAPHIC")) {
    limit.kind = DeclaredLimit::Kind::kCharacters;
    limit.unit = first != nullptr && first->unit ? *first->unit : rules.text_unit;
    limit.length = first_number;
  }
  if (first_number <= 0) limit.kind = DeclaredLimit::Kind::kNone;
  return limit;
}

// ---------------------------------------------------------------------------
// Fits.

Fitted Keep(Fit fit) { return {fit, false, {}}; }

Fitted KeepText(const StoredValue& value, std::string& room) {
  const bool changed = value.type != SQLITE_TEXT || value.bytes != room;
  return {Fit::kFits, changed, {.type = SQLITE_TEXT, .bytes = room}};
}

Fitted KeepInteger(const StoredValue& value, int64_t integer) {
  const bool changed = value.type != SQLITE_INTEGER || value.integer != integer;
  return {Fit::kFits, changed, {.type = SQLITE_INTEGER, .integer = integer}};
}

int64_t CountUnits(std::string_view text, LengthUnit unit) {
  if (unit == LengthUnit::kBytes) return static_cast<int64_t>(text.size());
  int64_t n = 0;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) == 0x80) continue;
    // A lead byte of four is a character beyond U+FFFF: two UTF-16 units.
    n += unit == LengthUnit::kUtf16Units && byte >= 0xF0 ? 2 : 1;
  }
  return n;
}

// Whether `bytes` are well-formed UTF-8.
bool IsUtf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    const std::size_t n = lead < 0x80 ? 1 : lead >= 0xC2 && lead < 0xE0 ? 2
                          : lead >= 0xE0 && lead < 0xF0                ? 3
                          : lead >= 0xF0 && lead < 0xF5                ? 4
                                                                       : 0;
    if (n == 0 || i + n > bytes.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

// A number's text as SQLite holds it: INTEGER and REAL in their shortest
// exact text (in `digits`), TEXT as written.
bool NumberOf(const StoredValue& value, char (&digits)[40], DecimalNumber& number) {
  switch (value.type) {
    case SQLITE_INTEGER: {
      const auto end = std::to_chars(digits, digits + sizeof digits, value.integer).ptr;
      return ReadDecimalNumber({digits, static_cast<std::size_t>(end - digits)}, number);
    }
    case SQLITE_FLOAT: {
      if (!std::isfinite(value.real)) return false;
      const auto end = std::to_chars(digits, digits + sizeof digits, value.real).ptr;
      return ReadDecimalNumber({digits, static_cast<std::size_t>(end - digits)}, number);
    }
    case SQLITE_TEXT:
      return ReadDecimalNumber(value.bytes, number);
    default:
      return false;
  }
}

// The whole number `number` is, cut toward zero; false past 64 bits.
bool WholeOf(const DecimalNumber& number, int64_t& whole) {
  std::string room;
  const DecimalNumber cut = LimitDecimal(number, 0, false, room);
  char plain[40];
  const std::size_t n = WritePlainDecimal(cut, plain);
  if (n == 0) return false;
  const auto [end, ec] = std::from_chars(plain, plain + n, whole);
  return ec == std::errc() && end == plain + n;
}

Fitted FitDecimal(const DeclaredLimit& limit, const StoredValue& value, const FitContext& context,
                  std::string& room) {
  char digits[40];
  DecimalNumber number;
  if (!NumberOf(value, digits, number)) return Keep(Fit::kNotANumber);
  const TypeRule* rule = limit.rule;
  int64_t lowest = INT64_MIN;
  if (limit.precision > 0) lowest = -limit.scale;
  if (rule != nullptr && rule->significant_digits > 0 && !number.zero) {
    lowest = std::max<int64_t>(lowest, number.exponent - rule->significant_digits + 1);
  }
  if (rule != nullptr && rule->most_places > 0) {
    lowest = std::max<int64_t>(lowest, -rule->most_places);
  }
  std::string digits_room;
  const DecimalNumber kept =
      lowest == INT64_MIN
          ? number
          : LimitDecimal(number, lowest, context.rules.decimal_places == ExtraDigits::kRounded,
                         digits_room);
  if (limit.precision > 0 && kept.IntegerDigits() > limit.precision - limit.scale) {
    return Keep(Fit::kOverflow);
  }
  if (rule != nullptr) {
    DecimalNumber bound;
    if (!rule->least.empty() && ReadDecimalNumber(rule->least, bound) &&
        CompareDecimalNumbers(kept, bound) < 0) {
      return Keep(Fit::kOutOfRange);
    }
    if (!rule->greatest.empty() && ReadDecimalNumber(rule->greatest, bound) &&
        CompareDecimalNumbers(kept, bound) > 0) {
      return Keep(Fit::kOutOfRange);
    }
  }
  int64_t whole = 0;
  if (!limit.as_text && (kept.zero || kept.exponent >= 0) && WholeOf(kept, whole)) {
    // Whole, and no digit below the point: an integer.
    std::string ignored;
    const DecimalNumber cut = LimitDecimal(kept, 0, false, ignored);
    if (CompareDecimalNumbers(cut, kept) == 0) return KeepInteger(value, whole);
  }
  room.resize(kept.zero ? 1
                        : static_cast<std::size_t>(std::abs(kept.exponent)) +
                              kept.digits.size() + 4);
  const std::size_t n = WritePlainDecimal(kept, room);
  if (n == 0) return Keep(Fit::kFits);  // beyond any plain text: kept as written
  room.resize(n);
  // A number of a column of numbers keeps SQLite's own form.
  if (!limit.as_text && value.type != SQLITE_TEXT && CompareDecimalNumbers(kept, number) == 0) {
    return Keep(Fit::kFits);
  }
  return KeepText(value, room);
}

Fitted FitInteger(const DeclaredLimit& limit, const StoredValue& value) {
  char digits[40];
  DecimalNumber number;
  if (!NumberOf(value, digits, number)) return Keep(Fit::kNotANumber);
  int64_t whole = 0;
  if (!WholeOf(number, whole)) return Keep(Fit::kOutOfRange);
  if (limit.kind == DeclaredLimit::Kind::kBit) return KeepInteger(value, whole != 0 ? 1 : 0);
  if (whole < limit.rule->low || whole > limit.rule->high) return Keep(Fit::kOutOfRange);
  return KeepInteger(value, whole);
}

Fitted FitBoolean(const StoredValue& value, const FitContext& context) {
  if (value.type == SQLITE_INTEGER && (value.integer == 0 || value.integer == 1)) {
    return Keep(Fit::kFits);
  }
  if (value.type == SQLITE_TEXT) {
    std::string_view word = value.bytes;
    while (!word.empty() && word.back() == ' ') word.remove_suffix(1);
    if (SameIgnoringCase(word, context.rules.true_word)) return KeepInteger(value, 1);
    if (SameIgnoringCase(word, context.rules.false_word)) return KeepInteger(value, 0);
  }
  return Keep(Fit::kBadText);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

Fitted FitBinary(const DeclaredLimit& limit, const StoredValue& value, std::string& room) {
  std::string_view bytes = value.bytes;
  Fitted fitted;
  if (limit.rule != nullptr && limit.rule->hex_text && value.type != SQLITE_BLOB) {
    if (value.type != SQLITE_TEXT) return Keep(Fit::kBadText);
    // An odd count of digits has a leading zero.
    room.clear();
    const std::string_view hex = value.bytes;
    std::size_t i = 0;
    if (hex.size() % 2 != 0) {
      const int low = HexDigit(hex[0]);
      if (low < 0) return Keep(Fit::kBadText);
      room += static_cast<char>(low);
      i = 1;
    }
    for (; i < hex.size(); i += 2) {
      const int high = HexDigit(hex[i]);
      const int low = HexDigit(hex[i + 1]);
      if (high < 0 || low < 0) return Keep(Fit::kBadText);
      room += static_cast<char>(high << 4 | low);
    }
    bytes = room;
    fitted = {Fit::kFits, true, {.type = SQLITE_BLOB, .bytes = room}};
  } else if (value.type != SQLITE_TEXT && value.type != SQLITE_BLOB) {
    return Keep(Fit::kFits);
  }
  if (limit.length > 0 && static_cast<int64_t>(bytes.size()) > limit.length) {
    return Keep(Fit::kTooLong);
  }
  return fitted;
}

Fitted FitCalendar(const DeclaredLimit& limit, const StoredValue& value,
                   const FitContext& context, std::string& room) {
  if (value.type != SQLITE_TEXT) return Keep(Fit::kBadText);
  const CalendarRule& rule = *limit.rule->calendar;
  CalendarValue read;
  switch (ReadCalendarText(value.bytes, rule, limit.scale, context.time_zone, read)) {
    case CalendarRead::kRead: break;
    case CalendarRead::kBadText: return Keep(Fit::kBadText);
    case CalendarRead::kOutOfRange: return Keep(Fit::kOutOfRange);
  }
  room = WriteCalendarText(read, rule, limit.scale);
  return KeepText(value, room);
}

Fitted FitInterval(const DeclaredLimit& limit, const StoredValue& value, std::string& room) {
  if (value.type != SQLITE_TEXT) return Keep(Fit::kBadText);
  IntervalValue read;
  const IntervalKind kind = limit.rule->interval;
  switch (ReadIntervalText(value.bytes, kind, limit.precision, limit.scale, read)) {
    case IntervalRead::kRead: break;
    case IntervalRead::kBadText: return Keep(Fit::kBadText);
    case IntervalRead::kOverflow: return Keep(Fit::kOutOfRange);
  }
  room = WriteIntervalText(read, kind, limit.precision, limit.scale);
  return KeepText(value, room);
}

}  // namespace

DeclaredLimit ParseDeclaredType(std::string_view declared, const TypeRules& rules) {
  std::string upper(declared);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  DeclaredLimit limit;
  if (upper.ends_with(kDecimalFloatSuffix)) {
    limit.kind = DeclaredLimit::Kind::kDecimal;
    limit.as_text = true;
    return limit;
  }
  const bool exact_text = upper.ends_with(kExactTextSuffix);
  if (exact_text) upper.resize(upper.size() - kExactTextSuffix.size());
  for (std::string_view suffix : {kTextSuffix, kBlobSuffix}) {
    if (upper.ends_with(suffix)) upper.resize(upper.size() - suffix.size());
  }
  const TypeShape shape = ShapeOf(upper);
  if (Contains(shape.words, " FOR BIT DATA")) {
    const TypeShape::Group* first = shape.first_group();
    if (first != nullptr && first->count > 0 && first->numbers[0] > 0) {
      limit.kind = DeclaredLimit::Kind::kBytes;
      limit.length = first->numbers[0];
    }
    return limit;
  }
  if (const TypeRule* rule = FindRule(shape, rules); rule != nullptr) {
    limit = LimitOfRule(*rule, shape, exact_text);
    if (limit.kind == DeclaredLimit::Kind::kClient) limit.declared = upper;
  } else {
    limit = GenericLimit(shape, exact_text, rules);
  }
  if (limit.kind == DeclaredLimit::Kind::kCharacters && limit.length > 0) {
    for (std::string_view fixed : kFixedLengthTypes) {
      limit.padded = limit.padded || shape.words == fixed;
    }
  }
  return limit;
}

Fitted FitValue(const DeclaredLimit& limit, const StoredValue& value, const FitContext& context,
                std::string& room) {
  if (value.type == SQLITE_NULL) return Keep(Fit::kFits);
  switch (limit.kind) {
    case DeclaredLimit::Kind::kNone:
      return Keep(Fit::kFits);
    case DeclaredLimit::Kind::kCharacters: {
      if (limit.rule != nullptr && limit.rule->text_of_bytes && value.type == SQLITE_BLOB) {
        if (!IsUtf8(value.bytes)) return Keep(Fit::kBadText);
        const StoredValue text{.type = SQLITE_TEXT, .bytes = value.bytes};
        const Fitted fitted = FitValue(limit, text, context, room);
        return fitted.fit != Fit::kFits ? fitted : Fitted{Fit::kFits, true, text};
      }
      if (limit.length <= 0 || (value.type != SQLITE_TEXT && value.type != SQLITE_BLOB)) {
        return Keep(Fit::kFits);
      }
      const int64_t n = value.type == SQLITE_TEXT ? CountUnits(value.bytes, limit.unit)
                                                  : static_cast<int64_t>(value.bytes.size());
      if (n > limit.length) return Keep(Fit::kTooLong);
      if (!limit.padded || value.type != SQLITE_TEXT || n == limit.length) return Keep(Fit::kFits);
      // A blank counts one in every unit.
      room.assign(value.bytes);
      room.append(static_cast<std::size_t>(limit.length - n), ' ');
      return KeepText(value, room);
    }
    case DeclaredLimit::Kind::kBytes:
      return FitBinary(limit, value, room);
    case DeclaredLimit::Kind::kDecimal:
      return FitDecimal(limit, value, context, room);
    case DeclaredLimit::Kind::kInteger:
    case DeclaredLimit::Kind::kBit:
      return FitInteger(limit, value);
    case DeclaredLimit::Kind::kBoolean:
      return FitBoolean(value, context);
    case DeclaredLimit::Kind::kCalendar:
      return FitCalendar(limit, value, context, room);
    case DeclaredLimit::Kind::kInterval:
      return FitInterval(limit, value, room);
    case DeclaredLimit::Kind::kClient: {
      if (context.rules.client_check == nullptr) return Keep(Fit::kFits);
      const ClientFit fit = context.rules.client_check(limit.declared, value, room);
      return {fit.fit, fit.changed, fit.kept};
    }
  }
  return Keep(Fit::kFits);
}

std::size_t PrefixInUnits(std::string_view text, LengthUnit unit, int64_t length) {
  int64_t used = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte & 0xC0) == 0x80) continue;
    const int64_t size = unit == LengthUnit::kBytes ? (byte < 0x80   ? 1
                                                       : byte < 0xE0 ? 2
                                                       : byte < 0xF0 ? 3
                                                                     : 4)
                         : unit == LengthUnit::kUtf16Units && byte >= 0xF0 ? 2
                                                                            : 1;
    if (used + size > length) return i;
    used += size;
  }
  return text.size();
}

}  // namespace nds::standin
