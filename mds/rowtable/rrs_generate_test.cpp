#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mds/admin/adm_table.h"
#include "mds/admin/tbl_key.h"
#include "mds/rowtable/rowtable_testing.h"
#include "mds/rowtable/rrs_ops.h"
#include "mds/storage/storage.h"
#include "mds/testing/fault_injection.h"
#include "spi/return_codes.h"

namespace mds::rowtable::testing {
namespace {

using mds::storage::Fault;
using mds::testing::FaultGuard;
using mds::testing::OwnedCreateInput;
using spi::testing::FailureLine;

MDS_EXT_CHRREF Charset(std::string_view name) {
  MDS_EXT_CHRREF ref{};
  ref.length = static_cast<uint16_t>(name.size());
  std::memcpy(ref.name, name.data(), std::min(name.size(), sizeof ref.name));
  return ref;
}

TableSketch Orders(uint8_t version = 1) {
  TableSketch sketch = Table("SALES", "ORDERS",
                         {{"ID", "INTEGER"},
                          {"NOTE", "VARCHAR", 40, 0x1},
                          {"DOC", "CLOB"},
                          {"QTY", "SMALLINT", 0, 0x1}});
  sketch.version = version;
  sketch.key = KeySketch{"PK", {1}};
  sketch.indexes = {IndexSketch{"BYQTY", {4, 1}}};
  return sketch;
}

class RowTableGenerate : public RowTableInstance {
 protected:
  int32_t Create(MDS_INP_TATT* input) {
    fb_ = NewFeedback();
    return AdmCreTbl(hdl(), input, &fb_, 0);
  }
  // Creates `sketch`'s table and keeps its input, which holds the layout.
  void CreateTable(const TableSketch& sketch) {
    created_ = mds::testing::MakeCreateInput(sketch);
    ASSERT_EQ(Create(created_.get()), 0) << fb_.MdsTxt;
  }

  int32_t Generate(const TableSketch& sketch, const MDS_EXT_CHRREF* charset, MDS_RRS_TBL** out,
                   uint32_t options = 0) {
    const MDS_EXT_TBLREF ref = mds::testing::TableRef(sketch);
    fb_ = NewFeedback();
    return AdmGenRtb(hdl(), &ref, charset, out, &fb_, options);
  }
  int32_t Generate(const TableSketch& sketch, std::string_view charset, MDS_RRS_TBL** out,
                   uint32_t options = 0) {
    const MDS_EXT_CHRREF ref = Charset(charset);
    return Generate(sketch, &ref, out, options);
  }
  int32_t Release(MDS_RRS_TBL* table) {
    fb_ = NewFeedback();
    return Mds_RrsRelease(hdl(), table, &fb_, 0);
  }

  OwnedCreateInput created_;
};

// A table of the directory as a row table: its layout as the create
// settled it, its names, a LOB list area for its LOB column.
TEST_F(RowTableGenerate, GeneratesTheTablesRowTable) {
  CreateTable(Orders());
  MDS_RRS_TBL* table = nullptr;
  ASSERT_EQ(Generate(Orders(), "UTF-8", &table), 0) << fb_.MdsTxt;
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->FMTID, MDS_RRS_TBL_GEN_FMTID);
  EXPECT_EQ(table->pOwner, ctl());
  EXPECT_EQ(table->tId, created_->tId);
  EXPECT_EQ(table->rowLen, created_->extRowLen);
  EXPECT_EQ(table->nullVecLen, created_->nullVecLen);
  EXPECT_EQ(std::string(table->pSchema), "SALES");
  EXPECT_EQ(std::string(table->pTable), "ORDERS");
  EXPECT_EQ(std::string(table->charSet), "UTF-8");
  EXPECT_TRUE(table->flags & MDS_RRS_FLG_UTF8);
  EXPECT_NE(table->pLobArea, nullptr);
  ASSERT_EQ(table->vcolCnt, 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(table->vcolSet[i].valOff, created_->colSet[i].offRel) << i;
    EXPECT_EQ(table->vcolSet[i].valLen, created_->colSet[i].lenRow) << i;
    EXPECT_EQ(table->vcolSet[i].mapBit, created_->colSet[i].mapBit) << i;
  }
  ASSERT_EQ(table->cntPkdCol, 1);
  EXPECT_EQ(table->ppKeyCols[0], &table->vcolSet[0]);
  EXPECT_EQ(table->ppIdxCols[0][0], &table->vcolSet[3]);
  EXPECT_EQ(LiveCount(ctl()), 1u);
  EXPECT_EQ(Release(table), 0) << fb_.MdsTxt;
  EXPECT_EQ(LiveCount(ctl()), 0u);
}

// Every generated row table with a LOB column holds an in-memory file, and
// with it a locker of the environment's lock table. Tables past what the
// table holds are refused with a code, never a crash or a leak, and all of
// them go back whole; so do they when other work has taken every locker
// left before they go back (a close of an in-memory file takes one).
TEST_F(RowTableGenerate, ManyAliveAtOnceAreAnsweredAndGoBackWhole) {
  CreateTable(Orders());
  std::vector<MDS_RRS_TBL*> tables;
  int32_t refused = 0;
  for (int i = 0; i < 1000 && refused == 0; ++i) {
    MDS_RRS_TBL* table = nullptr;
    refused = Generate(Orders(), "UTF-8", &table);
    if (refused == 0) tables.push_back(table);
  }
  EXPECT_EQ(refused, MDS_RET_SSM_DBFOPN) << fb_.MdsTxt;
  EXPECT_GT(tables.size(), 100u);

  // Other work takes every locker that is left.
  std::vector<uint32_t> lockers;
  for (;;) {
    uint32_t locker = 0;
    MDS_FEEDBACK fb = NewFeedback();
    if (Ssm_LockerIdGet(ctl(), &locker, &fb) != MDS_RET_OK) break;
    lockers.push_back(locker);
  }
  for (MDS_RRS_TBL* table : tables) EXPECT_EQ(Release(table), 0) << fb_.MdsTxt;
  EXPECT_EQ(LiveCount(ctl()), 0u);
  for (uint32_t locker : lockers) {
    MDS_FEEDBACK fb = NewFeedback();
    Ssm_LockerIdFree(ctl(), locker, &fb);
  }

  MDS_RRS_TBL* again = nullptr;
  ASSERT_EQ(Generate(Orders(), "UTF-8", &again), 0) << fb_.MdsTxt;
  EXPECT_EQ(Release(again), 0) << fb_.MdsTxt;
}

// Option 0x10000 reports the request totals and leaves the LOB list area
// out.
TEST_F(RowTableGenerate, TimingLeavesTheLobAreaOut) {
  CreateTable(Orders());
  MDS_RRS_TBL* table = nullptr;
  ASSERT_EQ(Generate(Orders(), "ISO-8859-1", &table, MDS_RRS_OPT_TIMING), 0) << fb_.MdsTxt;
  EXPECT_EQ(table->pLobArea, nullptr);
  EXPECT_FALSE(table->flags & MDS_RRS_FLG_UTF8);
  EXPECT_GT(fb_.OprCnt, 0);
  EXPECT_EQ(Release(table), 0);
}

TEST_F(RowTableGenerate, EntryChecks) {
  CreateTable(Orders());
  MDS_RRS_TBL* table = reinterpret_cast<MDS_RRS_TBL*>(0x1);
  struct Case {
    const char* what;
    MDS_EXT_CHRREF charset;
    bool nullCharset;
    int32_t rc;
    const char* detail;
  };
  MDS_EXT_CHRREF withNul = Charset("UTF-8");
  withNul.name[2] = '\0';
  const Case cases[] = {
      {"length 0", Charset(""), false, MDS_RET_ADMTBLILLCHR, "MDS_EXT_CHRREF"},
      {"length 65",
       [] {
         MDS_EXT_CHRREF r = Charset(std::string(64, 'A'));
         r.length = 65;
         return r;
       }(),
       false, MDS_RET_ADMTBLILLCHR, "MDS_EXT_CHRREF"},
      {"a NUL inside", withNul, false, MDS_RET_ADMTBLILLCHR, "MDS_EXT_CHRREF"},
      {"no reference", {}, true, MDS_RET_IVL_REF, "MDS_EXT_CHRREF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Generate(Orders(), c.nullCharset ? nullptr : &c.charset, &table), c.rc);
    EXPECT_EQ(fb_.MdsTxt, FailureLine(c.rc, c.detail));
    EXPECT_EQ(table, nullptr);
  }
  // Lengths 1 and 64 pass the check; the character-set service answers
  // for names it does not know.
  for (const std::string& name : {std::string("Q"), std::string(64, 'Q')}) {
    const int32_t rc = Generate(Orders(), name, &table);
    EXPECT_GE(rc, 2);
    EXPECT_NE(rc, MDS_RET_ADMTBLILLCHR) << name.size();
    EXPECT_EQ(table, nullptr);
  }
  const MDS_EXT_CHRREF utf8 = Charset("UTF-8");
  EXPECT_EQ(Generate(Orders(), &utf8, nullptr), MDS_RET_IVL_REF);
  EXPECT_EQ(fb_.MdsTxt, FailureLine(MDS_RET_IVL_REF, "MDS_RRS_TBL "));
  fb_ = NewFeedback();
  EXPECT_EQ(AdmGenRtb(hdl(), nullptr, &utf8, &table, &fb_, 0), MDS_RET_IVL_REF);
  EXPECT_EQ(fb_.MdsTxt, FailureLine(MDS_RET_IVL_REF, "MDS_EXT_TBLREF"));
  EXPECT_EQ(AdmGenRtb(nullptr, nullptr, &utf8, &table, &fb_, 0), MDS_RET_IVL_HDL);
  EXPECT_EQ(LiveCount(ctl()), 0u);
}

TEST_F(RowTableGenerate, NoSuchTableOrVersion) {
  CreateTable(Orders(2));
  MDS_RRS_TBL* table = nullptr;
  EXPECT_EQ(Generate(Orders(1), "UTF-8", &table), MDS_RET_ADMTBLINFND);
  EXPECT_EQ(fb_.MdsTxt, FailureLine(MDS_RET_ADMTBLINFND));
  TableSketch other = Orders(2);
  other.table = "INVOICES";
  EXPECT_EQ(Generate(other, "UTF-8", &table), MDS_RET_ADMTBLINFND);
  EXPECT_EQ(table, nullptr);
}

// Mend: lock conflicts that outlast the retry answer 233 with no row
// table, never warning 1, which the bridge would take for success; a
// single conflict is retried past.
TEST_F(RowTableGenerate, ConflictsOutlastingTheRetryAnswer233) {
  CreateTable(Orders());
  ReopenDirectory();  // the lookups read the directory
  ctl()->spi = spi_.get();
  MDS_RRS_TBL* table = nullptr;
  {
    FaultGuard conflicts(Fault::kRecordDeadlock, 1, FaultGuard::Times{50});
    EXPECT_EQ(Generate(Orders(), "UTF-8", &table), MDS_RET_ADMTBLINCRE);
    EXPECT_GT(conflicts.fired(), 1u);
  }
  EXPECT_EQ(fb_.MdsTxt, FailureLine(MDS_RET_ADMTBLINCRE));
  EXPECT_EQ(fb_.WCode, 0);
  EXPECT_EQ(table, nullptr);
  EXPECT_EQ(LiveCount(ctl()), 0u);
  {
    FaultGuard conflict(Fault::kRecordDeadlock, 1, FaultGuard::Times{1});
    ASSERT_EQ(Generate(Orders(), "UTF-8", &table), 0) << fb_.MdsTxt;
    EXPECT_EQ(conflict.fired(), 1u);
  }
  EXPECT_EQ(LiveCount(ctl()), 1u);
  EXPECT_EQ(Release(table), 0);
}

// Another request of the store holds the table's lock in write mode.
TEST_F(RowTableGenerate, ATableLockHeldElsewhereAnswers233) {
  CreateTable(Orders());
  MDS_TBL_KEY key{};
  SPC_LOCKNAME digest{};
  const MDS_EXT_TBLREF ref = mds::testing::TableRef(Orders());
  MDS_FEEDBACK fb = NewFeedback();
  ASSERT_EQ(Mds_TblKeyBuild(ctl(), &ref, &key, &digest, &fb, MDS_TBLKEY_CALLER_BUFFERS), 0);
  uint32_t locker = 0;
  ASSERT_EQ(Ssm_LockerIdGet(ctl(), &locker, &fb), 0);
  SPC_LOCKREQ held{&digest, locker, SPC_LOCK_WRITE, 0, 0, {}, {}};
  ASSERT_EQ(Ssm_LockGet(ctl(), &held, &fb, SSM_LOCK_NOWAIT), 0) << fb.MdsTxt;
  MDS_RRS_TBL* table = nullptr;
  EXPECT_EQ(Generate(Orders(), "UTF-8", &table), MDS_RET_ADMTBLINCRE);
  EXPECT_EQ(table, nullptr);
  ASSERT_EQ(Ssm_LockPut(ctl(), &held, &fb, 0), 0);
  Ssm_LockerIdFree(ctl(), locker, &fb);
  ASSERT_EQ(Generate(Orders(), "UTF-8", &table), 0) << fb_.MdsTxt;
  EXPECT_EQ(Release(table), 0);
}

// A failure at each step leaves no row table, nothing noted live and
// nothing allocated (LeakSanitizer); then the request goes through. The
// table is found in the caches, and read from the directory after a
// reopen.
TEST_F(RowTableGenerate, AFailureAtEachStepLeavesNothing) {
  CreateTable(Orders());
  for (bool cached : {true, false}) {
    SCOPED_TRACE(cached ? "cached" : "read");
    for (const mds::testing::StepFault& inj : mds::testing::kStepFaults) {
      SCOPED_TRACE(inj.name);
      for (uint32_t n = 1;; ++n) {
        SCOPED_TRACE(n);
        ASSERT_LT(n, 50u);
        if (!cached) {
          ReopenDirectory();
          ctl()->spi = spi_.get();
        }
        MDS_RRS_TBL* table = nullptr;
        int32_t rc;
        bool fired;
        {
          FaultGuard fault(inj.fault, n, inj.sticky);
          rc = Generate(Orders(), "UTF-8", &table);
          fired = fault.fired() != 0;
        }
        if (rc == 0) {
          ASSERT_NE(table, nullptr);
          ASSERT_EQ(Release(table), 0) << fb_.MdsTxt;
          if (!fired) break;
          continue;
        }
        EXPECT_GE(rc, 2) << fb_.MdsTxt;
        EXPECT_EQ(table, nullptr);
        EXPECT_EQ(LiveCount(ctl()), 0u);
        EXPECT_EQ(dir()->admReq.opCode, 0);
        EXPECT_EQ(ctl()->admBusy, 0u);
      }
    }
  }
}

}  // namespace
}  // namespace mds::rowtable::testing
