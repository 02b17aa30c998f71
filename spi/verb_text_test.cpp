/*
 * Checks VerbText's quoting, the width of its marker digits, growth past the first buffer, that a
 * failed growth sticks, and the size and zero padding of StoreText's copies.
 */
#include "spi/verb_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "spi/crt_alloc_testing.h"

namespace {

using spi::VerbText;

TEST(VerbText, QuotesNamesAndDoublesEmbeddedQuotes) {
  struct Case {
    std::string name;
    std::string want;
  };
  // The last case shows that a NUL inside a name is copied through, because the view carries its
  // length.
  const Case cases[] = {
      {"A", R"("A")"},
      {"", R"("")"},
      {"my col", R"("my col")"},
      {R"(a"b)", R"("a""b")"},
      {R"(")", R"("""")"},
      {R"("x")", R"("""x""")"},
      {std::string("a\0b", 3), std::string("\"a\0b\"", 5)},
  };
  for (const Case& c : cases) {
    VerbText w;
    ASSERT_TRUE(w.Init());
    w.AppendName(c.name);
    EXPECT_EQ(w.view(), c.want) << c.name;
  }
}

TEST(VerbText, MarkersHaveAtLeastFourDigits) {
  VerbText w;
  ASSERT_TRUE(w.Init());
  w.AppendMarker(':', 'H', 3);
  w.Append(',');
  w.AppendMarker('@', 'P', 1024);
  w.Append(',');
  w.AppendMarker('?', 'R', 65535);
  EXPECT_EQ(w.view(), ":H0003,@P1024,?R65535");
}

TEST(VerbText, GrowsPastTheFirstBufferAndKeepsItsText) {
  VerbText w;
  ASSERT_TRUE(w.Init());
  const std::string quotes(255, '"');
  std::string want;
  // Each name of 255 quotes becomes 512 characters, so the loop stops after 1025 names (524800
  // characters). That forces growth from 262144 to 524288 and then to 1048576.
  while (want.size() <= 2 * VerbText::kInitialCapacity) {
    w.AppendName(quotes);
    want += '"' + std::string(510, '"') + '"';
  }
  EXPECT_FALSE(w.failed());
  EXPECT_EQ(w.view(), want);
}

TEST(VerbText, FailedGrowthIsSticky) {
  VerbText w;
  ASSERT_TRUE(w.Init());
  w.Append("abc");
  // Three bytes are already used, so appending kInitialCapacity more must grow the buffer, and
  // that growth runs while the FailingCHeap guard is alive.
  const std::string big(VerbText::kInitialCapacity, 'x');
  {
    spi::testing::FailingCHeap heap(1);
    w.Append(big);
  }
  EXPECT_TRUE(w.failed());
  w.Append("def");  // the heap is back, but the text is already incomplete
  EXPECT_TRUE(w.failed());
  EXPECT_EQ(w.view(), "abc");
}

TEST(VerbText, StoredTextIsRoundedToEightWithZeroBehind) {
  struct Case {
    std::size_t length, room, size;
  };
  // The size is length plus NUL plus room, rounded up: 0 gives 1 and then 8, 8 gives 9 and then
  // 16, and 25 with 128 gives 154 and then 160.
  for (const Case& c : {Case{0, 0, 8}, Case{7, 0, 8}, Case{8, 0, 16}, Case{25, 128, 160}}) {
    EXPECT_EQ(spi::StoredTextSize(c.length, c.room), c.size);
    const std::string text(c.length, 'q');
    char* stored = spi::StoreText(text, c.room);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(std::string(stored), text);
    for (std::size_t i = c.length; i < c.size; ++i) EXPECT_EQ(stored[i], '\0') << i;
    std::free(stored);
  }
}

}  // namespace
