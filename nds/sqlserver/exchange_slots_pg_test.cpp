// Values through a connection's slots, as a caller of the driver moves
// them, into and out of SQLite's and PostgreSQL's ODBC drivers under the
// generic profile (the nds_pg fixture starts the server): each value
// comes back as the row held it or is refused with a code, and nothing is
// written past its slot.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "nds/testing/exchange_fixture.h"
#include "nds/testing/slot_runs.h"
#include "nds/testing/verb_text.h"

namespace nds::testing {
namespace {

constexpr uint32_t kNull = MDS_COLOPT_NULLABLE;

struct Source {
  const char* name;
  const char* dsn;
  const char* user;
};
void PrintTo(const Source& source, std::ostream* os) { *os << source.name; }

class SlotExchange : public ExchangeTest, public ::testing::WithParamInterface<Source> {
 protected:
  void SetUp() override {
    if (std::string(GetParam().dsn) == kPostgresSource) {
      ASSERT_TRUE(PostgresPort().has_value()) << "the nds_pg fixture wrote no port";
    }
    ExchangeTest::SetUp();
    Open(GetParam().dsn, GetParam().user);
    table_ = ScratchTable("xslot");
  }
  bool Postgres() const { return std::string(GetParam().dsn) == kPostgresSource; }
  // The database's binary column type, and a literal of it from hex digits.
  std::string BinaryType() const { return Postgres() ? "BYTEA" : "BLOB"; }
  std::string BinaryLiteral(const std::string& hex) const {
    return Postgres() ? "decode('" + hex + "', 'hex')" : "X'" + hex + "'";
  }
  void Commit() {
    NDS_FEEDBACK fb = PrivateFeedback();
    ASSERT_EQ(con_->Slots.Nds_TxnCommit(con_, &fb, 0), NDS_RET_OK) << fb.NdsTxt;
  }
  std::string table_;
};

// A MONEY count of ten-thousandths as the row holds it: the high, then the
// low 32-bit half, each little-endian.
std::string Money(int64_t count) {
  const auto bits = static_cast<uint64_t>(count);
  const uint32_t halves[2] = {static_cast<uint32_t>(bits >> 32), static_cast<uint32_t>(bits)};
  return std::string(reinterpret_cast<const char*>(halves), 8);
}
std::string SmallMoney(int32_t count) {
  return std::string(reinterpret_cast<const char*>(&count), 4);
}

// MONEY and SMALLMONEY at their limits go out and come back as the row
// held them; the server holds their values. SMALLMONEY ends the row: a
// driver that wrote a numeric structure into its slot would hit the guard.
TEST_P(SlotExchange, MoneyGoesOutAndComesBackUnchanged) {
  Sql("CREATE TABLE " + table_ + " (ID INTEGER, M NUMERIC(19,4), S NUMERIC(10,4))");
  const std::vector<ColumnSpec> columns = {
      {3, 1, 4, 0x2}, {30, 3, 8, kNull, 0, 19, 4}, {31, 3, 4, 0, 0, 10, 4}};
  struct Row {
    int32_t id;
    std::optional<int64_t> money;
    int32_t small;
    const char* text;  // the server's, PostgreSQL only
  };
  const Row rows[] = {
      {1, INT64_MAX, INT32_MAX, "922337203685477.5807 214748.3647"},
      {2, INT64_MIN, INT32_MIN, "-922337203685477.5808 -214748.3648"},
      {3, -10000, -1, "-1.0000 -0.0001"},
      {4, 12345678, 0, "1234.5678 0.0000"},
      {5, std::nullopt, 123456789, "NULL 12345.6789"},
  };
  ExchangeRow row(columns, true);
  VerbText insert("INSERT INTO " + table_ + " (ID, M, S) VALUES (?, ?, ?)");
  VerbText select("SELECT ID, M, S FROM " + table_ + " ORDER BY ID");
  row.table()->EdsTar = insert.text;
  row.table()->EdsSrc = select.text;
  {
    SlotStatement stm(con_, row.table());
    ASSERT_EQ(stm.prepared, NDS_RET_OK) << stm.fb.NdsTxt;
    for (const Row& r : rows) {
      row.Clear();
      row.PutValue<int32_t>(0, r.id);
      row.SetNull(1, !r.money.has_value());
      if (r.money) row.Put(1, Money(*r.money));
      row.Put(2, SmallMoney(r.small));
      ASSERT_EQ(stm.Execute(), NDS_RET_OK) << r.id << " " << stm.fb.NdsTxt;
    }
    Commit();
  }
  if (Postgres()) {
    for (const Row& r : rows) {
      EXPECT_EQ(FirstValue(dbc_, "SELECT COALESCE(M::text, 'NULL') || ' ' || S::text FROM " +
                                     table_ + " WHERE ID = " + std::to_string(r.id)),
                r.text);
    }
  }
  SlotQuery qry(con_, row.table());
  ASSERT_EQ(qry.prepared, NDS_RET_OK) << qry.fb.NdsTxt;
  ASSERT_EQ(qry.opened, NDS_RET_OK) << qry.fb.NdsTxt;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.id);
    ASSERT_EQ(qry.Fetch(), NDS_RET_OK) << qry.fb.NdsTxt;
    EXPECT_EQ(row.Value<int32_t>(0), r.id);
    EXPECT_EQ(row.IsNull(1), !r.money.has_value());
    if (r.money) {
      EXPECT_EQ(row.Bytes(1, 8), Money(*r.money));
    }
    EXPECT_EQ(row.Bytes(2, 4), SmallMoney(r.small));
    EXPECT_TRUE(row.GuardIntact());
  }
  EXPECT_TRUE(qry.AtEnd(qry.Fetch()));
}

std::string Wide(const std::string& ascii) {
  std::string s;
  for (char c : ascii) s += std::string{c, '\0'};
  return s;
}

// A value cut to its column's length answers the truncation warning with
// the driver's records kept (each listed once, the first one's native
// error in ICode) and leaves whole characters: VARCHAR(10) given 20,
// NVARCHAR(5) given four characters and one beyond the basic plane (a
// surrogate pair; NCHAR(5) the same, blank at its end), VARBINARY(4) given
// 8 bytes, and in the row's UTF-8 VARCHAR(10) given nine characters and a
// three-byte one.
TEST_P(SlotExchange, ACutValueAnswersTheTruncationWarningAndKeepsWholeCharacters) {
  Sql("CREATE TABLE " + table_ + " (ID INTEGER, V VARCHAR(40), N VARCHAR(40), B " +
      BinaryType() + ", U VARCHAR(40))");
  for (const char* id : {"1", "2"}) {
    Sql("INSERT INTO " + table_ + " VALUES (" + id +
        ", 'abcdefghijklmnopqrst', 'abcd\xF0\x9D\x84\x9E', " +
        BinaryLiteral("0102030405060708") + ", 'abcdefghi\xE2\x82\xACxyz')");
  }
  ExchangeRow row({{3, 1, 4, 0x2},
                   {131, 12, 10, MDS_COLOPT_VARYING, SQL_VARCHAR},
                   {142, 14, 10, MDS_COLOPT_VARYING},
                   {126, 11, 4, MDS_COLOPT_VARYING, SQL_VARBINARY},
                   {131, 12, 10, MDS_COLOPT_VARYING, SQL_VARCHAR},
                   {122, 10, 10}});
  row.table()->flags |= MDS_RRS_FLG_UTF8;
  VerbText select("SELECT ID, V, N, B, U, N FROM " + table_ + " ORDER BY ID");
  row.table()->EdsSrc = select.text;
  SlotQuery qry(con_, row.table());
  ASSERT_EQ(qry.opened, NDS_RET_OK) << qry.fb.NdsTxt;
  for (int32_t id : {1, 2}) {
    SCOPED_TRACE(id);
    ASSERT_EQ(qry.Fetch(), NDS_RET_WARN) << qry.fb.NdsTxt;
    EXPECT_EQ(qry.fb.WCode, NDS_RET_WARN_SDTRUNC);
    // The first of the row's cuts.
    EXPECT_THAT(qry.fb.NdsTxt, ::testing::EndsWith("(COL=2 VARCHAR cut)"));
    EXPECT_EQ(row.Value<int32_t>(0), id);
    EXPECT_EQ(row.Varying(1), "abcdefghij");
    EXPECT_EQ(row.Varying(2), Wide("abcd"));
    EXPECT_EQ(row.Varying(3), "\x01\x02\x03\x04");
    EXPECT_EQ(row.Varying(4), "abcdefghi");
    EXPECT_EQ(row.Bytes(5, 10), Wide("abcd "));
    const std::vector<SlotDiag> diags = Diagnostics(con_, qry.token());
    ASSERT_FALSE(diags.empty());
    EXPECT_EQ(qry.fb.ICode, diags[0].native);
    for (const SlotDiag& diag : diags) {
      EXPECT_EQ(diag.sqlState, "01004");
      EXPECT_EQ(diag.api, "SQLFetch");
    }
  }
}

// A number too small for a REAL column arrives as 0 with the truncation
// warning, as a cut fraction does; one that its denormals hold, and 0,
// arrive as they are.
TEST_P(SlotExchange, ARealTooSmallForItsColumnBecomes0WithTheTruncationWarning) {
  Sql("CREATE TABLE " + table_ + " (ID INTEGER, R DOUBLE PRECISION)");
  Sql("INSERT INTO " + table_ + " VALUES (1, 1e-40), (2, -1e-50), (3, 0)");
  ExchangeRow row({{3, 1, 4, 0x2}, {11, 2, 4}});
  VerbText select("SELECT ID, R FROM " + table_ + " ORDER BY ID");
  row.table()->EdsSrc = select.text;
  SlotQuery qry(con_, row.table());
  ASSERT_EQ(qry.opened, NDS_RET_OK) << qry.fb.NdsTxt;
  const struct {
    int32_t answer;
    float value;
  } kRows[] = {{NDS_RET_OK, 1e-40f}, {NDS_RET_WARN, -0.0f}, {NDS_RET_OK, 0.0f}};
  for (const auto& r : kRows) {
    ASSERT_EQ(qry.Fetch(), r.answer) << qry.fb.NdsTxt;
    SCOPED_TRACE(row.Value<int32_t>(0));
    if (r.answer == NDS_RET_WARN) {
      EXPECT_EQ(qry.fb.WCode, NDS_RET_WARN_SDTRUNC);
      EXPECT_THAT(qry.fb.NdsTxt, ::testing::EndsWith("(COL=2 FLOAT cut)"));
    }
    EXPECT_EQ(row.Bytes(1, 4), std::string(reinterpret_cast<const char*>(&r.value), 4));
  }
}

// A transfer of a row its source cut goes on to the end and answers the
// truncation warning; the driver's record of it is readable after the
// move.
TEST_P(SlotExchange, ATransferOfACutRowAnswersTheWarningAndKeepsItsRecord) {
  const std::string target = ScratchTable("xslot_to");
  for (const std::string& table : {table_, target}) {
    Sql("CREATE TABLE " + table + " (ID INTEGER, V VARCHAR(40))");
  }
  Sql("INSERT INTO " + table_ + " VALUES (1, 'short')");
  Sql("INSERT INTO " + table_ + " VALUES (2, 'abcdefghijklmnopqrst')");
  Sql("INSERT INTO " + table_ + " VALUES (3, 'x')");
  ExchangeRow row({{3, 1, 4, 0x2}, {131, 12, 10, MDS_COLOPT_VARYING, SQL_VARCHAR}});
  VerbText select("SELECT ID, V FROM " + table_ + " ORDER BY ID");
  VerbText insert("INSERT INTO " + target + " (ID, V) VALUES (?, ?)");
  row.table()->EdsSrc = select.text;
  row.table()->EdsTar = insert.text;
  SlotQuery qry(con_, row.table(), 0, /*open=*/false);
  SlotStatement stm(con_, row.table());
  ASSERT_EQ(qry.prepared, NDS_RET_OK) << qry.fb.NdsTxt;
  ASSERT_EQ(stm.prepared, NDS_RET_OK) << stm.fb.NdsTxt;
  NDS_FEEDBACK fb = PrivateFeedback(), tarFb = PrivateFeedback();
  EXPECT_EQ(hdl_->Slots.NDS_TRANSFER(con_, qry.token(), &fb, 0, con_, stm.token(), &tarFb, 0,
                                     row.table(), 0),
            NDS_RET_WARN)
      << fb.NdsTxt;
  EXPECT_EQ(fb.WCode, NDS_RET_WARN_SDTRUNC);
  EXPECT_THAT(fb.NdsTxt, ::testing::EndsWith("(COL=2 VARCHAR cut)"));
  Commit();
  const std::vector<SlotDiag> diags = Diagnostics(con_, qry.token());
  ASSERT_FALSE(diags.empty());
  EXPECT_EQ(diags[0].sqlState, "01004");
  EXPECT_EQ(FirstValue(dbc_, "SELECT V FROM " + target + " WHERE ID = 2"), "abcdefghij");
  EXPECT_EQ(CountRows(dbc_, target), 3);
}

// A NULL for a column that takes none fails the fetch with the column
// named, whatever the other columns are; the next row comes as it is.
TEST_P(SlotExchange, ANullForAColumnThatTakesNoneFailsTheFetch) {
  Sql("CREATE TABLE " + table_ + " (ID INTEGER, V VARCHAR(10), I INTEGER)");
  Sql("INSERT INTO " + table_ + " VALUES (1, NULL, 5)");
  Sql("INSERT INTO " + table_ + " VALUES (2, 'x', NULL)");
  Sql("INSERT INTO " + table_ + " VALUES (3, 'y', 7)");
  ExchangeRow row(
      {{3, 1, 4, 0x2}, {131, 12, 10, MDS_COLOPT_VARYING, SQL_VARCHAR}, {3, 1, 4, 0x2}});
  VerbText select("SELECT ID, V, I FROM " + table_ + " ORDER BY ID");
  row.table()->EdsSrc = select.text;
  SlotQuery qry(con_, row.table());
  ASSERT_EQ(qry.opened, NDS_RET_OK) << qry.fb.NdsTxt;
  for (const char* item : {"COL=2 Adt=131 NULL", "COL=3 Adt=3 NULL"}) {
    EXPECT_EQ(qry.Fetch(), NDS_RET_EDS_DTYPE) << item;
    EXPECT_EQ(ItemOf(qry.fb), item);
  }
  ASSERT_EQ(qry.Fetch(), NDS_RET_OK) << qry.fb.NdsTxt;
  EXPECT_EQ(row.Varying(1), "y");
  EXPECT_EQ(row.Value<int32_t>(2), 7);
}

// A result with fewer or more columns than the row table takes would
// leave columns empty or fill them from others: the open is refused.
TEST_P(SlotExchange, AResultOfAnotherColumnCountIsRefusedAtTheOpen) {
  Sql("CREATE TABLE " + table_ + " (ID INTEGER, V VARCHAR(10), I INTEGER)");
  Sql("INSERT INTO " + table_ + " VALUES (1, 'x', 5)");
  ExchangeRow row(
      {{3, 1, 4, 0x2}, {131, 12, 10, MDS_COLOPT_VARYING, SQL_VARCHAR}, {3, 1, 4, 0x2}});
  for (const auto& [columns, item] :
       {std::pair{"ID, V", "RESULT COLS=2 ROW COLS=3"},
        std::pair{"ID, V, I, I", "RESULT COLS=4 ROW COLS=3"}}) {
    VerbText select("SELECT " + std::string(columns) + " FROM " + table_);
    row.table()->EdsSrc = select.text;
    SlotQuery qry(con_, row.table());
    ASSERT_EQ(qry.prepared, NDS_RET_OK) << qry.fb.NdsTxt;
    EXPECT_EQ(qry.opened, NDS_RET_EDS_DTYPE) << columns;
    EXPECT_EQ(ItemOf(qry.fb), item);
  }
}

// In a row of fixed columns only, DATETIME and SMALLDATETIME still go to
// the server in its byte order and come back in the store's.
TEST_P(SlotExchange, DatesTravelInTheServersByteOrderInARowOfFixedColumns) {
  // Day 197121 at tick 460293 (of distinct bytes, so that their order
  // shows); the SMALLDATETIMEs are day 513 at minute 1027 and day 8996 at
  // minute 1058.
  const std::string kDate("\x01\x02\x03\x00\x05\x06\x07\x00", 8);
  Sql("CREATE TABLE " + table_ + " (ID INTEGER, DT " + BinaryType() + ", SDT " +
      BinaryType() + ")");
  ExchangeRow row({{3, 1, 4, 0x2}, {62, 5, 8}, {63, 5, 4}});
  VerbText insert("INSERT INTO " + table_ + " (ID, DT, SDT) VALUES (?, ?, ?)");
  VerbText select("SELECT ID, DT, SDT FROM " + table_ + " ORDER BY ID");
  row.table()->EdsTar = insert.text;
  row.table()->EdsSrc = select.text;
  {
    SlotStatement stm(con_, row.table());
    ASSERT_EQ(stm.prepared, NDS_RET_OK) << stm.fb.NdsTxt;
    row.PutValue<int32_t>(0, 1);
    row.Put(1, kDate);
    row.Put(2, "\x01\x02\x03\x04");
    ASSERT_EQ(stm.Execute(), NDS_RET_OK) << stm.fb.NdsTxt;
    Commit();
  }
  const std::string where = " FROM " + table_ + " WHERE ID = 1";
  EXPECT_EQ(ReadBytes(dbc_, "SELECT DT" + where), std::string(kDate.rbegin(), kDate.rend()));
  EXPECT_EQ(ReadBytes(dbc_, "SELECT SDT" + where), "\x04\x03\x02\x01");
  Sql("INSERT INTO " + table_ + " VALUES (2, " + BinaryLiteral("0012131400161718") + ", " +
      BinaryLiteral("04222324") + ")");

  SlotQuery qry(con_, row.table());
  ASSERT_EQ(qry.opened, NDS_RET_OK) << qry.fb.NdsTxt;
  ASSERT_EQ(qry.Fetch(), NDS_RET_OK) << qry.fb.NdsTxt;
  EXPECT_EQ(row.Bytes(1, 8), kDate);
  EXPECT_EQ(row.Bytes(2, 4), "\x01\x02\x03\x04");
  ASSERT_EQ(qry.Fetch(), NDS_RET_OK) << qry.fb.NdsTxt;
  EXPECT_EQ(row.Bytes(1, 8), std::string("\x18\x17\x16\x00\x14\x13\x12\x00", 8));
  EXPECT_EQ(row.Bytes(2, 4), "\x24\x23\x22\x04");
}

// VARBINARY values one after the other through one statement, the empty
// one first: each is stored and fetched whole.
TEST_P(SlotExchange, VaryingBinaryValuesOfEveryLengthArriveWhole) {
  Sql("CREATE TABLE " + table_ + " (ID INTEGER, B " + BinaryType() + ")");
  std::string hundred(100, '\0');
  for (std::size_t i = 0; i < hundred.size(); ++i) hundred[i] = static_cast<char>(i * 7 + 1);
  const std::optional<std::string> values[] = {std::string(), hundred,
                                               std::string("\x00\x01", 2), std::nullopt,
                                               std::string("\x05")};
  ExchangeRow row({{3, 1, 4, 0x2}, {126, 11, 100, MDS_COLOPT_VARYING | kNull, SQL_VARBINARY}});
  VerbText insert("INSERT INTO " + table_ + " (ID, B) VALUES (?, ?)");
  VerbText select("SELECT ID, B FROM " + table_ + " ORDER BY ID");
  row.table()->EdsTar = insert.text;
  row.table()->EdsSrc = select.text;
  {
    SlotStatement stm(con_, row.table());
    ASSERT_EQ(stm.prepared, NDS_RET_OK) << stm.fb.NdsTxt;
    int32_t id = 0;
    for (const std::optional<std::string>& value : values) {
      row.Clear();
      row.PutValue<int32_t>(0, ++id);
      row.SetNull(1, !value.has_value());
      if (value) row.PutVarying(1, *value);
      ASSERT_EQ(stm.Execute(), NDS_RET_OK) << id << " " << stm.fb.NdsTxt;
    }
    Commit();
  }
  SlotQuery qry(con_, row.table());
  ASSERT_EQ(qry.opened, NDS_RET_OK) << qry.fb.NdsTxt;
  for (const std::optional<std::string>& value : values) {
    ASSERT_EQ(qry.Fetch(), NDS_RET_OK) << qry.fb.NdsTxt;
    SCOPED_TRACE(row.Value<int32_t>(0));
    EXPECT_EQ(row.IsNull(1), !value.has_value());
    if (value) {
      EXPECT_TRUE(row.Varying(1) == *value) << row.Varying(1).size();
    }
  }
}

// On the server's own numbers (SQLite keeps them as floating point).
class PgSlotExchange : public SlotExchange {};

// A fetched amount with more places than money keeps is cut to four with
// the truncation warning; one beyond money's range is refused, and the
// row keeps nothing of it.
TEST_P(PgSlotExchange, MoneyBeyondItsPlacesIsCutAndBeyondItsRangeRefused) {
  Sql("CREATE TABLE " + table_ + " (ID INTEGER, M NUMERIC(30,6), S NUMERIC(30,6))");
  Sql("INSERT INTO " + table_ + " VALUES (1, 1.234567, -0.000099)");
  Sql("INSERT INTO " + table_ + " VALUES (2, 0, 214748.3648)");
  Sql("INSERT INTO " + table_ + " VALUES (3, 922337203685477.5808, 0)");
  ExchangeRow row({{3, 1, 4, 0x2}, {30, 3, 8, 0, 0, 19, 4}, {31, 3, 4, 0, 0, 10, 4}}, true);
  VerbText select("SELECT ID, M, S FROM " + table_ + " ORDER BY ID");
  row.table()->EdsSrc = select.text;
  SlotQuery qry(con_, row.table());
  ASSERT_EQ(qry.opened, NDS_RET_OK) << qry.fb.NdsTxt;

  ASSERT_EQ(qry.Fetch(), NDS_RET_WARN) << qry.fb.NdsTxt;
  EXPECT_EQ(qry.fb.WCode, NDS_RET_WARN_SDTRUNC);
  EXPECT_EQ(row.Bytes(1, 8), Money(12345));
  EXPECT_EQ(row.Bytes(2, 4), SmallMoney(0));

  for (const char* column : {"3 Adt=31", "2 Adt=30"}) {
    SCOPED_TRACE(column);
    EXPECT_EQ(qry.Fetch(), NDS_RET_EDS_DTYPE);
    EXPECT_EQ(ItemOf(qry.fb), "COL=" + std::string(column) + " OVERFLOW");
    EXPECT_TRUE(row.GuardIntact());
  }
}

const Source kSqlite{"SQLite", kSqliteSource, ""};
const Source kPostgres{"PostgreSQL", kPostgresSource, kPostgresSuperuser};
std::string NameOf(const ::testing::TestParamInfo<Source>& info) { return info.param.name; }

// Decimals come at their column's precision and scale, as the store writes
// them, whatever the driver delivers: digits below the scale are cut with
// the truncation warning, a number beyond the precision is refused.
TEST_P(PgSlotExchange, DecimalsComeAtTheirColumnsPrecisionAndScale) {
  Sql("CREATE TABLE " + table_ + " (ID INTEGER, A NUMERIC(20,5), H NUMERIC(5,-2))");
  Sql("INSERT INTO " + table_ +
      " VALUES (1, 1.5, 12300), (2, -0.05, 0), (3, 1.23456, -9900), (4, 12345678901, 0)");
  ExchangeRow row({{3, 1, 4, 0x2}, {29, 3, 19, kNull, 0, 12, 2}, {29, 3, 19, kNull, 0, 5, -2}});
  VerbText select("SELECT ID, A, H FROM " + table_ + " ORDER BY ID");
  row.table()->EdsSrc = select.text;
  SlotQuery qry(con_, row.table());
  ASSERT_EQ(qry.opened, NDS_RET_OK) << qry.fb.NdsTxt;
  struct Expected {
    int32_t answer;
    std::string a, h;
  };
  const Expected rows[] = {
      {NDS_RET_OK, NumericImage(12, 2, true, 150), NumericImage(5, -2, true, 123)},
      {NDS_RET_OK, NumericImage(12, 2, false, 5), NumericImage(5, -2, true, 0)},
      {NDS_RET_WARN, NumericImage(12, 2, true, 123), NumericImage(5, -2, false, 99)},
  };
  for (const Expected& e : rows) {
    ASSERT_EQ(qry.Fetch(), e.answer) << qry.fb.NdsTxt;
    SCOPED_TRACE(row.Value<int32_t>(0));
    if (e.answer == NDS_RET_WARN) {
      EXPECT_EQ(qry.fb.WCode, NDS_RET_WARN_SDTRUNC);
    }
    EXPECT_EQ(row.Bytes(1, 19), e.a);
    EXPECT_EQ(row.Bytes(2, 19), e.h);
  }
  EXPECT_EQ(qry.Fetch(), NDS_RET_EDS_DTYPE);
  EXPECT_EQ(ItemOf(qry.fb), "COL=2 Adt=29 OVERFLOW");
}

INSTANTIATE_TEST_SUITE_P(Drivers, SlotExchange, ::testing::Values(kSqlite, kPostgres), NameOf);
INSTANTIATE_TEST_SUITE_P(Drivers, PgSlotExchange, ::testing::Values(kPostgres), NameOf);

}  // namespace
}  // namespace nds::testing
