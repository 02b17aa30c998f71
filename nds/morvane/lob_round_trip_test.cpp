// LOBs of every kind through the back end's descriptors and the stand-in
// client: written by an execute with the prepared descriptor, read back by
// a fetch completed by EdsZqf_LobGet, and checked with an independent
// SQLite read; the smart-LOB calls failing through the import table.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <string>
#include <vector>

#include "nds/framework/nds_return_codes.h"
#include "nds/morvane/morvane_ops.h"
#include "nds/morvane/mrvc_imports.h"
#include "nds/morvane/sqlda.h"
#include "nds/morvane/testing/morvane_fixture.h"
#include "nds/testing/exchange_row.h"
#include "nds/testing/memory_lob_list.h"

namespace nds::morvane::testing {
namespace {

using nds::testing::ColumnSpec;
using nds::testing::ExchangeRow;
using nds::testing::MemoryLobList;

constexpr uint32_t kNullLob = MDS_COLOPT_LOB | MDS_COLOPT_NULLABLE;
constexpr mrvc_fetch_request kNext{0, 1, 0};

// Entries follow table r's columns in order. The last two have native type 41, so EdsZqf_LobPut
// sends them as new smart LOBs, and the TEXT and BYTE ones as locators.
const std::vector<ColumnSpec> kColumns = {
    {3, 1, 4},
    {146, 15, 4, kNullLob},      // TEXT
    {150, 15, 4, kNullLob},      // BYTE
    {146, 15, 4, kNullLob, 41},  // CLOB
    {150, 15, 4, kNullLob, 41},  // BLOB
};

// A seed-dependent letter sequence, so each column's contents differ; seed 0 starts "aho" (i*7 =
// 0, 7, 14).
std::string Pattern(std::size_t n, char seed) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + seed) % 26);
  return s;
}

// A row table over kColumns whose LOB columns have lists in memory.
struct LobRow {
  // Each LOB column 1..4 reads from its own in-memory list, and the row is marked as an insert.
  LobRow() : row(kColumns) {
    for (int i = 0; i < 4; ++i) row.col(static_cast<std::size_t>(i + 1)).pLobRead = lists[i].handle();
    row.table()->tarOper = MDS_RRS_OPER_INSERT;
  }
  // Frees the client descriptors built for this row, so each LobRow builds its own.
  ~LobRow() {
    FreeSqlda(DescriptorsOf(&psm)->primary);
    FreeSqlda(DescriptorsOf(&qry)->output);
  }
  ExchangeRow row;
  MemoryLobList lists[4];
  SES_PSM_DSC psm{};
  SES_QRY_DSC qry{};
};

class LobRoundTrip : public MorvaneTest {
 protected:
  void SetUp() override {
    MorvaneTest::SetUp();
    con_ = Connect();
    ASSERT_NE(con_, nullptr) << fb_.NdsTxt;
    ses_ = con_->pSes;
    ASSERT_EQ(Command(con_, "create table r (id integer, t text, b byte, c clob, bl blob)"), 0);
    ASSERT_EQ(Commit(con_), 0);
  }
  // Clears any import patch and reloads the real table, so a failing-call patch cannot carry into
  // the next test.
  void TearDown() override {
    SetImportPatch(nullptr);
    LoadImports();
    Disconnect(con_);
    MorvaneTest::TearDown();
  }
  // Makes the session's connection current for direct client calls.
  void Current() {
    NDS_FEEDBACK fb = PrivateFeedback();
    ASSERT_EQ(EdsZqf_ConCurrent(ses_, &fb, 0), 0);
  }
  // The statement descriptor is built once per row. EdsZqf_LobPut then prepares it, and a failure
  // there rolls back and returns the framework code without preparing the insert. Otherwise the
  // result is the insert's sqlcode, committed only when it is 0.
  int32_t Insert(LobRow& in) {
    in.psm.Head.FMTID = SES_PSM_DSC_FMTID;
    in.psm.Head.pSes = ses_;
    in.psm.pRTbl = in.row.table();
    fb_ = PrivateFeedback();
    if (DescriptorsOf(&in.psm)->primary == nullptr &&
        EdsZqf_SqldaBuild(ses_, &in.psm.Head, &fb_, kSqldaStatement) != 0) {
      return fb_.RCode;
    }
    Current();
    if (int32_t rc = EdsZqf_LobPut(ses_, &in.psm.Head, &fb_, kSqldaStatement)) {
      Imports().RollbackWork();
      return rc;
    }
    const MrvcImports& call = Imports();
    call.Prepare(MRVC_VERSION, "ins", "insert into r values (?, ?, ?, ?, ?)", 0, 0, -1, 0, 0);
    call.Execute(MRVC_VERSION, call.LocateName(MRVC_VERSION, "ins", MRVC_NAME_EXECUTE),
                 DescriptorsOf(&in.psm)->primary, 0, 0, 0, 0, 0, 0);
    const int32_t sqlcode = Sqlcode();
    sqlcode == 0 ? call.CommitWork() : call.RollbackWork();
    return sqlcode;
  }
  // Reads the database file directly and read-only, past the client. A SQL NULL gives "<null>",
  // and any failure gives "<error>" followed by SQLite's message.
  std::string Read(const std::string& sql) const {
    sqlite3* db = nullptr;
    std::string bytes = "<error>";
    if (sqlite3_open_v2(scratch_.PathOf("ldb.sqlite").c_str(), &db, SQLITE_OPEN_READONLY,
                        nullptr) == SQLITE_OK) {
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
          sqlite3_step(st) == SQLITE_ROW) {
        bytes = sqlite3_column_type(st, 0) == SQLITE_NULL
                    ? "<null>"
                    : std::string(static_cast<const char*>(sqlite3_column_blob(st, 0)),
                                  static_cast<std::size_t>(sqlite3_column_bytes(st, 0)));
      }
      if (bytes == "<error>") bytes += sqlite3_errmsg(db);
      sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return bytes;
  }

  NDS_CONN_HDL* con_ = nullptr;
  NDS_SES_DSC* ses_ = nullptr;
};

TEST_F(LobRoundTrip, EveryKindAndSizeGoesInAndComesBackWhole) {
  const std::size_t sizes[] = {0, 32704, 32705, 1048576};
  int32_t id = 0;
  for (const std::size_t size : sizes) {
    LobRow in;
    in.row.PutValue<int32_t>(0, ++id);
    for (int i = 0; i < 4; ++i) {
      in.lists[i].data = Pattern(size, static_cast<char>(i));
      in.lists[i].handle()->length = static_cast<uint32_t>(size);
      // An empty list stays in MDS_LOB_ACQ, so EdsZqf_LobPut skips the rewind for it. A list
      // marked as at its end is rewound before being read.
      in.lists[i].handle()->state = size > 0 ? MDS_LOB_EOL : MDS_LOB_ACQ;
    }
    ASSERT_EQ(Insert(in), 0) << size << " " << fb_.NdsWrn;
    const char* names[] = {"t", "b", "c", "bl"};
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(Read(std::string("select ") + names[i] + " from r where id = " +
                     std::to_string(id)),
                Pattern(size, static_cast<char>(i)))
          << names[i] << " " << size;
    }
  }
  LobRow nulls;
  nulls.row.PutValue<int32_t>(0, ++id);
  for (int i = 1; i <= 4; ++i) nulls.row.SetNull(static_cast<std::size_t>(i), true);
  ASSERT_EQ(Insert(nulls), 0);
  // quote() renders SQL NULL as NULL, so four null columns give "NULLNULLNULLNULL".
  EXPECT_EQ(Read("select quote(t) || quote(b) || quote(c) || quote(bl) from r where id = " +
                 std::to_string(id)),
            "NULLNULLNULLNULL");

  LobRow out;
  out.qry.Head.FMTID = SES_QRY_DSC_FMTID;
  out.qry.Head.pSes = ses_;
  out.qry.pRTbl = out.row.table();
  // Builds the output descriptor for the fetch. Its fetch-work flag must be set, or EdsZqf_LobGet
  // has nothing to complete.
  ASSERT_EQ(EdsZqf_SqldaBuild(ses_, &out.qry.Head, &fb_, kSqldaQueryOutput), 0);
  ASSERT_EQ(out.qry.Head.Flags & kDscFetchWork, kDscFetchWork);
  Current();
  const MrvcImports& call = Imports();
  call.Prepare(MRVC_VERSION, "sel", "select id, t, b, c, bl from r order by id", 0, 0, -1, 0, 0);
  const int32_t cursor = call.LocateName(MRVC_VERSION, "cur", MRVC_NAME_DECLARE);
  call.DeclareCursor(MRVC_VERSION, cursor, "cur",
                     call.LocateName(MRVC_VERSION, "sel", MRVC_NAME_CURSOR_SOURCE), 0, 0);
  call.OpenCursor(MRVC_VERSION, cursor, nullptr, 0, 0, 0, 0);
  ASSERT_EQ(Sqlcode(), 0);
  // Rows come back in id order: one row per entry of sizes, then the null row at n == 4.
  for (int n = 0; n <= 4; ++n) {
    out.row.Clear();
    // Every list is reset and its recorded pieces cleared, so the checks see this row's pieces
    // only.
    for (MemoryLobList& list : out.lists) {
      MDS_FEEDBACK mfb{};
      list.handle()->control(list.handle(), MDS_LOB_RESET, &mfb, MDS_LOBOPT_MODIFY);
      list.pieces.clear();  // this row's pieces only
    }
    NDS_FEEDBACK op = PrivateFeedback();
    // The LOB feedback is attached before Fetch, so callbacks during the fetch report into op.
    SetLobFeedback(DescriptorsOf(&out.qry)->output, &op);
    call.Fetch(MRVC_VERSION, cursor, 0, DescriptorsOf(&out.qry)->output, 0, &kNext);
    ASSERT_EQ(Sqlcode(), 0) << n;
    ASSERT_EQ(EdsZqf_LobGet(ses_, &out.qry, &op), 0) << n << " " << op.NdsWrn;
    for (int i = 0; i < 4; ++i) {
      const std::size_t column = static_cast<std::size_t>(i + 1);
      if (n == 4) {
        EXPECT_TRUE(out.row.IsNull(column)) << i;
        continue;
      }
      EXPECT_FALSE(out.row.IsNull(column));
      EXPECT_EQ(out.lists[i].data, Pattern(sizes[n], static_cast<char>(i))) << i << " " << n;
      EXPECT_EQ(out.lists[i].state(), MDS_LOB_EOL) << i << " " << n;
      // The row's LOB slot must carry the token of the list the value was written into.
      EXPECT_EQ(mds::rowtable::LobSlotToken(out.row.value(column)),
                out.lists[i].handle()->token);
      for (const uint16_t piece : out.lists[i].pieces) EXPECT_LE(piece, MDS_LOB_SEGMENT);
      // A smart LOB (c, bl) is read one transfer buffer's size at a time:
      // every piece but the last fills it.
      const std::vector<uint16_t>& pieces = out.lists[i].pieces;
      for (std::size_t p = 0; i >= 2 && p + 1 < pieces.size(); ++p) {
        EXPECT_EQ(pieces[p], out.lists[i].handle()->exchangeCapacity) << i << " " << n;
      }
      // Example: 1048576 bytes must arrive in (1048576 + MDS_LOB_SEGMENT - 1) / MDS_LOB_SEGMENT
      // pieces, the last one the remainder.
      if (i >= 2 && sizes[n] > 0) {
        EXPECT_EQ(pieces.size(), (sizes[n] + MDS_LOB_SEGMENT - 1) / MDS_LOB_SEGMENT) << i;
      }
    }
  }
  call.CloseCursor(MRVC_VERSION, cursor);
}

// Each smart-LOB call failing: its code, item and collected operation; an
// open smart LOB closed, the creation options freed, nothing written.
int liveCreateOptions = 0;
int closes = 0;
// Each stub answers its own negative number, so the expected item text shows which call failed.
int32_t FailingCreateOptions(mrvc_lo_create_options**) { return -7; }
int32_t CountingCreateOptions(mrvc_lo_create_options** createOptions) {
  ++liveCreateOptions;
  return lo_def_create_spec(createOptions);
}
int32_t CountingCreateOptionsFree(mrvc_lo_create_options* createOptions) {
  --liveCreateOptions;
  return lo_spec_free(createOptions);
}
int32_t FailingCreate(mrvc_lo_create_options*, int32_t, mrvc_smart_locator*, int32_t* error) {
  *error = -9;
  return -1;
}
int32_t FailingWrite(int32_t, const char*, int32_t, int32_t* error) {
  *error = -11;
  return -1;
}
int32_t CountingClose(int32_t lob) {
  ++closes;
  return lo_close(lob);
}
int32_t FailingRead(int32_t, char*, int32_t, int32_t* error) {
  *error = -13;
  return -1;
}

TEST_F(LobRoundTrip, SmartLobCallsFailingAnswerTheirCodeAndLeaveNothingOpen) {
  const struct {
    ImportPatch patch;
    const char* item;
  } cases[] = {
      {[](MrvcImports& c) { c.LoDefCreateSpec = &FailingCreateOptions; }, "lo_def_cre rc=-7"},
      {[](MrvcImports& c) {
         c.LoDefCreateSpec = &CountingCreateOptions;
         c.LoSpecFree = &CountingCreateOptionsFree;
         c.LoCreate = &FailingCreate;
       },
       "lo_create rc=-9"},
      {[](MrvcImports& c) {
         c.LoDefCreateSpec = &CountingCreateOptions;
         c.LoSpecFree = &CountingCreateOptionsFree;
         c.LoWrite = &FailingWrite;
         c.LoClose = &CountingClose;
       },
       "lo_write rc=-11"},
  };
  // TEXT and BYTE pass as locators without any smart-LOB call, so the first failure comes at the
  // CLOB column. That failure stops the walk before the BLOB column.
  for (const auto& c : cases) {
    liveCreateOptions = closes = 0;
    SetImportPatch(c.patch);
    LoadImports();
    LobRow in;
    in.row.PutValue<int32_t>(0, 1);
    for (MemoryLobList& list : in.lists) {
      list.data = "value";
      list.handle()->length = 5;
      list.handle()->state = MDS_LOB_EOL;
    }
    EXPECT_EQ(Insert(in), NDS_RET_EDS_STMEXEC) << c.item;
    EXPECT_STREQ(fb_.NdsWrn, c.item);
    EXPECT_EQ(liveCreateOptions, 0) << c.item;  // every creation options block freed
    // Only the write case has a smart LOB open when it fails, and the walk stops there, so exactly
    // one close.
    if (std::string(c.item).starts_with("lo_write")) {
      EXPECT_EQ(closes, 1);
    }
    // EdsZqf_LobPut failed before the insert was prepared, and Insert rolled back, so the table
    // stays empty.
    EXPECT_EQ(Read("select count(*) from r"), "0") << c.item;
  }
  SetImportPatch(nullptr);
  LoadImports();

  // A list read answering 1 with another warning than the end fails the
  // value (302) rather than sending it cut.
  LobRow cut;
  cut.row.PutValue<int32_t>(0, 2);
  for (MemoryLobList& list : cut.lists) {
    list.data = std::string(70000, 'x');
    list.handle()->length = 70000;
    list.handle()->state = MDS_LOB_EOL;
  }
  // The CLOB list answers 1 with warning 1 after its first read. GoodRead requires WCode 2 with a
  // 1, so the copy fails with NDS_RET_PSMGETLOB.
  cut.lists[2].readFailAfter = 1;
  cut.lists[2].readFailCode = 1;
  cut.lists[2].readFailWarning = 1;
  EXPECT_EQ(Insert(cut), NDS_RET_PSMGETLOB);
  EXPECT_EQ(Read("select count(*) from r where id = 2"), "0");
}

TEST_F(LobRoundTrip, ASmartLobReadFailingMidValueIsPurgedAndClosed) {
  LobRow in;
  in.row.PutValue<int32_t>(0, 1);
  for (MemoryLobList& list : in.lists) {
    list.data = std::string(70000, 'y');
    list.handle()->length = 70000;
    list.handle()->state = MDS_LOB_EOL;
  }
  // The row is written with the real imports, before the read failure is patched in.
  ASSERT_EQ(Insert(in), 0);
  closes = 0;
  SetImportPatch([](MrvcImports& c) {
    c.LoRead = &FailingRead;
    c.LoClose = &CountingClose;
  });
  LoadImports();
  LobRow out;
  out.qry.Head.FMTID = SES_QRY_DSC_FMTID;
  out.qry.Head.pSes = ses_;
  out.qry.pRTbl = out.row.table();
  ASSERT_EQ(EdsZqf_SqldaBuild(ses_, &out.qry.Head, &fb_, kSqldaQueryOutput), 0);
  Current();
  const MrvcImports& call = Imports();
  call.Prepare(MRVC_VERSION, "sel", "select id, t, b, c, bl from r", 0, 0, -1, 0, 0);
  const int32_t cursor = call.LocateName(MRVC_VERSION, "cur", MRVC_NAME_DECLARE);
  call.DeclareCursor(MRVC_VERSION, cursor, "cur",
                     call.LocateName(MRVC_VERSION, "sel", MRVC_NAME_CURSOR_SOURCE), 0, 0);
  call.OpenCursor(MRVC_VERSION, cursor, nullptr, 0, 0, 0, 0);
  NDS_FEEDBACK op = PrivateFeedback();
  SetLobFeedback(DescriptorsOf(&out.qry)->output, &op);
  call.Fetch(MRVC_VERSION, cursor, 0, DescriptorsOf(&out.qry)->output, 0, &kNext);
  ASSERT_EQ(Sqlcode(), 0);
  EXPECT_EQ(EdsZqf_LobGet(ses_, &out.qry, &op), NDS_RET_EDS_DTYPE);
  // Columns count from 1 including id, so column c is COL=4 with ADT 146.
  EXPECT_STREQ(op.NdsWrn, "COL=4 ADT=146 lo_read rc=-13");
  EXPECT_EQ(closes, 1);
  // The failed column's list is purged rather than left holding part of the value.
  EXPECT_EQ(out.lists[2].actions.back(), MDS_LOB_PURGE);
  EXPECT_EQ(out.lists[0].data, std::string(70000, 'y'));  // the columns before it are done

  // The list refusing a piece: 405, and the smart LOB is closed all the same.
  SetImportPatch([](MrvcImports& c) { c.LoClose = &CountingClose; });
  LoadImports();
  closes = 0;
  // Reopening the cursor fetches the same row again, this time with reads working.
  call.CloseCursor(MRVC_VERSION, cursor);
  call.OpenCursor(MRVC_VERSION, cursor, nullptr, 0, 0, 0, 0);
  for (MemoryLobList& list : out.lists) {
    MDS_FEEDBACK mfb{};
    list.handle()->control(list.handle(), MDS_LOB_RESET, &mfb, MDS_LOBOPT_MODIFY);
  }
  // The CLOB list refuses the piece after the pieces it already records, so the copy fails
  // partway.
  out.lists[2].writeFailAt = static_cast<int>(out.lists[2].pieces.size()) + 1;
  op = PrivateFeedback();
  call.Fetch(MRVC_VERSION, cursor, 0, DescriptorsOf(&out.qry)->output, 0, &kNext);
  ASSERT_EQ(Sqlcode(), 0);
  EXPECT_EQ(EdsZqf_LobGet(ses_, &out.qry, &op), NDS_RET_QRYPUTLOB);
  EXPECT_EQ(op.ICode, 311);
  EXPECT_STREQ(op.IntTxt, "write refused");
  EXPECT_EQ(closes, 1);
}

// A positioned update sends what the row holds: NULL, a short VARCHAR, an
// INT8 and a 1 MiB TEXT, prepared by EdsZqf_LobPut over the update
// descriptor.
TEST_F(LobRoundTrip, APositionedUpdateSendsTheRowsValues) {
  ASSERT_EQ(Command(con_, "create table p (id integer, vc varchar(10), n integer, b8 int8, t text)"),
            0);
  ASSERT_EQ(Command(con_, "insert into p values (1, 'old', 7, 1, 'x')"), 0);
  ASSERT_EQ(Commit(con_), 0);
  // The 1 MiB TEXT is in a list sent as a locator in the update.
  MemoryLobList text(Pattern(1048576, 3));
  text.handle()->length = 1048576;
  // Key id, a nullable varying column, a nullable integer, an INT8 image and a TEXT LOB. Every
  // entry after the key takes a different branch of Prepare.
  ExchangeRow row({{3, 1, 4, MDS_COLOPT_KEY},
                   {137, 13, 10, MDS_COLOPT_VARYING | MDS_COLOPT_NULLABLE},
                   {3, 1, 4, MDS_COLOPT_NULLABLE},
                   {4, 1, 8, MDS_COLOPT_SPECIAL},
                   {146, 15, 4, MDS_COLOPT_LOB}});
  row.col(4).pLobRead = text.handle();
  SES_QRY_DSC qry{};
  qry.Head.FMTID = SES_QRY_DSC_FMTID;
  qry.Head.pSes = ses_;
  qry.pRTbl = row.table();
  ASSERT_EQ(EdsZqf_SqldaBuild(ses_, &qry.Head, &fb_, kSqldaQueryUpdate), 0);
  ASSERT_EQ(qry.Head.Flags & kDscUpdateWork, kDscUpdateWork);
  // Values are put after the descriptor is built; EdsZqf_LobPut reads them from the row at
  // execution time.
  row.PutVarying(1, "ab");
  row.SetNull(2, true);
  row.PutValue<int64_t>(3, -5);
  Current();
  const MrvcImports& call = Imports();
  call.BeginWork(MRVC_VERSION);
  call.Prepare(MRVC_VERSION, "sel", "select id from p for update", 0, 0, -1, 0, 0);
  const int32_t cursor = call.LocateName(MRVC_VERSION, "cur", MRVC_NAME_DECLARE);
  call.DeclareCursor(MRVC_VERSION, cursor, "cur",
                     call.LocateName(MRVC_VERSION, "sel", MRVC_NAME_CURSOR_SOURCE), 0, 0);
  call.OpenCursor(MRVC_VERSION, cursor, nullptr, 0, 0, 0, 0);
  int32_t id = 0;
  int16_t indicator = 0;
  // A one-entry descriptor that fetches only id, to position the cursor for "where current of".
  struct {
    mrvc_sqlda header;
    mrvc_sqlvar entry;
  } one{};
  one.header.count = 1;
  one.header.entries = &one.entry;
  one.entry = {MRVC_HOST_INTEGER, 0, 4, &id, &indicator, {}, 0, {}};
  call.Fetch(MRVC_VERSION, cursor, 0, &one.header, 0, &kNext);
  ASSERT_EQ(Sqlcode(), 0);
  ASSERT_EQ(EdsZqf_LobPut(ses_, &qry.Head, &fb_, kSqldaQueryUpdate), 0) << fb_.NdsWrn;
  call.Prepare(MRVC_VERSION, "upd", "update p set (vc, n, b8, t) = (?, ?, ?, ?) where current of cur",
               0, 0, -1, 0, 0);
  call.Execute(MRVC_VERSION, call.LocateName(MRVC_VERSION, "upd", MRVC_NAME_EXECUTE),
               DescriptorsOf(&qry)->update, 0, 0, 0, 0, 0, 0);
  ASSERT_EQ(Sqlcode(), 0);
  call.CommitWork();
  // Expected "ab|NULL|-5|1048576": the varying length prefix, the null indicator, the INT8 sign
  // and the whole LOB each arrived.
  EXPECT_EQ(Read("select vc || '|' || quote(n) || '|' || b8 || '|' || length(t) from p"),
            "ab|NULL|-5|1048576");
  EXPECT_EQ(Read("select t from p"), Pattern(1048576, 3));
  FreeSqlda(DescriptorsOf(&qry)->update);
}

}  // namespace
}  // namespace nds::morvane::testing
