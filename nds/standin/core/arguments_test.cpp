// Bad input to a client call gets the client's record: a null text, a
// negative length, a text longer than the call takes; nothing is read past
// the largest length.
#include "nds/standin/core/arguments.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "nds/standin/core/testing/test_profile.h"

namespace nds::standin::testing {
namespace {

TEST(TextArgument, TakesGoodTextsAndRefusesBadOnesWithTheClientsRecord) {
  const ClientProfile& p = TestProfile();
  DiagList out;
  EXPECT_EQ(TextArgument(p, "abc", -3, 8, "user", out), "abc");
  EXPECT_EQ(TextArgument(p, "abcdef", 2, 8, "user", out), "ab");
  EXPECT_EQ(TextArgument(p, nullptr, 0, 8, "user", out), "");
  EXPECT_TRUE(out.records().empty());

  EXPECT_FALSE(TextArgument(p, nullptr, 3, 8, "user", out));
  EXPECT_FALSE(TextArgument(p, "abc", -1, 8, "user", out));
  EXPECT_FALSE(TextArgument(p, "abc", -9, 8, "user", out));
  EXPECT_FALSE(TextArgument(p, "abcdefghi", -3, 8, "user", out));
  EXPECT_FALSE(TextArgument(p, "abcdefghi", 9, 8, "user", out));
  ASSERT_EQ(out.records().size(), 5u);
  for (const DiagRecord& r : out.records()) {
    EXPECT_EQ(r.native, kBadArgument);
    EXPECT_EQ(r.message, "Invalid argument: user");
  }
}

TEST(TextArgument, AnUnterminatedTextIsReadNoFurtherThanTheLargestLengthAndOne) {
  // Eight bytes without a terminator, right before a page that cannot be
  // read: a scan past them would fault.
  const long page = sysconf(_SC_PAGESIZE);
  auto* pages = static_cast<char*>(
      mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(pages, MAP_FAILED);
  ASSERT_EQ(mprotect(pages + page, page, PROT_NONE), 0);
  char* text = pages + page - 8;
  std::memset(text, 'x', 8);
  DiagList out;
  EXPECT_FALSE(TextArgument(TestProfile(), text, -3, 7, "target", out));
  EXPECT_EQ(out.records().size(), 1u);
  munmap(pages, 2 * page);
}

}  // namespace
}  // namespace nds::standin::testing
