// The prepare definition's acquire and the release: what a row table
// holds comes and goes without leaks (the suite runs under LeakSanitizer),
// and a released block is never read again.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "mds/rowtable/rowtable_testing.h"
#include "mds/rowtable/rrs_lob_area.h"
#include "mds/rowtable/rrs_ops.h"
#include "spi/crt_alloc_testing.h"
#include "spi/return_codes.h"

namespace mds::rowtable::testing {
namespace {

using spi::testing::FailingCHeap;
using spi::testing::FailureLine;

constexpr uint32_t kSrc = MDS_RRS_OPT_SOURCE;
constexpr uint32_t kTar = MDS_RRS_OPT_TARGET;

class RowTableParts : public RowTableInstance {
 protected:
  void SetUp() override {
    RowTableInstance::SetUp();
    TableSketch sketch =
        Table("SALES", "ORDERS", {{"ID", "INT"}, {"NOTE", "VARCHAR", 20, 0x1}, {"DOC", "NTEXT"}});
    sketch.ds = 0x15;
    sketch.key = KeySketch{"PK", {1}};
    drafted_ = std::make_unique<DraftedTable>(sketch);
  }

  // A generated table, noted live; the test hands it to Release.
  MDS_RRS_TBL* Make(bool withLobArea = false) {
    MDS_FEEDBACK fb = NewFeedback();
    OwnedRowTable table = MakeRowTable(ctl(), *drafted_, "UTF-8", &fb, withLobArea);
    EXPECT_NE(table, nullptr) << fb.MdsTxt;
    return table.release();
  }

  int32_t Acquire(MDS_RRS_TBL* table, int32_t src, int32_t tar, uint32_t options,
                  MDS_RRS_PDEF** pdef) {
    fb_ = NewFeedback();
    return Mds_RrsPdefAcquire(hdl(), table, src, tar, pdef, &fb_, options);
  }
  int32_t Prepare(MDS_RRS_TBL* table, uint32_t options) {
    fb_ = NewFeedback();
    return Mds_RrsPrepare(hdl(), table, &fb_, options);
  }
  int32_t Release(MDS_RRS_TBL* table, uint32_t options = 0) {
    fb_ = NewFeedback();
    return Mds_RrsRelease(hdl(), table, &fb_, options);
  }

  // Writes `text` into `buffer` at `offset` and returns where it lies.
  static char* Put(uint8_t* buffer, std::size_t offset, const char* text) {
    std::memcpy(buffer + offset, text, std::strlen(text) + 1);
    return reinterpret_cast<char*>(buffer + offset);
  }

  std::unique_ptr<DraftedTable> drafted_;
};

TEST_F(RowTableParts, AcquireSizesTheBuffersAsked) {
  struct Case {
    int32_t src, tar;
    uint32_t options;
    int32_t srcLen, tarLen;  // of the buffers made
  };
  const Case cases[] = {
      {0, 0, kSrc | kTar, 0, 0}, {13, 0, kSrc | kTar, 16, 0}, {0, 8, kSrc | kTar, 0, 8},
      {13, 13, kTar, 0, 16},     {13, 13, kSrc, 16, 0},       {13, 13, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.src) + "/" + std::to_string(c.tar));
    MDS_RRS_TBL* table = Make();
    MDS_RRS_PDEF* pdef = nullptr;
    ASSERT_EQ(Acquire(table, c.src, c.tar, c.options, &pdef), 0) << fb_.MdsTxt;
    ASSERT_EQ(pdef, table->pPdef);
    EXPECT_EQ(pdef->FMTID, MDS_RRS_PDEF_FMTID);
    EXPECT_EQ(pdef->pOwner, table);
    EXPECT_EQ(pdef->srcDynLen, c.srcLen);
    EXPECT_EQ(pdef->tarDynLen, c.tarLen);
    EXPECT_EQ(pdef->pSrcDyn != nullptr, c.srcLen > 0);
    EXPECT_EQ(pdef->pTarDyn != nullptr, c.tarLen > 0);
    // Zeroed, every byte of it.
    for (int32_t i = 0; i < c.srcLen; ++i) ASSERT_EQ(pdef->pSrcDyn[i], 0);
    MDS_RRS_PDEF* again = nullptr;
    ASSERT_EQ(Acquire(table, 0, 0, 0, &again), 0);
    EXPECT_EQ(again, pdef);
    EXPECT_EQ(Release(table), 0) << fb_.MdsTxt;
  }
}

TEST_F(RowTableParts, AcquireEntryChecks) {
  MDS_RRS_TBL* table = Make();
  MDS_RRS_PDEF* pdef = reinterpret_cast<MDS_RRS_PDEF*>(0x1);
  struct Case {
    MDS_RRS_TBL* table;
    int32_t src, tar;
    MDS_RRS_PDEF** out;
    int32_t rc;
    const char* detail;
  };
  MDS_RRS_TBL forged{};
  forged.FMTID = MDS_RRS_TBL_GEN_FMTID;
  const Case cases[] = {
      {nullptr, 0, 0, &pdef, MDS_RET_IVL_REF, "pRTbl"},
      {&forged, 0, 0, &pdef, MDS_RET_IVL_HDL, "MDS_RRS_TBL  FMTID"},
      {table, -1, 0, &pdef, MDS_RET_IVL_HDL, "LenSrcDyn < 0"},
      {table, 0, -8, &pdef, MDS_RET_IVL_HDL, "LenTarDyn < 0"},
      {table, 0, 0, nullptr, MDS_RET_IVL_REF, "ppPrep"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Acquire(c.table, c.src, c.tar, kSrc | kTar, c.out), c.rc);
    EXPECT_EQ(fb_.MdsTxt, FailureLine(c.rc, c.detail));
  }
  EXPECT_EQ(table->pPdef, nullptr);
  fb_ = NewFeedback();
  EXPECT_EQ(Mds_RrsPdefAcquire(nullptr, table, 0, 0, &pdef, &fb_, 0), MDS_RET_IVL_HDL);
  EXPECT_EQ(Mds_RrsPdefAcquire(hdl(), table, 0, 0, &pdef, nullptr, 0), MDS_RET_IVL_EHR);
  EXPECT_EQ(Release(table), 0);
}

// Acquired again, a half that is prepared keeps its buffer, which its
// selection text points into; an unprepared half gets a new one, and what
// pointed into the former is cleared rather than left dangling.
TEST_F(RowTableParts, AcquireAgainKeepsAPreparedHalfsBuffer) {
  MDS_RRS_TBL* table = Make();
  MDS_RRS_PDEF* pdef = nullptr;
  ASSERT_EQ(Acquire(table, 64, 64, kSrc | kTar, &pdef), 0);
  uint8_t* const srcBuffer = pdef->pSrcDyn;
  uint8_t* const tarBuffer = pdef->pTarDyn;
  pdef->flags = MDS_PDEF_EXT_SOURCE | MDS_PDEF_SRC_SELECTION | MDS_PDEF_IDENTITY_TEXTS |
                MDS_PDEF_EXT_TARGET | MDS_PDEF_TAR_SELECTION | MDS_PDEF_COLUMN_ALIAS | kSrc | kTar;
  pdef->srcOperWord = 10 | MDS_RRS_MOD_SEL;
  pdef->tarOperWord = 7;  // refused: the target half stays unprepared
  pdef->pSrcSel = Put(srcBuffer, 0, "where \"ID\" > 0");
  pdef->srcSelLen = static_cast<int32_t>(std::strlen(pdef->pSrcSel));
  pdef->idTexts[0] = {1, 4, Put(srcBuffer, 32, "NEXT")};
  pdef->pTarSel = Put(tarBuffer, 0, "where 1=1");
  pdef->tarSelLen = 9;
  MDS_RRS_COL& note = table->vcolSet[1];
  note.aliasName = Put(tarBuffer, 16, "REMARK");
  note.aliasLen = 6;
  note.options |= MDS_COLOPT_ALIAS;
  ASSERT_EQ(Prepare(table, kSrc), 0) << fb_.MdsTxt;
  EXPECT_EQ(Prepare(table, kTar), MDS_RET_RRSOTEDS);

  MDS_RRS_PDEF* again = nullptr;
  ASSERT_EQ(Acquire(table, 128, 128, kSrc | kTar, &again), 0) << fb_.MdsTxt;
  ASSERT_EQ(again, pdef);
  // The prepared source half: nothing moved.
  EXPECT_EQ(pdef->pSrcDyn, srcBuffer);
  EXPECT_EQ(pdef->srcDynLen, 64);
  EXPECT_EQ(table->SrcSel.text, pdef->pSrcSel);
  EXPECT_EQ(std::string(table->SrcSel.text, table->SrcSel.len), "where \"ID\" > 0");
  EXPECT_EQ(std::string(pdef->idTexts[0].text, 4), "NEXT");
  // The unprepared target half: a new buffer, nothing pointing into the old.
  EXPECT_NE(pdef->pTarDyn, nullptr);
  EXPECT_EQ(pdef->tarDynLen, 128);
  EXPECT_EQ(pdef->pTarSel, nullptr);
  EXPECT_EQ(pdef->tarSelLen, 0);
  EXPECT_EQ(note.aliasName, note.name);
  EXPECT_EQ(note.aliasLen, note.nameLen);
  EXPECT_FALSE(note.options & MDS_COLOPT_ALIAS);
  EXPECT_EQ(Release(table), 0);
}

// A target half whose texts the generator refused is not prepared, though
// its selection was taken over: acquired again, its buffer is replaced and
// the row table's selection no longer points into the freed one.
TEST_F(RowTableParts, AcquireAgainAfterAFailedPrepareLeavesNoSelectionBehind) {
  MDS_RRS_TBL* table = Make();
  MDS_RRS_PDEF* pdef = nullptr;
  ASSERT_EQ(Acquire(table, 0, 32, kTar, &pdef), 0);
  pdef->flags = MDS_PDEF_EXT_TARGET | MDS_PDEF_TAR_SELECTION | kTar;
  pdef->tarOperWord = 2 | MDS_RRS_MOD_SEL;
  pdef->pTarSel = Put(pdef->pTarDyn, 0, "where 1=1");
  pdef->tarSelLen = 9;
  const MdsVector* entry = table->pMdsVector;
  table->pMdsVector = nullptr;  // the generator refuses a table without one
  EXPECT_EQ(Prepare(table, kTar), MDS_RET_IVL_REF);
  table->pMdsVector = entry;
  ASSERT_NE(table->TarSel.text, nullptr);

  ASSERT_EQ(Acquire(table, 0, 64, kTar, &pdef), 0) << fb_.MdsTxt;
  EXPECT_EQ(pdef->tarDynLen, 64);
  EXPECT_EQ(table->TarSel.text, nullptr);
  EXPECT_EQ(table->TarSel.len, 0);
  EXPECT_EQ(Release(table), 0);
}

// A failed allocation at any step of the acquire changes nothing.
TEST_F(RowTableParts, AcquireFailingAtEachStepChangesNothing) {
  struct Case {
    int nth;
    bool pdefBefore;  // the table had a prepare definition
    const char* item;
  };
  const Case cases[] = {
      {1, false, "MDS_RRS_PDEF "},         {2, false, "MDS_RRS_PDEF_SrcDynVo"},
      {3, false, "MDS_RRS_PDEF_TarDynVo"}, {1, true, "MDS_RRS_PDEF_SrcDynVo"},
      {2, true, "MDS_RRS_PDEF_TarDynVo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    MDS_RRS_TBL* table = Make();
    MDS_RRS_PDEF* pdef = nullptr;
    uint8_t* formerSrc = nullptr;
    if (c.pdefBefore) {
      ASSERT_EQ(Acquire(table, 8, 0, kSrc, &pdef), 0);
      formerSrc = pdef->pSrcDyn;
    }
    {
      FailingCHeap heap(c.nth);
      EXPECT_EQ(Acquire(table, 24, 24, kSrc | kTar, &pdef), MDS_RET_SYS_MALLOC);
    }
    EXPECT_EQ(fb_.MdsTxt, FailureLine(MDS_RET_SYS_MALLOC, c.item));
    EXPECT_EQ(pdef, nullptr);
    if (c.pdefBefore) {
      ASSERT_NE(table->pPdef, nullptr);
      EXPECT_EQ(table->pPdef->pSrcDyn, formerSrc);
      EXPECT_EQ(table->pPdef->srcDynLen, 8);
      EXPECT_EQ(table->pPdef->pTarDyn, nullptr);
    } else {
      EXPECT_EQ(table->pPdef, nullptr);
    }
    EXPECT_EQ(Release(table), 0);
  }
}

// A generated table goes with everything it holds; the pointer is refused
// afterwards without the freed block being read (AddressSanitizer would
// report the read).
TEST_F(RowTableParts, ReleaseOfAGeneratedTable) {
  MDS_RRS_TBL* table = Make(/*withLobArea=*/true);
  MDS_FEEDBACK fb = NewFeedback();
  ASSERT_EQ(Mds_RrsLobAreaOpen(ctl(), table, &fb), 0);
  MDS_RRS_PDEF* pdef = nullptr;
  ASSERT_EQ(Acquire(table, 40, 40, kSrc | kTar, &pdef), 0);
  pdef->flags = MDS_PDEF_EXT_SOURCE | MDS_PDEF_EXT_TARGET;
  pdef->srcOperWord = 10 | 0x100000;
  pdef->tarOperWord = 4 | MDS_RRS_MOD_PKD;
  ASSERT_EQ(Prepare(table, kSrc | kTar), 0) << fb_.MdsTxt;
  ASSERT_NE(table->EdsSrcPUPD.text, nullptr);
  ASSERT_NE(table->EdsTarAINS.text, nullptr);
  // The two slots the store does not fill are freed when someone did.
  table->TextSpare[0] = {3, static_cast<char*>(spi::CrtAllocZeroed(8))};

  EXPECT_EQ(LiveCount(ctl()), 1u);
  EXPECT_EQ(Release(table, MDS_RRS_OPT_TIMING), 0) << fb_.MdsTxt;
  EXPECT_GT(fb_.OprCnt, 0);
  EXPECT_EQ(LiveCount(ctl()), 0u);

  MDS_RRS_PDEF* stale = nullptr;
  EXPECT_EQ(Release(table), MDS_RET_IVL_HDL);
  EXPECT_EQ(fb_.MdsTxt, FailureLine(MDS_RET_IVL_HDL, "MDS_RRS_TBL  FMTID"));
  EXPECT_EQ(Prepare(table, kSrc), MDS_RET_IVL_HDL);
  EXPECT_EQ(Acquire(table, 0, 0, 0, &stale), MDS_RET_IVL_HDL);
  EXPECT_EQ(Release(nullptr), MDS_RET_IVL_REF);
  EXPECT_EQ(fb_.MdsTxt, FailureLine(MDS_RET_IVL_REF, "MDS_RRS_TBL "));
}

// A tied table stays with its statement or query: released, it is
// unprepared again, and nothing it keeps points at what was freed (its
// aliases point into the prepare definition, its selections into the
// dynamic buffers).
TEST_F(RowTableParts, ReleaseOfATiedTableKeepsIt) {
  OwnedRowTable tied(Make());
  tied->FMTID = MDS_RRS_TBL_TIED_FMTID;
  MDS_RRS_PDEF* pdef = nullptr;
  ASSERT_EQ(Acquire(tied.get(), 32, 32, kSrc | kTar, &pdef), 0);
  pdef->flags = MDS_PDEF_EXT_SOURCE | MDS_PDEF_SRC_SELECTION | MDS_PDEF_EXT_TARGET |
                MDS_PDEF_ALIAS_SCHEMA | MDS_PDEF_ALIAS_TABLE | MDS_PDEF_COLUMN_ALIAS;
  pdef->srcOperWord = 10 | MDS_RRS_MOD_SEL;
  pdef->tarOperWord = 1;
  pdef->pSrcSel = Put(pdef->pSrcDyn, 0, "where 2=2");
  pdef->srcSelLen = 9;
  std::strcpy(pdef->aliasSchema, "EXT");
  pdef->aliasSchemaLen = 3;
  std::strcpy(pdef->aliasTable, "REMOTE");
  pdef->aliasTableLen = 6;
  tied->pAliasSchema = pdef->aliasSchema;
  tied->aliasSchemaLen = 3;
  tied->pAliasTable = pdef->aliasTable;
  tied->aliasTableLen = 6;
  MDS_RRS_COL& id = tied->vcolSet[0];
  id.aliasName = Put(pdef->pTarDyn, 0, "NR");
  id.aliasLen = 2;
  id.options |= MDS_COLOPT_ALIAS;
  ASSERT_EQ(Prepare(tied.get(), kSrc | kTar), 0) << fb_.MdsTxt;
  ASSERT_NE(tied->EdsTar.text, nullptr);

  ASSERT_EQ(Release(tied.get()), 0) << fb_.MdsTxt;
  EXPECT_EQ(tied->FMTID, MDS_RRS_TBL_TIED_FMTID);
  EXPECT_EQ(tied->pPdef, nullptr);
  EXPECT_EQ(tied->prepState, 0u);
  EXPECT_EQ(tied->srcOper | tied->srcMods | tied->tarOper | tied->tarMods, 0u);
  EXPECT_EQ(tied->SrcSel.text, nullptr);
  EXPECT_EQ(tied->EdsSrc.text, nullptr);
  EXPECT_EQ(tied->EdsTar.text, nullptr);
  EXPECT_EQ(tied->EdsTar.len, 0);
  EXPECT_EQ(tied->pAliasSchema, tied->pSchema);
  EXPECT_EQ(tied->aliasSchemaLen, tied->schemaLen);
  EXPECT_EQ(tied->pAliasTable, tied->pTable);
  EXPECT_EQ(id.aliasName, id.name);
  EXPECT_FALSE(id.options & MDS_COLOPT_ALIAS);
  EXPECT_EQ(LiveCount(ctl()), 1u);
  // Unprepared again: it can be prepared anew.
  ASSERT_EQ(Acquire(tied.get(), 0, 0, 0, &pdef), 0);
  pdef->flags = MDS_PDEF_STORE_SOURCE;
  pdef->srcOperWord = 10;
  EXPECT_EQ(Prepare(tied.get(), kSrc), 0) << fb_.MdsTxt;
}

// A text the generator put in place of one it made before (the target
// half's LOB select after a positioned source, or a failed prepare's
// texts on the retry) is not lost.
TEST_F(RowTableParts, TextsReplacedByALaterPrepareAreFreed) {
  MDS_RRS_TBL* table = Make();
  MDS_RRS_PDEF* pdef = nullptr;
  ASSERT_EQ(Acquire(table, 0, 0, 0, &pdef), 0);
  pdef->flags = MDS_PDEF_EXT_SOURCE | MDS_PDEF_EXT_TARGET;
  pdef->srcOperWord = 10;
  pdef->tarOperWord = 9;  // refused after the source texts were made
  EXPECT_EQ(Prepare(table, kSrc | kTar), MDS_RET_RRSOTEDS);
  ASSERT_NE(table->EdsSrc.text, nullptr);
  pdef->tarOperWord = 1;
  ASSERT_EQ(Prepare(table, kSrc | kTar), 0) << fb_.MdsTxt;
  EXPECT_EQ(Release(table), 0);
}

}  // namespace
}  // namespace mds::rowtable::testing
