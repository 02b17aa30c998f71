// Key tables through SQLite's ODBC driver and the back end's operations: a
// query's source definition as its own parameters (each open sends the
// elements as they are then), and a prepared statement's target definition
// after the row's columns. Dates go as binary into BLOB columns that keep
// their bytes; decimals, which SQLite's driver cannot take under the driver
// profile, are tested on PostgreSQL.
#include <gtest/gtest.h>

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
// A date as the store holds it, and as the server's column holds it.
const std::string kStoreDate = "\x01\x02\x03\x04\x05\x06\x07\x08";
const std::string kServerDate = "\x08\x07\x06\x05\x04\x03\x02\x01";

std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out = "X'";
  for (unsigned char b : bytes) out += {kDigits[b >> 4], kDigits[b & 15]};
  return out + "'";
}

class SqliteKeyTables : public ExchangeTest {
 protected:
  void SetUp() override {
    ExchangeTest::SetUp();
    Open(kSqliteSource);
    Sql("DROP TABLE IF EXISTS KT");
    Sql("CREATE TABLE KT (ID INTEGER PRIMARY KEY, NAME VARCHAR(20), NNAME NVARCHAR(10), D BLOB)");
    Sql("INSERT INTO KT VALUES (1, 'one', 'eins', " + Hex(kServerDate) +
        "), (2, 'two', 'zwei', X'00'), (3, NULL, NULL, NULL)");
  }
  template <typename Dsc>
  int32_t Op(int32_t (*op)(Dsc*, NDS_FEEDBACK*, uint32_t), Dsc& dsc, uint32_t flags = 0) {
    fb_ = PrivateFeedback();
    return op(&dsc, &fb_, flags);
  }
  // Opens the query, fetches to the end and closes it: the IDs it gave.
  std::vector<int32_t> Run(ExchangeRow& row, SES_QRY_DSC& qry) {
    std::vector<int32_t> ids;
    if (Op(Eds_QryOpen, qry) != NDS_RET_OK) {
      ADD_FAILURE() << "open: " << fb_.RCode << " " << fb_.NdsWrn << " " << fb_.IntTxt;
      return ids;
    }
    while (Op(Eds_QryFetch, qry) == NDS_RET_OK) ids.push_back(row.Value<int32_t>(0));
    EXPECT_EQ(fb_.WCode, NDS_RET_WARN_EOD) << fb_.RCode;
    qry.Head.Flags &= ~NDS_QRY_EOD;
    EXPECT_EQ(Op(Eds_QryClose, qry), NDS_RET_OK);
    return ids;
  }
  static MDS_RRS_TEXT TextOf(std::string& s) {
    return {static_cast<int32_t>(s.size()), s.data()};
  }
};

using Ids = std::vector<int32_t>;

TEST_F(SqliteKeyTables, AQueryTakesItsElementsAsTheyAreAtEachOpen) {
  using Set = std::function<void(KeyDefinition&)>;
  struct Case {
    const char* name;
    std::string where;
    std::vector<ColumnSpec> elements;
    Set first;
    Ids firstIds;
    Set second;
    Ids secondIds;
  };
  const Case kCases[] = {
      {"varying", "NAME = ?", {{131, 12, 20, kVary | kNull, SQL_VARCHAR}},
       [](KeyDefinition& k) { PutVaryingBytes(k.element(0), "two"); }, {2},
       [](KeyDefinition& k) { PutVaryingBytes(k.element(0), "one"); }, {1}},
      {"NULL and not", "COALESCE(?, 3) = ID", {{3, 1, 4, kSigned | kNull}},
       [](KeyDefinition& k) { SetNullBit(k.element(0), true); }, {3},
       [](KeyDefinition& k) {
         SetNullBit(k.element(0), false);
         PutNumber<int32_t>(k.element(0), 1);
       },
       {1}},
      {"national", "NNAME = ?", {{141, 14, 20, kVary, SQL_WVARCHAR}},
       [](KeyDefinition& k) { PutVaryingBytes(k.element(0), Wide("zwei")); }, {2},
       [](KeyDefinition& k) { PutVaryingBytes(k.element(0), Wide("eins")); }, {1}},
      // The date goes in the server's order; the definition keeps the store's.
      {"date", "D = ?", {{62, 5, 8, kNull}},
       [](KeyDefinition& k) { PutBytes(k.element(0), kStoreDate); }, {1},
       [](KeyDefinition& k) { PutBytes(k.element(0), kServerDate); }, {}},
      {"elements numbered in order", "ID > ? AND NAME <> ? ORDER BY ID",
       {{3, 1, 4, kSigned}, {131, 12, 20, kVary, SQL_VARCHAR}},
       [](KeyDefinition& k) {
         PutNumber<int32_t>(k.element(0), 0);
         PutVaryingBytes(k.element(1), "one");
       },
       {2},
       [](KeyDefinition& k) { PutVaryingBytes(k.element(1), "xyz"); }, {1, 2}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A nullable varying NAME: the fix-up runs after each fetch.
    ExchangeRow row({{3, 1, 4, kSigned}, {131, 12, 20, kVary | kNull, SQL_VARCHAR}});
    KeyDefinition key(c.elements);
    row.table()->pSrcParm = key.get();
    std::string select = "SELECT ID, NAME FROM KT WHERE " + c.where;
    row.table()->EdsSrc = TextOf(select);
    ExchangeDescriptors d(ses_, row.table());
    ASSERT_EQ(Op(Eds_QryPrepare, d.qry), NDS_RET_OK) << fb_.NdsWrn;
    EXPECT_NE(d.qry.Head.Flags & sqlserver::kDscKeyParmsBound, 0u);
    c.first(key);
    EXPECT_EQ(Run(row, d.qry), c.firstIds);
    if (c.elements[0].adt == 62) EXPECT_EQ(key.element(0).value[0], 1);  // the store's order
    c.second(key);
    EXPECT_EQ(Run(row, d.qry), c.secondIds);
    EXPECT_EQ(Op(Eds_QryFree, d.qry), NDS_RET_OK);
  }
}

TEST_F(SqliteKeyTables, AQueryWhoseDefinitionHasNoElementsBindsNone) {
  ExchangeRow row({{3, 1, 4, kSigned}});
  KeyDefinition none({});
  row.table()->pSrcParm = none.get();
  std::string select = "SELECT ID FROM KT ORDER BY ID";
  row.table()->EdsSrc = TextOf(select);
  ExchangeDescriptors d(ses_, row.table());
  ASSERT_EQ(Op(Eds_QryPrepare, d.qry), NDS_RET_OK) << fb_.NdsWrn;
  EXPECT_EQ(d.qry.Head.Flags & sqlserver::kDscKeyParmsBound, 0u);
  EXPECT_EQ(Run(row, d.qry), (Ids{1, 2, 3}));
  EXPECT_EQ(Op(Eds_QryFree, d.qry), NDS_RET_OK);
}

int executes = 0;
SQLRETURN CountingExecute(SQLHSTMT stm) {
  ++executes;
  return ::SQLExecute(stm);
}

TEST_F(SqliteKeyTables, AFailedRefreshOfTheKeyStopsTheOpenBeforeItExecutes) {
  ExchangeRow row({{3, 1, 4, kSigned}});
  KeyDefinition key({{3, 1, 4, kSigned | kNull}, {150, 15, 4, MDS_COLOPT_LOB | kNull}});
  MemoryLobList list("abc");
  key.element(1).pLobRead = list.handle();
  row.table()->pSrcParm = key.get();
  std::string select = "SELECT ID FROM KT WHERE ID = ? AND D <> ?";
  row.table()->EdsSrc = TextOf(select);
  ExchangeDescriptors d(ses_, row.table());
  ASSERT_EQ(Op(Eds_QryPrepare, d.qry), NDS_RET_OK) << fb_.NdsWrn;
  ImportSwap swap;
  swap.calls().SQLExecute = &CountingExecute;
  executes = 0;
  list.handle()->state = MDS_LOB_PUT;  // being written
  EXPECT_EQ(Op(Eds_QryOpen, d.qry), NDS_RET_EDS_DTYPE);
  EXPECT_STREQ(fb_.NdsWrn, "COL=2 ADT=150 LOB.STATE_PUT");
  EXPECT_EQ(executes, 0);
  EXPECT_EQ(Op(Eds_QryFree, d.qry), NDS_RET_OK);
}

TEST_F(SqliteKeyTables, AStatementTakesItsKeyElementsAfterTheRowsColumns) {
  // NAME from the row; ID and NNAME from the key table.
  ExchangeRow row({{131, 12, 20, kVary | kNull, SQL_VARCHAR}});
  KeyDefinition key({{3, 1, 4, kSigned}, {141, 14, 20, kVary, SQL_WVARCHAR}});
  row.table()->pTarParm = key.get();
  std::string update = "UPDATE KT SET NAME = ? WHERE ID = ? AND NNAME = ?";
  row.table()->EdsTar = TextOf(update);
  ExchangeDescriptors d(ses_, row.table());
  ASSERT_EQ(Op(Eds_StmPrepare, d.psm), NDS_RET_OK) << fb_.NdsWrn;
  EXPECT_NE(d.psm.Head.Flags & sqlserver::kDscKeyParmsBound, 0u);

  row.PutVarying(0, "deux");
  PutNumber<int32_t>(key.element(0), 2);
  PutVaryingBytes(key.element(1), Wide("zwei"));
  EXPECT_EQ(Op(Eds_StmExecute, d.psm), NDS_RET_OK) << fb_.NdsWrn << " " << fb_.IntTxt;
  EXPECT_EQ(d.psm.Head.RowCount, 1);
  PutVaryingBytes(key.element(1), Wide("eins"));  // no row has both
  EXPECT_EQ(Op(Eds_StmExecute, d.psm), NDS_RET_WARN);
  EXPECT_EQ(fb_.WCode, NDS_RET_WARN_NOTFND);
  row.SetNull(0, true);
  PutNumber<int32_t>(key.element(0), 1);
  EXPECT_EQ(Op(Eds_StmExecute, d.psm), NDS_RET_OK);
  EXPECT_EQ(Op(Eds_StmFree, d.psm), NDS_RET_OK);
  ::SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT);
  EXPECT_EQ(FirstValue(dbc_, "SELECT group_concat(COALESCE(NAME, '-'), ',') FROM "
                             "(SELECT NAME FROM KT ORDER BY ID)"),
            "-,deux,-");
}

TEST_F(SqliteKeyTables, TheAlternateInsertOfAStatementWithKeyElementsTakesTheRowAlone) {
  // A fixed row: only the key element calls for the refresh, and the
  // alternate insert, which has no key, has nothing to refresh.
  ExchangeRow row({{3, 1, 4, kSigned}});
  KeyDefinition key({{131, 12, 20, kVary, SQL_VARCHAR}});
  row.table()->pTarParm = key.get();
  std::string update = "UPDATE KT SET ID = ? WHERE NAME = ?";
  std::string insert = "INSERT INTO KT (ID) VALUES (?)";
  row.table()->EdsTar = TextOf(update);
  row.table()->EdsTarAINS = TextOf(insert);
  ExchangeDescriptors d(ses_, row.table());
  d.psm.Head.Flags = NDS_PSM_HAS_ALT;
  ASSERT_EQ(Op(Eds_StmPrepare, d.psm), NDS_RET_OK) << fb_.NdsWrn;
  row.PutValue<int32_t>(0, 7);
  PutVaryingBytes(key.element(0), "nobody");
  ASSERT_EQ(Op(Eds_StmExecute, d.psm), NDS_RET_WARN);
  EXPECT_EQ(Op(Eds_StmExecuteAlt, d.psm), NDS_RET_OK) << fb_.RCode << " " << fb_.NdsWrn;
  EXPECT_EQ(d.psm.AltRowCount, 1);
  EXPECT_EQ(Op(Eds_StmFree, d.psm), NDS_RET_OK);
  ::SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT);
  EXPECT_EQ(FirstValue(dbc_, "SELECT COUNT(*) FROM KT WHERE ID = 7"), "1");
}

}  // namespace
}  // namespace nds::testing
