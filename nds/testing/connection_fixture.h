// Test fixture of the connection operations: one connection of the
// framework's test attachment over the scripted back end, a row table to
// prepare statements and queries on, and helpers that make a descriptor of
// each class through the slots and look one up without clearing anything.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "nds/framework/connection_ops.h"
#include "nds/framework/token_pool.h"
#include "nds/testing/framework_fixture.h"
#include "spi/row_table.h"

namespace nds::testing {

class ConnectionTest : public AttachmentTest {
 protected:
  void SetUp() override {
    AttachmentTest::SetUp();
    con_ = Connect();
    ASSERT_NE(con_, nullptr);
    ses_ = con_->pSes;
    rtbl_.FMTID = MDS_RRS_TBL_GEN_FMTID;
    rtbl_.pRowBuf = row_;
    rtbl_.rowLen = sizeof row_;
    Script::Reset();
    ClearFeedback(&fb_);
  }

  const NDS_CONN_SLOTS& slots() const { return con_->Slots; }

  // A descriptor of class `cls` (1 command, 2 statement, 3 procedure,
  // 4 query) made through its slot; the token, or 0.
  NDS_TOKEN Make(int32_t cls, uint32_t flags = 0) {
    NDS_TOKEN tok = 0;
    switch (cls) {
      case 1:
        rc_ = slots().Nds_CmdExecute(con_, 13, "DELETE FROM t", &tok, &fb_, flags);
        break;
      case 2:
        rc_ = slots().Nds_StmPrepare(con_, &rtbl_, &tok, &fb_, flags);
        break;
      case 3:
        rc_ = slots().Nds_PrcPrepare(con_, 6, "CALL p", nullptr, &tok, &fb_, flags);
        break;
      default:
        rc_ = slots().Nds_QryPrepare(con_, &rtbl_, &tok, &fb_, flags);
        break;
    }
    return tok;
  }

  // Frees a descriptor through its class's free slot.
  int32_t Free(NDS_TOKEN tok, uint32_t flags = 0) {
    switch (nds::TokenClass(tok)) {
      case 1: return slots().Nds_CmdFree(con_, tok, &fb_, flags);
      case 2: return slots().Nds_StmFree(con_, tok, &fb_, flags);
      case 3: return slots().Nds_PrcFree(con_, tok, &fb_, flags);
      default: return slots().Nds_QryFree(con_, tok, &fb_, flags);
    }
  }

  // The descriptor a live token names, found without clearing diagnostics.
  template <typename Dsc = NDS_DSC_HEAD>
  Dsc* Find(NDS_TOKEN tok) {
    NDS_FEEDBACK fb = PrivateFeedback();
    SES_TOK_ELE* ele = nullptr;
    if (Nds_Tok_Resolve(ses_, tok, -1, &ele, &fb, NDS_TOK_KEEP_DIAG | NDS_TOK_CLASS_FROM_TOKEN) !=
        NDS_RET_OK) {
      return nullptr;
    }
    return static_cast<Dsc*>(ele->pDsc);
  }
  SES_TOK_ELE* Element(NDS_TOKEN tok) {
    NDS_DSC_HEAD* head = Find(tok);
    return head != nullptr ? head->pEle : nullptr;
  }

  // The item the message names: what stands in its closing parentheses.
  static std::string Item(const NDS_FEEDBACK& fb) {
    const std::string text = fb.NdsTxt;
    const std::size_t open = text.rfind(" (");
    if (open == std::string::npos || text.empty() || text.back() != ')') return {};
    return text.substr(open + 2, text.size() - open - 3);
  }

  // A step that also adds `n` diagnostics.
  static Step WithDiags(Step step, int n) {
    for (int i = 1; i <= n; ++i) step.diags.push_back({i, "note " + std::to_string(i)});
    return step;
  }

  NDS_CONN_HDL* con_ = nullptr;
  NDS_SES_DSC* ses_ = nullptr;
  MDS_RRS_TBL rtbl_{};
  uint8_t row_[200]{};
};

}  // namespace nds::testing
