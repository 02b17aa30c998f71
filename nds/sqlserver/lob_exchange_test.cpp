// Rows through SQLite's ODBC driver: parameters bound and refreshed,
// LOBs streamed from and fetched into LOB lists, and the failures of that
// exchange through the lists' slots and the import table.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "mds/rowtable/lob_slot.h"
#include "nds/framework/diag_list.h"
#include "nds/sqlserver/operations.h"
#include "nds/testing/exchange_fixture.h"

namespace nds::testing {
namespace {

constexpr uint32_t kNull = MDS_COLOPT_NULLABLE;
constexpr uint32_t kVary = MDS_COLOPT_VARYING;
constexpr uint32_t kLob = MDS_COLOPT_LOB | MDS_COLOPT_NULLABLE;

std::string Text(std::size_t n, char base = 'a') {
  std::string s(n, ' ');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(base + i % 26);
  return s;
}
std::string Binary(std::size_t n) {
  std::string s(n, ' ');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return s;
}
// UTF-16 of an ASCII text, as the store's national LOBs hold it.
std::string Wide(const std::string& ascii) {
  std::string s;
  for (char c : ascii) {
    s.push_back(c);
    s.push_back('\0');
  }
  return s;
}

// A DATETIME as the row holds it (day 197121 at tick 460293, of distinct
// bytes so that their order shows), and as the server holds it.
const std::string kDate("\x01\x02\x03\x00\x05\x06\x07\x00", 8);
const std::string kSentDate("\x00\x07\x06\x05\x00\x03\x02\x01", 8);

// ID, NAME (varying), a column in no text, D (a date), C (CLOB), N (NCLOB),
// B (BLOB): the LOBs after the bound columns, as the texts list them.
std::vector<ColumnSpec> RowColumns() {
  return {{3, 1, 4, 0x2},
          {131, 12, 20, kVary | kNull, SQL_VARCHAR},
          {3, 1, 4, MDS_COLOPT_NO_TEXT},
          {62, 5, 8},
          {146, 15, 4, kLob},
          {148, 15, 4, kLob},
          {150, 15, 4, kLob}};
}

class SqliteExchange : public ExchangeTest {
 protected:
  void SetUp() override {
    ExchangeTest::SetUp();
    Open(kSqliteSource);
    Sql("DROP TABLE IF EXISTS XT");
    Sql("CREATE TABLE XT (ID INTEGER, NAME VARCHAR(20), D BLOB, C TEXT, N TEXT, B BLOB)");
  }
  // Inserts one row of ID `id` with the three LOBs; the answer.
  int32_t Insert(int id, const std::string& clob, const std::string& nclob, const std::string& blob,
                 bool nullLobs = false) {
    ExchangeRow row(RowColumns());
    MemoryLobList c(clob), n(nclob), b(blob);
    row.col(4).pLobRead = c.handle();
    row.col(5).pLobRead = n.handle();
    row.col(6).pLobRead = b.handle();
    row.PutValue<int32_t>(0, id);
    row.PutVarying(1, "name" + std::to_string(id));
    row.PutValue<int32_t>(2, 999);
    row.Put(3, kDate);
    for (int i = 4; i < 7 && nullLobs; ++i) row.SetNull(static_cast<std::size_t>(i), true);
    ExchangeDescriptors d(ses_, row.table());
    SQLHSTMT stm = Prepare("INSERT INTO XT (ID, NAME, D, C, N, B) VALUES (?, ?, ?, ?, ?, ?)");
    d.psmBlock().statement = stm;
    fb_ = PrivateFeedback();
    if (int32_t rc = EdsCli_BindParms(ses_, &d.psm, &fb_, 0)) return rc;
    const int32_t rc = Execute(d.psm, stm);
    // The row as the store wrote it: dates in its own order.
    EXPECT_EQ(row.Bytes(3, 8), kDate);
    return rc;
  }
  std::string Column(const char* column, int id) {
    return ReadBytes(dbc_, std::string("SELECT CAST(") + column +
                               " AS BLOB) FROM XT WHERE ID = " + std::to_string(id));
  }
};

TEST_F(SqliteExchange, LobParametersArriveWholeAtEverySize) {
  // 32,705 and 1 MiB need more than one SQLPutData: with a bare "data at
  // execution" indicator the driver keeps an empty value.
  for (std::size_t size :
       {std::size_t{0}, std::size_t{32704}, std::size_t{32705}, std::size_t{1} << 20}) {
    SCOPED_TRACE(size);
    const int id = static_cast<int>(size);
    const std::string clob = Text(size), blob = Binary(size), ascii = Text(size / 2, 'A');
    ASSERT_EQ(Insert(id, clob, Wide(ascii), blob), NDS_RET_OK) << fb_.NdsWrn << fb_.IntTxt;
    EXPECT_TRUE(Column("C", id) == clob);
    EXPECT_TRUE(Column("N", id) == ascii);  // stored as UTF-8
    EXPECT_TRUE(Column("B", id) == blob);
    EXPECT_EQ(FirstValue(dbc_, "SELECT NAME FROM XT WHERE ID = " + std::to_string(id)),
              "name" + std::to_string(id));
    // The date reversed into the server's order.
    EXPECT_EQ(Column("D", id), kSentDate);
  }
}

// One prepared insert executed row after row, as a return or a transfer
// runs it, its LOBs long and empty in turn: every empty one arrives empty,
// neither NULL nor the bytes of a bound buffer (SQLite's driver stores a
// LOB bound with length 0 after an execution that sent it at execution
// as NULL, and in the execution after that the bound buffer).
TEST_F(SqliteExchange, EmptyLobsBetweenLongOnesArriveEmptyFromOneStatement) {
  ExchangeRow row(RowColumns());
  MemoryLobList c, n, b;
  row.col(4).pLobRead = c.handle();
  row.col(5).pLobRead = n.handle();
  row.col(6).pLobRead = b.handle();
  ExchangeDescriptors d(ses_, row.table());
  SQLHSTMT stm = Prepare("INSERT INTO XT (ID, NAME, D, C, N, B) VALUES (?, ?, ?, ?, ?, ?)");
  d.psmBlock().statement = stm;
  fb_ = PrivateFeedback();
  ASSERT_EQ(EdsCli_BindParms(ses_, &d.psm, &fb_, 0), NDS_RET_OK) << fb_.NdsWrn;
  const std::size_t sizes[] = {40000, 0, 0, 5, 0, 0};
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    const int id = static_cast<int>(i + 1);
    row.PutValue<int32_t>(0, id);
    row.PutVarying(1, "name" + std::to_string(id));
    row.PutValue<int32_t>(2, 999);
    row.Put(3, kDate);
    const std::string values[] = {Text(sizes[i]), Wide(Text(sizes[i], 'A')), Binary(sizes[i])};
    MemoryLobList* lists[] = {&c, &n, &b};
    for (int k = 0; k < 3; ++k) {
      lists[k]->data = values[k];
      lists[k]->handle()->length = static_cast<uint32_t>(values[k].size());
      lists[k]->handle()->state = MDS_LOB_EOL;  // as a fetch leaves it
    }
    ASSERT_EQ(Execute(d.psm, stm), NDS_RET_OK) << "row " << id << ": " << fb_.NdsWrn << fb_.IntTxt;
  }
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    SCOPED_TRACE(i + 1);
    const std::string where = " FROM XT WHERE ID = " + std::to_string(i + 1);
    EXPECT_EQ(FirstValue(dbc_, "SELECT typeof(C) || ' ' || typeof(N) || ' ' || typeof(B)" + where),
              "text text blob");
    EXPECT_TRUE(Column("C", static_cast<int>(i + 1)) == Text(sizes[i]));
    EXPECT_TRUE(Column("N", static_cast<int>(i + 1)) == Text(sizes[i], 'A'));  // stored as UTF-8
    EXPECT_TRUE(Column("B", static_cast<int>(i + 1)) == Binary(sizes[i]));
  }
}

// Counts SQLGetData calls.
int getDataCalls = 0;
int getDataFailAt = -1;
SQLRETURN (*realGetData)(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*);
SQLRETURN CountingGetData(SQLHSTMT s, SQLUSMALLINT n, SQLSMALLINT t, SQLPOINTER v, SQLLEN b,
                          SQLLEN* i) {
  // A loop that never ends (a NULL LOB answers the same on every call)
  // fails instead of hanging.
  if (getDataCalls > 10000) return SQL_ERROR;
  if (getDataCalls++ == getDataFailAt) {
    ::SQLFreeStmt(s, 99);  // leaves a real diagnostic (invalid option)
    return SQL_ERROR;
  }
  return realGetData(s, n, t, v, b, i);
}

class SqliteFetch : public SqliteExchange {
 protected:
  void SetUp() override {
    SqliteExchange::SetUp();
    realGetData = swap_.original().SQLGetData;
    swap_.calls().SQLGetData = &CountingGetData;
    getDataCalls = 0;
    getDataFailAt = -1;
  }
  // Opens the query over row `id` into `row`, whose LOB lists are c, n, b.
  int32_t Open(ExchangeRow& row, ExchangeDescriptors& d, int id) {
    SQLHSTMT stm = Prepare("SELECT ID, NAME, D, C, N, B FROM XT WHERE ID = " + std::to_string(id));
    d.qryBlock().query = stm;
    fb_ = PrivateFeedback();
    if (int32_t rc = EdsCli_BindCols(ses_, &d.qry, &fb_)) return rc;
    return ::SQLExecute(stm) == SQL_SUCCESS ? NDS_RET_OK : NDS_RET_EDS_STMEXEC;
  }
  ImportSwap swap_;
};

TEST_F(SqliteFetch, LobColumnsAreReadIntoTheirListsAtEverySize) {
  for (std::size_t size : {std::size_t{0}, std::size_t{32704}, std::size_t{32705},
                           std::size_t{70000}, std::size_t{1} << 20}) {
    SCOPED_TRACE(size);
    const int id = static_cast<int>(size);
    const std::string clob = Text(size), blob = Binary(size), ascii = Text(size / 2, 'A');
    ASSERT_EQ(Insert(id, clob, Wide(ascii), blob), NDS_RET_OK) << fb_.NdsWrn;

    ExchangeRow row(RowColumns());
    MemoryLobList c, n, b;
    c.handle()->token = 0x111;
    row.col(4).pLobRead = c.handle();
    row.col(5).pLobRead = n.handle();
    row.col(6).pLobRead = b.handle();
    ExchangeDescriptors d(ses_, row.table());
    ASSERT_EQ(Open(row, d, id), NDS_RET_OK);
    EXPECT_NE(d.qry.Head.Flags & sqlserver::kDscFetchFixup, 0u);
    getDataCalls = 0;
    ASSERT_EQ(Fetch(row, d.qry), NDS_RET_OK) << fb_.NdsWrn << fb_.IntTxt;
    EXPECT_EQ(row.Value<int32_t>(0), id);
    EXPECT_EQ(row.Varying(1), "name" + std::to_string(id));
    EXPECT_EQ(row.Value<int32_t>(2), 0);  // in no text: untouched
    // Dates come back in the store's order.
    EXPECT_EQ(row.Bytes(3, 8), kDate);
    EXPECT_TRUE(c.data == clob);
    EXPECT_TRUE(n.data == Wide(ascii));
    EXPECT_TRUE(b.data == blob);
    for (MemoryLobList* list : {&c, &n, &b}) {
      EXPECT_EQ(list->state(), MDS_LOB_EOL);
      for (uint16_t piece : list->pieces) EXPECT_LE(piece, MDS_LOB_SEGMENT);
    }
    EXPECT_EQ(mds::rowtable::LobSlotToken(row.value(4)), 0x111u);
    EXPECT_FALSE(row.IsNull(4));
    if (size == 0) EXPECT_EQ(getDataCalls, 3);  // a LOB ends at its last piece
    if (size == 70000) EXPECT_GE(c.pieces.size(), 3u);
    if (size == (std::size_t{1} << 20)) EXPECT_EQ(b.pieces.size(), 33u);
    EXPECT_EQ(Fetch(row, d.qry), 100);
  }
}

TEST_F(SqliteFetch, ANullLobEndsPurgedWithItsNullBit) {
  ASSERT_EQ(Insert(5, "", "", "", true), NDS_RET_OK) << fb_.NdsWrn;
  ExchangeRow row(RowColumns());
  MemoryLobList c, n, b;
  row.col(4).pLobRead = c.handle();
  row.col(5).pLobRead = n.handle();
  row.col(6).pLobRead = b.handle();
  ExchangeDescriptors d(ses_, row.table());
  ASSERT_EQ(Open(row, d, 5), NDS_RET_OK);
  ASSERT_EQ(Fetch(row, d.qry), NDS_RET_OK);
  for (std::size_t i : {4u, 5u, 6u}) EXPECT_TRUE(row.IsNull(i)) << i;
  for (MemoryLobList* list : {&c, &n, &b}) {
    EXPECT_EQ(list->actions.back(), MDS_LOB_PURGE);
    EXPECT_TRUE(list->data.empty());
  }
  EXPECT_EQ(getDataCalls, 3);  // one call each: NULL ends the column
}

TEST_F(SqliteFetch, ResetBeforeTheNextFetchPurgesAWrittenListAndGoesOnAfterAFailure) {
  ASSERT_EQ(Insert(6, "x", Wide("y"), "z"), NDS_RET_OK);
  ExchangeRow row(RowColumns());
  MemoryLobList c, n, b;
  row.col(4).pLobRead = c.handle();
  row.col(5).pLobRead = n.handle();
  row.col(6).pLobRead = b.handle();
  ExchangeDescriptors d(ses_, row.table());
  ASSERT_EQ(Open(row, d, 6), NDS_RET_OK);
  // Half written; ready (empty, or rewound for a driver target that read
  // it); taken by a stored row: only the last keeps its LOB.
  c.handle()->state = MDS_LOB_PUT;
  b.handle()->state = MDS_LOB_ROW;
  n.controlFailAction = MDS_LOB_PURGE;
  fb_ = PrivateFeedback();
  EXPECT_EQ(EdsCli_LobReset(ses_, &d.qry, &fb_), NDS_RET_QRYRESETLOB);
  EXPECT_EQ(fb_.ICode, 310);
  EXPECT_EQ(c.actions, std::vector<int32_t>{MDS_LOB_PURGE});
  EXPECT_EQ(n.actions, std::vector<int32_t>{MDS_LOB_PURGE});
  EXPECT_EQ(b.actions, std::vector<int32_t>{MDS_LOB_RESET});  // the walk went on
}

// A row table serves one query after another: the first fetch of a query
// finds the LOBs the previous query's last row left in the lists, and
// makes them ready before writing (a list refuses a write while finished).
TEST_F(SqliteFetch, AQuerysFirstFetchMakesReadyTheListsAPreviousQueryLeft) {
  ASSERT_EQ(Insert(8, "new c", Wide("new n"), "new b"), NDS_RET_OK);
  ExchangeRow row(RowColumns());
  MemoryLobList c("old c"), n, b("old b");  // finished, ready, finished
  row.col(4).pLobRead = c.handle();
  row.col(5).pLobRead = n.handle();
  row.col(6).pLobRead = b.handle();
  ExchangeDescriptors d(ses_, row.table());
  ASSERT_EQ(Open(row, d, 8), NDS_RET_OK);
  d.qry.Head.Flags |= NDS_QRY_HAS_LOBS;
  ASSERT_EQ(d.qry.Head.RowCount, 0);
  fb_ = PrivateFeedback();
  ASSERT_EQ(Eds_QryFetch(&d.qry, &fb_, 0), NDS_RET_OK) << fb_.NdsWrn << " " << fb_.IntTxt;
  EXPECT_EQ(c.actions.front(), MDS_LOB_PURGE);
  EXPECT_EQ(b.actions.front(), MDS_LOB_PURGE);
  EXPECT_EQ(c.data, "new c");
  EXPECT_EQ(b.data, "new b");

  // Lists that are all ready are left alone at a first fetch.
  ExchangeRow fresh(RowColumns());
  MemoryLobList c2, n2, b2;
  fresh.col(4).pLobRead = c2.handle();
  fresh.col(5).pLobRead = n2.handle();
  fresh.col(6).pLobRead = b2.handle();
  ExchangeDescriptors d2(ses_, fresh.table());
  ASSERT_EQ(Open(fresh, d2, 8), NDS_RET_OK);
  d2.qry.Head.Flags |= NDS_QRY_HAS_LOBS;
  fb_ = PrivateFeedback();
  ASSERT_EQ(Eds_QryFetch(&d2.qry, &fb_, 0), NDS_RET_OK);
  EXPECT_NE(c2.actions.front(), MDS_LOB_PURGE);
  EXPECT_EQ(c2.data, "new c");
}

TEST_F(SqliteFetch, LobFailuresFailTheFetch) {
  ASSERT_EQ(Insert(7, Text(70000), Wide("n"), "b"), NDS_RET_OK);
  struct Case {
    const char* name;
    int getDataFailAt;
    int writeFailAt;
    int32_t controlFail;
    int32_t answer;
  };
  const Case kCases[] = {
      {"SQLGetData mid-LOB", 1, -1, 0, NDS_RET_EDS_STMEXEC},
      {"write slot", -1, 1, 0, NDS_RET_QRYPUTLOB},
      {"finish", -1, -1, MDS_LOB_FINISH, NDS_RET_QRYRESETLOB},
  };
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.name);
    ExchangeRow row(RowColumns());
    MemoryLobList c, n, b;
    c.writeFailAt = k.writeFailAt;
    c.controlFailAction = k.controlFail;
    row.col(4).pLobRead = c.handle();
    row.col(5).pLobRead = n.handle();
    row.col(6).pLobRead = b.handle();
    ExchangeDescriptors d(ses_, row.table());
    ASSERT_EQ(Open(row, d, 7), NDS_RET_OK);
    Nds_DiagFree(ses_, nullptr);
    getDataCalls = 0;
    getDataFailAt = k.getDataFailAt;
    EXPECT_EQ(Fetch(row, d.qry), k.answer);
    EXPECT_EQ(fb_.RCode, k.answer);
    // The walk ended at the failing column: the next list was only made
    // ready before the fetch (purged: no stored row took what it held).
    EXPECT_EQ(n.actions, std::vector<int32_t>{MDS_LOB_PURGE});
    if (k.getDataFailAt >= 0) {
      EXPECT_EQ(c.actions.back(), MDS_LOB_PURGE);
      const auto diags = SessionDiags(con_);
      ASSERT_FALSE(diags.empty());
      EXPECT_STREQ(diags[0]->pApiName, "SQLGetData");
    } else {
      EXPECT_EQ(fb_.ICode, k.writeFailAt >= 0 ? 311 : 310);
      EXPECT_STREQ(fb_.IntTxt, k.writeFailAt >= 0 ? "write refused" : "control refused");
    }
    getDataFailAt = -1;
    ::SQLFreeStmt(d.qryBlock().query, SQL_CLOSE);
  }
}

// Fails SQLPutData at the given call; counts SQLCancel.
int putDataCalls = 0;
int putDataFailAt = -1;
int cancels = 0;
SQLRETURN (*realPutData)(SQLHSTMT, SQLPOINTER, SQLLEN);
SQLRETURN (*realCancel)(SQLHSTMT);
SQLRETURN FailingPutData(SQLHSTMT s, SQLPOINTER v, SQLLEN n) {
  if (putDataCalls++ == putDataFailAt) {
    ::SQLFreeStmt(s, 99);
    return SQL_ERROR;
  }
  return realPutData(s, v, n);
}
SQLRETURN CountingCancel(SQLHSTMT s) {
  ++cancels;
  return realCancel(s);
}

class SqliteStreaming : public SqliteExchange {
 protected:
  void SetUp() override {
    SqliteExchange::SetUp();
    realPutData = swap_.original().SQLPutData;
    realCancel = swap_.original().SQLCancel;
    swap_.calls().SQLPutData = &FailingPutData;
    swap_.calls().SQLCancel = &CountingCancel;
    putDataCalls = 0;
    putDataFailAt = -1;
    cancels = 0;
  }
  ImportSwap swap_;
};

TEST_F(SqliteStreaming, AFailingLobReadCancelsAndCommitsNothing) {
  struct Case {
    const char* name;
    int readFailAfter;
    int32_t code, warning;
    int32_t controlFail;
    int putDataFailAt;
    int32_t answer;
  };
  const Case kCases[] = {
      {"read fails after 2 pieces", 2, 318, 0, 0, -1, NDS_RET_PSMGETLOB},
      // Another warning than end of data would end the LOB early.
      {"read warns of truncation", 1, MDS_RET_WARN, MDS_RET_WARN_SDTRUNC, 0, -1, NDS_RET_PSMGETLOB},
      // The list's end of data before the LOB's length would store it cut.
      {"read ends short", 2, MDS_RET_WARN, MDS_RET_WARN_EOD, 0, -1, NDS_RET_PSMGETLOB},
      {"rewind after the last piece fails", -1, 0, 0, MDS_LOB_REWIND, -1, NDS_RET_PSMRESETLOB},
      {"SQLPutData fails", -1, 0, 0, 0, 1, NDS_RET_EDS_STMEXEC},
  };
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.name);
    ExchangeRow row({{3, 1, 4}, {146, 15, 4, kLob}});
    MemoryLobList c(Text(100000));
    c.readFailAfter = k.readFailAfter;
    c.readFailCode = k.code;
    c.readFailWarning = k.warning;
    row.col(1).pLobRead = c.handle();
    row.PutValue<int32_t>(0, 1);
    ExchangeDescriptors d(ses_, row.table());
    SQLHSTMT stm = Prepare("INSERT INTO XT (ID, C) VALUES (?, ?)");
    d.psmBlock().statement = stm;
    ASSERT_EQ(EdsCli_BindParms(ses_, &d.psm, &fb_, 0), NDS_RET_OK);
    ASSERT_EQ(EdsCli_ParmRefresh(ses_, &d.psm, &fb_, 0), NDS_RET_OK);
    // The refresh rewound the list; the stream's rewind is the next one.
    c.controlFailAction = k.controlFail;
    cancels = 0;
    putDataCalls = 0;
    putDataFailAt = k.putDataFailAt;
    Nds_DiagFree(ses_, nullptr);
    d.psm.Head.Flags &= ~sqlserver::kDscParmsBound;  // refreshed above
    EXPECT_EQ(Execute(d.psm, stm), k.answer);
    EXPECT_EQ(fb_.RCode, k.answer);
    EXPECT_EQ(cancels, 1);
    if (k.answer == NDS_RET_EDS_STMEXEC) {
      const auto diags = SessionDiags(con_);
      ASSERT_FALSE(diags.empty());
      EXPECT_STREQ(diags[0]->pApiName, "SQLPutData");
    } else {
      EXPECT_EQ(fb_.ICode, k.answer == NDS_RET_PSMGETLOB ? k.code : 310);
    }
    putDataFailAt = -1;
    EXPECT_EQ(CountRows(dbc_, "XT"), 0);
    ::SQLFreeStmt(stm, SQL_CLOSE);
  }
}

TEST_F(SqliteStreaming, APositionedUpdateNamesItsReadFailureAndDoesNotRewind) {
  ASSERT_EQ(Insert(1, "old", "", ""), NDS_RET_OK);
  for (bool fail : {false, true}) {
    SCOPED_TRACE(fail);
    ExchangeRow row({{146, 15, 4, kLob}});
    MemoryLobList c(Text(40000));
    row.col(0).pLobRead = c.handle();
    ExchangeDescriptors d(ses_, row.table());
    SQLHSTMT stm = Prepare("UPDATE XT SET C = ? WHERE ID = 1");
    d.qryBlock().updateStatement = stm;
    ASSERT_EQ(EdsCli_BindParms(ses_, &d.qry, &fb_, sqlserver::kBindQryUpdate), NDS_RET_OK);
    ASSERT_EQ(EdsCli_ParmRefresh(ses_, &d.qry, &fb_, sqlserver::kBindQryUpdate), NDS_RET_OK);
    c.actions.clear();
    c.readFailAfter = fail ? 1 : -1;
    SQLRETURN answer = ::SQLExecute(stm);
    ASSERT_EQ(answer, SQL_NEED_DATA);
    fb_ = PrivateFeedback();
    const cli::LobStream stream{stm, cli::kDiagStatement | cli::kDiagQryUpdate, true};
    const int32_t rc = cli::StreamLobParameters(ses_, &d.qry, stream, &fb_, &answer);
    EXPECT_TRUE(c.actions.empty());  // no rewind
    if (fail) {
      EXPECT_EQ(rc, NDS_RET_PSMGETLOB);
      EXPECT_STREQ(fb_.NdsWrn, "CSR-UPDATE");
      ::SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
      EXPECT_EQ(Column("C", 1), Text(40000));
    } else {
      EXPECT_EQ(rc, NDS_RET_OK);
      EXPECT_TRUE(SQL_SUCCEEDED(answer));
      ::SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT);
      EXPECT_EQ(Column("C", 1), Text(40000));
    }
  }
}

TEST_F(SqliteFetch, CharacterColumnsAtTheirMaximumLengthsPassBothWays) {
  Sql("DROP TABLE IF EXISTS CT");
  Sql("CREATE TABLE CT (V VARCHAR(20), F CHAR(10), NF NCHAR(10), NV NVARCHAR(20), I INTEGER)");
  // V, F, NF (fixed national), NV (varying national), then a non-zero
  // column the drivers fill after the terminators of the others.
  const std::vector<ColumnSpec> columns = {{131, 12, 20, kVary, SQL_VARCHAR},
                                           {112, 8, 10},
                                           {122, 10, 20, 0, SQL_WCHAR},
                                           {142, 14, 40, kVary | kNull},
                                           {3, 1, 4, 0x2}};
  const std::string v = Text(20), f = Text(10, 'K'), nf = Wide(Text(10, 'M')),
                    nv = Wide(Text(20, 'P'));
  {
    ExchangeRow row(columns);
    row.PutVarying(0, v);
    row.Put(1, f);
    row.Put(2, nf);
    row.PutVarying(3, nv);
    row.PutValue<int32_t>(4, -5);
    ExchangeDescriptors d(ses_, row.table());
    SQLHSTMT stm = Prepare("INSERT INTO CT VALUES (?, ?, ?, ?, ?)");
    d.psmBlock().statement = stm;
    ASSERT_EQ(EdsCli_BindParms(ses_, &d.psm, &fb_, 0), NDS_RET_OK);
    ASSERT_EQ(Execute(d.psm, stm), NDS_RET_OK) << fb_.NdsWrn;
  }
  // A value longer than its column (SQLite keeps it) is cut in the prefix,
  // with the warning naming the column.
  Sql("INSERT INTO CT VALUES ('" + Text(25) + "', 'x', 'y', 'z', 1)");
  ExchangeRow row(columns);
  ExchangeDescriptors d(ses_, row.table());
  SQLHSTMT stm = Prepare("SELECT V, F, NF, NV, I FROM CT ORDER BY I");
  d.qryBlock().query = stm;
  ASSERT_EQ(EdsCli_BindCols(ses_, &d.qry, &fb_), NDS_RET_OK);
  ASSERT_TRUE(SQL_SUCCEEDED(::SQLExecute(stm)));
  ASSERT_EQ(Fetch(row, d.qry), NDS_RET_OK) << fb_.NdsWrn;
  EXPECT_EQ(row.Varying(0), v);
  EXPECT_EQ(row.Bytes(1, 10), f);
  EXPECT_EQ(row.Bytes(2, 20), nf);
  EXPECT_EQ(row.Varying(3), nv);
  EXPECT_EQ(row.Value<int32_t>(4), -5);
  ASSERT_EQ(Fetch(row, d.qry), NDS_RET_WARN) << fb_.NdsWrn;
  EXPECT_EQ(fb_.WCode, NDS_RET_WARN_SDTRUNC);
  EXPECT_STREQ(fb_.NdsWrn, "COL=1 VARCHAR cut");
  EXPECT_EQ(row.Varying(0), Text(20));
}

// Profile off: decimals go as the row image's 19 bytes, as SQL Server's
// driver takes them; SQLite's test columns are BLOBs that keep them.
class SqliteStrictExchange : public ExchangeTest {
 protected:
  void SetUp() override {
    Attach(/*strict=*/true);
    Open(kSqliteSource);
    Sql("DROP TABLE IF EXISTS AT");
    Sql("CREATE TABLE AT (T TINYINT, S SMALLINT, I INTEGER, G BIGINT, R REAL, F DOUBLE, "
        "X BIT, DEC BLOB, MNY BLOB, SD BLOB, BIN BLOB, VB BLOB, FC CHAR(6), NC NCHAR(4), "
        "NV NVARCHAR(5), V136 VARCHAR(7))");
  }
};

TEST_F(SqliteStrictExchange, EveryTypeTheDriverHasPassesBothWaysUnchanged) {
  const std::vector<ColumnSpec> columns = {{1, 1, 1},
                                           {2, 1, 2, 0x2},
                                           {3, 1, 4, 0x2},
                                           {4, 1, 8},
                                           {11, 2, 4},
                                           {12, 2, 8},
                                           {51, 4, 1},
                                           {29, 3, 19, 0, 0, 12, 3},
                                           {30, 3, 19},
                                           {63, 5, 4, kNull},
                                           {106, 7, 6},
                                           {126, 11, 9, kVary, SQL_VARBINARY},
                                           {111, 8, 6, 0, SQL_CHAR},
                                           {121, 10, 8, 0, SQL_WCHAR},
                                           {141, 14, 10, kVary, SQL_WVARCHAR},
                                           {136, 13, 7, kVary, SQL_VARCHAR}};
  ExchangeRow in(columns);
  in.PutValue<uint8_t>(0, 250);
  in.PutValue<int16_t>(1, -12345);
  in.PutValue<int32_t>(2, -2000000000);
  in.PutValue<int64_t>(3, 9000000000000000000LL);
  in.PutValue<float>(4, 1.5f);
  in.PutValue<double>(5, -2.25);
  in.PutValue<uint8_t>(6, 1);
  const std::string dec("\x0c\x03\x01\x15\xcd\x5b\x07\0\0\0\0\0\0\0\0\0\0\0\0", 19);
  in.Put(7, dec);
  in.Put(8,
         std::string("\x13\x04\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10",
                     19));
  in.Put(9, "\x01\x02\x03\x04");
  in.Put(10, std::string("\x00\xff\x10\x20\x30\x40", 6));
  in.PutVarying(11, std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08", 9));
  in.Put(12, "ABCDEF");
  in.Put(13, Wide("wxyz"));
  in.PutVarying(14, Wide("hello"));
  in.PutVarying(15, "seven77");
  {
    ExchangeDescriptors d(ses_, in.table());
    SQLHSTMT stm =
        Prepare("INSERT INTO AT VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    d.psmBlock().statement = stm;
    ASSERT_EQ(EdsCli_BindParms(ses_, &d.psm, &fb_, 0), NDS_RET_OK) << fb_.NdsWrn;
    ASSERT_EQ(Execute(d.psm, stm), NDS_RET_OK) << fb_.NdsWrn << " " << fb_.IntTxt;
  }
  EXPECT_EQ(ReadBytes(dbc_, "SELECT DEC FROM AT"), dec);

  ExchangeRow out(columns);
  ExchangeDescriptors d(ses_, out.table());
  SQLHSTMT stm = Prepare("SELECT * FROM AT");
  d.qryBlock().query = stm;
  ASSERT_EQ(EdsCli_BindCols(ses_, &d.qry, &fb_), NDS_RET_OK) << fb_.NdsWrn;
  ASSERT_TRUE(SQL_SUCCEEDED(::SQLExecute(stm)));
  ASSERT_EQ(Fetch(out, d.qry), NDS_RET_OK) << fb_.NdsWrn;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const std::size_t n = columns[i].length + ((columns[i].options & kVary) != 0 ? 2 : 0);
    EXPECT_EQ(out.Bytes(i, n), in.Bytes(i, n)) << "column " << i;
  }
  EXPECT_FALSE(out.IsNull(9));
}

// Profile off too, a date of another length than its column's, or outside
// its type's range, fails the fetch; one in range arrives in the store's
// byte order.
TEST_F(SqliteStrictExchange, ADateOfAnotherLengthOrOutsideItsRangeFailsTheFetch) {
  const std::string table = ScratchTable("dates");
  const struct {
    uint8_t adt;
    const char* sentHex;
    const char* refusal;  // the item's reason, or none
  } kCases[] = {
      {62, "00000000ffff2e46", nullptr},  // 1753-01-01 00:00
      {62, "0102030405", "LENGTH"},
      {62, "010203040506070809", "LENGTH"},
      {62, "018b81ffffff2e45", "DATE_RANGE"},  // 1752-12-31 23:59:59.997
      {63, "059fffff", nullptr},               // 2079-06-06 23:59
      {63, "010203", "LENGTH"},
      {63, "05a0ffff", "DATE_RANGE"},  // 2079-06-07 00:00
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.sentHex);
    Sql("DROP TABLE IF EXISTS " + table);
    Sql("CREATE TABLE " + table + " (D BLOB)");
    Sql("INSERT INTO " + table + " VALUES (X'" + std::string(c.sentHex) + "')");
    const uint16_t length = c.adt == 62 ? 8 : 4;
    ExchangeRow row({{c.adt, 5, length}});
    ExchangeDescriptors d(ses_, row.table());
    SQLHSTMT stm = Prepare("SELECT D FROM " + table);
    d.qryBlock().query = stm;
    ASSERT_EQ(EdsCli_BindCols(ses_, &d.qry, &fb_), NDS_RET_OK) << fb_.NdsWrn;
    ASSERT_TRUE(SQL_SUCCEEDED(::SQLExecute(stm)));
    if (c.refusal == nullptr) {
      ASSERT_EQ(Fetch(row, d.qry), NDS_RET_OK) << fb_.NdsWrn;
      std::string image = ReadBytes(dbc_, "SELECT D FROM " + table);
      std::reverse(image.begin(), image.end());
      EXPECT_EQ(row.Bytes(0, length), image);
    } else {
      EXPECT_EQ(Fetch(row, d.qry), NDS_RET_EDS_DTYPE);
      EXPECT_EQ(ItemOf(fb_), "COL=1 Adt=" + std::to_string(c.adt) + " " + c.refusal);
    }
    ::SQLFreeStmt(stm, SQL_CLOSE);
    ::SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT);
  }
}

TEST_F(SqliteFetch, ACharacterColumnAtTheRowsEndIsFetchedWithoutPassingIt) {
  Sql("DROP TABLE IF EXISTS ET");
  Sql("CREATE TABLE ET (I INTEGER, V VARCHAR(8), NF NCHAR(4))");
  Sql("INSERT INTO ET VALUES (1, 'abcdefgh', 'wxyz')");
  Sql("INSERT INTO ET VALUES (2, 'ab', NULL)");
  for (bool national : {false, true}) {
    SCOPED_TRACE(national);
    // The last value ends the row buffer: its terminator has no room.
    std::vector<ColumnSpec> columns = {{3, 1, 4, 0x2}};
    columns.push_back(national ? ColumnSpec{121, 10, 8, kNull, SQL_WCHAR}
                               : ColumnSpec{131, 12, 8, kVary, SQL_VARCHAR});
    ExchangeRow row(columns, /*tightEnd=*/true);
    ExchangeDescriptors d(ses_, row.table());
    SQLHSTMT stm =
        Prepare(std::string("SELECT I, ") + (national ? "NF" : "V") + " FROM ET ORDER BY I");
    d.qryBlock().query = stm;
    ASSERT_EQ(EdsCli_BindCols(ses_, &d.qry, &fb_), NDS_RET_OK);
    EXPECT_NE(d.qryBlock().columnBuffers, nullptr);
    EXPECT_NE(d.qry.Head.Flags & sqlserver::kDscFetchFixup, 0u);
    ASSERT_TRUE(SQL_SUCCEEDED(::SQLExecute(stm)));
    ASSERT_EQ(Fetch(row, d.qry), NDS_RET_OK) << fb_.NdsWrn;
    EXPECT_TRUE(row.GuardIntact());
    if (national) {
      EXPECT_EQ(row.Bytes(1, 8), Wide("wxyz"));
    } else {
      EXPECT_EQ(row.Varying(1), "abcdefgh");
    }
    ASSERT_EQ(Fetch(row, d.qry), NDS_RET_OK) << fb_.NdsWrn;
    if (national) {
      EXPECT_TRUE(row.IsNull(1));
    } else {
      EXPECT_EQ(row.Varying(1), "ab");
    }
    EXPECT_TRUE(row.GuardIntact());
  }
}

}  // namespace
}  // namespace nds::testing
