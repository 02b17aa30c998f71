// Numbers that travel as text under the generic driver profile.
//
// Other drivers than SQL Server's hand a number that does not fit the C
// type a column is bound with over wrapped, clamped or as an infinity,
// with no 22003 to say so: a fetch of an integer, BIT, REAL or FLOAT
// column asks for the text of the value instead, and the fix-up reads it
// here, refusing what the column's C type cannot hold. SQLite's driver
// stores an unsigned 32- or 64-bit parameter as a signed one: such a
// parameter is sent as its text.
//
// A text is a decimal number as drivers write it: blanks around it, a
// sign, digits with a point and an exponent, or an infinity; anything
// else is not a number.
#pragma once

#include <sql.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "nds/sqlserver/numeric_struct.h"

namespace nds::sqlserver {

// Room for the text of a number in a buffer of its own: every integer,
// and every double a driver writes, even as a numeric's digits (309 before
// the point of the largest, a sign, and a fraction).
inline constexpr std::size_t kNumberTextBytes = 320;
// Room for the text of an unsigned 64-bit value and its terminator.
inline constexpr std::size_t kUnsignedTextBytes = 21;

// `cut` below: the driver delivered only the start of a longer text. Its
// value cannot be known (what was cut may hold more integer digits or an
// exponent), so it does not fit.

// The value of `text` as one of the integer C types (SQL_C_UTINYINT,
// SQL_C_SSHORT, SQL_C_USHORT, SQL_C_SLONG, SQL_C_ULONG, SQL_C_SBIGINT,
// SQL_C_UBIGINT) or SQL_C_BIT (0 or 1), written in the host's order at
// `out` when it fits; digits of a fraction are cut, kTruncated when one
// of them is not 0.
NumericFit IntegerFromText(std::string_view text, bool cut, SQLSMALLINT cType, uint8_t* out);

// The value of `text` as SQL_C_FLOAT or SQL_C_DOUBLE at `out`. A finite
// number beyond the type's range does not fit; a number too small for it
// becomes 0, kTruncated unless it was 0; an infinity stays one, and so
// does NaN.
NumericFit RealFromText(std::string_view text, bool cut, SQLSMALLINT cType, uint8_t* out);

// Writes `value` as decimal digits into `out`; the length written.
std::size_t UnsignedToText(uint64_t value, std::span<char, kUnsignedTextBytes> out);

}  // namespace nds::sqlserver
