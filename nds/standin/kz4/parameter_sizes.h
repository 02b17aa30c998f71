// A parameter's value held to the SQL type, column size and decimal
// digits its binding declares, as the client converts it before the
// server sees it: an exact number (DECIMAL, NUMERIC) with more integer
// digits than column size - decimal digits is out of range, its places
// past the decimal digits are cut; a GRAPHIC value of more double-byte
// characters than the column size is too long. Other types, and values
// that are no number where one is declared (the server's to refuse), pass
// as they are.
#pragma once

#include <string>

#include "nds/standin/core/values.h"
#include "nds/standin/kz4/kzs.h"

namespace nds::standin::kz4 {

enum class SizeCheck : uint8_t { kFits, kCut, kOutOfRange, kTooLong };

// Checks `value` (a bound value read from the caller's buffer); a cut
// value's text is written to `cut` and `value` points at it.
SizeCheck CheckParameterSize(KZSSMALLINT sql_type, KZSULEN column_size,
                             KZSSMALLINT decimal_digits, Value& value, std::string& cut);

}  // namespace nds::standin::kz4
