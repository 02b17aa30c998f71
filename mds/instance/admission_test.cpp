/*
 * The admission rules are checked by setting the busy stamps and session count of a new CTL_DSC
 * directly, then calling the admission functions at chosen ticks. Table-driven cases cover each
 * refusal reason for administration requests and session opens, including the kMaxSessions
 * boundary. Two sequence tests follow a request's tick totals across the 32-bit wrap, and one
 * session through its open, an administration request and its close, checking that session numbers
 * keep rising.
 */
#include "mds/instance/admission.h"

#include <gtest/gtest.h>

#include <memory>

namespace mds::instance {
namespace {

struct InstanceState {
  uint32_t admBusy;
  uint32_t sesBusy;
  uint32_t sesCount;
};

// The expectations rely on admCount, sesOpened and the clocks of the new block starting at 0.
std::unique_ptr<CTL_DSC> InstanceIn(const InstanceState& s) {
  auto ctl = std::make_unique<CTL_DSC>();
  ctl->admBusy = s.admBusy;
  ctl->sesBusy = s.sesBusy;
  ctl->sesCount = s.sesCount;
  return ctl;
}

TEST(AdminAdmission, OneRequestAtATimeAndNoneBesideASessionBeingOpened) {
  struct Case {
    const char* name;
    InstanceState state;
    bool refuseWhileSessions;
    bool admitted;
  } cases[] = {
      {"idle instance, create", {0, 0, 0}, true, true},
      {"idle instance, describe", {0, 0, 0}, false, true},
      {"another request runs", {7, 0, 0}, false, false},
      {"a session is being opened", {0, 9, 0}, false, false},
      {"a session is open, create", {0, 0, 1}, true, false},
      {"sixteen sessions open, describe", {0, 0, 16}, false, true},
  };
  // With sixteen open sessions, a request that does not refuse while sessions are open is still
  // admitted: the session limit plays no part in administration admission.
  for (const Case& c : cases) {
    auto ctl = InstanceIn(c.state);
    EXPECT_EQ(AdmitAdminRequest(ctl.get(), c.refuseWhileSessions, 500), c.admitted) << c.name;
    EXPECT_EQ(ctl->admClock, 500u) << c.name;  // the reading is kept either way
    EXPECT_EQ(ctl->admCount, c.admitted ? 1u : 0u) << c.name;
    // A refused request leaves the busy stamp as it found it, for example 7 when another request
    // runs.
    EXPECT_EQ(ctl->admBusy, c.admitted ? 500u : c.state.admBusy) << c.name;
  }
}

TEST(AdminAdmission, EndingAddsTheRequestsTicksAlsoAcrossTheWrap) {
  auto ctl = InstanceIn({});
  ASSERT_TRUE(AdmitAdminRequest(ctl.get(), true, 100));
  EndAdminRequest(ctl.get(), 130);
  // This request runs from 0xFFFFFFF0 to 0x10. Modulo 2^32 that is 0x20 ticks, so the total is 30
  // + 0x20 = 62.
  ASSERT_TRUE(AdmitAdminRequest(ctl.get(), true, 0xFFFFFFF0u));
  EndAdminRequest(ctl.get(), 0x10);
  const AdminTotals totals = AdminTotalsOf(ctl.get());
  EXPECT_EQ(totals.ticks, 30u + 0x20u);
  EXPECT_EQ(totals.lastTicks, 0x20u);
  EXPECT_EQ(totals.count, 2u);
  EXPECT_EQ(ctl->admBusy, 0u);
}

TEST(SessionAdmission, OrdinaryOpensWaitForAdministrationInternalOnesDoNot) {
  struct Case {
    const char* name;
    InstanceState state;
    bool internal;
    SessionAdmission expected;
  } cases[] = {
      {"idle", {0, 0, 0}, false, SessionAdmission::kAdmitted},
      {"a request runs", {3, 0, 0}, false, SessionAdmission::kBusy},
      {"another open", {0, 3, 0}, false, SessionAdmission::kBusy},
      {"internal while a request runs", {3, 0, 0}, true, SessionAdmission::kAdmitted},
      {"fifteen open", {0, 0, 15}, false, SessionAdmission::kAdmitted},
      {"sixteen open", {0, 0, 16}, false, SessionAdmission::kFull},
      {"internal, sixteen open", {3, 0, 16}, true, SessionAdmission::kFull},
  };
  // Each case gets a fresh block, so an admitted open always gets number 1. A refused one leaves
  // `number` at 0 and sesBusy unchanged.
  for (const Case& c : cases) {
    auto ctl = InstanceIn(c.state);
    uint32_t number = 0;
    EXPECT_EQ(AdmitSessionOpen(ctl.get(), c.internal, 40, &number), c.expected) << c.name;
    const bool admitted = c.expected == SessionAdmission::kAdmitted;
    EXPECT_EQ(number, admitted ? 1u : 0u) << c.name;
    EXPECT_EQ(ctl->sesBusy, admitted ? 40u : c.state.sesBusy) << c.name;
  }
}

TEST(SessionAdmission, AnOpenSessionHoldsOffCreatesUntilItCloses) {
  auto ctl = InstanceIn({});
  uint32_t first = 0;
  ASSERT_EQ(AdmitSessionOpen(ctl.get(), false, 1, &first), SessionAdmission::kAdmitted);
  // The refusal comes from sesBusy, which is 1 after the open just admitted. The
  // refuseWhileSessions flag is false here.
  EXPECT_FALSE(AdmitAdminRequest(ctl.get(), false, 2));  // an open is under way
  EndSessionOpen(ctl.get(), /*opened=*/true);
  EXPECT_EQ(OpenSessions(ctl.get()), 1u);
  // The session now counts as open, so only a request with refuseWhileSessions set is refused; the
  // next one, with the flag clear, is admitted.
  EXPECT_FALSE(AdmitAdminRequest(ctl.get(), true, 3));
  ASSERT_TRUE(AdmitAdminRequest(ctl.get(), false, 4));
  EndAdminRequest(ctl.get(), 5);

  // An abandoned open counts nothing; numbers are never handed out twice.
  uint32_t second = 0;
  ASSERT_EQ(AdmitSessionOpen(ctl.get(), false, 6, &second), SessionAdmission::kAdmitted);
  // With opened false, sesBusy is cleared without counting a session. The count stays at 1, yet
  // sesOpened has already reached 2.
  EndSessionOpen(ctl.get(), /*opened=*/false);
  EXPECT_EQ(OpenSessions(ctl.get()), 1u);
  SessionClosed(ctl.get());
  EXPECT_EQ(OpenSessions(ctl.get()), 0u);
  EXPECT_TRUE(AdmitAdminRequest(ctl.get(), true, 7));
  uint32_t third = 0;
  // While the request from tick 7 runs, an ordinary open is busy and takes no number, so the open
  // admitted after EndAdminRequest gets 3.
  EXPECT_EQ(AdmitSessionOpen(ctl.get(), false, 8, &third), SessionAdmission::kBusy);
  EndAdminRequest(ctl.get(), 9);
  ASSERT_EQ(AdmitSessionOpen(ctl.get(), false, 10, &third), SessionAdmission::kAdmitted);
  EXPECT_EQ(first, 1u);
  EXPECT_EQ(second, 2u);
  EXPECT_EQ(third, 3u);
}

}  // namespace
}  // namespace mds::instance
