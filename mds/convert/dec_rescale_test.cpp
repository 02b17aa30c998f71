// Rescaling: cut digits answer the truncation warning, a value too long for
// the precision answers 441 with no warning beside it, zero is untouched.
#include "mds/convert/dec_rescale.h"

#include <gtest/gtest.h>

#include <string>

#include "mds/convert/dsm_testing.h"
#include "spi/feedback.h"

namespace {

using namespace mds::convert;
using namespace mds::convert::testing;

TEST(DecRescale, Cases) {
  const struct {
    const char* x;  // hex
    int digits, scale, precision, target;
    int32_t rc;
    const char* result;  // hex, or the detail of a failure
  } cases[] = {
      {"4e2", 4, 2, 4, 2, 0, "4e2"},           // 12.50 stays
      {"4e2", 4, 2, 5, 3, 0, "30d4"},          // 12.500
      {"4e2", 4, 2, 3, 1, 0, "7d"},            // 12.5: the cut digit is 0
      {"4e8", 4, 2, 3, 1, 1, "7d"},            // 12.56 -> 12.5, warning
      {"-4e8", 4, 2, 3, 1, 1, "-7d"},
      {"-4e8", 4, 2, 2, 0, 1, "-c"},
      {"1", 1, 3, 5, 0, 1, "0"},               // -0.001 -> 0: sign +1
      {"-1", 1, 3, 5, 0, 1, "0"},
      {"1", 1, 40, 5, 0, 1, "0"},              // more than a limb of digits cut
      {"56bc75e2d63100001", 21, 20, 21, 0, 1, "1"},  // the cut 1 lies in the first limb's part
      {"4e2", 4, 2, 3, 2, 441, "TooManyDigits=4"},
      {"4e8", 4, 2, 2, 1, 441, "TooManyDigits=3"},  // 441 wins over the cut
      {"7b", 3, 0, 40, 37, 0, "39d596216bfe00a4375563ee000000000"},
      {"0", 1, 0, 1, 5, 0, "0"},               // zero: no check at all
      {"5", 1, 0, 1, -1, 1, "0"},              // negative target scale
      {"64", 3, 0, 1, -2, 0, "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.x) + " s=" + std::to_string(c.scale) + " p=" +
                 std::to_string(c.precision) + " t=" + std::to_string(c.target));
    TestNum x(c.x);
    const std::string before = ToHex(x.get());
    MDS_FEEDBACK fb = NewFeedback();
    VUM_DSMNUM* out = nullptr;
    const int32_t rc = Mds_DecRescale(nullptr, x.get(), &out, static_cast<int16_t>(c.digits),
                                      static_cast<int16_t>(c.scale), static_cast<int16_t>(c.precision),
                                      static_cast<int16_t>(c.target), 0, &fb);
    HeapNum owned = Own(out);
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(fb.RCode, c.rc);
    EXPECT_EQ(ToHex(x.get()), before);
    if (c.rc > 1) {
      EXPECT_EQ(out, nullptr);
      EXPECT_EQ(fb.WCode, 0);
      EXPECT_EQ(std::string(fb.MdsTxt), std::string("MDS_RET_IMGSDVALBND(441)  Signed Decimal bounds (") + c.result + ")");
      continue;
    }
    EXPECT_EQ(ToHex(out), c.result);
    EXPECT_NE(out, x.get());
    EXPECT_EQ(fb.WCode, c.rc == 1 ? MDS_RET_WARN_SDTRUNC : 0);
    if (c.rc == 1) {
      EXPECT_STREQ(fb.MdsTxt, "MDS_RET_WARN(1)  Request succeeded with warning");
      EXPECT_STREQ(fb.MdsWrn, "MDS_RET_WARN_SDTRUNC(3)  Signed Decimal Truncation");
    }

    // The caller-built form, over its own operand.
    TestNum y(c.x, 20);
    MDS_FEEDBACK fb2 = NewFeedback();
    EXPECT_EQ(DecRescaleTo(*y, y.get(), c.digits, c.scale, c.precision, c.target, &fb2), c.rc);
    EXPECT_EQ(ToHex(y.get()), c.result);
  }
}

// An earlier warning in the record does not stay beside the 441.
TEST(DecRescale, FailureClearsAnEarlierWarning) {
  MDS_FEEDBACK fb = NewFeedback();
  spi::Warn(&fb, MDS_RET_WARN_SDTRUNC);
  TestNum x("4e8");
  TestNum out("0", 8);
  EXPECT_EQ(DecRescaleTo(*x, out.get(), 4, 2, 2, 1, &fb), MDS_RET_IMGSDVALBND);
  EXPECT_EQ(fb.WCode, 0);
  EXPECT_EQ(fb.RCode, MDS_RET_IMGSDVALBND);
  EXPECT_EQ(ToHex(out.get()), "0");
}

TEST(DecRescale, ResultLongerThanTheNumberLength) {
  TestNum x("1");
  MDS_FEEDBACK fb = NewFeedback();
  VUM_DSMNUM* out = nullptr;
  EXPECT_EQ(Mds_DecRescale(nullptr, x.get(), &out, 1, 0, 32767, 32766, 0, &fb), MDS_RET_OK);
  HeapNum owned = Own(out);
  EXPECT_EQ(out->usedLen, 13606);  // 10^32766
  TestNum small("1", 3);
  EXPECT_EQ(DecRescaleTo(*small, small.get(), 1, 0, 20, 19, &fb), MDS_RET_IMGSMVALBND);
  EXPECT_EQ(ToHex(small.get()), "1");
}

}  // namespace
