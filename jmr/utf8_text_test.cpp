#include "jmr/utf8_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace jmr {
namespace {

TEST(Utf8Text, TheJvmsNamesOfUtf8AreKnownInAnyCase) {
  for (const char* name : {"UTF-8", "utf-8", "Utf8", "UTF8"}) EXPECT_TRUE(NamesUtf8(name)) << name;
  for (const char* name : {"UTF-16", "ISO-8859-1", "UTF-8 ", "", "UTF_8"}) {
    EXPECT_FALSE(NamesUtf8(name)) << name;
  }
  EXPECT_FALSE(NamesUtf8(nullptr));
}

struct DecodeCase {
  const char* what;
  std::vector<uint8_t> bytes;
  std::u16string units;  // empty and `wellFormed` false: the JVM decides
  bool wellFormed;
};

TEST(Utf8Text, WellFormedBytesDecodeAndTheRestIsLeftToTheJvm) {
  const DecodeCase cases[] = {
      {"empty", {}, u"", true},
      {"ASCII with a NUL", {'a', 0, 'b'}, std::u16string(u"a\0b", 3), true},
      {"two bytes", {0xC3, 0xA9}, u"\u00e9", true},
      {"three bytes", {0xE6, 0x97, 0xA5}, u"\u65e5", true},
      {"four bytes", {0xF0, 0x9F, 0x98, 0x80}, u"\U0001F600", true},
      {"a lone continuation", {'a', 0x80}, u"", false},
      {"cut short", {0xE6, 0x97}, u"", false},
      {"overlong NUL", {0xC0, 0x80}, u"", false},
      {"an encoded surrogate", {0xED, 0xA0, 0x80}, u"", false},
      {"beyond U+10FFFF", {0xF4, 0x90, 0x80, 0x80}, u"", false},
  };
  for (const DecodeCase& c : cases) {
    char16_t out[8] = {};
    int32_t units = -1;
    EXPECT_EQ(Utf8ToUnits(c.bytes.data(), static_cast<int32_t>(c.bytes.size()), out, 8, &units),
              c.wellFormed)
        << c.what;
    if (c.wellFormed) EXPECT_EQ(std::u16string(out, static_cast<std::size_t>(units)), c.units) << c.what;
  }
  // More units than the room: left to the JVM too.
  const uint8_t abc[] = {'a', 'b', 'c'};
  char16_t two[2];
  int32_t units = 0;
  EXPECT_FALSE(Utf8ToUnits(abc, 3, two, 2, &units));
  EXPECT_TRUE(Utf8ToUnits(abc, 2, two, 2, &units));
  EXPECT_EQ(units, 2);
}

TEST(Utf8Text, UnitsEncodeUnlessASurrogateIsUnpairedOrTheRoomIsShort) {
  uint8_t out[8] = {};
  int32_t length = -1;
  const std::u16string pair = u"\U0001F600";
  ASSERT_TRUE(UnitsToUtf8(pair.data(), 2, out, 8, &length));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<std::size_t>(length)),
            "\xF0\x9F\x98\x80");
  const char16_t high[] = {u'a', 0xD800, u'b'};
  EXPECT_FALSE(UnitsToUtf8(high, 3, out, 8, &length));
  const char16_t low[] = {0xDC00};
  EXPECT_FALSE(UnitsToUtf8(low, 1, out, 8, &length));
  const char16_t wide[] = {0x65E5, 0x672C};
  EXPECT_FALSE(UnitsToUtf8(wide, 2, out, 5, &length));
  EXPECT_TRUE(UnitsToUtf8(wide, 2, out, 6, &length));
  EXPECT_EQ(length, 6);
}

}  // namespace
}  // namespace jmr
