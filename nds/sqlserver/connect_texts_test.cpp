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
      // Values that could end early or add an attribute are braced.
      {"DSN=pg", "kyo", "p;w}d=x", "DSN=pg;UID=kyo;PWD={p;w}}d=x};"},
      {"DSN=pg", "kyo", "a{b", "DSN=pg;UID=kyo;PWD={a{b};"},
      {"DSN=pg", "x;UID=evil", "", "DSN=pg;UID={x;UID=evil};PWD=;"},
      {"DSN=pg", " lead", "trail ", "DSN=pg;UID={ lead};PWD={trail };"},
      // Ordinary texts, '=' and inner blanks included, go in as written.
      {"DSN=pg", "a b", "x=y", "DSN=pg;UID=a b;PWD=x=y;"},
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

TEST(ConnectTexts, TheLongestStringFits) {
  ConnectTexts texts;
  std::memset(texts.cstr, 'c', 32);
  std::memset(texts.uid, '}', 30);
  std::memset(texts.pwd, '}', 30);
  ASSERT_TRUE(texts.BuildSent());
  EXPECT_EQ(std::strlen(texts.sent), 167u);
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
