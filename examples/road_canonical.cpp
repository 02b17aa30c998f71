/*
 * Turns one column's bytes, as a database client handed them over, into the canonical text
 * described in road_canonical.h. Canonical picks a converter by the column's Kind. Integers are
 * parsed and printed again, text becomes lower-case hex, and a decimal, whether number text or a
 * 19-byte image, is brought to hundredths and printed with two fraction digits. A DATETIME's 8
 * exchanged bytes become a date and time plus any spare ticks, and a LOB becomes its length and
 * CRC-32. The parsing converters return nullopt for bytes the column cannot hold, and Canonical
 * passes that on unchanged.
 */
#include "examples/road_canonical.h"

#include <zlib.h>

#include <charconv>
#include <chrono>
#include <cstdio>

namespace road {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// A view over the same bytes, not a copy, so it is valid only while the span's storage is.
std::string_view AsText(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::optional<std::string> Integer(std::span<const uint8_t> bytes) {
  const std::string_view text = AsText(bytes);
  int64_t v = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
  // from_chars must consume the whole text, so "4x", an empty value or a leading '+' give nullopt;
  // printing the parsed value again drops leading zeros, e.g. "007" becomes "7".
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return std::to_string(v);
}

std::string Hex(std::span<const uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    // High nibble first, in lower case: byte 0xC3 gives "c3".
    out += kHexDigits[b >> 4];
    out += kHexDigits[b & 0xF];
  }
  return out;
}

std::string Hundredths(int64_t v) {
  // The magnitude is taken in unsigned arithmetic, so the most negative int64 needs no positive
  // counterpart.
  const uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  char cents[3];
  std::snprintf(cents, sizeof cents, "%02u", static_cast<unsigned>(magnitude % 100));
  // For -1992007 the magnitude splits into 19920 and 7, padded to "07", giving "-19920.07".
  return (v < 0 ? "-" : "") + std::to_string(magnitude / 100) + "." + cents;
}

// A number as text: "-19920.07", "5.1", "100" (a SQLite REAL or INTEGER
// prints without the trailing zeros).
std::optional<int64_t> HundredthsOfText(std::string_view text) {
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  std::string_view fraction = point == std::string_view::npos ? "" : text.substr(point + 1);
  // A missing integer part (".5", "-" or "") or a third fraction digit is refused rather than
  // rounded.
  if (whole.empty() || fraction.size() > 2) return std::nullopt;
  int64_t v = 0;
  for (std::string_view digits : {whole, fraction}) {
    for (char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      v = v * 10 + (c - '0');
    }
  }
  // Fraction digits were accumulated as part of the integer, so a short fraction is scaled up:
  // "5.1" reads 51 and becomes 510, and "100" becomes 10000.
  for (std::size_t n = fraction.size(); n < 2; ++n) v *= 10;
  return negative ? -v : v;
}

// The row image's decimal, as SQL_NUMERIC_STRUCT lays it out: precision,
// scale, sign (1 positive), a 16-byte little-endian magnitude.
std::optional<int64_t> HundredthsOfImage(std::span<const uint8_t> image) {
  if (image.size() != 19) return std::nullopt;
  // Byte 0, the precision, is not consulted.
  const int scale = image[1];
  uint64_t magnitude = 0;
  // Bytes 3 to 10 hold the low eight magnitude bytes, least significant first, so they are folded
  // in from the top down.
  for (int i = 7; i >= 0; --i) magnitude = magnitude << 8 | image[3 + i];
  // The upper eight bytes must be zero, which keeps the magnitude within uint64.
  for (int i = 8; i < 16; ++i) {
    if (image[3 + i] != 0) return std::nullopt;
  }
  // Brought to scale 2: scale 0 with magnitude 5 gives 500, and scale 3 with 12340 gives 1234,
  // while 12345 would lose a non-zero digit and is refused.
  for (int s = scale; s < 2; ++s) magnitude *= 10;
  for (int s = scale; s > 2; --s) {
    if (magnitude % 10 != 0) return std::nullopt;
    magnitude /= 10;
  }
  const auto v = static_cast<int64_t>(magnitude);
  // Any sign byte other than 1 is read as negative.
  return image[2] == 1 ? v : -v;
}

// The exchanged DATETIME: the row image reversed, whose halves are the
// days since 1900-01-01 and the 1/300 s ticks of the day, each
// little-endian.
std::optional<std::string> Stamp(std::span<const uint8_t> sent) {
  if (sent.size() != 8) return std::nullopt;
  // Reads the four bytes starting at at, the first as most significant.
  auto word = [&](int at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | sent[at + i];
    return v;
  };
  // Reversed, the image's first word is the last four bytes, most
  // significant byte first.
  const auto days = static_cast<int32_t>(word(4));
  // The first four exchanged bytes are the ticks word, likewise reversed.
  const uint32_t ticks = word(0);
  using namespace std::chrono;
  const year_month_day date{sys_days{year{1900} / January / 1} + std::chrono::days{days}};
  // Whole seconds are the ticks divided by 300; e.g. 1080000 ticks give 3600 seconds, printed as
  // 01:00:00.
  const uint32_t secondsOfDay = ticks / 300;
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02u:%02u:%02u", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                secondsOfDay / 3600, secondsOfDay / 60 % 60, secondsOfDay % 60);
  std::string out = text;
  // Ticks left below a whole second are shown as a fraction over 300 rather than rounded.
  if (ticks % 300 != 0) out += "+" + std::to_string(ticks % 300) + "/300";
  return out;
}

std::string Lob(std::span<const uint8_t> bytes) {
  // crc32 with a null buffer yields the checksum's starting value.
  uLong crc = crc32(0L, Z_NULL, 0);
  // zlib takes at most 4 GiB a call; the road's LOBs are far below.
  crc = crc32(crc, bytes.data(), static_cast<uInt>(bytes.size()));
  char text[32];
  // %08lx keeps leading zeros, so an empty LOB gives "L0:00000000".
  std::snprintf(text, sizeof text, ":%08lx", crc);
  return "L" + std::to_string(bytes.size()) + text;
}

}  // namespace

std::optional<std::string> Canonical(Kind kind, const Value& value) {
  switch (kind) {
    case Kind::kInteger:
      return Integer(value.bytes);
    case Kind::kText:
      return Hex(value.bytes);
    case Kind::kDecimal: {
      const std::optional<int64_t> v =
          value.numberText ? HundredthsOfText(AsText(value.bytes)) : HundredthsOfImage(value.bytes);
      if (!v) return std::nullopt;
      return Hundredths(*v);
    }
    case Kind::kStamp:
      return Stamp(value.bytes);
    case Kind::kLob:
      return Lob(value.bytes);
  }
  // Reached only by a Kind value outside the enumerators.
  return std::nullopt;
}

}  // namespace road
