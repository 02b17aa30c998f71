// Test fixture of the KZ4 CLI back end: attachments of the driver linked
// into the test program (framework, a kind, this back end) over the
// stand-in client on the scratch databases of standin_fixture.h, with the
// directory's client version and database code page as a test sets them.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <string_view>
#include <vector>

#include "nds/framework/entry.h"
#include "nds/framework/nds_feedback.h"
#include "nds/framework/session_ops.h"
#include "nds/kz4cli/environment_table.h"
#include "nds/kz4cli/kz4cli_blocks.h"
#include "nds/standin/core/testing/standin_fixture.h"
#include "nds/standin/kz4/kzs.h"

namespace nds::kz4cli::testing {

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

// The standard directory with the client version ("" for none, which
// fails the probe) and the database code page given.
inline std::string DirectoryWith(std::string_view version, int databaseCodePage) {
  std::string text = StandinScratch::StandardDirectory();
  const auto replace = [&text](std::string_view from, const std::string& to) {
    const auto at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
  };
  replace("setting version 09.07.0002\n",
          version.empty() ? std::string() : "setting version " + std::string(version) + "\n");
  replace("setting database_codepage 943\n",
          "setting database_codepage " + std::to_string(databaseCodePage) + "\n");
  return text;
}

// The process table's entries that serve a character set.
inline int EntriesInUse() {
  EnvironmentTable& table = Environments();
  std::lock_guard lock(table.mutex);
  int count = 0;
  for (const EDL_ENV& entry : table.entries) count += entry.charset != nullptr ? 1 : 0;
  return count;
}

class Kz4Test : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv(KZS_CODEPAGE_VARIABLE);
    scratch_.MakeStandardDatabases();
    UseDirectory("09.07.0003", 1208);
  }
  void TearDown() override {
    for (NDS_ATT_HDL* hdl : attachments_) {
      NDS_FEEDBACK fb = PrivateFeedback();
      Nds_Terminate(hdl, &fb, 0);
    }
    attachments_.clear();
    unsetenv(KZS_CODEPAGE_VARIABLE);
  }

  void UseDirectory(std::string_view version, int databaseCodePage) {
    scratch_.WriteDirectory(DirectoryWith(version, databaseCodePage), KZS_DIRECTORY_VARIABLE);
  }

  NDS_ATT_HDL* Attach() {
    NDS_ATT_HDL* hdl = nullptr;
    NDS_FEEDBACK fb = PrivateFeedback();
    if (NDS_Initialize(&hdl, &fb, 0) != 0) return nullptr;
    attachments_.push_back(hdl);
    return hdl;
  }
  void Detach(NDS_ATT_HDL* hdl) {
    NDS_FEEDBACK fb = PrivateFeedback();
    Nds_Terminate(hdl, &fb, 0);
    std::erase(attachments_, hdl);
  }

  // A connect with the texts as given; the handle (held also after a
  // failed connect) or null, with rc_ and fb_ set.
  NDS_CONN_HDL* Connect(NDS_ATT_HDL* hdl, const std::string& charset = "UTF-8",
                        const std::string& alias = "srv1", const std::string& user = "alice",
                        const std::string& pwd = std::string(kAlicePassword),
                        uint32_t flags = NDS_SES_PLAINTEXT) {
    NDS_CONN_HDL* con = nullptr;
    fb_ = PrivateFeedback();
    rc_ = Nds_Connect(hdl, static_cast<int32_t>(alias.size()), alias.c_str(),
                      static_cast<int32_t>(charset.size()), charset.c_str(),
                      static_cast<int32_t>(user.size()), user.c_str(),
                      static_cast<int32_t>(pwd.size()), pwd.c_str(), &con, &fb_, flags);
    return con;
  }
  int32_t Disconnect(NDS_CONN_HDL* con) {
    NDS_FEEDBACK fb = PrivateFeedback();
    return Nds_Disconnect(con, &fb, 0);
  }

  static EDL_CON_DSC* Block(NDS_CONN_HDL* con) { return ConnectionOf(con->pSes); }
  static EDL_GBL_DSC* Global(NDS_ATT_HDL* hdl) { return GlobalOf(hdl->pCtl); }

  StandinScratch scratch_;
  std::vector<NDS_ATT_HDL*> attachments_;
  NDS_FEEDBACK fb_{};
  int32_t rc_ = 0;
};

}  // namespace nds::kz4cli::testing
