// Test fixture of the Morvane statements and queries: a connected session,
// hand-made statement and query descriptors over a row table built by
// hand, each with a token element of its own that collects its
// diagnostics, and the back end's operations called directly.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "nds/framework/diag_list.h"
#include "nds/framework/nds_return_codes.h"
#include "nds/morvane/prepared_blocks.h"
#include "nds/morvane/testing/morvane_fixture.h"
#include "nds/testing/exchange_row.h"

namespace nds::morvane::testing {

// A descriptor of class T (SES_PSM_DSC or SES_QRY_DSC) with its element.
template <class T>
struct Described {
  Described(NDS_SES_DSC* session, MDS_RRS_TBL* table, uint32_t fmtid) : ses(session) {
    dsc.Head.FMTID = fmtid;
    dsc.Head.pSes = session;
    dsc.Head.pEle = &element;
    dsc.pRTbl = table;
    element.pDsc = &dsc;
    InitDiagList(element.Diag);
  }
  // What a test left prepared is freed, as the framework would.
  ~Described() {
    NDS_FEEDBACK fb = PrivateFeedback();
    if (BlockOf(&dsc)->FMTID != 0) {
      if constexpr (std::is_same_v<T, SES_PSM_DSC>) {
        Eds_StmFree(&dsc, &fb, 0);
      } else {
        Eds_QryFree(&dsc, &fb, 0);
      }
    }
    Nds_DiagFree(ses, &element);
  }
  Described(const Described&) = delete;
  Described& operator=(const Described&) = delete;

  // The descriptor's diagnostic records, oldest first.
  std::vector<const EDS_DIAG_REC*> Records() const {
    std::vector<const EDS_DIAG_REC*> out;
    for (const SES_DIAG_DSC* d = element.Diag.pFirst; d != nullptr; d = d->pNext) {
      out.push_back(&d->Rec);
    }
    return out;
  }
  const EDS_DIAG_REC* Last() const {
    const auto all = Records();
    return all.empty() ? nullptr : all.back();
  }

  NDS_SES_DSC* ses;
  T dsc{};
  SES_TOK_ELE element{};
};

class PreparedTest : public MorvaneTest {
 protected:
  void SetUpSession(const std::string& charset = "UTF-8") {
    con_ = Connect("ldb@s1", charset);
    ASSERT_NE(con_, nullptr) << fb_.NdsTxt;
    ses_ = con_->pSes;
  }
  void TearDown() override {
    ClientLog::Install();
    if (con_ != nullptr) Disconnect(con_);
    MorvaneTest::TearDown();
  }

  std::unique_ptr<Described<SES_PSM_DSC>> Statement(MDS_RRS_TBL* table, uint32_t flags = 0) {
    auto made = std::make_unique<Described<SES_PSM_DSC>>(ses_, table, SES_PSM_DSC_FMTID);
    made->dsc.Head.Flags = flags;
    return made;
  }
  std::unique_ptr<Described<SES_QRY_DSC>> Query(MDS_RRS_TBL* table, uint32_t flags = 0) {
    auto made = std::make_unique<Described<SES_QRY_DSC>>(ses_, table, SES_QRY_DSC_FMTID);
    made->dsc.Head.Flags = flags;
    return made;
  }
  template <class Op, class D>
  int32_t Run(Op op, D& dsc, uint32_t flags = 0) {
    fb_ = PrivateFeedback();
    return rc_ = op(&dsc, &fb_, flags);
  }

  // Sets a row table's verb text; the strings live as long as the test.
  MDS_RRS_TEXT Text(const std::string& text) {
    texts_.push_back(std::make_unique<std::string>(text));
    return {static_cast<int32_t>(text.size()), texts_.back()->data()};
  }
  // A positioned text with the room for a cursor name behind it, as the
  // verb generator leaves it: the recorded length leaves the name out.
  MDS_RRS_TEXT Positioned(const std::string& text, char** room) {
    auto buffer = std::make_unique<std::string>(text);
    // What a longer name left there before: the new one must end itself.
    buffer->append(MDS_RRS_CURSOR_NAME_ROOM, 'X');
    buffer->push_back('\0');
    *room = buffer->data() + text.size();
    texts_.push_back(std::move(buffer));
    return {static_cast<int32_t>(text.size()), texts_.back()->data()};
  }

  std::string ReadOne(const std::string& sql) const { return scratch_.ReadOne("ldb.sqlite", sql); }

  NDS_CONN_HDL* con_ = nullptr;
  NDS_SES_DSC* ses_ = nullptr;

 private:
  std::vector<std::unique_ptr<std::string>> texts_;
};

}  // namespace nds::morvane::testing
