// Eds_Init and Eds_Term on a control block of their own, through the seam.
#include <gtest/gtest.h>

#include <memory>

#include "nds/framework/nds_return_codes.h"
#include "nds/sybase/sybase_fixture.h"

namespace nds::sybase::testing {
namespace {

class SybaseEnvironment : public SybaseTest {
 protected:
  int32_t Init() {
    fb_ = PrivateFeedback();
    return Eds_Init(ctl_.get(), &fb_, 0);
  }
  int32_t Term() {
    fb_ = PrivateFeedback();
    return Eds_Term(ctl_.get(), &fb_, 0);
  }
  std::unique_ptr<NDS_CTL_DSC> ctl_ = std::make_unique<NDS_CTL_DSC>();
};

TEST_F(SybaseEnvironment, InitWritesTheGlobalBlock) {
  CtSeam seam;
  ASSERT_EQ(Init(), NDS_RET_OK);
  const EDL_GBL_DSC* gbl = GlobalOf(ctl_.get());
  EXPECT_EQ(gbl->FMTID, 0x13410034u);
  EXPECT_EQ(gbl->version, 15001);
  EXPECT_EQ(gbl->codePage, 1252);
  EXPECT_STREQ(gbl->charset, "utf8");
  NDS_CTL_DSC* linked = nullptr;
  CS_INT length = 0;
  EXPECT_EQ(cts_cs_config(gbl->context, CS_GET, CS_USERDATA, &linked, sizeof linked, &length),
            CS_SUCCEED);
  EXPECT_EQ(linked, ctl_.get());
  EXPECT_EQ(seam.contexts(), 1);
  EXPECT_EQ(seam.locales(), 1);
  seam.ClearCalls();
  EXPECT_EQ(Term(), NDS_RET_OK);
  EXPECT_EQ(gbl->FMTID, 0u);
  EXPECT_EQ(seam.calls(), (std::vector<std::string>{"ct_callback", "ct_callback", "ct_exit",
                                                    "cs_loc_drop", "cs_ctx_drop"}));
  EXPECT_EQ(seam.contexts(), 0);
  EXPECT_EQ(seam.locales(), 0);
}

// Each step's failure answers its code and item; Eds_Term then releases
// exactly what was taken.
TEST_F(SybaseEnvironment, AFailedInitAnswersItsStepAndTermReleasesAll) {
  struct Case {
    CtFault fault;
    int32_t code;
    const char* item;
  };
  const Case cases[] = {
      {{"cs_ctx_alloc"}, NDS_RET_EDS_ENVACQ, ""},
      {{"cs_config"}, NDS_RET_EDS_ENVACQ, ""},
      {{"ct_init"}, NDS_RET_EDS_ENVACQ, ""},
      {{"ct_callback", CS_CLIENTMSG_CB}, NDS_RET_IVL_EHR, "Client Call"},
      {{"ct_callback", CS_SERVERMSG_CB}, NDS_RET_IVL_EHR, "Server Call"},
      {{"ct_config"}, NDS_RET_EDS_ENVSET, "SYBASE_VERSION"},
      {{"cs_loc_alloc"}, NDS_RET_EDS_ENVACQ, ""},
      {{"cs_locale"}, NDS_RET_EDS_ENVSET, "NULL_TERM_STR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault.call + " " + std::to_string(c.fault.argument));
    CtSeam seam;
    seam.fault() = c.fault;
    ctl_ = std::make_unique<NDS_CTL_DSC>();
    EXPECT_EQ(Init(), c.code);
    EXPECT_EQ(fb_.RCode, c.code);
    EXPECT_STREQ(fb_.NdsWrn, c.item);
    seam.fault() = {};
    EXPECT_EQ(Term(), NDS_RET_OK);
    EXPECT_EQ(seam.contexts(), 0);
    EXPECT_EQ(seam.locales(), 0);
  }
}

TEST_F(SybaseEnvironment, ADirectoryWithoutAVersionFailsTheVersionStep) {
  WriteDirectory(false);
  CtSeam seam;
  EXPECT_EQ(Init(), NDS_RET_EDS_ENVSET);
  EXPECT_STREQ(fb_.NdsWrn, "SYBASE_VERSION");
  EXPECT_EQ(Term(), NDS_RET_OK);
  EXPECT_EQ(seam.contexts(), 0);
}

// Term goes on past a failing step and answers 1003 for it.
TEST_F(SybaseEnvironment, TermGoesOnPastAFailure) {
  const CtFault faults[] = {{"ct_callback", CS_CLIENTMSG_CB}, {"ct_callback", CS_SERVERMSG_CB},
                            {"ct_exit"}, {"cs_loc_drop"}, {"cs_ctx_drop"}};
  for (const CtFault& fault : faults) {
    SCOPED_TRACE(fault.call);
    CtSeam seam;
    ctl_ = std::make_unique<NDS_CTL_DSC>();
    ASSERT_EQ(Init(), NDS_RET_OK);
    seam.fault() = fault;
    seam.ClearCalls();
    EXPECT_EQ(Term(), NDS_RET_EDS_ENVFREE);
    EXPECT_EQ(seam.calls(), (std::vector<std::string>{"ct_callback", "ct_callback", "ct_exit",
                                                      "cs_loc_drop", "cs_ctx_drop"}));
    // A second Term releases nothing twice.
    seam.ClearCalls();
    EXPECT_EQ(Term(), NDS_RET_OK);
    EXPECT_TRUE(seam.calls().empty());
  }
}

}  // namespace
}  // namespace nds::sybase::testing
