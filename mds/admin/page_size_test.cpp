#include "mds/admin/page_size.h"

#include <gtest/gtest.h>

#include "spi/feedback_testing.h"
#include "spi/return_codes.h"

namespace {

using mds::admin::RowPageSize;
using spi::testing::FailureLine;

TEST(RowPageSize, RequestedSizeIsAFloorRaisedUntilEnoughRowsFit) {
  struct Case {
    uint32_t requested;
    int32_t rowLen;
    uint32_t want;
  };
  const Case cases[] = {
      {4096, 200, 8192},     // 10 rows in 2040 bytes, 20 in 4088
      {16384, 16, 16384},    // a floor: never lowered
      {32768, 20000, 65536}, // not even one row in half a page
      {0, 16, 4096},         // 0 reads as 4096
      {0, 200, 8192},
      // Each minimum at its edge: 13, 8, 4 and 2 rows.
      {4096, 156, 4096},     {4096, 157, 8192},
      {8192, 511, 8192},     {8192, 512, 16384},
      {16384, 2046, 16384},  {16384, 2047, 32768},
      {32768, 8188, 32768},  {32768, 8189, 65536},
      {4096, 2040, 16384},   // a row of half a page less 8 counts as none
      {4096, 32704, 65536},
      // Other sizes are kept, whatever the row.
      {512, 32704, 512},     {1024, 8, 1024},  {2048, 4000, 2048},  {65536, 8, 65536},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RowPageSize(c.requested, c.rowLen), c.want) << c.requested << " / " << c.rowLen;
  static_assert(RowPageSize(4096, 200) == 8192);
}

// Key lengths are multiples of 8, so key files never get 4096-byte pages.
TEST(KeyPageSize, SmallestPageWhoseHalfHoldsEnoughKeys) {
  struct Case {
    int32_t keyLen;
    uint32_t want;
  };
  const Case cases[] = {
      {3, 4096},  {4, 8192},        // 2040 / 4 = 510, one short of 511
      {8, 8192},  {16, 8192},       // 4088 / 16 = 255
      {24, 16384}, {64, 16384},     // 8184 / 64 = 127
      {72, 32768}, {8192, 32768},
  };
  for (const Case& c : cases) EXPECT_EQ(mds::admin::KeyPageSize(c.keyLen), c.want) << c.keyLen;
}

TEST(RequestedPageSize, SettledOrRefusedWithTheSize) {
  struct Case {
    uint32_t requested;
    uint32_t want;  // 0: refused
  };
  const Case cases[] = {
      {0, 16384},     {40960, 16384}, {65536, 16384}, {0xFFFFFFFF, 16384},  // replaced
      {32768, 32768}, {4096, 4096},   {512, 512},     {1024, 1024},
      {511, 0},       {256, 0},       {1, 0},         {5000, 0},  {32767, 0}, {12288, 0},
  };
  for (const Case& c : cases) {
    MDS_FEEDBACK fb = spi::testing::NewFeedback();
    uint32_t size = c.requested;
    const int32_t rc = mds::admin::SettleRequestedPageSize(&size, &fb);
    if (c.want != 0) {
      EXPECT_EQ(rc, MDS_RET_OK) << c.requested;
      EXPECT_EQ(size, c.want) << c.requested;
      EXPECT_EQ(fb.RCode, 0);
      continue;
    }
    EXPECT_EQ(rc, MDS_RET_IVL_REF) << c.requested;
    EXPECT_EQ(fb.RCode, MDS_RET_IVL_REF);
    EXPECT_EQ(size, c.requested);
    EXPECT_EQ(fb.MdsTxt,
              FailureLine(MDS_RET_IVL_REF, "MDS_INP_TATT pageSize=" + std::to_string(c.requested)));
  }
}

}  // namespace
