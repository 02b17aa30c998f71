#include "nds/standin/kz4/parameter_sizes.h"

#include "nds/standin/core/decimal_number.h"

namespace nds::standin::kz4 {
namespace {

// Room for a number's plain text; a longer one (an exponent far from its
// digits) is out of every range a column size gives.
constexpr std::size_t kPlainRoom = 160;

SizeCheck CheckDecimal(KZSULEN column_size, KZSSMALLINT decimal_digits, Value& value,
                       std::string& cut) {
  DecimalNumber number;
  if (!ReadDecimalNumber({value.bytes.data(), value.bytes.size()}, number)) {
    return SizeCheck::kFits;
  }
  const int64_t places = decimal_digits < 0 ? 0 : decimal_digits;
  if (number.IntegerDigits() > static_cast<int64_t>(column_size) - places) {
    return SizeCheck::kOutOfRange;
  }
  char plain[kPlainRoom];
  const std::size_t n = WritePlainDecimal(number, plain);
  if (n == 0) return SizeCheck::kOutOfRange;
  const std::string_view text(plain, n);
  const std::size_t point = text.find('.');
  if (point == std::string_view::npos || n - point - 1 <= static_cast<std::size_t>(places)) {
    return SizeCheck::kFits;
  }
  cut.assign(text.substr(0, places == 0 ? point : point + 1 + static_cast<std::size_t>(places)));
  value.bytes = {cut.data(), cut.size()};
  return SizeCheck::kCut;
}

}  // namespace

SizeCheck CheckParameterSize(KZSSMALLINT sql_type, KZSULEN column_size,
                             KZSSMALLINT decimal_digits, Value& value, std::string& cut) {
  if (value.type != ValueType::kText || column_size == 0) return SizeCheck::kFits;
  switch (sql_type) {
    case KZS_DECIMAL:
    case KZS_NUMERIC:
      return CheckDecimal(column_size, decimal_digits, value, cut);
    case KZS_GRAPHIC:
      // The value's UTF-16 units, one a double-byte character.
      return value.bytes.size() / 2 > column_size ? SizeCheck::kTooLong : SizeCheck::kFits;
    default:
      return SizeCheck::kFits;
  }
}

}  // namespace nds::standin::kz4
