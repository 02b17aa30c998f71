// libkyoc1503.so loaded as a bridge loads it, moving the rows of one
// external table (wide_table.h) between SQLite, PostgreSQL and the real
// store with the framework's row movers: copy into the store with
// duplicates forgiven, return into empty tables and into a table holding
// a duplicate, transfer from SQLite to PostgreSQL and back, and
// positioned work at PostgreSQL's cursor. Every step is checked by a
// reader of its own: SQLite's C API, libpq, the store's query.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mds/data/mds_stbl_lobl.h"
#include "mds/rowtable/rrs_ops.h"
#include "mds/testing/scratch_instance.h"
#include "mds/testing/table_input.h"
#include "nds/framework/nds_layouts.h"
#include "nds/framework/nds_return_codes.h"
#include "nds/framework/row_movers.h"
#include "nds/testing/key_definition.h"
#include "nds/testing/slot_runs.h"
#include "nds/testing/odbc_dsn.h"
#include "nds/testing/sqlserver_end_to_end.h"
#include "nds/testing/wide_native.h"
#include "nds/testing/wide_table.h"
#include "spi/feedback_testing.h"

namespace nds::testing {
namespace {

std::string Select(const std::string& table, const std::string& where = "") {
  return "SELECT " + std::string(kWideColumns) + " FROM " + table + where + " ORDER BY ID";
}
std::string Insert(const std::string& table) {
  return "INSERT INTO " + table + " (" + kWideColumns + ") VALUES (?, ?, ?, ?, ?, ?, ?, ?)";
}

class EndToEnd : public ::testing::Test, protected SqlServerEndToEnd {
 protected:
  static constexpr int32_t kRows = 12;

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(AttachBoth());
    ASSERT_EQ(store_.Create(location_.path()), "");
    suffix_ = "_" + std::to_string(getpid());
  }
  void TearDown() override {
    generated_.clear();
    for (const auto& [db, table] : tables_) Drop(db, table);
    DetachBoth();
    EXPECT_EQ(store_.Close(), "");
  }

  // A physical table of this test on `db`, holding `rows`; dropped at the end.
  std::string MakeTable(Db db, const std::string& stem, const std::vector<WideRow>& rows) {
    const std::string name = stem + suffix_;
    tables_.emplace_back(db, name);
    Drop(db, name);
    if (db == Db::kSqlite) {
      EXPECT_EQ(SqliteExec(SqliteDatabasePath(), SqliteWideTable(name)), "");
      EXPECT_EQ(SqliteWrite(SqliteDatabasePath(), name, rows), "");
    } else {
      EXPECT_EQ(PostgresExec(port_, PostgresWideTable(name)), "");
      EXPECT_EQ(PostgresWrite(port_, name, rows), "");
    }
    return name;
  }
  void Drop(Db db, const std::string& name) { Exec(db, "DROP TABLE IF EXISTS " + name); }
  std::vector<WideRow> Read(Db db, const std::string& table) {
    std::string error;
    std::vector<WideRow> rows = db == Db::kSqlite ? SqliteRead(SqliteDatabasePath(), table, &error)
                                                  : PostgresRead(port_, table, &error);
    EXPECT_EQ(error, "");
    return rows;
  }
  std::vector<WideRow> Stored() {
    std::string error;
    std::vector<WideRow> rows = store_.ReadAll(&error);
    EXPECT_EQ(error, "");
    return rows;
  }

  // NDS_COPY of `table` on `db` (its rows that `where` selects) into the store.
  int32_t Copy(Db db, const std::string& table, int32_t n, int32_t m, uint32_t flags,
               const std::string& where = "") {
    return CopyStep(Con(db), store_, 0, Select(table, where), n, m, flags, 0);
  }

  // NDS_RETURN of the store's rows into `table` on `db`.
  int32_t Return(Db db, const std::string& table, int32_t n, uint32_t flags) {
    return ReturnStep(Con(db), store_, 0, Insert(table), n, flags);
  }

  // NDS_TRANSFER of `from` on `src` into `to` on `tar`, over the store
  // statement's row table.
  int32_t Transfer(Db src, const std::string& from, Db tar, const std::string& to, int32_t n,
                   int32_t m, uint32_t flags, MDS_RRS_TBL* rtbl = nullptr) {
    if (rtbl == nullptr) rtbl = store_.statementTable();
    return TransferStep(Con(src), Select(from), Con(tar), Insert(to), rtbl, n, m, flags, 0);
  }

  // A generated row table of the wide table (or of `ref`), released at the
  // end of the test: its LOB columns have row-table lists, not a session's.
  MDS_RRS_TBL* Generate(const MDS_EXT_TBLREF& ref = WideStore::TableReference()) {
    MDS_CTL_HDL* ctl = store_.instance();
    MDS_EXT_CHRREF charset{};
    charset.length = 5;
    std::memcpy(charset.name, "UTF-8", 5);
    MDS_RRS_TBL* table = nullptr;
    mfb_ = spi::testing::NewFeedback();
    EXPECT_EQ(reinterpret_cast<PFN_AdmGenRtb>(ctl->slots[MDS_CTL_SLOT_ADMGENRTB])(
                  ctl, &ref, &charset, &table, &mfb_, 0),
              0)
        << mfb_.MdsTxt;
    if (table != nullptr) generated_.emplace_back(table, ReleaseRowTable{ctl});
    return table;
  }
  struct ReleaseRowTable {
    MDS_CTL_HDL* ctl;
    void operator()(MDS_RRS_TBL* table) const {
      MDS_FEEDBACK fb = spi::testing::NewFeedback();
      EXPECT_EQ(reinterpret_cast<PFN_Mds_RrsRelease>(ctl->slots[MDS_CTL_SLOT_RRSRELEASE])(
                    ctl, table, &fb, 0),
                0)
          << fb.MdsTxt;
    }
  };

  mds::testing::ScratchLocation location_;
  WideStore store_;
  using GeneratedTable = std::unique_ptr<MDS_RRS_TBL, ReleaseRowTable>;
  std::vector<GeneratedTable> generated_;  // released before the store closes
  std::string suffix_;
  std::vector<std::pair<Db, std::string>> tables_;
};

class EndToEndBySide : public EndToEnd, public ::testing::WithParamInterface<Side> {};

// Two source keys are in the store already (copied on their own first):
// the second copy forgives them and counts them, commits the source every
// 4 rows and the store every 5, and leaves every row as the source holds it.
TEST_P(EndToEndBySide, CopyIntoTheStoreForgivesAndCountsDuplicates) {
  const std::vector<WideRow> rows = WideRows(kRows);
  CopyForgivingDuplicates<WideRow>(
      rows, {.make = [&](const std::string& stem,
                         const std::vector<WideRow>& part) {
               return MakeTable(GetParam().db, "wide_" + stem, part);
             },
             .copy = [&](const std::string& name, int32_t n, int32_t m,
                         uint32_t flags) { return Copy(GetParam().db, name, n, m, flags); },
             .stored = [&] { return Stored(); },
             .read = [&](const std::string& name) { return Read(GetParam().db, name); },
             .differ = [](const std::vector<WideRow>& e, const std::vector<WideRow>& a) {
               return DescribeDifference(e, a);
             }});
  if (HasFatalFailure()) return;
  // The dates landed in the store's byte order: its own value conversion
  // reads the calendar values the sources were given.
  std::string error;
  std::vector<std::string> calendars;
  store_.ReadAll(&error, &calendars);
  EXPECT_EQ(error, "");
  ASSERT_EQ(calendars.size(), rows.size());
  EXPECT_EQ(calendars[0], "NULL / NULL");
  for (std::size_t i = 1; i < calendars.size(); ++i) {
    EXPECT_EQ(calendars[i], "2024-06-30 13:45:10 / 2024-06-30 13:45:00") << "row " << i + 1;
  }
}

// The store's rows into an empty table, committing every 3 rows; then
// into a table holding one of the keys: the driver's duplicate fails the
// move and its unit rolls back, leaving that table as it was.
TEST_P(EndToEndBySide, ReturnIntoAnEmptyTableAndRollBackOnADuplicate) {
  const std::vector<WideRow> rows = WideRows(kRows);
  const std::string source = MakeTable(GetParam().db, "wide_src", rows);
  ASSERT_EQ(Copy(GetParam().db, source, 0, 0, NDS_MOVE_COMMIT_N | NDS_MOVE_COMMIT_MDS), 0)
      << fb_.NdsTxt;

  const std::string empty = MakeTable(GetParam().db, "wide_ret", {});
  EXPECT_EQ(Return(GetParam().db, empty, 3, NDS_MOVE_COMMIT_N), 0)
      << fb_.NdsTxt << " " << fb_.IntTxt << " " << mfb_.MdsTxt;
  EXPECT_EQ(DescribeDifference(rows, Read(GetParam().db, empty)), "");

  const std::string holding = MakeTable(GetParam().db, "wide_dup", {rows[7]});
  // SQL Server's back end answers a duplicate as any failed execution.
  EXPECT_EQ(Return(GetParam().db, holding, 100, NDS_MOVE_COMMIT_N), NDS_RET_EDS_STMEXEC)
      << fb_.NdsTxt;
  EXPECT_EQ(DescribeDifference({rows[7]}, Read(GetParam().db, holding)), "");
  EXPECT_EQ(DescribeDifference(rows, Stored()), "");
}

// A copy whose query takes the row table's source key table as its own
// parameters: only the rows its elements select reach the store, and a
// nullable element changed between two copies is sent as it then stands.
TEST_P(EndToEndBySide, ACopyWithKeyElementsMovesTheRowsTheySelect) {
  const std::vector<WideRow> rows = WideRows(kRows);
  const std::string source = MakeTable(GetParam().db, "wide_key", rows);
  KeyDefinition key({{3, 1, 4, 0x2}, {3, 1, 4, 0x2 | MDS_COLOPT_NULLABLE}});
  MDS_RRS_TBL* rtbl = store_.statementTable();
  rtbl->pSrcParm = key.get();
  const std::string where = " WHERE ID >= ? AND ID <> COALESCE(?, 0)";
  PutNumber<int32_t>(key.element(0), 7);
  PutNumber<int32_t>(key.element(1), 9);
  const int32_t first = Copy(GetParam().db, source, 0, 0, NDS_MOVE_COMMIT_N | NDS_MOVE_COMMIT_MDS,
                             where);
  EXPECT_EQ(first, 0) << fb_.NdsTxt << " " << fb_.IntTxt << " " << mfb_.MdsTxt;
  EXPECT_EQ(DescribeDifference({rows[6], rows[7], rows[9], rows[10], rows[11]}, Stored()), "");

  PutNumber<int32_t>(key.element(0), 1);
  SetNullBit(key.element(1), true);
  const int32_t second = Copy(GetParam().db, source, 0, 0,
                              NDS_MOVE_COMMIT_N | NDS_MOVE_COMMIT_MDS | NDS_MOVE_MDS_PKDUP, where);
  rtbl->pSrcParm = nullptr;  // the test's, not the store's
  EXPECT_EQ(second, NDS_RET_WARN) << fb_.NdsTxt << " " << mfb_.MdsTxt;
  EXPECT_EQ(DescribeDifference(rows, Stored()), "");
}

// The texts the store's verb generator writes for a table whose key
// columns are neither first nor in table order (KV: K1, V, K2, W; the key
// K2, K1), run through the library's statement slots with the row the
// test puts into the generated row table: an update names the values
// first and the key last, a delete only the key, and an update of a
// missing key inserts through the alternate text.
class GeneratedTexts : public EndToEndBySide {
 protected:
  void SetUp() override {
    EndToEndBySide::SetUp();
    if (HasFatalFailure()) return;
    name_ = "KV" + suffix_;
    mds::testing::TableSketch kv = mds::testing::Table(
        "main", name_,
        {{"K1", "INTEGER"}, {"V", "VARCHAR", 20, 0x1}, {"K2", "VARCHAR", 10}, {"W", "INTEGER", 0, 0x1}});
    kv.ds = kSqlServerSource;
    kv.key = mds::testing::KeySketch{"PK_KV", {3, 1}};
    ASSERT_EQ(store_.Close(), "");
    ASSERT_EQ(store_.Create(other_.path(), {kv}), "");
    ref_ = mds::testing::TableRef(kv);
    const std::string create = "CREATE TABLE main.\"" + name_ +
                               "\" (\"K1\" INTEGER NOT NULL, \"V\" VARCHAR(20),"
                               " \"K2\" VARCHAR(10) NOT NULL, \"W\" INTEGER,"
                               " PRIMARY KEY (\"K2\", \"K1\"))";
    if (GetParam().db == Db::kPostgres) {
      ASSERT_EQ(PostgresExec(port_, "CREATE SCHEMA IF NOT EXISTS main"), "");
    }
    tables_.emplace_back(GetParam().db, "main.\"" + name_ + "\"");
    Drop(GetParam().db, "main.\"" + name_ + "\"");
    ASSERT_EQ(Exec(create), "");
    ASSERT_EQ(Exec("INSERT INTO main.\"" + name_ +
                   "\" VALUES (1, 'one', 'a', 10), (2, 'two', 'b', 20), (3, 'three', 'c', 30),"
                   " (10, 'ten', 'a', 1), (20, 'twenty', 'b', 2)"),
              "");
  }
  std::string Exec(const std::string& sql) { return SqlServerEndToEnd::Exec(GetParam().db, sql); }
  std::vector<std::string> Rows() {
    return TextRows(GetParam().db, "SELECT \"K1\", \"V\", \"K2\", \"W\" FROM main.\"" + name_ +
                                       "\" ORDER BY \"K1\"");
  }
  // A row table of KV whose external target half is prepared for
  // `operWord` as the store does it, the generator writing its texts: ""
  // or what failed.
  std::string PrepareTarget(uint32_t operWord) {
    rtbl_ = Generate(ref_);
    if (rtbl_ == nullptr) return "no row table";
    return PrepareHalf(store_.instance(), rtbl_, MDS_RRS_OPT_TARGET, operWord);
  }
  // The row image: K1, V (NULL when absent), K2, W.
  void PutRow(int32_t k1, const std::optional<std::string>& v, const std::string& k2, int32_t w) {
    std::memset(rtbl_->pRowBuf, 0, rtbl_->rowLen);
    PutNumber<int32_t>(rtbl_->vcolSet[0], k1);
    SetNullBit(rtbl_->vcolSet[1], !v.has_value());
    if (v) PutVaryingBytes(rtbl_->vcolSet[1], *v);
    PutVaryingBytes(rtbl_->vcolSet[2], k2);
    PutNumber<int32_t>(rtbl_->vcolSet[3], w);
  }
  std::string Text() const { return std::string(rtbl_->EdsTar.text, rtbl_->EdsTar.len); }

  mds::testing::ScratchLocation other_;  // the store that also holds KV
  std::string name_;
  MDS_EXT_TBLREF ref_{};
  MDS_RRS_TBL* rtbl_ = nullptr;
};

TEST_P(GeneratedTexts, UpdateDeleteAndUpdateThenInsertByKeyBindTheTextsColumns) {
  NDS_CONN_HDL* con = Con(GetParam().db);
  {
    ASSERT_EQ(PrepareTarget(MDS_RRS_OPER_UPDATE | MDS_RRS_MOD_PKD), "");
    SlotStatement update(con, rtbl_);
    ASSERT_EQ(update.prepared, NDS_RET_OK) << Text() << ": " << update.fb.NdsTxt;
    PutRow(1, "uno", "a", 11);
    EXPECT_EQ(update.Execute(), NDS_RET_OK) << Text() << ": " << update.fb.NdsTxt;
    EXPECT_EQ(update.fb.PsmField1, 1);
    PutRow(2, std::nullopt, "b", 22);
    EXPECT_EQ(update.Execute(), NDS_RET_OK) << update.fb.NdsTxt;
    // No row has this key: nothing changes.
    PutRow(3, "x", "a", 1);
    EXPECT_EQ(update.Execute(), NDS_RET_WARN) << update.fb.NdsTxt;
    EXPECT_EQ(update.fb.WCode, NDS_RET_WARN_NOTFND);
    EXPECT_EQ(update.fb.PsmField1, 0);
    EXPECT_EQ(update.fb.PsmRowSum, 2);
  }
  {
    ASSERT_EQ(PrepareTarget(MDS_RRS_OPER_UPDATE_INSERT | MDS_RRS_MOD_PKD), "");
    SlotStatement upsert(con, rtbl_);
    ASSERT_EQ(upsert.prepared, NDS_RET_OK) << Text() << ": " << upsert.fb.NdsTxt;
    PutRow(3, "tres", "c", 33);
    EXPECT_EQ(upsert.Execute(), NDS_RET_OK) << Text() << ": " << upsert.fb.NdsTxt;
    EXPECT_EQ(upsert.fb.PsmField1, 1);
    PutRow(4, "four", "d", 44);
    EXPECT_EQ(upsert.Execute(), NDS_RET_OK) << upsert.fb.NdsTxt;
    EXPECT_EQ(upsert.fb.PsmField1, 0);
    EXPECT_EQ(upsert.fb.PsmField2, 1);
  }
  {
    ASSERT_EQ(PrepareTarget(MDS_RRS_OPER_DELETE | MDS_RRS_MOD_PKD), "");
    SlotStatement remove(con, rtbl_);
    ASSERT_EQ(remove.prepared, NDS_RET_OK) << Text() << ": " << remove.fb.NdsTxt;
    // Only the key is the text's: the other values are no parameters.
    PutRow(10, "ignored", "a", 10);
    EXPECT_EQ(remove.Execute(), NDS_RET_OK) << Text() << ": " << remove.fb.NdsTxt;
    EXPECT_EQ(remove.fb.PsmField1, 1);
  }
  NDS_FEEDBACK fb = DriverFeedback();
  ASSERT_EQ(con->Slots.Nds_TxnCommit(con, &fb, 0), 0) << fb.NdsTxt;
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1|uno|a|11", "2|NULL|b|22", "3|tres|c|33",
                                              "4|four|d|44", "20|twenty|b|2"}));
}

// An update generated with neither the key nor a selection has no WHERE
// clause: a transfer into it is refused before its first row, and the
// table keeps every row as it was. (Such a delete has no parameter, which
// this back end's prepare refuses.)
TEST_P(GeneratedTexts, ATransferIntoAnUpdateWithoutWhereIsRefused) {
  NDS_CONN_HDL* con = Con(GetParam().db);
  const std::vector<std::string> before = Rows();
  for (const uint32_t operation : {MDS_RRS_OPER_UPDATE, MDS_RRS_OPER_UPDATE_INSERT}) {
    ASSERT_EQ(PrepareTarget(operation), "");
    SCOPED_TRACE(Text());
    TextSlot select(&rtbl_->EdsSrc, "SELECT \"K1\", \"V\", \"K2\", \"W\" FROM main.\"" +
                                        name_ + "\"");
    SlotQuery qry(con, rtbl_, 0, /*open=*/false);
    SlotStatement stm(con, rtbl_);
    ASSERT_EQ(qry.prepared, NDS_RET_OK) << qry.fb.NdsTxt;
    ASSERT_EQ(stm.prepared, NDS_RET_OK) << stm.fb.NdsTxt;
    fb_ = DriverFeedback();
    tarFb_ = DriverFeedback();
    EXPECT_EQ(hdl_->Slots.NDS_TRANSFER(con, qry.token(), &fb_, 1, con, stm.token(), &tarFb_, 1,
                                       rtbl_, NDS_MOVE_COMMIT_N | NDS_MOVE_COMMIT_TAR),
              NDS_RET_IVL_HDL)
        << fb_.NdsTxt;
    EXPECT_EQ(fb_.OprCnt, 0);
  }
  EXPECT_EQ(Rows(), before);
}

INSTANTIATE_TEST_SUITE_P(Databases, GeneratedTexts, ::testing::ValuesIn(kSides), SideName);
INSTANTIATE_TEST_SUITE_P(Databases, EndToEndBySide, ::testing::ValuesIn(kSides), SideName);

// SQLite to PostgreSQL and back, the source committing every 4 rows and
// the target every 5.
TEST_F(EndToEnd, TransferFromSqliteToPostgresAndBack) {
  const std::vector<WideRow> rows = WideRows(kRows);
  const std::string lite = MakeTable(Db::kSqlite, "wide_src", rows);
  const std::string pg = MakeTable(Db::kPostgres, "wide_tar", {});
  const uint32_t flags = NDS_MOVE_COMMIT_N | NDS_MOVE_COMMIT_TAR;
  ASSERT_EQ(Transfer(Db::kSqlite, lite, Db::kPostgres, pg, 4, 5, flags), 0)
      << fb_.NdsTxt << " " << fb_.IntTxt << " / " << tarFb_.NdsTxt << " " << tarFb_.IntTxt;
  EXPECT_EQ(DescribeDifference(rows, Read(Db::kPostgres, pg)), "");

  const std::string back = MakeTable(Db::kSqlite, "wide_back", {});
  ASSERT_EQ(Transfer(Db::kPostgres, pg, Db::kSqlite, back, 4, 5, flags), 0)
      << fb_.NdsTxt << " / " << tarFb_.NdsTxt;
  EXPECT_EQ(DescribeDifference(rows, Read(Db::kSqlite, back)), "");
}

// SQLite to PostgreSQL over a generated row table, whose LOB columns have
// row-table lists: the empty TEXT and IMAGE travel as empty values.
TEST_F(EndToEnd, TransferOverAGeneratedRowTable) {
  const std::vector<WideRow> rows = WideRows(kRows);
  const std::string lite = MakeTable(Db::kSqlite, "wide_src", rows);
  const std::string pg = MakeTable(Db::kPostgres, "wide_tar", {});
  MDS_RRS_TBL* rtbl = Generate();
  ASSERT_NE(rtbl, nullptr);
  ASSERT_EQ(Transfer(Db::kSqlite, lite, Db::kPostgres, pg, 4, 5,
                     NDS_MOVE_COMMIT_N | NDS_MOVE_COMMIT_TAR, rtbl),
            0)
      << fb_.NdsTxt << " " << fb_.IntTxt << " / " << tarFb_.NdsTxt << " " << tarFb_.IntTxt;
  EXPECT_EQ(DescribeDifference(rows, Read(Db::kPostgres, pg)), "");
}

// The whole value of a fetched LOB column, read through its list as the
// store bridge's read channel does (rewind, then pieces to the end).
std::optional<std::string> ReadThroughList(const MDS_RRS_COL& col) {
  if (col.nullByte != nullptr && (*col.nullByte & col.mapBit) != 0) return std::nullopt;
  MDS_STBL_LOBL* list = col.pLobRead;
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  if (list->control(list, MDS_LOB_REWIND, &fb, 0) != 0) return std::string("rewind: ") + fb.MdsTxt;
  std::string bytes;
  for (;;) {
    fb = spi::testing::NewFeedback();
    const int32_t rc = list->read(list, &fb, 0);
    if (rc == MDS_RET_WARN && fb.WCode == MDS_RET_WARN_EOD) return bytes;
    if (rc != MDS_RET_OK) return std::string("read: ") + fb.MdsTxt;
    bytes.append(reinterpret_cast<const char*>(list->exchange), list->exchangeLength);
  }
}

// A query's rows fetched one by one into a generated row table, each
// row's LOBs read through their lists before the next fetch.
TEST_F(EndToEnd, FetchesIntoAGeneratedRowTableDeliverEveryLob) {
  const std::vector<WideRow> rows = WideRows(kRows);
  const std::string lite = MakeTable(Db::kSqlite, "wide_src", rows);
  MDS_RRS_TBL* rtbl = Generate();
  ASSERT_NE(rtbl, nullptr);
  TextSlot select(&rtbl->EdsSrc, Select(lite));
  const NDS_CONN_SLOTS& slots = lite_->Slots;
  fb_ = DriverFeedback();
  NDS_TOKEN qry = 0;
  ASSERT_EQ(slots.Nds_QryPrepare(lite_, rtbl, &qry, &fb_, 0), 0) << fb_.NdsTxt;
  ASSERT_EQ(slots.Nds_QryOpen(lite_, qry, &fb_, 0), 0) << fb_.NdsTxt;
  std::vector<WideRow> fetched;
  for (;;) {
    const int32_t rc = slots.Nds_QryFetch(lite_, qry, &fb_);
    if (rc == NDS_RET_WARN && fb_.WCode == NDS_RET_WARN_EOD) break;
    ASSERT_EQ(rc, 0) << "after " << fetched.size() << " rows: " << fb_.NdsTxt << " " << fb_.IntTxt;
    ASSERT_LT(fetched.size(), rows.size());
    // Only the key and the LOBs are compared: the other columns are the
    // other tests' business.
    WideRow row = rows[fetched.size()];
    std::memcpy(&row.id, rtbl->vcolSet[0].value, sizeof row.id);
    row.tx = ReadThroughList(rtbl->vcolSet[6]);
    row.im = ReadThroughList(rtbl->vcolSet[7]);
    fetched.push_back(std::move(row));
  }
  EXPECT_EQ(slots.Nds_QryClose(lite_, qry, &fb_), 0) << fb_.NdsTxt;
  EXPECT_EQ(slots.Nds_QryFree(lite_, qry, &fb_, 0), 0) << fb_.NdsTxt;
  EXPECT_EQ(DescribeDifference(rows, fetched), "");
}

// Positioned work at PostgreSQL's server cursor, through the library's
// query slots on the store statement's row table: the row with the 1 MiB
// IMAGE is updated where the cursor stands (its LOBs sent again from the
// lists the fetch filled) and the next row deleted; a read of its own then
// finds exactly those two rows changed.
TEST_F(EndToEnd, PositionedUpdateAndDeleteHitTheRowsAtPostgresCursor) {
  std::vector<WideRow> rows = WideRows(kRows);
  const std::string table = MakeTable(Db::kPostgres, "wide_pos", rows);
  MDS_RRS_TBL* rtbl = store_.statementTable();
  // Without ORDER BY: a sorted cursor is not simply updatable. The key
  // column is no parameter of the positioned update.
  TextSlot select(&rtbl->EdsSrc, "SELECT " + std::string(kWideColumns) + " FROM " + table);
  TextSlot update(&rtbl->EdsSrcPUPD,
                  "UPDATE " + table + " SET VC = ?, NV = ?, AMT = ?, DT = ?, SDT = ?, TX = ?,"
                  " IM = ? WHERE CURRENT OF ",
                  &rtbl->EdsSrcPUPDCursor);
  TextSlot remove(&rtbl->EdsSrcPDEL, "DELETE FROM " + table + " WHERE CURRENT OF ",
                  &rtbl->EdsSrcPDELCursor);
  NDS_CONN_HDL* con = pg_;
  const NDS_CONN_SLOTS& slots = con->Slots;
  fb_ = DriverFeedback();
  NDS_TOKEN qry = 0;
  ASSERT_EQ(slots.Nds_QryPrepare(con, rtbl, &qry, &fb_, NDS_QRY_UPDATE), 0) << fb_.NdsTxt;
  ASSERT_EQ(slots.Nds_QryOpen(con, qry, &fb_, 0), 0) << fb_.NdsTxt;
  const MDS_RRS_COL& vc = rtbl->vcolSet[1];
  ASSERT_NO_FATAL_FAILURE(FetchTo(con, qry, rtbl, 4));
  const std::string changed = "changed at the cursor";
  const auto n = static_cast<uint16_t>(changed.size());
  std::memcpy(rtbl->pRowBuf + vc.valOff, &n, 2);
  std::memcpy(rtbl->pRowBuf + vc.valOff + 2, changed.data(), n);
  EXPECT_EQ(slots.Nds_QryUpdate(con, qry, &fb_), 0) << fb_.NdsTxt << " " << fb_.IntTxt;
  ASSERT_NO_FATAL_FAILURE(FetchTo(con, qry, rtbl, 5));
  EXPECT_EQ(slots.Nds_QryDelete(con, qry, &fb_), 0) << fb_.NdsTxt << " " << fb_.IntTxt;
  EXPECT_EQ(slots.Nds_QryClose(con, qry, &fb_), 0) << fb_.NdsTxt;
  EXPECT_EQ(slots.Nds_TxnCommit(con, &fb_, 0), 0) << fb_.NdsTxt;
  EXPECT_EQ(slots.Nds_QryFree(con, qry, &fb_, 0), 0) << fb_.NdsTxt;

  rows[3].vc = changed;
  rows.erase(rows.begin() + 4);
  EXPECT_EQ(DescribeDifference(rows, Read(Db::kPostgres, table)), "");
}

}  // namespace
}  // namespace nds::testing
