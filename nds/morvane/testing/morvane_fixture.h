// Test fixture of the Morvane back end: an attachment of the driver linked
// into the test program, the stand-in client on the scratch databases of
// mrv_scratch.h, and the client log over the import table.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nds/framework/entry.h"
#include "nds/framework/nds_feedback.h"
#include "nds/framework/session_ops.h"
#include "nds/morvane/morvane_blocks.h"
#include "nds/morvane/testing/client_log.h"
#include "nds/standin/mrv/testing/mrv_scratch.h"

namespace nds::morvane::testing {

using nds::standin::mrv::testing::kAlicePassword;
using nds::standin::mrv::testing::StandinScratch;

// Each test gets its own scratch databases, one attachment in `hdl_`, and helpers that store the
// last feedback in `fb_` and the last return code in `rc_`.
class MorvaneTest : public ::testing::Test {
 protected:
  // The log is installed before `Attach` so the attachment loads the wrapped imports. It is
  // cleared afterwards so calls made during attach don't appear in a test's log.
  void SetUp() override {
    nds::standin::mrv::testing::MakeMrvDatabases(scratch_);
    ClientLog::Install();
    hdl_ = Attach();
    ASSERT_NE(hdl_, nullptr);
    ClientLog::Clear();
  }
  void TearDown() override {
    // Clearing first stops a pending `FailAt` or `BusyFor` from affecting the terminate calls
    // below.
    ClientLog::Clear();
    for (NDS_ATT_HDL* hdl : attachments_) {
      NDS_FEEDBACK fb = PrivateFeedback();
      Nds_Terminate(hdl, &fb, 0);
    }
    ClientLog::Remove();
  }

  NDS_ATT_HDL* Attach() {
    NDS_ATT_HDL* hdl = nullptr;
    NDS_FEEDBACK fb = PrivateFeedback();
    if (NDS_Initialize(&hdl, &fb, 0) != 0) return nullptr;
    attachments_.push_back(hdl);
    return hdl;
  }
  // The handle is removed from `attachments_` so that `TearDown` does not terminate it a second
  // time.
  void Detach(NDS_ATT_HDL* hdl) {
    NDS_FEEDBACK fb = PrivateFeedback();
    Nds_Terminate(hdl, &fb, 0);
    std::erase(attachments_, hdl);
  }

  // A connect with the texts as given; the handle, or null with rc_ set.
  NDS_CONN_HDL* Connect(const std::string& cstr = "ldb@s1", const std::string& charset = "UTF-8",
                        const std::string& user = "alice",
                        const std::string& pwd = std::string(kAlicePassword),
                        uint32_t flags = NDS_SES_PLAINTEXT, NDS_ATT_HDL* hdl = nullptr) {
    NDS_CONN_HDL* con = nullptr;
    fb_ = PrivateFeedback();
    // A null `hdl` means the fixture's own attachment. Each text goes in with its explicit length,
    // as the entry expects.
    rc_ = Nds_Connect(hdl != nullptr ? hdl : hdl_, static_cast<int32_t>(cstr.size()),
                      cstr.c_str(), static_cast<int32_t>(charset.size()), charset.c_str(),
                      static_cast<int32_t>(user.size()), user.c_str(),
                      static_cast<int32_t>(pwd.size()), pwd.c_str(), &con, &fb_, flags);
    return con;
  }
  int32_t Disconnect(NDS_CONN_HDL* con) {
    fb_ = PrivateFeedback();
    return rc_ = Nds_Disconnect(con, &fb_, 0);
  }
  int32_t Command(NDS_CONN_HDL* con, const std::string& text, NDS_TOKEN* tok = nullptr) {
    // When the caller gives no token, a local one receives it and is dropped.
    NDS_TOKEN own = 0;
    fb_ = PrivateFeedback();
    rc_ = con->Slots.Nds_CmdExecute(con, static_cast<int32_t>(text.size()), text.c_str(),
                                    tok != nullptr ? tok : &own, &fb_, 0);
    return rc_;
  }
  int32_t Commit(NDS_CONN_HDL* con) {
    fb_ = PrivateFeedback();
    return rc_ = con->Slots.Nds_TxnCommit(con, &fb_, 0);
  }
  int32_t Abort(NDS_CONN_HDL* con) {
    fb_ = PrivateFeedback();
    return rc_ = con->Slots.Nds_TxnAbort(con, &fb_, 0);
  }

  static EDL_CON_DSC* Block(NDS_CONN_HDL* con) { return ConnectionOf(con->pSes); }
  // The first record of a diagnostics list, or null.
  static const EDS_DIAG_REC* First(const SES_DIAG_LIST& list) {
    return list.pFirst != nullptr ? &list.pFirst->Rec : nullptr;
  }
  // Returns the text in the last " (...)" at the end of `NdsTxt`. For example, "bad value (X42)":
  // size 15, open 9, substr(11, 3) gives "X42". Without that ending it returns `NdsWrn`.
  static std::string Item(const NDS_FEEDBACK& fb) {
    const std::string text = fb.NdsTxt;
    const std::size_t open = text.rfind(" (");
    if (open == std::string::npos || text.empty() || text.back() != ')') return fb.NdsWrn;
    return text.substr(open + 2, text.size() - open - 3);
  }

  StandinScratch scratch_;
  NDS_ATT_HDL* hdl_ = nullptr;
  std::vector<NDS_ATT_HDL*> attachments_;
  NDS_FEEDBACK fb_{};
  int32_t rc_ = 0;
};

}  // namespace nds::morvane::testing
