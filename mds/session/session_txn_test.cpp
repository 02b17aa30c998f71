#include "mds/session/session_txn.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mds/session/session_call.h"
#include "mds/session/session_hooks.h"
#include "mds/session/session_test_fixture.h"
#include "mds/storage/storage_census.h"
#include "mds/testing/fault_injection.h"

namespace mds::session {
namespace {

using testing::NewFeedback;
using testing::SessionTest;

class SessionTxn : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    hdl_ = OpenSession();
    ASSERT_NE(hdl_, nullptr);
    file_ = DataFile("rows.db");
  }
  void TearDown() override {
    if (hdl_ != nullptr) {
      EXPECT_EQ(Close(hdl_), 0);
    }
    SessionTest::TearDown();
  }
  SES_DSC* ses() const { return hdl_->session; }
  uint32_t UnitFlags() const { return ses()->flags & SES_UOW_STATES; }

  // A call through `slot`; the store's own (implicit unit, statement
  // transaction) made as its operations make them, inside a session call.
  int32_t Internal(int slot, uint32_t flags) {
    MDS_FEEDBACK fb = NewFeedback();
    if ((flags & (MDS_SES_TXN_IMPLICIT | MDS_SES_TXN_STATEMENT)) == 0) {
      return Call(hdl_, slot, flags, &fb);
    }
    SessionCall call;
    if (call.Enter(hdl_, &fb) != 0) return fb.RCode;
    return Call(hdl_, slot, flags, &fb);
  }

  MDS_SES_HDL* hdl_ = nullptr;
  SPC_DBF* file_ = nullptr;
};

struct EndCase {
  const char* label;
  uint32_t begun;  // MDS_SES_TXN_* of the unit begun first, or ~0u for none
  int slot;
  uint32_t flags;
  int32_t rc;
};

TEST_F(SessionTxn, EndsWithoutTheirUnitOfWork) {
  constexpr uint32_t kNone = ~0u;
  const EndCase cases[] = {
      {"commit without a unit", kNone, MDS_SES_SLOT_COMMIT, 0, MDS_RET_SESNOTXN},
      {"abort without a unit", kNone, MDS_SES_SLOT_ABORT, 0, MDS_RET_SESNOTXN},
      {"store's commit without a unit", kNone, MDS_SES_SLOT_COMMIT, MDS_SES_TXN_IMPLICIT,
       MDS_RET_SESNOTXN},
      {"statement end without one", 0, MDS_SES_SLOT_COMMIT, MDS_SES_TXN_STATEMENT,
       MDS_RET_SESNOTXN},
      {"caller's commit of an implicit unit", MDS_SES_TXN_IMPLICIT, MDS_SES_SLOT_COMMIT, 0,
       MDS_RET_SESNOTXN},
      {"caller's abort of an implicit unit", MDS_SES_TXN_IMPLICIT, MDS_SES_SLOT_ABORT, 0,
       MDS_RET_SESNOTXN},
      {"store's commit of an implicit unit", MDS_SES_TXN_IMPLICIT, MDS_SES_SLOT_COMMIT,
       MDS_SES_TXN_IMPLICIT, 0},
      {"caller's commit of its unit", 0, MDS_SES_SLOT_COMMIT, 0, 0},
      {"caller's abort of its unit", 0, MDS_SES_SLOT_ABORT, 0, 0},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.begun != kNone) {
      ASSERT_EQ(Internal(MDS_SES_SLOT_BEGIN, c.begun), 0);
    }
    EXPECT_EQ(Internal(c.slot, c.flags), c.rc);
    // Whatever is left is ended by the store, as its operations would.
    if ((ses()->flags & SES_UOW_IMPLICIT) != 0) {
      EXPECT_EQ(Internal(MDS_SES_SLOT_ABORT, MDS_SES_TXN_IMPLICIT), 0);
    }
    if ((ses()->flags & SES_UOW_EXPLICIT) != 0) {
      EXPECT_EQ(Abort(hdl_), 0);
    }
    EXPECT_EQ(UnitFlags(), 0u);
  }
}

TEST_F(SessionTxn, CommitAndAbortSeenFromAnotherSession) {
  MDS_SES_HDL* other = OpenSession();
  ASSERT_EQ(Begin(hdl_), 0);
  EXPECT_EQ(UnitFlags(), SES_UOW_EXPLICIT);
  EXPECT_EQ(ses()->unitOfWork.owner, hdl_);
  ASSERT_TRUE(Put(file_, &ses()->unitOfWork, "kept"));
  ASSERT_EQ(Commit(hdl_), 0);
  EXPECT_EQ(UnitFlags(), 0u);
  EXPECT_EQ(ses()->unitOfWork.owner, nullptr);

  ASSERT_EQ(Begin(hdl_), 0);
  ASSERT_TRUE(Put(file_, &ses()->unitOfWork, "dropped"));
  ASSERT_EQ(Abort(hdl_), 0);

  ASSERT_EQ(Begin(other), 0);
  EXPECT_TRUE(Has(file_, &other->session->unitOfWork, "kept"));
  EXPECT_FALSE(Has(file_, &other->session->unitOfWork, "dropped"));
  EXPECT_EQ(Commit(other), 0);
  EXPECT_EQ(Close(other), 0);
}

TEST_F(SessionTxn, BeginInsideAUnitCommitsItFirst) {
  ASSERT_EQ(Begin(hdl_), 0);
  ASSERT_TRUE(Put(file_, &ses()->unitOfWork, "first"));
  ASSERT_EQ(Begin(hdl_), 0);
  EXPECT_EQ(UnitFlags(), SES_UOW_EXPLICIT);
  ASSERT_TRUE(Put(file_, &ses()->unitOfWork, "second"));
  ASSERT_EQ(Abort(hdl_), 0);
  EXPECT_TRUE(Has(file_, nullptr, "first"));
  EXPECT_FALSE(Has(file_, nullptr, "second"));
}

TEST_F(SessionTxn, CommitThatChainsLeavesANewUnitOpen) {
  ASSERT_EQ(Begin(hdl_), 0);
  ASSERT_TRUE(Put(file_, &ses()->unitOfWork, "first"));
  ASSERT_EQ(Commit(hdl_, MDS_SES_TXN_CHAIN), 0);
  EXPECT_EQ(UnitFlags(), SES_UOW_EXPLICIT);
  EXPECT_TRUE((ses()->unitOfWork.flags & SPC_TXN_ACTIVE) != 0);
  ASSERT_TRUE(Put(file_, &ses()->unitOfWork, "second"));
  ASSERT_EQ(Abort(hdl_), 0);
  EXPECT_TRUE(Has(file_, nullptr, "first"));
  EXPECT_FALSE(Has(file_, nullptr, "second"));
}

// Inside a caller's unit of work a failed statement is undone alone.
TEST_F(SessionTxn, StatementTransactionIsAChildOfTheUnit) {
  ASSERT_EQ(Begin(hdl_), 0);
  ASSERT_TRUE(Put(file_, &ses()->unitOfWork, "unit"));
  ASSERT_EQ(Internal(MDS_SES_SLOT_BEGIN, MDS_SES_TXN_STATEMENT), 0);
  EXPECT_EQ(UnitFlags(), SES_UOW_EXPLICIT | SES_STMT_TXN);
  EXPECT_EQ(ses()->statementTxn.parent, &ses()->unitOfWork);
  ASSERT_TRUE(Put(file_, &ses()->statementTxn, "failed statement"));
  ASSERT_EQ(Internal(MDS_SES_SLOT_ABORT, MDS_SES_TXN_STATEMENT), 0);
  EXPECT_EQ(UnitFlags(), SES_UOW_EXPLICIT);
  EXPECT_EQ(ses()->statementTxn.parent, nullptr);
  EXPECT_FALSE(Has(file_, &ses()->unitOfWork, "failed statement"));
  EXPECT_TRUE(Has(file_, &ses()->unitOfWork, "unit"));

  ASSERT_EQ(Internal(MDS_SES_SLOT_BEGIN, MDS_SES_TXN_STATEMENT), 0);
  ASSERT_TRUE(Put(file_, &ses()->statementTxn, "good statement"));
  ASSERT_EQ(Internal(MDS_SES_SLOT_COMMIT, MDS_SES_TXN_STATEMENT), 0);
  ASSERT_EQ(Commit(hdl_), 0);
  EXPECT_TRUE(Has(file_, nullptr, "unit"));
  EXPECT_TRUE(Has(file_, nullptr, "good statement"));
  EXPECT_FALSE(Has(file_, nullptr, "failed statement"));
}

TEST_F(SessionTxn, ReadCommittedBeginOption) {
  ASSERT_EQ(Begin(hdl_, MDS_SES_TXN_READ_COMMITTED), 0);
  EXPECT_NE(ses()->unitOfWork.flags & SPC_TXN_OPT4, 0u);
  ASSERT_EQ(Commit(hdl_), 0);
  ASSERT_EQ(Begin(hdl_), 0);
  EXPECT_EQ(ses()->unitOfWork.flags & SPC_TXN_OPT4, 0u);
  ASSERT_EQ(Commit(hdl_), 0);
}

// Every 101st explicit end takes a checkpoint; the store's own ends and
// the commits that chain a new unit do not count.
TEST_F(SessionTxn, HundredAndFirstExplicitEndTakesACheckpoint) {
  const uint64_t checkpoint = storage::TakeTxnTotals(ctl()).lastCheckpoint;
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(Begin(hdl_), 0);
    ASSERT_TRUE(Put(file_, &ses()->unitOfWork, "k" + std::to_string(i)));
    ASSERT_EQ(i % 2 == 0 ? Commit(hdl_) : Abort(hdl_), 0);
    ASSERT_EQ(Internal(MDS_SES_SLOT_BEGIN, MDS_SES_TXN_IMPLICIT), 0);
    ASSERT_EQ(Internal(MDS_SES_SLOT_COMMIT, MDS_SES_TXN_IMPLICIT), 0);
  }
  ASSERT_EQ(Begin(hdl_), 0);
  ASSERT_EQ(Internal(MDS_SES_SLOT_BEGIN, MDS_SES_TXN_STATEMENT), 0);
  ASSERT_EQ(Internal(MDS_SES_SLOT_COMMIT, MDS_SES_TXN_STATEMENT), 0);
  ASSERT_EQ(Commit(hdl_, MDS_SES_TXN_CHAIN), 0);
  EXPECT_EQ(ses()->endCounter, 100);
  EXPECT_EQ(storage::TakeTxnTotals(ctl()).lastCheckpoint, checkpoint);
  ASSERT_TRUE(Put(file_, &ses()->unitOfWork, "last"));
  ASSERT_EQ(Commit(hdl_), 0);
  EXPECT_EQ(ses()->endCounter, 0);
  EXPECT_NE(storage::TakeTxnTotals(ctl()).lastCheckpoint, checkpoint);
}

// A begin the storage layer refuses takes back only the marks it set.
TEST_F(SessionTxn, RefusedBeginTakesBackItsMarks) {
  {
    mds::testing::FaultGuard fault(storage::Fault::kDbAlloc, 1);
    EXPECT_EQ(Begin(hdl_), MDS_RET_SSM_TXNBEG);
  }
  EXPECT_EQ(UnitFlags(), 0u);
  EXPECT_EQ(ses()->unitOfWork.owner, nullptr);

  ASSERT_EQ(Begin(hdl_), 0);
  {
    mds::testing::FaultGuard fault(storage::Fault::kDbAlloc, 1);
    EXPECT_EQ(Internal(MDS_SES_SLOT_BEGIN, MDS_SES_TXN_STATEMENT), MDS_RET_SSM_TXNBEG);
  }
  EXPECT_EQ(UnitFlags(), SES_UOW_EXPLICIT);
  EXPECT_EQ(ses()->unitOfWork.owner, hdl_);
  EXPECT_EQ(ses()->statementTxn.parent, nullptr);
  ASSERT_EQ(Commit(hdl_), 0);

  // A store's begin that meets its own active unit leaves that unit be.
  ASSERT_EQ(Internal(MDS_SES_SLOT_BEGIN, MDS_SES_TXN_IMPLICIT), 0);
  EXPECT_EQ(Internal(MDS_SES_SLOT_BEGIN, MDS_SES_TXN_IMPLICIT), MDS_RET_SPCTXNACT);
  EXPECT_EQ(UnitFlags(), SES_UOW_IMPLICIT);
  EXPECT_EQ(ses()->unitOfWork.owner, hdl_);
  ASSERT_EQ(Internal(MDS_SES_SLOT_COMMIT, MDS_SES_TXN_IMPLICIT), 0);
}

TEST_F(SessionTxn, EntryChecks) {
  MDS_FEEDBACK fb = spi::testing::StaleFeedback();
  fb.FMTID = 0;
  for (int slot : {MDS_SES_SLOT_BEGIN, MDS_SES_SLOT_COMMIT, MDS_SES_SLOT_ABORT}) {
    auto op = reinterpret_cast<PFN_MdsSesTxn>(MdsSesSlot(*hdl_, slot));
    EXPECT_EQ(op(hdl_, &fb, 0), MDS_RET_IVL_EHR);
    EXPECT_EQ(op(hdl_, nullptr, 0), MDS_RET_IVL_EHR);
    MDS_FEEDBACK good = spi::testing::StaleFeedback();
    MDS_SES_HDL forged = *hdl_;  // a copy is no session's handle
    EXPECT_EQ(op(&forged, &good, 0), MDS_RET_IVL_HDL);
    EXPECT_EQ(spi::testing::DetailOf(good), "MDS_SES_HDL");
    EXPECT_EQ(op(nullptr, &good, 0), MDS_RET_IVL_HDL);
  }
  EXPECT_EQ(UnitFlags(), 0u);
}

struct HookCalls {
  static inline std::vector<std::string> calls;
  static void CloseCursors(SES_DSC*) { calls.push_back("cursors"); }
  static void Settle(SES_DSC*, bool commit) { calls.push_back(commit ? "settle commit" : "settle abort"); }
};

// The end of a unit of work, explicit or implicit, asks the queries to
// close their cursors (a read-only query may read in an implicit one) and
// the LOB journal to settle (when it noted LOBs); a statement's own end
// does neither.
TEST_F(SessionTxn, UnitEndsCallTheirHooks) {
  SessionHooks hooks{};
  hooks.closeQueryCursors = &HookCalls::CloseCursors;
  hooks.settleLobs = &HookCalls::Settle;
  SessionHooksGuard guard(hooks);
  struct Case {
    const char* label;
    bool lobs;  // the journal exists and noted ids
    uint32_t flags;
    bool abort;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"explicit commit", false, 0, false, {"cursors"}},
      {"explicit commit with LOBs", true, 0, false, {"cursors", "settle commit"}},
      {"explicit abort with LOBs", true, 0, true, {"cursors", "settle abort"}},
      {"implicit commit with LOBs", true, MDS_SES_TXN_IMPLICIT, false,
       {"cursors", "settle commit"}},
      {"implicit abort", false, MDS_SES_TXN_IMPLICIT, true, {"cursors"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    HookCalls::calls.clear();
    if (c.lobs) {
      ses()->flags |= SES_LOB_CONTROL;
      ses()->lobIdsNoted = 3;
    }
    ASSERT_EQ(Internal(MDS_SES_SLOT_BEGIN, c.flags), 0);
    // A statement's own end settles nothing.
    ASSERT_EQ(Internal(MDS_SES_SLOT_BEGIN, MDS_SES_TXN_STATEMENT), 0);
    ASSERT_EQ(Internal(MDS_SES_SLOT_COMMIT, MDS_SES_TXN_STATEMENT), 0);
    ASSERT_EQ(Internal(c.abort ? MDS_SES_SLOT_ABORT : MDS_SES_SLOT_COMMIT, c.flags), 0);
    EXPECT_EQ(HookCalls::calls, c.calls);
    ses()->flags &= ~SES_LOB_CONTROL;
    ses()->lobIdsNoted = 0;
  }
}

// The abort an end makes before it closes the session takes whatever is
// active, the unit of work of a single operation too, as the close would:
// the queries' cursors close, the LOBs the unit wrote are settled as an
// abort settles them; with nothing active it answers 0.
TEST_F(SessionTxn, AnAbortOfAnyUnitTakesWhatTheCloseWould) {
  SessionHooks hooks{};
  hooks.closeQueryCursors = &HookCalls::CloseCursors;
  hooks.settleLobs = &HookCalls::Settle;
  SessionHooksGuard guard(hooks);
  constexpr uint32_t kNone = ~0u;
  struct Case {
    const char* label;
    uint32_t begun;  // MDS_SES_TXN_* of the unit begun first, or kNone
    bool statement;  // a statement transaction in it too
    bool lobs;       // the journal exists and noted ids
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"nothing active", kNone, false, false, {"cursors"}},
      {"a caller's unit", 0, false, false, {"cursors"}},
      {"a caller's unit with a statement's", 0, true, false, {"cursors"}},
      {"a single operation's unit", MDS_SES_TXN_IMPLICIT, false, true,
       {"cursors", "settle abort"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    HookCalls::calls.clear();
    if (c.lobs) {
      ses()->flags |= SES_LOB_CONTROL;
      ses()->lobIdsNoted = 2;
    }
    if (c.begun != kNone) {
      ASSERT_EQ(Internal(MDS_SES_SLOT_BEGIN, c.begun), 0);
      ASSERT_TRUE(Put(file_, &ses()->unitOfWork, c.label));
    }
    if (c.statement) {
      ASSERT_EQ(Internal(MDS_SES_SLOT_BEGIN, MDS_SES_TXN_STATEMENT), 0);
      ASSERT_TRUE(Put(file_, &ses()->statementTxn, "statement"));
    }
    MDS_FEEDBACK fb = NewFeedback();
    EXPECT_EQ(Call(hdl_, MDS_SES_SLOT_ABORT, MDS_SES_TXN_ANY, &fb), 0) << fb.MdsTxt;
    EXPECT_EQ(UnitFlags(), 0u);
    EXPECT_EQ(ses()->unitOfWork.owner, nullptr);
    EXPECT_EQ(HookCalls::calls, c.calls);
    EXPECT_FALSE(Has(file_, nullptr, c.label));
    EXPECT_FALSE(Has(file_, nullptr, "statement"));
    ses()->flags &= ~SES_LOB_CONTROL;
    ses()->lobIdsNoted = 0;
  }
}

// A commit that fails has aborted the unit of work: the journal settles
// it as an abort, so the LOBs its rows still name stay.
TEST_F(SessionTxn, AFailedCommitSettlesAsAnAbort) {
  SessionHooks hooks{};
  hooks.settleLobs = &HookCalls::Settle;
  SessionHooksGuard guard(hooks);
  HookCalls::calls.clear();
  ses()->flags |= SES_LOB_CONTROL;
  ses()->lobIdsNoted = 1;
  ASSERT_EQ(Begin(hdl_), 0);
  ASSERT_TRUE(Put(file_, &ses()->unitOfWork, "row"));
  MDS_FEEDBACK fb;
  {
    // The commit's log write is the next write.
    mds::testing::FaultGuard fault(mds::testing::Fault::kWrite, 1);
    EXPECT_EQ(Call(hdl_, MDS_SES_SLOT_COMMIT, 0, &fb), MDS_RET_SSM_TXNCMT);
  }
  EXPECT_EQ(HookCalls::calls, std::vector<std::string>{"settle abort"});
  EXPECT_FALSE(Has(file_, nullptr, "row"));
  ses()->flags &= ~SES_LOB_CONTROL;
  ses()->lobIdsNoted = 0;
}

// On an instance without transactions the units are only marked.
TEST_F(SessionTxn, InstanceWithoutTransactions) {
  EXPECT_EQ(Close(hdl_), 0);
  hdl_ = nullptr;
  Stop();
  Start({.transactional = false});
  hdl_ = OpenSession();
  ASSERT_NE(hdl_, nullptr);
  EXPECT_EQ(ses()->flags & (SES_TXN_ACTIVE | SES_CTN_LOCKED), 0u);
  ASSERT_EQ(Begin(hdl_), 0);
  EXPECT_EQ(UnitFlags(), SES_UOW_EXPLICIT);
  EXPECT_EQ(ses()->unitOfWork.txn, nullptr);
  ASSERT_EQ(Commit(hdl_), 0);
  EXPECT_EQ(Commit(hdl_), MDS_RET_SESNOTXN);
}

}  // namespace
}  // namespace mds::session
