// Values through a connection's slots, as a caller of the driver moves
// them, into and out of SQLite's and PostgreSQL's ODBC drivers under the
// generic profile (the nds_pg fixture starts the server): each value
// comes back as the row held it or is refused with a code, and nothing is
// written past its slot.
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
    if (r.money) EXPECT_EQ(row.Bytes(1, 8), Money(*r.money));
    EXPECT_EQ(row.Bytes(2, 4), SmallMoney(r.small));
    EXPECT_TRUE(row.GuardIntact());
  }
  EXPECT_TRUE(qry.AtEnd(qry.Fetch()));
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

INSTANTIATE_TEST_SUITE_P(Drivers, SlotExchange, ::testing::Values(kSqlite, kPostgres), NameOf);
INSTANTIATE_TEST_SUITE_P(Drivers, PgSlotExchange, ::testing::Values(kPostgres), NameOf);

}  // namespace
}  // namespace nds::testing
