// The connect's code pages from the communication area's message tokens:
// 9 tokens or more give both, fewer give none, and SQLERRML never takes
// the split past SQLERRMC.
#include "nds/kz4cli/message_tokens.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace nds::kz4cli {
namespace {

constexpr char kSep = '\xFF';

std::string Tokens(std::initializer_list<std::string> tokens, char separator = kSep) {
  std::string text;
  for (const std::string& token : tokens) {
    if (!text.empty()) text.push_back(separator);
    text += token;
  }
  return text;
}

TEST(MessageTokensTest, TheSecondAndNinthTokensAreTheCodePages) {
  const std::string nine = Tokens({"1", "943", "x", "y", "z", "SQL09073", "a", "b", "1208"});
  struct Case {
    const char* what;
    std::string text;
    int16_t sqlerrml;  // -1: the text's length
    std::optional<ConnectCodePages> expected;
  } const cases[] = {
      {"nine tokens", nine, -1, ConnectCodePages{943, 1208}},
      {"ten tokens", nine + kSep + "more", -1, ConnectCodePages{943, 1208}},
      {"NUL separates too", Tokens({"1", "1208", "x", "y", "z", "v", "a", "b", "1208"}, '\0'), -1,
       ConnectCodePages{1208, 1208}},
      {"eight tokens", Tokens({"1", "943", "x", "y", "z", "v", "a", "b"}), -1, std::nullopt},
      {"SQLERRML stops before the ninth", nine, static_cast<int16_t>(nine.size() - 5),
       std::nullopt},
      {"an empty area", "", 0, std::nullopt},
      {"a negative SQLERRML", nine, -7, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::array<char, kMessageTokensSize> sqlerrmc{};
    std::copy(c.text.begin(), c.text.end(), sqlerrmc.begin());
    const int16_t length = c.sqlerrml == -1 ? static_cast<int16_t>(c.text.size()) : c.sqlerrml;
    const auto got = CodePagesOfTokens(sqlerrmc, length);
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (got) {
      EXPECT_EQ(got->database, c.expected->database);
      EXPECT_EQ(got->client, c.expected->client);
    }
  }
}

// A client that reports SQLERRML past SQLERRMC's 70 bytes: the bytes
// after the area are never read as tokens.
TEST(MessageTokensTest, AnSqlerrmlPastTheAreaIsCutToIt) {
  struct Area {
    std::array<char, kMessageTokensSize> sqlerrmc;
    char after[16];
  } area{};
  const std::string text = Tokens({"1", "943", "x", "y", "z", "v", "a"}) + kSep;
  area.sqlerrmc.fill('9');
  std::copy(text.begin(), text.end(), area.sqlerrmc.begin());
  std::fill(std::begin(area.after), std::end(area.after), kSep);  // more separators past it
  EXPECT_FALSE(CodePagesOfTokens(area.sqlerrmc, 86).has_value());
}

}  // namespace
}  // namespace nds::kz4cli
