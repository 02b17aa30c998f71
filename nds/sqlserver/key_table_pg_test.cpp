// Key tables through PostgreSQL's ODBC driver (the nds_pg fixture starts
// the server), where parameters are typed: a query's decimal, national and
// NULL elements as the server compares them, and a positioned update of a
// query whose key elements alone call for the refresh.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "nds/sqlserver/operations.h"
#include "nds/testing/exchange_fixture.h"
#include "nds/testing/key_definition.h"

namespace nds::testing {
namespace {

constexpr uint32_t kNull = MDS_COLOPT_NULLABLE;
constexpr uint32_t kVary = MDS_COLOPT_VARYING;
constexpr uint32_t kSigned = 0x2;

std::string Wide(const std::string& ascii) {
  std::string s;
  for (char c : ascii) s += std::string{c, '\0'};
  return s;
}
// The row image's decimal: precision, scale, sign (1 positive), magnitude.
std::string Decimal(bool positive, uint64_t magnitude) {
  std::string s(19, '\0');
  s[0] = 12;
  s[1] = 3;
  s[2] = positive ? 1 : 0;
  std::memcpy(s.data() + 3, &magnitude, sizeof magnitude);
  return s;
}

class PgKeyTables : public ExchangeTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(PostgresPort().has_value()) << "the nds_pg fixture wrote no port";
    ExchangeTest::SetUp();
    Open(kPostgresSource, kPostgresSuperuser);
    table_ = ScratchTable("xkey");
    Sql("CREATE TABLE " + table_ + " (ID INTEGER, NAME VARCHAR(20), AMOUNT NUMERIC(12,3))");
    Sql("INSERT INTO " + table_ +
        " VALUES (1, 'eins', 1.5), (2, 'zwei', -0.05), (3, NULL, NULL)");
  }
  int32_t Op(int32_t (*op)(SES_QRY_DSC*, NDS_FEEDBACK*, uint32_t), SES_QRY_DSC& qry,
             uint32_t flags = 0) {
    fb_ = PrivateFeedback();
    return op(&qry, &fb_, flags);
  }
  static MDS_RRS_TEXT TextOf(std::string& s) {
    return {static_cast<int32_t>(s.size()), s.data()};
  }
  std::string table_;
};

TEST_F(PgKeyTables, TypedElementsSelectTheirRows) {
  struct Case {
    const char* name;
    std::string where;
    std::vector<ColumnSpec> elements;
    std::function<void(KeyDefinition&)> set;
    std::vector<int32_t> ids;
  };
  const Case kCases[] = {
      {"decimal", "AMOUNT = ?", {{29, 3, 19, 0, 0, 12, 3}},
       [](KeyDefinition& k) { PutBytes(k.element(0), Decimal(false, 50)); }, {2}},
      {"national", "NAME = ?", {{141, 14, 20, kVary, SQL_WVARCHAR}},
       [](KeyDefinition& k) { PutVaryingBytes(k.element(0), Wide("eins")); }, {1}},
      {"NULL", "COALESCE(?, 3) = ID", {{3, 1, 4, kSigned | kNull}},
       [](KeyDefinition& k) { SetNullBit(k.element(0), true); }, {3}},
      {"several", "ID >= ? AND AMOUNT < ? ORDER BY ID",
       {{3, 1, 4, kSigned}, {29, 3, 19, kNull, 0, 12, 3}},
       [](KeyDefinition& k) {
         PutNumber<int32_t>(k.element(0), 1);
         PutBytes(k.element(1), Decimal(true, 2000));
       },
       {1, 2}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ExchangeRow row({{3, 1, 4, kSigned}});
    KeyDefinition key(c.elements);
    row.table()->pSrcParm = key.get();
    std::string select = "SELECT ID FROM " + table_ + " WHERE " + c.where;
    row.table()->EdsSrc = TextOf(select);
    ExchangeDescriptors d(ses_, row.table());
    ASSERT_EQ(Op(Eds_QryPrepare, d.qry), NDS_RET_OK) << fb_.NdsWrn;
    c.set(key);
    ASSERT_EQ(Op(Eds_QryOpen, d.qry), NDS_RET_OK) << fb_.NdsWrn;
    std::vector<int32_t> ids;
    while (Op(Eds_QryFetch, d.qry) == NDS_RET_OK) ids.push_back(row.Value<int32_t>(0));
    EXPECT_EQ(fb_.WCode, NDS_RET_WARN_EOD) << fb_.RCode;
    EXPECT_EQ(ids, c.ids);
    EXPECT_EQ(Op(Eds_QryClose, d.qry), NDS_RET_OK);
    ::SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT);
    EXPECT_EQ(Op(Eds_QryFree, d.qry), NDS_RET_OK);
  }
}

// A verb text with the cursor-name room behind it, as the store lays it out.
struct Text {
  explicit Text(const std::string& s) : buffer(s.size() + MDS_RRS_CURSOR_NAME_ROOM + 1, '\0') {
    std::memcpy(buffer.data(), s.data(), s.size());
    text.len = static_cast<int32_t>(s.size());
    text.text = buffer.data();
  }
  char* slot() { return buffer.data() + text.len; }
  std::vector<char> buffer;
  MDS_RRS_TEXT text{};
};

TEST_F(PgKeyTables, APositionedUpdateOfAQueryWithKeyElementsUpdatesTheCurrentRow) {
  // The row is fixed: the key element alone sets the refresh flag, which
  // the update statement, with nothing to refresh, must not act on.
  ExchangeRow row({{3, 1, 4, kSigned}});
  KeyDefinition key({{131, 12, 20, kVary | kNull, SQL_VARCHAR}});
  MDS_RRS_TBL* table = row.table();
  table->pSrcParm = key.get();
  Text select("SELECT ID FROM " + table_ + " WHERE NAME = ?");
  Text update("UPDATE " + table_ + " SET ID = ? WHERE CURRENT OF ");
  table->EdsSrc = select.text;
  table->EdsSrcPUPD = update.text;
  table->EdsSrcPUPDCursor = update.slot();
  ExchangeDescriptors d(ses_, table);
  d.qry.Head.Flags = NDS_QRY_UPDATE;
  ASSERT_EQ(Op(Eds_QryPrepare, d.qry, NDS_QRY_UPDATE), NDS_RET_OK) << fb_.NdsWrn;
  PutVaryingBytes(key.element(0), "zwei");
  ASSERT_EQ(Op(Eds_QryOpen, d.qry), NDS_RET_OK) << fb_.NdsWrn << " " << fb_.NdsTxt;
  d.qry.Head.Flags |= NDS_QRY_OPEN;
  ASSERT_EQ(Op(Eds_QryFetch, d.qry), NDS_RET_OK) << fb_.NdsWrn;
  ASSERT_EQ(row.Value<int32_t>(0), 2);
  row.PutValue<int32_t>(0, 20);
  EXPECT_EQ(Op(Eds_QryUpdate, d.qry), NDS_RET_OK) << fb_.RCode << " " << fb_.NdsWrn;
  EXPECT_EQ(Op(Eds_QryClose, d.qry), NDS_RET_OK);
  d.qry.Head.Flags &= ~(NDS_QRY_OPEN | NDS_QRY_EOD);
  ASSERT_TRUE(SQL_SUCCEEDED(::SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT)));
  EXPECT_EQ(Op(Eds_QryFree, d.qry), NDS_RET_OK);
  EXPECT_EQ(FirstValue(dbc_, "SELECT NAME FROM " + table_ + " WHERE ID = 20"), "zwei");
}

}  // namespace
}  // namespace nds::testing
