#include "jmr/shared/block_gate.h"

#include <gtest/gtest.h>

namespace jmr {
namespace {

// Shared entries beside each other, never beside a native that holds the
// word alone, and none once a release has closed it.
TEST(BlockGate, SharedEntriesExcludeTheLoneHolderAndTheClose) {
  uint32_t word = JMR_BUSY_IDLE;
  EXPECT_TRUE(TryEnterShared(&word));
  EXPECT_TRUE(TryEnterShared(&word));
  EXPECT_TRUE(IsHeld(&word));
  EXPECT_FALSE(TryEnter(&word)) << "alone while others are in";
  LeaveShared(&word);
  EXPECT_TRUE(IsHeld(&word)) << "one is still in";
  EXPECT_FALSE(TryEnter(&word));
  LeaveShared(&word);
  EXPECT_FALSE(IsHeld(&word));

  EXPECT_TRUE(TryEnter(&word));
  EXPECT_FALSE(TryEnterShared(&word)) << "beside the lone holder";
  Leave(&word);

  EXPECT_TRUE(TryEnterShared(&word));
  word |= JMR_BUSY_CLOSING;  // a release closed it meanwhile
  EXPECT_FALSE(TryEnterShared(&word));
  LeaveShared(&word);
  EXPECT_FALSE(IsHeld(&word)) << "the release's wait ends";
  EXPECT_EQ(word, JMR_BUSY_CLOSING);
}

TEST(BlockGate, LeavingAPairReleasesASharedFirstWordAsShared) {
  uint32_t first = JMR_BUSY_IDLE;
  uint32_t second = JMR_BUSY_IDLE;
  ASSERT_TRUE(TryEnterShared(&first));
  ASSERT_TRUE(TryEnterShared(&first));
  ASSERT_TRUE(TryEnter(&second));
  Leave(BusyWords{&first, &second, true});
  EXPECT_EQ(first, JMR_BUSY_SHARED);
  EXPECT_EQ(second, JMR_BUSY_IDLE);
}

}  // namespace
}  // namespace jmr
