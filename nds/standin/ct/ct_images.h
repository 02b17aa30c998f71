// The client's images of dates, money and exact numerics, which are the
// store's row images of the same types, converted to and from what SQLite
// holds: a date and time as "YYYY-MM-DD HH:MM:SS.mmm", a number as its
// decimal text. So a database filled by plain SQL reads back through the
// client, and what the client writes reads back in plain SQL.
//
// CS_DATETIME_TYPE  8 bytes: days since 1900-01-01 (32-bit), then 1/300
//                   seconds since midnight (32-bit), host order.
// CS_DATETIME4_TYPE 4 bytes: days since 1900-01-01 (unsigned 16-bit), then
//                   minutes since midnight (16-bit).
// CS_DATE_TYPE, CS_TIME_TYPE 4 bytes: the days, or the 1/300 seconds.
// CS_MONEY_TYPE     8 bytes: the signed count of ten-thousandths, its high
//                   32 bits first, then its low 32 bits.
// CS_MONEY4_TYPE    4 bytes: the signed count of ten-thousandths.
// CS_DECIMAL_TYPE   precision byte, scale byte, sign byte (0 non-negative,
//                   1 negative), then the magnitude big-endian in the
//                   bytes the precision needs (at most 38 digits here).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "nds/standin/core/values.h"
#include "nds/standin/ct/cts.h"

namespace nds::standin::ct {

// CS_UNICHAR_TYPE values: UTF-16 in the host's (little-endian) order.
inline constexpr std::string_view kUnicharSet = "UTF-16LE";

// The most digits an exact numeric holds here.
inline constexpr int kLargestPrecision = 38;

// Whether `datatype` is one of the images above.
bool IsImageType(CS_INT datatype);
// Its size; for CS_DECIMAL_TYPE that of `precision` (0 when the
// precision is outside 1 .. kLargestPrecision).
std::size_t ImageSize(CS_INT datatype, int precision);

// The text SQLite is given for an image (a decimal's precision and scale
// are its own). False when the image holds no valid value.
bool ImageToText(CS_INT datatype, std::span<const uint8_t> image, std::string& text);

// What came of writing an image.
enum class ImageFit : uint8_t {
  kExact,
  kCut,        // digits past the scale were dropped
  kOutOfRange,  // nothing written: the value does not fit the type
};

// A date and time into a date image: out of the type's range, or a
// CS_TIME_TYPE given a date, answers kOutOfRange.
ImageFit TimestampToImage(CS_INT datatype, const TimestampRecord& stamp, std::span<uint8_t> image);
// A decimal text (digits with an optional sign, point and exponent, as
// SQLite prints numbers) into a money or decimal image; a decimal takes
// `precision` and `scale`.
ImageFit DecimalTextToImage(CS_INT datatype, std::string_view text, int precision, int scale,
                            std::span<uint8_t> image);

}  // namespace nds::standin::ct
