// The image descriptor: its tables against values worked out here, its
// constants against their decimal texts, and its open and close with the
// instance's storage mutex, including every failure leaving nothing behind.
#include "mds/convert/img_dsc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "mds/convert/dsm_mag.h"
#include "mds/storage/ctl_dsc.h"
#include "mds/testing/scratch_instance.h"
#include "spi/crt_alloc.h"
#include "spi/feedback.h"
#include "spi/feedback_testing.h"

namespace {

using spi::testing::NewFeedback;
using mds::testing::ScratchInstance;
using mds::testing::ScratchKind;

// Formats a copy of the number's allocLen magnitude bytes as decimal text and puts "-" in front
// for a negative sign. A missing number gives "null" and a formatting failure gives "?", so a bad
// constant fails the expectation with readable text instead of crashing.
std::string Decimal(const VUM_DSMNUM* num) {
  if (num == nullptr) return "null";
  std::vector<uint8_t> copy(num->mag, num->mag + num->allocLen);
  char text[64];
  if (Mds_DsmMagFormat(text, sizeof text, num->allocLen, copy.data(), 0, 0, 0) < 0) return "?";
  return (num->sign < 0 ? "-" : "") + std::string(text);
}

// Each test gets a virtual scratch instance, opened in SetUp. Mds_ImgClose answers OK when no
// descriptor is attached, so TearDown is the same whether a test opened the descriptor, closed it
// already, or never opened it.
class ImgDsc : public ::testing::Test {
 protected:
  // ASSERT stops the test when the instance cannot open and prints the feedback text.
  void SetUp() override { ASSERT_EQ(inst_.Open(&fb_), MDS_RET_OK) << fb_.MdsTxt; }
  void TearDown() override {
    // The descriptor is closed first because Release frees its mutex through the instance
    // (Ssm_MutexFree(ctl, ...)), so the instance must still be open.
    Mds_ImgClose(inst_.ctl(), &fb_);
    inst_.Close(&fb_);
  }

  ScratchInstance inst_{{.kind = ScratchKind::kVirtual}};
  MDS_FEEDBACK fb_ = NewFeedback();
};

// The open writes feedback only on failure, so the warning set beforehand survives a successful
// open. After the first close the image is null, and a second close is a no-op answering OK.
TEST_F(ImgDsc, OpenKeepsAnEarlierWarningAndCloseDetaches) {
  spi::Warn(&fb_, MDS_RET_WARN_NOTFND);  // left by an earlier start step
  ASSERT_EQ(Mds_ImgOpen(inst_.ctl(), &fb_), MDS_RET_OK);
  EXPECT_EQ(fb_.RCode, MDS_RET_WARN);
  EXPECT_EQ(fb_.WCode, MDS_RET_WARN_NOTFND);
  const IMG_DSC* img = inst_.ctl()->image;
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->FMTID, 0x05100090u);
  EXPECT_NE(img->mutex, 0u);
  EXPECT_EQ(Mds_ImgClose(inst_.ctl(), &fb_), MDS_RET_OK);
  EXPECT_EQ(inst_.ctl()->image, nullptr);
  EXPECT_EQ(Mds_ImgClose(inst_.ctl(), &fb_), MDS_RET_OK);  // none: nothing to do
}

TEST_F(ImgDsc, ConstantsHaveTheirDecimalValues) {
  ASSERT_EQ(Mds_ImgOpen(inst_.ctl(), &fb_), MDS_RET_OK);
  const IMG_DSC* img = inst_.ctl()->image;
  EXPECT_EQ(Decimal(img->ten), "10");
  EXPECT_EQ(Decimal(img->five), "5");
  EXPECT_EQ(Decimal(img->int32Limit), "2147483648");
  EXPECT_EQ(Decimal(img->uint32Max), "4294967295");
  EXPECT_EQ(Decimal(img->int64Limit), "9223372036854775808");
  EXPECT_EQ(Decimal(img->uint64Max), "18446744073709551615");
  // Allocation is (4 * digits + 7) / 8 bytes: 20 digits give 10 bytes and 10 digits give 5. Only 8
  // and 4 of them are used.
  EXPECT_EQ(img->uint64Max->usedLen, 8);
  EXPECT_EQ(img->int32Limit->usedLen, 4);
}

// power steps through 10^0 .. 10^19, and each table is checked only over its own index range.
TEST_F(ImgDsc, Tables) {
  ASSERT_EQ(Mds_ImgOpen(inst_.ctl(), &fb_), MDS_RET_OK);
  const IMG_DSC* img = inst_.ctl()->image;
  uint64_t power = 1;
  for (int n = 0; n <= 19; ++n) {
    if (n <= 18) {
      EXPECT_EQ(img->pow10[n], power) << n;
      // limits64[n] is INT64_MAX / 10^n, so n = 18 gives 9 (checked below).
      EXPECT_EQ(img->limits64[n], static_cast<int64_t>(INT64_MAX / power)) << n;
    }
    EXPECT_EQ(img->nines64[n], n == 19 ? 9999999999999999999ull : power - 1) << n;
    if (n <= 9) {
      EXPECT_EQ(img->nines32[n], static_cast<int32_t>(power - 1)) << n;
    }
    power *= 10;
  }
  EXPECT_EQ(img->limits64[18], 9);
  // 10^10 - 1 does not fit an int32_t, so the last entry holds INT32_MAX.
  EXPECT_EQ(img->nines32[10], INT32_MAX);
  // strtof and strtod round correctly, so each table literal must round to the same value.
  // "0.5e-n" makes halves[0] = 0.5.
  for (int n = 0; n <= 38; ++n) {
    char text[16];
    std::snprintf(text, sizeof text, "1e%d", n);
    EXPECT_EQ(img->pow10f[n], std::strtof(text, nullptr)) << n;
    std::snprintf(text, sizeof text, "0.5e-%d", n);
    EXPECT_EQ(img->halves[n], std::strtod(text, nullptr)) << n;
  }
  // The Max tables are checked only where they differ from Min.
  const std::vector<uint8_t> want31 = {21, 47, 48, 36, 48, 0, 0, 0};
  EXPECT_EQ(std::vector<uint8_t>(img->b100Int32Min, img->b100Int32Min + 8), want31);
  EXPECT_EQ(img->b100Int32Max[4], 47);
  const std::vector<uint8_t> right63 = {9, 22, 33, 72, 3, 68, 54, 77, 58, 8, 0, 0};
  const std::vector<uint8_t> left63 = {92, 23, 37, 20, 36, 85, 47, 75, 80, 80, 0, 0};
  EXPECT_EQ(std::vector<uint8_t>(img->b100Int64MinRight, img->b100Int64MinRight + 12), right63);
  EXPECT_EQ(std::vector<uint8_t>(img->b100Int64MinLeft, img->b100Int64MinLeft + 12), left63);
  EXPECT_EQ(img->b100Int64MaxRight[9], 7);
  EXPECT_EQ(img->b100Int64MaxLeft[8], 80);
  EXPECT_EQ(img->b100Int64MaxLeft[9], 70);

  // Bytes for 10^p - 1: p = 3 gives floor(9.97 / 8) + 1 = 2, and 999 needs 10 bits, which is 2
  // bytes. Entries 145 .. 147 are 0 in both tables.
  for (int p = 0; p < 148; ++p) {
    const int want = p < 145 ? static_cast<int>(std::floor(p * std::log2(10.0L) / 8)) + 1 : 0;
    EXPECT_EQ(img->magLen[p], want) << p;
    EXPECT_EQ(img->signedMagLen[p], p < 145 ? want + 1 : 0) << p;
  }
  EXPECT_EQ(img->magLen[38], 16);  // 10^38 - 1 fits 16 bytes; 10^39 - 1 does not
  EXPECT_EQ(img->magLen[39], 17);

  // For 100 .. 103 the tens count 10 fills the high half (0xA0 .. 0xA3).
  for (int n = 0; n < 104; ++n) {
    EXPECT_EQ(img->identity[n], n);
    EXPECT_EQ(img->packedDigits[n], (n / 10) * 16 + n % 10) << n;
  }
  EXPECT_EQ(img->packedDigits[45], 0x45);
  // Every fill table is checked over its full 256 entries, and zeros64 over its 64.
  for (int c = 0; c < 256; ++c) {
    EXPECT_EQ(img->cleanChars[c], c == 0 || c == 0x0C || c == 0x0D ? 0x20 : c) << c;
    EXPECT_EQ(img->zeros256[c], 0);
    EXPECT_EQ(img->blanks[c], ' ');
    EXPECT_EQ(img->atSigns[c], 0x40);
    EXPECT_EQ(img->blanks2[c], ' ');
    EXPECT_EQ(img->zeroDigits[c], '0');
    if (c < 64) {
      EXPECT_EQ(img->zeros64[c], 0);
    }
  }
}

// Each allocation of the open (the block, its mutex, then the six
// numbers) fails in turn: 800 with the item (the mutex's the storage
// code), nothing left on the instance, the mutex freed.
TEST_F(ImgDsc, AllocationFailuresLeaveNothing) {
  // These are static so the captureless hook lambda can read and count them.
  static int failAt;
  static int calls;
  // The open allocates in this order: the block (1), the mutex (2), then the six numbers (3 .. 8).
  // Each pass fails exactly one of them.
  for (failAt = 1; failAt <= 8; ++failAt) {
    calls = 0;
    MDS_FEEDBACK fb = NewFeedback();
    // A failed mutex allocation answers the storage code, not 800.
    const bool mutex = failAt == 2;
    {
      // The hook is in force only inside this block, so Release's frees and the later open
      // allocate normally.
      spi::CrtAllocHookGuard guard([](std::size_t size) -> void* {
        return ++calls == failAt ? nullptr : std::malloc(size);
      });
      EXPECT_EQ(Mds_ImgOpen(inst_.ctl(), &fb), mutex ? MDS_RET_SSM_MTXACQ : MDS_RET_SYS_MALLOC)
          << failAt;
    }
    EXPECT_STREQ(fb.MdsTxt, failAt == 1 ? "MDS_RET_SYS_MALLOC(800)  CRT malloc (IMG_DSC)"
                            : mutex     ? "MDS_RET_SSM_MTXACQ(1019)  ENV mutex_alloc"
                                        : "MDS_RET_SYS_MALLOC(800)  CRT malloc (VUM_DSMNUM)")
        << failAt;
    // Every failure detaches the image, so the next pass opens on a bare instance.
    EXPECT_EQ(inst_.ctl()->image, nullptr) << failAt;
  }
  // With memory again the open succeeds on the same instance.
  EXPECT_EQ(Mds_ImgOpen(inst_.ctl(), &fb_), MDS_RET_OK);
}

// The default scratch instance has no open environment, so the mutex allocation fails. The open
// reports that code itself, because the storage layer leaves RCode to its caller.
TEST(ImgDscStorage, MutexFailureEndsTheOpenWithTheStorageCode) {
  ScratchInstance inst;  // its environment is not open: no mutex to be had
  MDS_FEEDBACK fb = NewFeedback();
  EXPECT_EQ(Mds_ImgOpen(inst.ctl(), &fb), MDS_RET_SSM_MTXACQ);
  EXPECT_EQ(fb.RCode, MDS_RET_SSM_MTXACQ);
  EXPECT_STREQ(fb.MdsTxt, "MDS_RET_SSM_MTXACQ(1019)  ENV mutex_alloc");
  EXPECT_EQ(inst.ctl()->image, nullptr);
}

// A feedback record whose FMTID is 0, or a null one, is refused with MDS_RET_IVL_EHR before
// anything is allocated or attached. Close refuses it the same way.
TEST(ImgDscStorage, FeedbackRecordIsChecked) {
  ScratchInstance inst;
  MDS_FEEDBACK fb = NewFeedback();
  fb.FMTID = 0;
  EXPECT_EQ(Mds_ImgOpen(inst.ctl(), &fb), MDS_RET_IVL_EHR);
  EXPECT_EQ(Mds_ImgOpen(inst.ctl(), nullptr), MDS_RET_IVL_EHR);
  EXPECT_EQ(Mds_ImgClose(inst.ctl(), nullptr), MDS_RET_IVL_EHR);
  EXPECT_EQ(inst.ctl()->image, nullptr);
}

}  // namespace
