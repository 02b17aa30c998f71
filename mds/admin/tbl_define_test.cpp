/*
 * Tests DraftTable and FillDefinition through a Drafted fixture. The fixture turns a TableSketch
 * into a create input, runs its entry check, drafts it against its data source's catalogue and
 * fills a freshly allocated block under a chosen table number. Table-driven cases cover native
 * types for each data source, column, key and index refusals with their detail text, null-vector
 * sizing, key flags, the exact records written and refilling for a new attempt. Refusals are
 * compared with the whole feedback line produced by FailureLine.
 */
#include "mds/admin/tbl_define.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mds/directory/definition_record.h"
#include "mds/registry/ndt_catalogues.h"
#include "mds/testing/table_input.h"
#include "spi/feedback_testing.h"
#include "spi/return_codes.h"
#include "spi/row_table.h"
#include "spi/sha256.h"

namespace {

using namespace mds::admin;
using namespace mds::testing;
using mds::directory::MakeColumnKey;
using mds::directory::MakeDefinitionKey;
using mds::directory::MakeIndexKey;
using mds::directory::MakeKeyKey;
using spi::testing::FailureLine;
using spi::testing::NewFeedback;

// The data source code is split into its high and low nibble, as CreateTable::Prepare does. A
// lookup failure fails the test and returns null.
const MDS_NDTCAT* CatalogueOf(uint8_t ds) {
  const MdsVector* entry = nullptr;
  EXPECT_EQ(Mds_DsVectorGet(ds >> 4, ds & 0xF, &entry, nullptr), 0);
  return entry != nullptr ? entry->catalogue : nullptr;
}

// Lets a unique_ptr release a block through the directory's own free routine.
struct DefinitionFree {
  void operator()(DIR_TBLDEF* def) const { mds::directory::FreeDefinition(def); }
};

// One create input drafted and filled as table `table` of an instance.
struct Drafted {
  // The entry check runs first because DraftTable expects inputs whose entry checks have passed.
  explicit Drafted(const TableSketch& sketch, uint32_t instanceFlags = 0)
      : input(MakeCreateInput(sketch)), ctl(std::make_unique<CTL_DSC>()) {
    ctl->flags = instanceFlags;
    MDS_FEEDBACK check = NewFeedback();
    EXPECT_EQ(CheckCreateInput(input.get(), &check), 0) << check.MdsTxt;
  }
  // A fresh feedback means Line() reports only this call's failure.
  int32_t Draft() {
    fb = NewFeedback();
    return DraftTable(&ctl->hdl, input.get(), CatalogueOf(input->tblRef.dsCode), &draft, &fb);
  }
  // Each call drafts again and replaces the block (the old one is freed by reset), so a second
  // Fill passes the marked input back through DraftTable.
  int32_t Fill(uint16_t table = 77) {
    if (int32_t rc = Draft()) return rc;
    def.reset(NewDraftDefinition(draft));
    EXPECT_NE(def, nullptr);
    return FillDefinition(ctl.get(), draft, table, def.get(), &fb);
  }
  std::string Line() const { return fb.MdsTxt; }

  OwnedCreateInput input;
  std::unique_ptr<CTL_DSC> ctl;
  TableDraft draft;
  std::unique_ptr<DIR_TBLDEF, DefinitionFree> def;
  MDS_FEEDBACK fb = NewFeedback();
};

// Every catalogue settles its own type names: the columns of each data
// source get the category and ADT of their native type.
TEST(DraftTable, ColumnsOfEveryDataSourceThroughItsCatalogue) {
  struct Want {
    ColumnSketch column;
    uint8_t cat, adt;
  };
  struct Case {
    uint8_t ds;
    std::vector<Want> columns;
  };
  // Each case lists a data source's column sketches (name, type, length, options, precision,
  // scale) with the expected category and ADT.
  const Case cases[] = {
      {0x01, {{{"ID", "INTEGER"}, 1, 3}, {{"NOTE", "VARCHAR", 80}, 12, 131},
              {{"AMOUNT", "PACKED DECIMAL", 0, 0, 9, 2}, 3, 21}, {{"DOC", "CLOB"}, 15, 146}}},
      {0x11, {{{"ID", "INTEGER"}, 1, 3}, {{"NOTE", "VARCHAR", 40}, 12, 131},
              {{"RAW", "CHAR FOR BIT DATA", 16}, 7, 106}, {{"DOC", "CLOB"}, 15, 146}}},
      {0x12, {{{"ID", "INTEGER"}, 1, 3}, {{"NOTE", "VARCHAR", 40}, 12, 131},
              {{"RAW", "VARCHAR FOR BIT DATA", 16}, 11, 126}, {{"DOC", "DBCLOB"}, 15, 148}}},
      {0x13, {{{"ID", "NUMBER", 0, 0, 10}, 3, 25}, {{"NOTE", "VARCHAR2", 40}, 12, 131},
              {{"DAY", "DATE"}, 5, 56}, {{"PIC", "BLOB"}, 15, 150}}},
      {0x14, {{{"ID", "INT"}, 1, 3}, {{"PRICE", "MONEY"}, 3, 27},
              {{"NOTE", "VARCHAR", 40}, 12, 131}, {{"PIC", "IMAGE"}, 15, 150}}},
      {0x15, {{{"ID", "INTEGER"}, 1, 3}, {{"AT", "DATETIME"}, 5, 62},
              {{"NOTE", "CHARACTER VARYING", 40}, 12, 132}, {{"DOC", "NTEXT"}, 15, 148}}},
      {0x16, {{{"ID", "INT"}, 1, 3}, {{"BIG", "INT8"}, 1, 4}, {{"DAY", "DATE"}, 5, 64},
              {{"F", "FLOAT"}, 2, 12}}},
  };
  for (const Case& c : cases) {
    TableSketch sketch = Table("S", "T", {});
    sketch.ds = c.ds;
    for (const Want& w : c.columns) sketch.columns.push_back(w.column);
    Drafted t(sketch);
    ASSERT_EQ(t.Fill(), 0) << std::hex << int{c.ds} << ": " << t.Line();
    for (std::size_t i = 0; i < c.columns.size(); ++i) {
      const DIR_TBLCOL& col = *t.def->columns[i];
      EXPECT_EQ(col.category, c.columns[i].cat) << int{c.ds} << " " << c.columns[i].column.name;
      EXPECT_EQ(col.adt, c.columns[i].adt) << int{c.ds} << " " << c.columns[i].column.name;
      EXPECT_NE(col.nativeTypeNumber, 0);
    }
    EXPECT_EQ(t.def->fields.dsCode, c.ds);
    // Only data source 0x16's case has no LOB type (FLOAT in its place), so its LOB count is 0.
    EXPECT_EQ(t.def->fields.cntLobCol, c.ds == 0x16 ? 0 : 1);
  }
}

// The lookup's refusals, each with the position of the failing column, in
// every data source.
TEST(DraftTable, RefusesAColumnWithItsCodeAndPosition) {
  struct Source {
    uint8_t ds;
    const char* varying;  // a varying character type of the catalogue
  };
  const Source sources[] = {{0x01, "VARCHAR"}, {0x11, "VARCHAR"}, {0x12, "VARCHAR"},
                            {0x13, "VARCHAR2"}, {0x14, "VARCHAR"}, {0x15, "CHARACTER VARYING"},
                            {0x16, "VARCHAR"}};
  struct Refusal {
    const char* what;
    std::function<void(MDS_INP_TCOL&)> damage;
    int32_t code;
  };
  // Every damage is done to the second column, so each refusal must name "tcol[2]".
  const Refusal refusals[] = {
      {"sequence number 0", [](MDS_INP_TCOL& c) { c.seqNo = 0; }, MDS_RET_ADMTBLCOLSEQ},
      {"sequence number 1025", [](MDS_INP_TCOL& c) { c.seqNo = 1025; }, MDS_RET_ADMTBLCOLSEQ},
      {"no name", [](MDS_INP_TCOL& c) { c.nameLen = 0; }, MDS_RET_ADMTBLILLCOL},
      {"name of 129", [](MDS_INP_TCOL& c) { c.nameLen = 129; }, MDS_RET_ADMTBLILLCOL},
      {"name beginning with a zero", [](MDS_INP_TCOL& c) { c.name[0] = '\0'; },
       MDS_RET_ADMTBLICOL},
      {"no type name", [](MDS_INP_TCOL& c) { c.dataType[0] = '\0'; }, MDS_RET_ADMTBLILLNDT},
      {"unknown type", [](MDS_INP_TCOL& c) { std::memcpy(c.dataType, "NOSUCHTYPE", 10); },
       MDS_RET_ADMTBLINDT},
      {"type in lower case", [](MDS_INP_TCOL& c) { c.dataType[0] = 'v'; }, MDS_RET_ADMTBLINDT},
      {"length above the type's", [](MDS_INP_TCOL& c) { c.lenValue = 40000; },
       MDS_RET_ADMTBLNDTLEN},
      {"character set of 65", [](MDS_INP_TCOL& c) { c.charSetLen = 65; }, MDS_RET_ADMTBLILLCHR},
      {"empty character set", [](MDS_INP_TCOL& c) { c.charSetLen = 1; }, MDS_RET_ADMTBLICHR},
      {"collation of 65", [](MDS_INP_TCOL& c) { c.collSetLen = 65; }, MDS_RET_ADMTBLILLCLL},
      {"empty collation", [](MDS_INP_TCOL& c) { c.collSetLen = 2; }, MDS_RET_ADMTBLICLL},
  };
  for (const Source& s : sources) {
    for (const Refusal& r : refusals) {
      TableSketch sketch = Table("S", "T", {{"A", s.varying, 10}, {"B", s.varying, 20}});
      sketch.ds = s.ds;
      Drafted t(sketch);
      r.damage(t.input->colSet[1]);
      EXPECT_EQ(t.Draft(), r.code) << int{s.ds} << " " << r.what;
      EXPECT_EQ(t.Line(), FailureLine(r.code, "tcol[2]")) << int{s.ds} << " " << r.what;
    }
  }
}

TEST(DraftTable, KeyAndIndexRefusalsWithTheirDetail) {
  struct Case {
    const char* what;
    std::function<void(TableSketch&)> shape;
    int32_t code;
    std::string detail;
  };
  // The base table has a nullable CHAR at 3, a CLOB at 4 and a 9000-byte CHAR at 5. A key on {1,5}
  // therefore fails at its second column with 4+9000=9004, and an index on {5,1} fails at its
  // first column with 9000.
  const Case cases[] = {
      {"key name of 0", [](TableSketch& s) { s.key->name = ""; }, MDS_RET_ADMPKDILL, ""},
      {"key name of 129", [](TableSketch& s) { s.key->name = std::string(129, 'k'); },
       MDS_RET_ADMPKDILL, ""},
      {"key name zero", [](TableSketch& s) { s.key->name = std::string(1, '\0'); },
       MDS_RET_ADMPKDINAME, ""},
      {"key without columns", [](TableSketch& s) { s.key->columns.clear(); }, MDS_RET_ADMPKDNOCOL,
       ""},
      {"key of 65 columns", [](TableSketch& s) { s.key->columns.assign(65, 1); },
       MDS_RET_ADMPKDMAXCOL, ""},
      {"key on no column", [](TableSketch& s) { s.key->columns = {1, 9}; }, MDS_RET_ADMPKDCOLSEQ,
       "seqno[2]"},
      {"key column twice", [](TableSketch& s) { s.key->columns = {1, 2, 1}; },
       MDS_RET_ADMPKDCOLSEQ, "Dup seqno[3]"},
      {"key on a LOB", [](TableSketch& s) { s.key->columns = {4}; }, MDS_RET_ADMPKDIDTYPE,
       "seqno[1]"},
      {"key on a nullable column", [](TableSketch& s) { s.key->columns = {3}; },
       MDS_RET_ADMPKDNONULL, "seqno[1]"},
      {"key longer than 8192", [](TableSketch& s) { s.key->columns = {1, 5}; },
       MDS_RET_ADMPKDMAXROW, "seqno[2] len=9004"},
      {"index name of 0", [](TableSketch& s) { s.indexes[1].name = ""; }, MDS_RET_ADMIDXILL,
       "tidx[2]"},
      {"index name zero", [](TableSketch& s) { s.indexes[0].name = std::string(3, '\0'); },
       MDS_RET_ADMIDXINAME, "tidx[1]"},
      {"index without columns", [](TableSketch& s) { s.indexes[1].columns.clear(); },
       MDS_RET_ADMIDXNOCOL, "tidx[2]"},
      {"index of 17 columns",
       [](TableSketch& s) { s.indexes[1].columns.assign(17, 2); }, MDS_RET_ADMIDXMAXCOL,
       "tidx[2]"},
      {"index on no column", [](TableSketch& s) { s.indexes[1].columns = {2, 0}; },
       MDS_RET_ADMIDXCOLSEQ, "tidx[2] seqno[2]"},
      {"index column twice", [](TableSketch& s) { s.indexes[0].columns = {3, 3}; },
       MDS_RET_ADMIDXCOLSEQ, "tidx[1] Dup seqno[2]"},
      {"index on a LOB", [](TableSketch& s) { s.indexes[1].columns = {2, 4}; },
       MDS_RET_ADMIDXIDTYPE, "tidx[2] seqno[2]"},
      {"index longer than 8192", [](TableSketch& s) { s.indexes[1].columns = {5, 1}; },
       MDS_RET_ADMIDXMAXROW, "tidx[2] seqno[1] len=9000"},
      {"two indexes, one name", [](TableSketch& s) { s.indexes[1].name = s.indexes[0].name; },
       MDS_RET_ADMIDXEXIST, "Idx1 and Idx2"},
      {"two indexes, one column list",
       [](TableSketch& s) { s.indexes[1].columns = s.indexes[0].columns; }, MDS_RET_ADMIDXDUPCOL,
       "Idx1 and Idx2"},
      {"a name before a column list",
       [](TableSketch& s) {
         // The second index is renamed IX1 and a third index takes its columns, so names clash for
         // 1 and 2 and columns clash for 2 and 3. The expected line shows the name clash is the
         // one reported.
         s.indexes.push_back({"IX3", s.indexes[1].columns});
         s.indexes[1].name = "IX1";
       },
       MDS_RET_ADMIDXEXIST, "Idx1 and Idx2"},
      {"third repeats the second's columns",
       [](TableSketch& s) { s.indexes.push_back({"IX3", s.indexes[1].columns}); },
       MDS_RET_ADMIDXDUPCOL, "Idx2 and Idx3"},
  };
  for (const Case& c : cases) {
    TableSketch sketch = Table("S", "T",
                           {{"ID", "INTEGER"},
                            {"NAME", "VARCHAR", 40},
                            {"NOTE", "CHAR", 10, MDS_COLOPT_NULLABLE},
                            {"DOC", "CLOB"},
                            {"WIDE", "CHAR", 9000}});
    sketch.key = KeySketch{"PK", {1}};
    sketch.indexes = {{"IX1", {2, 3}}, {"IX2", {3, 2}}};
    c.shape(sketch);
    Drafted t(sketch);
    EXPECT_EQ(t.Draft(), c.code) << c.what;
    EXPECT_EQ(t.Line(), FailureLine(c.code, c.detail)) << c.what;
  }
}

// Mend: the key and index marks are outputs of the create; a block passed
// again (layout-only first, or after a refusal) is checked afresh instead
// of being refused for its own former marks ("Dup seqno[1]").
TEST(DraftTable, AnInputPassedAgainIsCheckedAfresh) {
  // The first fill uses the layout-only number and leaves key and index marks on the columns; the
  // second fill must give the same results.
  TableSketch sketch = Table("S", "T", {{"ID", "INTEGER"}, {"NAME", "VARCHAR", 40}});
  sketch.key = KeySketch{"PK", {1}};
  sketch.indexes = {{"IX1", {2}}, {"IX2", {1, 2}}};
  Drafted t(sketch);
  ASSERT_EQ(t.Fill(kLayoutOnlyTableNumber), 0) << t.Line();
  const uint32_t options = t.input->colSet[0].options;
  ASSERT_EQ(t.Fill(78), 0) << t.Line();
  EXPECT_EQ(t.input->colSet[0].options, options);
  EXPECT_EQ(t.input->colSet[0].keyPos, 1);
  // NAME is in both indexes: bit 0x80 for index 1 plus 0x40 for index 2 gives 0xC0, not a doubled
  // or refused mark.
  EXPECT_EQ(t.input->colSet[1].idxBits[0], 0xC0);
  EXPECT_EQ(t.input->tId, 78);
}

TEST(FillDefinition, NullVectorAndPrefix) {
  struct Case {
    int columns;
    int nullable;  // the last columns
    uint32_t instanceFlags;
    uint8_t vecLen, prefix;
    uint32_t flags;  // of the null vector and the prefix
  };
  // Last case: 600 columns need 80 bytes but 2 nullable need 8, so the vector is 8 with
  // NULLABLE_BITS, and the secured prefix is 8+8=16. Case 65/65 gives 16 bytes either way, so no
  // NULLABLE_BITS.
  const Case cases[] = {
      {64, 1, 0, 8, 8, MDS_TBLFLG_NULL_VECTOR},   // a bit for every column
      {65, 1, 0, 8, 8, MDS_TBLFLG_NULL_VECTOR | MDS_TBLFLG_NULLABLE_BITS},
      {65, 65, 0, 16, 16, MDS_TBLFLG_NULL_VECTOR},
      {3, 0, 0, 0, 0, 0},
      {3, 0, CTL_SECURED, 0, 8, MDS_TBLFLG_SECURED},
      {600, 2, CTL_SECURED, 8, 16,
       MDS_TBLFLG_NULL_VECTOR | MDS_TBLFLG_NULLABLE_BITS | MDS_TBLFLG_SECURED},
  };
  constexpr uint32_t kMode =
      MDS_TBLFLG_NULL_VECTOR | MDS_TBLFLG_NULLABLE_BITS | MDS_TBLFLG_SECURED;
  for (const Case& c : cases) {
    TableSketch sketch = Table("S", "T", {});
    // Option value 1 marks a column nullable here, and only the last c.nullable columns get it.
    for (int i = 0; i < c.columns; ++i) {
      sketch.columns.push_back(
          {"C" + std::to_string(i), "INTEGER", 0, i >= c.columns - c.nullable ? 1u : 0u});
    }
    Drafted t(sketch, c.instanceFlags);
    ASSERT_EQ(t.Fill(), 0) << t.Line();
    const DIR_TBLDEF_FIELDS& f = t.def->fields;
    EXPECT_EQ(f.nullVecLen, c.vecLen) << c.columns << "/" << c.nullable;
    EXPECT_EQ(f.prefixLength, c.prefix) << c.columns << "/" << c.nullable;
    EXPECT_EQ(f.flags & kMode, c.flags) << c.columns << "/" << c.nullable;
    EXPECT_EQ(f.cntNullCol, c.nullable);
    EXPECT_EQ(t.input->nullVecLen, c.vecLen);
    EXPECT_EQ(t.input->cntNullCol, c.nullable);
  }
}

// The table flags a primary key sets: the key itself, its option 0x2, and
// an identity column among its columns (an identity column outside the
// key marks the table, not the key).
TEST(FillDefinition, TableFlagsOfThePrimaryKey) {
  struct Case {
    const char* what;
    bool withKey;
    uint32_t keyOptions;
    std::vector<int16_t> keyColumns;
    uint32_t flags;  // of kKeyFlags
  };
  constexpr uint32_t kKeyFlags = MDS_TBLFLG_PRIMARY_KEY | MDS_TBLFLG_KEY_OPTION2 |
                                 MDS_TBLFLG_KEY_IDENTITY | MDS_TBLFLG_IDENTITY;
  const Case cases[] = {
      {"no key", false, 0, {}, MDS_TBLFLG_IDENTITY},
      {"a key", true, 0, {2}, MDS_TBLFLG_PRIMARY_KEY | MDS_TBLFLG_IDENTITY},
      {"a key with option 0x2", true, 0x2, {2},
       MDS_TBLFLG_PRIMARY_KEY | MDS_TBLFLG_KEY_OPTION2 | MDS_TBLFLG_IDENTITY},
      {"a key over the identity column", true, 0, {2, 1},
       MDS_TBLFLG_PRIMARY_KEY | MDS_TBLFLG_KEY_IDENTITY | MDS_TBLFLG_IDENTITY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // ID is always an identity column, so MDS_TBLFLG_IDENTITY is expected in every case;
    // KEY_IDENTITY appears only when the key covers column 1.
    TableSketch sketch = Table("S", "T", {{"ID", "INTEGER", 0, MDS_COLOPT_IDENTITY}, {"NR", "INTEGER"}});
    if (c.withKey) sketch.key = KeySketch{"PK", c.keyColumns, c.keyOptions};
    Drafted t(sketch);
    ASSERT_EQ(t.Fill(), 0) << t.Line();
    EXPECT_EQ(t.def->fields.flags & kKeyFlags, c.flags);
  }
}

TEST(FillDefinition, RecordsOfColumnsKeyAndIndexes) {
  TableSketch sketch = Table("SALES", "ORDERS",
                         {{"ID", "INTEGER"},
                          {"NAME", "VARCHAR", 40, 0, 0, 0, "UTF-8", "binary"},
                          {"NOTE", "NCHAR", 10, MDS_COLOPT_NULLABLE, 0, 0, "", "nocase"},
                          {"DOC", "CLOB"}});
  // The caller's bits 0x3 must survive in both the table flags and the input options. The input
  // options also gain the unique-index flag from IX_NOTE's option 0x1.
  sketch.options = 0x3;  // the caller's own bits
  sketch.key = KeySketch{"PK_ORDERS", {1, 2}, 0x2 | 0x100};
  sketch.indexes = {{"IX_NOTE", {3}, 0x1 | 0x80}, {"IX_NAME", {2, 1}}};
  Drafted t(sketch);
  ASSERT_EQ(t.Fill(513), 0) << t.Line();
  const DIR_TBLDEF& def = *t.def;
  const MDS_INP_TATT& in = *t.input;

  EXPECT_EQ(std::memcmp(def.key, MakeDefinitionKey(513).data(), 6), 0);
  const uint32_t want = 0x3 | MDS_TBLFLG_UNIQUE_INDEX | MDS_TBLFLG_ALWAYS | MDS_TBLFLG_PRIMARY_KEY |
                        MDS_TBLFLG_KEY_OPTION2 | MDS_TBLFLG_INDEXES | MDS_TBLFLG_NULL_VECTOR |
                        MDS_TBLFLG_VARYING | MDS_TBLFLG_LOB;
  // PADDED is masked out, so the test does not fix whether the row layout sets it.
  EXPECT_EQ(def.fields.flags & ~MDS_TBLFLG_PADDED, want);
  EXPECT_EQ(in.options, 0x3u | MDS_TBLFLG_UNIQUE_INDEX);
  EXPECT_EQ(def.fields.columnCount, 4);
  EXPECT_EQ(def.fields.indexCount, 2);
  EXPECT_EQ(def.fields.tableVersion, 1);
  EXPECT_EQ(def.fields.counts[3], 4);  // row groups: no run of plain columns but the first
  EXPECT_EQ(in.tId, 513);
  EXPECT_EQ(in.extRowLen, def.fields.extRowLen);
  EXPECT_EQ(in.intRowLen, def.fields.intRowLen);
  EXPECT_EQ(in.cntVaryCol, 1);
  EXPECT_EQ(in.cntLobCol, 1);

  // Columns: keys by position, the laid-out fields, the texts with NULs.
  for (uint16_t p = 1; p <= 4; ++p) {
    const DIR_TBLCOL& col = *def.columns[p - 1];
    const MDS_INP_TCOL& src = in.colSet[p - 1];
    EXPECT_EQ(std::memcmp(col.key, MakeColumnKey(513, p).data(), 6), 0) << p;
    EXPECT_EQ(col.size % 8, 0) << p;
    EXPECT_EQ(col.options, src.options) << p;
    EXPECT_EQ(col.sequenceNumber, p);
    EXPECT_EQ(col.extOffset, src.offRel) << p;
    EXPECT_EQ(col.intOffset, src.offArp) << p;
    EXPECT_EQ(col.rowLength, src.lenRow) << p;
    EXPECT_EQ(col.nullBit, src.mapBit) << p;
    EXPECT_EQ(col.Name(), sketch.columns[p - 1].name);
    EXPECT_EQ(col.Charset(), sketch.columns[p - 1].charset);
    EXPECT_EQ(col.Collation(), sketch.columns[p - 1].collation);
  }
  EXPECT_EQ(def.columns[2]->valueLength, 20u);  // NCHAR(10): two bytes a character
  EXPECT_EQ(def.columns[0]->keyPosition, 1);
  EXPECT_EQ(def.columns[1]->keyPosition, 2);
  EXPECT_EQ(def.columns[1]->indexBitmap[0], 0x40);  // index 2
  EXPECT_EQ(def.columns[2]->indexBitmap[0], 0x80);  // index 1
  EXPECT_TRUE(def.columns[0]->options & MDS_COLOPT_KEY);
  EXPECT_TRUE(def.columns[2]->options & MDS_COLOPT_INDEXED);
  // Four columns with one nullable need 8 bytes either way, so every column gets a bit: 0x80,
  // 0x40, then 0x20 for the third.
  EXPECT_EQ(def.columns[2]->nullBit, 0x20);  // every column has a bit

  // The key part, and its results in the key input.
  const DIR_TBLKEY& key = *def.keyPart;
  EXPECT_EQ(std::memcmp(key.key, MakeKeyKey(513).data(), 6), 0);
  EXPECT_EQ(key.options, 0x2u | 0x80001u | 0x2000u);  // the varying column's flag
  EXPECT_EQ(key.columnCount, 2);
  EXPECT_EQ(key.columns[0], 1);
  EXPECT_EQ(key.columns[1], 2);
  EXPECT_EQ(key.columns[2], 0);
  EXPECT_EQ(key.keyLength, 56);  // 4, then VARCHAR(40): 45 grouped bytes
  EXPECT_EQ(key.pageSize, 16384u);
  EXPECT_EQ(key.Name(), "PK_ORDERS");
  EXPECT_EQ(key.segmentOffset, 256 + 16);
  EXPECT_EQ(key.segmentCount, 2);
  EXPECT_EQ(key.size, def.fields.keyPartSize);
  // The digest covers the key name's 9 bytes without a terminator.
  uint8_t digest[32];
  Spi_Sha256Calc(9, digest, "PK_ORDERS");
  EXPECT_EQ(std::memcmp(key.digest, digest, 32), 0);
  EXPECT_EQ(in.tblKey->tId, 513);
  EXPECT_EQ(in.tblKey->rowLen, 56);
  EXPECT_EQ(in.tblKey->pId, 0);

  // Index parts in their slots, one behind the other.
  ASSERT_NE(def.indexes[0], nullptr);
  ASSERT_NE(def.indexes[1], nullptr);
  // Index parts are packed in order from the start of the index area, and their sizes together
  // fill it.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(def.indexes[0]), def.indexArea);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(def.indexes[1]), def.indexArea + def.indexes[0]->size);
  EXPECT_EQ(def.indexes[0]->size + def.indexes[1]->size, def.fields.indexAreaSize);
  EXPECT_EQ(std::memcmp(def.indexes[1]->key, MakeIndexKey(513, 2).data(), 6), 0);
  EXPECT_EQ(def.indexes[0]->options, 0x1u | 0x1000u);  // unique; a nullable column
  EXPECT_EQ(def.indexes[0]->keyLength, 24);              // NCHAR(10): 20 bytes and a null byte
  EXPECT_EQ(def.indexes[1]->Name(), "IX_NAME");
  EXPECT_EQ(in.tblIdx[0].aId, 1);
  EXPECT_EQ(in.tblIdx[1].aId, 2);
  EXPECT_EQ(in.tblIdx[1].tId, 513);
  EXPECT_EQ(in.tblIdx[1].rowLen, def.indexes[1]->keyLength);
}

// Each attempt draws its own table number: filling again renumbers every
// record and leaves nothing of the former attempt.
TEST(FillDefinition, AnotherAttemptRenumbersEverything) {
  // The same block is filled as table 5 and then as table 6 without reallocation; every record
  // key, the input's numbers and the links must show only table 6.
  TableSketch sketch = Table("S", "T", {{"ID", "INTEGER"}, {"NAME", "VARCHAR", 40}});
  sketch.key = KeySketch{"PK", {1}};
  sketch.indexes = {{"IX", {2}}};
  Drafted t(sketch);
  ASSERT_EQ(t.Fill(5), 0);
  ASSERT_EQ(FillDefinition(t.ctl.get(), t.draft, 6, t.def.get(), &t.fb), 0) << t.Line();
  const DIR_TBLDEF& def = *t.def;
  EXPECT_EQ(mds::directory::TableNumberOf(def.key), 6);
  EXPECT_EQ(mds::directory::TableNumberOf(def.columns[1]->key), 6);
  EXPECT_EQ(mds::directory::TableNumberOf(def.keyPart->key), 6);
  EXPECT_EQ(mds::directory::TableNumberOf(def.indexes[0]->key), 6);
  EXPECT_EQ(t.input->tId, 6);
  EXPECT_EQ(t.input->tblKey->tId, 6);
  EXPECT_EQ(t.input->tblIdx[0].tId, 6);
  EXPECT_EQ(def.next, nullptr);
  EXPECT_EQ(def.master, nullptr);
}

TEST(FillDefinition, RowTooLongNamesTheColumn) {
  // 32000+800=32800 exceeds the row limit only when the second column is added, so that column is
  // named.
  TableSketch sketch = Table("S", "T", {{"A", "CHAR", 32000}, {"B", "CHAR", 800}});
  Drafted t(sketch);
  EXPECT_EQ(t.Fill(), MDS_RET_ADMTBLMAXROW);
  EXPECT_EQ(t.Line(), FailureLine(MDS_RET_ADMTBLMAXROW, "tcol[2] Erow=32800"));
}

TEST(FillDefinition, TheLargestTable) {
  // Limits at their maximum: 1024 columns, 16 indexes and a 64-column key all fit.
  Drafted t(LargestTable("S", "T"));
  ASSERT_EQ(t.Fill(32600), 0) << t.Line();
  EXPECT_EQ(t.def->fields.columnCount, 1024);
  EXPECT_EQ(t.def->fields.indexCount, 16);
  EXPECT_EQ(t.def->keyPart->columnCount, 64);
  // Byte 4 of each index part's key holds the index's 1-based number.
  for (int n = 0; n < 16; ++n) EXPECT_EQ(t.def->indexes[n]->key[4], n + 1);
}

}  // namespace
