// The client's own images of numbers and dates, converted to and from
// what SQLite holds, so that a database filled by plain SQL reads back
// through the client and the client's writes read back in plain SQL.
//
// NUMBER (SQLT_VNU): a length byte, then an exponent byte and up to 20
// base-100 digits: positive numbers store 193 + exponent and digit + 1;
// negative ones 62 - exponent, 101 - digit, and a closing 102 when fewer
// than 20 digits are used; zero is the one byte 0x80.
// DATE (SQLT_DAT): century + 100, year of century + 100, month, day,
// hour + 1, minute + 1, second + 1.
// TIMESTAMP (180) and TIMESTAMP WITH LOCAL TIME ZONE (231): the DATE's
// seven bytes, then the nanoseconds, big-endian in four. TIMESTAMP WITH
// TIME ZONE (181): the same of the time in UTC, then the zone's hours + 20
// and minutes + 60. INTERVAL YEAR TO MONTH (182): the years + 2^31,
// big-endian in four bytes, then the months + 60. INTERVAL DAY TO SECOND
// (183): the days + 2^31 in four, the hours, minutes and seconds + 60 in
// one each, the nanoseconds + 2^31 in four. An interval's fields all carry
// its sign.
//
// In the database a timestamp is "YYYY-MM-DD HH:MM:SS.fffffffff", one
// with a zone its local time and " +HH:MM", an interval "+Y-MM" or
// "+D HH:MM:SS.fffffffff".
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace nds::standin::oci {

inline constexpr std::size_t kNumberImageSize = 22;  // the length byte and 21 bytes
inline constexpr std::size_t kDateImageSize = 7;

// The decimal text ("-12.5", "0.001", "100") of a NUMBER image; empty when
// the image is malformed.
std::string NumberImageToText(std::span<const uint8_t> image);
// The NUMBER image of decimal text (digits, an optional sign, point and
// exponent, as SQLite prints numbers); digits past the 40th are cut.
// Nothing when the text is not a number or out of range.
std::optional<std::array<uint8_t, kNumberImageSize>> TextToNumberImage(std::string_view text);

// The datetime and interval types above: their codes and image sizes.
inline constexpr uint16_t kTimestampType = 180;
inline constexpr uint16_t kTimestampZoneType = 181;
inline constexpr uint16_t kYearMonthType = 182;
inline constexpr uint16_t kDaySecondType = 183;
inline constexpr uint16_t kTimestampLocalType = 231;
bool IsDatetimeImageType(uint16_t type);
// 11, 13, 5, 11 and 11 bytes; 0 for another type.
std::size_t DatetimeImageSize(uint16_t type);

// The database's text of an image of `type`; empty when malformed.
std::string DatetimeImageToText(uint16_t type, std::span<const uint8_t> image);
// The image of `type` of a text as the database holds it, into `image`
// (DatetimeImageSize bytes at least); false when the text is no value of
// the type or the image cannot hold it.
bool TextToDatetimeImage(uint16_t type, std::string_view text, std::span<uint8_t> image);

// "YYYY-MM-DD HH:MM:SS" of a DATE image; empty when malformed.
std::string DateImageToText(std::span<const uint8_t> image);
std::array<uint8_t, kDateImageSize> DateImage(int year, int month, int day, int hour, int minute,
                                              int second);

}  // namespace nds::standin::oci
