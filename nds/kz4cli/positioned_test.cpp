// Positioned work: a query in update mode names its cursor in the texts of
// its update and delete of the current row, which then change exactly that
// row; a cursor name the client does not give whole is refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "nds/kz4cli/testing/operations_fixture.h"

namespace nds::kz4cli::testing {
namespace {

SQLRETURN NoName(SQLHSTMT, SQLCHAR*, SQLSMALLINT, SQLSMALLINT* length) {
  *length = 0;
  return SQL_SUCCESS;
}
SQLRETURN LongName(SQLHSTMT, SQLCHAR* out, SQLSMALLINT room, SQLSMALLINT* length) {
  std::memset(out, 'c', static_cast<std::size_t>(room));
  *length = 25;
  return SQL_SUCCESS_WITH_INFO;
}

int executes = 0;
SQLRETURN CountingExecute(SQLHSTMT stm) {
  ++executes;
  return ::kzs_SQLExecute(stm);
}

class Kz4Positioned : public Kz4Exchange {
 protected:
  void SetUp() override {
    Kz4Exchange::SetUp();
    ASSERT_EQ(Command("create table p (id integer primary key, v varchar(20), b blob)"),
              NDS_RET_OK);
    ASSERT_EQ(Command("insert into p values (1, 'one', x'01'), (2, 'two', x'02'), "
                      "(3, 'three', x'03')"),
              NDS_RET_OK);
  }
};

TEST_F(Kz4Positioned, TheCurrentRowIsUpdatedWithALobAndTheNextDeleted) {
  ExchangeRow row({{3, MDS_CAT_INTEGER, 4, MDS_COLOPT_KEY},
                   {131, MDS_CAT_VARCHAR, 20, MDS_COLOPT_VARYING, 12},
                   {150, MDS_CAT_LOB, 4, MDS_COLOPT_LOB | MDS_COLOPT_LOB_SECOND}});
  MemoryLobList fetched;
  MemoryLobList update;
  row.col(2).pLobRead = fetched.handle();
  row.col(2).pLobUpd = update.handle();
  MDS_RRS_COL* lobs[] = {&row.col(2)};
  MDS_RRS_TBL* table = row.table();
  table->ppLobCols = lobs;
  table->cntLobCol = 1;
  VerbText select("select id, v, b from p order by id");
  VerbText positionedUpdate("update p set v = ?, b = ? WHERE CURRENT OF ");
  VerbText positionedDelete("delete from p WHERE CURRENT OF ");
  table->EdsSrc = select.text;
  table->EdsSrcPUPD = positionedUpdate.text;
  table->EdsSrcPUPDCursor = positionedUpdate.slot();
  table->EdsSrcPDEL = positionedDelete.text;
  table->EdsSrcPDELCursor = positionedDelete.slot();
  Descriptors d(ses_, table);
  ASSERT_EQ(Op(Eds_QryPrepare, d.qry, NDS_QRY_UPDATE), NDS_RET_OK) << fb_.NdsTxt << fb_.NdsWrn;
  d.qry.Head.Flags |= NDS_QRY_UPDATE;
  const std::string name = d.qryBlock().cursorName;
  ASSERT_FALSE(name.empty());
  EXPECT_EQ(positionedUpdate.whole(), "update p set v = ?, b = ? WHERE CURRENT OF " + name);
  EXPECT_EQ(positionedDelete.whole(), "delete from p WHERE CURRENT OF " + name);

  ASSERT_EQ(Op(Eds_QryOpen, d.qry), NDS_RET_OK) << fb_.NdsTxt;
  ASSERT_EQ(Op(Eds_QryFetch, d.qry), NDS_RET_OK) << fb_.NdsTxt;
  ASSERT_EQ(row.Value<int32_t>(0), 1);
  row.PutVarying(1, "uno");
  std::string mib(1048576, '\0');
  for (std::size_t i = 0; i < mib.size(); ++i) mib[i] = static_cast<char>(i % 251);
  update.data = mib;
  update.handle()->length = static_cast<uint32_t>(mib.size());
  // A list still being written stops the update before it executes.
  update.handle()->state = MDS_LOB_PUT;
  {
    ImportSwap swap;
    executes = 0;
    swap.calls().calls.SQLExecute = &CountingExecute;
    EXPECT_EQ(Op(Eds_QryUpdate, d.qry), NDS_RET_EDS_DTYPE);
    EXPECT_EQ(ItemOf(fb_), "COL=2 ADT=150 LOB.STATE_PUT");
    EXPECT_EQ(executes, 0);
  }
  update.handle()->state = MDS_LOB_EOL;
  ASSERT_EQ(Op(Eds_QryUpdate, d.qry), NDS_RET_OK) << fb_.NdsTxt << fb_.IntTxt;
  ASSERT_EQ(Op(Eds_QryFetch, d.qry), NDS_RET_OK) << fb_.NdsTxt;
  ASSERT_EQ(row.Value<int32_t>(0), 2);
  ASSERT_EQ(Op(Eds_QryDelete, d.qry), NDS_RET_OK) << fb_.NdsTxt;
  EXPECT_EQ(Op(Eds_QryClose, d.qry), NDS_RET_OK);
  Commit();
  EXPECT_EQ(Op(Eds_QryFree, d.qry), NDS_RET_OK);

  EXPECT_EQ(Read("select v || ':' || length(b) from p where id = 1"), "uno:1048576");
  EXPECT_EQ(Read("select count(*) from p where id = 1 and b = (select b from p where id = 1)"),
            "1");
  EXPECT_EQ(Read("select hex(substr(b, 252, 3)) from p where id = 1"), "000102");
  EXPECT_EQ(Read("select count(*) from p where id = 2"), "0");
  EXPECT_EQ(Read("select v || ':' || hex(b) from p where id = 3"), "three:03");
}

TEST_F(Kz4Positioned, ACursorNameNotGivenWholeIsRefused) {
  const struct {
    const char* name;
    decltype(&NoName) call;
  } cases[] = {{"empty", &NoName}, {"cut", &LongName}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExchangeRow row({{3, MDS_CAT_INTEGER, 4}});
    VerbText select("select id from p");
    VerbText positionedDelete("delete from p WHERE CURRENT OF ");
    row.table()->EdsSrc = select.text;
    row.table()->EdsSrcPDEL = positionedDelete.text;
    row.table()->EdsSrcPDELCursor = positionedDelete.slot();
    Descriptors d(ses_, row.table());
    ImportSwap swap;
    swap.calls().calls.SQLGetCursorName = c.call;
    EXPECT_EQ(Op(Eds_QryPrepare, d.qry, NDS_QRY_UPDATE), NDS_RET_EDS_STMGET);
    EXPECT_EQ(ItemOf(fb_), "CSR-NAME");
    EXPECT_EQ(d.qryBlock().deleteStatement, nullptr);
    EXPECT_EQ(positionedDelete.whole(), "delete from p WHERE CURRENT OF ");
    EXPECT_EQ(Op(Eds_QryFree, d.qry), NDS_RET_OK);
  }
}

}  // namespace
}  // namespace nds::kz4cli::testing
