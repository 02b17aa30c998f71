// UTF-16 to UTF-8: the encoding forms, unpaired surrogates in both modes,
// and the stops (target full, a pair split by the end of the source) from
// which the caller resumes; valid text checked against ICU's own converter.
#include "mds/convert/utf16_to_utf8.h"

#include <gtest/gtest.h>
#include <unicode/ustring.h>

#include <random>
#include <string>
#include <vector>

namespace {

struct Outcome {
  int32_t result;
  std::vector<uint8_t> bytes;
  std::ptrdiff_t consumed;  // units
};

// Runs one conversion with `room` bytes of target and returns the result, the bytes written and
// the units consumed.
Outcome Convert(const std::u16string& source, std::size_t room, uint32_t flags) {
  // Four 0xEE guard bytes past the room let the check below catch any write beyond targetEnd.
  std::vector<uint8_t> target(room + 4, 0xEE);
  const char16_t* s = source.data();
  uint8_t* t = target.data();
  const int32_t result =
      Mds_Utf16ToUtf8(nullptr, &s, source.data() + source.size(), &t, target.data() + room, flags);
  for (std::size_t i = room; i < room + 4; ++i) EXPECT_EQ(target[i], 0xEE) << "written past the end";
  // The bytes are those up to the returned target position, and consumed counts units up to the
  // returned source position.
  return {result, std::vector<uint8_t>(target.data(), t), s - source.data()};
}

TEST(Utf16ToUtf8, Examples) {
  // Each case gives the source units, target room, flags and the expected result, bytes and units
  // consumed. A high surrogate at the end of the source stops the call even in lenient mode,
  // because its low half may come in the next piece.
  const struct {
    std::u16string source;
    std::size_t room;
    uint32_t flags;
    int32_t result;
    std::vector<uint8_t> bytes;
    std::ptrdiff_t consumed;
  } cases[] = {
      {u"A", 8, MDS_UTF_STRICT, MDS_UTF_DONE, {0x41}, 1},
      {u"\u00E9", 8, MDS_UTF_STRICT, MDS_UTF_DONE, {0xC3, 0xA9}, 1},
      {u"\u07FF\u0800", 8, MDS_UTF_STRICT, MDS_UTF_DONE, {0xDF, 0xBF, 0xE0, 0xA0, 0x80}, 2},
      {u"\u20AC", 8, MDS_UTF_STRICT, MDS_UTF_DONE, {0xE2, 0x82, 0xAC}, 1},
      {u"\uFFFF", 8, MDS_UTF_STRICT, MDS_UTF_DONE, {0xEF, 0xBF, 0xBF}, 1},
      {{0xD83D, 0xDE00}, 8, MDS_UTF_STRICT, MDS_UTF_DONE, {0xF0, 0x9F, 0x98, 0x80}, 2},
      {{0xDBFF, 0xDFFF}, 8, MDS_UTF_STRICT, MDS_UTF_DONE, {0xF4, 0x8F, 0xBF, 0xBF}, 2},
      {{0x41, 0xD83D}, 8, MDS_UTF_STRICT, MDS_UTF_SOURCE_EXHAUSTED, {0x41}, 1},
      {{0x41, 0xD83D}, 8, MDS_UTF_LENIENT, MDS_UTF_SOURCE_EXHAUSTED, {0x41}, 1},
      {{0xDC00}, 8, MDS_UTF_STRICT, MDS_UTF_ILLEGAL, {}, 0},
      {{0xDC00}, 8, MDS_UTF_LENIENT, MDS_UTF_DONE, {0xED, 0xB0, 0x80}, 1},
      {{0xD800, 0x41}, 8, MDS_UTF_STRICT, MDS_UTF_ILLEGAL, {}, 0},
      {{0xD800, 0x41}, 8, MDS_UTF_LENIENT, MDS_UTF_DONE, {0xED, 0xA0, 0x80, 0x41}, 2},
      {{0xDE00, 0xD83D}, 8, MDS_UTF_LENIENT, MDS_UTF_SOURCE_EXHAUSTED, {0xED, 0xB8, 0x80}, 1},
      {u"\u20AC", 2, MDS_UTF_STRICT, MDS_UTF_TARGET_FULL, {}, 0},
      {u"ab\u20AC", 4, MDS_UTF_STRICT, MDS_UTF_TARGET_FULL, {0x61, 0x62}, 2},
      {{0xD83D, 0xDE00}, 3, MDS_UTF_STRICT, MDS_UTF_TARGET_FULL, {}, 0},
      {u"ab", 1, MDS_UTF_STRICT, MDS_UTF_TARGET_FULL, {0x61}, 1},
      {u"", 0, MDS_UTF_STRICT, MDS_UTF_DONE, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::vector<int>(c.source.begin(), c.source.end())) +
                 " room " + std::to_string(c.room) + " flags " + std::to_string(c.flags));
    const Outcome o = Convert(c.source, c.room, c.flags);
    EXPECT_EQ(o.result, c.result);
    EXPECT_EQ(o.bytes, c.bytes);
    EXPECT_EQ(o.consumed, c.consumed);
  }
}

std::u16string RandomValid(std::mt19937& rng, int units) {
  std::u16string s;
  while (static_cast<int>(s.size()) < units) {
    // Each pick adds a character of one UTF-8 length: one byte, two bytes (0x80..0x7FF), three
    // bytes, or a surrogate pair for four.
    switch (rng() % 4) {
      case 0: s += static_cast<char16_t>(rng() % 0x80); break;
      case 1: s += static_cast<char16_t>(0x80 + rng() % 0x780); break;
      case 2: {
        char16_t c = static_cast<char16_t>(0x800 + rng() % 0xF800);
        // A surrogate value drawn in the three-byte range is replaced by an ordinary character, so
        // the text stays valid.
        if (c >= 0xD800 && c <= 0xDFFF) c = 0x4E2D;
        s += c;
        break;
      }
      default: {
        // cp runs from 0x10000 to 0x10FFFF and is split into a high surrogate from its top ten
        // bits and a low one from its bottom ten.
        const uint32_t cp = 0x10000 + rng() % 0x100000;
        s += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
        s += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        break;
      }
    }
  }
  return s;
}

// Random valid text: the bytes are ICU's, and a conversion resumed through
// targets of every small size, or through a source cut anywhere, gives the
// same bytes as one call.
TEST(Utf16ToUtf8, MatchesIcuAndResumes) {
  std::mt19937 rng(31);
  for (int round = 0; round < 50; ++round) {
    const std::u16string source = RandomValid(rng, 1 + round * 3);
    // Four bytes per unit covers any UTF-8 result, and the spare byte leaves room beyond the
    // longest one.
    std::string icu(4 * source.size() + 1, '\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8(icu.data(), static_cast<int32_t>(icu.size()), &length,
                reinterpret_cast<const UChar*>(source.data()), static_cast<int32_t>(source.size()), &status);
    ASSERT_TRUE(U_SUCCESS(status));
    icu.resize(length);
    const std::vector<uint8_t> want(icu.begin(), icu.end());

    // With the room exactly the expected size, one call must convert everything and end with DONE,
    // not TARGET_FULL.
    const Outcome whole = Convert(source, want.size(), MDS_UTF_STRICT);
    EXPECT_EQ(whole.result, MDS_UTF_DONE);
    EXPECT_EQ(whole.bytes, want);

    // Every room is at least 4, so each character fits in an empty buffer. With less room, a
    // four-byte character would stop every call with nothing written, and the loop would never
    // end.
    for (std::size_t room : {4u, 5u, 7u}) {
      std::vector<uint8_t> got;
      const char16_t* s = source.data();
      const char16_t* end = source.data() + source.size();
      // Set to TARGET_FULL only so that the loop is entered.
      int32_t result = MDS_UTF_TARGET_FULL;
      while (result == MDS_UTF_TARGET_FULL) {
        uint8_t buffer[8];
        uint8_t* t = buffer;
        result = Mds_Utf16ToUtf8(nullptr, &s, end, &t, buffer + room, MDS_UTF_STRICT);
        // Appends what this call wrote. The source position carries over to the next call, and the
        // buffer is reused from its start.
        got.insert(got.end(), buffer, t);
      }
      EXPECT_EQ(result, MDS_UTF_DONE);
      EXPECT_EQ(got, want) << "room " << room;
    }

    // The source arrives in two pieces, cut at any unit.
    const std::size_t cut = rng() % (source.size() + 1);
    // The target has ample room, so only the cut in the source can stop the first call.
    std::vector<uint8_t> got(want.size() + 8);
    const char16_t* s = source.data();
    uint8_t* t = got.data();
    const int32_t first = Mds_Utf16ToUtf8(nullptr, &s, source.data() + cut, &t, got.data() + got.size(),
                                          MDS_UTF_STRICT);
    // A cut between the two units of a pair stops the first call with SOURCE_EXHAUSTED and leaves
    // s on the high surrogate. The second call then converts the pair whole.
    EXPECT_TRUE(first == MDS_UTF_DONE || first == MDS_UTF_SOURCE_EXHAUSTED);
    EXPECT_EQ(Mds_Utf16ToUtf8(nullptr, &s, source.data() + source.size(), &t, got.data() + got.size(),
                              MDS_UTF_STRICT),
              MDS_UTF_DONE);
    got.resize(t - got.data());
    EXPECT_EQ(got, want);
  }
}

}  // namespace
