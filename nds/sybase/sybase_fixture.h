// Test fixture of the Sybase back end: the Open Client stand-in's scratch
// directory (standin_fixture.h: server srv1 with db1 and db2, user alice,
// the operating-system user external with default db2) and an attachment
// of the driver linked into the test program (framework, kind 4, this
// back end). A seam (testing/ct_seam.h) made before Attach fails client
// calls and counts client objects.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "nds/framework/entry.h"
#include "nds/framework/nds_feedback.h"
#include "nds/framework/session_ops.h"
#include "nds/standin/core/testing/standin_fixture.h"
#include "nds/sybase/ct_imports.h"
#include "nds/sybase/sybase_blocks.h"
#include "nds/sybase/testing/ct_seam.h"

namespace nds::sybase::testing {

inline const std::string kVersionLine = "setting version Stand-in Open Client 15.0\n";

// The failing item: in NdsWrn as the back end leaves it, or at the end of
// the message the framework words from it ("... (item)").
inline std::string ItemOf(const NDS_FEEDBACK& fb) {
  if (fb.NdsWrn[0] != '\0') return fb.NdsWrn;
  const std::string text = fb.NdsTxt;
  const std::size_t open = text.rfind(" (");
  if (text.empty() || text.back() != ')' || open == std::string::npos) return "";
  return text.substr(open + 2, text.size() - open - 3);
}

class SybaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_.MakeStandardDatabases();
    WriteDirectory(true);
  }
  void TearDown() override {
    if (hdl_ != nullptr) {
      NDS_FEEDBACK fb = PrivateFeedback();
      Nds_Terminate(hdl_, &fb, 0);
      hdl_ = nullptr;
    }
  }

  void WriteDirectory(bool with_version) {
    std::string text = nds::standin::testing::StandinScratch::StandardDirectory();
    const std::size_t version = text.find("setting version");
    text.erase(version, text.find('\n', version) + 1 - version);
    if (with_version) text += kVersionLine;
    scratch_.WriteDirectory(text, CTS_DIRECTORY_VARIABLE);
  }
  void Attach() {
    fb_ = PrivateFeedback();
    rc_ = NDS_Initialize(&hdl_, &fb_, 0);
  }

  // A connect; the handle (held also after a failed connect) or null.
  NDS_CONN_HDL* Connect(const std::string& cstr, const std::string& user = "alice",
                        const std::string& pwd = std::string(nds::standin::testing::kAlicePassword),
                        uint32_t flags = NDS_SES_PLAINTEXT) {
    NDS_CONN_HDL* con = nullptr;
    fb_ = PrivateFeedback();
    rc_ = Nds_Connect(hdl_, static_cast<int32_t>(cstr.size()), cstr.c_str(), 5, "UTF-8",
                      static_cast<int32_t>(user.size()), user.c_str(),
                      static_cast<int32_t>(pwd.size()), pwd.c_str(), &con, &fb_, flags);
    return con;
  }
  int32_t Disconnect(NDS_CONN_HDL* con) {
    NDS_FEEDBACK fb = PrivateFeedback();
    return Nds_Disconnect(con, &fb, 0);
  }

  static EDL_CON_DSC* Block(NDS_CONN_HDL* con) { return ConnectionOf(con->pSes); }

  // The session's diagnostics: native number and message, in order.
  struct Diag {
    int32_t native;
    std::string message;
    std::string supplement;
    std::string api;
  };
  static std::vector<Diag> SessionDiags(NDS_CONN_HDL* con) {
    std::vector<Diag> out;
    for (SES_DIAG_DSC* e = con->pSes->Diag.pFirst; e != nullptr; e = e->pNext) {
      out.push_back({e->Rec.NtvErr, e->Rec.pMsgText, e->Rec.pSupText, e->Rec.pApiName});
    }
    return out;
  }

  // The first result type of `text` on the session's own command, its
  // results drained.
  static CS_INT FirstResult(NDS_CONN_HDL* con, const char* text) {
    CS_COMMAND* command = Block(con)->command;
    std::string copy = text;
    if (cts_ct_command(command, CS_LANG_CMD, copy.data(), CS_NULLTERM, CS_UNUSED) != CS_SUCCEED ||
        cts_ct_send(command) != CS_SUCCEED) {
      return 0;
    }
    CS_INT first = 0, type = 0;
    while (cts_ct_results(command, &type) == CS_SUCCEED) {
      if (first == 0) first = type;
    }
    return first;
  }

  nds::standin::testing::StandinScratch scratch_;
  std::optional<CtSeam> seam_;
  NDS_ATT_HDL* hdl_ = nullptr;
  NDS_FEEDBACK fb_{};
  int32_t rc_ = 0;
};

}  // namespace nds::sybase::testing
