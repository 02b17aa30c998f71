// Sessions against the administration requests of their instance, and a
// whole instance's life with sessions: opened through its handle's slot,
// ended by its termination.
#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <thread>

#include "mds/admin/adm_container.h"
#include "mds/admin/adm_frame.h"
#include "mds/instance/admission.h"
#include "mds/instance/instance_testing.h"
#include "mds/session/session_test_fixture.h"
#include "mds/testing/scratch_instance.h"

namespace mds::session {
namespace {

using testing::NewFeedback;
using testing::SessionTest;

// A request that waits inside the frame until it is let go.
struct HeldRequest final : mds::admin::AdminWork {
  std::promise<void> entered;
  std::shared_future<void> release;
  int32_t Check(MDS_FEEDBACK*) override { return 0; }
  int32_t Attempt(mds::admin::AdminRequest&) override {
    entered.set_value();
    release.wait();
    return 0;
  }
};

MDS_EXT_CTNREF Ref(std::string_view name) {
  MDS_EXT_CTNREF ref{};
  ref.nameLength = static_cast<uint16_t>(name.size());
  std::memcpy(ref.name, name.data(), name.size());
  return ref;
}

// While a request runs on another thread an ordinary open is refused with
// 300 (an internal one, which a request makes itself, is not); once it
// has ended the open succeeds.
TEST_F(SessionTest, OpenRefusedWhileAnAdministrationRequestRuns) {
  HeldRequest request;
  std::promise<void> release;
  request.release = release.get_future().share();
  std::thread runner([&] {
    MDS_FEEDBACK fb = NewFeedback();
    EXPECT_EQ(mds::admin::RunAdminRequest(mds::admin::kAdmDscCtn, instance(), &fb, 0, request), 0);
  });
  request.entered.get_future().wait();

  MDS_SES_HDL* hdl = nullptr;
  MDS_FEEDBACK fb;
  EXPECT_EQ(Open("wqlmds:C1;", &hdl, &fb), MDS_RET_SESADMSESACT);
  EXPECT_EQ(fb.MdsTxt, spi::testing::FailureLine(MDS_RET_SESADMSESACT));
  EXPECT_EQ(hdl, nullptr);
  EXPECT_EQ(ctl()->sesOpened, 0u);
  ASSERT_EQ(Open("wqlmds:C1;", &hdl, &fb, MDS_SES_OPEN_INTERNAL), 0) << fb.MdsTxt;
  EXPECT_EQ(Close(hdl), 0);

  release.set_value();
  runner.join();
  hdl = OpenSession();
  EXPECT_EQ(Close(hdl), 0);
}

// An open session refuses the requests that change containers with 200;
// a describe runs. While an open is under way, every request is refused.
TEST_F(SessionTest, AdministrationRequestsAgainstSessions) {
  MDS_SES_HDL* hdl = OpenSession();
  MDS_INP_CTN input{};
  input.name = Ref("C2");
  MDS_FEEDBACK fb = NewFeedback();
  EXPECT_EQ(AdmCreCtn(instance(), &input, &fb, 0), MDS_RET_ADMACTSESADM);
  MDS_EXT_CTNREF ref = Ref("C1");
  EXPECT_EQ(AdmDrpCtn(instance(), &ref, &fb, 0), MDS_RET_ADMACTSESADM);
  MDS_MCTN* description = nullptr;
  EXPECT_EQ(AdmDscCtn(instance(), &ref, &description, &fb, 0), 0) << fb.MdsTxt;
  std::free(description);
  EXPECT_EQ(Close(hdl), 0);

  uint32_t number = 0;
  ASSERT_EQ(mds::instance::AdmitSessionOpen(ctl(), false, 1, &number),
            mds::instance::SessionAdmission::kAdmitted);
  EXPECT_EQ(AdmDscCtn(instance(), &ref, &description, &fb, 0), MDS_RET_ADMACTSESADM);
  mds::instance::EndSessionOpen(ctl(), false);
  EXPECT_EQ(AdmCreCtn(instance(), &input, &fb, 0), 0) << fb.MdsTxt;
}

// A whole instance: the session opened through the handle's slot, the
// sessions still open ended by the termination, the store opened again.
TEST(SessionInstance, TerminationClosesTheOpenSessions) {
  using mds::instance::testing::CreateUri;
  using mds::instance::testing::OpenUri;
  using mds::instance::testing::Start;
  using mds::instance::testing::Terminate;
  mds::testing::ScratchLocation location;
  MDS_CTL_HDL* ctl = nullptr;
  MDS_FEEDBACK fb = NewFeedback();
  ASSERT_EQ(Start(CreateUri("prv", location.path(), "opt=dsk;"), &ctl, &fb), 0) << fb.MdsTxt;
  MDS_INP_CTN input{};
  input.name = Ref("C1");
  ASSERT_EQ(AdmCreCtn(ctl, &input, &fb, 0), 0) << fb.MdsTxt;

  const auto open = reinterpret_cast<PFN_Mds_SesOpen>(ctl->slots[MDS_CTL_SLOT_SESOPEN]);
  MDS_SES_HDL* first = nullptr;
  MDS_SES_HDL* second = nullptr;
  ASSERT_EQ(open(ctl, 10, "wqlmds:C1;", &first, &fb, 0), 0) << fb.MdsTxt;
  ASSERT_EQ(open(ctl, 10, "wqlmds:C1;", &second, &fb, 0), 0) << fb.MdsTxt;
  EXPECT_STREQ(first->containerLocation, location.path().c_str());
  ASSERT_EQ(Mds_SesBeginTxn(first, &fb, 0), 0);
  EXPECT_EQ(Terminate(ctl, &fb), 0) << fb.MdsTxt;
  // The handles are stale now; a caller that still holds one is refused.
  EXPECT_EQ(Mds_SesClose(first, &fb, 0), MDS_RET_IVL_HDL);

  ASSERT_EQ(Start(OpenUri("prv", location.path()), &ctl, &fb), 0) << fb.MdsTxt;
  ASSERT_EQ(open(ctl, 10, "wqlmds:C1;", &first, &fb, 0), 0) << fb.MdsTxt;
  EXPECT_EQ(first->session->number, 1);  // numbers start again with the instance
  EXPECT_EQ(Mds_SesClose(first, &fb, 0), 0);
  EXPECT_EQ(Terminate(ctl, &fb), 0) << fb.MdsTxt;
}

}  // namespace
}  // namespace mds::session
