// NDS_COPY over the scripted back end into the real store: the Part's
// exact cases, the result rule, what survives a failure, and the mends
// (warnings go on, progress bits ignored, duplicates then a failure).
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "nds/testing/mover_fixture.h"
#include "mds/testing/store_check.h"
#include "nds/framework/driver_kind.h"
#include "spi/return_codes.h"

namespace {

using nds::testing::Answers;
using nds::testing::EdsOp;
using nds::testing::FailingBeginSession;
using nds::testing::Script;
using nds::testing::Step;

class CopyTest : public nds::testing::MoverTest {};

TEST_F(CopyTest, AnEmptyCopyWithFlagsOneAndFourMakesSevenCalls) {
  EXPECT_EQ(Copy(5, 5, 0x5), NDS_RET_OK) << fb_.NdsTxt;
  EXPECT_EQ(Script::CallOps(), (std::vector<EdsOp>{EdsOp::TxnCommit, EdsOp::QryOpen,
                                                   EdsOp::QryFetch, EdsOp::QryClose,
                                                   EdsOp::TxnCommit}));
  EXPECT_EQ(fb_.OprCnt, 7);  // with the store's begin and commit
  EXPECT_EQ(fb_.OprDur, 0u);
  // The store's unit of work ended: a commit now has none to end.
  EXPECT_EQ(store_.Commit(), MDS_RET_SESNOTXN);
}

TEST_F(CopyTest, RowsLandInTheStoreAndNZeroCommitsAfterEveryRow) {
  DeliverRows(1, 3);
  EXPECT_EQ(Copy(0, 0, 0x1), NDS_RET_OK) << fb_.NdsTxt;
  EXPECT_EQ(Count(EdsOp::TxnCommit), 1 + 3 + 1);
  EXPECT_EQ(StoredIds(), Ids(1, 3));
  EXPECT_EQ(fb_.OprCnt, 1 + 1 + 4 + 3 + 3 + 1 + 1);
}

// What survives a failure at row 25 (a duplicate of a stored key, not
// forgiven), n = m = 10.
TEST_F(CopyTest, AFailureAtRow25KeepsWhatWasCommitted) {
  ASSERT_EQ(store_.Insert({.id = 25, .name = "there"}), 0);
  DeliverRows(1, 30);
  EXPECT_EQ(Copy(10, 10, 0x5), NDS_RET_MORFAILCPY) << fb_.NdsTxt;
  EXPECT_EQ(mfb_.RCode, MDS_RET_IMGPKDKEYDUP) << "the store's record restored";
  std::vector<int32_t> expected = Ids(1, 20);
  expected.push_back(25);
  EXPECT_EQ(StoredIds(), expected);
  // Driver commits: the first, after rows 10 and 20; then the roll-back.
  EXPECT_EQ(Count(EdsOp::TxnCommit), 3);
  EXPECT_EQ(Count(EdsOp::TxnAbort), 1);
}

TEST_F(CopyTest, WithoutFlagFourEachInsertIsItsOwnUnitOfWork) {
  ASSERT_EQ(store_.Insert({.id = 25, .name = "there"}), 0);
  DeliverRows(1, 30);
  EXPECT_EQ(Copy(10, 10, 0x1), NDS_RET_MORFAILCPY) << fb_.NdsTxt;
  EXPECT_EQ(StoredIds(), Ids(1, 25));
}

struct CopyCase {
  const char* name;
  uint32_t flags;
  // Steps beyond rows 1 to 3, which the first three fetches deliver.
  void (*script)(mds::testing::DocStore* store);
  int32_t rcode;
  int32_t storeCode;  // the store record's RCode afterwards
  std::vector<int32_t> stored;
  bool failingBegin = false;
};

// Named by its case in the test list.
void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.name; }

// A close whose action commits the store's unit of work behind the
// mover's back: the mover's own end then finds none (316).
void EndStoreUnitAtClose(mds::testing::DocStore* store) {
  Step step;
  step.action = [store] { store->Commit(); };
  Script::Push(EdsOp::QryClose, step);
}

class CopyResultTest : public nds::testing::MoverTest,
                       public ::testing::WithParamInterface<CopyCase> {};

TEST_P(CopyResultTest, ResultRule) {
  const CopyCase& c = GetParam();
  DeliverRows(1, 3);
  if (c.script != nullptr) c.script(&store_);
  FailingBeginSession proxy(store_.session());
  MDS_SES_HDL* ses = c.failingBegin ? proxy.get() : store_.session();
  const int32_t rc = hdl_->Slots.NDS_COPY(con_, qry_, &fb_, 10, ses, store_.statement(), 10,
                                          &mfb_, c.flags);
  EXPECT_EQ(rc, c.rcode) << fb_.NdsTxt;
  EXPECT_EQ(fb_.RCode, c.rcode);
  EXPECT_EQ(mfb_.RCode, c.storeCode) << mfb_.MdsTxt;
  EXPECT_GT(fb_.OprCnt, 0);
  EXPECT_EQ(StoredIds(), c.stored);
}

const CopyCase kCopyCases[] = {
    {"good", 0x5, nullptr, NDS_RET_OK, 0, {1, 2, 3}},
    {"first driver commit fails", 0x1,
     [](mds::testing::DocStore*) { Script::Push(EdsOp::TxnCommit, Answers(1009)); },
     NDS_RET_MORACQSNDSTXN, 0, {}},
    {"the same with flag 4: the store's unit, never begun, hides nothing", 0x5,
     [](mds::testing::DocStore*) { Script::Push(EdsOp::TxnCommit, Answers(1009)); },
     NDS_RET_MORACQSNDSTXN, 0, {}},
    {"store begin fails", 0x4, nullptr, NDS_RET_MORACQSMDSTXN, 1064, {}, true},
    {"open fails: its own code", 0x1,
     [](mds::testing::DocStore*) { Script::Push(EdsOp::QryOpen, Answers(1018)); }, 1018, 0, {}},
    {"open fails with flag 4: still its own code, the store's unit never begun", 0x5,
     [](mds::testing::DocStore*) { Script::Push(EdsOp::QryOpen, Answers(1018)); }, 1018, 0, {}},
    {"fetch fails after three rows: rolled back", 0x5,
     [](mds::testing::DocStore*) { Script::Push(EdsOp::QryFetch, Answers(1019)); }, 1019, 0,
     {}},
    {"final driver commit fails", 0x1,
     [](mds::testing::DocStore*) {
       Script::Push(EdsOp::TxnCommit, Answers(0));
       Script::Push(EdsOp::TxnCommit, Answers(1009));
     },
     NDS_RET_MORCMTSNDSTXN, 0, {1, 2, 3}},
    {"driver abort fails after a failure", 0x5,
     [](mds::testing::DocStore*) {
       Script::Push(EdsOp::QryFetch, Answers(1019));
       Script::Push(EdsOp::TxnAbort, Answers(1010));
     },
     NDS_RET_MORABTSNDSTXN, 0, {}},
    {"store commit finds its unit ended", 0x4, EndStoreUnitAtClose, NDS_RET_MORCMTSMDSTXN,
     MDS_RET_SESNOTXN, {1, 2, 3}},
    {"store abort finds its unit ended", 0x4,
     [](mds::testing::DocStore* store) {
       Script::Push(EdsOp::QryFetch, Answers(1019));
       EndStoreUnitAtClose(store);
     },
     NDS_RET_MORABTSMDSTXN, MDS_RET_SESNOTXN, {1, 2, 3}},
    {"a store write fails, then its abort finds the unit ended: the write's 451 kept", 0x4,
     [](mds::testing::DocStore* store) {
       ASSERT_EQ(store->Insert({.id = 2, .name = "x"}), 0);
       EndStoreUnitAtClose(store);
     },
     NDS_RET_MORABTSMDSTXN, MDS_RET_IMGPKDKEYDUP, {1, 2}},
    {"a forgiven duplicate: 1/4", 0x15,
     [](mds::testing::DocStore* store) { ASSERT_EQ(store->Insert({.id = 2, .name = "x"}), 0); },
     NDS_RET_WARN, 0, {1, 2, 3}},
    {"an unforgiven duplicate: 130, the store's 451 restored", 0x5,
     [](mds::testing::DocStore* store) { ASSERT_EQ(store->Insert({.id = 2, .name = "x"}), 0); },
     NDS_RET_MORFAILCPY, MDS_RET_IMGPKDKEYDUP, {2}},
    {"forgiven duplicates, then a failure: the failure", 0x15,
     [](mds::testing::DocStore* store) {
       ASSERT_EQ(store->Insert({.id = 2, .name = "x"}), 0);
       Script::Push(EdsOp::QryFetch, Answers(1019));
     },
     1019, 0, {2}},
};

INSTANTIATE_TEST_SUITE_P(Cases, CopyResultTest, ::testing::ValuesIn(kCopyCases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(CopyTest, ForgivenDuplicatesAreCountedInTheWarning) {
  ASSERT_EQ(store_.Insert({.id = 2, .name = "x"}), 0);
  ASSERT_EQ(store_.Insert({.id = 4, .name = "x"}), 0);
  DeliverRows(1, 5);
  EXPECT_EQ(Copy(10, 10, 0x15), NDS_RET_WARN) << fb_.NdsTxt;
  EXPECT_EQ(fb_.WCode, NDS_RET_WARN_PKDUP);
  EXPECT_NE(std::string(fb_.NdsTxt).find("MDS Duplicates PK=2 IX=0"), std::string::npos)
      << fb_.NdsTxt;
  EXPECT_EQ(StoredIds(), Ids(1, 5));
}

TEST_F(CopyTest, AFetchWarningDeliversItsRowAndTheMoveGoesOn) {
  DeliverRows(1, 4);
  Script::Push(EdsOp::QryFetch, Delivers(5, NDS_RET_WARN, NDS_RET_WARN_SDTRUNC));
  DeliverRows(6, 10);
  EXPECT_EQ(Copy(10, 10, 0x5), NDS_RET_WARN) << fb_.NdsTxt;
  EXPECT_EQ(fb_.WCode, NDS_RET_WARN_SDTRUNC);
  EXPECT_EQ(StoredIds(), Ids(1, 10));
}

TEST_F(CopyTest, APeriodicCommitAnsweringAWarningGoesOn) {
  DeliverRows(1, 6);
  Script::Push(EdsOp::TxnCommit, Answers(0));
  Script::Push(EdsOp::TxnCommit, Answers(NDS_RET_WARN, 7));
  EXPECT_EQ(Copy(2, 10, 0x5), NDS_RET_WARN) << fb_.NdsTxt;
  EXPECT_EQ(fb_.WCode, 7);
  EXPECT_EQ(StoredIds(), Ids(1, 6));
  EXPECT_EQ(Count(EdsOp::TxnCommit), 1 + 3 + 1);
}

TEST_F(CopyTest, ProgressBitsFromTheCallerAreIgnored) {
  DeliverRows(1, 3);
  // 0x10000 and 0x20000 would claim units the mover never took: it would
  // end them; 0x40000 would roll a good move back.
  EXPECT_EQ(Copy(10, 10, 0x3F0000), NDS_RET_OK) << fb_.NdsTxt;
  EXPECT_EQ(Count(EdsOp::TxnCommit) + Count(EdsOp::TxnAbort), 0);
  EXPECT_EQ(StoredIds(), Ids(1, 3));
}

}  // namespace

namespace {

TEST_F(CopyTest, AFailedFetchKeepsItsDiagnosticsReadableAfterTheClose) {
  DeliverRows(1, 3);
  Script::Push(EdsOp::QryFetch, WithDiags(Answers(NDS_RET_EDS_CSRFETCH), 2));
  EXPECT_EQ(Copy(10, 10, 0x5), NDS_RET_EDS_CSRFETCH) << fb_.NdsTxt;
  EXPECT_EQ(fb_.CntEDiag, 2) << "the restored record";
  NDS_DIAG_REF ref{};
  ref.Token = qry_;
  for (int i = 1; i <= 2; ++i) {
    ASSERT_EQ(slots().Nds_GetDiag(con_, &ref, &fb_), NDS_RET_OK) << fb_.NdsTxt;
    EXPECT_EQ(ref.pCurrent->Ordinal, i);
    EXPECT_EQ(ref.pCurrent->Kind, NdsDriverKind);
  }
  ASSERT_EQ(slots().Nds_DiagRetain(con_, qry_, &fb_, NDS_DIAG_RELEASE), NDS_RET_OK);
  ASSERT_EQ(slots().Nds_QryOpen(con_, qry_, &fb_, 0), NDS_RET_OK);
  EXPECT_EQ(Element(qry_)->Diag.Count, 0) << "released, the next operation clears them";
}

// The first warning's diagnostics outlive the fetches after it: the
// caller reads them once the move has closed the query.
TEST_F(CopyTest, AFetchWarningKeepsItsDiagnosticsReadableAfterTheMove) {
  DeliverRows(1, 4);
  Script::Push(EdsOp::QryFetch, WithDiags(Delivers(5, NDS_RET_WARN, NDS_RET_WARN_SDTRUNC), 2));
  DeliverRows(6, 10);
  EXPECT_EQ(Copy(10, 10, 0x5), NDS_RET_WARN) << fb_.NdsTxt;
  EXPECT_EQ(fb_.WCode, NDS_RET_WARN_SDTRUNC);
  EXPECT_EQ(fb_.CntEDiag, 2);
  NDS_DIAG_REF ref{};
  ref.Token = qry_;
  for (int i = 1; i <= 2; ++i) {
    ASSERT_EQ(slots().Nds_GetDiag(con_, &ref, &fb_), NDS_RET_OK) << fb_.NdsTxt;
    EXPECT_EQ(ref.pCurrent->Ordinal, i);
  }
  EXPECT_EQ(StoredIds(), Ids(1, 10));
}

TEST_F(CopyTest, LobsOfEverySizeArriveByteIdentical) {
  const std::vector<uint32_t> sizes = {0, 32704, 32705, 1048576};
  std::vector<nds::testing::ScriptRow> rows;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    rows.push_back(nds::testing::DocRowImage(tied_, static_cast<int32_t>(i + 1), "lob",
                                             mds::testing::DocLob(sizes[i], 7)));
  }
  rows.push_back(nds::testing::DocRowImage(tied_, 9, "null", std::nullopt));
  Script::QueueRows(std::move(rows));
  EXPECT_EQ(Copy(10, 10, 0x5), NDS_RET_OK) << fb_.NdsTxt << mfb_.MdsTxt;
  std::string error;
  const auto stored = store_.ReadAll(&error);
  ASSERT_EQ(error, "");
  ASSERT_EQ(stored.size(), 5u);
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const auto& doc = stored.at(static_cast<int32_t>(i + 1));
    EXPECT_FALSE(doc.lobNull) << sizes[i];
    EXPECT_EQ(doc.lob, mds::testing::DocLob(sizes[i], 7)) << sizes[i];
  }
  EXPECT_TRUE(stored.at(9).lobNull);
}

TEST_F(CopyTest, AForgivenDuplicateWithALobLeavesNoSegmentBehind) {
  ASSERT_EQ(store_.Insert({.id = 2, .name = "there"}), 0);
  Script::QueueRows({nds::testing::DocRowImage(tied_, 1, "a", mds::testing::DocLob(70000, 1)),
                     nds::testing::DocRowImage(tied_, 2, "b", mds::testing::DocLob(70000, 2))});
  EXPECT_EQ(Copy(10, 10, 0x15), NDS_RET_WARN) << fb_.NdsTxt;
  const mds::testing::StoreCheck check = mds::testing::CheckInstance(store_.instance());
  EXPECT_TRUE(check.ok()) << check.Summary();
  EXPECT_EQ(check.orphanSegments, 0u) << check.Summary();
  EXPECT_EQ(check.lobRefs, 1u);
}

}  // namespace

namespace {

// A statement handle that stands for the real one (same id word and
// fields) and whose second insert answers what the store gives only with
// a table this test store lacks or under lock contention: an index
// duplicate (452, nothing written) or, done for real, 1 with WCode 480.
MDS_STBL_STMT* g_realStatement = nullptr;
int g_inserts = 0;

int32_t InsertWithWarning(MDS_STBL_STMT*, MDS_FEEDBACK* fb) {
  const int32_t rc = g_realStatement->insert(g_realStatement, fb);
  if (rc != 0 || ++g_inserts != 2) return rc;
  fb->RCode = 1;
  fb->WCode = 480;
  return 1;
}

int32_t InsertWithIndexDuplicate(MDS_STBL_STMT*, MDS_FEEDBACK* fb) {
  if (++g_inserts == 2) {
    fb->RCode = MDS_RET_IMGIDXKEYDUP;
    return MDS_RET_IMGIDXKEYDUP;
  }
  return g_realStatement->insert(g_realStatement, fb);
}

class ProxyCopyTest : public CopyTest {
 protected:
  MDS_STBL_STMT* Proxy(PFN_MdsStmExec insert) {
    g_realStatement = store_.statement();
    g_inserts = 0;
    proxy_ = *store_.statement();
    proxy_.insert = insert;
    return &proxy_;
  }
  MDS_STBL_STMT proxy_{};
};

TEST_F(ProxyCopyTest, AForgivenIndexDuplicateGivesWarningFive) {
  DeliverRows(1, 3);
  EXPECT_EQ(Copy(10, 10, 0x25, Proxy(&InsertWithIndexDuplicate)), NDS_RET_WARN) << fb_.NdsTxt;
  EXPECT_EQ(fb_.WCode, NDS_RET_WARN_IXDUP);
  EXPECT_NE(std::string(fb_.NdsTxt).find("MDS Duplicates PK=0 IX=1"), std::string::npos)
      << fb_.NdsTxt;
  EXPECT_EQ(StoredIds(), (std::vector<int32_t>{1, 3}));
}

TEST_F(ProxyCopyTest, AnUnforgivenIndexDuplicateFailsTheCopy) {
  DeliverRows(1, 3);
  EXPECT_EQ(Copy(10, 10, 0x15, Proxy(&InsertWithIndexDuplicate)), NDS_RET_MORFAILCPY);
  EXPECT_EQ(mfb_.RCode, MDS_RET_IMGIDXKEYDUP);
  EXPECT_EQ(StoredIds(), std::vector<int32_t>{});
}

TEST_F(ProxyCopyTest, AStoreWarningStaysInTheStoreRecord) {
  DeliverRows(1, 4);
  EXPECT_EQ(Copy(10, 10, 0x5, Proxy(&InsertWithWarning)), NDS_RET_WARN) << fb_.NdsTxt;
  EXPECT_EQ(fb_.WCode, 0);
  EXPECT_EQ(mfb_.RCode, 1);
  EXPECT_EQ(mfb_.WCode, 480);
  EXPECT_EQ(StoredIds(), Ids(1, 4));
}

}  // namespace
