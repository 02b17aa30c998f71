// Positioned update and delete of the current row through PostgreSQL's
// ODBC driver (server cursors with one row per fetch; the nds_pg fixture
// starts the server): psqlODBC names its cursor only once the query runs,
// so the first open prepares the positioned statements, and the name goes
// into their texts quoted, as the server declared it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "nds/sqlserver/operations.h"
#include "nds/testing/exchange_fixture.h"
#include "nds/testing/verb_text.h"

namespace nds::testing {
namespace {

std::string Binary(std::size_t n) {
  std::string s(n, ' ');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return s;
}

class PgPositioned : public ExchangeTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(PostgresPort().has_value()) << "the nds_pg fixture wrote no port";
    ExchangeTest::SetUp();
    Open(kPostgresSource, kPostgresSuperuser);
    table_ = ScratchTable("xpos");
    Sql("CREATE TABLE " + table_ + " (ID INTEGER, NAME VARCHAR(20), B BYTEA)");
    Sql("INSERT INTO " + table_ + " VALUES (1, 'one', 'x'), (2, 'two', 'y'), (3, 'three', 'z')");
  }
  int32_t Op(int32_t (*op)(SES_QRY_DSC*, NDS_FEEDBACK*, uint32_t), SES_QRY_DSC& qry,
             uint32_t flags = 0) {
    fb_ = PrivateFeedback();
    return op(&qry, &fb_, flags);
  }
  // The session's last diagnostic, for a failure's message.
  std::string LastDiag() {
    auto diags = SessionDiags(con_);
    if (diags.empty()) return "";
    return std::string(diags.back()->SqlState, 5) + " " +
           (diags.back()->pMsgText != nullptr ? diags.back()->pMsgText : "");
  }
  std::string table_;
};

TEST_F(PgPositioned, UpdateWithA1MiBLobAndDeleteHitExactlyTheCurrentRows) {
  // ID, NAME, B: the LOB is fetched into one list and updated from another.
  ExchangeRow row({{3, 1, 4, 0x2},
                   {131, 12, 20, MDS_COLOPT_VARYING | MDS_COLOPT_NULLABLE, SQL_VARCHAR},
                   {150, 15, 4, MDS_COLOPT_LOB | MDS_COLOPT_NULLABLE | MDS_COLOPT_LOB_SECOND}});
  MemoryLobList fetched, written(Binary(std::size_t{1} << 20));
  row.col(2).pLobRead = fetched.handle();
  row.col(2).pLobUpd = written.handle();
  // Without ORDER BY: a sorted cursor is not simply updatable.
  VerbText select("SELECT ID, NAME, B FROM " + table_);
  VerbText update("UPDATE " + table_ + " SET ID = ?, NAME = ?, B = ? WHERE CURRENT OF ");
  VerbText remove("DELETE FROM " + table_ + " WHERE CURRENT OF ");
  MDS_RRS_TBL* table = row.table();
  table->EdsSrc = select.text;
  table->EdsSrcPUPD = update.text;
  table->EdsSrcPUPDCursor = update.slot();
  table->EdsSrcPDEL = remove.text;
  table->EdsSrcPDELCursor = remove.slot();
  ExchangeDescriptors d(ses_, table);
  d.qry.Head.Flags = NDS_QRY_UPDATE;

  ASSERT_EQ(Op(Eds_QryPrepare, d.qry, NDS_QRY_UPDATE), NDS_RET_OK) << fb_.NdsWrn;
  EXPECT_EQ(d.qry.Head.Flags & 0x230000u, 0u);  // no name yet: the open prepares them
  ASSERT_EQ(Op(Eds_QryOpen, d.qry), NDS_RET_OK) << fb_.NdsWrn << " " << fb_.NdsTxt;
  d.qry.Head.Flags |= NDS_QRY_OPEN;
  const std::string name = d.qryBlock().cursorName;
  ASSERT_GT(name.size(), 18u);  // psqlODBC's names outgrow 18 characters
  EXPECT_EQ(remove.whole(), "DELETE FROM " + table_ + " WHERE CURRENT OF \"" + name + "\"");
  EXPECT_EQ(d.qry.Head.Flags & 0x230000u, 0x230000u);

  ASSERT_EQ(Op(Eds_QryFetch, d.qry), NDS_RET_OK) << fb_.NdsWrn;
  ASSERT_EQ(row.Value<int32_t>(0), 1);
  row.PutVarying(1, "changed");
  EXPECT_EQ(Op(Eds_QryUpdate, d.qry), NDS_RET_OK) << LastDiag();

  ASSERT_EQ(Op(Eds_QryFetch, d.qry), NDS_RET_OK) << fb_.NdsWrn;
  ASSERT_EQ(row.Value<int32_t>(0), 2);
  EXPECT_EQ(Op(Eds_QryDelete, d.qry), NDS_RET_OK) << LastDiag();

  EXPECT_EQ(Op(Eds_QryClose, d.qry), NDS_RET_OK);
  d.qry.Head.Flags &= ~(NDS_QRY_OPEN | NDS_QRY_EOD);
  ASSERT_TRUE(SQL_SUCCEEDED(::SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT)));
  EXPECT_EQ(Op(Eds_QryFree, d.qry), NDS_RET_OK);

  EXPECT_TRUE(ReadBytes(dbc_, "SELECT B FROM " + table_ + " WHERE ID = 1") == written.data);
  EXPECT_EQ(ReadBytes(dbc_, "SELECT NAME FROM " + table_ + " WHERE ID = 1"), "changed");
  EXPECT_EQ(ReadBytes(dbc_, "SELECT 'gone' WHERE NOT EXISTS (SELECT 1 FROM " + table_ +
                                " WHERE ID = 2)"),
            "gone");
  EXPECT_EQ(ReadBytes(dbc_, "SELECT NAME || encode(B, 'escape') FROM " + table_ + " WHERE ID = 3"),
            "threez");
}

}  // namespace
}  // namespace nds::testing
