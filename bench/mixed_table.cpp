/*
 * Builds the benchmarks' ten-column mixed table and the rows that go into it. The constructor
 * makes create input, checks it, drafts and fills a table definition the way table creation does,
 * and then builds one key row for the primary key and one for each index asked for. Values turns a
 * row number into fixed column values. Fill writes those values into a row image at the offsets
 * the input settled. Change and Bump rewrite parts of an image in place, and KeyImage encodes one
 * key from an image. The SQL helpers write the same table, indexes, insert and bump as SQLite
 * text.
 */
#include "bench/mixed_table.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mds/admin/create_input.h"
#include "mds/admin/tbl_define.h"
#include "mds/registry/ds_registry.h"
#include "mds/testing/typed_column.h"
#include "spi/feedback_testing.h"
#include "spi/row_table.h"

namespace kyo::bench {

const MixedColumn kMixedColumnList[kMixedColumns] = {
    {"ID", "INTEGER", 0, 0, 0, false, "INTEGER PRIMARY KEY"},
    {"NAME", "VARCHAR", 40, 0, 0, false, "VARCHAR(40) NOT NULL"},
    {"AMOUNT", "PACKED DECIMAL", 0, 12, 2, false, "NUMERIC(12,2) NOT NULL"},
    {"DAY", "DATE", 0, 0, 0, false, "DATE NOT NULL"},
    {"QTY", "SMALLINT", 0, 0, 0, false, "SMALLINT NOT NULL"},
    {"TOTAL", "BIGINT", 0, 0, 0, false, "BIGINT NOT NULL"},
    {"PRICE", "IEEE DOUBLE", 0, 0, 0, false, "DOUBLE NOT NULL"},
    {"CODE", "CHAR", 12, 0, 0, false, "CHAR(12) NOT NULL"},
    {"CITY", "VARCHAR", 20, 0, 0, true, "VARCHAR(20)"},
    {"NOTE", "VARCHAR", 120, 0, 0, true, "VARCHAR(120)"},
};

// Column numbers here are 1-based positions in kMixedColumnList (2 is NAME, 8 is CODE, 4 is DAY, 6
// is TOTAL), so each user subtracts 1.
const MixedIndex kMixedIndexList[kMaxMixedIndexes] = {
    {"BX_NAME", 2, false},
    {"BX_CODE", 8, true},
    {"BX_DAY", 4, false},
    {"BX_TOTAL", 6, true},
};

namespace {

constexpr uint16_t kTableNumber = 77;

// Names of people and firms of typical lengths; 64 of them, so an index on
// NAME holds long runs of duplicates.
constexpr std::string_view kFirst[8] = {"Annika", "Chinedu", "Margaretha", "Li",
                                        "Jose Maria", "Olu", "Bartholomew", "Ines"};
constexpr std::string_view kLast[8] = {"Lindqvist", "Okonkwo-Adeyemi", "van der Berg", "Smith",
                                       "Garcia Lorca", "Ng", "Featherstonehaugh", "Moreau"};
constexpr std::string_view kCities[4] = {"Springfield", "Bergen", "Osaka", "Valparaiso"};
constexpr std::string_view kNotes[3] = {"deliver to the back door, ring twice",
                                        "paid in advance",
                                        "customer asks for a call before delivery; fragile goods, "
                                        "keep upright"};
constexpr std::string_view kChangedNotes[2] = {"changed by the update", "updated: address moved"};

// NAME of row n: "<first> <last>" chosen by n, at most 40 bytes.
struct NameText {
  // This is not terminated; length holds the byte count. The longest pair, "Bartholomew
  // Featherstonehaugh", is 29 bytes, so every name fits.
  char text[40];
  uint8_t length;
};
const NameText* Names() {
  static const auto* names = [] {
    // Built once on first use and kept for the process. i % 8 picks the first name and i / 8 the
    // last, so all 64 pairs differ.
    auto* all = new NameText[64];
    for (int i = 0; i < 64; ++i) {
      const std::string_view f = kFirst[i % 8], l = kLast[i / 8];
      std::memcpy(all[i].text, f.data(), f.size());
      all[i].text[f.size()] = ' ';
      std::memcpy(all[i].text + f.size() + 1, l.data(), l.size());
      all[i].length = static_cast<uint8_t>(f.size() + 1 + l.size());
    }
    return all;
  }();
  return names;
}

void Die(const char* what, const MDS_FEEDBACK& fb) {
  std::fprintf(stderr, "mixed table: %s: %d %s\n", what, fb.RCode, fb.MdsTxt);
  std::abort();
}

// Twelve decimal digits of v, right-aligned, into `out` (no terminator).
void Digits(uint64_t v, char* out, int n) {
  // Writes from the last place backward, so short values get leading zeros and digits beyond n are
  // dropped: v = 7, n = 2 gives "07".
  for (int i = n - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
}

// v as a positive packed decimal of `length` bytes: 2 * length - 1 digits
// and the sign half-byte C.
void PutPacked(uint8_t* out, int length, uint64_t v) {
  // The lowest digit shares the last byte with the sign. Each earlier byte takes two digits, the
  // higher one in the upper half-byte. For example, 12345 in 3 bytes gives 0x12 0x34 0x5C.
  out[length - 1] = static_cast<uint8_t>((v % 10) << 4 | 0xC);
  v /= 10;
  for (int i = length - 2; i >= 0; --i) {
    const auto low = static_cast<uint8_t>(v % 10);
    v /= 10;
    out[i] = static_cast<uint8_t>((v % 10) << 4 | low);
    v /= 10;
  }
}

void PutVarying(uint8_t* at, std::string_view text) {
  // The 2-byte length prefix is in host byte order, followed by the bytes with no padding.
  const auto n = static_cast<uint16_t>(text.size());
  std::memcpy(at, &n, 2);
  std::memcpy(at + 2, text.data(), n);
}

}  // namespace

void FreeCreateInput::operator()(MDS_INP_TATT* input) const { std::free(input); }
void FreeDefinitionBlock::operator()(DIR_TBLDEF* def) const {
  mds::directory::FreeDefinition(def);
}

CreateInputPtr MixedTable::NewCreateInput(std::string_view schema, std::string_view table) const {
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  MDS_INP_TATT* raw = nullptr;
  if (mds::admin::NewCreateInput(kMixedColumns, indexes_, true, &raw, &fb) != 0) {
    Die("create input", fb);
  }
  CreateInputPtr input(raw);
  // Zero-fills the fixed field and copies at most one byte less than its size. It answers the
  // text's own length for the matching length field.
  auto name = [](auto& field, std::string_view text) {
    std::memset(field, 0, sizeof field);
    std::memcpy(field, text.data(), std::min(text.size(), sizeof field - 1));
    return static_cast<uint8_t>(text.size());
  };
  input->tblRef = MDS_EXT_TBLREF{};
  input->tblRef.dsCode = kMixedDataSource;
  input->tblRef.version = 1;
  input->tblRef.schemaLen = name(input->tblRef.schema, schema);
  input->tblRef.tableLen = name(input->tblRef.table, table);
  for (int i = 0; i < kMixedColumns; ++i) {
    const MixedColumn& c = kMixedColumnList[i];
    MDS_INP_TCOL& col = input->colSet[i];
    col.lenValue = c.length;
    col.options = c.nullable ? MDS_COLOPT_NULLABLE : 0;
    col.decP = c.precision;
    col.decS = c.scale;
    col.nameLen = name(col.name, c.name);
    std::memset(col.dataType, ' ', sizeof col.dataType);
    std::memcpy(col.dataType, c.nativeType, std::strlen(c.nativeType));
  }
  // The primary key is named BK_ID and has one column, 1 (ID). keySeq numbers are 1-based like the
  // index columns below.
  MDS_INP_TKEY& key = *input->tblKey;
  key.nameLen = name(key.name, "BK_ID");
  key.cntKey = 1;
  key.keySeq[0] = 1;
  for (int i = 0; i < indexes_; ++i) {
    MDS_INP_TIDX& index = input->tblIdx[i];
    index.options = kMixedIndexList[i].unique ? 0x1 : 0;
    index.nameLen = name(index.name, kMixedIndexList[i].name);
    index.cntKey = 1;
    index.keySeq[0] = kMixedIndexList[i].column;
  }
  return input;
}

MixedTable::MixedTable(int indexes) : indexes_(indexes) {
  // Any count outside 0 .. kMaxMixedIndexes aborts before any input is built.
  if (indexes < 0 || indexes > kMaxMixedIndexes) std::abort();
  input_ = NewCreateInput("BENCH", "MIXED");
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  if (mds::admin::CheckCreateInput(input_.get(), &fb) != 0) Die("create input check", fb);
  const MdsVector* entry = nullptr;
  // The data source code is split into its upper bits and its low four bits for the vector lookup.
  if (Mds_DsVectorGet(kMixedDataSource >> 4, kMixedDataSource & 0xF, &entry, &fb) != 0) {
    Die("data source", fb);
  }
  // As table creation does it: the layout reads the instance's flags only.
  CTL_DSC ctl{};
  // A zeroed control block whose handle points back to it stands in for an instance.
  ctl.hdl.FMTID = MDS_CTL_HDL_FMTID;
  ctl.hdl.owner = &ctl;
  mds::admin::TableDraft draft;
  if (mds::admin::DraftTable(&ctl.hdl, input_.get(), entry->catalogue, &draft, &fb) != 0) {
    Die("draft", fb);
  }
  def_.reset(mds::admin::NewDraftDefinition(draft));
  if (!def_) std::abort();
  if (mds::admin::FillDefinition(&ctl, draft, kTableNumber, def_.get(), &fb) != 0) {
    Die("definition", fb);
  }

  // One key row per key over the key's column as the lookup settled it.
  auto addKey = [&](int column, bool index) {
    const MDS_INP_TCOL& in = input_->colSet[column];
    // TypedColumn gets the options with the nullable flag cleared, and the flag is put back on the
    // result. This way the key column keeps the input's nullability.
    MDS_INP_TCOL col = mds::testing::TypedColumn(in.adtCat, in.mdsAdt, in.lenValue,
                                                 in.options & ~MDS_COLOPT_NULLABLE, in.decP,
                                                 in.decS);
    col.options |= in.options & MDS_COLOPT_NULLABLE;
    auto row = std::make_unique<mds::testing::KeyRow>(std::vector<MDS_INP_TCOL>{col},
                                                      std::vector<int16_t>{1}, index);
    if (!row->setupError().empty()) {
      std::fprintf(stderr, "mixed table: key on %s: %s\n", kMixedColumnList[column].name,
                   row->setupError().c_str());
      std::abort();
    }
    // keys_ and keyColumns_ stay in step: entry k of each belongs to the same key.
    keys_.push_back(std::move(row));
    keyColumns_.push_back(column);
  };
  // Key 0 is always ID. Index i becomes key i + 1, which is the numbering KeyImage expects.
  addKey(0, false);
  for (int i = 0; i < indexes_; ++i) addKey(kMixedIndexList[i].column - 1, true);
}

MixedTable::~MixedTable() = default;

uint32_t MixedTable::keyPageSize() const { return def_->keyPart->pageSize; }
uint32_t MixedTable::indexPageSize(int i) const { return def_->indexes[i]->pageSize; }

RowValues MixedTable::Values(uint64_t n) {
  RowValues v{};
  v.id = static_cast<int64_t>(n);
  // 37 is odd and so shares no factor with 64, so any 64 consecutive rows take every name once.
  // For example, n = 1 picks entry 37, "Olu Garcia Lorca".
  const NameText& name = Names()[(n * 37) % 64];
  v.name = {name.text, name.length};
  // Taken modulo 10^11, the amount stays within 11 digits and fits NUMERIC(12,2).
  v.amountCents = static_cast<int64_t>((n * 7919) % 100000000000ull);
  // Years 1990..2024, months 1..12 and days 1..28 always form a real date. For example, n = 13
  // gives "2003-02-14".
  v.year = static_cast<int16_t>(1990 + n % 35);
  v.month = static_cast<int16_t>(1 + n % 12);
  v.dayOfMonth = static_cast<int16_t>(1 + n % 28);
  Digits(static_cast<uint64_t>(v.year), v.day, 4);
  v.day[4] = '-';
  Digits(static_cast<uint64_t>(v.month), v.day + 5, 2);
  v.day[7] = '-';
  Digits(static_cast<uint64_t>(v.dayOfMonth), v.day + 8, 2);
  v.qty = static_cast<int64_t>(n % 500);
  v.total = static_cast<int64_t>(1000 + n * 7);
  v.price = 9.99 + static_cast<double>(n % 100);
  v.code[0] = 'C';
  // CODE is 'C' plus the 11 low digits of n, which fills its 12 bytes.
  Digits(n, v.code + 1, 11);
  // CITY is null on every fourth row and NOTE on every third, so both are null when n is a
  // multiple of 12.
  v.cityNull = n % 4 == 0;
  v.city = kCities[n % 4];
  v.noteNull = n % 3 == 0;
  v.note = kNotes[n % 3];
  return v;
}

RowChange MixedTable::ChangeOf(uint64_t n) {
  return {static_cast<int64_t>((n * 104729) % 100000000000ull), static_cast<int64_t>(n % 97),
          kChangedNotes[n % 2]};
}

void MixedTable::Fill(uint8_t* image, uint64_t n) const {
  // Zeroing first leaves every null bit clear and every unused byte zero, so the same n always
  // gives the same image.
  std::memset(image, 0, rowLength());
  const RowValues v = Values(n);
  const MDS_INP_TCOL* c = input_->colSet;
  auto at = [&](int i) { return image + c[i].offRel; };
  const auto id = static_cast<int32_t>(v.id);
  std::memcpy(at(0), &id, 4);
  PutVarying(at(1), v.name);
  PutPacked(at(2), c[2].lenValue, static_cast<uint64_t>(v.amountCents));
  std::memcpy(at(3), &v.year, 2);
  std::memcpy(at(3) + 2, &v.month, 2);
  std::memcpy(at(3) + 4, &v.dayOfMonth, 2);
  const auto qty = static_cast<int16_t>(v.qty);
  std::memcpy(at(4), &qty, 2);
  std::memcpy(at(5), &v.total, 8);
  std::memcpy(at(6), &v.price, 8);
  std::memcpy(at(7), v.code, 12);
  auto nullable = [&](int i, bool isNull, std::string_view text) {
    // A null is marked only through the column's map bit. A column without one gets its text
    // written even when the value is null.
    if (isNull && c[i].mapBit != 0) {
      image[c[i].mapByte] |= c[i].mapBit;
    } else {
      PutVarying(at(i), text);
    }
  };
  nullable(8, v.cityNull, v.city);
  nullable(9, v.noteNull, v.note);
}

void MixedTable::Change(uint8_t* image, uint64_t n) const {
  const RowChange ch = ChangeOf(n);
  const MDS_INP_TCOL* c = input_->colSet;
  PutPacked(image + c[2].offRel, c[2].lenValue, static_cast<uint64_t>(ch.amountCents));
  const auto qty = static_cast<int16_t>(ch.qty);
  std::memcpy(image + c[4].offRel, &qty, 2);
  // Clears NOTE's null bit so the new note shows on rows where it was null.
  if (c[9].mapBit != 0) image[c[9].mapByte] &= static_cast<uint8_t>(~c[9].mapBit);
  PutVarying(image + c[9].offRel, ch.note);
}

void MixedTable::Bump(uint8_t* image) const {
  const MDS_INP_TCOL* c = input_->colSet;
  int16_t qty;
  std::memcpy(&qty, image + c[4].offRel, 2);
  // The wrap at 16384 matches SqlBump's expression, so the store image and SQLite hold the same
  // QTY after the same number of bumps.
  qty = static_cast<int16_t>((qty + 1) % 16384);
  std::memcpy(image + c[4].offRel, &qty, 2);
  double price;
  std::memcpy(&price, image + c[6].offRel, 8);
  price += 1;
  std::memcpy(image + c[6].offRel, &price, 8);
}

std::span<const uint8_t> MixedTable::KeyImage(int key, const uint8_t* image) {
  mds::testing::KeyRow& row = *keys_[key];
  const MDS_INP_TCOL& col = input_->colSet[keyColumns_[key]];
  const MDS_RRS_COL& bound = row.cols()[0];
  // Categories 11..14 are treated as varying, which copies two extra bytes for the length prefix
  // ahead of the value.
  const bool varying = bound.adtCat >= 11 && bound.adtCat <= 14;
  std::memcpy(bound.value, image + col.offRel, bound.valLen + (varying ? 2u : 0u));
  // The null flag is set only for columns with a map bit. The primary key on ID never has one.
  if (col.mapBit != 0) row.SetNull(0, (image[col.mapByte] & col.mapBit) != 0);
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  if (row.Encode(&fb) != 0) Die("key image", fb);
  // The span points into the key row's own entry, not a copy.
  return {row.entry().image, row.entry().imageLength};
}

std::string MixedTable::SqlCreateTable(std::string_view table) {
  std::string sql = "CREATE TABLE ";
  sql += table;
  sql += " (";
  for (int i = 0; i < kMixedColumns; ++i) {
    if (i > 0) sql += ", ";
    sql += kMixedColumnList[i].name;
    sql += ' ';
    sql += kMixedColumnList[i].sqlType;
  }
  sql += ')';
  return sql;
}

std::string MixedTable::SqlCreateIndex(std::string_view table, int i) {
  const MixedIndex& x = kMixedIndexList[i];
  std::string sql = x.unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ";
  sql += x.name;
  sql += " ON ";
  sql += table;
  sql += " (";
  // kMixedIndexList column numbers are 1-based, hence the - 1.
  sql += kMixedColumnList[x.column - 1].name;
  sql += ')';
  return sql;
}

std::string MixedTable::SqlInsert(std::string_view table) {
  std::string sql = "INSERT INTO ";
  sql += table;
  sql += " VALUES (?";
  // One placeholder for each of the ten columns, in list order.
  for (int i = 1; i < kMixedColumns; ++i) sql += ", ?";
  sql += ')';
  return sql;
}

std::string MixedTable::SqlBump(std::string_view table) {
  std::string sql = "UPDATE ";
  sql += table;
  // ?1 and ?2 are inclusive ID bounds, as BETWEEN reads them.
  sql += " SET QTY = (QTY + 1) % 16384, PRICE = PRICE + 1 WHERE ID BETWEEN ?1 AND ?2";
  return sql;
}

}  // namespace kyo::bench
