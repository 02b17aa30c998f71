// Statements on several threads: one statement used by two threads at
// once, two statements of one session, a statement beside a unit of work
// another operation began, and eight sessions inserting into one table set.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "mds/data/statement_test_fixture.h"
#include "mds/session/session_txn.h"
#include "spi/process_clock.h"
#include "spi/return_codes.h"

namespace mds::data {
namespace {

using testing::Bytes;
using testing::Items;
using testing::NewFeedback;
using testing::StatementTest;
using testing::TableSketch;

// A timestamp source that holds the first insert inside its operation
// until the test lets it go.
struct Gate {
  std::mutex lock;
  std::condition_variable changed;
  bool entered = false;
  bool open = false;
};
Gate* g_gate = nullptr;
int32_t GatedStamp(uint8_t* out, MDS_FEEDBACK* fb) {
  {
    std::unique_lock lock(g_gate->lock);
    if (!g_gate->entered) {
      g_gate->entered = true;
      g_gate->changed.notify_all();
      g_gate->changed.wait(lock, [] { return g_gate->open; });
    }
  }
  return Eos_GetTimestamp(out, fb);
}

using StmThreads = StatementTest;

TEST_F(StmThreads, AStatementInUseAnswers302AndASecondStatementWaitsItsTurn) {
  const TableSketch sketch = Items();
  MakeTable(sketch);
  MDS_SES_HDL* ses = OpenT1();
  MDS_STBL_STMT* busy = Stmt(ses, sketch);
  MDS_STBL_STMT* other = Stmt(ses, sketch);
  Gate gate;
  g_gate = &gate;
  TimestampSourceGuard stamps(&GatedStamp);

  SetItem(busy, 1, "A", "held", nullptr);
  int32_t heldRc = -1;
  std::thread held([&] {
    MDS_FEEDBACK fb = NewFeedback();
    heldRc = Mds_StmExecIns(busy, &fb);
  });
  {
    std::unique_lock lock(gate.lock);
    gate.changed.wait(lock, [&] { return gate.entered; });
  }
  // The same statement from another thread: refused at once.
  MDS_FEEDBACK fb = NewFeedback();
  EXPECT_EQ(Mds_StmExecIns(busy, &fb), MDS_RET_SESBUSY);
  EXPECT_EQ(Mds_StmRelease(busy, &fb, 0), MDS_RET_SESBUSY);
  // Another statement of the session waits for the session's call.
  SetItem(other, 2, "B", "waits", nullptr);
  std::atomic<bool> done{false};
  int32_t otherRc = -1;
  std::thread second([&] {
    MDS_FEEDBACK own = NewFeedback();
    otherRc = Mds_StmExecIns(other, &own);
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(done);
  {
    std::lock_guard lock(gate.lock);
    gate.open = true;
  }
  gate.changed.notify_all();
  held.join();
  second.join();
  EXPECT_EQ(heldRc, 0);
  EXPECT_EQ(otherRc, 0);
  EXPECT_EQ(RowCount(busy), 2u);
  g_gate = nullptr;
}

// An implicit unit of work that another operation of the session began
// (an open updatable query's) is that operation's to end: the statement
// writes in a statement transaction under it and leaves it open.
TEST_F(StmThreads, AStatementLeavesAnImplicitUnitItDidNotBeginOpen) {
  const TableSketch sketch = Items();
  MakeTable(sketch);
  MDS_SES_HDL* ses = OpenT1();
  MDS_STBL_STMT* stmt = Stmt(ses, sketch);
  MDS_FEEDBACK fb = NewFeedback();
  ASSERT_EQ(Mds_SesBeginTxn(ses, &fb, MDS_SES_TXN_IMPLICIT), 0) << fb.MdsTxt;
  SetItem(stmt, 1, "A", "in the unit", nullptr);
  ASSERT_EQ(Insert(stmt), 0) << fb_.MdsTxt;
  EXPECT_NE(Session(ses)->flags & SES_UOW_IMPLICIT, 0u);
  EXPECT_EQ(Session(ses)->flags & SES_STMT_TXN, 0u);
  EXPECT_EQ(RowCount(stmt, UnitOf(ses)), 1u);
  // A failing insert takes back only its own statement transaction.
  SetItem(stmt, 1, "B", "duplicate", nullptr);
  EXPECT_EQ(Insert(stmt), MDS_RET_IMGPKDKEYDUP);
  EXPECT_NE(Session(ses)->flags & SES_UOW_IMPLICIT, 0u);
  EXPECT_EQ(RowCount(stmt, UnitOf(ses)), 1u);
  // The unit's own end decides: aborted, the row goes with it.
  ASSERT_EQ(Mds_SesAbortTxn(ses, &fb, MDS_SES_TXN_IMPLICIT), 0) << fb.MdsTxt;
  EXPECT_EQ(RowCount(stmt), 0u);
}

// Eight threads, each with its own session and statement, insert into one
// table set; lock conflicts are answered as failures the thread retries.
// Every row is there once afterwards.
TEST_F(StmThreads, EightSessionsInsertIntoOneTableSet) {
  const TableSketch sketch = Items();
  MakeTable(sketch);
  constexpr int kThreads = 8;
  constexpr int kRows = 60;
  std::vector<MDS_SES_HDL*> sessions;
  std::vector<MDS_STBL_STMT*> stmts;
  for (int t = 0; t < kThreads; ++t) {
    sessions.push_back(OpenT1());
    stmts.push_back(Stmt(sessions.back(), sketch));
  }
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      MDS_STBL_STMT* stmt = stmts[t];
      for (int i = 0; i < kRows; ++i) {
        const int32_t id = t * 1000 + i;
        for (int attempt = 0;; ++attempt) {
          SetItem(stmt, id, "C" + std::to_string(id), "row " + std::to_string(id), nullptr);
          MDS_FEEDBACK fb = NewFeedback();
          const int32_t rc = Mds_StmExecIns(stmt, &fb);
          if (rc == 0) break;
          if (fb.WCode != MDS_RET_WARN_SSM_RESP || attempt > 50) {
            ++failures;
            ADD_FAILURE() << rc << " " << fb.MdsTxt;
            break;
          }
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  const auto files = Files(stmts[0]);
  EXPECT_EQ(files.at("data").size(), static_cast<std::size_t>(kThreads * kRows));
  std::set<Bytes> rowKeys;
  for (const auto& [key, value] : files.at("data")) rowKeys.insert(key);
  for (const char* k : {"key0", "key1", "key2"}) {
    ASSERT_EQ(files.at(k).size(), static_cast<std::size_t>(kThreads * kRows)) << k;
    std::set<Bytes> named;
    for (const auto& [image, rowKey] : files.at(k)) named.insert(rowKey);
    EXPECT_EQ(named, rowKeys) << k;
  }
  uint32_t counted = 0;
  for (MDS_STBL_STMT* stmt : stmts) counted += stmt->head.rowCount;
  EXPECT_EQ(counted, static_cast<uint32_t>(kThreads * kRows));
}

}  // namespace
}  // namespace mds::data
