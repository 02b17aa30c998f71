#include "mds/rowtable/rrs_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "mds/directory/tbl_flags.h"
#include "mds/rowtable/rowtable_testing.h"
#include "mds/rowtable/rrs_lob_area.h"
#include "spi/return_codes.h"

namespace mds::rowtable::testing {
namespace {

class RowTableFormat : public ::testing::Test {
 protected:
  RowTableFormat() { ctl_.spi = spi_.get(); }

  OwnedRowTable Make(const DraftedTable& t, std::string_view charset = "UTF-8") {
    fb_ = NewFeedback();
    OwnedRowTable table = MakeRowTable(&ctl_, t, charset, &fb_);
    EXPECT_NE(table, nullptr) << fb_.MdsTxt;
    return table;
  }

  BoundVector spi_;
  CTL_DSC ctl_{};
  MDS_FEEDBACK fb_ = NewFeedback();
};

// Every column class in several data sources: each descriptor says what
// the row layout of the table's creation settled, and points into the row
// buffer where the layout put the value and its null bit.
TEST_F(RowTableFormat, DescriptorsFollowTheRowLayout) {
  struct Case {
    const char* name;
    uint8_t ds;
    std::vector<ColumnSketch> columns;
  };
  const Case cases[] = {
      {"store, every class",
       0x01,
       {{"ID", "INTEGER"},
        {"CODE", "CHAR", 5},
        {"NOTE", "VARCHAR", 40, 0x1},
        {"AMOUNT", "PACKED DECIMAL", 0, 0x1, 9, 2},
        {"DOC", "CLOB"},
        {"SMALL", "SMALLINT", 0, 0x1}}},
      {"mainframe, two-byte",
       0x12,
       {{"G", "GRAPHIC", 4}, {"VG", "VARGRAPHIC", 10, 0x1}, {"PIC", "BLOB"}, {"N", "INTEGER"}}},
      {"server, extra bytes and a special column",
       0x15,
       {{"C", "CHAR", 3, 0x1},
        {"NC", "NCHAR", 3},
        {"NV", "NVARCHAR", 20, 0x1},
        {"DOC", "NTEXT"},
        {"V", "SQL_VARIANT", 16}}},
      {"no nullable column", 0x16, {{"ID", "INT"}, {"BIG", "INT8"}, {"F", "FLOAT"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TableSketch sketch = Table("SCH", "TAB", c.columns);
    sketch.ds = c.ds;
    DraftedTable t(sketch, 345);
    OwnedRowTable table = Make(t);
    ASSERT_NE(table, nullptr);
    const MDS_INP_TATT& in = *t.input;

    EXPECT_EQ(table->FMTID, MDS_RRS_TBL_GEN_FMTID);
    EXPECT_EQ(table->pOwner, &ctl_);
    EXPECT_EQ(table->tId, 345);
    EXPECT_EQ(table->dsCode, c.ds);
    EXPECT_EQ(table->dsVersion, 1);
    EXPECT_EQ(table->rowLen, in.extRowLen);
    EXPECT_EQ(table->rowLen % 8, 0);
    EXPECT_EQ(table->nullVecLen, in.nullVecLen);
    EXPECT_EQ(table->vcolCnt, c.columns.size());
    EXPECT_EQ(table->cntNullCol, in.cntNullCol);
    EXPECT_EQ(table->cntVaryCol, in.cntVaryCol);
    EXPECT_EQ(table->cntLobCol, in.cntLobCol);
    EXPECT_EQ(table->cntLobEds, in.cntLobEds);
    EXPECT_EQ(table->cntSpecCol, in.cntSpecCol);
    EXPECT_EQ(table->cntEvdCol, in.cntEvdCol);
    EXPECT_EQ(table->storedLobCnt, in.cntLobCol - in.cntLobEds);
    EXPECT_EQ(table->pNullVec, in.nullVecLen > 0 ? table->pRowBuf : SharedZeroArea());
    EXPECT_EQ(std::string(table->pSchema), "SCH");
    EXPECT_EQ(std::string(table->pTable), "TAB");
    EXPECT_EQ(table->pAliasSchema, table->pSchema);
    EXPECT_EQ(table->pAliasTable, table->pTable);

    const bool nullVector = (table->flags & MDS_TBLFLG_NULL_VECTOR) != 0;
    for (std::size_t i = 0; i < c.columns.size(); ++i) {
      SCOPED_TRACE(c.columns[i].name);
      const MDS_INP_TCOL& want = t.column(i);
      const MDS_RRS_COL& got = table->vcolSet[i];
      EXPECT_EQ(std::string(got.name), c.columns[i].name);
      EXPECT_EQ(got.nameLen, c.columns[i].name.size());
      EXPECT_EQ(got.aliasName, got.name);
      EXPECT_EQ(got.aliasLen, got.nameLen);
      EXPECT_EQ(got.seqNo, i + 1);
      EXPECT_EQ(got.colIndex, i);
      EXPECT_EQ(got.valOff, want.offRel);
      EXPECT_EQ(got.valLen, want.lenRow);
      EXPECT_EQ(got.value, table->pRowBuf + want.offRel);
      EXPECT_EQ(got.adtCat, want.adtCat);
      EXPECT_EQ(got.mdsAdt, want.mdsAdt);
      EXPECT_EQ(got.ntvAdt, want.ntvAdt);
      EXPECT_EQ(got.decP, want.decP);
      EXPECT_EQ(got.decS, want.decS);
      EXPECT_EQ(got.options, want.options);
      EXPECT_EQ(got.ntvRNum, static_cast<uint8_t>(want.ntvRNum));
      EXPECT_EQ(got.keyPos, want.keyPos);
      if (!nullVector) {
        EXPECT_EQ(got.nullByte, SharedZeroArea());
        EXPECT_EQ(got.mapBit, 0);
      } else if (want.mapBit != 0) {
        EXPECT_EQ(got.nullByte, table->pRowBuf + want.mapByte);
        EXPECT_EQ(got.mapBit, want.mapBit);
        EXPECT_LT(want.mapByte, table->nullVecLen);
      } else {
        EXPECT_EQ(got.nullByte, nullptr);
        EXPECT_EQ(got.mapBit, 0);
      }
      // Every value and its extra bytes lie inside the row image.
      EXPECT_LE(got.valOff + got.valLen, table->rowLen);
    }
  }
}

// The LOB array takes the LOB columns, the special array the category-16
// ones; a table with a special column and no LOB column has no LOB array.
TEST_F(RowTableFormat, LobAndSpecialArrays) {
  TableSketch sketch = Table(
      "S", "T", {{"A", "INT"}, {"V", "SQL_VARIANT", 16}, {"B", "INT"}, {"W", "SQL_VARIANT", 8}});
  sketch.ds = 0x15;
  DraftedTable special(sketch);
  OwnedRowTable t1 = Make(special);
  ASSERT_NE(t1, nullptr);
  EXPECT_EQ(t1->ppLobCols, nullptr);
  ASSERT_EQ(t1->cntEvdCol, 2);
  EXPECT_EQ(t1->ppSpecCols[0], &t1->vcolSet[1]);
  EXPECT_EQ(t1->ppSpecCols[1], &t1->vcolSet[3]);

  sketch.columns = {{"DOC", "NTEXT"}, {"ID", "INT"}, {"PIC", "IMAGE"}};
  DraftedTable lobs(sketch);
  OwnedRowTable t2 = Make(lobs);
  ASSERT_NE(t2, nullptr);
  ASSERT_EQ(t2->cntLobCol, 2);
  EXPECT_EQ(t2->ppLobCols[0], &t2->vcolSet[0]);
  EXPECT_EQ(t2->ppLobCols[1], &t2->vcolSet[2]);
  EXPECT_EQ(t2->ppSpecCols, nullptr);
  EXPECT_EQ(t2->pLobArea, nullptr);
}

// The key array in key order, each index's array in its column order, and
// the identity key column.
TEST_F(RowTableFormat, KeyAndIndexArrays) {
  TableSketch sketch = Table(
      "S", "T", {{"A", "INTEGER"}, {"B", "INTEGER", 0, 0x8}, {"C", "CHAR", 4}, {"D", "INTEGER"}});
  sketch.key = KeySketch{"PK", {3, 2}};
  sketch.indexes = {IndexSketch{"X1", {4, 1, 3}}, IndexSketch{"X2", {2}}};
  DraftedTable t(sketch);
  OwnedRowTable table = Make(t);
  ASSERT_NE(table, nullptr);
  const MDS_RRS_COL* col = table->vcolSet;
  ASSERT_EQ(table->cntPkdCol, 2);
  EXPECT_EQ(table->ppKeyCols[0], &col[2]);
  EXPECT_EQ(table->ppKeyCols[1], &col[1]);
  EXPECT_EQ(table->pIdentityCol, &col[1]);
  EXPECT_EQ(table->idxCount, 2);
  EXPECT_EQ(table->idxColCnt[0], 3);
  EXPECT_EQ(table->idxColCnt[1], 1);
  EXPECT_EQ(table->idxColCnt[2], 0);
  EXPECT_EQ(table->ppIdxCols[0][0], &col[3]);
  EXPECT_EQ(table->ppIdxCols[0][1], &col[0]);
  EXPECT_EQ(table->ppIdxCols[0][2], &col[2]);
  EXPECT_EQ(table->ppIdxCols[1][0], &col[1]);
  EXPECT_EQ(table->ppIdxCols[2], nullptr);
  EXPECT_NE(table->flags & MDS_RRS_FLG_INDEX_KEY, MDS_RRS_FLG_INDEX_KEY);
}

// Without primary key, a table with a unique index takes its index with
// the fewest columns as key, the lower slot on a tie.
TEST_F(RowTableFormat, IndexTakenAsKey) {
  struct Case {
    const char* name;
    std::vector<IndexSketch> indexes;
    int slot;  // -1: no key
  };
  const Case cases[] = {
      {"3 and 2 columns", {{"X1", {1, 2, 3}, 0x1}, {"X2", {4, 5}}}, 1},
      {"2 and 2 columns", {{"X1", {5, 4}, 0x1}, {"X2", {1, 2}}}, 0},
      {"no unique index", {{"X1", {1, 2, 3}}, {"X2", {4, 5}}}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TableSketch sketch = Table(
        "S", "T",
        {{"A", "INTEGER"}, {"B", "INTEGER"}, {"C", "INTEGER"}, {"D", "INTEGER"}, {"E", "INTEGER"}});
    sketch.indexes = c.indexes;
    DraftedTable t(sketch);
    OwnedRowTable table = Make(t);
    ASSERT_NE(table, nullptr);
    if (c.slot < 0) {
      EXPECT_EQ(table->cntPkdCol, 0);
      EXPECT_EQ(table->ppKeyCols, nullptr);
      EXPECT_NE(table->flags & MDS_RRS_FLG_INDEX_KEY, MDS_RRS_FLG_INDEX_KEY);
      continue;
    }
    EXPECT_EQ(table->flags & MDS_RRS_FLG_INDEX_KEY, MDS_RRS_FLG_INDEX_KEY);
    EXPECT_EQ(table->ppKeyCols, table->ppIdxCols[c.slot]);
    EXPECT_EQ(table->cntPkdCol, c.indexes[c.slot].columns.size());
    for (std::size_t p = 0; p < table->cntPkdCol; ++p) {
      EXPECT_EQ(table->ppKeyCols[p]->seqNo, c.indexes[c.slot].columns[p]);
      EXPECT_TRUE(table->ppKeyCols[p]->options & MDS_COLOPT_KEY);
    }
  }
}

// A definition read from damaged records: a null byte outside the null
// vector gives the column no null pointer instead of one past the vector,
// and an index whose array misses a column is not taken as the key, whose
// readers take every key column as present.
TEST_F(RowTableFormat, DamagedRecordsLeaveNoPointerOutsideTheTable) {
  TableSketch sketch = Table("S", "T",
                         {{"A", "INTEGER"}, {"B", "INTEGER", 0, 0x1}, {"C", "INTEGER"}});
  sketch.indexes = {{"X1", {1, 3}, 0x1}, {"X2", {2}}};
  DraftedTable t(sketch);
  DIR_TBLCOL& nullable = *t.def->columns[1];
  ASSERT_NE(nullable.nullBit, 0);
  nullable.nullByte = static_cast<uint8_t>(t.def->fields.nullVecLen);
  // C forgets index 1 and B index 2: neither array is complete.
  t.def->columns[2]->indexBitmap[0] = 0;
  t.def->columns[1]->indexBitmap[0] = 0;
  OwnedRowTable table = Make(t);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->vcolSet[1].nullByte, nullptr);
  EXPECT_EQ(table->vcolSet[1].mapBit, 0);
  EXPECT_EQ(table->ppIdxCols[0][1], nullptr);
  EXPECT_EQ(table->cntPkdCol, 0);
  EXPECT_EQ(table->ppKeyCols, nullptr);
  EXPECT_NE(table->flags & MDS_RRS_FLG_INDEX_KEY, MDS_RRS_FLG_INDEX_KEY);
}

// The row's character set: UTF-8 marks the table; another set does not;
// a name the character-set service does not know fails the binding with
// the service's code.
TEST_F(RowTableFormat, CharacterSets) {
  DraftedTable t(Table("S", "T", {{"ID", "INTEGER"}, {"NOTE", "VARCHAR", 10}}));
  struct Case {
    const char* charset;
    bool utf8;
  };
  for (const Case& c : {Case{"UTF-8", true}, Case{"utf-8", true}, Case{"ISO-8859-1", false},
                        Case{"EUC-JP", false}}) {
    SCOPED_TRACE(c.charset);
    OwnedRowTable table = Make(t, c.charset);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(std::string(table->charSet, table->charSetLen), c.charset);
    EXPECT_EQ(table->charSet[table->charSetLen], '\0');
    ASSERT_NE(table->pCharSet, nullptr);
    EXPECT_EQ((table->flags & MDS_RRS_FLG_UTF8) != 0, c.utf8);
    EXPECT_NE(table->pMdsVector, nullptr);
  }
  fb_ = NewFeedback();
  EXPECT_EQ(MakeRowTable(&ctl_, t, "NO-SUCH-SET-42", &fb_), nullptr);
  EXPECT_EQ(fb_.RCode, MDS_RET_SPIICUCSNAME) << fb_.MdsTxt;
}

// A generated table stands alone: every name it carries is a copy inside
// its own block, so a table dropped while the row table lives leaves it
// nothing to point at.
TEST_F(RowTableFormat, NamesLieInsideTheBlock) {
  TableSketch sketch = Table("SCHEMA", "TABLE", {{"FIRST", "INTEGER"}, {"SECOND", "CHAR", 3}});
  DraftedTable t(sketch);
  OwnedRowTable table = Make(t);
  ASSERT_NE(table, nullptr);
  const GeneratedSizes sizes = SizeGenerated(*t.def, *t.master, table->charSetLen, false);
  const auto* begin = reinterpret_cast<const char*>(table.get());
  const auto* end = begin + sizes.Total();
  auto inside = [&](const char* p, std::size_t length) { return p >= begin && p + length < end; };
  EXPECT_TRUE(inside(table->pSchema, table->schemaLen));
  EXPECT_TRUE(inside(table->pTable, table->tableLen));
  EXPECT_TRUE(inside(table->charSet, table->charSetLen));
  for (const MDS_RRS_COL& c : std::span(table->vcolSet, table->vcolCnt)) {
    EXPECT_TRUE(inside(c.name, c.nameLen));
    EXPECT_EQ(c.name[c.nameLen], '\0');
  }
  // The last name ends where the block does.
  const MDS_RRS_COL& last = table->vcolSet[table->vcolCnt - 1];
  EXPECT_EQ(last.name + last.nameLen + 1, end);
}

// The LOB list area follows the descriptors and names each LOB column in
// the order of the LOB array.
TEST_F(RowTableFormat, LobAreaNamesTheLobColumns) {
  TableSketch sketch = Table("S", "T", {{"A", "INT"}, {"DOC", "NTEXT"}, {"PIC", "IMAGE"}});
  sketch.ds = 0x15;
  DraftedTable t(sketch);
  fb_ = NewFeedback();
  OwnedRowTable table = MakeRowTable(&ctl_, t, "UTF-8", &fb_, /*withLobArea=*/true);
  ASSERT_NE(table, nullptr) << fb_.MdsTxt;
  const auto* area = static_cast<const RRS_LOB_AREA*>(table->pLobArea);
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(area),
            reinterpret_cast<const uint8_t*>(table->vcolSet + table->vcolCnt));
  ASSERT_EQ(area->count, 2u);
  EXPECT_EQ(area->entries[0].column, table->ppLobCols[0]);
  EXPECT_EQ(area->entries[1].column, table->ppLobCols[1]);
  EXPECT_GE(table->pRowBuf, reinterpret_cast<const uint8_t*>(area->entries + 2));
}

// The largest table: 1,024 columns, a key of 64 and 16 indexes of 16 fill
// every array without leaving the block.
TEST_F(RowTableFormat, LargestTable) {
  DraftedTable t(mds::testing::LargestTable("S", "T"));
  OwnedRowTable table = Make(t);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(PointerCount(*t.def), 64u + 16 * 16);
  EXPECT_EQ(table->cntPkdCol, 64);
  for (int k = 0; k < 16; ++k) {
    for (int p = 0; p < 16; ++p) {
      ASSERT_NE(table->ppIdxCols[k][p], nullptr);
      EXPECT_EQ(table->ppIdxCols[k][p]->seqNo, 65 + 16 * k + p);
    }
  }
  for (int p = 0; p < 64; ++p) EXPECT_EQ(table->ppKeyCols[p]->seqNo, p + 1);
}

}  // namespace
}  // namespace mds::rowtable::testing
