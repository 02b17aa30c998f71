// Test fixture of the SQL Server back end: an attachment of the driver
// linked into the test program (framework, kind 5, this back end) on the
// test data sources (odbc_dsn.h), with the generic driver profile on as
// the tests and examples run it; a strict test turns it off before the
// attachment starts.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "nds/framework/entry.h"
#include "nds/framework/nds_feedback.h"
#include "nds/framework/session_ops.h"
#include "nds/sqlserver/odbc_imports.h"
#include "nds/sqlserver/sqlserver_blocks.h"
#include "nds/testing/odbc_dsn.h"

namespace nds::testing {

// The failing item: in NdsWrn as a back-end operation leaves it, or at the
// end of the message the framework words from it ("... (item)").
inline std::string ItemOf(const NDS_FEEDBACK& fb) {
  if (fb.NdsWrn[0] != '\0') return fb.NdsWrn;
  const std::string text = fb.NdsTxt;
  const std::size_t open = text.rfind(" (");
  if (text.empty() || text.back() != ')' || open == std::string::npos) return "";
  return text.substr(open + 2, text.size() - open - 3);
}

// The session's diagnostics, in order.
inline std::vector<const EDS_DIAG_REC*> SessionDiags(NDS_CONN_HDL* con) {
  std::vector<const EDS_DIAG_REC*> out;
  for (SES_DIAG_DSC* e = con->pSes->Diag.pFirst; e != nullptr; e = e->pNext) {
    out.push_back(&e->Rec);
  }
  return out;
}

class SqlServerTest : public ::testing::Test {
 protected:
  // Starts the attachment (with the profile unless `strict`).
  void Attach(bool strict = false) {
    OdbcDataSources();
    if (strict) {
      unsetenv(sqlserver::kProfileVariable);
    } else {
      setenv(sqlserver::kProfileVariable, sqlserver::kGenericProfile, 1);
    }
    fb_ = PrivateFeedback();
    rc_ = NDS_Initialize(&hdl_, &fb_, 0);
  }
  void SetUp() override { Attach(); }
  void TearDown() override {
    if (hdl_ != nullptr) {
      NDS_FEEDBACK fb = PrivateFeedback();
      Nds_Terminate(hdl_, &fb, 0);
      hdl_ = nullptr;
    }
  }

  // A plain-text connect; the handle (held also after a failed connect)
  // or null.
  NDS_CONN_HDL* Connect(const std::string& cstr, const std::string& user = "",
                        const std::string& pwd = "", uint32_t flags = NDS_SES_PLAINTEXT) {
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

  static sqlserver::EDL_CON_DSC* Block(NDS_CONN_HDL* con) {
    return sqlserver::ConnectionOf(con->pSes);
  }
  NDS_ATT_HDL* hdl_ = nullptr;
  NDS_FEEDBACK fb_{};
  int32_t rc_ = 0;
};

}  // namespace nds::testing
