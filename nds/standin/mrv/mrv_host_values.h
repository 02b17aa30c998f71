// The client's DECIMAL, MONEY, DATE, DATETIME and INTERVAL host values and
// the text that stands for each in the database file.
//
// A host value has the row form the store keeps for its type, so that a
// descriptor entry can point straight into a row, all in host byte order:
//  - DECIMAL and MONEY: the decimal structure, a 16-bit exponent e, a
//    16-bit sign (1 zero or above, 0 below zero, -1 the null form), a
//    16-bit digit count n (0 to 16) and n base-100 digits: the value is
//    0.d1 d2 ... dn x 100^e, zero is e = -64 with no digits. The entry's
//    length is precision x 256 + scale (precision 1 to 32); a scale of 255
//    makes a floating decimal of `precision` significant digits.
//  - DATE: a 32-bit day number, 1 for 1900-01-01, over the years 1 to 9999.
//  - DATETIME and INTERVAL: a 16-bit qualifier (digit count << 8 | start
//    unit << 4 | end unit) before the decimal structure, the fields being
//    base-100 digits, SECOND at weight 0 (a DATETIME's year takes weights 6
//    and 5, an INTERVAL's leading field as many digits as its leading
//    precision needs); the entry's length is the qualifier, a null has the
//    sign -1.
// A value never takes more bytes than its entry's length gives the row
// form of its type, so a value in a row never reaches into the next one.
//
// In the file a DECIMAL or MONEY is its decimal text ("-12.5"), a DATE its
// ISO date ("2024-02-29"), a DATETIME its literal under its qualifier
// ("2024-02-29 13:45:10.123", "13:45"), an INTERVAL its literal under its
// qualifier ("-5 10:11:12.5", "12-03").
//
// Pure functions on the caller's bytes; no heap, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace nds::standin::mrv {

enum class HostStatus : uint8_t {
  kOk,
  kNull,        // the host value holds its null form
  kBadLength,   // the entry's length names no precision and scale, or no qualifier
  kBadValue,    // the host value's bytes are no value of its type
  kOutOfRange,  // the value does not fit its type
  kNotValue,    // the stored text is no value of the type
};

struct HostAnswer {
  HostStatus status = HostStatus::kOk;
  std::string_view what;  // why, for the client's message
};

// A value's text; room for 32 digits with sign, point and exponent.
struct HostText {
  char bytes[80];
  std::size_t size = 0;
  std::string_view view() const { return {bytes, size}; }
};

// Whether `type` is one of the host types of this unit.
bool IsHostValueType(int32_t type);
// Whether the stored text of a `type` value is a number.
bool IsDecimalHostType(int32_t type);

// The text of the host value at `data` of an entry of `type` and `length`.
HostAnswer HostValueToText(int32_t type, int32_t length, const std::byte* data, HostText& text);
// Writes the value `text` under the entry's type and length into `data`.
// DECIMAL and MONEY round half away from zero to the scale (or to the
// precision's significant digits); a DATETIME takes its fields from the
// literal of any qualifier that holds them, fraction digits beyond its own
// dropped.
HostAnswer HostValueFromText(int32_t type, int32_t length, std::string_view text, std::byte* data);
// Writes the null form of a DECIMAL, MONEY, DATETIME or INTERVAL; a DATE
// has none and is left as it is.
HostAnswer PutHostNull(int32_t type, int32_t length, std::byte* data);

}  // namespace nds::standin::mrv
