/*
 * Tests AdmDscTbl on tables created through the AdminTest fixture. Each test builds a TableSketch,
 * creates the table and describes it through the fixture's Describe helper. It then compares the
 * block with the stored definition captured by ExpectedOf, with the sketch, or with the catalogue.
 * Descriptions are held in OwnedDescription, so each block goes with one std::free. Edge tests
 * change the stored definition returned by Definition and restore the field afterwards. Refusals
 * checks the codes and feedback text for bad arguments, a bad handle, a missing table or version,
 * and a failing allocation.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mds/admin/adm_table.h"
#include "mds/admin/admin_test_fixture.h"
#include "mds/admin/tbl_define.h"
#include "mds/admin/tbl_lookup.h"
#include "mds/instance/admission.h"
#include "mds/registry/ds_registry.h"
#include "mds/testing/table_input.h"
#include "spi/crt_alloc_testing.h"
#include "spi/feedback_testing.h"

namespace mds::admin {
namespace {

using mds::testing::IndexSketch;
using mds::testing::KeySketch;
using mds::testing::MakeCreateInput;
using mds::testing::OwnedCreateInput;
using mds::testing::Table;
using mds::testing::TableSketch;
using spi::testing::FailureLine;
using spi::testing::NewFeedback;

// The description is one C-heap block, so a single std::free releases it with all its texts.
struct FreeBlock {
  void operator()(MDS_MTBL* p) const { std::free(p); }
};
using OwnedDescription = std::unique_ptr<MDS_MTBL, FreeBlock>;

// Three columns, a primary key and two indexes.
TableSketch Items() {
  // The counts checked later show one nullable column, PRICE, whose null bit is set, and one
  // varying column.
  TableSketch sketch = Table("SALES", "ITEMS",
                         {{"ID", "INTEGER"},
                          {"NAME", "VARCHAR", 40, 0, 0, 0, "UTF-8"},
                          {"PRICE", "ZONED DECIMAL", 0, 0x1, 10, 2}});
  sketch.key = KeySketch{"PK_ITEMS", {1}};
  // IX_PRICE lists columns 3 then 1, and its 0x1 is the option bit the test reads as unique.
  sketch.indexes = {{"IX_NAME", {2}}, {"IX_PRICE", {3, 1}, 0x1}};
  return sketch;
}

// Reads catalogue (0, 1) directly. Numbers are one-based and unchecked, so callers pass only
// 1..count.
std::string_view CatalogueName(uint16_t number) {
  const MdsVector* entry = nullptr;
  EXPECT_EQ(Mds_DsVectorGet(0, 1, &entry, nullptr), 0);
  return entry->catalogue->records[number - 1].name;
}

class TableDescription : public testing::AdminTest {
 protected:
  // CreateTable is expected to answer nonzero here.
  void Create(const TableSketch& sketch) { ASSERT_NE(CreateTable(sketch), 0); }
  int32_t Describe(const TableSketch& sketch, OwnedDescription* out) {
    MDS_EXT_TBLREF ref = mds::testing::TableRef(sketch);
    // If AdmDscTbl did not clear its output, a failing call would leave this sentinel, and reset
    // would later pass it to free. The tests that expect null after a failure depend on that
    // clearing.
    MDS_MTBL* raw = reinterpret_cast<MDS_MTBL*>(0x1);  // a stale value, cleared first
    fb_ = NewFeedback();
    const int32_t rc = AdmDscTbl(hdl(), &ref, &raw, &fb_, 0);
    // Ownership is taken whatever rc says.
    out->reset(raw);
    return rc;
  }
};

// Everything the description says, as plain values, taken from the
// definition the store keeps.
struct Expected {
  // These are plain byte copies, so the expected values outlive the drop in the first test.
  std::vector<uint8_t> fields;  // DIR_TBLDEF_FIELDS
  uint16_t table;
  std::vector<std::vector<uint8_t>> columns, parts;
};
// Copies the stored fields, each column by its own size, then the key, then each occupied index
// slot, in the order NewDescription writes them. parts[0] is the key only when the table has one.
Expected ExpectedOf(const DIR_TBLDEF& def) {
  Expected e;
  const auto* f = reinterpret_cast<const uint8_t*>(&def.fields);
  e.fields.assign(f, f + sizeof def.fields);
  e.table = mds::directory::TableNumberOf(def.key);
  auto bytes = [](const void* p, std::size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    return std::vector<uint8_t>(b, b + n);
  };
  for (std::size_t i = 0; i < def.fields.columnCount; ++i) {
    e.columns.push_back(bytes(def.columns[i], def.columns[i]->size));
  }
  if (def.keyPart != nullptr) e.parts.push_back(bytes(def.keyPart, def.keyPart->size));
  for (const DIR_TBLIDX* index : def.indexes) {
    if (index != nullptr) e.parts.push_back(bytes(index, index->size));
  }
  return e;
}

// A text of the block lies behind its head and ends in a NUL; that it is
// the block's own copy shows once the table is dropped (AddressSanitizer).
void ExpectInside(const MDS_MTBL* block, const char* text, std::size_t length) {
  // Checks only that the text starts after the block's start and has a NUL at length. The end of
  // the block is not bounded here.
  const auto* begin = reinterpret_cast<const char*>(block);
  EXPECT_GT(text, begin);
  EXPECT_EQ(text[length], '\0');
}

// Compares every field of the Items description with the stored definition. The table is dropped
// before anything is read, so any pointer left into the caches shows up.
TEST_F(TableDescription, TheExampleTableFieldByFieldAndAfterItsDrop) {
  const TableSketch sketch = Items();
  Create(sketch);
  const Expected want = ExpectedOf(*Definition(sketch));
  // The copied bytes are read back as fields, since the store's own definition is gone after the
  // drop.
  const auto& f = *reinterpret_cast<const DIR_TBLDEF_FIELDS*>(want.fields.data());

  OwnedDescription got;
  ASSERT_EQ(Describe(sketch, &got), 0) << fb_.MdsTxt;
  ASSERT_NE(got, nullptr);
  // Nothing of it may lean on the caches: the table goes before it is read.
  ASSERT_EQ(DropTable(sketch), 0) << fb_.MdsTxt;

  const MDS_MTBL& d = *got;
  const auto* base = reinterpret_cast<const uint8_t*>(&d);
  EXPECT_EQ(d.FMTID, MDS_MTBL_FMTID);
  EXPECT_EQ(d.owner, ctl());
  EXPECT_EQ(d.createTime, f.createTime);
  EXPECT_EQ(d.options, f.flags);
  EXPECT_EQ(d.tId, want.table);
  EXPECT_EQ(d.dsCode, sketch.ds);
  EXPECT_EQ(d.version, sketch.version);
  EXPECT_EQ(d.pageSize, f.pageSize);
  EXPECT_EQ(d.extRowLen, f.extRowLen);
  EXPECT_EQ(d.intRowLen, f.intRowLen);
  EXPECT_EQ(d.nullVecLen, f.nullVecLen);
  EXPECT_EQ(d.cntUsedCol, 3);
  EXPECT_EQ(d.cntNullCol, f.cntNullCol);
  EXPECT_EQ(d.cntNullCol, 1);
  EXPECT_EQ(d.cntVaryCol, f.cntVaryCol);
  EXPECT_EQ(d.cntVaryCol, 1);
  EXPECT_EQ(d.cntLobCol, f.cntLobCol);
  EXPECT_EQ(d.cntLobEds, f.cntLobEds);
  EXPECT_EQ(d.cntVirtCol, f.cntVirtCol);
  EXPECT_EQ(d.cntSpecCol, f.cntSpecCol);
  EXPECT_EQ(d.cntEvdCol, f.cntEvdCol);
  EXPECT_EQ(d.cntMueCol, f.cntMueCol);
  // Only the first three defCount entries are compared.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(d.defCount[i], f.counts[i]) << i;
  EXPECT_EQ(d.argAroCnt, f.counts[kCountRowGroups]);
  EXPECT_GE(d.argAroCnt, 1);
  EXPECT_EQ(d.cntPkdCol, 1);
  EXPECT_EQ(d.cntIdx, 2);
  // Items declares no table sets.
  EXPECT_EQ(d.ctsCnt, 0);
  EXPECT_EQ(std::string(d.schemaName), "SALES");
  EXPECT_EQ(d.schemaLength, 5);
  EXPECT_EQ(std::string(d.tableName), "ITEMS");
  EXPECT_EQ(d.tableLength, 5);

  // Head, three columns, the key, two indexes, without gaps.
  ASSERT_EQ(reinterpret_cast<const uint8_t*>(d.columns), base + sizeof(MDS_MTBL));
  ASSERT_EQ(reinterpret_cast<const uint8_t*>(d.key), base + sizeof(MDS_MTBL) + 3 * sizeof(MDS_MTCOL));
  ASSERT_EQ(reinterpret_cast<const uint8_t*>(d.indexes),
            reinterpret_cast<const uint8_t*>(d.key) + sizeof(MDS_MTKEY));

  const std::vector<std::string> names = {"ID", "NAME", "PRICE"};
  const std::vector<std::string_view> types = {"INTEGER", "VARCHAR", "ZONED DECIMAL"};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(names[i]);
    const auto& c = *reinterpret_cast<const DIR_TBLCOL*>(want.columns[i].data());
    const MDS_MTCOL& m = d.columns[i];
    EXPECT_EQ(m.lenValue, c.valueLength);
    EXPECT_EQ(m.options, c.options);
    // Sequence numbers are one-based, in column order.
    EXPECT_EQ(m.seqNo, i + 1);
    EXPECT_EQ(m.offRel, c.extOffset);
    EXPECT_EQ(m.offArp, c.intOffset);
    EXPECT_EQ(m.lenRow, c.rowLength);
    EXPECT_EQ(m.nullRelId, c.nullNumber);
    EXPECT_EQ(m.charSetId, c.words[0]);
    EXPECT_EQ(m.collSetId, c.words[1]);
    EXPECT_EQ(m.reserved, c.words[2]);
    EXPECT_EQ(m.decP, c.precision);
    EXPECT_EQ(m.decS, c.scale);
    EXPECT_EQ(m.adtCat, c.category);
    EXPECT_EQ(m.mdsAdt, c.adt);
    EXPECT_EQ(m.ntvAdt, c.nativeTypeCode);
    // Only ID, the key column, has key position 1.
    EXPECT_EQ(m.keyPos, i == 0 ? 1 : 0);
    EXPECT_EQ(m.mapByte, c.nullByte);
    EXPECT_EQ(m.mapBit, c.nullBit);
    EXPECT_EQ(m.ntvRNum, c.nativeTypeNumber);
    EXPECT_EQ(m.nameLength, names[i].size());
    EXPECT_EQ(std::string(m.name), names[i]);
    ExpectInside(&d, m.name, m.nameLength);
    const std::string_view typeName = CatalogueName(m.ntvRNum);
    EXPECT_EQ(std::string(m.ntvName), std::string(typeName));
    // Only a prefix is compared with the sketch's type word; the full text must match the
    // catalogue.
    EXPECT_EQ(std::string_view(m.ntvName).substr(0, types[i].size()), types[i]);
    EXPECT_NE(m.ntvName, typeName.data()) << "a copy, not the catalogue's text";
  }
  EXPECT_NE(d.columns[2].mapBit, 0) << "the nullable column has its null bit";

  // parts[0] is the key here because Items has one.
  const auto& key = *reinterpret_cast<const DIR_TBLKEY*>(want.parts[0].data());
  const MDS_MTKEY& k = *d.key;
  EXPECT_EQ(k.FMTID, MDS_MTKEY_FMTID);
  EXPECT_EQ(k.owner, &d);
  EXPECT_EQ(k.createTime, key.createTime);
  EXPECT_EQ(k.tId, want.table);
  EXPECT_EQ(k.rowLen, key.keyLength);
  EXPECT_EQ(k.pageSize, key.pageSize);
  EXPECT_EQ(k.options, key.options);
  EXPECT_EQ(k.cntKey, 1);
  // keySeq lists the key's column numbers and is zero after the last one.
  EXPECT_EQ(k.keySeq[0], 1);
  EXPECT_EQ(k.keySeq[1], 0);
  EXPECT_EQ(k.aigAioCnt, key.segmentCount);
  EXPECT_EQ(std::string(k.name), "PK_ITEMS");
  EXPECT_EQ(k.nameLength, 8);
  ExpectInside(&d, k.name, k.nameLength);

  struct IndexWant {
    const char* name;
    std::vector<uint16_t> columns;
    uint32_t unique;
  };
  // Listed in slot order, with unique taken from the 0x1 option bit.
  const IndexWant indexes[] = {{"IX_NAME", {2}, 0}, {"IX_PRICE", {3, 1}, 0x1}};
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(indexes[i].name);
    // The key takes parts[0], so index i is parts[1 + i].
    const auto& part = *reinterpret_cast<const DIR_TBLIDX*>(want.parts[1 + i].data());
    const MDS_MTIDX& x = d.indexes[i];
    EXPECT_EQ(x.FMTID, MDS_MTIDX_FMTID);
    EXPECT_EQ(x.owner, &d);
    EXPECT_EQ(x.createTime, part.createTime);
    EXPECT_EQ(x.tId, want.table);
    EXPECT_EQ(x.rowLen, part.keyLength);
    EXPECT_EQ(x.pageSize, part.pageSize);
    EXPECT_EQ(x.options, part.options);
    EXPECT_EQ(x.options & 0x1, indexes[i].unique);
    // aId is the one-based position among the occupied index slots.
    EXPECT_EQ(x.aId, i + 1);
    EXPECT_EQ(x.cntKey, indexes[i].columns.size());
    // All 16 entries are checked: the listed columns first, then zero.
    for (std::size_t s = 0; s < 16; ++s) {
      EXPECT_EQ(x.keySeq[s], s < indexes[i].columns.size() ? indexes[i].columns[s] : 0) << s;
    }
    EXPECT_EQ(x.aigAioCnt, part.segmentCount);
    EXPECT_EQ(std::string(x.name), indexes[i].name);
    EXPECT_EQ(x.nameLength, std::strlen(indexes[i].name));
    ExpectInside(&d, x.name, x.nameLength);
  }
}

// Without a key the index descriptions follow the columns at once; without
// either, neither pointer is set.
TEST_F(TableDescription, WithoutKeyOrIndexes) {
  struct Case {
    const char* what;
    std::vector<IndexSketch> indexes;
  };
  const Case cases[] = {{"one index", {{"IX", {2}}}}, {"no index", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case names its table after c.what, so both tables exist side by side in one fixture.
    TableSketch sketch = Table("S", c.what, {{"A", "INTEGER"}, {"B", "CHAR", 4}});
    sketch.indexes = c.indexes;
    Create(sketch);
    OwnedDescription got;
    ASSERT_EQ(Describe(sketch, &got), 0) << fb_.MdsTxt;
    EXPECT_EQ(got->cntPkdCol, 0);
    EXPECT_EQ(got->key, nullptr);
    EXPECT_EQ(got->cntIdx, c.indexes.size());
    if (c.indexes.empty()) {
      EXPECT_EQ(got->indexes, nullptr);
    } else {
      // Without a key, the indexes sit right after the two columns.
      EXPECT_EQ(reinterpret_cast<const void*>(got->indexes),
                reinterpret_cast<const void*>(got->columns + 2));
      EXPECT_EQ(std::string(got->indexes[0].name), "IX");
    }
  }
}

// The index descriptions follow the occupied index slots, which size the
// block, whatever the index count beside them says (AddressSanitizer).
TEST_F(TableDescription, AnIndexCountThatDisagreesWithTheSlots) {
  Create(Items());
  // Definition hands back the stored definition itself, so writing indexCount changes what
  // AdmDscTbl reads.
  DIR_TBLDEF* def = Definition(Items());
  ASSERT_EQ(def->fields.indexCount, 2);
  // 0 and 1 fall short of the two occupied slots and 16 exceeds them. Each time cntIdx stays 2 and
  // the second slot's name is read.
  for (uint8_t count : {0, 1, 16}) {
    SCOPED_TRACE(static_cast<int>(count));
    def->fields.indexCount = count;
    OwnedDescription got;
    ASSERT_EQ(Describe(Items(), &got), 0) << fb_.MdsTxt;
    ASSERT_EQ(got->cntIdx, 2);
    EXPECT_EQ(std::string(got->indexes[1].name), "IX_PRICE");
  }
  // Restored so the fixture's later work sees the original count.
  def->fields.indexCount = 2;
}

// A native type number names the catalogue's type for 1..count and
// "(null)" outside it, both ends included.
TEST_F(TableDescription, NativeTypeNamesAtTheCatalogueEdges) {
  Create(Items());
  DIR_TBLDEF* def = Definition(Items());
  const MdsVector* entry = nullptr;
  ASSERT_EQ(Mds_DsVectorGet(0, 1, &entry, nullptr), 0);
  // This is the same catalogue CatalogueName reads.
  const auto count = static_cast<uint16_t>(entry->catalogue->count);
  // More than one entry keeps 1 and count as distinct cases.
  ASSERT_GT(count, 1);
  const uint16_t saved = def->columns[0]->nativeTypeNumber;
  struct Case {
    uint16_t number;
    bool named;
  };
  // 1 and count are the edges inside the range. 0, count + 1 and 0xFFFF fall back to "(null)",
  // which must still be a text inside the block.
  for (const Case& c : {Case{0, false}, Case{1, true}, Case{count, true},
                        Case{static_cast<uint16_t>(count + 1), false}, Case{0xFFFF, false}}) {
    SCOPED_TRACE(c.number);
    def->columns[0]->nativeTypeNumber = c.number;
    OwnedDescription got;
    ASSERT_EQ(Describe(Items(), &got), 0) << fb_.MdsTxt;
    const MDS_MTCOL& col = got->columns[0];
    EXPECT_EQ(col.ntvRNum, c.number);
    EXPECT_EQ(std::string(col.ntvName),
              c.named ? std::string(CatalogueName(c.number)) : std::string("(null)"));
    ExpectInside(got.get(), col.ntvName, std::strlen(col.ntvName));
  }
  // Restored so the fixture's later work sees the original number.
  def->columns[0]->nativeTypeNumber = saved;
}

TEST_F(TableDescription, Refusals) {
  Create(Items());
  TableSketch otherVersion = Items();
  otherVersion.version = 2;
  TableSketch unknown = Items();
  unknown.table = "NONE";
  MDS_EXT_TBLREF ref = mds::testing::TableRef(Items());
  MDS_MTBL* out = nullptr;

  fb_ = NewFeedback();
  // Each argument check names the null argument in the feedback text.
  EXPECT_EQ(AdmDscTbl(hdl(), nullptr, &out, &fb_, 0), MDS_RET_IVL_REF);
  EXPECT_EQ(std::string(fb_.MdsTxt), FailureLine(MDS_RET_IVL_REF, "MDS_EXT_TBLREF"));
  fb_ = NewFeedback();
  EXPECT_EQ(AdmDscTbl(hdl(), &ref, nullptr, &fb_, 0), MDS_RET_IVL_REF);
  EXPECT_EQ(std::string(fb_.MdsTxt), FailureLine(MDS_RET_IVL_REF, "ppMTbl"));
  // A copy of the handle with FMTID zeroed is refused as MDS_RET_IVL_HDL.
  MDS_CTL_HDL bad = *hdl();
  bad.FMTID = 0;
  fb_ = NewFeedback();
  EXPECT_EQ(AdmDscTbl(&bad, &ref, &out, &fb_, 0), MDS_RET_IVL_HDL);
  EXPECT_EQ(std::string(fb_.MdsTxt), FailureLine(MDS_RET_IVL_HDL, "MDS_CTL_HDL"));
  // Neither another version of an existing table nor an unknown table is found, and nothing is
  // handed out.
  for (const TableSketch& missing : {otherVersion, unknown}) {
    OwnedDescription got;
    EXPECT_EQ(Describe(missing, &got), MDS_RET_ADMTBLINFND);
    EXPECT_EQ(got, nullptr);
  }
  {
    // With the C heap failing, the block's allocation reports MDS_RET_SYS_MALLOC naming MDS_MTBL,
    // and the caller gets null.
    spi::testing::FailingCHeap noRoom(1);
    OwnedDescription got;
    EXPECT_EQ(Describe(Items(), &got), MDS_RET_SYS_MALLOC);
    EXPECT_EQ(std::string(fb_.MdsTxt), FailureLine(MDS_RET_SYS_MALLOC, "MDS_MTBL"));
    EXPECT_EQ(got, nullptr);
  }
}

// A description is still answered while a session is open. The session is admitted and marked
// opened before the call.
TEST_F(TableDescription, AnsweredWhileASessionIsOpen) {
  Create(Items());
  uint32_t number = 0;
  ASSERT_EQ(mds::instance::AdmitSessionOpen(ctl(), false, 1, &number),
            mds::instance::SessionAdmission::kAdmitted);
  mds::instance::EndSessionOpen(ctl(), /*opened=*/true);
  OwnedDescription got;
  EXPECT_EQ(Describe(Items(), &got), 0) << fb_.MdsTxt;
  EXPECT_NE(got, nullptr);
  // Closed so the fixture is not left with an open session.
  mds::instance::SessionClosed(ctl());
}

}  // namespace
}  // namespace mds::admin
