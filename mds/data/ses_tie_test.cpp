/*
 * Tests that tying a table gives a session one shared descriptor per table and one open table set
 * per container across sessions, with correct counts and format record. The tests go through the
 * fixture's helpers to build tables, open sessions, tie and untie. They then read the session's
 * tie list, the table set's `sessionUses`, the instance's `openParts` and the descriptor's fields
 * directly. Failure paths are driven by fault injection and a foreign write lock, and each must
 * leave no descriptor, tie or counted part behind. Two tests use threads to show that the counts
 * change only under the instance mutex.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "mds/admin/tbl_key.h"
#include "mds/data/cts_open.h"
#include "mds/data/tie_test_fixture.h"
#include "mds/directory/cts_records.h"
#include "mds/directory/table_set_directory.h"
#include "mds/rowtable/rrs_format.h"
#include "mds/rowtable/rrs_live.h"
#include "mds/testing/fault_injection.h"
#include "spi/return_codes.h"

namespace mds::data {
namespace {

using testing::IndexSketch;
using testing::kDsVersion;
using testing::NewFeedback;
using testing::KeySketch;
using testing::Table;
using testing::TableSketch;
using testing::TieTest;
using mds::testing::FaultGuard;
using storage::Fault;

// A key, a unique and a plain index, and a LOB column: a table set of five
// files.
TableSketch Orders(std::string name = "ORDERS") {
  // Orders ties as five parts (row data, primary key, two indexes, LOB), which is where the 5 and
  // 6 in the `openParts` expectations below come from.
  TableSketch sketch = Table("SALES", std::move(name),
                         {{"ID", "INTEGER"}, {"CUSTOMER", "VARCHAR", 40}, {"NOTE", "CHAR", 10, 0x1},
                          {"DOC", "BLOB"}});
  sketch.key = KeySketch{"PK", {1}};
  sketch.indexes = {IndexSketch{"IX_CUSTOMER", {2}}, IndexSketch{"IX_NOTE", {3, 1}, 0x1}};
  return sketch;
}
// A table set of one file.
TableSketch Notes(std::string name = "NOTES") {
  // Notes has no key, index or LOB column, so its table set counts as one part: Orders plus Notes
  // gives 6.
  return Table("SALES", std::move(name), {{"ID", "INTEGER"}, {"TEXT", "CHAR", 20}});
}

class Ties : public TieTest {};

// The second tie finds the first by its lock-name digest and only bumps `tie->uses` and
// `sessionUses`. So the tie list keeps one entry while the table set has two uses and five parts.
TEST_F(Ties, TwoTiesOfOneTableInOneSessionShareTheDescriptorUntilTheLastUntie) {
  MakeTable(Orders());
  MDS_SES_HDL* ses = OpenT1();
  SES_STBL_DSC* first = nullptr;
  SES_STBL_DSC* second = nullptr;
  ASSERT_EQ(Tie(ses, Orders(), &first), 0) << fb_.MdsTxt;
  ASSERT_EQ(Tie(ses, Orders(), &second), 0) << fb_.MdsTxt;
  EXPECT_EQ(first, second);
  EXPECT_EQ(Session(ses)->ties.count, 1u);
  DIR_CTSDEF* row = first->tableSet;
  EXPECT_TRUE(IsOpen(*row));
  EXPECT_EQ(row->sessionUses, 2u);
  EXPECT_EQ(ctl()->openParts, 5u);

  // Uses drop from 2 to 1, which is not the last, so `FreeTie` has not cleared the shared
  // descriptor's id word and the table set stays open.
  EXPECT_EQ(Untie(ses, first), 0) << fb_.MdsTxt;
  EXPECT_TRUE(spi::IdWordIs(second, SES_STBL_DSC_FMTID));
  EXPECT_TRUE(IsOpen(*row));
  EXPECT_EQ(Session(ses)->ties.count, 1u);

  // The last use unlinks the tie, and `LetGoOfTableSet` sees zero uses on an open set, closes it
  // and gives its five parts back.
  EXPECT_EQ(Untie(ses, second), 0) << fb_.MdsTxt;
  EXPECT_FALSE(IsOpen(*row));
  EXPECT_EQ(row->sessionUses, 0u);
  EXPECT_EQ(ctl()->openParts, 0u);
  EXPECT_EQ(Session(ses)->ties.count, 0u);
}

TEST_F(Ties, TheDescriptorKnowsEveryFileOfTheTableSet) {
  MakeTable(Orders());
  MDS_SES_HDL* ses = OpenT1();
  SES_STBL_DSC* dsc = nullptr;
  ASSERT_EQ(Tie(ses, Orders(), &dsc), 0) << fb_.MdsTxt;
  const DIR_TBLDEF_FIELDS& f = dsc->definition->fields;
  // `TakeParts` puts the primary key in `keys[0]` and index slot s in `keys[1 + s]`. IX_NOTE's two
  // columns therefore land in `keys[2]`, and `keys[3]` stays empty with only two indexes.
  ASSERT_NE(dsc->keys[0].part, nullptr);
  EXPECT_EQ(dsc->keys[0].part->Kind(), mds::directory::kTableSetPrimaryKey);
  EXPECT_EQ(dsc->keys[0].keyLength, dsc->definition->keyPart->keyLength);
  EXPECT_EQ(dsc->keys[0].cntCol, 1);
  ASSERT_NE(dsc->keys[1].part, nullptr);
  ASSERT_NE(dsc->keys[2].part, nullptr);
  EXPECT_EQ(dsc->keys[2].cntCol, 2);
  EXPECT_EQ(dsc->keys[3].part, nullptr);
  ASSERT_NE(dsc->lobPart, nullptr);
  EXPECT_EQ(dsc->lobPart->Kind(), mds::directory::kTableSetLob);
  uint32_t keyBytes = 0;
  uint16_t elements = 0;
  // Summing every slot is exact because the descriptor is allocated zeroed, so empty slots add
  // nothing. This mirrors `AddKey`, which adds 2 × keyLength to `rowWorkSize` and keyLength to
  // `keyWorkSize` for each key filled.
  for (const SES_STBL_KEY& k : dsc->keys) {
    keyBytes += k.keyLength;
    elements = static_cast<uint16_t>(elements + k.cntElem);
  }
  EXPECT_EQ(dsc->rowWorkSize, 2u * f.extRowLen + f.intRowLen + 2 * keyBytes);
  EXPECT_EQ(dsc->keyWorkSize, f.intRowLen + keyBytes);
  EXPECT_EQ(dsc->totalKeyElements, elements);
  EXPECT_EQ(dsc->intFixLen, f.intFixLen);
  EXPECT_EQ(dsc->indexCount, 2);
  for (const DIR_CTSDEF* part = dsc->tableSet->parts.head; part; part = part->next) {
    EXPECT_NE(part->file.flags & SPC_DBF_OPEN, 0u) << part->file.fileName;
  }
  EXPECT_EQ(Untie(ses, dsc), 0);
}

TEST_F(Ties, TheFormatRecordDescribesTheTieInTheMachinesOrder) {
  MakeTable(Orders());
  MDS_SES_HDL* ses = OpenT1();
  SES_STBL_DSC* dsc = nullptr;
  ASSERT_EQ(Tie(ses, Orders(), &dsc), 0) << fb_.MdsTxt;
  const MDS_STBL_FMT& fmt = dsc->fmt;
  EXPECT_EQ(fmt.FMTID, 0x0202004Cu);
  EXPECT_EQ(fmt.table, dsc);
  EXPECT_EQ(fmt.ctnNumber, mds::directory::ContainerNumber(*Session(ses)->container));
  // Expected layout from the header: data-source code in the high byte, data-source version byte
  // in the low byte.
  EXPECT_EQ(fmt.dsWord, 0x01 << 8 | kDsVersion);
  EXPECT_EQ(fmt.tableId, mds::directory::TableNumberOf(dsc->definition->key));
  EXPECT_EQ(fmt.version, 1);
  EXPECT_EQ(fmt.rowLen, dsc->definition->fields.extRowLen);
  // Orders has four columns, one of them VARCHAR and one BLOB.
  EXPECT_EQ(fmt.vcolCnt, 4);
  EXPECT_EQ(fmt.cntVaryCol, 1);
  EXPECT_EQ(fmt.cntLobCol, 1);
  EXPECT_EQ(fmt.cntPkdCol, 1);
  EXPECT_STREQ(fmt.ctnName, "T1");
  EXPECT_STREQ(fmt.schema, "SALES");
  EXPECT_STREQ(fmt.tableName, "ORDERS");
  EXPECT_STREQ(fmt.charSet, "UTF-8");
  EXPECT_STREQ(fmt.dataFile, dsc->tableSet->file.fileName);
  // The last key or index file in the table set's part order.
  EXPECT_STREQ(fmt.lastPartFile, dsc->keys[2].part->file.fileName);
  EXPECT_EQ(Untie(ses, dsc), 0);
}

// Each session gets its own tie and descriptor. `FindTableSet` finds the row already linked in the
// container, so both share one table set whose files are opened once: five parts, not ten.
TEST_F(Ties, TwoSessionsShareTheOpenTableSet) {
  MakeTable(Orders());
  MDS_SES_HDL* a = OpenT1();
  MDS_SES_HDL* b = OpenT1();
  SES_STBL_DSC* da = nullptr;
  SES_STBL_DSC* db = nullptr;
  ASSERT_EQ(Tie(a, Orders(), &da), 0) << fb_.MdsTxt;
  ASSERT_EQ(Tie(b, Orders(), &db), 0) << fb_.MdsTxt;
  EXPECT_NE(da, db);
  EXPECT_EQ(da->tableSet, db->tableSet);
  EXPECT_EQ(da->tableSet->sessionUses, 2u);
  EXPECT_EQ(ctl()->openParts, 5u);
  EXPECT_EQ(Untie(a, da), 0);
  EXPECT_TRUE(IsOpen(*db->tableSet));
  EXPECT_EQ(Untie(b, db), 0);
  EXPECT_EQ(ctl()->openParts, 0u);
}

TEST_F(Ties, SessionCloseUntiesWhatIsLeft) {
  MakeTable(Orders());
  MakeTable(Notes());
  MDS_SES_HDL* ses = OpenT1();
  SES_STBL_DSC* dsc = nullptr;
  ASSERT_EQ(Tie(ses, Orders(), &dsc), 0) << fb_.MdsTxt;
  // Orders is tied twice here (tie uses 2), then Notes once. `UntieAll` passes each tie's full use
  // count, so both Orders uses drop in one `Untie`.
  ASSERT_EQ(Tie(ses, Orders(), &dsc), 0) << fb_.MdsTxt;
  ASSERT_EQ(Tie(ses, Notes(), &dsc), 0) << fb_.MdsTxt;
  DIR_CTSDEF* notes = dsc->tableSet;
  EXPECT_EQ(ctl()->openParts, 6u);
  EXPECT_EQ(Close(ses), 0);
  EXPECT_EQ(ctl()->openParts, 0u);
  EXPECT_FALSE(IsOpen(*notes));
  EXPECT_EQ(notes->sessionUses, 0u);
}

TEST_F(Ties, RefusalsHandOutNoDescriptor) {
  MakeTable(Notes());
  // The table exists but has no table set. `Mds_CtsGet` then warns not-found, which `FindTableSet`
  // turns into `MDS_RET_ADMCTSINFND`.
  ASSERT_EQ(CreateTable(Orders()), 0) << fb_.MdsTxt;  // without a table set
  MDS_SES_HDL* ses = OpenT1();
  struct Case {
    const char* name;
    TableSketch table;
    uint32_t flags;
    int32_t code;
  };
  const std::vector<Case> cases = {
      {"no such table", Notes("NONE"), 0, MDS_RET_ADMTBLINFND},
      {"no table set in the container", Orders(), 0, MDS_RET_ADMCTSINFND},
      {"a LOB asked of a table without", Notes(), MDS_TIE_NEEDS_LOB, MDS_RET_SESLOBREF},
  };
  for (const Case& c : cases) {
    // A non-null start value shows that `TieTable` clears `*out` before any refusal.
    SES_STBL_DSC* dsc = reinterpret_cast<SES_STBL_DSC*>(0x1);
    EXPECT_EQ(Tie(ses, c.table, &dsc, c.flags), c.code) << c.name << ": " << fb_.MdsTxt;
    EXPECT_EQ(dsc, nullptr) << c.name;
    EXPECT_EQ(Session(ses)->ties.count, 0u) << c.name;
    EXPECT_EQ(ctl()->openParts, 0u) << c.name;
  }
  // A tie that holds the table already refuses the LOB request the same way.
  SES_STBL_DSC* dsc = nullptr;
  ASSERT_EQ(Tie(ses, Notes(), &dsc), 0) << fb_.MdsTxt;
  SES_STBL_DSC* again = nullptr;
  // On the found-tie path the LOB check returns before `++tie->uses`, so the table set's use count
  // stays at 1.
  EXPECT_EQ(Tie(ses, Notes(), &again, MDS_TIE_NEEDS_LOB), MDS_RET_SESLOBREF);
  EXPECT_THAT(fb_.MdsTxt, ::testing::HasSubstr("Table has no LOB"));
  EXPECT_EQ(again, nullptr);
  EXPECT_EQ(dsc->tableSet->sessionUses, 1u);
  EXPECT_EQ(Untie(ses, dsc), 0);
  EXPECT_EQ(ctl()->openParts, 0u);
}

TEST_F(Ties, TheTableSetThatWouldReachTheOpenPartLimitIsRefused) {
  MakeTable(Orders());
  MDS_SES_HDL* ses = OpenT1();
  SES_STBL_DSC* dsc = nullptr;
  // With 507 parts counted, Orders' five would make 512, which is refused. At 506 they make 511
  // and the tie succeeds.
  ctl()->openParts = MDS_MAX_OPEN_PARTS - 5;  // five more would reach it
  EXPECT_EQ(Tie(ses, Orders(), &dsc), MDS_RET_SESMAXCTS);
  EXPECT_EQ(dsc, nullptr);
  EXPECT_EQ(ctl()->openParts, MDS_MAX_OPEN_PARTS - 5);
  ctl()->openParts = MDS_MAX_OPEN_PARTS - 6;
  ASSERT_EQ(Tie(ses, Orders(), &dsc), 0) << fb_.MdsTxt;
  EXPECT_EQ(ctl()->openParts, MDS_MAX_OPEN_PARTS - 1);
  EXPECT_EQ(Untie(ses, dsc), 0);
  // The untie gives back exactly the five parts it took, restoring the forced base.
  EXPECT_EQ(ctl()->openParts, MDS_MAX_OPEN_PARTS - 6);
  // The forced base was never real parts, so it is reset by hand.
  ctl()->openParts = 0;
}

// Every open of many table sets failing in turn: each failure gives its
// reservation back, so the count ends at 0 and later opens still work.
TEST_F(Ties, AFailedOpenGivesItsPartsBack) {
  std::vector<TableSketch> tables = {Orders("O1"), Notes("N1"), Orders("O2"), Notes("N2")};
  for (const TableSketch& t : tables) MakeTable(t);
  MDS_SES_HDL* ses = OpenT1();
  for (const TableSketch& t : tables) {
    bool opened = false;
    // Failing the nth open for n = 1, 2, … moves the failure across each open in turn, until a tie
    // runs with no fault fired.
    for (uint32_t n = 1; n < 40 && !opened; ++n) {
      SES_STBL_DSC* dsc = nullptr;
      int32_t rc;
      {
        FaultGuard fault(Fault::kOpen, n);
        rc = Tie(ses, t, &dsc);
        opened = fault.fired() == 0;
      }
      // Every failing code must leave no descriptor, tie or counted part.
      if (rc >= 2) {
        EXPECT_EQ(dsc, nullptr) << t.table << " n=" << n;
        EXPECT_EQ(ctl()->openParts, 0u) << t.table << " n=" << n;
        EXPECT_EQ(Session(ses)->ties.count, 0u);
        continue;
      }
      ASSERT_EQ(rc, 0) << fb_.MdsTxt;
      EXPECT_NE(ctl()->openParts, 0u);
      EXPECT_EQ(Untie(ses, dsc), 0) << fb_.MdsTxt;
      EXPECT_EQ(ctl()->openParts, 0u) << t.table << " n=" << n;
    }
    EXPECT_TRUE(opened) << t.table;
  }
  // Nothing leaked: the limit is as far away as ever.
  ctl()->openParts = MDS_MAX_OPEN_PARTS - 6;
  SES_STBL_DSC* dsc = nullptr;
  EXPECT_EQ(Tie(ses, tables[0], &dsc), 0) << fb_.MdsTxt;
  EXPECT_EQ(Untie(ses, dsc), 0);
  ctl()->openParts = 0;
}

TEST_F(Ties, AnAllocationThatFailsLeavesNothingHeld) {
  MakeTable(Orders());
  MDS_SES_HDL* ses = OpenT1();
  bool tied = false;
  for (uint32_t n = 1; n < 40 && !tied; ++n) {
    SES_STBL_DSC* dsc = nullptr;
    int32_t rc;
    {
      // Each allocation fails in turn: the tie record, the descriptor (whose failure lets go of
      // the one table-set use already taken), and any allocation inside the open.
      FaultGuard fault(Fault::kAlloc, n);
      rc = Tie(ses, Orders(), &dsc);
      tied = fault.fired() == 0;
    }
    if (rc >= 2) {
      EXPECT_EQ(dsc, nullptr);
      EXPECT_EQ(ctl()->openParts, 0u) << "n=" << n;
      continue;
    }
    ASSERT_EQ(rc, 0) << fb_.MdsTxt;
    EXPECT_EQ(Untie(ses, dsc), 0);
    EXPECT_EQ(ctl()->openParts, 0u);
  }
  EXPECT_TRUE(tied);
}

// The table's lock held for writing by another locker: the tie asks twice
// and answers a failure, never a warning without a descriptor.
TEST_F(Ties, ALockConflictThatOutlastsTheRetryIsAFailure) {
  MakeTable(Notes());
  MDS_SES_HDL* ses = OpenT1();
  MDS_TBL_KEY key{};
  SPC_LOCKNAME digest{};
  const MDS_EXT_TBLREF ref = mds::testing::TableRef(Notes());
  ASSERT_EQ(Mds_TblKeyBuild(ctl(), &ref, &key, &digest, &fb_, MDS_TBLKEY_CALLER_BUFFERS), 0);
  SPC_LOCKREQ writer{};
  writer.name = &digest;
  writer.mode = SPC_LOCK_WRITE;
  ASSERT_EQ(Ssm_LockerIdGet(ctl(), &writer.locker, &fb_), 0);
  // A write lock by a foreign locker conflicts with the tie's intent-to-read lock on the same
  // digest.
  ASSERT_EQ(Ssm_LockGet(ctl(), &writer, &fb_, SSM_LOCK_NOWAIT), 0) << fb_.MdsTxt;

  SES_STBL_DSC* dsc = reinterpret_cast<SES_STBL_DSC*>(0x1);
  // `FindTable` tries `kLookupAttempts` times, releasing its lock request after each conflict. It
  // then clears the warning code and answers `MDS_RET_SESBUSY`.
  EXPECT_EQ(Tie(ses, Notes(), &dsc), MDS_RET_SESBUSY) << fb_.MdsTxt;
  EXPECT_EQ(dsc, nullptr);
  EXPECT_EQ(fb_.WCode, 0);
  EXPECT_EQ(ctl()->openParts, 0u);

  // Once the writer lets go, the same tie succeeds.
  ASSERT_EQ(Ssm_LockPut(ctl(), &writer, &fb_, 0), 0);
  EXPECT_EQ(Tie(ses, Notes(), &dsc), 0) << fb_.MdsTxt;
  EXPECT_EQ(Untie(ses, dsc), 0);
  EXPECT_EQ(Ssm_LockerIdFree(ctl(), writer.locker, &fb_), 0);
}

// A table set marked for it is emptied by a tie that asks, and only then.
TEST_F(Ties, ATieThatAsksEmptiesATableSetMarkedForIt) {
  // The table set is created with the empty-at-tie option set.
  MakeTable(Orders(), MDS_CTSOPT_EMPTY_AT_TIE);
  MDS_SES_HDL* ses = OpenT1();
  auto putRow = [&](SES_STBL_DSC* dsc) {
    const uint8_t key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    return storage::RecordPut(&dsc->tableSet->file, nullptr, key, key, storage::PutMode::kOverwrite);
  };
  auto hasRow = [&](SES_STBL_DSC* dsc) {
    const uint8_t key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint32_t length = 0;
    return storage::RecordGet(&dsc->tableSet->file, nullptr, key, {}, &length).ok();
  };
  SES_STBL_DSC* dsc = nullptr;
  ASSERT_EQ(Tie(ses, Orders(), &dsc), 0) << fb_.MdsTxt;
  ASSERT_TRUE(putRow(dsc).ok());
  // After this untie the set has no uses and is closed, so the next tie opens it again.
  ASSERT_EQ(Untie(ses, dsc), 0);
  ASSERT_EQ(Tie(ses, Orders(), &dsc), 0) << fb_.MdsTxt;
  // A tie without `MDS_TIE_EMPTY_MARKED` opens the marked set unchanged, so the row survives.
  EXPECT_TRUE(hasRow(dsc));
  ASSERT_EQ(Untie(ses, dsc), 0);
  // The set is closed, so `OpenTableSet` runs with `empty` true and the row written before is
  // gone.
  ASSERT_EQ(Tie(ses, Orders(), &dsc, MDS_TIE_EMPTY_MARKED), 0) << fb_.MdsTxt;
  EXPECT_FALSE(hasRow(dsc));
  for (const DIR_CTSDEF* part = dsc->tableSet->parts.head; part; part = part->next) {
    EXPECT_NE(part->file.flags & SPC_DBF_OPEN, 0u) << part->file.fileName;
  }
  EXPECT_EQ(Untie(ses, dsc), 0);
  EXPECT_EQ(ctl()->openParts, 0u);
}

// Sessions on several threads tie and untie one table set: its use count
// and the instance's open-part count change under the instance mutex, so
// none of their steps is lost.
TEST_F(Ties, SessionsOnThreadsKeepTheCountsOfOneTableSet) {
  MakeTable(Orders());
  constexpr int kThreads = 4;
  constexpr int kRounds = 25;
  std::vector<MDS_SES_HDL*> sessions;
  for (int t = 0; t < kThreads; ++t) sessions.push_back(OpenT1());
  DIR_CTSDEF* row = nullptr;
  {
    SES_STBL_DSC* dsc = nullptr;
    ASSERT_EQ(Tie(sessions[0], Orders(), &dsc), 0) << fb_.MdsTxt;
    row = dsc->tableSet;
    ASSERT_EQ(Untie(sessions[0], dsc), 0);
  }
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const MDS_EXT_TBLREF ref = mds::testing::TableRef(Orders());
      for (int i = 0; i < kRounds; ++i) {
        MDS_FEEDBACK fb = NewFeedback();
        SES_STBL_DSC* a = nullptr;
        SES_STBL_DSC* b = nullptr;
        // The second tie of a round shares the first one's tie, so each round adds two uses and
        // removes two.
        if (Mds_SesTblTie(Session(sessions[t]), &ref, kDsVersion, &a, &fb, 0) != 0 ||
            Mds_SesTblTie(Session(sessions[t]), &ref, kDsVersion, &b, &fb, 0) != 0) {
          ++failures[t];
          continue;
        }
        if (Mds_SesTblUntie(Session(sessions[t]), a, &fb, 0) != 0) ++failures[t];
        if (Mds_SesTblUntie(Session(sessions[t]), b, &fb, 0) != 0) ++failures[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
  // The counts end at zero only if no increment or decrement was lost between threads.
  EXPECT_EQ(row->sessionUses, 0u);
  EXPECT_FALSE(IsOpen(*row));
  EXPECT_EQ(ctl()->openParts, 0u);
}

// The table set's use count is shared by every session, so a tie and an
// untie change it only while they hold the instance mutex: while another
// holder keeps it, both wait.
TEST_F(Ties, TiesAndUntiesCountUsesUnderTheInstanceMutex) {
  MakeTable(Notes());
  MDS_SES_HDL* ses = OpenT1();
  SES_STBL_DSC* dsc = nullptr;
  ASSERT_EQ(Tie(ses, Notes(), &dsc), 0) << fb_.MdsTxt;
  DIR_CTSDEF* row = dsc->tableSet;
  const MDS_EXT_TBLREF ref = mds::testing::TableRef(Notes());
  struct Step {
    const char* name;
    std::function<int32_t(MDS_FEEDBACK*)> run;
    uint32_t usesAfter;
  };
  const Step steps[] = {
      {"a second tie of the table",
       [&](MDS_FEEDBACK* fb) {
         SES_STBL_DSC* again = nullptr;
         return Mds_SesTblTie(Session(ses), &ref, kDsVersion, &again, fb, 0);
       },
       2},
      {"an untie", [&](MDS_FEEDBACK* fb) { return Mds_SesTblUntie(Session(ses), dsc, fb, 0); }, 1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const uint32_t before = row->sessionUses;
    MDS_FEEDBACK fb = NewFeedback();
    // The test holds the instance mutex itself. The tie waits at its first `MutexHold`, and the
    // untie waits in `LetGoOfTableSet`, both before touching `sessionUses`.
    ASSERT_EQ(Ssm_MutexLock(ctl(), ctl()->mutex, &fb, 0), 0) << fb.MdsTxt;
    std::atomic<bool> done{false};
    int32_t rc = -1;
    std::thread other([&] {
      MDS_FEEDBACK own = NewFeedback();
      rc = step.run(&own);
      done = true;
    });
    // The pause gives the other thread time to reach the mutex. `done` still false shows it is
    // waiting, not finished.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(done);
    EXPECT_EQ(row->sessionUses, before);
    EXPECT_EQ(Ssm_MutexUnlock(ctl(), ctl()->mutex, &fb, 0), 0) << fb.MdsTxt;
    other.join();
    EXPECT_EQ(rc, 0);
    // The tie adds one use (2). The untie of `dsc` drops its tie from 2 to 1 uses, not the last,
    // so the set stays open with 1.
    EXPECT_EQ(row->sessionUses, step.usesAfter);
  }
  // Drops the last use, closing the set and returning its part.
  EXPECT_EQ(Untie(ses, dsc), 0);
  EXPECT_EQ(ctl()->openParts, 0u);
}

// An explicit close with the descriptor gives back the parts of a table set
// that is open, and nothing for one that is closed already: the parts of
// the table sets still open stay counted.
TEST_F(Ties, ACloseGivesBackOnlyThePartsOfAnOpenTableSet) {
  MakeTable(Orders());
  MakeTable(Notes());
  MDS_SES_HDL* ses = OpenT1();
  SES_STBL_DSC* orders = nullptr;
  SES_STBL_DSC* notes = nullptr;
  ASSERT_EQ(Tie(ses, Orders(), &orders), 0) << fb_.MdsTxt;
  ASSERT_EQ(Tie(ses, Notes(), &notes), 0) << fb_.MdsTxt;
  ASSERT_EQ(ctl()->openParts, 6u);
  for (int close = 1; close <= 2; ++close) {
    fb_ = NewFeedback();
    // `Mds_SesCtsClose` gives parts back only if the set was open before the close. The second
    // close therefore changes nothing, and Notes' one part stays counted.
    Mds_SesCtsClose(Session(ses), orders, orders->tableSet, &fb_);
    EXPECT_FALSE(IsOpen(*orders->tableSet));
    EXPECT_EQ(ctl()->openParts, 1u) << "close " << close;
  }
  // The untie's `LetGoOfTableSet` finds the set already closed, so it releases no parts a second
  // time.
  EXPECT_EQ(Untie(ses, orders), 0);
  EXPECT_EQ(ctl()->openParts, 1u);
  EXPECT_EQ(Untie(ses, notes), 0);
  EXPECT_EQ(ctl()->openParts, 0u);
}

// The LOB file's last record number raises a segment counter that never
// reached the directory, when the table set opens.
TEST_F(Ties, OpeningRaisesTheLobSegmentCounterToTheLobFile) {
  MakeTable(Orders());
  MDS_SES_HDL* ses = OpenT1();
  SES_STBL_DSC* dsc = nullptr;
  ASSERT_EQ(Tie(ses, Orders(), &dsc), 0) << fb_.MdsTxt;
  DIR_CTSDEF* lob = dsc->lobPart;
  const uint32_t recno = 5;
  const uint8_t segment[4] = {1, 2, 3, 4};
  // Stores a LOB record under record number 5 while the directory's counter is still 0.
  ASSERT_TRUE(storage::RecordPut(&lob->file, nullptr,
                                 {reinterpret_cast<const uint8_t*>(&recno), sizeof recno}, segment,
                                 storage::PutMode::kOverwrite)
                  .ok());
  EXPECT_EQ(lob->reservedWord1, 0u);
  // The untie writes the table set back with the counter still 0.
  ASSERT_EQ(Untie(ses, dsc), 0);
  // Reopening runs `RaiseLobCounter` before letting go of the instance mutex, which lifts the
  // counter to the LOB file's last record number.
  ASSERT_EQ(Tie(ses, Orders(), &dsc), 0) << fb_.MdsTxt;
  EXPECT_EQ(dsc->lobPart->reservedWord1, recno);
  EXPECT_EQ(Untie(ses, dsc), 0);
}

TEST_F(Ties, UntieRefusesWhatIsNoDescriptorOfTheSession) {
  MakeTable(Notes());
  MDS_SES_HDL* a = OpenT1();
  MDS_SES_HDL* b = OpenT1();
  SES_STBL_DSC* dsc = nullptr;
  ASSERT_EQ(Tie(a, Notes(), &dsc), 0);
  // `Mds_SesTblUntie` refuses a descriptor whose `session` is another session. It also refuses one
  // without `SES_STBL_DSC_FMTID` in its id word, as with the zeroed `other` below.
  EXPECT_EQ(Untie(b, dsc), MDS_RET_IVL_REF);
  SES_STBL_DSC other{};
  EXPECT_EQ(Untie(a, &other), MDS_RET_IVL_REF);
  EXPECT_EQ(Untie(a, dsc), 0);
}

TEST_F(Ties, WithJspecAndUldTheFilesOpenInTheLocation) {
  MakeTable(Notes());
  MDS_SES_HDL* ses = OpenT1();
  SES_STBL_DSC* dsc = nullptr;
  ASSERT_EQ(Tie(ses, Notes(), &dsc), 0);
  const DIR_CTSDEF& row = *dsc->tableSet;
  // Without either flag the table set's own directory is used.
  EXPECT_EQ(mds::directory::TableSetDirectory(ctl(), row.Directory()), row.Directory());
  ctl()->flags |= CTL_JSPEC;
  EXPECT_EQ(mds::directory::TableSetDirectory(ctl(), row.Directory()), row.Directory());
  ctl()->flags2 |= CTL2_ULD;
  // Only with both flags set does the directory become the instance's location text.
  EXPECT_EQ(mds::directory::TableSetDirectory(ctl(), row.Directory()), ctl()->loc.text);
  ctl()->flags &= ~CTL_JSPEC;
  ctl()->flags2 &= ~CTL2_ULD;
  EXPECT_EQ(Untie(ses, dsc), 0);
}

TEST_F(Ties, ATiedRowTableTakesItsFormatFromTheTie) {
  MakeTable(Orders());
  MDS_SES_HDL* ses = OpenT1();
  SES_STBL_DSC* dsc = nullptr;
  ASSERT_EQ(Tie(ses, Orders(), &dsc), 0) << fb_.MdsTxt;
  const DIR_TBLDEF& def = *dsc->definition;
  const std::size_t pointers = mds::rowtable::PointerCount(def);
  // The block holds the table header followed by the column-pointer array that `PointerCount`
  // sizes from the definition.
  std::vector<uint8_t> block(sizeof(MDS_RRS_TBL) + pointers * sizeof(MDS_RRS_COL*));
  std::vector<MDS_RRS_COL> columns(def.fields.columnCount);
  std::vector<uint8_t> rowBuffer(def.fields.extRowLen);
  auto* table = reinterpret_cast<MDS_RRS_TBL*>(block.data());
  ASSERT_EQ(Mds_RrsFmtBuild(ctl(), dsc, rowBuffer.data(), table, columns.data(),
                            static_cast<int32_t>(pointers), &fb_),
            0)
      << fb_.MdsTxt;
  EXPECT_EQ(table->FMTID, MDS_RRS_TBL_TIED_FMTID);
  EXPECT_TRUE(mds::rowtable::IsLive(table, ctl()));
  EXPECT_EQ(table->tId, dsc->fmt.tableId);
  EXPECT_EQ(table->dsCode, 0x01);
  EXPECT_EQ(table->rowLen, def.fields.extRowLen);
  EXPECT_EQ(table->pRowBuf, rowBuffer.data());
  // The null vector starts the row buffer, so both pointers are equal.
  EXPECT_EQ(table->pNullVec, rowBuffer.data());
  EXPECT_STREQ(table->pTable, "ORDERS");
  EXPECT_STREQ(table->pAliasSchema, "SALES");
  EXPECT_STREQ(table->charSet, "UTF-8");
  EXPECT_EQ(table->cntPkdCol, 1);
  EXPECT_EQ(table->idxCount, 2);
  EXPECT_EQ(table->idxColCnt[0], 1);
  EXPECT_EQ(table->idxColCnt[1], 2);
  EXPECT_EQ(table->storedLobCnt, 1);
  ASSERT_NE(table->ppKeyCols, nullptr);
  EXPECT_EQ(table->ppKeyCols[0], &columns[0]);
  EXPECT_EQ(columns[1].value, rowBuffer.data() + columns[1].valOff);
  EXPECT_NE(table->pCharSet, nullptr);
  // After the live mark is dropped, a zeroed descriptor without the id word is refused with
  // `MDS_RET_IVL_REF`.
  mds::rowtable::ForgetLive(table);
  SES_STBL_DSC stale{};
  EXPECT_EQ(Mds_RrsFmtBuild(ctl(), &stale, rowBuffer.data(), table, columns.data(), 0, &fb_),
            MDS_RET_IVL_REF);
  EXPECT_EQ(Untie(ses, dsc), 0);
}

}  // namespace
}  // namespace mds::data
