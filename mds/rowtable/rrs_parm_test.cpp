// The parameter definition's shared layout, and its one-block rule: a
// definition made as one C-heap block, with its elements, names and buffer
// inside, is freed by the store's release of its row table with nothing
// left behind (the suite runs under LeakSanitizer).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mds/rowtable/rowtable_testing.h"
#include "mds/rowtable/rrs_ops.h"
#include "spi/crt_alloc.h"
#include "spi/row_table.h"

namespace mds::rowtable::testing {
namespace {

// Natural 64-bit layout, fields in their documented order: the drivers and
// the store bridge read them by offset through this one header.
TEST(ParameterDefinitionLayout, FieldsLieInOrderWithNaturalAlignment) {
  EXPECT_EQ(offsetof(MDS_RRS_PARM, FMTID), 0u);
  EXPECT_EQ(offsetof(MDS_RRS_PARM, flags), 4u);
  EXPECT_EQ(offsetof(MDS_RRS_PARM, bufLen), 8u);
  EXPECT_EQ(offsetof(MDS_RRS_PARM, pMdsVector), 16u);
  EXPECT_EQ(offsetof(MDS_RRS_PARM, nullVecLen), 24u);
  EXPECT_EQ(offsetof(MDS_RRS_PARM, peleCnt), 26u);
  EXPECT_EQ(offsetof(MDS_RRS_PARM, cntNullEle), 28u);
  EXPECT_EQ(offsetof(MDS_RRS_PARM, cntVaryEle), 30u);
  EXPECT_EQ(offsetof(MDS_RRS_PARM, cntSpecEle), 32u);
  EXPECT_EQ(offsetof(MDS_RRS_PARM, peleSet), 40u);
  EXPECT_EQ(offsetof(MDS_RRS_PARM, pBuf), 48u);
  EXPECT_EQ(offsetof(MDS_RRS_PARM, pCharSet), 56u);
  EXPECT_EQ(offsetof(MDS_RRS_PARM, pCvt), 64u);
  EXPECT_EQ(sizeof(MDS_RRS_PARM), 72u);
  EXPECT_EQ(alignof(MDS_RRS_PARM), 8u);
}

// One block: header, `elements` element records each with a name, and a
// `bufLen`-byte buffer, laid out as the one-block rule asks.
MDS_RRS_PARM* OneBlockDefinition(uint16_t elements, uint32_t bufLen) {
  constexpr std::size_t kName = 8;
  const std::size_t bytes =
      sizeof(MDS_RRS_PARM) + elements * (sizeof(MDS_RRS_COL) + kName) + bufLen;
  auto* base = static_cast<uint8_t*>(spi::CrtAllocZeroed(bytes));
  auto* parm = reinterpret_cast<MDS_RRS_PARM*>(base);
  parm->FMTID = MDS_RRS_PARM_FMTID;
  parm->bufLen = bufLen;
  parm->peleCnt = elements;
  parm->peleSet = reinterpret_cast<MDS_RRS_COL*>(base + sizeof(MDS_RRS_PARM));
  char* names = reinterpret_cast<char*>(parm->peleSet + elements);
  parm->pBuf = reinterpret_cast<uint8_t*>(names + elements * kName);
  for (uint16_t i = 0; i < elements; ++i) {
    MDS_RRS_COL& e = parm->peleSet[i];
    e.name = names + i * kName;
    std::snprintf(e.name, kName, "P%u", i + 1);
    e.valOff = static_cast<uint16_t>(i * 4);
    e.valLen = 4;
    e.value = parm->pBuf + e.valOff;
  }
  return parm;
}

class ParameterDefinitionRelease : public RowTableInstance {
 protected:
  void SetUp() override {
    RowTableInstance::SetUp();
    drafted_ = std::make_unique<DraftedTable>(Table("S", "T", {{"ID", "INT"}}));
  }
  std::unique_ptr<DraftedTable> drafted_;
};

TEST_F(ParameterDefinitionRelease, TheStoresReleaseFreesBothDefinitionsWhole) {
  MDS_FEEDBACK fb = NewFeedback();
  OwnedRowTable table = MakeRowTable(ctl(), *drafted_, "UTF-8", &fb);
  ASSERT_NE(table, nullptr) << fb.MdsTxt;
  table->pSrcParm = OneBlockDefinition(3, 12);
  table->pTarParm = OneBlockDefinition(0, 0);
  EXPECT_EQ(Mds_RrsRelease(hdl(), table.release(), &fb, 0), 0) << fb.MdsTxt;
  // LeakSanitizer at exit finds any part of either definition left.
}

TEST_F(ParameterDefinitionRelease, ATiedTablesReleaseFreesThemAndKeepsNoPointer) {
  MDS_FEEDBACK fb = NewFeedback();
  OwnedRowTable tied = MakeRowTable(ctl(), *drafted_, "UTF-8", &fb);
  ASSERT_NE(tied, nullptr) << fb.MdsTxt;
  tied->FMTID = MDS_RRS_TBL_TIED_FMTID;
  tied->pSrcParm = OneBlockDefinition(2, 8);
  EXPECT_EQ(Mds_RrsRelease(hdl(), tied.get(), &fb, 0), 0) << fb.MdsTxt;
  EXPECT_EQ(tied->pSrcParm, nullptr);
  EXPECT_EQ(tied->pTarParm, nullptr);
}

}  // namespace
}  // namespace mds::rowtable::testing
