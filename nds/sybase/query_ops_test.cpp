// Queries on the Open Client stand-in through the back end's operations:
// every exchanged type fetched into a hand-built row table, TEXT and IMAGE
// of every size read into LOB lists, close and reopen, the end of the
// rows, and each way a fetch can fail, chosen through the import table.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "mds/convert/img_cvtdesc.h"
#include "nds/framework/connection_ops.h"
#include "nds/framework/eds_contract.h"
#include "nds/framework/nds_return_codes.h"
#include "nds/sybase/sybase_fixture.h"
#include "nds/testing/exchange_row.h"
#include "nds/testing/memory_lob_list.h"
#include "spi/ds_records.h"

namespace nds::sybase::testing {
namespace {

// The store's INT: signed.
constexpr uint32_t kSigned = MDS_NDT_SIGNED;

using nds::testing::ColumnSpec;
using nds::testing::ExchangeRow;
using nds::testing::MemoryLobList;

constexpr uint32_t kNull = MDS_COLOPT_NULLABLE;
constexpr uint32_t kVary = MDS_COLOPT_VARYING;
constexpr uint32_t kLob = MDS_COLOPT_LOB;

std::string Text(std::size_t size) {
  std::string v(size, '\0');
  for (std::size_t i = 0; i < size; ++i) v[i] = static_cast<char>('a' + i % 26);
  return v;
}
std::string Binary(std::size_t size) {
  std::string v(size, '\0');
  for (std::size_t i = 0; i < size; ++i) v[i] = static_cast<char>(i * 7 % 256);
  return v;
}
std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

class SybaseQueries : public SybaseTest {
 protected:
  void SetUp() override {
    SybaseTest::SetUp();
    seam_.emplace();
    Attach();
    ASSERT_EQ(rc_, NDS_RET_OK) << fb_.NdsTxt;
    con_ = Connect("srv1");
    ASSERT_EQ(rc_, NDS_RET_OK) << fb_.NdsTxt;
  }
  void TearDown() override {
    if (con_ != nullptr) Disconnect(con_);
    SybaseTest::TearDown();
    seam_.reset();
  }
  void Command(const std::string& sql) {
    NDS_TOKEN tok{};
    fb_ = PrivateFeedback();
    ASSERT_EQ(Nds_CmdExecute(con_, static_cast<int32_t>(sql.size()), sql.c_str(), &tok, &fb_, 0),
              NDS_RET_OK)
        << sql << ": " << fb_.NdsTxt;
    NDS_FEEDBACK fb = PrivateFeedback();
    Nds_CmdFree(con_, tok, &fb, 0);
    fb = PrivateFeedback();
    ASSERT_EQ(Eds_TxnCommit(con_->pSes, &fb, 0), NDS_RET_OK);
  }
  // A query descriptor over `row` for `select`.
  void Describe(ExchangeRow& row, const std::string& select, bool lobs) {
    select_ = select;
    row.table()->EdsSrc.text = select_.data();
    row.table()->EdsSrc.len = static_cast<int32_t>(select_.size());
    qry_ = SES_QRY_DSC{};
    qry_.Head.FMTID = SES_QRY_DSC_FMTID;
    qry_.Head.pSes = con_->pSes;
    qry_.pRTbl = row.table();
    if (lobs) qry_.Head.Flags |= NDS_QRY_HAS_LOBS;
  }
  int32_t Op(int32_t (*op)(SES_QRY_DSC*, NDS_FEEDBACK*, uint32_t)) {
    fb_ = PrivateFeedback();
    return op(&qry_, &fb_, 0);
  }
  CtSeam& seam() { return *seam_; }
  std::string DiagText() {
    std::string text;
    for (const Diag& d : SessionDiags(con_)) text += " [" + d.message + "]";
    return text;
  }

  NDS_CONN_HDL* con_ = nullptr;
  std::string select_;
  SES_QRY_DSC qry_{};
};

TEST_F(SybaseQueries, EveryExchangedTypeFetchesInPlace) {
  Command("create table q (id int, name varchar(20), fix char(4), d datetime, sd smalldatetime,"
          " m money, n numeric(12,2), f float, bit bit, bin varbinary(4))");
  Command("insert into q values (1, 'one', 'ab', '2000-01-01 13:45:30.500', '2000-01-01 10:30:00',"
          " 1234.56, -7.25, 2.5, 1, x'0102')");
  Command("insert into q values (2, null, null, null, null, null, null, null, null, null)");
  // Written past its limit by another writer: the server would refuse
  // the name, and a fetch cuts it.
  scratch_.MakeDatabase("db1.sqlite",
                        "insert into q values (3, 'a name longer than twenty', 'abcd', "
                        "'1900-01-01', '1900-01-01', 0, 0, 0, 0, x'');"
                        // A money value past its four places no money image holds.
                        "insert into q values (4, 'four', 'abcd', '1900-01-01', '1900-01-01',"
                        " '1.00001', 0, 0, 0, x'');"
                        // The same beside a name the fetch cuts.
                        "insert into q values (5, 'a name longer than twenty', 'abcd',"
                        " '1900-01-01', '1900-01-01', '1.00001', 0, 0, 0, x'')");
  ExchangeRow row({{3, MDS_CAT_INTEGER, 4, kSigned},
                   {131, MDS_CAT_VARCHAR, 20, kVary | kNull},
                   {111, MDS_CAT_CHAR, 4, kNull},
                   {60, MDS_CAT_DATETIME, 8, kNull},
                   {61, MDS_CAT_DATETIME, 4, kNull},
                   {27, MDS_CAT_DECIMAL, 8, kNull},
                   {26, MDS_CAT_DECIMAL, 8, kNull, 0, 12, 2},
                   {12, MDS_CAT_FLOAT, 8, kNull},
                   {51, MDS_CAT_BOOLEAN, 1, kNull},
                   {126, MDS_CAT_VARBINARY, 4, kNull | kVary}});
  Describe(row, "select id, name, fix, d, sd, m, n, f, bit, bin from q order by id", false);
  ASSERT_EQ(Op(Eds_QryPrepare), NDS_RET_OK) << fb_.NdsTxt << ItemOf(fb_);
  ASSERT_EQ(Op(Eds_QryOpen), NDS_RET_OK) << fb_.NdsTxt << ItemOf(fb_);

  ASSERT_EQ(Op(Eds_QryFetch), NDS_RET_OK) << fb_.NdsTxt << DiagText();
  EXPECT_EQ(row.Value<int32_t>(0), 1);
  EXPECT_EQ(row.Varying(1), "one");
  EXPECT_EQ(row.Bytes(2, 4), std::string("ab\0\0", 4));
  EXPECT_EQ(row.Value<int32_t>(3), 36524);  // 2000-01-01
  EXPECT_EQ(row.Bytes(3, 8).substr(4), std::string("\x8E\xBB\xE2\x00", 4));  // 14,859,150 ticks
  EXPECT_EQ(row.Value<uint16_t>(4), 36524);
  EXPECT_EQ(row.Bytes(4, 4).substr(2), std::string("\x76\x02", 2));  // 630 minutes
  EXPECT_EQ(row.Bytes(5, 8), std::string("\0\0\0\0\x00\x61\xBC\x00", 8));  // 12,345,600
  EXPECT_EQ(row.Bytes(6, 8), std::string("\x0C\x02\x01\0\0\0\x02\xD5", 8));  // -7.25
  EXPECT_EQ(row.Value<double>(7), 2.5);
  EXPECT_EQ(row.Value<uint8_t>(8), 1);
  EXPECT_EQ(row.Varying(9), std::string("\x01\x02", 2));
  for (std::size_t i = 1; i < 10; ++i) EXPECT_FALSE(row.IsNull(i)) << i;

  ASSERT_EQ(Op(Eds_QryFetch), NDS_RET_OK) << fb_.NdsTxt;
  EXPECT_EQ(row.Value<int32_t>(0), 2);
  for (std::size_t i = 1; i < 10; ++i) EXPECT_TRUE(row.IsNull(i)) << i;

  // A value cut to its column delivers the row and warns, naming the
  // column and its kind.
  EXPECT_EQ(Op(Eds_QryFetch), NDS_RET_WARN);
  EXPECT_EQ(fb_.WCode, NDS_RET_WARN_SDTRUNC);
  EXPECT_EQ(ItemOf(fb_), "COL=2 VARCHAR cut");
  EXPECT_EQ(row.Varying(1), "a name longer than t");
  EXPECT_EQ(row.Value<int32_t>(3), 0);

  // A value the client cannot convert is no NULL: the row is refused,
  // the client's message names the column, and the cursor reads on.
  EXPECT_EQ(Op(Eds_QryFetch), NDS_RET_EDS_CSRFETCH) << ItemOf(fb_);
  EXPECT_EQ(ItemOf(fb_), "CONVERT");
  EXPECT_NE(DiagText().find("column 6"), std::string::npos) << DiagText();
  // The same row with a value cut beside it is refused all the same.
  EXPECT_EQ(Op(Eds_QryFetch), NDS_RET_EDS_CSRFETCH) << ItemOf(fb_);
  EXPECT_EQ(ItemOf(fb_), "CONVERT");

  EXPECT_EQ(Op(Eds_QryFetch), NDS_RET_WARN);
  EXPECT_EQ(fb_.WCode, NDS_RET_WARN_EOD);
  EXPECT_TRUE(row.GuardIntact());
  // After the end no client call is made.
  seam().ClearCalls();
  EXPECT_EQ(Op(Eds_QryFetch), NDS_RET_WARN);
  EXPECT_EQ(fb_.WCode, NDS_RET_WARN_EOD);
  EXPECT_TRUE(seam().calls().empty());

  // Closed on the server, it opens again from the first row.
  ASSERT_EQ(Op(Eds_QryClose), NDS_RET_OK) << fb_.NdsTxt;
  ASSERT_EQ(Op(Eds_QryOpen), NDS_RET_OK) << fb_.NdsTxt << ItemOf(fb_);
  ASSERT_EQ(Op(Eds_QryFetch), NDS_RET_OK) << fb_.NdsTxt;
  EXPECT_EQ(row.Value<int32_t>(0), 1);
  ASSERT_EQ(Op(Eds_QryClose), NDS_RET_OK) << fb_.NdsTxt;
  const int commands = seam().commands();
  EXPECT_EQ(Op(Eds_QryFree), NDS_RET_OK) << fb_.NdsTxt << ItemOf(fb_);
  EXPECT_EQ(seam().commands(), commands - 1);
}

TEST_F(SybaseQueries, TextAndImageOfEverySizeReadIntoTheirLists) {
  Command("create table l (id int primary key, t text, b image)");
  const std::vector<std::size_t> sizes = {0, 1, 32704, 32705, std::size_t{1} << 20};
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    Command("insert into l values (" + std::to_string(i) + ", '" + Text(sizes[i]) + "', x'" +
            Hex(Binary(sizes[i])) + "')");
  }
  Command("insert into l values (9, null, null)");
  ExchangeRow row({{3, MDS_CAT_INTEGER, 4, kSigned},
                   {146, MDS_CAT_LOB, 4, kLob | kNull},
                   {150, MDS_CAT_LOB, 4, kLob}});  // NOT NULL: no null bit, no null byte
  MemoryLobList text, image;
  row.col(1).pLobRead = text.handle();
  row.col(2).pLobRead = image.handle();
  Describe(row, "select id, t, b from l order by id", true);
  ASSERT_EQ(Op(Eds_QryPrepare), NDS_RET_OK) << fb_.NdsTxt;
  ASSERT_EQ(Op(Eds_QryOpen), NDS_RET_OK) << fb_.NdsTxt << ItemOf(fb_);
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    SCOPED_TRACE(sizes[i]);
    ASSERT_EQ(Op(Eds_QryFetch), NDS_RET_OK) << fb_.NdsTxt << ItemOf(fb_);
    EXPECT_EQ(text.data, Text(sizes[i]));
    EXPECT_EQ(image.data, Binary(sizes[i]));
    EXPECT_EQ(text.state(), sizes[i] == 0 ? MDS_LOB_ACQ : MDS_LOB_EOL);
    EXPECT_EQ(image.state(), MDS_LOB_EOL);
    // A nullable column's 0 bytes are NULL; the other's an empty value.
    EXPECT_EQ(row.IsNull(1), sizes[i] == 0);
    for (uint16_t piece : image.pieces) EXPECT_LE(piece, 32704);
    EXPECT_EQ(mds::rowtable::LobSlotToken(row.value(1)), text.handle()->token);
    EXPECT_EQ(mds::rowtable::LobSlotToken(row.value(2)), image.handle()->token);
    image.pieces.clear();
  }
  ASSERT_EQ(Op(Eds_QryFetch), NDS_RET_OK);
  EXPECT_TRUE(row.IsNull(1));
  EXPECT_EQ(image.data, "");
  EXPECT_TRUE(row.GuardIntact());
  EXPECT_EQ(Op(Eds_QryFree), NDS_RET_OK);
}

// A column the SELECT leaves out is no result column: the next one binds
// the next item.
TEST_F(SybaseQueries, AColumnTheSelectLeavesOutIsNotBound) {
  Command("create table o (id int, name varchar(10))");
  Command("insert into o values (1, 'one')");
  ExchangeRow row({{3, MDS_CAT_INTEGER, 4, kSigned},
                   {3, MDS_CAT_INTEGER, 4, MDS_COLOPT_NO_TEXT | kSigned},
                   {131, MDS_CAT_VARCHAR, 10, kVary | kNull}});
  Describe(row, "select id, name from o", false);
  ASSERT_EQ(Op(Eds_QryPrepare), NDS_RET_OK);
  ASSERT_EQ(Op(Eds_QryOpen), NDS_RET_OK) << fb_.NdsTxt << ItemOf(fb_);
  ASSERT_EQ(Op(Eds_QryFetch), NDS_RET_OK) << fb_.NdsTxt;
  EXPECT_EQ(row.Value<int32_t>(0), 1);
  EXPECT_EQ(row.Value<int32_t>(1), 0);
  EXPECT_EQ(row.Varying(2), "one");
  EXPECT_EQ(Op(Eds_QryFree), NDS_RET_OK);
}

// A reopened query's first fetch finds the lists as the last fetch left
// them: they are emptied before it, not written on.
TEST_F(SybaseQueries, AReopenedQueryEmptiesTheListsBeforeItsFirstFetch) {
  Command("create table l (id int primary key, b image)");
  Command("insert into l values (1, x'0102'); insert into l values (2, x'03')");
  ExchangeRow row({{3, MDS_CAT_INTEGER, 4, kSigned}, {150, MDS_CAT_LOB, 4, kLob}});
  MemoryLobList image;
  row.col(1).pLobRead = image.handle();
  Describe(row, "select id, b from l order by id desc", true);
  ASSERT_EQ(Op(Eds_QryPrepare), NDS_RET_OK);
  ASSERT_EQ(Op(Eds_QryOpen), NDS_RET_OK);
  ASSERT_EQ(Op(Eds_QryFetch), NDS_RET_OK);
  EXPECT_EQ(image.data, "\x03");
  ASSERT_EQ(Op(Eds_QryClose), NDS_RET_OK);
  ASSERT_EQ(Op(Eds_QryOpen), NDS_RET_OK);
  ASSERT_EQ(Op(Eds_QryFetch), NDS_RET_OK);
  EXPECT_EQ(image.data, "\x03");
  ASSERT_EQ(Op(Eds_QryFetch), NDS_RET_OK);
  EXPECT_EQ(image.data, "\x01\x02");
  EXPECT_EQ(Op(Eds_QryFree), NDS_RET_OK);
}

// How a fetch ends: only the end of the rows is the end; a client failure
// after k rows answers 1019, a failed LOB read 1013, a refused list 405.
TEST_F(SybaseQueries, EachWayAFetchCanFailAnswersItsCode) {
  Command("create table l (id int primary key, t text)");
  for (int i = 1; i <= 3; ++i) {
    Command("insert into l values (" + std::to_string(i) + ", '" + Text(40000) + "')");
  }
  struct Case {
    const char* what;
    CtFault fault;
    int writeFailAt;
    int32_t rc;
    const char* item;
    int rows;  // fetched well before the failure
  };
  // Each row's LOB comes in two pieces.
  const Case cases[] = {
      {"ct_fetch after 2 rows", {"ct_fetch", 0, 2}, -1, NDS_RET_EDS_CSRFETCH, "", 2},
      {"ct_results at the end", {"ct_results", 0, 0}, -1, NDS_RET_EDS_CSRFETCH, "", 3},
      {"ct_get_data mid-LOB", {"ct_get_data", 0, 3}, -1, NDS_RET_EDS_STMSET, "GET LOBDATA", 1},
      {"ct_data_info", {"ct_data_info", CS_GET, 1}, -1, NDS_RET_EDS_STMSET, "GET IODESC", 1},
      {"the list refuses a piece", {}, 3, NDS_RET_QRYPUTLOB, "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExchangeRow row({{3, MDS_CAT_INTEGER, 4, kSigned}, {146, MDS_CAT_LOB, 4, kLob | kNull}});
    MemoryLobList text;
    text.writeFailAt = c.writeFailAt;
    row.col(1).pLobRead = text.handle();
    Describe(row, "select id, t from l order by id", true);
    ASSERT_EQ(Op(Eds_QryPrepare), NDS_RET_OK) << fb_.NdsTxt;
    ASSERT_EQ(Op(Eds_QryOpen), NDS_RET_OK) << fb_.NdsTxt;
    seam().fault() = c.fault;
    int32_t rc = NDS_RET_OK;
    int rows = 0;
    while ((rc = Op(Eds_QryFetch)) == NDS_RET_OK) ++rows;
    seam().fault() = {};
    EXPECT_EQ(rc, c.rc) << fb_.NdsTxt;
    EXPECT_EQ(ItemOf(fb_), c.item);
    EXPECT_EQ(rows, c.rows);
    EXPECT_EQ(Op(Eds_QryFree), NDS_RET_OK) << fb_.NdsTxt;
  }
}

// A free whose deallocation fails still drops every command; the first
// failure answers. The statement and cursor names are free again after a
// free that worked.
TEST_F(SybaseQueries, AFreeDropsEveryCommandAndTheFirstFailureAnswers) {
  Command("create table c (id int)");
  ExchangeRow row({{3, MDS_CAT_INTEGER, 4, kSigned}});
  Describe(row, "select id from c", false);
  const int commands = seam().commands();
  ASSERT_EQ(Op(Eds_QryPrepare), NDS_RET_OK);
  ASSERT_EQ(Op(Eds_QryOpen), NDS_RET_OK);
  seam().fault() = {"ct_dynamic", CS_DEALLOC};
  EXPECT_EQ(Op(Eds_QryFree), NDS_RET_EDS_STMFREE);
  EXPECT_EQ(ItemOf(fb_), "DEALLOC_CMD");
  seam().fault() = {};
  EXPECT_EQ(seam().commands(), commands);
  // A cursor deallocated by a free that worked leaves its name free.
  ASSERT_EQ(Op(Eds_QryPrepare), NDS_RET_OK);
  ASSERT_EQ(Op(Eds_QryOpen), NDS_RET_OK);
  EXPECT_EQ(Op(Eds_QryFree), NDS_RET_OK) << fb_.NdsTxt << ItemOf(fb_);
  EXPECT_EQ(seam().commands(), commands);
}

// The connection keeps cursors open across a COMMIT, so the rows read on
// after it; where a cursor is closed under its query all the same (here
// by a connection set to close cursors at a transaction's end) the fetch
// fails: the rows read so far are no whole copy.
TEST_F(SybaseQueries, AFetchAfterACommitReadsOnOrFailsButNeverEndsTheRows) {
  Command("create table c (id int)");
  Command("insert into c values (1); insert into c values (2)");
  struct Case {
    CS_INT closeOnEnd;
    int32_t afterCommit;
  };
  for (const Case& c : {Case{CS_FALSE, NDS_RET_OK}, Case{CS_TRUE, NDS_RET_EDS_CSRFETCH}}) {
    SCOPED_TRACE(c.closeOnEnd);
    CS_INT closeOnEnd = c.closeOnEnd;
    ASSERT_EQ(cts_ct_options(ConnectionOf(con_->pSes)->connection, CS_SET, CS_OPT_CURCLOSEONXACT,
                             &closeOnEnd, sizeof closeOnEnd, nullptr),
              CS_SUCCEED);
    ExchangeRow row({{3, MDS_CAT_INTEGER, 4, kSigned}});
    Describe(row, "select id from c order by id", false);
    ASSERT_EQ(Op(Eds_QryPrepare), NDS_RET_OK);
    ASSERT_EQ(Op(Eds_QryOpen), NDS_RET_OK);
    ASSERT_EQ(Op(Eds_QryFetch), NDS_RET_OK);
    NDS_FEEDBACK fb = PrivateFeedback();
    ASSERT_EQ(Eds_TxnCommit(con_->pSes, &fb, 0), NDS_RET_OK);
    EXPECT_EQ(Op(Eds_QryFetch), c.afterCommit);
    if (c.afterCommit == NDS_RET_OK) {
      EXPECT_EQ(row.Value<int32_t>(0), 2);
      EXPECT_EQ(Op(Eds_QryFetch), NDS_RET_WARN);
      EXPECT_EQ(fb_.WCode, NDS_RET_WARN_EOD);
      EXPECT_EQ(Op(Eds_QryClose), NDS_RET_OK) << fb_.NdsTxt << ItemOf(fb_);
    }
    EXPECT_EQ(Op(Eds_QryFree), NDS_RET_OK) << fb_.NdsTxt << ItemOf(fb_);
  }
}

}  // namespace
}  // namespace nds::sybase::testing
