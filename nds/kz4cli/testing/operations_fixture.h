// Test fixture of the KZ4 CLI back end's data exchange and operations: one
// connected session on the stand-in's "db1", row tables built by hand over
// it, the descriptors the operations take, and a swap of the live import
// table for tests that count or fail client calls.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "nds/framework/eds_contract.h"
#include "nds/framework/nds_return_codes.h"
#include "nds/kz4cli/data_exchange.h"
#include "nds/kz4cli/exchange_areas.h"
#include "nds/kz4cli/kzs_imports.h"
#include "nds/kz4cli/testing/kz4_fixture.h"
#include "nds/testing/exchange_row.h"
#include "nds/testing/memory_lob_list.h"
#include "nds/testing/verb_text.h"

namespace nds::kz4cli::testing {

using nds::testing::ColumnSpec;
using nds::testing::ExchangeRow;
using nds::testing::MemoryLobList;
using nds::testing::VerbText;

// Replaces entries of the live import table for the life of the object.
class ImportSwap {
 public:
  ImportSwap() : saved_(Imports()) {}
  ~ImportSwap() { Imports() = saved_; }
  ImportSwap(const ImportSwap&) = delete;
  ImportSwap& operator=(const ImportSwap&) = delete;
  Kz4Imports& calls() { return Imports(); }

 private:
  Kz4Imports saved_;
};

// The descriptors of one row table, zeroed, on the session.
struct Descriptors {
  Descriptors(NDS_SES_DSC* ses, MDS_RRS_TBL* table) {
    psm.Head.FMTID = SES_PSM_DSC_FMTID;
    psm.Head.pSes = ses;
    psm.pRTbl = table;
    qry.Head.FMTID = SES_QRY_DSC_FMTID;
    qry.Head.pSes = ses;
    qry.pRTbl = table;
  }
  EDL_PSM_DSC& psmBlock() { return *reinterpret_cast<EDL_PSM_DSC*>(psm.EdlPsm); }
  EDL_QRY_DSC& qryBlock() { return *reinterpret_cast<EDL_QRY_DSC*>(qry.EdlQry); }
  SES_PSM_DSC psm{};
  SES_QRY_DSC qry{};
};

class Kz4Exchange : public Kz4Test {
 protected:
  void SetUp() override {
    Kz4Test::SetUp();
    hdl_ = Attach();
    ASSERT_NE(hdl_, nullptr);
    con_ = Connect(hdl_, SessionCharset());
    ASSERT_EQ(rc_, NDS_RET_OK) << fb_.NdsTxt << " " << fb_.IntTxt;
    ses_ = con_->pSes;
  }
  void TearDown() override {
    if (con_ != nullptr) Disconnect(con_);
    Kz4Test::TearDown();
  }
  virtual std::string SessionCharset() const { return "UTF-8"; }

  // An immediate command through the back end; committed when it worked.
  int32_t Command(const std::string& sql) {
    commandText_ = sql;
    SES_STM_DSC stm{};
    stm.Head.FMTID = SES_STM_DSC_FMTID;
    stm.Head.pSes = ses_;
    stm.pText = commandText_.data();
    stm.TextLen = static_cast<int32_t>(commandText_.size());
    fb_ = PrivateFeedback();
    const int32_t rc = Eds_CmdExecute(&stm, &fb_, 0);
    NDS_FEEDBACK fb = PrivateFeedback();
    Eds_CmdFree(&stm, &fb, 0);
    if (rc == NDS_RET_OK) Commit();
    return rc;
  }
  void Commit() {
    Imports().calls.SQLEndTran(SQL_HANDLE_DBC, Block(con_)->connection, SQL_COMMIT);
  }
  void Rollback() {
    Imports().calls.SQLEndTran(SQL_HANDLE_DBC, Block(con_)->connection, SQL_ROLLBACK);
  }
  std::string Read(const std::string& sql) { return scratch_.ReadOne("db1.sqlite", sql); }

  template <typename Dsc>
  int32_t Op(int32_t (*op)(Dsc*, NDS_FEEDBACK*, uint32_t), Dsc& dsc, uint32_t flags = 0) {
    fb_ = PrivateFeedback();
    return op(&dsc, &fb_, flags);
  }

  // The session's diagnostic records, oldest first.
  std::vector<const EDS_DIAG_REC*> Diagnostics() const {
    std::vector<const EDS_DIAG_REC*> out;
    for (const SES_DIAG_DSC* e = ses_->Diag.pFirst; e != nullptr; e = e->pNext) {
      out.push_back(&e->Rec);
    }
    return out;
  }

  NDS_ATT_HDL* hdl_ = nullptr;
  NDS_CONN_HDL* con_ = nullptr;
  NDS_SES_DSC* ses_ = nullptr;
  std::string commandText_;
};

}  // namespace nds::kz4cli::testing
