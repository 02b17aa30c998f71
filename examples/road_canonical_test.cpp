// The reader's canonical forms: what the databases hand over, as the
// lines that DriverRoad.java writes from the store's rows must read.
#include "examples/road_canonical.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace road {
namespace {

// One conversion to check: the column kind, the bytes a client would hand over, whether a decimal
// arrives as number text, and the expected canonical text, or nullopt where Canonical must refuse.
struct Case {
  const char* what;
  Kind kind;
  std::string bytes;
  bool numberText;
  std::optional<std::string> canonical;
};

// Builds the 19-byte decimal image that HundredthsOfImage reads; byte 0 is set but the reader does
// not consult it, and bytes 11 to 18 stay zero so the magnitude passes the upper-half check.
std::string DecimalImage(uint8_t scale, bool positive, uint64_t magnitude) {
  std::string image(19, '\0');
  image[0] = 12;
  image[1] = static_cast<char>(scale);
  image[2] = positive ? 1 : 0;
  // Little-endian: byte 3 takes the lowest eight bits of the magnitude.
  for (int i = 0; i < 8; ++i) image[3 + i] = static_cast<char>(magnitude >> (8 * i));
  return image;
}

// 2024-06-30 13:45:10 as the driver exchanges a DATETIME: the row image
// (days since 1900, then 1/300 s ticks, each little-endian) reversed.
const std::string kSentStamp("\x00\xe2\xa3\x88\x00\x00\xb1\x9f", 8);

// Each kind has accepted and refused inputs; the image cases cover scales below, at and above two,
// and an image one byte short.
const std::vector<Case> kCases = {
    {"a date-time", Kind::kStamp, kSentStamp, false, "2024-06-30 13:45:10"},
    {"a date-time with a tick", Kind::kStamp, std::string("\x00\xe2\xa3\x89\x00\x00\xb1\x9f", 8),
     false, "2024-06-30 13:45:10+1/300"},
    {"the first day", Kind::kStamp, std::string(8, '\0'), false, "1900-01-01 00:00:00"},
    {"a date-time of 7 bytes", Kind::kStamp, kSentStamp.substr(1), false, std::nullopt},
    {"a negative image", Kind::kDecimal, DecimalImage(2, false, 1992007), false, "-19920.07"},
    {"an image of scale 0", Kind::kDecimal, DecimalImage(0, true, 5), false, "5.00"},
    {"an image of scale 3", Kind::kDecimal, DecimalImage(3, true, 12340), false, "12.34"},
    {"an image losing a digit", Kind::kDecimal, DecimalImage(3, true, 12345), false, std::nullopt},
    {"a short image", Kind::kDecimal, DecimalImage(2, true, 1).substr(1), false, std::nullopt},
    {"a number below one", Kind::kDecimal, "-0.05", true, "-0.05"},
    {"a REAL without its zero", Kind::kDecimal, "5.1", true, "5.10"},
    {"an INTEGER", Kind::kDecimal, "100", true, "100.00"},
    {"three fraction digits", Kind::kDecimal, "1.234", true, std::nullopt},
    {"no number", Kind::kDecimal, "", true, std::nullopt},
    {"an empty LOB", Kind::kLob, "", false, "L0:00000000"},
    {"a LOB", Kind::kLob, "abc", false, "L3:352441c2"},
    {"UTF-8 text", Kind::kText, "\xC3\xA9 ", false, "c3a920"},
    {"an integer", Kind::kInteger, "-42", false, "-42"},
    {"no integer", Kind::kInteger, "4x", false, std::nullopt},
};

TEST(RoadCanonical, EachKindAsTheLinesCarryIt) {
  for (const Case& c : kCases) {
    // The span borrows c.bytes, which outlives the call; c.what names the failing case in the
    // message.
    const Value value{{reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()},
                      c.numberText};
    EXPECT_EQ(Canonical(c.kind, value), c.canonical) << c.what;
  }
}

}  // namespace
}  // namespace road
