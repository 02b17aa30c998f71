/*
 * Checks ComposeMessage's cut and join rules and EndRecordText's field ending. Table-driven cases
 * sit at the byte boundaries, and multi-byte characters are placed across the cut points.
 */
#include "jmr/shared/exception_build.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace jmr {
namespace {

// Passed as noText1. It is the expected first part whenever text1 is null or empty.
constexpr char kNoText[] = "Bad Input to Rctl_ThrowMds no Arg1";

TEST(ComposeMessage, TheFirstTextIsCutAt254AndTheSecondJoinsOnlyWhole) {
  // Lengths sit around the 254 limit: 200 + 1 + 52 = 253 joins, 200 + 1 + 53 = 254 does not, and
  // 300 forces the first cut.
  const std::string t300(300, 'a'), t200(200, 'b'), t60(60, 'c'), t52(52, 'd'), t53(53, 'e');
  const struct {
    const char* name;
    const char* text1;
    const char* text2;
    std::string expected;
  } cases[] = {
      {"300 bytes", t300.c_str(), "second", std::string(254, 'a')},
      {"200 + 60", t200.c_str(), t60.c_str(), t200},
      {"200 + 52", t200.c_str(), t52.c_str(), t200 + " " + t52},  // 253 bytes
      {"200 + 53", t200.c_str(), t53.c_str(), t200},              // 254 is not below 254
      {"no second", "first", "", "first"},
      {"null second", "first", nullptr, "first"},
      {"no first", "", "second", std::string(kNoText) + " second"},
      {"null first", nullptr, nullptr, kNoText},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ComposeMessage(c.text1, c.text2, kNoText), c.expected) << c.name;
  }
  // The byte count is checked on its own, since a string compare would not show where a length
  // differs.
  EXPECT_EQ(ComposeMessage(t200.c_str(), t52.c_str(), kNoText).size(), 253u);
}

TEST(ComposeMessage, CutsKeepCharactersWholeAndDropBrokenOnes) {
  // 253 ASCII bytes, then a three-byte character across the 254-byte cut.
  const std::string first = std::string(253, 'a') + "\xE2\x82\xAC";
  // Limit 254 lands on byte 0x82 at index 254, a continuation byte, so the cut backs up to 253 and
  // the euro is dropped whole.
  EXPECT_EQ(ComposeMessage(first.c_str(), nullptr, kNoText), std::string(253, 'a'));
  // A store text already cut inside a character loses the broken bytes.
  EXPECT_EQ(ComposeMessage("ab\xE2\x82", "x\xC3", kNoText), "ab x");
}

TEST(EndRecordText, TextsOfUpTo94BytesStayWholeAnd95KeepsItsFirst93) {
  const struct {
    std::size_t length;
    std::size_t kept;
  } cases[] = {{1, 1}, {93, 93}, {94, 94}, {95, 93}, {96, 93}};
  for (const auto& c : cases) {
    char text[MDS_FEEDBACK_TEXT] = {};
    std::memset(text, 'm', c.length);  // 96: a field without its NUL
    EXPECT_EQ(EndRecordText(text), c.kept) << c.length;
    // Building a std::string from the array stops at the first NUL, which shows that the zero byte
    // landed exactly at the kept length.
    EXPECT_EQ(std::string(text), std::string(c.kept, 'm')) << c.length;
  }
}

}  // namespace
}  // namespace jmr

namespace jmr {
namespace {

TEST(EndRecordText, TheCutTo93KeepsCharactersWhole) {
  char text[MDS_FEEDBACK_TEXT] = {};
  std::memset(text, 'm', 92);
  // The cut at 93 lands on 0x82, a continuation byte, so EndRecordText backs up to 92 and drops
  // the euro entirely.
  std::memcpy(text + 92, "\xE2\x82\xAC", 3);  // bytes 92 to 94
  EXPECT_EQ(EndRecordText(text), 92u);
  EXPECT_EQ(std::string(text), std::string(92, 'm'));
}

}  // namespace
}  // namespace jmr
