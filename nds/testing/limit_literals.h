// Test helper of the back ends' end-to-end runs at the types' limits: the
// literals their limit rows share, written once. A back end's rows take
// from here what its types have in common with the others' (the
// characters that show how a length counts, the limits of two's-complement
// integers and of binary floats, the row of NULLs) and add only their own.
#pragma once

#include <cstddef>
#include <string>

#include "nds/testing/literal_table.h"

namespace nds::testing {

// Characters that show how a length counts.
inline const std::string kEAcute = "\xC3\xA9";          // two bytes, one UTF-16 unit
inline const std::string kHalfWidthA = "\xEF\xBD\xB1";  // three bytes, one unit
inline const std::string kKatakanaA = "\xE3\x82\xA2";   // three bytes, one unit
inline const std::string kEmoji = "\xF0\x9F\x98\x80";   // four bytes, two units

// A character literal of `text`, which holds no quote.
inline std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// A type's limits as literals: its greatest value and its least; for a
// binary float, its least normal magnitude, negated.
struct Limits {
  const char* greatest;
  const char* least;
};
inline constexpr Limits kSmallintLimits{"32767", "-32768"};
inline constexpr Limits kIntegerLimits{"2147483647", "-2147483648"};
inline constexpr Limits kBigintLimits{"9223372036854775807", "-9223372036854775808"};
inline constexpr Limits kRealLimits{"3.4028234663852886E38", "-1.1754943508222875E-38"};
inline constexpr Limits kDoubleLimits{"1.7976931348623157E308", "-2.2250738585072014E-308"};

// A row of `columns` NULLs but its key, 1.
inline LiteralRow NullRow(std::size_t columns) {
  LiteralRow nulls(columns, "NULL");
  nulls[0] = "1";
  return nulls;
}

}  // namespace nds::testing
