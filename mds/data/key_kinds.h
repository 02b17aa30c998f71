// The byte forms of the key image's element kinds: each turns one value
// into bytes whose unsigned byte-by-byte order is the order of the values
// (grouped strings, integers, IEEE numbers, money, date and time parts),
// or copies it in a form that keeps that order (number form, time stamps).
//
// Values are read as the row image holds them, numbers in the machine's
// order; numbers are written most significant byte first. The writers
// write exactly the bytes they say and nothing past them; the key image
// builder checks the room before it calls them. Pure functions.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mds::data {

// --- Grouped strings ---------------------------------------------------------
// Groups of 8 bytes parted by one 0xFF byte, the last group padded with
// zeros to 8 and followed by a count byte of the bytes in it (1 to 8); an
// empty string is the count byte 8 alone. A string that is a prefix of
// another sorts first: where the shorter one has its count byte (1 to 8)
// the longer one has 0xFF.

// Bytes of the grouped form of `n` bytes.
constexpr std::size_t GroupedBytes(std::size_t n) { return n == 0 ? 1 : (n + 7) / 8 * 9; }
// Input bytes whose grouped form fits `slot` bytes.
constexpr std::size_t GroupedCapacity(std::size_t slot) { return slot / 9 * 8; }
// Writes GroupedBytes(n) bytes.
void PutGrouped(const uint8_t* in, std::size_t n, uint8_t* out);

// --- Numbers -------------------------------------------------------------------

// An integer of 1, 2, 4 or 8 bytes, most significant byte first; a signed
// one with its sign bit flipped so that negatives sort below positives.
void PutInteger(const uint8_t* in, std::size_t width, bool isSigned, uint8_t* out);

// An IEEE number of 4 or 8 bytes as a sortable unsigned number: a positive
// one with its sign bit set, a negative one below every positive. 4 bytes:
// -0.0 and +0.0 give one image; 8 bytes: all bits of a negative inverted,
// so -0.0 sorts just below +0.0.
void PutSortableFloat(const uint8_t* in, std::size_t width, uint8_t* out);

// The number form of an Oracle NUMBER: `in` is a length byte L (1 to n)
// and L bytes, the exponent byte first. Writes n bytes: the L bytes, then
// the fill of a zero digit (1 after a non-negative exponent byte, 101
// after a negative one), so that a negative number's final 102 still
// sorts as its value does.
void PutNumberForm(const uint8_t* in, std::size_t n, uint8_t* out);

// Money of 8 bytes (a signed high word, then an unsigned low word) or 4
// bytes (a signed word): each word most significant byte first, the sign
// bit of the first flipped.
void PutMoney(const uint8_t* in, std::size_t width, uint8_t* out);

// --- Date and time -----------------------------------------------------------------

// The parts of a date or time value, by the element's variant: their
// widths in order, and which of them are signed.
struct DateParts {
  uint8_t count;       // 0: no such variant
  uint8_t signedMask;  // bit i: part i is signed
  uint8_t width[7];
  std::size_t Bytes() const {
    std::size_t n = 0;
    for (uint8_t i = 0; i < count; ++i) n += width[i];
    return n;
  }
};
DateParts DatePartsOf(uint8_t variant);
// Writes parts.Bytes() bytes.
void PutDateParts(const DateParts& parts, const uint8_t* in, uint8_t* out);

// Variant of a time stamp with time zone: its zone bytes read as UTC.
constexpr uint8_t kTimestampWithZone = 8;
// Writes `length` bytes as they stand. A time stamp with time zone holds
// its instant in UTC and the zone it was written in as an hour and a
// minute byte (11 and 12, offset by 20 and 60); they are set to the zero
// offset, so that one instant has one image whatever its zone.
void PutTimestamp(const uint8_t* in, std::size_t length, uint8_t variant, uint8_t* out);

}  // namespace mds::data
