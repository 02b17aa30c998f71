// The text images the value accessors hand to the store when Java stores
// a decimal (ADT 221) or a big integer (ADT 228): pure functions of the
// Java value and the column, so that they can be tested and fuzzed alone.
//
// A decimal is the number Java passed, digits x 10^-scale, written in the
// column's layout: a sign character, the column's P - S integer positions
// (zero-padded), a point and the fraction digits Java has, at most S of
// them. A column without integer positions (S >= P) gets the point right
// after the sign: the store reads its integer field of P - S characters
// positionally, and a "0" there would be taken for the separator. At
// a negative column scale the text is the count of 10^-S units, no point. Fraction
// digits beyond the column's scale are dropped (the caller warns when one
// of them is not zero); a value with more integer digits than the column
// holds is refused, never cut.
#pragma once

#include <cstdint>
#include <string_view>

#include "mds/convert/img_cvtdesc.h"

namespace jmr {

// The digit capacity of the Java side: the digit buffer and the text area.
constexpr int32_t kMaxJavaDigits = 242;

enum class TextBuild : uint8_t {
  kExact,         // the text is the value
  kDroppedDigits, // fraction digits that are not zero were dropped
  kTooLarge,      // more integer digits than the column holds: nothing built
  kBadPrecision,  // a Java precision outside 0 to 242, or no room in the text
};

// The decimal text image of the value `digits` (its first `precision`
// characters; missing ones count as "0") x 10^-scale, negative when
// `negative`, for a column of precision `colP` and scale `colS`. The image
// is zeroed first.
TextBuild BuildDecimalText(std::string_view digits, int32_t precision, int32_t scale,
                           bool negative, int16_t colP, int16_t colS, MDS_HOST_DECTEXT* image);

// The big-integer text image: a sign character, `precision` digits, a NUL.
TextBuild BuildIntegerText(std::string_view digits, int32_t precision, bool negative,
                           MDS_HOST_DECTEXT* image);

}  // namespace jmr
