#include "mds/storage/db_error.h"

#include <db.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "mds/storage/storage.h"
#include "mds/testing/scratch_instance.h"
#include "spi/return_codes.h"

namespace mds::storage {
namespace {

using namespace mds::testing;

TEST(SetDbError, RecordsTheCodeAndTheLibrarysOwnText) {
  const int codes[] = {DB_LOCK_DEADLOCK, DB_LOCK_NOTGRANTED, DB_NOTFOUND, ENOSPC, EINVAL};
  for (const int code : codes) {
    SCOPED_TRACE(code);
    MDS_FEEDBACK fb = NewFeedback();
    Ssm_SetDbError(code, &fb);
    EXPECT_EQ(fb.ICode, code);
    const std::string want = "SRet=" + std::to_string(code) + " " + db_strerror(code);
    EXPECT_EQ(std::string(fb.IntTxt), want.substr(0, 95));
    EXPECT_EQ(fb.RCode, 0);
  }
}

TEST(DbAnswer, OutcomesAreNamedBySymbol) {
  struct Case {
    int code;
    Outcome outcome;
  };
  const Case cases[] = {
      {0, Outcome::kOk},
      {DB_NOTFOUND, Outcome::kNotFound},
      {DB_KEYEMPTY, Outcome::kNotFound},
      {DB_KEYEXIST, Outcome::kKeyExists},
      {DB_LOCK_DEADLOCK, Outcome::kDeadlock},
      {DB_LOCK_NOTGRANTED, Outcome::kNotGranted},
      {DB_BUFFER_SMALL, Outcome::kBufferSmall},
      {EINVAL, Outcome::kFailed},
      {DB_RUNRECOVERY, Outcome::kFailed},
  };
  for (const Case& c : cases) {
    const DbAnswer a = AnswerOf(c.code);
    EXPECT_EQ(a.outcome, c.outcome) << c.code;
    EXPECT_EQ(a.code, c.code);
    EXPECT_EQ(a.lockConflict(),
              c.outcome == Outcome::kDeadlock || c.outcome == Outcome::kNotGranted);
  }
}

TEST(FirstFailure, KeepsTheFirstOfSeveralFailedSteps) {
  MDS_FEEDBACK fb = NewFeedback();
  FirstFailure failures;
  failures.Note(&fb, MDS_RET_SSM_CHKPNT, ENOSPC);
  failures.Note(&fb, MDS_RET_SSM_ENVCLS, EINVAL);
  failures.NoteCode(&fb, MDS_RET_SSM_MTXREL);
  EXPECT_EQ(failures.code(), MDS_RET_SSM_CHKPNT);
  EXPECT_EQ(fb.RCode, MDS_RET_SSM_CHKPNT);
  EXPECT_EQ(fb.ICode, ENOSPC);

  // After a failure reported elsewhere, nothing more is written.
  MDS_FEEDBACK quiet = NewFeedback();
  FirstFailure reported(MDS_RET_IVL_URIFMT);
  reported.Note(&quiet, MDS_RET_SSM_ENVCLS, EINVAL);
  EXPECT_EQ(reported.code(), MDS_RET_IVL_URIFMT);
  EXPECT_EQ(quiet.RCode, 0);
  EXPECT_EQ(quiet.ICode, 0);
}

}  // namespace
}  // namespace mds::storage
