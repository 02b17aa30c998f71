/*
 * Tests of the operating-system queries and of Eos_GetCwd's outcomes: a copy that fits, a buffer
 * too short or absent, a failing system call, and a call made before the process clock exists. The
 * fixture creates the clock, records the directory the standard library reports for comparison,
 * and resets the clock afterwards.
 */
#include "spi/os_services.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "spi/feedback_testing.h"
#include "spi/process_clock.h"

namespace {

using spi::testing::StaleFeedback;

TEST(OsQueries, FixedAnswers) {
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Eos_Query1(), 1);
    EXPECT_EQ(Eos_Query2(), 0);
  }
}

class GetCwdTest : public testing::Test {
 protected:
  void SetUp() override {
    MDS_FEEDBACK fb = StaleFeedback();
    EOS_DSC* eos = nullptr;
    // Eos_GetCwd answers 10 while no clock block exists, so each fixture test needs the block
    // first.
    ASSERT_EQ(Eos_Create(&eos, &fb), 0);
    cwd_ = std::filesystem::current_path().string();
  }
  void TearDown() override { spi::ResetProcessClockForTesting(); }

  std::string cwd_;
};

TEST_F(GetCwdTest, ExactRoomAndOneByteShort) {
  const auto exact = static_cast<int32_t>(cwd_.size() + 1);
  // Eight spare '*' bytes show where the copy stops: exactly `exact` bytes are written, the
  // terminator included.
  std::string buf(cwd_.size() + 8, '*');

  MDS_FEEDBACK fb = StaleFeedback();
  EXPECT_EQ(Eos_GetCwd(buf.data(), exact, &fb, 0), 0);
  EXPECT_EQ(fb.RCode, 0);
  EXPECT_STREQ(buf.c_str(), cwd_.c_str());
  EXPECT_EQ(buf[exact], '*');

  buf.assign(cwd_.size() + 8, '*');
  fb = StaleFeedback();
  // One byte short of path plus terminator gives 803, and the message names the size that would
  // have fitted.
  EXPECT_EQ(Eos_GetCwd(buf.data(), exact - 1, &fb, 0), 803);
  EXPECT_EQ(fb.RCode, 803);
  EXPECT_EQ(std::string(fb.MdsTxt), "MDS_RET_EOS_BUFOVRFLW(803)  KyoEos Buffer Too Small "
                                    "(W32 GetCwd ReqSize=" + std::to_string(exact) + ")");
  EXPECT_EQ(buf, std::string(cwd_.size() + 8, '*')) << "a short buffer is left alone";

  // A null buffer and a negative length take the same 803 path. The record is reused here without
  // being refreshed.
  EXPECT_EQ(Eos_GetCwd(nullptr, 0, &fb, 0), 803);
  EXPECT_EQ(Eos_GetCwd(buf.data(), -5, &fb, 0), 803);
}

TEST_F(GetCwdTest, SystemFailureCarriesItsErrorNumber) {
  // The replacement is restored right after the one call, before any expectation, so later tests
  // use the real getcwd.
  const spi::GetcwdFn previous = spi::SetGetcwdForTesting([](char*, std::size_t) -> char* {
    errno = ENOENT;
    return nullptr;
  });
  char buf[256];
  MDS_FEEDBACK fb = StaleFeedback();
  EXPECT_EQ(Eos_GetCwd(buf, sizeof buf, &fb, 0), 802);
  spi::SetGetcwdForTesting(previous);
  EXPECT_EQ(fb.RCode, 802);
  EXPECT_STREQ(fb.MdsTxt, "MDS_RET_EOS_FUNCERR(802)  KyoEos OpSys Error (W32 GetCwd=2)");
}

TEST(GetCwdWithoutClock, RequiredHandleMissing) {
  // This test has no fixture. The reset ensures that no block left by an earlier test is present.
  spi::ResetProcessClockForTesting();
  char buf[256] = "untouched";
  MDS_FEEDBACK fb = StaleFeedback();
  EXPECT_EQ(Eos_GetCwd(buf, sizeof buf, &fb, 0), 10);
  EXPECT_EQ(fb.RCode, 10);
  EXPECT_STREQ(buf, "untouched");
}

}  // namespace
