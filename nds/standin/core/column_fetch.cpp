#include "nds/standin/core/column_fetch.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

namespace nds::standin {
namespace {

// Uniform reads over a column of the current row or a kept value.
struct Reader {
  const ValueSource& s;
  int type() const {
    return s.kept ? sqlite3_value_type(s.kept) : sqlite3_column_type(s.statement, s.column);
  }
  int64_t integer() const {
    return s.kept ? sqlite3_value_int64(s.kept) : sqlite3_column_int64(s.statement, s.column);
  }
  double real() const {
    return s.kept ? sqlite3_value_double(s.kept) : sqlite3_column_double(s.statement, s.column);
  }
  // Text as UTF-8 (SQLite converts numbers to their text).
  std::string_view text() const {
    const auto* p = s.kept ? sqlite3_value_text(s.kept) : sqlite3_column_text(s.statement, s.column);
    const int n = s.kept ? sqlite3_value_bytes(s.kept) : sqlite3_column_bytes(s.statement, s.column);
    return p == nullptr ? std::string_view() : std::string_view(reinterpret_cast<const char*>(p), n);
  }
  std::string_view blob() const {
    const void* p = s.kept ? sqlite3_value_blob(s.kept) : sqlite3_column_blob(s.statement, s.column);
    const int n = s.kept ? sqlite3_value_bytes(s.kept) : sqlite3_column_bytes(s.statement, s.column);
    return p == nullptr ? std::string_view() : std::string_view(static_cast<const char*>(p), n);
  }
};

Outcome ConversionError(FetchContext& context, std::string_view what, DiagList& out) {
  out.Add(MakeRecord(context.profile.conversion_error, what));
  return Outcome::kFailure;
}

void Truncated(FetchContext& context, FetchResult& result, DiagList& out) {
  result.truncated = true;
  out.Add(MakeRecord(context.profile.truncated));
}

bool ParseInteger(std::string_view text, int64_t& value) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

bool ParseReal(std::string_view text, double& value) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

// The value as a whole integer; a fraction is dropped with a warning.
bool ReadInteger(const Reader& r, int64_t& value, bool& fraction_dropped) {
  fraction_dropped = false;
  switch (r.type()) {
    case SQLITE_INTEGER:
      value = r.integer();
      return true;
    case SQLITE_FLOAT: {
      const double d = r.real();
      if (!std::isfinite(d) || d < -9.2233720368547758e18 || d >= 9.2233720368547758e18) {
        return false;
      }
      value = static_cast<int64_t>(d);
      fraction_dropped = static_cast<double>(value) != d;
      return true;
    }
    case SQLITE_TEXT: {
      if (ParseInteger(r.text(), value)) return true;
      double d = 0;
      if (!ParseReal(r.text(), d) || !std::isfinite(d) || d < -9.2233720368547758e18 ||
          d >= 9.2233720368547758e18) {
        return false;
      }
      value = static_cast<int64_t>(d);
      fraction_dropped = static_cast<double>(value) != d;
      return true;
    }
    default:
      return false;
  }
}

bool ReadReal(const Reader& r, double& value) {
  switch (r.type()) {
    case SQLITE_INTEGER: value = static_cast<double>(r.integer()); return true;
    case SQLITE_FLOAT: value = r.real(); return true;
    case SQLITE_TEXT: return ParseReal(r.text(), value);
    default: return false;
  }
}

template <typename T>
Outcome PutFixed(const T& value, const FetchTarget& target, FetchResult& result,
                 FetchContext& context, DiagList& out) {
  if (target.buffer.size() < sizeof(T)) {
    out.Add(MakeRecord(context.profile.bad_argument, "the buffer is shorter than its type"));
    return Outcome::kFailure;
  }
  std::memcpy(target.buffer.data(), &value, sizeof(T));
  result.full_length = sizeof(T);
  return Outcome::kSuccess;
}

template <typename T>
Outcome PutInteger(const Reader& r, const FetchTarget& target, FetchResult& result,
                   FetchContext& context, DiagList& out) {
  int64_t value = 0;
  bool fraction_dropped = false;
  if (!ReadInteger(r, value, fraction_dropped)) {
    return ConversionError(context, "the value is not a number", out);
  }
  if (value < std::numeric_limits<T>::min() || value > std::numeric_limits<T>::max()) {
    return ConversionError(context, "the number is out of the type's range", out);
  }
  const Outcome put = PutFixed(static_cast<T>(value), target, result, context, out);
  if (put == Outcome::kSuccess && fraction_dropped) {
    Truncated(context, result, out);
    return Outcome::kSuccessWithInfo;
  }
  return put;
}

// Copies `bytes` into the buffer, cut to it.
Outcome PutBytes(std::string_view bytes, const FetchTarget& target, FetchResult& result,
                 FetchContext& context, DiagList& out) {
  result.full_length = static_cast<int64_t>(bytes.size());
  const std::size_t n = std::min(bytes.size(), target.buffer.size());
  if (n > 0) std::memcpy(target.buffer.data(), bytes.data(), n);
  if (n < bytes.size()) Truncated(context, result, out);
  return result.truncated ? Outcome::kSuccessWithInfo : Outcome::kSuccess;
}

// UTF-8 `text` into the caller's charset and buffer, as the target's form
// says: terminated, unterminated or blank-padded; a cut never splits a
// character.
Outcome PutText(std::string_view text, const FetchTarget& target, FetchResult& result,
                FetchContext& context, DiagList& out) {
  TextConverter* converter = context.converters.For(target.charset);
  if (converter == nullptr) {
    out.Add(MakeRecord(context.profile.unknown_charset, target.charset));
    return Outcome::kFailure;
  }
  // UTF-8 to UTF-8 copies straight from SQLite's bytes.
  std::string_view converted = text;
  if (!converter->passes_through()) {
    if (!converter->FromUtf8(text, context.scratch)) {
      return ConversionError(context, "a character has no place in the character set", out);
    }
    converted = context.scratch;
  }
  result.full_length = static_cast<int64_t>(converted.size());
  const bool terminate = target.type == TargetType::kText || target.type == TargetType::kDecimalText;
  const std::size_t size = target.buffer.size();
  const std::size_t room = terminate ? (size == 0 ? 0 : size - 1) : size;
  std::size_t written = converted.size();
  if (written > room) {
    converter->FittingPrefix(text, room, written);
    Truncated(context, result, out);
  }
  char* buffer = reinterpret_cast<char*>(target.buffer.data());
  if (written > 0) std::memcpy(buffer, converted.data(), written);
  if (terminate && size > 0) buffer[written] = '\0';
  if (target.type == TargetType::kPaddedText && written < size) {
    // The charset's own blank: in UTF-16 a blank is two bytes.
    std::string blank;
    if (converter->passes_through() || !converter->FromUtf8(" ", blank) || blank.empty()) {
      blank = " ";
    }
    std::size_t at = written;
    for (; at + blank.size() <= size; at += blank.size()) {
      std::memcpy(buffer + at, blank.data(), blank.size());
    }
    if (at < size) std::memset(buffer + at, 0, size - at);
  }
  return result.truncated ? Outcome::kSuccessWithInfo : Outcome::kSuccess;
}

// Reads `digits` digits at `at` into `field`.
template <typename Field>
bool ReadNumber(std::string_view text, std::size_t at, std::size_t digits, Field& field) {
  if (at + digits > text.size()) return false;
  unsigned value = 0;
  for (std::size_t i = at; i < at + digits; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
  }
  field = static_cast<Field>(value);
  return true;
}

// Reads "HH:MM[:SS[.fffffffff]]" at `at`, to the end of `text`: a time
// to the minute, as a client writes a SMALLDATETIME, has no seconds.
bool ParseTimeOfDay(std::string_view text, std::size_t at, TimestampRecord& out) {
  if (text.size() == at + 5) {
    return text[at + 2] == ':' && ReadNumber(text, at, 2, out.hour) &&
           ReadNumber(text, at + 3, 2, out.minute) && out.hour <= 23 && out.minute <= 59;
  }
  if (text.size() < at + 8 || text[at + 2] != ':' || text[at + 5] != ':' ||
      !ReadNumber(text, at, 2, out.hour) || !ReadNumber(text, at + 3, 2, out.minute) ||
      !ReadNumber(text, at + 6, 2, out.second)) {
    return false;
  }
  // 24:00:00 is the day's end where a client's server keeps it.
  const bool end_of_day = out.hour == 24 && out.minute == 0 && out.second == 0;
  if ((out.hour > 23 && !end_of_day) || out.minute > 59 || out.second > 61) return false;
  at += 8;
  if (text.size() == at) return true;
  if (text[at] != '.' || text.size() > at + 10 || text.size() == at + 1) return false;
  uint32_t fraction = 0;
  std::size_t digits = 0;
  for (std::size_t i = at + 1; i < text.size(); ++i, ++digits) {
    if (text[i] < '0' || text[i] > '9') return false;
    fraction = fraction * 10 + static_cast<uint32_t>(text[i] - '0');
  }
  for (; digits < 9; ++digits) fraction *= 10;
  out.fraction = fraction;
  return !end_of_day || fraction == 0;
}

// Reads "YYYY-MM-DD[ HH:MM[:SS[.fffffffff]]]" (a 'T' may stand for the blank).
bool ParseIsoDate(std::string_view text, TimestampRecord& out) {
  out = {};
  if (!ReadNumber(text, 0, 4, out.year) || text.size() < 10 || text[4] != '-' || text[7] != '-' ||
      !ReadNumber(text, 5, 2, out.month) || !ReadNumber(text, 8, 2, out.day)) {
    return false;
  }
  if (out.month < 1 || out.month > 12 || out.day < 1 || out.day > 31) return false;
  if (text.size() == 10) return true;
  return (text[10] == ' ' || text[10] == 'T') && ParseTimeOfDay(text, 11, out);
}

// A time of day alone ("HH:MM[:SS[.fffffffff]]", as a TIME column holds it)
// is a timestamp of 1900-01-01, the day clients give a time without a date.
bool ParseIsoTime(std::string_view text, TimestampRecord& out) {
  out = {1900, 1, 1, 0, 0, 0, 0};
  return ParseTimeOfDay(text, 0, out);
}

// A number's shortest exact text.
std::string_view NumberText(const Reader& r, char (&buffer)[40]) {
  if (r.type() == SQLITE_INTEGER) {
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, r.integer()).ptr;
    return {buffer, static_cast<std::size_t>(end - buffer)};
  }
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, r.real()).ptr;
  return {buffer, static_cast<std::size_t>(end - buffer)};
}

void HexText(std::string_view bytes, std::string& out) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out.resize(bytes.size() * 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    out[2 * i] = kDigits[b >> 4];
    out[2 * i + 1] = kDigits[b & 15];
  }
}

}  // namespace

Outcome FetchValue(const ValueSource& source, const FetchTarget& target, FetchResult& result,
                   FetchContext& context, DiagList& out) {
  result = {};
  const Reader r{source};
  const int type = r.type();
  if (type == SQLITE_NULL) {
    result.is_null = true;
    return Outcome::kSuccess;
  }
  switch (target.type) {
    case TargetType::kInt16: return PutInteger<int16_t>(r, target, result, context, out);
    case TargetType::kInt32: return PutInteger<int32_t>(r, target, result, context, out);
    case TargetType::kInt64: return PutInteger<int64_t>(r, target, result, context, out);
    case TargetType::kFloat:
    case TargetType::kDouble: {
      double value = 0;
      if (!ReadReal(r, value)) return ConversionError(context, "the value is not a number", out);
      if (target.type == TargetType::kDouble) return PutFixed(value, target, result, context, out);
      if (std::isfinite(value) && std::fabs(value) > std::numeric_limits<float>::max()) {
        return ConversionError(context, "the number is out of the type's range", out);
      }
      return PutFixed(static_cast<float>(value), target, result, context, out);
    }
    case TargetType::kDecimalText: {
      char digits[40];
      if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) {
        return PutText(NumberText(r, digits), target, result, context, out);
      }
      double value = 0;
      if (type != SQLITE_TEXT || !ReadReal(r, value)) {
        return ConversionError(context, "the value is not a number", out);
      }
      return PutText(r.text(), target, result, context, out);
    }
    case TargetType::kText:
    case TargetType::kTextUnterminated:
    case TargetType::kPaddedText: {
      if (type == SQLITE_BLOB) {
        std::string hex;
        HexText(r.blob(), hex);
        return PutText(hex, target, result, context, out);
      }
      return PutText(r.text(), target, result, context, out);
    }
    case TargetType::kBinary:
      return type == SQLITE_BLOB ? PutBytes(r.blob(), target, result, context, out)
                                 : PutBytes(r.text(), target, result, context, out);
    case TargetType::kDate:
    case TargetType::kTimestamp: {
      TimestampRecord stamp{};
      const bool parsed =
          type == SQLITE_TEXT &&
          (ParseIsoDate(r.text(), stamp) ||
           (target.type == TargetType::kTimestamp && ParseIsoTime(r.text(), stamp)));
      if (!parsed) return ConversionError(context, "the value is not a date", out);
      if (target.type == TargetType::kTimestamp) {
        return PutFixed(stamp, target, result, context, out);
      }
      const DateRecord date{stamp.year, stamp.month, stamp.day};
      const Outcome put = PutFixed(date, target, result, context, out);
      if (put == Outcome::kSuccess && (stamp.hour | stamp.minute | stamp.second | stamp.fraction)) {
        Truncated(context, result, out);
        return Outcome::kSuccessWithInfo;
      }
      return put;
    }
  }
  return ConversionError(context, "the target type is unknown", out);
}

}  // namespace nds::standin
