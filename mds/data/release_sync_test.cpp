// The release of a statement or a query that was a table's last use closes
// the table set's files and writes its records back. On a transactional
// table set the files close without writing their pages (the log holds
// every change, and a later checkpoint writes them): the records' write,
// one transaction, is the release's only fsync, a flush of the log. A
// table set without transactions is flushed at the close as before, and a
// checkpoint still comes once one is due. (The fsyncs are counted through
// the storage layer's seam, armed past any call it could reach.)
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "mds/data/mds_stbl_query.h"
#include "mds/data/statement_test_fixture.h"
#include "mds/storage/spc_dsc.h"
#include "mds/testing/fault_injection.h"
#include "spi/return_codes.h"
#include "spi/tick.h"

namespace mds::data {
namespace {

using mds::testing::Fault;
using mds::testing::FaultGuard;
using testing::Items;

constexpr uint32_t kNeverFails = std::numeric_limits<uint32_t>::max();
constexpr uint32_t kNoTransactions = 0x8;  // the table set's option

class ReleaseSyncs : public testing::StatementTest {
 protected:
  // Rows 1 to 5 inserted and committed through a statement that stays.
  MDS_STBL_STMT* Written(MDS_SES_HDL* ses) {
    MDS_STBL_STMT* stmt = Stmt(ses, Items());
    if (stmt == nullptr) return nullptr;
    EXPECT_EQ(Begin(ses), 0);
    for (int32_t id = 1; id <= 5; ++id) {
      ClearRow(stmt);
      SetInt(stmt, 0, id);
      SetChar(stmt, 1, "C" + std::to_string(id));
      SetVarying(stmt, 2, "row");
      EXPECT_EQ(Insert(stmt), 0) << fb_.MdsTxt;
    }
    EXPECT_EQ(Commit(ses), 0) << fb_.MdsTxt;
    return stmt;
  }

  // A read-only query of the table acquired and released.
  int32_t QueryRound(MDS_SES_HDL* ses) {
    const MDS_EXT_TBLREF ref = mds::testing::TableRef(Items());
    const auto acquire = reinterpret_cast<int32_t (*)(MDS_SES_HDL*, const MDS_EXT_TBLREF*,
                                                      int32_t, MDS_STBL_QUERY**, MDS_FEEDBACK*,
                                                      uint32_t)>(
        MdsSesSlot(*ses, MDS_SES_SLOT_QUERY));
    MDS_STBL_QUERY* q = nullptr;
    fb_ = testing::NewFeedback();
    if (int32_t rc = acquire(ses, &ref, testing::kDsVersion, &q, &fb_, 0)) return rc;
    return q->release(q, &fb_, 0);
  }
};

TEST_F(ReleaseSyncs, ATransactionalTablesLastReleaseFlushesTheLogOnceAndNoPage) {
  MakeTable(Items());
  MDS_SES_HDL* ses = OpenT1();
  MDS_STBL_STMT* stmt = Written(ses);
  ASSERT_NE(stmt, nullptr);
  FaultGuard syncs(Fault::kFsync, kNeverFails);
  // The committed rows' pages are still only in the cache when the files close.
  EXPECT_EQ(Release(stmt), 0) << fb_.MdsTxt;
  uint32_t releases = 1;
  for (int round = 0; round < 5; ++round) {
    MDS_STBL_STMT* again = Stmt(ses, Items());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(Release(again), 0) << fb_.MdsTxt;
    EXPECT_EQ(QueryRound(ses), 0) << fb_.MdsTxt;
    releases += 2;
  }
  EXPECT_EQ(syncs.calls(), releases);
  EXPECT_EQ(syncs.fired(), 0u);
}

TEST_F(ReleaseSyncs, ATableSetWithoutTransactionsIsFlushedAtItsClose) {
  MakeTable(Items(), kNoTransactions);
  MDS_SES_HDL* ses = OpenT1();
  MDS_STBL_STMT* stmt = Written(ses);
  ASSERT_NE(stmt, nullptr);
  FaultGuard syncs(Fault::kFsync, kNeverFails);
  EXPECT_EQ(Release(stmt), 0) << fb_.MdsTxt;
  EXPECT_GE(syncs.calls(), 1u);
}

TEST_F(ReleaseSyncs, AReleaseTakesTheCheckpointOnceOneIsDue) {
  MakeTable(Items());
  MDS_SES_HDL* ses = OpenT1();
  MDS_STBL_STMT* stmt = Written(ses);
  ASSERT_NE(stmt, nullptr);
  SPC_DSC* spc = mds::storage::StorageOf(ctl());
  ASSERT_NE(spc, nullptr);
  spc->lastCheckpointMs = spi::TickMs() - kCheckpointDueMs;
  FaultGuard syncs(Fault::kFsync, kNeverFails);
  EXPECT_EQ(Release(stmt), 0) << fb_.MdsTxt;
  const uint32_t checkpoint = syncs.calls();
  EXPECT_GT(checkpoint, 1u);  // the log's flush, and the committed pages reach the files
  // The next one is due only a period later.
  MDS_STBL_STMT* again = Stmt(ses, Items());
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(Release(again), 0) << fb_.MdsTxt;
  EXPECT_EQ(syncs.calls(), checkpoint + 1);  // the log's flush alone
}

}  // namespace
}  // namespace mds::data
