/*
 * Drives Mds_SesOpen through the SessionTest fixture. The tests cover option strings with their
 * codes, detail texts and parsed switches, and the built session's fields, flags and handle slots.
 * They also cover session numbering, entry checks, the sixteen-session limit, admission stamps, a
 * container locked by another locker, the abort of a failed open's transaction, and an injected
 * fault at each allocation. Each failure case checks that nothing remains: a null handle, a zero
 * session count and busy stamp, and an unchanged storage census.
 */
#include "mds/session/session_open.h"

#include <gtest/gtest.h>

#include <string>

#include "mds/instance/admission.h"
#include "mds/session/session_life.h"
#include "mds/session/session_test_fixture.h"
#include "mds/storage/storage_census.h"
#include "mds/testing/fault_injection.h"
#include "spi/tick.h"

namespace mds::session {
namespace {

using spi::testing::DetailOf;
using testing::NewFeedback;
using testing::SessionTest;

struct OpenCase {
  const char* label;
  std::string options;
  int32_t rc;
  const char* detail;
  // One digit per switch, in that order, each '0' or '1', built from the session's switch bytes.
  const char* switches;  // s01..s08, jdiag, d01, d02 of an opened session
};

// Every key, its default and its refusals, through open and close.
TEST_F(SessionTest, OpenAndCloseByOptionString) {
  // The detail is what DetailOf reads from the feedback, empty when the failure carries none.
  // "wqlmds:C1;" plus twelve ';' makes thirteen entries, refused with the count as detail. 10 +
  // 631 characters fails open's length check, which gives no detail.
  const OpenCase cases[] = {
      {"container alone", "wqlmds:C1;", 0, "", "00000000000"},
      {"every switch set", "wqlmds:C1;s01:true;s02:true;s03:true;s04:true;s05:true;s06:true;"
                           "s07:true;s08:true;jdiag:true;d01:true;d02:true;",
       0, "", "11111111111"},
      {"switches cleared", "wqlmds:C1;s01:false;jdiag:false;d02:false;", 0, "", "00000000000"},
      {"one switch", "wqlmds:C1;s05:true;", 0, "", "00001000000"},
      {"unknown key", "wqlmds:C1;x:y;", 0, "", "00000000000"},
      {"no entry", "wqlmds:C1", MDS_RET_IVL_URIEMP, "", ""},
      {"container missing", "s01:true;", MDS_RET_IVL_URIREQ, "wqlmds:", ""},
      {"bad switch", "wqlmds:C1;s07:yes;", MDS_RET_IVL_URIFMT, "s07:", ""},
      {"d01 needs jdiag", "wqlmds:C1;d01:true;", MDS_RET_IVL_URIPIM, "d01:", ""},
      {"container too long", "wqlmds:" + std::string(385, 'c') + ";", MDS_RET_IVL_URIFMT,
       "wqlmds:", ""},
      {"thirteen entries", "wqlmds:C1;" + std::string(12, ';'), MDS_RET_IVL_URIFMT, "Entries=13",
       ""},
      {"unknown container", "wqlmds:C2;", MDS_RET_ADMCTNINFND, "wqlmds:", ""},
      {"container name is exact", "wqlmds:c1;", MDS_RET_ADMCTNINFND, "wqlmds:", ""},
      {"string too long", "wqlmds:C1;" + std::string(631, ' '), MDS_RET_IVL_URI, "", ""},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Seeded non-null, so the null check after a failure proves that open cleared *out.
    MDS_SES_HDL* hdl = reinterpret_cast<MDS_SES_HDL*>(this);  // cleared by open
    MDS_FEEDBACK fb;
    ASSERT_EQ(Open(c.options, &hdl, &fb), c.rc) << fb.MdsTxt;
    EXPECT_EQ(fb.RCode, c.rc);
    EXPECT_EQ(DetailOf(fb), c.detail);
    // Checked on every path: no outcome may leave the open-in-progress stamp set.
    EXPECT_EQ(ctl()->sesBusy, 0u);
    if (c.rc != 0) {
      EXPECT_EQ(hdl, nullptr);
      EXPECT_EQ(ctl()->sesCount, 0u);
      continue;
    }
    ASSERT_NE(hdl, nullptr);
    SES_DSC* ses = hdl->session;
    std::string switches;
    // Each switch byte is 0 or 1, turned into its digit.
    for (uint8_t b : ses->switches) switches += static_cast<char>('0' + b);
    EXPECT_EQ(switches, c.switches);
    EXPECT_EQ(hdl->FMTID, MDS_SES_HDL_FMTID);
    EXPECT_EQ(hdl->instance, instance());
    EXPECT_STREQ(hdl->containerName, "C1");
    EXPECT_STREQ(hdl->containerLocation, "/data/c1/");
    EXPECT_EQ(ctl()->sesCount, 1u);
    EXPECT_EQ(ctl()->sesHead, ses);
    // The number taken at admission matches the instance's running count of admitted opens.
    EXPECT_EQ(ses->number, ctl()->sesOpened);
    EXPECT_EQ(Close(hdl), 0);
    EXPECT_EQ(ctl()->sesCount, 0u);
    EXPECT_EQ(ctl()->sesHead, nullptr);
    // An empty chain points its tail back at the head field.
    EXPECT_EQ(ctl()->sesTail, &ctl()->sesHead);
  }
}

TEST_F(SessionTest, OpenBuildsTheSession) {
  MDS_SES_HDL* hdl = OpenSession();
  ASSERT_NE(hdl, nullptr);
  const SES_DSC* ses = hdl->session;
  EXPECT_EQ(ses->FMTID, SES_DSC_FMTID);
  EXPECT_EQ(ses->instance, instance());
  EXPECT_EQ(ses->container, ctl()->directory->ctnCache.head);
  const std::string n = std::to_string(ses->number);
  EXPECT_EQ(std::string(ses->sessionTxn.name), "ss" + n);
  EXPECT_EQ(std::string(ses->unitOfWork.name), "cs" + n);
  EXPECT_EQ(std::string(ses->statementTxn.name), "ms" + n);
  EXPECT_NE(ses->mutex, 0u);
  EXPECT_NE(ses->deflateMutex, 0u);
  EXPECT_NE(ses->inflateMutex, 0u);
  EXPECT_NE(ses->locker, 0u);
  // Holds only on a transactional instance, the only kind that sets the transaction and
  // container-lock flags. The two stream ready flags are set either way.
  const uint32_t expected = SES_TXN_ACTIVE | SES_CTN_LOCKED | SES_DEFLATE_READY | SES_INFLATE_READY;
  EXPECT_EQ(ses->flags, expected);
  // The container lock belongs to the session transaction.
  EXPECT_EQ(ses->containerLock.locker, ses->sessionTxn.txnId);
  EXPECT_EQ(ses->containerLock.mode, 5u);
  EXPECT_EQ(MdsSesSlot(*hdl, MDS_SES_SLOT_CLOSE), reinterpret_cast<PFN_MdsSesSlot>(&Mds_SesClose));
  EXPECT_EQ(MdsSesSlot(*hdl, MDS_SES_SLOT_BEGIN),
            reinterpret_cast<PFN_MdsSesSlot>(&Mds_SesBeginTxn));
  EXPECT_EQ(MdsSesSlot(*hdl, MDS_SES_SLOT_COMMIT),
            reinterpret_cast<PFN_MdsSesSlot>(&Mds_SesCommitTxn));
  EXPECT_EQ(MdsSesSlot(*hdl, MDS_SES_SLOT_ABORT),
            reinterpret_cast<PFN_MdsSesSlot>(&Mds_SesAbortTxn));
  // A session handle leaves these slots without a function.
  for (int slot : {1, 3, 4, 5, 9, 12, 13, 14, 15, 16, 17}) {
    EXPECT_EQ(MdsSesSlot(*hdl, slot), nullptr) << slot;
  }
  EXPECT_EQ(Close(hdl), 0);
}

TEST_F(SessionTest, SessionNumbersAreNotReused) {
  MDS_SES_HDL* first = OpenSession();
  const uint16_t n = first->session->number;
  EXPECT_EQ(Close(first), 0);
  MDS_SES_HDL* second = OpenSession();
  // Closing the first session does not give its number back: the next open gets n + 1.
  EXPECT_EQ(second->session->number, n + 1);
  EXPECT_EQ(Close(second), 0);
}

TEST_F(SessionTest, EntryChecks) {
  MDS_SES_HDL* hdl = nullptr;
  // A feedback with a zeroed FMTID and a null feedback are both refused with MDS_RET_IVL_EHR,
  // before the handle is looked at.
  MDS_FEEDBACK fb = spi::testing::StaleFeedback();
  fb.FMTID = 0;
  EXPECT_EQ(Mds_SesOpen(instance(), 10, "wqlmds:C1;", &hdl, &fb, 0), MDS_RET_IVL_EHR);
  EXPECT_EQ(Mds_SesOpen(instance(), 10, "wqlmds:C1;", &hdl, nullptr, 0), MDS_RET_IVL_EHR);
  fb = spi::testing::NewFeedback();
  EXPECT_EQ(Mds_SesOpen(nullptr, 10, "wqlmds:C1;", &hdl, &fb, 0), MDS_RET_IVL_HDL);
  EXPECT_EQ(DetailOf(fb), "MDS_CTL_HDL");
  EXPECT_EQ(Mds_SesOpen(instance(), 10, "wqlmds:C1;", nullptr, &fb, 0), MDS_RET_IVL_REF);
  EXPECT_EQ(DetailOf(fb), "ppSes");
  // A length of 0 and a null string both fail the option-string check.
  EXPECT_EQ(Mds_SesOpen(instance(), 0, "wqlmds:C1;", &hdl, &fb, 0), MDS_RET_IVL_URI);
  EXPECT_EQ(Mds_SesOpen(instance(), 10, nullptr, &hdl, &fb, 0), MDS_RET_IVL_URI);
  EXPECT_EQ(ctl()->sesOpened, 0u);  // nothing was admitted
}

TEST_F(SessionTest, SeventeenthOpenRefused) {
  std::vector<MDS_SES_HDL*> open;
  // Sixteen opens fill the instance. The seventeenth is refused both as an ordinary and as an
  // internal open, since the limit applies to both.
  for (int i = 0; i < 16; ++i) open.push_back(OpenSession());
  EXPECT_EQ(ctl()->sesCount, 16u);
  MDS_SES_HDL* hdl = nullptr;
  MDS_FEEDBACK fb;
  EXPECT_EQ(Open("wqlmds:C1;", &hdl, &fb), MDS_RET_SESMAXSES);
  EXPECT_EQ(Open("wqlmds:C1;", &hdl, &fb, MDS_SES_OPEN_INTERNAL), MDS_RET_SESMAXSES);
  EXPECT_EQ(hdl, nullptr);
  // Closing one frees a place, so the next open succeeds.
  EXPECT_EQ(Close(open.back()), 0);
  open.pop_back();
  open.push_back(OpenSession());
  for (MDS_SES_HDL* h : open) EXPECT_EQ(Close(h), 0);
}

// While an administration request runs or another open is under way, an
// ordinary open is refused; the store's internal opens are not.
TEST_F(SessionTest, AdmissionStamps) {
  struct Case {
    const char* label;
    // The CTL_DSC stamp field that the case sets to the current tick, to make the instance look
    // busy.
    uint32_t CTL_DSC::*stamp;
    uint32_t callerFlags;
    int32_t rc;
  };
  const Case cases[] = {
      {"administration request", &CTL_DSC::admBusy, 0, MDS_RET_SESADMSESACT},
      {"another open", &CTL_DSC::sesBusy, 0, MDS_RET_SESADMSESACT},
      {"internal during a request", &CTL_DSC::admBusy, MDS_SES_OPEN_INTERNAL, 0},
      {"any internal flag", &CTL_DSC::admBusy, 0x8, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ctl()->*c.stamp = spi::TickMs();
    MDS_SES_HDL* hdl = nullptr;
    MDS_FEEDBACK fb;
    EXPECT_EQ(Open("wqlmds:C1;", &hdl, &fb, c.callerFlags), c.rc) << fb.MdsTxt;
    if (c.rc == 0) {
      // Only internal opens succeed here, so each must carry SES_INTERNAL.
      EXPECT_NE(hdl->session->flags & SES_INTERNAL, 0u);
      EXPECT_EQ(Close(hdl), 0);
    }
    // Clears the stamp so the next case starts with an idle instance.
    ctl()->*c.stamp = 0;
  }
}

// The container locked by another locker (a request that writes it): the
// open ends without a session, and says so with a failure code.
TEST_F(SessionTest, LockedContainerRefusesWithFailureCode) {
  {
    // Holds a write lock on C1's name under a locker of its own until the block ends, so the
    // session's read-intent lock on it is not granted.
    ContainerWriter writer(ctl(), "C1");
    ASSERT_EQ(writer.rc(), 0);
    const storage::Census before = storage::TakeCensus(ctl());
    MDS_SES_HDL* hdl = nullptr;
    MDS_FEEDBACK fb;
    EXPECT_EQ(Open("wqlmds:C1;", &hdl, &fb), MDS_RET_SESADMSESACT) << fb.MdsTxt;
    // The lookup answered with a warning. Open turns that success-class answer into a failure and
    // puts the warning code in the detail.
    EXPECT_EQ(DetailOf(fb), "WCode=480");
    EXPECT_EQ(hdl, nullptr);
    EXPECT_EQ(ctl()->sesCount, 0u);
    EXPECT_EQ(ctl()->sesBusy, 0u);
    EXPECT_EQ(storage::TakeCensus(ctl()), before);
  }
  // With the writer's lock released at the end of its scope, the same open succeeds.
  MDS_SES_HDL* hdl = OpenSession();
  EXPECT_EQ(Close(hdl), 0);
}

// A failed open's clean-up aborts the session transaction it began; the
// close that frees the session commits nothing.
TEST_F(SessionTest, FailedOpenAbortsItsSessionTransaction) {
  // C2 is not in the directory, and open begins the session transaction before the lookup. The
  // clean-up close must therefore abort exactly once and commit nothing.
  const storage::TxnTotals before = storage::TakeTxnTotals(ctl());
  MDS_SES_HDL* hdl = nullptr;
  MDS_FEEDBACK fb;
  ASSERT_EQ(Open("wqlmds:C2;", &hdl, &fb), MDS_RET_ADMCTNINFND);
  const storage::TxnTotals after = storage::TakeTxnTotals(ctl());
  EXPECT_EQ(after.aborts, before.aborts + 1);
  EXPECT_EQ(after.commits, before.commits);
}

// A failure at each step of an open: the open answers the step's code and
// leaves no locker, mutex, transaction, block or stream behind (the leak
// checker sees blocks and streams), and a later open succeeds.
TEST_F(SessionTest, FailureAtEachOpenStepLeavesNothing) {
  // Each fault kind is injected at call n = 1, 2, ... until an open runs without the fault firing,
  // meaning n is past the last allocation an open makes.
  for (auto kind : {storage::Fault::kAlloc, storage::Fault::kDbAlloc}) {
    int failed = 0;
    for (uint32_t n = 1;; ++n) {
      SCOPED_TRACE(::testing::Message() << "fault " << static_cast<int>(kind) << " call " << n);
      // Bounds the search, so a fault that keeps firing ends the test.
      ASSERT_LT(n, 200u);
      const storage::Census before = storage::TakeCensus(ctl());
      MDS_SES_HDL* hdl = nullptr;
      MDS_FEEDBACK fb;
      int32_t rc;
      bool fired;
      {
        mds::testing::FaultGuard fault(kind, n);
        rc = Open("wqlmds:C1;", &hdl, &fb);
        fired = fault.fired() != 0;
      }
      if (!fired) {
        ASSERT_EQ(rc, 0) << fb.MdsTxt;
        EXPECT_EQ(Close(hdl), 0);
        break;
      }
      if (rc == 0) {
        // The fault hit a step that does not fail the open (a retry).
        EXPECT_EQ(Close(hdl), 0);
        continue;
      }
      ++failed;
      // Open never answers a success-class code such as 1 on failure: it turns them into a
      // refusal.
      EXPECT_FALSE(spi::IsSuccess(rc)) << rc;
      EXPECT_EQ(fb.RCode, rc);
      EXPECT_EQ(hdl, nullptr);
      EXPECT_EQ(ctl()->sesCount, 0u);
      EXPECT_EQ(ctl()->sesBusy, 0u);
      EXPECT_EQ(storage::TakeCensus(ctl()), before);
    }
    // At least one injected call must fail the open, or the search proved nothing for that kind.
    EXPECT_GT(failed, 0);
  }
}

}  // namespace
}  // namespace mds::session
