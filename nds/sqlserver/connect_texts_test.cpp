#include "nds/sqlserver/connect_texts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>

namespace nds::sqlserver {
namespace {

TEST(ConnectTexts, BuildsTheStringSent) {
  struct Case {
    const char* cstr;
    const char* uid;
    const char* pwd;
    const char* sent;
  };
  const Case kCases[] = {
      {"DSN=lite", "scott", "tiger", "DSN=lite;UID=scott;PWD=tiger;"},
      // A connect string that ends in ';' keeps it: two stand together.
      {"DSN=lite;", "scott", "tiger", "DSN=lite;;UID=scott;PWD=tiger;"},
      // No user and password: the keys stay, empty.
      {"DSN=lite", "", "", "DSN=lite;UID=;PWD=;"},
      // Outer blanks of either kind are braced, so the driver keeps them.
      {"DSN=pg", " lead", "trail ", "DSN=pg;UID={ lead};PWD={trail };"},
      {"DSN=pg", "\tlead", "trail\t", "DSN=pg;UID={\tlead};PWD={trail\t};"},
      // Ordinary texts, '=' and inner blanks included, go in as written.
      {"DSN=pg", "a b", "x=y", "DSN=pg;UID=a b;PWD=x=y;"},
      {"DSN=pg", "a\tb", "x y", "DSN=pg;UID=a\tb;PWD=x y;"},
  };
  for (const Case& c : kCases) {
    ConnectTexts texts;
    std::strcpy(texts.cstr, c.cstr);
    std::strcpy(texts.uid, c.uid);
    std::strcpy(texts.pwd, c.pwd);
    ASSERT_TRUE(texts.BuildSent());
    EXPECT_STREQ(texts.sent, c.sent) << c.uid << " / " << c.pwd;
  }
}

// A user or password that could add an attribute is never built into the
// string, braced or not.
TEST(ConnectTexts, BuildsNothingFromAValueThatCouldAddAnAttribute) {
  for (const char* value : {"p;w", "a{b", "x}", "x;UID=evil", ";"}) {
    for (const bool asUser : {true, false}) {
      ConnectTexts texts;
      std::strcpy(texts.cstr, "DSN=pg");
      std::strcpy(asUser ? texts.uid : texts.pwd, value);
      EXPECT_FALSE(Sendable(value));
      EXPECT_FALSE(texts.BuildSent()) << value;
      EXPECT_STREQ(texts.sent, "");
    }
  }
}

TEST(ConnectTexts, TheLongestStringFits) {
  ConnectTexts texts;
  std::memset(texts.cstr, 'c', 32);
  std::memset(texts.uid, ' ', 30);
  std::memset(texts.pwd, ' ', 30);
  ASSERT_TRUE(texts.BuildSent());
  EXPECT_EQ(std::strlen(texts.sent), 107u);
  EXPECT_LT(std::strlen(texts.sent), ConnectTexts::kSentCapacity);
}

TEST(ConnectTexts, IsWipedWhenItGoes) {
  alignas(ConnectTexts) unsigned char storage[sizeof(ConnectTexts)];
  auto* texts = new (storage) ConnectTexts;
  std::strcpy(texts->cstr, "DSN=lite");
  std::strcpy(texts->uid, "scott");
  std::strcpy(texts->pwd, "tiger");
  ASSERT_TRUE(texts->BuildSent());
  std::strcpy(reinterpret_cast<char*>(texts->completed), "DSN=lite;PWD=tiger");
  texts->~ConnectTexts();
  for (std::size_t i = 0; i < sizeof storage; ++i) ASSERT_EQ(storage[i], 0) << "byte " << i;
}

}  // namespace
}  // namespace nds::sqlserver
