// Statements with TEXT and IMAGE parameters on the Open Client stand-in:
// the row goes in with placeholders, the LOB update cursor finds it and
// each value replaces its placeholder in 32,704-byte pieces; read back with
// sqlite3. And each way the send can fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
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

using nds::testing::ExchangeRow;
using nds::testing::MemoryLobList;

constexpr uint32_t kNull = MDS_COLOPT_NULLABLE;
constexpr uint32_t kLob = MDS_COLOPT_LOB;
constexpr uint32_t kKey = MDS_COLOPT_KEY;
constexpr uint32_t kTableHasKey = 0x10000 | 0x20000;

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

class SybaseLobStatements : public SybaseTest {
 protected:
  void SetUp() override {
    SybaseTest::SetUp();
    seam_.emplace();
    Attach();
    ASSERT_EQ(rc_, NDS_RET_OK) << fb_.NdsTxt;
    con_ = Connect("srv1");
    ASSERT_EQ(rc_, NDS_RET_OK) << fb_.NdsTxt;
    Command("create table dbo.l (id int primary key, t text null, b image not null)");
    row_ = std::make_unique<ExchangeRow>(std::vector<nds::testing::ColumnSpec>{
        {3, MDS_CAT_INTEGER, 4, kKey | kSigned},
        {146, MDS_CAT_LOB, 4, kLob | kNull},
        {150, MDS_CAT_LOB, 4, kLob}});
    static char kId[] = "id", kT[] = "t", kB[] = "b", kSchema[] = "dbo", kTable[] = "l";
    char* names[] = {kId, kT, kB};
    for (std::size_t i = 0; i < 3; ++i) row_->col(i).name = row_->col(i).aliasName = names[i];
    MDS_RRS_TBL* table = row_->table();
    table->flags |= kTableHasKey;
    table->pAliasSchema = kSchema;
    table->pAliasTable = kTable;
    key_ = &row_->col(0);
    table->ppKeyCols = &key_;
    table->cntPkdCol = 1;
    row_->col(1).pLobRead = text_.handle();
    row_->col(2).pLobRead = image_.handle();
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
    Commit();
  }
  void Commit() {
    NDS_FEEDBACK fb = PrivateFeedback();
    ASSERT_EQ(Eds_TxnCommit(con_->pSes, &fb, 0), NDS_RET_OK);
  }
  void Rollback() {
    NDS_FEEDBACK fb = PrivateFeedback();
    ASSERT_EQ(Eds_TxnAbort(con_->pSes, &fb, 0), NDS_RET_OK);
  }
  int32_t Prepare(uint32_t oper, uint32_t state, const std::string& text) {
    text_sql_ = text;
    MDS_RRS_TBL* table = row_->table();
    table->tarOper = oper;
    table->prepState = state;
    table->EdsTar = {static_cast<int32_t>(text_sql_.size()), text_sql_.data()};
    psm_ = SES_PSM_DSC{};
    psm_.Head.FMTID = SES_PSM_DSC_FMTID;
    psm_.Head.pSes = con_->pSes;
    psm_.Head.Flags = NDS_PSM_HAS_LOBS;
    psm_.pRTbl = table;
    return Op(Eds_StmPrepare);
  }
  int32_t PrepareInsert() {
    return Prepare(MDS_RRS_OPER_INSERT, 0,
                   "insert into dbo.l (id, t, b) values (@H0001, @H0002, @H0003)");
  }
  int32_t Op(int32_t (*op)(SES_PSM_DSC*, NDS_FEEDBACK*, uint32_t)) {
    fb_ = PrivateFeedback();
    return op(&psm_, &fb_, 0);
  }
  // The row's values: `text` null when `textNull`.
  void Values(int32_t id, const std::string& text, const std::string& image,
              bool textNull = false) {
    row_->Clear();
    row_->PutValue<int32_t>(0, id);
    row_->SetNull(1, textNull);
    text_.data = text;
    text_.handle()->length = static_cast<uint32_t>(text.size());
    text_.handle()->state = MDS_LOB_EOL;
    image_.data = image;
    image_.handle()->length = static_cast<uint32_t>(image.size());
    image_.handle()->state = MDS_LOB_EOL;
  }
  std::string Stored(int id) {
    return scratch_.ReadOne(
        "db1.sqlite",
        "select case when t is null then 'NULL' else hex(t) end || '/' || hex(b) "
        "from \"dbo.l\" "
        "where id = " +
            std::to_string(id));
  }
  int SendDataCalls() {
    const auto& calls = seam().calls();
    return static_cast<int>(std::count(calls.begin(), calls.end(), "ct_send_data"));
  }
  CtSeam& seam() { return *seam_; }

  NDS_CONN_HDL* con_ = nullptr;
  std::unique_ptr<ExchangeRow> row_;
  MDS_RRS_COL* key_ = nullptr;
  MemoryLobList text_, image_;
  std::string text_sql_;
  SES_PSM_DSC psm_{};
};

TEST_F(SybaseLobStatements, TextAndImageOfEverySizeReplaceTheirPlaceholders) {
  ASSERT_EQ(PrepareInsert(), NDS_RET_OK) << fb_.NdsTxt << ItemOf(fb_);
  const std::vector<std::size_t> sizes = {0, 1, 32704, 32705, std::size_t{1} << 20};
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    SCOPED_TRACE(sizes[i]);
    Values(static_cast<int32_t>(i), Text(sizes[i]), Binary(sizes[i]));
    ASSERT_EQ(Op(Eds_StmExecute), NDS_RET_OK) << fb_.NdsTxt << ItemOf(fb_);
    Commit();
    EXPECT_EQ(Stored(static_cast<int>(i)), Hex(Text(sizes[i])) + "/" + Hex(Binary(sizes[i])));
  }
  // A NULL TEXT stays NULL; nothing is sent for it.
  Values(9, "", Binary(3), true);
  seam().ClearCalls();
  ASSERT_EQ(Op(Eds_StmExecute), NDS_RET_OK) << fb_.NdsTxt << ItemOf(fb_);
  EXPECT_EQ(SendDataCalls(), 1);
  Commit();
  EXPECT_EQ(Stored(9), "NULL/" + Hex(Binary(3)));
  const int commands = seam().commands();
  EXPECT_EQ(Op(Eds_StmFree), NDS_RET_OK) << fb_.NdsTxt << ItemOf(fb_);
  EXPECT_EQ(seam().commands(), commands - 2);  // the statement's and the LOB block's
}

// The update cursor names the table and every column as the store's
// texts do, quoted with inner quotes doubled: names with a blank or a
// quote find their row.
TEST_F(SybaseLobStatements, TheUpdateCursorQuotesEveryName) {
  Command(R"(create table "dbo"."l q" ("i d" int primary key, "t X" text null, "b""Y" image))");
  static char kId[] = "i d", kT[] = "t X", kB[] = "b\"Y", kTable[] = "l q";
  char* names[] = {kId, kT, kB};
  for (std::size_t i = 0; i < 3; ++i) row_->col(i).name = row_->col(i).aliasName = names[i];
  row_->table()->pAliasTable = kTable;
  ASSERT_EQ(Prepare(MDS_RRS_OPER_INSERT, 0,
                    R"(insert into "dbo"."l q" ("i d", "t X", "b""Y"))"
                    " values (@H0001, @H0002, @H0003)"),
            NDS_RET_OK)
      << fb_.NdsTxt << ItemOf(fb_);
  Values(1, Text(40000), Binary(5));
  ASSERT_EQ(Op(Eds_StmExecute), NDS_RET_OK) << fb_.NdsTxt << ItemOf(fb_);
  Commit();
  EXPECT_EQ(scratch_.ReadOne("db1.sqlite",
                             R"(select hex("t X") || '/' || hex("b""Y") from "dbo.l q")"
                             R"( where "i d" = 1)"),
            Hex(Text(40000)) + "/" + Hex(Binary(5)));
  EXPECT_EQ(Op(Eds_StmFree), NDS_RET_OK);
}

TEST_F(SybaseLobStatements, AnUpdateByKeyStreamsItsLobsAndOneOfNoRowSendsNone) {
  Command("insert into dbo.l values (1, 'x', x'00')");
  ASSERT_EQ(Prepare(MDS_RRS_OPER_UPDATE, MDS_RRS_STATE_KEY_OUT | MDS_RRS_STATE_KEY_WHERE,
                    "update dbo.l set t = @H0002, b = @H0003 where id = @P0001"),
            NDS_RET_OK)
      << fb_.NdsTxt << ItemOf(fb_);
  Values(1, Text(70000), Binary(40000));
  ASSERT_EQ(Op(Eds_StmExecute), NDS_RET_OK) << fb_.NdsTxt << ItemOf(fb_);
  Commit();
  EXPECT_EQ(Stored(1), Hex(Text(70000)) + "/" + Hex(Binary(40000)));
  Values(2, Text(10), Binary(10));
  seam().ClearCalls();
  EXPECT_EQ(Op(Eds_StmExecute), NDS_RET_WARN);
  EXPECT_EQ(fb_.WCode, NDS_RET_WARN_NOTFND);
  EXPECT_EQ(SendDataCalls(), 0);
  EXPECT_EQ(Op(Eds_StmFree), NDS_RET_OK);
}

TEST_F(SybaseLobStatements, EachWayTheSendCanFailAnswersItsCodeAndSendsNoStaleValue) {
  ASSERT_EQ(PrepareInsert(), NDS_RET_OK) << fb_.NdsTxt;
  struct Case {
    const char* what;
    CtFault fault;
    int readFailAfter;
    int32_t readFailWarning;
    int32_t rc;
    const char* item;
  };
  const Case cases[] = {
      {"the LOB cursor finds no row", {"ct_fetch"}, -1, 0, NDS_RET_EDS_STMSET, "GET IODESC"},
      {"a value cannot be described", {"ct_data_info", CS_GET, 1}, -1, 0, NDS_RET_EDS_STMSET,
       "GET IODESC"},
      {"ct_send_data fails mid-LOB", {"ct_send_data", 0, 1}, -1, 0, NDS_RET_EDS_STMSET,
       "Send_Data Command"},
      {"the list read fails", {}, 1, 0, NDS_RET_PSMGETLOB, ""},
      {"the list read warns of a cut", {}, 1, 3, NDS_RET_PSMGETLOB, ""},
  };
  int id = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Values(++id, Text(70000), Binary(70000));
    text_.readFailAfter = c.readFailAfter;
    text_.readFailCode = c.readFailWarning != 0 ? 1 : 318;
    text_.readFailWarning = c.readFailWarning;
    text_.reads = 0;
    seam().fault() = c.fault;
    seam().ClearCalls();
    EXPECT_EQ(Op(Eds_StmExecute), c.rc) << fb_.NdsTxt;
    EXPECT_EQ(ItemOf(fb_), c.item);
    seam().fault() = {};
    text_.readFailAfter = -1;
    if (std::string(c.item) == "GET IODESC") EXPECT_EQ(SendDataCalls(), 0);
    // The row stays in the open transaction until the caller rolls back.
    Rollback();
    EXPECT_EQ(Stored(id), "<none>");
  }
  EXPECT_EQ(Op(Eds_StmFree), NDS_RET_OK);
}

TEST_F(SybaseLobStatements, WithoutAKeyThereIsNoLobBlockAndADeleteNeedsNone) {
  row_->table()->flags &= ~kTableHasKey;
  const int commands = seam().commands();
  EXPECT_EQ(PrepareInsert(), NDS_RET_EDS_STMSET);
  EXPECT_EQ(ItemOf(fb_), "No Primary Keys");
  EXPECT_EQ(seam().commands(), commands);  // what the prepare took is released
  Command("insert into dbo.l values (3, 'x', x'00')");
  ASSERT_EQ(Prepare(MDS_RRS_OPER_DELETE, MDS_RRS_STATE_KEY_WHERE, "delete from dbo.l where id = ?"),
            NDS_RET_OK)
      << fb_.NdsTxt;
  Values(3, "", "");
  seam().ClearCalls();
  EXPECT_EQ(Op(Eds_StmExecute), NDS_RET_OK) << fb_.NdsTxt << ItemOf(fb_);
  EXPECT_EQ(SendDataCalls(), 0);
  EXPECT_EQ(Op(Eds_StmFree), NDS_RET_OK);
  Commit();
  EXPECT_EQ(Stored(3), "<none>");
}

// The LOB update block has room for 64 key and 16 LOB columns: a row
// beyond either is refused at prepare, nothing written past the block.
TEST_F(SybaseLobStatements, KeysAndLobsBeyondTheBlocksRoomAreRefused) {
  struct Case {
    int keys;
    int lobs;
    const char* item;
  };
  for (const Case& c : {Case{65, 1, "Lob Keys"}, Case{1, 17, "Lob Cols"}}) {
    SCOPED_TRACE(c.item);
    std::vector<nds::testing::ColumnSpec> specs;
    for (int i = 0; i < c.keys; ++i) specs.push_back({3, MDS_CAT_INTEGER, 4, kKey | kSigned});
    for (int i = 0; i < c.lobs; ++i) specs.push_back({150, MDS_CAT_LOB, 4, kLob | kNull});
    ExchangeRow row(specs);
    std::vector<MemoryLobList> lists(static_cast<std::size_t>(c.lobs));
    static char kName[] = "c", kSchema[] = "dbo", kTable[] = "l";
    for (std::size_t i = 0; i < specs.size(); ++i) row.col(i).name = row.col(i).aliasName = kName;
    for (int i = 0; i < c.lobs; ++i) {
      row.col(static_cast<std::size_t>(c.keys + i)).pLobRead =
          lists[static_cast<std::size_t>(i)].handle();
    }
    MDS_RRS_TBL* table = row.table();
    table->flags |= kTableHasKey;
    table->pAliasSchema = kSchema;
    table->pAliasTable = kTable;
    table->tarOper = MDS_RRS_OPER_INSERT;
    text_sql_ = "insert into dbo.l values (?)";
    table->EdsTar = {static_cast<int32_t>(text_sql_.size()), text_sql_.data()};
    psm_ = SES_PSM_DSC{};
    psm_.Head.FMTID = SES_PSM_DSC_FMTID;
    psm_.Head.pSes = con_->pSes;
    psm_.Head.Flags = NDS_PSM_HAS_LOBS;
    psm_.pRTbl = table;
    const int commands = seam().commands();
    EXPECT_EQ(Op(Eds_StmPrepare), NDS_RET_EDS_STMSET);
    EXPECT_EQ(ItemOf(fb_), c.item);
    EXPECT_EQ(seam().commands(), commands);
    EXPECT_TRUE(row.GuardIntact());
  }
}

}  // namespace
}  // namespace nds::sybase::testing
