// The row movers' argument checks, in their order, each with its code and
// item, calling nothing; and the one row table every mover insists on.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "nds/testing/mover_fixture.h"
#include "spi/return_codes.h"

namespace {

using nds::testing::EdsOp;
using nds::testing::Script;

// Adds to MoverTest a driver statement, a store query and spoiled copies of the arguments the
// movers check. Each case spoils one argument, and the test asserts the code, the item, and that
// no back-end operation ran.
class MoverChecksTest : public nds::testing::MoverTest {
 protected:
  void SetUp() override {
    MoverTest::SetUp();
    // stm_ shares tied_ with qry_, so unspoiled moves pass the row-table check and only the
    // spoiled argument fails.
    ASSERT_EQ(slots().Nds_StmPrepare(con_, tied_, &stm_, &fb_, 0), NDS_RET_OK);
    query_ = StoreQuery(0);
    ASSERT_NE(query_, nullptr);
    // A connection handle whose slots are not this library's operations,
    // as another driver library's are.
    foreign_ = *con_;
    // Every other byte, id word included, equals con_'s, so the refusal of foreign_ shows that the
    // movers test the slots.
    foreign_.Slots.Nds_QryOpen = nullptr;
    badMfb_ = spi::testing::NewFeedback();
    // These are copies with only the id word zeroed, so the id check alone rejects them.
    badMfb_.FMTID = 0;
    badSes_ = *store_.session();
    badSes_.FMTID = 0;
    otherRtbl_ = *tied_;
    // Cleared after the prepares above, so each check's empty call list covers the mover alone.
    Script::Reset();
  }

  struct Args {
    NDS_CONN_HDL* con;
    NDS_TOKEN tok;
    MDS_FEEDBACK* mfb;
    MDS_SES_HDL* ses;
    // These choose a null or zero-id store handle; Check builds that copy itself, because it
    // differs between copy and return.
    bool nullHandle;
    bool badHandle;
  };
  struct Case {
    const char* name;
    std::function<void(Args&)> spoil;
    int32_t code;
    const char* item;
    // False when the check fails before the store record's own test, so the record stays
    // untouched.
    bool storeReached = true;
  };

  void Check(const Case& c, bool copy) {
    SCOPED_TRACE(c.name);
    Args a{con_, copy ? qry_ : stm_, &mfb_, store_.session(), false, false};
    c.spoil(a);
    // These values are reset before each call: mfb_ RCode 99 and fb_ OprCnt 42 show afterwards
    // whether the mover cleared the store record and reset the count.
    mfb_ = spi::testing::NewFeedback();
    mfb_.RCode = 99;
    nds::ClearFeedback(&fb_);
    fb_.OprCnt = 42;
    int32_t rc;
    if (copy) {
      MDS_STBL_STMT bad = *store_.statement();
      bad.head.FMTID = 0;
      MDS_STBL_STMT* stm = a.nullHandle ? nullptr : a.badHandle ? &bad : store_.statement();
      // The copy moves driver query qry_ into a store statement; the other branch returns the
      // store query into driver statement stm_.
      rc = hdl_->Slots.NDS_COPY(a.con, a.tok, &fb_, 1, a.ses, stm, 1, a.mfb, 0x5);
    } else {
      MDS_STBL_QUERY bad = *query_;
      bad.head.FMTID = 0;
      MDS_STBL_QUERY* q = a.nullHandle ? nullptr : a.badHandle ? &bad : query_;
      rc = hdl_->Slots.NDS_RETURN(a.con, a.tok, &fb_, 1, a.ses, q, 1, a.mfb, 0x5);
    }
    EXPECT_EQ(rc, c.code);
    EXPECT_EQ(fb_.RCode, c.code);
    // This is a prefix compare, since an item such as Tok= goes on with more text.
    EXPECT_EQ(Item(fb_).substr(0, std::strlen(c.item)), c.item) << fb_.NdsTxt;
    EXPECT_EQ(fb_.OprCnt, 0);
    EXPECT_TRUE(Script::Calls().empty());
    // The store record is cleared once it passed its test, else untouched.
    EXPECT_EQ(mfb_.RCode, c.storeReached ? 0 : 99);
  }

  std::vector<Case> StoreSideCases(bool copy) {
    // The storeReached values place each check against the store record's own test. The
    // connection, token 0 and the record itself come before it and leave RCode 99; the session,
    // handle and token checks follow it and find the record cleared. The stale token flips bit 16
    // of a valid token. The class case gives a token of the other kind: a statement where a query
    // is wanted, or the reverse.
    return {
        {"foreign connection", [this](Args& a) { a.con = &foreign_; }, NDS_RET_IVL_HDL,
         "NDS_CONN_HDL", false},
        {"null connection", [](Args& a) { a.con = nullptr; }, NDS_RET_IVL_HDL, "NDS_CONN_HDL",
         false},
        {"token 0", [](Args& a) { a.tok = 0; }, NDS_RET_IVL_REF, "NTok NULL", false},
        {"store record missing", [](Args& a) { a.mfb = nullptr; }, NDS_RET_IVL_HDL,
         "Merr invalid", false},
        {"store record foreign", [this](Args& a) { a.mfb = &badMfb_; }, NDS_RET_IVL_HDL,
         "Merr invalid", false},
        {"session missing", [](Args& a) { a.ses = nullptr; }, NDS_RET_IVL_HDL, "Mses invalid"},
        {"session foreign", [this](Args& a) { a.ses = &badSes_; }, NDS_RET_IVL_HDL,
         "Mses invalid"},
        {"handle null", [](Args& a) { a.nullHandle = true; }, NDS_RET_IVL_REF,
         copy ? "Mstm NULL" : "Mqry NULL"},
        {"handle foreign", [](Args& a) { a.badHandle = true; }, NDS_RET_IVL_HDL,
         copy ? "Mstm invalid" : "Mqry invalid"},
        {"stale token", [](Args& a) { a.tok ^= 0x10000; }, NDS_RET_IVL_TOKSEQ, "Tok="},
        {"token of another class", [this, copy](Args& a) { a.tok = copy ? stm_ : qry_; },
         NDS_RET_IVL_TOKCLS, "Tok="},
    };
  }

  NDS_TOKEN stm_ = 0;
  MDS_STBL_QUERY* query_ = nullptr;
  NDS_CONN_HDL foreign_{};
  MDS_FEEDBACK badMfb_{};
  MDS_SES_HDL badSes_{};
  MDS_RRS_TBL otherRtbl_{};
};

TEST_F(MoverChecksTest, CopyRefusesBadInputInOrder) {
  for (const Case& c : StoreSideCases(true)) Check(c, true);
  EXPECT_EQ(hdl_->Slots.NDS_COPY(con_, qry_, nullptr, 1, store_.session(), store_.statement(), 1,
                                 &mfb_, 0),
            NDS_RET_IVL_EHR);
}

TEST_F(MoverChecksTest, ReturnRefusesBadInputInOrder) {
  for (const Case& c : StoreSideCases(false)) Check(c, false);
}

// otherQry and otherStm sit on rtbl_, a second row table. Each mover wants both sides on one table
// and refuses the mismatch with item MDS RTBL before calling or storing anything.
TEST_F(MoverChecksTest, EachMoverRefusesASecondRowTable) {
  NDS_TOKEN otherQry = 0, otherStm = 0;
  ASSERT_EQ(slots().Nds_QryPrepare(con_, &rtbl_, &otherQry, &fb_, 0), NDS_RET_OK);
  ASSERT_EQ(slots().Nds_StmPrepare(con_, &rtbl_, &otherStm, &fb_, 0), NDS_RET_OK);
  Script::Reset();
  EXPECT_EQ(hdl_->Slots.NDS_COPY(con_, otherQry, &fb_, 1, store_.session(), store_.statement(), 1,
                                 &mfb_, 0x5),
            NDS_RET_IVL_HDL);
  EXPECT_EQ(Item(fb_), " MDS RTBL");
  EXPECT_EQ(hdl_->Slots.NDS_RETURN(con_, otherStm, &fb_, 1, store_.session(), query_, 1, &mfb_,
                                   0x5),
            NDS_RET_IVL_HDL);
  EXPECT_EQ(Item(fb_), " MDS RTBL");
  NDS_FEEDBACK tarFb = nds::PrivateFeedback();
  // The query holds the given table, the statement another.
  EXPECT_EQ(hdl_->Slots.NDS_TRANSFER(con_, qry_, &fb_, 1, con_, otherStm, &tarFb, 1, tied_, 0x3),
            NDS_RET_IVL_HDL);
  EXPECT_EQ(Item(fb_), " MDS RTBL");
  EXPECT_TRUE(Script::Calls().empty());
  // No row reached the store.
  EXPECT_EQ(StoredIds(), std::vector<int32_t>{});
}

TEST_F(MoverChecksTest, TransferRefusesBadInputInOrder) {
  NDS_FEEDBACK tarFb = nds::PrivateFeedback();
  NDS_FEEDBACK badFb = nds::PrivateFeedback();
  badFb.FMTID = 0;
  MDS_RRS_TBL badRtbl = *tied_;
  badRtbl.FMTID = 0;
  struct TCase {
    const char* name;
    NDS_CONN_HDL* src;
    NDS_TOKEN qry;
    NDS_FEEDBACK* tfb;
    NDS_CONN_HDL* tar;
    NDS_TOKEN stm;
    MDS_RRS_TBL* rtbl;
    int32_t code;
    const char* item;
  };
  // The codes are given as numbers here. An empty item matches any text, so the two target-record
  // cases check only the code.
  const TCase cases[] = {
      {"source foreign", &foreign_, qry_, &tarFb, con_, stm_, tied_, 12, " Source NDS_CONN_HDL"},
      {"query 0", con_, 0, &tarFb, con_, stm_, tied_, 10, "Sqry NULL"},
      {"target record missing", con_, qry_, nullptr, con_, stm_, tied_, 11, ""},
      {"target record foreign", con_, qry_, &badFb, con_, stm_, tied_, 11, ""},
      {"target foreign", con_, qry_, &tarFb, &foreign_, stm_, tied_, 12, " Target NDS_CONN_HDL"},
      {"statement 0", con_, qry_, &tarFb, con_, 0, tied_, 10, "Tpsm NULL"},
      {"row table missing", con_, qry_, &tarFb, con_, stm_, nullptr, 12, " MDS RTBL"},
      {"row table foreign", con_, qry_, &tarFb, con_, stm_, &badRtbl, 12, " MDS RTBL"},
      {"stale query", con_, qry_ ^ 0x10000, &tarFb, con_, stm_, tied_, 16, "Tok="},
      {"stale statement", con_, qry_, &tarFb, con_, stm_ ^ 0x10000, tied_, 16, "Tok="},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    tarFb.RCode = 99;
    EXPECT_EQ(hdl_->Slots.NDS_TRANSFER(c.src, c.qry, &fb_, 1, c.tar, c.stm, c.tfb, 1, c.rtbl, 3),
              c.code);
    EXPECT_EQ(fb_.RCode, c.code);
    EXPECT_EQ(Item(fb_).substr(0, std::strlen(c.item)), c.item) << fb_.NdsTxt;
    EXPECT_EQ(fb_.OprCnt, 0);
    EXPECT_TRUE(Script::Calls().empty());
  }
}

// A generated update or delete text with neither a key condition nor a
// selection would change every row of the target for each row moved:
// return and transfer refuse it before any call; either clause lets the
// move run.
TEST_F(MoverChecksTest, ReturnAndTransferRefuseATargetTextWithoutWhere) {
  // The return writes through a statement on the store query's table.
  MDS_RRS_TBL* returned = query_->head.table;
  // This statement is on the store query's own table, so the return passes the row-table check and
  // reaches the WHERE test.
  NDS_TOKEN returnStm = 0;
  ASSERT_EQ(slots().Nds_StmPrepare(con_, returned, &returnStm, &fb_, 0), NDS_RET_OK);
  char selection[] = "where ID > 0";
  struct Clause {
    const char* name;
    uint32_t state, mods;
    MDS_RRS_TEXT text;
    bool refused;
  };
  // The empty selection keeps the pointer but has length 0, and it is refused. The same pointer
  // with length 12, the length of where ID > 0, lets the move run, so the test goes by the length.
  const Clause clauses[] = {
      {"none", 0, 0, {}, true},
      {"an empty selection", 0, MDS_RRS_MOD_SEL, {0, selection}, true},
      {"the key", MDS_RRS_STATE_KEY_WHERE, MDS_RRS_MOD_PKD, {}, false},
      {"a selection", 0, MDS_RRS_MOD_SEL, {12, selection}, false},
  };
  for (MDS_RRS_TBL* table : {returned, tied_}) {
    // Saved so each case is rebuilt from it, and restored after the loops, since these fields
    // belong to the fixture's tables.
    const MDS_RRS_TBL saved = *table;
    for (const uint32_t operation :
         {MDS_RRS_OPER_UPDATE, MDS_RRS_OPER_DELETE, MDS_RRS_OPER_UPDATE_INSERT}) {
      for (const Clause& c : clauses) {
        SCOPED_TRACE(std::string(table == tied_ ? "transfer, " : "return, ") +
                     std::to_string(operation) + " with " + c.name);
        // Built from the saved state each time, so the key bit of one clause does not carry over.
        // Without this, the key case of one operation would let the next operation's none case
        // pass.
        table->prepState = saved.prepState | MDS_RRS_STATE_EXT_TARGET | c.state;
        table->tarOper = operation;
        table->tarMods = c.mods;
        table->TarSel = c.text;
        Script::Reset();
        NDS_FEEDBACK tarFb = nds::PrivateFeedback();
        const int32_t rc =
            table == returned
                ? hdl_->Slots.NDS_RETURN(con_, returnStm, &fb_, 1, store_.session(), query_, 1,
                                         &mfb_, 0x5)
                : hdl_->Slots.NDS_TRANSFER(con_, qry_, &fb_, 1, con_, stm_, &tarFb, 1, tied_,
                                           0x3);
        // A refusal names EdsTar NO WHERE and calls nothing; an accepted clause reaches the back
        // end.
        if (c.refused) {
          EXPECT_EQ(rc, NDS_RET_IVL_HDL);
          EXPECT_EQ(Item(fb_), " EdsTar NO WHERE");
          EXPECT_TRUE(Script::Calls().empty());
        } else {
          EXPECT_TRUE(nds::IsSuccess(rc)) << fb_.NdsTxt;
          EXPECT_FALSE(Script::Calls().empty());
        }
      }
    }
    table->prepState = saved.prepState;
    table->tarOper = saved.tarOper;
    table->tarMods = saved.tarMods;
    table->TarSel = saved.TarSel;
  }
}

}  // namespace
