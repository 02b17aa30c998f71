/*
 * Tests the slot table and the handle checks. One test pins the position of each named operation
 * and requires every other slot to be null; a fixture starts a real instance in a scratch location
 * so the refusal and conversion slots can be called through a live handle; a table-driven test
 * runs the same record and handle cases through all three check functions.
 */
#include "mds/instance/ctl_vector.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "mds/convert/img_cvt.h"
#include "mds/instance/ctl_unsupported.h"
#include "mds/instance/instance_testing.h"
#include "mds/instance/mds_terminate.h"
#include "mds/testing/scratch_instance.h"
#include "spi/feedback.h"
#include "spi/feedback_testing.h"
#include "spi/return_codes.h"

namespace mds::instance {
namespace {

using spi::testing::FailureLine;
using spi::testing::NewFeedback;
using spi::testing::StaleFeedback;

// Casts any function pointer to the common slot type so it can be compared with a table entry.
template <typename Fn>
PFN_MdsCtlSlot SlotOf(Fn fn) {
  return reinterpret_cast<PFN_MdsCtlSlot>(fn);
}

// Besides the fixed positions, the loop checks every slot in both directions: a named slot must be
// non-null, and any slot outside the named set must be null.
TEST(CtlSlots, EveryPositionHoldsItsOperationOrNothing) {
  EXPECT_EQ(kCtlSlots[0], SlotOf(&Mds_ErrText));
  EXPECT_EQ(kCtlSlots[1], SlotOf(&Mds_Terminate));
  EXPECT_EQ(kCtlSlots[54], SlotOf(&Mds_HdlCheck1));
  EXPECT_EQ(kCtlSlots[55], SlotOf(&Mds_HdlCheck2));
  EXPECT_EQ(kCtlSlots[56], SlotOf(&Mds_HdlCheck3));
  EXPECT_EQ(kCtlSlots[MDS_CTL_SLOT_IMGCVT], SlotOf(&Mds_ImgCvt));
  // The operations the table names: administration 9 to 28, row tables 38
  // to 41, session open 46, value conversion 62.
  std::set<int> named = {0, 1, 46, 54, 55, 56, 62};
  for (int i = 9; i <= 28; ++i) named.insert(i);
  for (int i = 38; i <= 41; ++i) named.insert(i);
  for (int i = 0; i < MDS_CTL_SLOTS; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(kCtlSlots[i] != nullptr, named.count(i) == 1);
  }
}

// The slots whose areas are not built yet: each refuses with 9999 after the
// usual checks, and a result pointer is cleared.
class NotBuiltSlots : public ::testing::Test {
 protected:
  // A failed start aborts the test and prints the record's text; TearDown terminates only an
  // instance that was actually started.
  void SetUp() override {
    ASSERT_EQ(testing::Start(testing::CreateUri("vrt", location_.path()), &hdl_, &fb_), 0)
        << fb_.MdsTxt;
  }
  void TearDown() override {
    if (hdl_ != nullptr) EXPECT_EQ(testing::Terminate(hdl_, &fb_), 0);
  }

  // Calls slot `i` as its shape; `out` (for shapes with a result) gets a
  // stale value first.
  int32_t Call(int i, MDS_CTL_HDL* hdl, MDS_FEEDBACK* fb, void** out) {
    // The slot is read from the started handle's copy of the table, and its address decides the
    // argument shape it is called with; `out` first gets a non-null value so that a null
    // afterwards proves the refusal cleared it.
    const PFN_MdsCtlSlot slot = hdl_->slots[i];
    *out = this;
    // Shapes without a result pointer never see `out`, so it is cleared here to keep the caller's
    // null check meaningful; 7 and 8 are arbitrary inputs.
    if (slot == SlotOf(&Mds_NsupIn)) {
      *out = nullptr;
      return reinterpret_cast<decltype(&Mds_NsupIn)>(slot)(hdl, 7, fb, 0);
    }
    if (slot == SlotOf(&Mds_NsupIn2)) {
      *out = nullptr;
      return reinterpret_cast<decltype(&Mds_NsupIn2)>(slot)(hdl, 7, 8, fb, 0);
    }
    if (slot == SlotOf(&Mds_NsupOut)) {
      return reinterpret_cast<decltype(&Mds_NsupOut)>(slot)(hdl, out, fb, 0);
    }
    if (slot == SlotOf(&Mds_NsupInOut)) {
      return reinterpret_cast<decltype(&Mds_NsupInOut)>(slot)(hdl, 7, out, fb, 0);
    }
    if (slot == SlotOf(&Mds_NsupIn2Out)) {
      return reinterpret_cast<decltype(&Mds_NsupIn2Out)>(slot)(hdl, 7, 8, out, fb, 0);
    }
    ADD_FAILURE() << "slot " << i << " is not a refusal";
    return -1;
  }

  mds::testing::ScratchLocation location_;
  MDS_FEEDBACK fb_ = NewFeedback();
  MDS_CTL_HDL* hdl_ = nullptr;
};

// True only for the five refusal functions; every other non-null slot is a built operation.
bool IsRefusal(PFN_MdsCtlSlot slot) {
  for (PFN_MdsCtlSlot refusal :
       {SlotOf(&Mds_NsupIn), SlotOf(&Mds_NsupOut), SlotOf(&Mds_NsupInOut), SlotOf(&Mds_NsupIn2),
        SlotOf(&Mds_NsupIn2Out)}) {
    if (slot == refusal) return true;
  }
  return false;
}

// Slots that hold none of the five refusals are skipped; for each refusal slot the test makes
// three calls: a good handle and record, a zeroed handle, and a record with a wrong FMTID.
TEST_F(NotBuiltSlots, AnswerNotSupportedAfterTheChecks) {
  MDS_CTL_HDL foreign{};
  for (int i = 0; i < MDS_CTL_SLOTS; ++i) {
    if (!IsRefusal(kCtlSlots[i])) continue;
    SCOPED_TRACE(i);
    void* out = nullptr;
    MDS_FEEDBACK fb = StaleFeedback();
    EXPECT_EQ(Call(i, hdl_, &fb, &out), MDS_RET_SRV_NSUP);
    EXPECT_EQ(out, nullptr);
    EXPECT_STREQ(fb.MdsTxt, FailureLine(MDS_RET_SRV_NSUP).c_str());
    EXPECT_EQ(fb.WCode, 0);

    // The same record from the first call is reused; a handle that belongs to no instance must be
    // refused with 12 and the text naming MDS_CTL_HDL, with the result still cleared.
    EXPECT_EQ(Call(i, &foreign, &fb, &out), MDS_RET_IVL_HDL);
    EXPECT_EQ(out, nullptr);
    EXPECT_STREQ(fb.MdsTxt, FailureLine(MDS_RET_IVL_HDL, "MDS_CTL_HDL").c_str());

    // With the record's FMTID wrong the answer is 11 and the record is left unwritten, so its
    // stale RCode of 99 survives.
    MDS_FEEDBACK wrong = StaleFeedback();
    wrong.FMTID = 0;
    EXPECT_EQ(Call(i, hdl_, &wrong, &out), MDS_RET_IVL_EHR);
    EXPECT_EQ(wrong.RCode, 99);  // not written
  }
}

// The conversion slot of a started instance converts: a BIGINT read into
// the host decimal image.
TEST_F(NotBuiltSlots, TheConversionSlotConverts) {
  // The conversion slot must hold the built operation, not a refusal, before it is cast to its own
  // type and called.
  ASSERT_FALSE(IsRefusal(hdl_->slots[MDS_CTL_SLOT_IMGCVT]));
  const auto convert = reinterpret_cast<PFN_Mds_ImgCvt>(hdl_->slots[MDS_CTL_SLOT_IMGCVT]);
  // The eight value bytes are 0x2A followed by zeros; the test expects the specific output image
  // bytes that conversion into the requested category and type produces.
  uint8_t value[8] = {0x2A};
  MDS_RRS_COL col{};
  col.adtCat = 1;
  col.mdsAdt = 4;
  col.decP = 20;
  col.valLen = 8;
  col.value = value;
  uint8_t image[102];
  MDS_IMG_CVTDESC req{};
  req.FmtId = MDS_IMG_CVTDESC_FMTID;
  req.IModeId = 1;
  req.InpColumn = &col;
  req.OModeId = 2;
  req.OutValue = image;
  req.OutCat = 28;
  req.OutAdt = 227;
  MDS_FEEDBACK fb = StaleFeedback();
  ASSERT_EQ(convert(hdl_, 3, &req, &fb, 0), MDS_RET_OK) << fb.MdsTxt;
  EXPECT_EQ(image[4], 9);
  EXPECT_EQ(image[5], 1);
  EXPECT_EQ(image[14], 0x2A);
  // A call with a different first argument and no request is expected to be refused with 9999.
  EXPECT_EQ(convert(hdl_, 6, nullptr, &fb, 0), MDS_RET_SRV_NSUP);
}

// The handle sits in a CTL_DSC on the stack with only its FMTID set, so the test expects the check
// to go by that FMTID alone for a handle outside every instance block.
TEST(HdlCheck, ChecksTheRecordAndTheHandleOnly) {
  CTL_DSC ctl{};
  ctl.hdl.FMTID = MDS_CTL_HDL_FMTID;
  MDS_CTL_HDL foreign{};
  foreign.FMTID = MDS_CTL_HDL_FMTID + 1;
  MDS_FEEDBACK good = StaleFeedback();
  MDS_FEEDBACK bad = StaleFeedback();
  bad.FMTID = MDS_FEEDBACK_FMTID ^ 1;
  const struct {
    const char* name;
    MDS_CTL_HDL* hdl;
    MDS_FEEDBACK* fb;
    int32_t want;
    const char* line;  // MdsTxt afterwards
  } cases[] = {
      {"both right", &ctl.hdl, &good, MDS_RET_OK, ""},
      {"foreign record", &ctl.hdl, &bad, MDS_RET_IVL_EHR, "earlier"},
      {"no record", &ctl.hdl, nullptr, MDS_RET_IVL_EHR, nullptr},
      {"no handle", nullptr, &good, MDS_RET_IVL_HDL, "MDS_RET_IVL_HDL(12)  Required Handle bad FMTID (MDS_CTL_HDL)"},
      {"foreign handle", &foreign, &good, MDS_RET_IVL_HDL, "MDS_RET_IVL_HDL(12)  Required Handle bad FMTID (MDS_CTL_HDL)"},
  };
  // Each check function gets the same five cases; the good record is reset before every case
  // because each call writes into it.
  for (PFN_Mds_HdlCheck check : {&Mds_HdlCheck1, &Mds_HdlCheck2, &Mds_HdlCheck3}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      good = StaleFeedback();
      EXPECT_EQ(check(c.hdl, c.fb), c.want);
      if (c.line != nullptr) {
        EXPECT_STREQ(c.fb->MdsTxt, c.line);
      }
      // Whenever the good record was used, even when the handle was refused, its RCode must equal
      // the answer and its other codes and internal text must be cleared.
      if (c.fb == &good) {
        EXPECT_EQ(good.RCode, c.want);
        EXPECT_EQ(good.WCode, 0);
        EXPECT_EQ(good.ICode, 0);
        EXPECT_STREQ(good.IntTxt, "");
      }
    }
  }
}

}  // namespace
}  // namespace mds::instance
