#include "jmr/shared/java_text.h"

#include <gtest/gtest.h>

#include <string>

namespace jmr {
namespace {

struct Character {
  const char* name;
  std::string bytes;
};

const Character kCharacters[] = {
    {"two bytes", "\xC3\xA9"},               // é
    {"three bytes", "\xE2\x82\xAC"},         // €
    {"four bytes", "\xF0\x9F\x98\x80"},      // 😀
};

// A cut at any byte of a character keeps the text before it and never a
// part of it; what a broken text loses is exactly the broken bytes.
TEST(JavaText, CutsFallOnCharacterBoundariesAtEveryPosition) {
  for (const Character& c : kCharacters) {
    const std::string text = "ab" + c.bytes + "cd";
    for (std::size_t limit = 0; limit <= text.size(); ++limit) {
      const std::size_t cut = CutOnCharacter(text, limit);
      const bool inside = limit > 2 && limit < 2 + c.bytes.size();
      const std::size_t expected = inside ? 2 : std::min(limit, text.size());
      EXPECT_EQ(cut, expected) << c.name << " limit " << limit;
      // A store text cut there by someone else loses the broken bytes.
      EXPECT_EQ(WholeCharacters(text.substr(0, limit)), text.substr(0, expected))
          << c.name << " limit " << limit;
    }
  }
}

TEST(JavaText, WholeCharactersDropsWhatNoCharacterOwns) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", "plain"},
      {"a\x80z", "az"},                          // a stray continuation byte
      {"a\xE2\x82z", "az"},                      // a character cut short in the middle
      {"a\xC0\xAFz", "az"},                      // an overlong form
      {"a\xF5\x80\x80\x80z", "az"},              // beyond U+10FFFF
      {"a\xC0\x80z", "a\xC0\x80z"},              // modified UTF-8's NUL stays
      {"a\xED\xA0\xBD\xED\xB8\x80z", "a\xED\xA0\xBD\xED\xB8\x80z"},  // a surrogate pair stays
  };
  for (const auto& c : cases) EXPECT_EQ(WholeCharacters(c.in), c.out) << c.in;
}

TEST(JavaText, ModifiedUtf8SpellsFourByteCharactersAsSurrogatePairs) {
  // U+1F600 is D83D DE00.
  EXPECT_EQ(ModifiedUtf8("x\xF0\x9F\x98\x80y"), "x\xED\xA0\xBD\xED\xB8\x80y");
  EXPECT_EQ(ModifiedUtf8("\xC3\xA9\xE2\x82\xAC"), "\xC3\xA9\xE2\x82\xAC");
  EXPECT_EQ(JavaText("\xF0\x9F\x98"), "");
}

}  // namespace
}  // namespace jmr
