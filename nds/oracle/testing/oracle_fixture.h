// Test fixture of the Oracle back end: an attachment of the driver linked
// into the test program (framework, kind 3, this back end) over the OCI
// stand-in, on the standard scratch databases with table T of user alice
// (ids 1 and 2) in db1 on srv1.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "nds/framework/entry.h"
#include "nds/framework/nds_feedback.h"
#include "nds/framework/session_ops.h"
#include "nds/oracle/environment_table.h"
#include "nds/oracle/oracle_blocks.h"
#include "nds/standin/core/testing/standin_fixture.h"
#include "nds/standin/oci/ocs.h"

namespace nds::oracle::testing {

using nds::standin::testing::kAlicePassword;
using nds::standin::testing::StandinScratch;

// The failing item: in NdsWrn as a back-end operation leaves it, or at the
// end of the message the framework words from it ("... (item)").
inline std::string ItemOf(const NDS_FEEDBACK& fb) {
  if (fb.NdsWrn[0] != '\0') return fb.NdsWrn;
  const std::string text = fb.NdsTxt;
  const std::size_t open = text.rfind(" (");
  if (text.empty() || text.back() != ')' || open == std::string::npos) return "";
  return text.substr(open + 2, text.size() - open - 3);
}

inline std::vector<const EDS_DIAG_REC*> SessionDiags(NDS_SES_DSC* ses) {
  std::vector<const EDS_DIAG_REC*> out;
  for (SES_DIAG_DSC* e = ses->Diag.pFirst; e != nullptr; e = e->pNext) out.push_back(&e->Rec);
  return out;
}

class OracleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_.MakeStandardDatabases();
    scratch_.MakeDatabase("db1.sqlite",
                          "create table \"alice.T\" (id integer primary key, name text);"
                          "insert into \"alice.T\" values (1, 'one'), (2, 'two');");
    scratch_.WriteDirectory(StandinScratch::StandardDirectory(), OCS_DIRECTORY_VARIABLE);
    hdl_ = Attach();
    ASSERT_NE(hdl_, nullptr) << fb_.NdsTxt;
  }
  void TearDown() override {
    for (NDS_ATT_HDL* hdl : attachments_) {
      NDS_FEEDBACK fb = PrivateFeedback();
      Nds_Terminate(hdl, &fb, 0);
    }
  }

  // A new attachment, terminated at the end of the test unless `Detach`ed.
  NDS_ATT_HDL* Attach() {
    NDS_ATT_HDL* hdl = nullptr;
    fb_ = PrivateFeedback();
    rc_ = NDS_Initialize(&hdl, &fb_, 0);
    if (hdl != nullptr) attachments_.push_back(hdl);
    return rc_ < 2 ? hdl : nullptr;
  }
  void Detach(NDS_ATT_HDL* hdl) {
    NDS_FEEDBACK fb = PrivateFeedback();
    Nds_Terminate(hdl, &fb, 0);
    std::erase(attachments_, hdl);
  }

  // A plain-text connect; the handle (also after a failed connect) or null.
  NDS_CONN_HDL* Connect(std::string_view cstr = "srv1", std::string_view charset = "UTF-8",
                        std::string_view user = "alice",
                        std::string_view pwd = kAlicePassword,
                        uint32_t flags = NDS_SES_PLAINTEXT, NDS_ATT_HDL* hdl = nullptr) {
    NDS_CONN_HDL* con = nullptr;
    fb_ = PrivateFeedback();
    rc_ = Nds_Connect(hdl != nullptr ? hdl : hdl_, static_cast<int32_t>(cstr.size()), cstr.data(),
                      static_cast<int32_t>(charset.size()), charset.data(),
                      static_cast<int32_t>(user.size()), user.data(),
                      static_cast<int32_t>(pwd.size()), pwd.data(), &con, &fb_, flags);
    return con;
  }
  int32_t Disconnect(NDS_CONN_HDL* con) {
    NDS_FEEDBACK fb = PrivateFeedback();
    return Nds_Disconnect(con, &fb, 0);
  }

  static EDL_CON_DSC* Block(NDS_CONN_HDL* con) { return ConnectionOf(con->pSes); }
  static EDL_ENV* Entry(int index) { return &Environments().entries[index]; }

  // Runs `sql` (ASCII) on the session's own service context, as a later
  // statement operation would, on handles of its own.
  static sword RunOnSession(NDS_CONN_HDL* con, std::string_view sql) {
    EDL_CON_DSC* block = Block(con);
    OCIEnv* env = block->environment->environment;
    OCIStmt* stmt = nullptr;
    OCIError* err = nullptr;
    ocs_OCIHandleAlloc(env, reinterpret_cast<void**>(&stmt), OCI_HTYPE_STMT, 0, nullptr);
    ocs_OCIHandleAlloc(env, reinterpret_cast<void**>(&err), OCI_HTYPE_ERROR, 0, nullptr);
    sword rc = ocs_OCIStmtPrepare(stmt, err, reinterpret_cast<const OraText*>(sql.data()),
                                  static_cast<ub4>(sql.size()), OCI_NTV_SYNTAX, OCI_DEFAULT);
    if (rc == OCI_SUCCESS) {
      rc = ocs_OCIStmtExecute(block->service, stmt, err, 1, 0, nullptr, nullptr, OCI_DEFAULT);
    }
    ocs_OCIHandleFree(stmt, OCI_HTYPE_STMT);
    ocs_OCIHandleFree(err, OCI_HTYPE_ERROR);
    return rc;
  }
  std::string NameOf(int id) const {
    return scratch_.ReadOne("db1.sqlite",
                            "select name from \"alice.T\" where id = " + std::to_string(id));
  }

  StandinScratch scratch_;
  NDS_ATT_HDL* hdl_ = nullptr;
  std::vector<NDS_ATT_HDL*> attachments_;
  NDS_FEEDBACK fb_{};
  int32_t rc_ = 0;
};

}  // namespace nds::oracle::testing
