#include "nds/standin/mrv/mrv_column_check.h"

#include <sqlite3.h>

#include <charconv>
#include <cstddef>

#include "nds/standin/mrv/mrv_host_values.h"
#include "nds/standin/mrv/mrvc.h"

namespace nds::standin::mrv {
namespace {

constexpr int kSecond = 10;
constexpr int kDefaultFractionDigits = 3;

struct Unit {
  std::string_view word;
  int unit;
};
constexpr Unit kUnits[] = {{"YEAR", 0},   {"MONTH", 2},  {"DAY", 4},      {"HOUR", 6},
                           {"MINUTE", 8}, {"SECOND", 10}, {"FRACTION", 11}};

// Reads a unit word with its optional "(n)" at `at`: its unit (FRACTION(n)
// as 10 + n) and the precision written, 0 when none.
bool ReadUnit(std::string_view text, std::size_t& at, int& unit, int& precision) {
  while (at < text.size() && text[at] == ' ') ++at;
  for (const Unit& u : kUnits) {
    if (text.substr(at, u.word.size()) != u.word) continue;
    at += u.word.size();
    precision = 0;
    while (at < text.size() && text[at] == ' ') ++at;
    if (at < text.size() && text[at] == '(') {
      const auto [end, ec] = std::from_chars(text.data() + at + 1, text.data() + text.size(),
                                             precision);
      if (ec != std::errc() || end >= text.data() + text.size() || *end != ')') return false;
      at = static_cast<std::size_t>(end - text.data()) + 1;
    }
    unit = u.unit;
    if (unit > kSecond) unit = kSecond + (precision > 0 ? precision : kDefaultFractionDigits);
    return true;
  }
  return false;
}

// The host type and qualifier word of "DATETIME first TO last" or
// "INTERVAL first(n) TO last"; false for any other declaration.
bool QualifierOfDeclared(std::string_view declared, int32_t& type, int32_t& word) {
  std::size_t at = 0;
  if (declared.starts_with("DATETIME")) {
    type = MRVC_HOST_DATETIME;
    at = 8;
  } else if (declared.starts_with("INTERVAL")) {
    type = MRVC_HOST_INTERVAL;
    at = 8;
  } else {
    return false;
  }
  int first = 0, lead = 0, last = 0, ignored = 0;
  if (!ReadUnit(declared, at, first, lead)) return false;
  last = first;
  while (at < declared.size() && declared[at] == ' ') ++at;
  if (declared.substr(at, 2) == "TO") {
    at += 2;
    if (!ReadUnit(declared, at, last, ignored)) return false;
  }
  int digits = 0;
  if (type == MRVC_HOST_DATETIME) {
    digits = last - first + (first == 0 ? 4 : 2);
  } else {
    // An undeclared leading precision: 4 for years, else 2.
    if (lead == 0) lead = first == 0 ? 4 : 2;
    digits = lead + last - first;
  }
  word = digits << 8 | first << 4 | last;
  return true;
}

}  // namespace

ClientFit CheckQualifiedColumn(std::string_view declared, const StoredValue& value,
                               std::string& room) {
  int32_t type = 0, word = 0;
  if (!QualifierOfDeclared(declared, type, word)) return {};
  char digits[40];
  std::string_view text;
  switch (value.type) {
    case SQLITE_TEXT: text = value.bytes; break;
    case SQLITE_INTEGER: {
      // A single field's literal that SQLite read as a number.
      const auto end = std::to_chars(digits, digits + sizeof digits, value.integer).ptr;
      text = {digits, static_cast<std::size_t>(end - digits)};
      break;
    }
    default: return {Fit::kBadText};
  }
  std::byte host[64] = {};
  const HostAnswer read = HostValueFromText(type, word, text, host);
  if (read.status == HostStatus::kBadLength) return {};  // a qualifier the client has no form of
  if (read.status == HostStatus::kOutOfRange) return {Fit::kOutOfRange};
  if (read.status != HostStatus::kOk) return {Fit::kBadText};
  HostText literal;
  if (HostValueToText(type, word, host, literal).status != HostStatus::kOk) return {Fit::kBadText};
  room.assign(literal.view());
  const bool changed = value.type != SQLITE_TEXT || value.bytes != room;
  return {Fit::kFits, changed, {.type = SQLITE_TEXT, .bytes = room}};
}

}  // namespace nds::standin::mrv
