#include "mds/directory/dir_answers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>

#include "spi/feedback_testing.h"
#include "spi/return_codes.h"

namespace mds::directory {
namespace {

using storage::DbAnswer;
using storage::Outcome;

// The answer of every record operation to each kind of storage result.
// The library's codes are stand-ins: only the outcome decides.
TEST(DirAnswers, EachAccessMapsEachOutcome) {
  struct Case {
    const char* what;
    DirAccess access;
    Outcome outcome;
    int32_t rc;     // the result
    int32_t wcode;  // with result 1
    bool recorded;  // the library's code and text are in ICode and IntTxt
  };
  constexpr int32_t kWarn = MDS_RET_WARN;
  const Case cases[] = {
      {"get ok", DirAccess::kGet, Outcome::kOk, 0, 0, false},
      {"get missing", DirAccess::kGet, Outcome::kNotFound, kWarn, MDS_RET_WARN_NOTFND, false},
      {"get deadlock", DirAccess::kGet, Outcome::kDeadlock, kWarn, MDS_RET_WARN_SSM_RESP, true},
      {"get refused", DirAccess::kGet, Outcome::kNotGranted, kWarn, MDS_RET_WARN_SSM_RESP, true},
      {"get failed", DirAccess::kGet, Outcome::kFailed, MDS_RET_SSM_DBFGET, 0, true},
      {"get too small", DirAccess::kGet, Outcome::kBufferSmall, MDS_RET_SSM_DBFGET, 0, true},
      {"required get missing", DirAccess::kGetRequired, Outcome::kNotFound, MDS_RET_DIRGDEF, 0,
       false},
      {"required get refused", DirAccess::kGetRequired, Outcome::kNotGranted, kWarn,
       MDS_RET_WARN_SSM_RESP, true},
      {"required get failed", DirAccess::kGetRequired, Outcome::kFailed, MDS_RET_SSM_DBFGET, 0,
       true},
      {"cursor open failed", DirAccess::kCursorOpen, Outcome::kFailed, MDS_RET_SSM_DBFCSRO, 0,
       true},
      {"cursor get at the end", DirAccess::kCursorGet, Outcome::kNotFound, kWarn,
       MDS_RET_WARN_NOTFND, false},
      {"cursor get refused", DirAccess::kCursorGet, Outcome::kNotGranted, kWarn,
       MDS_RET_WARN_SSM_RESP, true},
      {"cursor get failed", DirAccess::kCursorGet, Outcome::kFailed, MDS_RET_SSM_DBFCSRG, 0, true},
      {"put deadlock", DirAccess::kPut, Outcome::kDeadlock, kWarn, MDS_RET_WARN_SSM_RESP, true},
      {"put of an existing key", DirAccess::kPut, Outcome::kKeyExists, MDS_RET_SSM_DBFPUT, 0, true},
      {"put failed", DirAccess::kPut, Outcome::kFailed, MDS_RET_SSM_DBFPUT, 0, true},
      {"delete missing", DirAccess::kDelete, Outcome::kNotFound, 0, 0, false},
      {"delete refused", DirAccess::kDelete, Outcome::kNotGranted, kWarn, MDS_RET_WARN_SSM_RESP,
       true},
      {"delete failed", DirAccess::kDelete, Outcome::kFailed, MDS_RET_SSM_DBFDEL, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MDS_FEEDBACK fb = spi::testing::NewFeedback();
    const int code = c.outcome == Outcome::kOk ? 0 : EIO;
    EXPECT_EQ(AnswerOf(DbAnswer{c.outcome, code}, c.access, &fb, "ITEM"), c.rc);
    EXPECT_EQ(fb.RCode, c.rc);
    EXPECT_EQ(fb.WCode, c.wcode);
    EXPECT_EQ(fb.ICode, c.recorded ? EIO : 0);
    if (c.recorded) {
      EXPECT_THAT(fb.IntTxt, ::testing::StartsWith("SRet="));
    }
    if (c.rc > 1) {
      EXPECT_THAT(fb.MdsTxt, ::testing::HasSubstr("(ITEM)"));
    }
  }
}

}  // namespace
}  // namespace mds::directory
