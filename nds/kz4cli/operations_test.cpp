// The KZ4 CLI back end's statement and query operations on the stand-in
// client: values moved in place both ways, what each execution answers,
// the alternate insert, and the failures that must stop an execution.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "nds/kz4cli/testing/operations_fixture.h"

namespace nds::kz4cli::testing {
namespace {

constexpr uint32_t kNull = MDS_COLOPT_NULLABLE;
constexpr uint32_t kVary = MDS_COLOPT_VARYING;
constexpr uint32_t kKey = MDS_COLOPT_KEY;

// ID INTEGER, S SMALLINT, B BIGINT, D DOUBLE, AMT DECIMAL(7,2), C CHAR(10),
// V VARCHAR(20) nullable.
std::vector<ColumnSpec> MixedColumns() {
  return {{3, MDS_CAT_INTEGER, 4, kKey},
          {2, MDS_CAT_INTEGER, 2},
          {4, MDS_CAT_INTEGER, 8},
          {12, MDS_CAT_FLOAT, 8},
          {22, MDS_CAT_DECIMAL, 9, 0, 0, 7, 2},
          {111, MDS_CAT_CHAR, 10},
          {131, MDS_CAT_VARCHAR, 20, kVary | kNull, 12}};
}
constexpr const char* kMixedTable =
    "create table m (id integer primary key, s smallint, b bigint, d double, "
    "amt decimal(7,2), c char(10), v varchar(20))";

class Kz4Operations : public Kz4Exchange {};

void PutMixed(ExchangeRow& row, int32_t id, const char* amount, const char* v) {
  row.PutValue<int32_t>(0, id);
  row.PutValue<int16_t>(1, static_cast<int16_t>(-id));
  row.PutValue<int64_t>(2, int64_t{id} << 40);
  row.PutValue<double>(3, id + 0.25);
  row.Put(4, amount);
  row.Put(5, "abc       ");
  row.SetNull(6, v == nullptr);
  row.PutVarying(6, v == nullptr ? "" : v);
}

TEST_F(Kz4Operations, RowsGoInAndComeBackInPlaceWithTheirFixUps) {
  ASSERT_EQ(Command(kMixedTable), NDS_RET_OK) << fb_.NdsTxt;
  ExchangeRow row(MixedColumns());
  MDS_RRS_TBL* table = row.table();
  table->tarOper = MDS_RRS_OPER_INSERT;
  VerbText insert("insert into m values (?, ?, ?, ?, ?, ?, ?)");
  table->EdsTar = insert.text;
  Descriptors d(ses_, table);
  ASSERT_EQ(Op(Eds_StmPrepare, d.psm), NDS_RET_OK) << fb_.NdsTxt << fb_.NdsWrn;
  EXPECT_EQ(d.psmBlock().FMTID, 0x2711000Cu);
  EXPECT_NE(d.psm.Head.Flags & kDscParmsBound, 0u);
  const struct {
    int32_t id;
    const char* amount;
    const char* v;
  } rows[] = {{1, "+00012.50", "one"}, {2, "-00003.00", nullptr}, {3, "+00000.00", ""}};
  for (const auto& r : rows) {
    PutMixed(row, r.id, r.amount, r.v);
    ASSERT_EQ(Op(Eds_StmExecute, d.psm), NDS_RET_OK) << fb_.NdsTxt;
  }
  // Without the framework's flag 0x1000 each execution counts one row.
  EXPECT_EQ(d.psm.Head.RowCount, 3);
  Commit();
  // Each row's text made inside the subquery: a reader without the
  // client's collation does not select its DECIMAL column through one.
  EXPECT_EQ(Read("select group_concat(r, ' ') from (select id || ':' || s || ':' || b || ':' || "
                 "d || ':' || amt || ':' || c || ':' || coalesce(v, 'null') as r from m "
                 "order by id)"),
            "1:-1:1099511627776:1.25:12.5:abc       :one "
            "2:-2:2199023255552:2.25:-3:abc       :null "
            "3:-3:3298534883328:3.25:0:abc       :");
  EXPECT_EQ(Op(Eds_StmFree, d.psm), NDS_RET_OK);

  VerbText select("select id, s, b, d, amt, c, v from m order by id");
  table->EdsSrc = select.text;
  ASSERT_EQ(Op(Eds_QryPrepare, d.qry), NDS_RET_OK) << fb_.NdsTxt << fb_.NdsWrn;
  EXPECT_EQ(d.qryBlock().FMTID, 0x29110024u);
  ASSERT_EQ(Op(Eds_QryOpen, d.qry), NDS_RET_OK) << fb_.NdsTxt;
  d.qry.Head.Flags |= NDS_QRY_OPEN;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.id);
    ASSERT_EQ(Op(Eds_QryFetch, d.qry), NDS_RET_OK) << fb_.NdsTxt << fb_.NdsWrn;
    EXPECT_EQ(row.Value<int32_t>(0), r.id);
    EXPECT_EQ(row.Value<int16_t>(1), -r.id);
    EXPECT_EQ(row.Value<int64_t>(2), int64_t{r.id} << 40);
    EXPECT_EQ(row.Value<double>(3), r.id + 0.25);
    EXPECT_EQ(row.Bytes(4, 9), r.amount);
    EXPECT_EQ(row.Bytes(5, 10), "abc       ");
    EXPECT_EQ(row.IsNull(6), r.v == nullptr);
    if (r.v != nullptr) {
      EXPECT_EQ(row.Varying(6), r.v);
    }
  }
  EXPECT_EQ(Op(Eds_QryFetch, d.qry), NDS_RET_WARN);
  EXPECT_EQ(fb_.WCode, NDS_RET_WARN_EOD);
  EXPECT_EQ(d.qry.Head.RowCount, 3);
  EXPECT_EQ(Op(Eds_QryClose, d.qry), NDS_RET_OK);
  EXPECT_EQ(Op(Eds_QryFree, d.qry), NDS_RET_OK);
}

// REAL, DATE, TIME and TIMESTAMP(9) go in through parameters and come
// back through bound columns field for field; NULL in each reads back as
// NULL.
TEST_F(Kz4Operations, CalendarValuesAndRealsGoInAndComeBackInPlace) {
  ASSERT_EQ(Command("create table k (id integer primary key, r real, d date, t time, "
                    "s timestamp(9))"),
            NDS_RET_OK)
      << fb_.NdsTxt;
  ExchangeRow row({{3, MDS_CAT_INTEGER, 4, kKey},
                   {11, MDS_CAT_FLOAT, 4, kNull},
                   {66, MDS_CAT_DATETIME, sizeof(SQL_DATE_STRUCT), kNull},
                   {67, MDS_CAT_DATETIME, sizeof(SQL_TIME_STRUCT), kNull},
                   {68, MDS_CAT_DATETIME, sizeof(SQL_TIMESTAMP_STRUCT), kNull}});
  MDS_RRS_TBL* table = row.table();
  table->tarOper = MDS_RRS_OPER_INSERT;
  VerbText insert("insert into k values (?, ?, ?, ?, ?)");
  table->EdsTar = insert.text;
  Descriptors d(ses_, table);
  ASSERT_EQ(Op(Eds_StmPrepare, d.psm), NDS_RET_OK) << fb_.NdsTxt << fb_.NdsWrn;
  const struct {
    int32_t id;
    float real;
    SQL_DATE_STRUCT date;
    SQL_TIME_STRUCT time;
    SQL_TIMESTAMP_STRUCT stamp;
    bool null;
  } rows[] = {
      {1, -1.5f, {1, 1, 1}, {0, 0, 0}, {9999, 12, 31, 23, 59, 59, 999999000}, false},
      {2, 3.4028235e38f, {2024, 2, 29}, {23, 59, 59}, {2000, 2, 29, 0, 0, 0, 123456789}, false},
      {3, 0, {}, {}, {}, true},
  };
  const auto bytes = [](const auto& v) {
    return std::string_view(reinterpret_cast<const char*>(&v), sizeof v);
  };
  for (const auto& r : rows) {
    row.PutValue<int32_t>(0, r.id);
    row.PutValue<float>(1, r.real);
    row.Put(2, bytes(r.date));
    row.Put(3, bytes(r.time));
    row.Put(4, bytes(r.stamp));
    for (std::size_t i = 1; i <= 4; ++i) row.SetNull(i, r.null);
    ASSERT_EQ(Op(Eds_StmExecute, d.psm), NDS_RET_OK) << fb_.NdsTxt;
  }
  Commit();
  EXPECT_EQ(Read("select group_concat(id || ':' || coalesce(d, 'null') || ':' || "
                 "coalesce(t, 'null') || ':' || coalesce(s, 'null'), ' ') from "
                 "(select * from k order by id)"),
            "1:0001-01-01:00:00:00:9999-12-31 23:59:59.999999000 "
            "2:2024-02-29:23:59:59:2000-02-29 00:00:00.123456789 "
            "3:null:null:null");
  EXPECT_EQ(Op(Eds_StmFree, d.psm), NDS_RET_OK);

  VerbText select("select id, r, d, t, s from k order by id");
  table->EdsSrc = select.text;
  ASSERT_EQ(Op(Eds_QryPrepare, d.qry), NDS_RET_OK) << fb_.NdsTxt << fb_.NdsWrn;
  ASSERT_EQ(Op(Eds_QryOpen, d.qry), NDS_RET_OK) << fb_.NdsTxt;
  d.qry.Head.Flags |= NDS_QRY_OPEN;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.id);
    row.Clear();
    ASSERT_EQ(Op(Eds_QryFetch, d.qry), NDS_RET_OK) << fb_.NdsTxt << fb_.NdsWrn;
    EXPECT_EQ(row.Value<int32_t>(0), r.id);
    for (std::size_t i = 1; i <= 4; ++i) EXPECT_EQ(row.IsNull(i), r.null);
    if (r.null) continue;
    EXPECT_EQ(row.Value<float>(1), r.real);
    EXPECT_EQ(row.Bytes(2, sizeof r.date), bytes(r.date));
    EXPECT_EQ(row.Bytes(3, sizeof r.time), bytes(r.time));
    EXPECT_EQ(row.Bytes(4, sizeof r.stamp), bytes(r.stamp));
  }
  EXPECT_EQ(Op(Eds_QryFetch, d.qry), NDS_RET_WARN);
  EXPECT_EQ(Op(Eds_QryClose, d.qry), NDS_RET_OK);
  EXPECT_EQ(Op(Eds_QryFree, d.qry), NDS_RET_OK);
}

// SQLExecute's answers other than success, "no row" and failure.
SQLRETURN answer = SQL_SUCCESS;
int executes = 0;
SQLRETURN Answers(SQLHSTMT) {
  ++executes;
  return answer;
}
SQLRETURN CountingExecute(SQLHSTMT stm) {
  ++executes;
  return ::kzs_SQLExecute(stm);
}

TEST_F(Kz4Operations, AnExecutionAnswersWhatTheClientAnsweredAndCountsOnlyRows) {
  ASSERT_EQ(Command(kMixedTable), NDS_RET_OK) << fb_.NdsTxt;
  ExchangeRow row(MixedColumns());
  row.table()->tarOper = MDS_RRS_OPER_INSERT;
  VerbText insert("insert into m values (?, ?, ?, ?, ?, ?, ?)");
  row.table()->EdsTar = insert.text;
  Descriptors d(ses_, row.table());
  ASSERT_EQ(Op(Eds_StmPrepare, d.psm), NDS_RET_OK) << fb_.NdsTxt;
  PutMixed(row, 1, "+00001.00", "x");
  ASSERT_EQ(Op(Eds_StmExecute, d.psm), NDS_RET_OK);
  // The same key again: the client's -803 is a duplicate, not a failure.
  ASSERT_EQ(Op(Eds_StmExecute, d.psm), NDS_RET_EDS_PKDUP) << fb_.NdsTxt;
  EXPECT_EQ(fb_.ICode, -803);
  EXPECT_EQ(d.psm.Head.RowCount, 1);

  const struct {
    SQLRETURN client;
    int32_t code;
    int32_t warning;
    int32_t rows;
  } cases[] = {
      {SQL_INVALID_HANDLE, NDS_RET_EDS_STMEXEC, 0, 1},
      {SQL_STILL_EXECUTING, NDS_RET_EDS_STMEXEC, 0, 1},
      {SQL_NO_DATA, NDS_RET_WARN, NDS_RET_WARN_NOTFND, 1},
      {SQL_SUCCESS_WITH_INFO, NDS_RET_OK, 0, 2},
      {SQL_SUCCESS, NDS_RET_OK, 0, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.client);
    d.psm.Head.RowCount = 1;
    ImportSwap swap;
    swap.calls().calls.SQLExecute = &Answers;
    answer = c.client;
    const int32_t rc = Op(Eds_StmExecute, d.psm);
    EXPECT_EQ(rc, c.code) << fb_.NdsTxt;
    EXPECT_EQ(fb_.WCode, c.warning);
    EXPECT_EQ(d.psm.Head.RowCount, c.client == SQL_SUCCESS ? 2 : c.rows);
  }
  Rollback();
  EXPECT_EQ(Op(Eds_StmFree, d.psm), NDS_RET_OK);
}

// LOB column for the refresh cases: ID, then a BLOB from a list the test
// controls.
TEST_F(Kz4Operations, ARefreshThatFailsStopsTheExecution) {
  ASSERT_EQ(Command("create table l (id integer primary key, b blob)"), NDS_RET_OK);
  ExchangeRow row({{3, MDS_CAT_INTEGER, 4}, {150, MDS_CAT_LOB, 4, MDS_COLOPT_LOB}});
  MemoryLobList list("blob");
  row.col(1).pLobRead = list.handle();
  row.table()->tarOper = MDS_RRS_OPER_INSERT;
  VerbText insert("insert into l values (?, ?)");
  row.table()->EdsTar = insert.text;
  row.table()->EdsTarAINS = insert.text;
  Descriptors d(ses_, row.table());
  ASSERT_EQ(Op(Eds_StmPrepare, d.psm, NDS_PSM_HAS_ALT), NDS_RET_OK) << fb_.NdsTxt;
  ASSERT_NE(d.psmBlock().alternate, nullptr);

  const struct {
    const char* name;
    uint16_t state;
    int32_t failingAction;
    int32_t code;
    const char* item;
  } cases[] = {
      {"being written", MDS_LOB_PUT, 0, NDS_RET_EDS_DTYPE, "COL=2 ADT=150 LOB.STATE_PUT"},
      {"rewind refused", MDS_LOB_EOL, MDS_LOB_REWIND, NDS_RET_PSMRESETLOB, ""},
  };
  ImportSwap swap;
  swap.calls().calls.SQLExecute = &CountingExecute;
  for (const auto& c : cases) {
    for (auto op : {Eds_StmExecute, Eds_StmExecuteAlt}) {
      SCOPED_TRACE(c.name);
      list.handle()->state = c.state;
      list.controlFailAction = c.failingAction;
      executes = 0;
      EXPECT_EQ(Op(op, d.psm), c.code);
      EXPECT_EQ(ItemOf(fb_), c.item);
      EXPECT_EQ(executes, 0);
    }
  }
  list.controlFailAction = 0;
  list.handle()->state = MDS_LOB_EOL;
  row.PutValue<int32_t>(0, 7);
  EXPECT_EQ(Op(Eds_StmExecute, d.psm), NDS_RET_OK) << fb_.NdsTxt;
  EXPECT_EQ(executes, 1);
  Commit();
  EXPECT_EQ(Read("select id || ':' || b from l"), "7:blob");
  EXPECT_EQ(Op(Eds_StmFree, d.psm), NDS_RET_OK);
}

TEST_F(Kz4Operations, AnUpdateOfAMissingRowRunsTheAlternateInsertWithItsOwnIndicators) {
  ASSERT_EQ(Command("create table u (id integer primary key, v varchar(20))"), NDS_RET_OK);
  ASSERT_EQ(Command("insert into u values (1, 'one')"), NDS_RET_OK);
  ExchangeRow row({{3, MDS_CAT_INTEGER, 4, kKey}, {131, MDS_CAT_VARCHAR, 20, kVary | kNull, 12}});
  MDS_RRS_TBL* table = row.table();
  MDS_RRS_COL* keys[] = {&row.col(0)};
  table->ppKeyCols = keys;
  table->cntPkdCol = 1;
  table->tarOper = MDS_RRS_OPER_UPDATE_INSERT;
  table->prepState = MDS_RRS_STATE_KEY_OUT | MDS_RRS_STATE_KEY_WHERE;
  VerbText update("update u set v = ? where id = ?");
  VerbText insert("insert into u (id, v) values (?, ?)");
  table->EdsTar = update.text;
  table->EdsTarAINS = insert.text;
  Descriptors d(ses_, table);
  ASSERT_EQ(Op(Eds_StmPrepare, d.psm, NDS_PSM_HAS_ALT), NDS_RET_OK) << fb_.NdsTxt << fb_.NdsWrn;
  EXPECT_NE(d.psm.Head.Flags & 0x100000, 0u);
  EXPECT_EQ(table->prepState, MDS_RRS_STATE_KEY_OUT | MDS_RRS_STATE_KEY_WHERE);

  row.PutValue<int32_t>(0, 1);
  row.PutVarying(1, "uno");
  ASSERT_EQ(Op(Eds_StmExecute, d.psm), NDS_RET_OK) << fb_.NdsTxt;
  row.PutValue<int32_t>(0, 2);
  row.PutVarying(1, "two");
  ASSERT_EQ(Op(Eds_StmExecute, d.psm), NDS_RET_WARN);
  EXPECT_EQ(fb_.WCode, NDS_RET_WARN_NOTFND);
  ASSERT_EQ(Op(Eds_StmExecuteAlt, d.psm), NDS_RET_OK) << fb_.NdsTxt;
  EXPECT_EQ(d.psm.AltRowCount, 1);
  EXPECT_EQ(d.psm.Head.RowCount, 1);
  // The alternate refreshed its own indicator; the primary's is the one
  // its last execution used.
  EXPECT_EQ(ParamIndicatorsOf(row.col(1))->alternate, 3);
  row.SetNull(1, true);
  row.PutValue<int32_t>(0, 3);
  ASSERT_EQ(Op(Eds_StmExecuteAlt, d.psm), NDS_RET_OK) << fb_.NdsTxt;
  EXPECT_EQ(ParamIndicatorsOf(row.col(1))->alternate, SQL_NULL_DATA);
  EXPECT_EQ(ParamIndicatorsOf(row.col(1))->primary, 3);
  EXPECT_EQ(d.psm.AltRowCount, 2);
  Commit();
  EXPECT_EQ(Read("select group_concat(id || ':' || coalesce(v, 'null'), ' ') from "
                 "(select * from u order by id)"),
            "1:uno 2:two 3:null");
  EXPECT_EQ(Op(Eds_StmFree, d.psm), NDS_RET_OK);
}

class Kz4ShiftJisOperations : public Kz4Exchange {
  std::string SessionCharset() const override { return "Shift_JIS"; }
};

// A failing prepare reports the text as sent: converted in a session whose
// character set is not UTF-8, none in UTF-8.
TEST_F(Kz4ShiftJisOperations, AFailingPrepareAttachesTheConvertedText) {
  ExchangeRow row({{3, MDS_CAT_INTEGER, 4}});
  VerbText bad("select id from \xE6\x97\xA5\xE6\x9C\xAC");  // a table that is not there
  row.table()->EdsSrc = bad.text;
  Descriptors d(ses_, row.table());
  EXPECT_EQ(Op(Eds_QryPrepare, d.qry), NDS_RET_EDS_STMPREP);
  const auto diags = Diagnostics();
  ASSERT_FALSE(diags.empty());
  ASSERT_NE(diags.front()->pRawText, nullptr);
  EXPECT_EQ(std::string(diags.front()->pRawText), "select id from \x93\xfa\x96\x7b");
  EXPECT_EQ(d.qry.pDiagText, nullptr);
  EXPECT_EQ(d.qry.DiagTextLen, 0);
  EXPECT_EQ(Op(Eds_QryFree, d.qry), NDS_RET_OK);
}

TEST_F(Kz4Operations, AFailingPrepareInUtf8AttachesNoText) {
  ExchangeRow row({{3, MDS_CAT_INTEGER, 4}});
  VerbText bad("select id from missing_table");
  row.table()->EdsSrc = bad.text;
  Descriptors d(ses_, row.table());
  EXPECT_EQ(Op(Eds_QryPrepare, d.qry), NDS_RET_EDS_STMPREP);
  const auto diags = Diagnostics();
  ASSERT_FALSE(diags.empty());
  EXPECT_EQ(diags.front()->RawLen, 0) << diags.front()->pRawText;
  EXPECT_EQ(Op(Eds_QryFree, d.qry), NDS_RET_OK);
}

// A fetched DECIMAL text that, padded to its scale, would pass the end of
// its field is refused rather than written past it.
TEST_F(Kz4Operations, ADecimalTooLongForItsFieldIsRefused) {
  ASSERT_EQ(Command("create table n (id integer, amt decimal(7,2))"), NDS_RET_OK);
  ASSERT_EQ(Command("insert into n values (1, 1234.5)"), NDS_RET_OK);
  // A field of 7 bytes cannot hold "+1234.50".
  ExchangeRow row({{3, MDS_CAT_INTEGER, 4}, {22, MDS_CAT_DECIMAL, 7, 0, 0, 7, 2}});
  VerbText select("select id, amt from n");
  row.table()->EdsSrc = select.text;
  Descriptors d(ses_, row.table());
  ASSERT_EQ(Op(Eds_QryPrepare, d.qry), NDS_RET_OK) << fb_.NdsTxt;
  ASSERT_EQ(Op(Eds_QryOpen, d.qry), NDS_RET_OK);
  EXPECT_EQ(Op(Eds_QryFetch, d.qry), NDS_RET_EDS_DTYPE);
  EXPECT_EQ(ItemOf(fb_), "COL=2 Adt=22 SIZE");
  EXPECT_EQ(row.Bytes(1, 7), std::string("1234.5\0", 7));
  EXPECT_EQ(Op(Eds_QryFree, d.qry), NDS_RET_OK);
}

// A value the client cut to its column still moves, and the fetch says so.
TEST_F(Kz4Operations, AFetchThatCutAValueAnswersTheWarning) {
  ASSERT_EQ(Command("create table w (id integer, c char(10))"), NDS_RET_OK);
  ASSERT_EQ(Command("insert into w values (1, 'abcdef')"), NDS_RET_OK);
  ExchangeRow row({{3, MDS_CAT_INTEGER, 4}, {111, MDS_CAT_CHAR, 4}});
  VerbText select("select id, c from w");
  row.table()->EdsSrc = select.text;
  Descriptors d(ses_, row.table());
  ASSERT_EQ(Op(Eds_QryPrepare, d.qry), NDS_RET_OK) << fb_.NdsTxt;
  ASSERT_EQ(Op(Eds_QryOpen, d.qry), NDS_RET_OK);
  EXPECT_EQ(Op(Eds_QryFetch, d.qry), NDS_RET_WARN) << fb_.NdsTxt;
  EXPECT_EQ(fb_.WCode, NDS_RET_WARN_SDTRUNC);
  EXPECT_EQ(ItemOf(fb_), "COL=2 CHAR cut");
  EXPECT_EQ(row.Bytes(1, 4), "abcd");
  EXPECT_EQ(Op(Eds_QryFree, d.qry), NDS_RET_OK);
}

// CHAR values are padded after the fetch only when the client and the
// database use different code pages.
TEST_F(Kz4Operations, ACharValueIsPaddedAcrossCodePagesOnly) {
  ASSERT_EQ(Command("create table w (c varchar(10))"), NDS_RET_OK);
  ASSERT_EQ(Command("insert into w values ('abc')"), NDS_RET_OK);
  for (bool differ : {false, true}) {
    SCOPED_TRACE(differ);
    if (differ) Block(con_)->flags |= kConCodePagesDiffer;
    ExchangeRow row({{111, MDS_CAT_CHAR, 10}});
    VerbText select("select c from w");
    row.table()->EdsSrc = select.text;
    Descriptors d(ses_, row.table());
    ASSERT_EQ(Op(Eds_QryPrepare, d.qry), NDS_RET_OK) << fb_.NdsTxt;
    ASSERT_EQ(Op(Eds_QryOpen, d.qry), NDS_RET_OK);
    ASSERT_EQ(Op(Eds_QryFetch, d.qry), NDS_RET_OK) << fb_.NdsTxt;
    EXPECT_EQ(row.Bytes(0, 10), differ ? "abc       " : std::string("abc\0\0\0\0\0\0\0", 10));
    EXPECT_EQ(FetchAreaOf(row.col(0))->indicator, differ ? 10 : 3);
    EXPECT_EQ(Op(Eds_QryFree, d.qry), NDS_RET_OK);
  }
  Block(con_)->flags &= ~kConCodePagesDiffer;
}

// A statement's diagnostics carry the client's communication area, which
// the collector reaches through the connection's environment entry.
TEST_F(Kz4Operations, AStatementFailureCarriesTheCommunicationArea) {
  ASSERT_EQ(Command("create table k (id integer primary key)"), NDS_RET_OK);
  ASSERT_EQ(Command("insert into k values (1)"), NDS_RET_OK);
  ExchangeRow row({{3, MDS_CAT_INTEGER, 4}});
  row.table()->tarOper = MDS_RRS_OPER_INSERT;
  VerbText insert("insert into k values (?)");
  row.table()->EdsTar = insert.text;
  Descriptors d(ses_, row.table());
  d.psm.Head.Token = 1;  // a descriptor the session handed out
  ASSERT_EQ(Op(Eds_StmPrepare, d.psm), NDS_RET_OK) << fb_.NdsTxt;
  row.PutValue<int32_t>(0, 1);
  ASSERT_EQ(Op(Eds_StmExecute, d.psm), NDS_RET_EDS_PKDUP);
  const auto diags = Diagnostics();
  ASSERT_FALSE(diags.empty());
  EXPECT_NE(diags.front()->Validity & EDS_DIAG_OPSERR, 0u);
  EXPECT_EQ(diags.front()->OpsErr, -803);
  Rollback();
  EXPECT_EQ(Op(Eds_StmFree, d.psm), NDS_RET_OK);
}

TEST_F(Kz4Operations, ProceduresAreNotServed) {
  SES_PRC_DSC prc{};
  for (auto op : {Eds_PrcPrepare, Eds_PrcCall, Eds_PrcFree}) {
    EXPECT_EQ(Op(op, prc), NDS_RET_SRV_NSUP);
  }
}

}  // namespace
}  // namespace nds::kz4cli::testing
