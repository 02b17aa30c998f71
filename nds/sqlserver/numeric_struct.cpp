#include "nds/sqlserver/numeric_struct.h"

#include "spi/byte_order.h"

namespace nds::sqlserver {
namespace {

using Magnitude = unsigned __int128;

constexpr int kMaxDigits = 38;  // 10^38 still fits the 128-bit magnitude
constexpr std::size_t kSignAt = 2;
constexpr std::size_t kMagnitudeAt = 3;
constexpr int kMoneyScale = 4;

constexpr Magnitude PowerOfTen(int exponent) {
  Magnitude power = 1;
  for (int i = 0; i < exponent; ++i) power *= 10;
  return power;
}

bool Negative(const uint8_t* numeric) { return numeric[kSignAt] != 1; }

Magnitude GetMagnitude(const uint8_t* numeric) {
  return Magnitude{spi::GetLE64(numeric + kMagnitudeAt + 8)} << 64 |
         spi::GetLE64(numeric + kMagnitudeAt);
}

void PutNumeric(uint8_t* numeric, int precision, int scale, bool negative, Magnitude magnitude) {
  numeric[0] = static_cast<uint8_t>(precision);
  numeric[1] = static_cast<uint8_t>(static_cast<int8_t>(scale));
  numeric[kSignAt] = negative && magnitude != 0 ? 0 : 1;
  spi::PutLE64(numeric + kMagnitudeAt, static_cast<uint64_t>(magnitude));
  spi::PutLE64(numeric + kMagnitudeAt + 8, static_cast<uint64_t>(magnitude >> 64));
}

// `magnitude` at scale `from` brought to scale `to`; it must stay at most
// `largest`.
NumericFit Rescale(Magnitude& magnitude, int from, int to, Magnitude largest) {
  NumericFit fit = NumericFit::kExact;
  if (to < from) {
    if (from - to > kMaxDigits) {
      if (magnitude != 0) fit = NumericFit::kTruncated;
      magnitude = 0;
    } else {
      const Magnitude divisor = PowerOfTen(from - to);
      if (magnitude % divisor != 0) fit = NumericFit::kTruncated;
      magnitude /= divisor;
    }
  } else if (to > from && magnitude != 0) {
    if (to - from > kMaxDigits) return NumericFit::kOverflow;
    const Magnitude factor = PowerOfTen(to - from);
    if (magnitude > largest / factor) return NumericFit::kOverflow;
    magnitude *= factor;
  }
  return magnitude > largest ? NumericFit::kOverflow : fit;
}

}  // namespace

NumericFit FitNumeric(uint8_t* numeric, int precision, int scale) {
  if (precision < 1 || precision > kMaxDigits) precision = kMaxDigits;
  Magnitude magnitude = GetMagnitude(numeric);
  const int from = static_cast<int8_t>(numeric[1]);
  const NumericFit fit = Rescale(magnitude, from, scale, PowerOfTen(precision) - 1);
  if (fit != NumericFit::kOverflow) {
    PutNumeric(numeric, precision, scale, Negative(numeric), magnitude);
  }
  return fit;
}

void MoneyToNumeric(const uint8_t* money, bool wide, uint8_t* numeric) {
  const int64_t count =
      wide ? static_cast<int64_t>(uint64_t{spi::GetLE32(money)} << 32 | spi::GetLE32(money + 4))
           : static_cast<int32_t>(spi::GetLE32(money));
  const uint64_t magnitude =
      count < 0 ? uint64_t{0} - static_cast<uint64_t>(count) : static_cast<uint64_t>(count);
  PutNumeric(numeric, wide ? 19 : 10, kMoneyScale, count < 0, magnitude);
}

NumericFit NumericToMoney(const uint8_t* numeric, bool wide, uint8_t* money) {
  const bool negative = Negative(numeric);
  // The count's range is one wider below zero.
  const Magnitude largest = (Magnitude{1} << (wide ? 63 : 31)) - (negative ? 0 : 1);
  Magnitude magnitude = GetMagnitude(numeric);
  const NumericFit fit =
      Rescale(magnitude, static_cast<int8_t>(numeric[1]), kMoneyScale, largest);
  if (fit == NumericFit::kOverflow) return fit;
  const uint64_t count =
      negative ? uint64_t{0} - static_cast<uint64_t>(magnitude) : static_cast<uint64_t>(magnitude);
  if (wide) {
    spi::PutLE32(money, static_cast<uint32_t>(count >> 32));
    spi::PutLE32(money + 4, static_cast<uint32_t>(count));
  } else {
    spi::PutLE32(money, static_cast<uint32_t>(count));
  }
  return fit;
}

}  // namespace nds::sqlserver
