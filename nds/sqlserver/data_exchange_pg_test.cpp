// The SQL Server back end's data exchange through PostgreSQL's ODBC driver
// (the ctest fixture nds_pg starts the server): LOBs of every size both
// ways, and decimals under the generic driver profile.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "nds/testing/exchange_fixture.h"

namespace nds::testing {
namespace {

constexpr uint32_t kLob = MDS_COLOPT_LOB | MDS_COLOPT_NULLABLE;

std::string Text(std::size_t n) {
  std::string s(n, ' ');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}
std::string Binary(std::size_t n) {
  std::string s(n, ' ');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return s;
}
std::string Wide(const std::string& ascii) {
  std::string s;
  for (char c : ascii) s += std::string{c, '\0'};
  return s;
}

class PgExchange : public ExchangeTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(PostgresPort().has_value()) << "the nds_pg fixture wrote no port";
    ExchangeTest::SetUp();
    Open(kPostgresSource, kPostgresSuperuser);
    table_ = ScratchTable("xpg");
  }
  std::string table_;
};

TEST_F(PgExchange, LobsOfEverySizePassBothWays) {
  Sql("CREATE TABLE " + table_ + " (ID INTEGER, C TEXT, N TEXT, B BYTEA)");
  const std::vector<ColumnSpec> columns = {
      {3, 1, 4, 0x2}, {146, 15, 4, kLob}, {148, 15, 4, kLob}, {150, 15, 4, kLob}};
  for (std::size_t size :
       {std::size_t{0}, std::size_t{32704}, std::size_t{32705}, std::size_t{1} << 20}) {
    SCOPED_TRACE(size);
    const int id = static_cast<int>(size);
    const std::string clob = Text(size), nclob = Wide(Text(size / 2)), blob = Binary(size);
    {
      ExchangeRow row(columns);
      MemoryLobList c(clob), n(nclob), b(blob);
      row.col(1).pLobRead = c.handle();
      row.col(2).pLobRead = n.handle();
      row.col(3).pLobRead = b.handle();
      row.PutValue<int32_t>(0, id);
      ExchangeDescriptors d(ses_, row.table());
      SQLHSTMT stm = Prepare("INSERT INTO " + table_ + " VALUES (?, ?, ?, ?)");
      d.psmBlock().statement = stm;
      ASSERT_EQ(EdsCli_BindParms(ses_, &d.psm, &fb_, 0), NDS_RET_OK);
      ASSERT_EQ(Execute(d.psm, stm), NDS_RET_OK) << fb_.NdsWrn << " " << fb_.IntTxt;
    }
    const std::string where = " FROM " + table_ + " WHERE ID = " + std::to_string(id);
    EXPECT_TRUE(ReadBytes(dbc_, "SELECT convert_to(C, 'UTF8')" + where) == clob);
    EXPECT_TRUE(ReadBytes(dbc_, "SELECT B" + where) == blob);
    EXPECT_EQ(FirstValue(dbc_, "SELECT length(N)" + where), std::to_string(size / 2));

    ExchangeRow row(columns);
    MemoryLobList c, n, b;
    row.col(1).pLobRead = c.handle();
    row.col(2).pLobRead = n.handle();
    row.col(3).pLobRead = b.handle();
    ExchangeDescriptors d(ses_, row.table());
    SQLHSTMT stm = Prepare("SELECT ID, C, N, B" + where);
    d.qryBlock().query = stm;
    ASSERT_EQ(EdsCli_BindCols(ses_, &d.qry, &fb_), NDS_RET_OK);
    ASSERT_TRUE(SQL_SUCCEEDED(::SQLExecute(stm)));
    ASSERT_EQ(Fetch(row, d.qry), NDS_RET_OK) << fb_.NdsWrn << " " << fb_.IntTxt;
    EXPECT_EQ(row.Value<int32_t>(0), id);
    EXPECT_TRUE(c.data == clob);
    EXPECT_TRUE(n.data == nclob);
    EXPECT_TRUE(b.data == blob);
    ::SQLFreeStmt(stm, SQL_CLOSE);
    ::SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT);
  }
}

TEST_F(PgExchange, DecimalsTravelAsNumericStructuresUnderTheProfile) {
  Sql("CREATE TABLE " + table_ + " (ID INTEGER, AMOUNT NUMERIC(12,3))");
  const std::vector<ColumnSpec> columns = {{3, 1, 4, 0x2},
                                           {29, 3, 19, MDS_COLOPT_NULLABLE, 0, 12, 3}};
  {
    ExchangeRow row(columns);
    row.PutValue<int32_t>(0, 1);
    row.Put(1, NumericImage(12, 3, false, 123456789));
    ExchangeDescriptors d(ses_, row.table());
    SQLHSTMT stm = Prepare("INSERT INTO " + table_ + " VALUES (?, ?)");
    d.psmBlock().statement = stm;
    ASSERT_EQ(EdsCli_BindParms(ses_, &d.psm, &fb_, 0), NDS_RET_OK);
    ASSERT_EQ(Execute(d.psm, stm), NDS_RET_OK) << fb_.NdsWrn << " " << fb_.IntTxt;
  }
  EXPECT_EQ(FirstValue(dbc_, "SELECT AMOUNT FROM " + table_), "-123456.789");
  Sql("INSERT INTO " + table_ + " VALUES (2, -0.05)");

  ExchangeRow row(columns);
  ExchangeDescriptors d(ses_, row.table());
  SQLHSTMT stm = Prepare("SELECT ID, AMOUNT FROM " + table_ + " ORDER BY ID");
  d.qryBlock().query = stm;
  ASSERT_EQ(EdsCli_BindCols(ses_, &d.qry, &fb_), NDS_RET_OK);
  ASSERT_TRUE(SQL_SUCCEEDED(::SQLExecute(stm)));
  ASSERT_EQ(Fetch(row, d.qry), NDS_RET_OK) << fb_.NdsWrn;
  const std::string first = row.Bytes(1, 19);
  EXPECT_EQ(first[2], 0);  // negative
  uint64_t magnitude = 0;
  std::memcpy(&magnitude, first.data() + 3, sizeof magnitude);
  EXPECT_EQ(first[1], 3);
  EXPECT_EQ(magnitude, 123456789u);
  ASSERT_EQ(Fetch(row, d.qry), NDS_RET_OK) << fb_.NdsWrn;
  // -0.05 in the column's precision and scale: -0.050.
  EXPECT_EQ(row.Bytes(1, 19), NumericImage(12, 3, false, 50));
}

// The profile is the attachment's: each session binds a decimal as its
// attachment chose when it started, whatever the environment says by
// then. psqlODBC takes a decimal only as SQL_C_NUMERIC: the generic
// attachment's session stores it, while the strict one's, sending the
// row image's bytes as SQL Server's driver takes them, is refused.
TEST_F(PgExchange, EachAttachmentBindsDecimalsAsItsProfileChose) {
  Sql("CREATE TABLE " + table_ + " (ID INTEGER, AMOUNT NUMERIC(12,3))");
  NDS_ATT_HDL* generic = hdl_;
  Attach(/*strict=*/true);
  ASSERT_EQ(rc_, NDS_RET_OK);
  NDS_ATT_HDL* strict = hdl_;
  NDS_CONN_HDL* strictCon = Connect(kPostgresSource, kPostgresSuperuser, "unused");
  hdl_ = generic;  // ended with the fixture
  ASSERT_EQ(rc_, NDS_RET_OK) << fb_.NdsTxt;

  NDS_SES_DSC* const genericSes = ses_;
  const SQLHDBC genericDbc = dbc_;
  const struct {
    NDS_SES_DSC* ses;
    SQLHDBC dbc;
    bool environmentSaysGeneric;  // the other choice than the attachment's
    int32_t answer;
  } sessions[] = {{genericSes, genericDbc, false, NDS_RET_OK},
                  {strictCon->pSes, Block(strictCon)->connection, true, NDS_RET_EDS_STMEXEC}};
  int id = 0;
  for (const auto& s : sessions) {
    SCOPED_TRACE(s.environmentSaysGeneric ? "strict" : "generic");
    if (s.environmentSaysGeneric) {
      setenv(sqlserver::kProfileVariable, sqlserver::kGenericProfile, 1);
    } else {
      unsetenv(sqlserver::kProfileVariable);
    }
    ses_ = s.ses;
    dbc_ = s.dbc;
    ExchangeRow row({{3, 1, 4, 0x2}, {29, 3, 19, MDS_COLOPT_NULLABLE, 0, 12, 3}});
    row.PutValue<int32_t>(0, ++id);
    row.Put(1, NumericImage(12, 3, false, 123456789));
    ExchangeDescriptors d(ses_, row.table());
    SQLHSTMT stm = Prepare("INSERT INTO " + table_ + " VALUES (?, ?)");
    d.psmBlock().statement = stm;
    EXPECT_EQ(EdsCli_BindParms(ses_, &d.psm, &fb_, 0), NDS_RET_OK) << fb_.NdsWrn;
    EXPECT_EQ(Execute(d.psm, stm), s.answer) << fb_.NdsWrn << " " << fb_.IntTxt;
    ::SQLFreeHandle(SQL_HANDLE_STMT, stm);
    statements_.pop_back();
  }
  ses_ = genericSes;
  dbc_ = genericDbc;
  EXPECT_EQ(FirstValue(dbc_, "SELECT string_agg(ID || ' ' || AMOUNT, ',') FROM " + table_),
            "1 -123456.789");
  EXPECT_EQ(Disconnect(strictCon), NDS_RET_OK);
  NDS_FEEDBACK fb = PrivateFeedback();
  EXPECT_EQ(Nds_Terminate(strict, &fb, 0), NDS_RET_OK);
}

}  // namespace
}  // namespace nds::testing
