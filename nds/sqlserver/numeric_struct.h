// The row image's numeric structure (the 19 bytes of SQL_NUMERIC_STRUCT:
// precision, scale, sign 1 positive or 0 negative, the magnitude as 16
// little-endian bytes), fitted to a column's precision and scale, and the
// MONEY and SMALLMONEY counts of ten-thousandths (8 bytes: the high then
// the low 32-bit half, or 4 bytes; each little-endian) turned into it and
// back.
//
// Drivers other than SQL Server's deliver a decimal at the precision and
// scale of the value rather than the column's, and know no money type: the
// data exchange brings what they deliver to the bytes the store writes.
// Digits below the target scale are cut (never rounded); a value whose
// integer part does not fit is left as it was.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nds::sqlserver {

inline constexpr std::size_t kNumericBytes = 19;

// kNotANumber: a text that spells no number (number_text.h).
enum class NumericFit { kExact, kTruncated, kOverflow, kNotANumber };

// The structure at `numeric` brought to `precision` (1 to 38; any other
// is taken as 38) and `scale` in place; zero is positive.
NumericFit FitNumeric(uint8_t* numeric, int precision, int scale);

// A MONEY (`wide`) or SMALLMONEY value as the structure of precision 19 or
// 10 and scale 4.
void MoneyToNumeric(const uint8_t* money, bool wide, uint8_t* numeric);

// The structure as a MONEY (`wide`) or SMALLMONEY value; `money` is
// written unless the value does not fit.
NumericFit NumericToMoney(const uint8_t* numeric, bool wide, uint8_t* money);

}  // namespace nds::sqlserver
