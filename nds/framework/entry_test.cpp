/*
 * Tests the library's entry against the test framework's scripted back end: each test resets the
 * Script, may push answers for chosen back-end operations, calls NDS_Initialize or Nds_Terminate,
 * and checks the return code, the worded NdsTxt and the recorded order of back-end calls. The
 * Nds_Terminate tests run on the AttachmentTest fixture's attachment in hdl_, and set hdl_ to null
 * once they have ended it.
 */
#include "nds/framework/entry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "mds/registry/ds_registry.h"
#include "nds/framework/driver_kind.h"
#include "nds/testing/framework_fixture.h"
#include "spi/diag_switches.h"
#include "spi/requester_id.h"

namespace {

using nds::testing::EdsOp;
using nds::testing::Script;

NDS_FEEDBACK Record() { return nds::PrivateFeedback(); }

TEST(NdsInitialize, RefusesAMissingHandlePointer) {
  NDS_FEEDBACK fb = Record();
  EXPECT_EQ(NDS_Initialize(nullptr, &fb, 0), NDS_RET_IVL_REF);
  // The record was cleared before the handle pointer was checked, so NdsTxt holds only this
  // message: the code's name and number, its text, and the item in parentheses.
  EXPECT_STREQ(fb.NdsTxt, "NDS_RET_IVL_REF(10)  Required Handle missing (ppHdl)");
  EXPECT_STREQ(fb.NdsWrn, "");
}

// A record with the store's id word fails the feedback check, which comes before any clearing, so
// every 0xA5 fill byte stays as it was.
TEST(NdsInitialize, RefusesTheStoresRecordAndLeavesItUnchanged) {
  std::vector<unsigned char> bytes(sizeof(NDS_FEEDBACK), 0xA5);
  auto* fb = reinterpret_cast<NDS_FEEDBACK*>(bytes.data());
  fb->FMTID = MDS_FEEDBACK_FMTID;
  const std::vector<unsigned char> before = bytes;
  NDS_ATT_HDL* hdl = nullptr;
  EXPECT_EQ(NDS_Initialize(&hdl, fb, 0), NDS_RET_IVL_EHR);
  EXPECT_EQ(bytes, before);
  EXPECT_EQ(NDS_Initialize(&hdl, nullptr, 0), NDS_RET_IVL_EHR);
}

TEST(NdsInitialize, ReportsTheControlBlocksAllocation) {
  Script::Reset();
  NDS_FEEDBACK fb = Record();
  NDS_ATT_HDL* hdl = nullptr;
  {
    // The control block's allocation fails, so the bind and Eds_Init never run and the Script
    // records no call.
    nds::testing::FailingAlloc failing(1);
    EXPECT_EQ(NDS_Initialize(&hdl, &fb, 0), NDS_RET_OS_MALLOC);
  }
  EXPECT_EQ(hdl, nullptr);
  EXPECT_STREQ(fb.NdsTxt, "NDS_RET_OS_MALLOC(800)  CRT malloc (CTL_DSC)");
  EXPECT_TRUE(Script::Calls().empty());
}

TEST(NdsInitialize, AFailedBackEndStartIsTerminatedAndKeepsItsCode) {
  Script::Reset();
  // Eds_Init answers 1000, which is not below 2, so the half-built attachment is ended through
  // Nds_Terminate under the private flag. That call writes its own record, so fb keeps the back
  // end's code and item, and the heap counter shows every allocation freed.
  Script::Push(EdsOp::Init, nds::testing::Answers(NDS_RET_EDS_ENVACQ, 0, "EnvAcq"));
  NDS_FEEDBACK fb = Record();
  NDS_ATT_HDL* hdl = nullptr;
  nds::testing::HeapCounter heap;
  EXPECT_EQ(NDS_Initialize(&hdl, &fb, 7), NDS_RET_EDS_ENVACQ);
  EXPECT_EQ(hdl, nullptr);
  EXPECT_EQ(fb.RCode, NDS_RET_EDS_ENVACQ);
  EXPECT_STREQ(fb.NdsTxt, "NDS_RET_EDS_ENVACQ(1000)  Environment Acquire (EnvAcq)");
  EXPECT_EQ(Script::CallOps(), (std::vector<EdsOp>{EdsOp::Init, EdsOp::Term}));
  EXPECT_EQ(Script::Calls()[0].flags, 7u) << "the flags go to the back end unchanged";
  EXPECT_EQ(heap.allocs(), heap.frees());
}

TEST(NdsInitialize, BindsAsThisDriverKindAndPublishesItsPropertyWord) {
  Script::Reset();
  NDS_FEEDBACK fb = Record();
  NDS_ATT_HDL* hdl = nullptr;
  ASSERT_EQ(NDS_Initialize(&hdl, &fb, 0), NDS_RET_OK);
  NDS_CTL_DSC* ctl = hdl->pCtl;
  EXPECT_EQ(hdl->FMTID, NDS_ATT_HDL_FMTID);
  EXPECT_EQ(ctl->FMTID, NDS_CTL_DSC_FMTID);
  EXPECT_EQ(ctl->AttHdl.pCtl, ctl);
  ASSERT_NE(ctl->pSpiDsc, nullptr);
  EXPECT_EQ(ctl->pSpiDsc->ReqKind, SPI_REQKIND_DRIVER);
  ASSERT_NE(ctl->pSpiDsc->pMdsVector, nullptr);
  EXPECT_EQ(ctl->pSpiDsc->pMdsVector->udi, NdsDriverKind);
  EXPECT_EQ(hdl->EdsProp, ctl->pSpiDsc->pMdsVector->edsProp);
  EXPECT_EQ(hdl->Slots.Nds_ErrText, &Nds_ErrText);
  EXPECT_EQ(hdl->Slots.Nds_Terminate, &Nds_Terminate);
  EXPECT_EQ(hdl->Slots.Nds_Connect, &Nds_Connect);
  EXPECT_EQ(ctl->ppSesTail, &ctl->pSesFirst);
  EXPECT_NE(ctl->CreTime, 0u);
  EXPECT_EQ(Nds_Terminate(hdl, &fb, 0), NDS_RET_OK);
  // With no session there is no Disconnect, only Eds_Init and then Eds_Term.
  EXPECT_EQ(Script::CallOps(), (std::vector<EdsOp>{EdsOp::Init, EdsOp::Term}));
}

// "KNDS[JBRK]" turns the option on, and the break goes through the
// services, which stop only under a debugger.
TEST(NdsInitialize, BreaksThroughTheServicesWhenJbrkIsSet) {
  // The option is set before NDS_Initialize reads the KNDS switches. The debugger check answers
  // false, so the break writes to stderr and carries on instead of stopping.
  Script::Reset();
  ::setenv(SPI_DIAG_ENV_OPTIONS, "KNDS[JBRK]", 1);
  spi::DebuggerCheckFn previous = spi::SetDebuggerCheckForTesting([] { return false; });
  NDS_FEEDBACK fb = Record();
  NDS_ATT_HDL* hdl = nullptr;
  ::testing::internal::CaptureStderr();
  const int32_t rc = NDS_Initialize(&hdl, &fb, 0);
  const std::string err = ::testing::internal::GetCapturedStderr();
  // Both are restored before the first ASSERT, which would return early and leave them set for
  // later tests.
  spi::SetDebuggerCheckForTesting(previous);
  ::unsetenv(SPI_DIAG_ENV_OPTIONS);
  ASSERT_EQ(rc, NDS_RET_OK);
  EXPECT_EQ(hdl->pCtl->DiagOpts & nds::kDiagBreakMask, nds::kDiagBreakMask);
  EXPECT_FALSE(err.empty()) << "the break without a debugger says so and goes on";
  Nds_Terminate(hdl, &fb, 0);
}

class NdsTerminateTest : public nds::testing::AttachmentTest {};

TEST_F(NdsTerminateTest, RefusesMissingAndForeignHandlesWithoutClearing) {
  NDS_FEEDBACK fb = Record();
  // ICode 99 survives because these refusals return before the record is cleared.
  fb.ICode = 99;
  EXPECT_EQ(Nds_Terminate(nullptr, &fb, 0), NDS_RET_IVL_REF);
  NDS_ATT_HDL forged{};
  forged.FMTID = 0x01010098;
  EXPECT_EQ(Nds_Terminate(&forged, &fb, 0), NDS_RET_IVL_HDL);
  EXPECT_EQ(fb.ICode, 99);
  EXPECT_EQ(Nds_Terminate(hdl_, nullptr, 0), NDS_RET_IVL_EHR);
}

TEST_F(NdsTerminateTest, DisconnectsEverySessionBeforeEndingTheBackEnd) {
  ASSERT_NE(Connect(), nullptr);
  ASSERT_NE(Connect(), nullptr);
  // Reset after connecting, so only the terminate's calls are recorded: one Disconnect per
  // session, then Eds_Term.
  Script::Reset();
  NDS_FEEDBACK fb = Record();
  EXPECT_EQ(Nds_Terminate(hdl_, &fb, 0), NDS_RET_OK);
  hdl_ = nullptr;
  EXPECT_EQ(Script::CallOps(),
            (std::vector<EdsOp>{EdsOp::Disconnect, EdsOp::Disconnect, EdsOp::Term}));
}

TEST_F(NdsTerminateTest, UnderThePrivateFlagsLeavesTheCallersRecordByteForByte) {
  ASSERT_NE(Connect(), nullptr);
  ASSERT_NE(Connect(), nullptr);
  // The disconnect loop stops only on NDS_RET_IVL_HDL or NDS_RET_SESNOTACTV, so a failing
  // disconnect does not end it. Under the private flag every code lands in Nds_Terminate's own
  // record, so the 'q' text and RCode 4711 stay as they were.
  Script::Push(EdsOp::Disconnect, nds::testing::Answers(NDS_RET_EDS_CONDIS, 0, "x"));
  Script::Push(EdsOp::Term, nds::testing::Answers(NDS_RET_EDS_ENVFREE, 0, "y"));
  NDS_FEEDBACK fb = Record();
  std::memset(fb.NdsTxt, 'q', sizeof fb.NdsTxt - 1);
  fb.RCode = 4711;
  const NDS_FEEDBACK before = fb;
  EXPECT_EQ(Nds_Terminate(hdl_, &fb, NDS_FLAGS_PRIVATE_TERM), NDS_RET_OK);
  hdl_ = nullptr;
  EXPECT_EQ(std::memcmp(&fb, &before, sizeof fb), 0);
}

}  // namespace
