#include <db.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <latch>
#include <string_view>
#include <thread>

#include "mds/storage/spc_dsc.h"
#include "mds/storage/storage.h"
#include "mds/testing/scratch_instance.h"
#include "spi/return_codes.h"

namespace mds::storage {
namespace {

using namespace mds::testing;

SPC_LOCKNAME Name(std::string_view text) {
  SPC_LOCKNAME n{};
  n.length = static_cast<uint32_t>(text.size());
  std::memcpy(n.bytes, text.data(), std::min(text.size(), sizeof n.bytes));
  return n;
}

class Locks : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(inst_.Open(&fb_), MDS_RET_OK);
    ASSERT_EQ(Ssm_LockerIdGet(ctl(), &a_, &fb_), MDS_RET_OK);
    ASSERT_EQ(Ssm_LockerIdGet(ctl(), &b_, &fb_), MDS_RET_OK);
    ASSERT_NE(a_, 0u);
    ASSERT_NE(a_, b_);
  }
  void TearDown() override {
    Ssm_LockerIdFree(ctl(), a_, &fb_);
    Ssm_LockerIdFree(ctl(), b_, &fb_);
  }
  CTL_DSC* ctl() const { return inst_.ctl(); }
  SPC_LOCKREQ Request(const SPC_LOCKNAME* name, uint32_t locker, uint32_t mode) {
    SPC_LOCKREQ r{};
    r.name = name;
    r.locker = locker;
    r.mode = mode;
    return r;
  }

  ScratchInstance inst_{{.kind = ScratchKind::kShared}};
  MDS_FEEDBACK fb_ = NewFeedback();
  uint32_t a_ = 0, b_ = 0;
};

TEST_F(Locks, ConflictBetweenTwoLockersIsWarning480) {
  const SPC_LOCKNAME name = Name("container lock");
  SPC_LOCKREQ held = Request(&name, a_, SPC_LOCK_WRITE);
  ASSERT_EQ(Ssm_LockGet(ctl(), &held, &fb_, SSM_LOCK_NOWAIT), MDS_RET_OK);
  for (const uint32_t mode : {SPC_LOCK_WRITE, SPC_LOCK_READ}) {
    SPC_LOCKREQ other = Request(&name, b_, mode);
    fb_ = NewFeedback();
    EXPECT_EQ(Ssm_LockGet(ctl(), &other, &fb_, SSM_LOCK_NOWAIT), MDS_RET_WARN);
    EXPECT_EQ(fb_.RCode, MDS_RET_WARN);
    EXPECT_EQ(fb_.WCode, MDS_RET_WARN_SSM_RESP);
    EXPECT_EQ(fb_.ICode, DB_LOCK_NOTGRANTED);
    EXPECT_TRUE(std::string_view(fb_.IntTxt).starts_with("SRet=")) << fb_.IntTxt;
    // Refused, it holds nothing to release.
    EXPECT_EQ(Ssm_LockPut(ctl(), &other, &fb_, 0), MDS_RET_SPCLCKEMP);
  }
  ASSERT_EQ(Ssm_LockPut(ctl(), &held, &fb_, 0), MDS_RET_OK);
  SPC_LOCKREQ after = Request(&name, b_, SPC_LOCK_WRITE);
  EXPECT_EQ(Ssm_LockGet(ctl(), &after, &fb_, SSM_LOCK_NOWAIT), MDS_RET_OK);
  EXPECT_EQ(Ssm_LockPut(ctl(), &after, &fb_, 0), MDS_RET_OK);
}

TEST_F(Locks, ReadLocksOfTwoLockersGoTogether) {
  const SPC_LOCKNAME name = Name("process lock");
  SPC_LOCKREQ first = Request(&name, a_, SPC_LOCK_READ);
  SPC_LOCKREQ second = Request(&name, b_, SPC_LOCK_READ);
  EXPECT_EQ(Ssm_LockGet(ctl(), &first, &fb_, SSM_LOCK_NOWAIT), MDS_RET_OK);
  EXPECT_EQ(Ssm_LockGet(ctl(), &second, &fb_, SSM_LOCK_NOWAIT), MDS_RET_OK);
  EXPECT_EQ(Ssm_LockPut(ctl(), &second, &fb_, 0), MDS_RET_OK);
  EXPECT_EQ(Ssm_LockPut(ctl(), &first, &fb_, 0), MDS_RET_OK);
}

TEST_F(Locks, RequestsAreCheckedBeforeTheLibraryIsAsked) {
  const SPC_LOCKNAME longest = Name(std::string(32, 'n'));
  SPC_LOCKNAME tooLong = longest;
  tooLong.length = 33;
  SPC_LOCKNAME empty = longest;
  empty.length = 0;
  struct Case {
    const char* what;
    SPC_LOCKREQ* req;
    const char* detail;
  };
  SPC_LOCKREQ noLocker = Request(&longest, 0, SPC_LOCK_WRITE);
  SPC_LOCKREQ noName = Request(nullptr, a_, SPC_LOCK_WRITE);
  SPC_LOCKREQ longName = Request(&tooLong, a_, SPC_LOCK_WRITE);
  SPC_LOCKREQ emptyName = Request(&empty, a_, SPC_LOCK_WRITE);
  const Case cases[] = {
      {"no request", nullptr, "No LockReq"},
      {"no locker", &noLocker, "No LockerId"},
      {"no name", &noName, "Missing or bad LockObj"},
      {"33 bytes", &longName, "Missing or bad LockObj"},
      {"empty name", &emptyName, "Missing or bad LockObj"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (auto call : {&Ssm_LockGet, &Ssm_LockPut}) {
      fb_ = NewFeedback();
      EXPECT_EQ(call(ctl(), c.req, &fb_, SSM_LOCK_NOWAIT), MDS_RET_FAIL);
      EXPECT_EQ(fb_.RCode, MDS_RET_FAIL);
      EXPECT_NE(std::string_view(fb_.MdsTxt).find(c.detail), std::string_view::npos) << fb_.MdsTxt;
    }
  }
  // A name of 32 bytes is taken; a request is got once and put once.
  SPC_LOCKREQ ok = Request(&longest, a_, SPC_LOCK_WRITE);
  EXPECT_EQ(Ssm_LockGet(ctl(), &ok, &fb_, SSM_LOCK_NOWAIT), MDS_RET_OK);
  EXPECT_EQ(Ssm_LockGet(ctl(), &ok, &fb_, SSM_LOCK_NOWAIT), MDS_RET_SPCLCKHLD);
  EXPECT_EQ(Ssm_LockPut(ctl(), &ok, &fb_, 0), MDS_RET_OK);
  EXPECT_EQ(Ssm_LockPut(ctl(), &ok, &fb_, 0), MDS_RET_SPCLCKEMP);
}

TEST_F(Locks, DeadlockBetweenTwoWaitingLockersEndsInAnAnswer) {
  const SPC_LOCKNAME x = Name("x"), y = Name("y");
  SPC_LOCKREQ ax = Request(&x, a_, SPC_LOCK_WRITE), ay = Request(&y, a_, SPC_LOCK_WRITE);
  SPC_LOCKREQ by = Request(&y, b_, SPC_LOCK_WRITE), bx = Request(&x, b_, SPC_LOCK_WRITE);
  ASSERT_EQ(Ssm_LockGet(ctl(), &ax, &fb_, SSM_LOCK_NOWAIT), MDS_RET_OK);
  ASSERT_EQ(Ssm_LockGet(ctl(), &by, &fb_, SSM_LOCK_NOWAIT), MDS_RET_OK);

  // Each waits for the other's lock; the detector picks one, which then
  // lets its own lock go so that the other gets through.
  std::atomic<int> refused{0};
  auto wait = [&](SPC_LOCKREQ* want, SPC_LOCKREQ* mine, int* wcode, int* icode) {
    MDS_FEEDBACK fb = NewFeedback();
    const int32_t rc = Ssm_LockGet(ctl(), want, &fb, 0);
    *wcode = fb.WCode;
    *icode = fb.ICode;
    if (rc == MDS_RET_WARN) ++refused;
    // Whatever the answer, a refused waiter lets the other one through, so
    // a wrong answer fails the test instead of hanging it.
    if (rc != MDS_RET_OK) Ssm_LockPut(ctl(), mine, &fb, 0);
    return rc;
  };
  int32_t rcA = -9, rcB = -9;
  int wA = 0, iA = 0, wB = 0, iB = 0;
  std::thread ta([&] { rcA = wait(&ay, &ax, &wA, &iA); });
  std::thread tb([&] { rcB = wait(&bx, &by, &wB, &iB); });
  ta.join();
  tb.join();
  EXPECT_EQ(refused.load(), 1);
  const bool aLost = rcA == MDS_RET_WARN;
  EXPECT_EQ(aLost ? rcB : rcA, MDS_RET_OK);
  EXPECT_EQ(aLost ? wA : wB, MDS_RET_WARN_SSM_RESP);
  EXPECT_EQ(aLost ? iA : iB, DB_LOCK_DEADLOCK);
  SPC_LOCKREQ* winner[] = {aLost ? &bx : &ay, aLost ? &by : &ax};
  for (SPC_LOCKREQ* r : winner) EXPECT_EQ(Ssm_LockPut(ctl(), r, &fb_, 0), MDS_RET_OK);
}

TEST_F(Locks, TimedRequestEndsWhenItsTimeIsUp) {
  const SPC_LOCKNAME name = Name("slot 1");
  SPC_LOCKREQ held = Request(&name, a_, SPC_LOCK_WRITE);
  ASSERT_EQ(Ssm_LockGet(ctl(), &held, &fb_, SSM_LOCK_NOWAIT), MDS_RET_OK);
  for (const uint32_t timeout : {2000u, 0u}) {
    SCOPED_TRACE(timeout);
    SPC_LOCKREQ timed = Request(&name, b_, SPC_LOCK_WRITE);
    timed.timeout = timeout;
    fb_ = NewFeedback();
    EXPECT_EQ(Ssm_LockGet(ctl(), &timed, &fb_, SSM_LOCK_TIMED), MDS_RET_WARN);
    EXPECT_EQ(fb_.WCode, MDS_RET_WARN_SSM_RESP);
    EXPECT_EQ(fb_.ICode, DB_LOCK_NOTGRANTED);
  }
  EXPECT_EQ(Ssm_LockPut(ctl(), &held, &fb_, 0), MDS_RET_OK);
}

TEST_F(Locks, TimedRequestGetsALockLetGoWhileItWaits) {
  const SPC_LOCKNAME name = Name("slot 2");
  SPC_LOCKREQ held = Request(&name, a_, SPC_LOCK_WRITE);
  ASSERT_EQ(Ssm_LockGet(ctl(), &held, &fb_, SSM_LOCK_NOWAIT), MDS_RET_OK);
  DB_ENV* env = ctl()->storage->env;
  auto refusals = [env] {
    DB_LOCK_STAT* st = nullptr;
    EXPECT_EQ(env->lock_stat(env, &st, 0), 0);
    const uintmax_t n = st->st_lock_nowait;
    free(st);
    return n;
  };
  const uintmax_t before = refusals();
  SPC_LOCKREQ timed = Request(&name, b_, SPC_LOCK_WRITE);
  timed.timeout = 30'000'000;  // far longer than the test waits
  int32_t rc = -9;
  std::thread waiter([&] {
    MDS_FEEDBACK fb = NewFeedback();
    rc = Ssm_LockGet(ctl(), &timed, &fb, SSM_LOCK_TIMED);
  });
  // Let the lock go once the waiter has been refused at least once.
  while (refusals() == before) std::this_thread::yield();
  ASSERT_EQ(Ssm_LockPut(ctl(), &held, &fb_, 0), MDS_RET_OK);
  waiter.join();
  EXPECT_EQ(rc, MDS_RET_OK);
  EXPECT_EQ(Ssm_LockPut(ctl(), &timed, &fb_, 0), MDS_RET_OK);
}

TEST_F(Locks, ReleaseOperationOfTheRequestRunsWithoutAHeldLock) {
  const SPC_LOCKNAME name = Name("object");
  SPC_LOCKREQ held = Request(&name, a_, SPC_LOCK_WRITE);
  ASSERT_EQ(Ssm_LockGet(ctl(), &held, &fb_, SSM_LOCK_NOWAIT), MDS_RET_OK);
  // Another request of the same locker lets every lock on the object go.
  SPC_LOCKREQ object = Request(&name, a_, SPC_LOCK_WRITE);
  object.releaseOp = DB_LOCK_PUT_OBJ;
  EXPECT_EQ(Ssm_LockPut(ctl(), &object, &fb_, SSM_LOCK_RELEASE_OP), MDS_RET_OK);
  SPC_LOCKREQ other = Request(&name, b_, SPC_LOCK_WRITE);
  EXPECT_EQ(Ssm_LockGet(ctl(), &other, &fb_, SSM_LOCK_NOWAIT), MDS_RET_OK);
  EXPECT_EQ(Ssm_LockPut(ctl(), &other, &fb_, 0), MDS_RET_OK);
}

}  // namespace
}  // namespace mds::storage
