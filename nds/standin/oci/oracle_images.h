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

// "YYYY-MM-DD HH:MM:SS" of a DATE image; empty when malformed.
std::string DateImageToText(std::span<const uint8_t> image);
std::array<uint8_t, kDateImageSize> DateImage(int year, int month, int day, int hour, int minute,
                                              int second);

}  // namespace nds::standin::oci
