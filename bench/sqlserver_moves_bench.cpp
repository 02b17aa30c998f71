// The SQL Server back end's row moves over SQLite's ODBC driver, each beside
// the loop it stands for, in one run, on the end-to-end table
// (nds/testing/wide_table.h) with short values and NULL LOBs:
//  - copy (NDS_COPY into the store, the store committing every 1,000
//    rows) beside the same SELECT read with plain ODBC (SQLBindCol and
//    SQLFetch into the same C types, SQLGetData of the two LOB columns as
//    the back end reads them) and beside the store's insert loop over the
//    row images the copy fetched, with the same commits;
//  - return (NDS_RETURN into an empty table, committing every 1,000 rows)
//    beside a plain ODBC prepared insert loop binding the same C types from
//    the same row images, with the same commits;
//  - transfer (NDS_TRANSFER between two tables of the database) beside its
//    floor, the engine's own INSERT ... SELECT.
// Then the copy of rows with LOBs of 0, 32,704, 32,705 and 1 MiB bytes
// beside the same plain ODBC read.
// Times are processor time of this process (SQLite runs in it), so the
// load of a shared machine weighs less; the sides alternate which goes
// first. Reported: rows/s of each side, each ratio (mover / peer: below 1
// is faster), and the framework's allocations per row during the moves.
//
// Run by hand: ./build-*/bench/kyo_sqlserver_bench
#include <benchmark/benchmark.h>
#include <time.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mds/data/mds_stbl_lobl.h"
#include "mds/session/session_txn.h"
#include "mds/testing/scratch_instance.h"
#include "nds/framework/entry.h"
#include "nds/framework/nds_alloc.h"
#include "nds/framework/nds_feedback.h"
#include "nds/framework/row_movers.h"
#include "nds/sqlserver/odbc_imports.h"
#include "nds/testing/odbc_connection.h"
#include "nds/testing/odbc_dsn.h"
#include "nds/testing/wide_native.h"
#include "nds/testing/wide_table.h"
#include "spi/feedback_testing.h"

namespace {

using nds::testing::OdbcConnection;
using nds::testing::OdbcStatement;
using nds::testing::WideRow;
using nds::testing::WideStore;

constexpr int kRows = 5000;
constexpr int kCommit = 1000;

int64_t g_frameworkAllocs = 0;
bool g_counting = false;
void* CountFrameworkAlloc(std::size_t size) {
  if (g_counting) ++g_frameworkAllocs;
  return std::malloc(size);
}

double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

int32_t StoreTxn(MDS_SES_HDL* ses, int position, uint32_t flags) {
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  return reinterpret_cast<PFN_MdsSesTxn>(MdsSesSlot(*ses, position))(ses, &fb, flags);
}

// The rows: short values, NULL LOBs.
std::vector<WideRow> BenchRows() {
  std::vector<WideRow> rows = nds::testing::WideRows(kRows + 5);
  rows.erase(rows.begin(), rows.begin() + 5);
  for (WideRow& r : rows) {
    r.tx.reset();
    r.im.reset();
  }
  return rows;
}

// A verb text in a row table's slot for the life of the object.
class TextSlot {
 public:
  TextSlot(MDS_RRS_TEXT* slot, std::string text) : slot_(slot), text_(std::move(text)) {
    *slot_ = {static_cast<int32_t>(text_.size()), text_.data()};
  }
  ~TextSlot() { *slot_ = {}; }

 private:
  MDS_RRS_TEXT* slot_;
  std::string text_;
};

// The driver's attachment and its SQLite connection.
struct Driver {
  Driver() {
    nds::testing::OdbcDataSources();
    setenv(nds::sqlserver::kProfileVariable, nds::sqlserver::kGenericProfile, 1);
    NDS_FEEDBACK fb = nds::PrivateFeedback();
    NDS_Initialize(&hdl, &fb, 0);
    const std::string source = nds::testing::kSqliteSource;
    hdl->Slots.Nds_Connect(hdl, static_cast<int32_t>(source.size()), source.c_str(), 5, "UTF-8",
                           0, "", 0, "", &con, &fb, NDS_SES_PLAINTEXT | NDS_SES_NOUSER);
  }
  ~Driver() {
    NDS_FEEDBACK fb = nds::PrivateFeedback();
    if (con != nullptr) con->Slots.Nds_Disconnect(con, &fb, 0);
    if (hdl != nullptr) hdl->Slots.Nds_Terminate(hdl, &fb, 0);
  }
  NDS_ATT_HDL* hdl = nullptr;
  NDS_CONN_HDL* con = nullptr;
};

// A store of its own for one side's run.
struct FreshStore {
  FreshStore() { error = store.Create(location.path()); }
  mds::testing::ScratchLocation location;
  WideStore store;
  std::string error;
};

// Plain ODBC result or parameter buffers of the table's C types.
struct PlainRow {
  SQLINTEGER id = 0;
  char vc[8001];
  SQLWCHAR nv[4001];
  uint8_t amt[19];
  uint8_t dt[8];
  uint8_t sdt[4];
  SQLLEN ind[8] = {};
};

// Reads the row's LOB column as the back end does: SQLGetData in
// segments until the driver has delivered all.
void GetLob(SQLHSTMT stm, SQLUSMALLINT column, SQLSMALLINT cType, std::vector<char>& piece) {
  for (;;) {
    SQLLEN ind = 0;
    const SQLRETURN rc = ::SQLGetData(stm, column, cType, piece.data(),
                                      static_cast<SQLLEN>(piece.size()), &ind);
    if (rc != SQL_SUCCESS_WITH_INFO || ind == SQL_NULL_DATA) return;
  }
}

void BM_SqlServerMoves_BesideTheirLoops(benchmark::State& state) {
  const std::string path = nds::testing::SqliteDatabasePath();
  Driver driver;
  if (driver.con == nullptr) {
    state.SkipWithError("no SQLite connection");
    return;
  }
  const std::vector<WideRow> rows = BenchRows();
  for (const char* t : {"bench_src", "bench_ret", "bench_tar"}) {
    nds::testing::SqliteExec(path, std::string("DROP TABLE IF EXISTS ") + t);
    nds::testing::SqliteExec(path, nds::testing::SqliteWideTable(t));
  }
  nds::testing::SqliteWrite(path, "bench_src", rows);
  OdbcConnection plain(nds::testing::kSqliteSource);
  plain.ManualCommit();
  NDS_CONN_HDL* con = driver.con;
  const std::string select = "SELECT " + std::string(nds::testing::kWideColumns) +
                             " FROM bench_src ORDER BY ID";
  const auto insertInto = [](const char* table) {
    return "INSERT INTO " + std::string(table) + " (" + nds::testing::kWideColumns +
           ") VALUES (?, ?, ?, ?, ?, ?, ?, ?)";
  };
  const nds::AllocFn previous = nds::SetAllocHook(&CountFrameworkAlloc);

  double copyS = 0, fetchS = 0, insertS = 0, returnS = 0, plainInsertS = 0, transferS = 0,
         floorS = 0;
  int64_t moved = 0;
  int64_t moverAllocs = 0;
  std::vector<std::vector<uint8_t>> images;

  // Copy into a fresh store; keeps the row images it fetched.
  auto copy = [&] {
    FreshStore fresh;
    if (!fresh.error.empty()) return state.SkipWithError(fresh.error.c_str());
    MDS_RRS_TBL* rtbl = fresh.store.statementTable();
    TextSlot text(&rtbl->EdsSrc, select);
    NDS_FEEDBACK fb = nds::PrivateFeedback();
    NDS_TOKEN qry = 0;
    con->Slots.Nds_QryPrepare(con, rtbl, &qry, &fb, 0);
    MDS_FEEDBACK mfb = spi::testing::NewFeedback();
    const int64_t before = g_frameworkAllocs;
    g_counting = true;
    const double t0 = CpuSeconds();
    const int32_t rc = driver.hdl->Slots.NDS_COPY(con, qry, &fb, 0, fresh.store.session(),
                                                  fresh.store.statement(), kCommit, &mfb,
                                                  NDS_MOVE_COMMIT_MDS);
    copyS += CpuSeconds() - t0;
    g_counting = false;
    moverAllocs += g_frameworkAllocs - before;
    if (rc != 0) state.SkipWithError(fb.NdsTxt);
    // The images, for the store's loop: fetched again, untimed.
    if (images.empty()) {
      con->Slots.Nds_QryOpen(con, qry, &fb, 0);
      while (con->Slots.Nds_QryFetch(con, qry, &fb) == 0) {
        images.emplace_back(rtbl->pRowBuf, rtbl->pRowBuf + rtbl->rowLen);
      }
      con->Slots.Nds_QryClose(con, qry, &fb);
    }
    con->Slots.Nds_TxnCommit(con, &fb, 0);
    con->Slots.Nds_QryFree(con, qry, &fb, 0);
  };
  auto fetch = [&] {
    OdbcStatement stm(plain.dbc());
    auto row = std::make_unique<PlainRow>();
    std::vector<char> piece(MDS_LOB_SEGMENT);
    const double t0 = CpuSeconds();
    stm.ExecDirect(select);
    ::SQLBindCol(stm.get(), 1, SQL_C_SLONG, &row->id, 4, &row->ind[0]);
    ::SQLBindCol(stm.get(), 2, SQL_C_CHAR, row->vc, sizeof row->vc, &row->ind[1]);
    ::SQLBindCol(stm.get(), 3, SQL_C_WCHAR, row->nv, sizeof row->nv, &row->ind[2]);
    ::SQLBindCol(stm.get(), 4, SQL_C_BINARY, row->amt, 19, &row->ind[3]);
    ::SQLBindCol(stm.get(), 5, SQL_C_BINARY, row->dt, 8, &row->ind[4]);
    ::SQLBindCol(stm.get(), 6, SQL_C_BINARY, row->sdt, 4, &row->ind[5]);
    int fetched = 0;
    while (SQL_SUCCEEDED(::SQLFetch(stm.get()))) {
      GetLob(stm.get(), 7, SQL_C_CHAR, piece);
      GetLob(stm.get(), 8, SQL_C_BINARY, piece);
      ++fetched;
    }
    ::SQLFreeStmt(stm.get(), SQL_CLOSE);
    plain.EndTran(SQL_COMMIT);
    fetchS += CpuSeconds() - t0;
    if (fetched != kRows) state.SkipWithError("plain fetch: rows missing");
  };
  auto insertLoop = [&] {
    FreshStore fresh;
    if (!fresh.error.empty()) return state.SkipWithError(fresh.error.c_str());
    MDS_SES_HDL* ses = fresh.store.session();
    MDS_STBL_STMT* stm = fresh.store.statement();
    MDS_RRS_TBL* rtbl = stm->head.table;
    const double t0 = CpuSeconds();
    StoreTxn(ses, MDS_SES_SLOT_BEGIN, 0);
    for (std::size_t i = 0; i < images.size(); ++i) {
      std::memcpy(rtbl->pRowBuf, images[i].data(), rtbl->rowLen);
      MDS_FEEDBACK ifb = spi::testing::NewFeedback();
      if (stm->insert(stm, &ifb) >= 2) state.SkipWithError(ifb.MdsTxt);
      if ((i + 1) % kCommit == 0) StoreTxn(ses, MDS_SES_SLOT_COMMIT, MDS_SES_TXN_CHAIN);
    }
    StoreTxn(ses, MDS_SES_SLOT_COMMIT, 0);
    insertS += CpuSeconds() - t0;
  };
  // Return from a store filled by a copy (untimed) into the emptied table.
  auto giveBack = [&] {
    FreshStore fresh;
    if (!fresh.error.empty()) return state.SkipWithError(fresh.error.c_str());
    {
      MDS_RRS_TBL* rtbl = fresh.store.statementTable();
      TextSlot text(&rtbl->EdsSrc, select);
      NDS_FEEDBACK fb = nds::PrivateFeedback();
      NDS_TOKEN qry = 0;
      con->Slots.Nds_QryPrepare(con, rtbl, &qry, &fb, 0);
      MDS_FEEDBACK mfb = spi::testing::NewFeedback();
      driver.hdl->Slots.NDS_COPY(con, qry, &fb, 0, fresh.store.session(),
                                 fresh.store.statement(), kCommit, &mfb,
                                 NDS_MOVE_COMMIT_N | NDS_MOVE_COMMIT_MDS);
      con->Slots.Nds_QryFree(con, qry, &fb, 0);
    }
    nds::testing::SqliteExec(path, "DELETE FROM bench_ret");
    MDS_STBL_QUERY* q = fresh.store.Query();
    MDS_RRS_TBL* rtbl = q->head.table;
    TextSlot text(&rtbl->EdsTar, insertInto("bench_ret"));
    NDS_FEEDBACK fb = nds::PrivateFeedback();
    NDS_TOKEN stm = 0;
    con->Slots.Nds_StmPrepare(con, rtbl, &stm, &fb, 0);
    MDS_FEEDBACK mfb = spi::testing::NewFeedback();
    const int64_t before = g_frameworkAllocs;
    g_counting = true;
    const double t0 = CpuSeconds();
    const int32_t rc = driver.hdl->Slots.NDS_RETURN(con, stm, &fb, kCommit, fresh.store.session(),
                                                    q, kCommit, &mfb, NDS_MOVE_COMMIT_N);
    returnS += CpuSeconds() - t0;
    g_counting = false;
    moverAllocs += g_frameworkAllocs - before;
    if (rc != 0) state.SkipWithError(fb.NdsTxt);
    con->Slots.Nds_StmFree(con, stm, &fb, 0);
  };
  // The same inserts through plain ODBC, from the same row images (laid
  // out as the store's statement lays them out).
  auto plainInsert = [&] {
    nds::testing::SqliteExec(path, "DELETE FROM bench_ret");
    FreshStore layout;  // for the columns' offsets only
    const MDS_RRS_COL* cols = layout.store.statementTable()->vcolSet;
    OdbcStatement stm(plain.dbc());
    stm.Prepare(insertInto("bench_ret"));
    std::vector<uint8_t> buffer(images.front().size());
    SQLLEN ind[8] = {};
    const double t0 = CpuSeconds();
    ::SQLBindParameter(stm.get(), 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                       buffer.data() + cols[0].valOff, 4, &ind[0]);
    ::SQLBindParameter(stm.get(), 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 8000, 0,
                       buffer.data() + cols[1].valOff + 2, 8000, &ind[1]);
    ::SQLBindParameter(stm.get(), 3, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 4000, 0,
                       buffer.data() + cols[2].valOff + 2, 8000, &ind[2]);
    ::SQLBindParameter(stm.get(), 4, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_DECIMAL, 12, 2,
                       buffer.data() + cols[3].valOff, 19, &ind[3]);
    ::SQLBindParameter(stm.get(), 5, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_BINARY, 8, 0,
                       buffer.data() + cols[4].valOff, 8, &ind[4]);
    ::SQLBindParameter(stm.get(), 6, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_BINARY, 4, 0,
                       buffer.data() + cols[5].valOff, 4, &ind[5]);
    ::SQLBindParameter(stm.get(), 7, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 0, 0, nullptr,
                       0, &ind[6]);
    ::SQLBindParameter(stm.get(), 8, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY, 0, 0,
                       nullptr, 0, &ind[7]);
    for (std::size_t i = 0; i < images.size(); ++i) {
      std::memcpy(buffer.data(), images[i].data(), buffer.size());
      ind[0] = 4;
      uint16_t n = 0;
      std::memcpy(&n, buffer.data() + cols[1].valOff, 2);
      ind[1] = n;
      std::memcpy(&n, buffer.data() + cols[2].valOff, 2);
      ind[2] = n;
      ind[3] = 19;
      ind[4] = 8;
      ind[5] = 4;
      ind[6] = ind[7] = SQL_NULL_DATA;
      if (!SQL_SUCCEEDED(::SQLExecute(stm.get()))) state.SkipWithError("plain insert failed");
      if ((i + 1) % kCommit == 0) plain.EndTran(SQL_COMMIT);
    }
    plain.EndTran(SQL_COMMIT);
    plainInsertS += CpuSeconds() - t0;
  };
  auto transfer = [&] {
    nds::testing::SqliteExec(path, "DELETE FROM bench_tar");
    FreshStore layout;  // the row table both sides share
    MDS_RRS_TBL* rtbl = layout.store.statementTable();
    TextSlot source(&rtbl->EdsSrc, select);
    TextSlot target(&rtbl->EdsTar, insertInto("bench_tar"));
    NDS_FEEDBACK fb = nds::PrivateFeedback(), tarFb = nds::PrivateFeedback();
    NDS_TOKEN qry = 0, stm = 0;
    con->Slots.Nds_QryPrepare(con, rtbl, &qry, &fb, 0);
    con->Slots.Nds_StmPrepare(con, rtbl, &stm, &tarFb, 0);
    const int64_t before = g_frameworkAllocs;
    g_counting = true;
    const double t0 = CpuSeconds();
    const int32_t rc = driver.hdl->Slots.NDS_TRANSFER(con, qry, &fb, kCommit, con, stm, &tarFb,
                                                      kCommit, rtbl, NDS_MOVE_COMMIT_N);
    transferS += CpuSeconds() - t0;
    g_counting = false;
    moverAllocs += g_frameworkAllocs - before;
    if (rc != 0) state.SkipWithError(fb.NdsTxt);
    con->Slots.Nds_QryFree(con, qry, &fb, 0);
    con->Slots.Nds_StmFree(con, stm, &tarFb, 0);
  };
  auto floor = [&] {
    nds::testing::SqliteExec(path, "DELETE FROM bench_tar");
    OdbcStatement stm(plain.dbc());
    const double t0 = CpuSeconds();
    stm.ExecDirect("INSERT INTO bench_tar SELECT * FROM bench_src");
    plain.EndTran(SQL_COMMIT);
    floorS += CpuSeconds() - t0;
  };

  const std::vector<std::function<void()>> sides = {copy,       fetch,        insertLoop,
                                                    giveBack,   plainInsert, transfer, floor};
  bool forward = true;
  for (auto _ : state) {
    if (forward) {
      for (const auto& side : sides) side();
    } else {
      // The copy first: it keeps the images the loops use.
      copy();
      for (std::size_t i = sides.size() - 1; i > 0; --i) sides[i]();
    }
    forward = !forward;
    moved += kRows;
  }
  nds::SetAllocHook(previous);

  const auto rate = [&](double s) { return static_cast<double>(moved) / s; };
  state.counters["copy_rows_per_s"] = rate(copyS);
  state.counters["fetch_rows_per_s"] = rate(fetchS);
  state.counters["store_insert_rows_per_s"] = rate(insertS);
  state.counters["copy_vs_slower_peer"] = rate(copyS) / std::min(rate(fetchS), rate(insertS));
  state.counters["return_rows_per_s"] = rate(returnS);
  state.counters["plain_insert_rows_per_s"] = rate(plainInsertS);
  state.counters["return_vs_plain_insert"] = rate(returnS) / rate(plainInsertS);
  state.counters["transfer_rows_per_s"] = rate(transferS);
  state.counters["insert_select_rows_per_s"] = rate(floorS);
  state.counters["transfer_vs_insert_select"] = rate(transferS) / rate(floorS);
  state.counters["framework_allocs_per_row"] =
      static_cast<double>(moverAllocs) / static_cast<double>(3 * moved);
}
BENCHMARK(BM_SqlServerMoves_BesideTheirLoops)->Iterations(2)->Unit(benchmark::kMillisecond);

// Copy of rows whose IMAGE holds `size` bytes (0, 32,704, 32,705, 1 MiB:
// empty, one segment, one byte past it, many) beside the same rows read
// with plain ODBC, SQLGetData in segments as the back end reads them. The
// plain read stores nothing, so it is a floor (the driver's share of the
// copy), not a peer doing the same work: the counters say so.
void BM_SqlServerCopy_LobSizes(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const int count = size > 100000 ? 50 : 500;
  const std::string path = nds::testing::SqliteDatabasePath();
  Driver driver;
  if (driver.con == nullptr) {
    state.SkipWithError("no SQLite connection");
    return;
  }
  std::vector<WideRow> rows = nds::testing::WideRows(count + 5);
  rows.erase(rows.begin(), rows.begin() + 5);
  for (WideRow& r : rows) {
    r.tx.reset();
    r.im = std::string(size, '\x5A');
  }
  nds::testing::SqliteExec(path, "DROP TABLE IF EXISTS bench_lob");
  nds::testing::SqliteExec(path, nds::testing::SqliteWideTable("bench_lob"));
  nds::testing::SqliteWrite(path, "bench_lob", rows);
  OdbcConnection plain(nds::testing::kSqliteSource);
  plain.ManualCommit();
  NDS_CONN_HDL* con = driver.con;
  const std::string select = "SELECT " + std::string(nds::testing::kWideColumns) +
                             " FROM bench_lob ORDER BY ID";
  const nds::AllocFn previous = nds::SetAllocHook(&CountFrameworkAlloc);
  double copyS = 0, fetchS = 0;
  int64_t moved = 0, moverAllocs = 0;
  bool copyFirst = true;
  auto copy = [&] {
    FreshStore fresh;
    if (!fresh.error.empty()) return state.SkipWithError(fresh.error.c_str());
    MDS_RRS_TBL* rtbl = fresh.store.statementTable();
    TextSlot text(&rtbl->EdsSrc, select);
    NDS_FEEDBACK fb = nds::PrivateFeedback();
    NDS_TOKEN qry = 0;
    con->Slots.Nds_QryPrepare(con, rtbl, &qry, &fb, 0);
    MDS_FEEDBACK mfb = spi::testing::NewFeedback();
    const int64_t before = g_frameworkAllocs;
    g_counting = true;
    const double t0 = CpuSeconds();
    const int32_t rc = driver.hdl->Slots.NDS_COPY(con, qry, &fb, 0, fresh.store.session(),
                                                  fresh.store.statement(), kCommit, &mfb,
                                                  NDS_MOVE_COMMIT_N | NDS_MOVE_COMMIT_MDS);
    copyS += CpuSeconds() - t0;
    g_counting = false;
    moverAllocs += g_frameworkAllocs - before;
    if (rc != 0) state.SkipWithError(fb.NdsTxt);
    con->Slots.Nds_QryFree(con, qry, &fb, 0);
  };
  auto fetch = [&] {
    OdbcStatement stm(plain.dbc());
    auto row = std::make_unique<PlainRow>();
    std::vector<char> piece(MDS_LOB_SEGMENT);
    const double t0 = CpuSeconds();
    stm.ExecDirect(select);
    ::SQLBindCol(stm.get(), 1, SQL_C_SLONG, &row->id, 4, &row->ind[0]);
    ::SQLBindCol(stm.get(), 2, SQL_C_CHAR, row->vc, sizeof row->vc, &row->ind[1]);
    ::SQLBindCol(stm.get(), 3, SQL_C_WCHAR, row->nv, sizeof row->nv, &row->ind[2]);
    ::SQLBindCol(stm.get(), 4, SQL_C_BINARY, row->amt, 19, &row->ind[3]);
    ::SQLBindCol(stm.get(), 5, SQL_C_BINARY, row->dt, 8, &row->ind[4]);
    ::SQLBindCol(stm.get(), 6, SQL_C_BINARY, row->sdt, 4, &row->ind[5]);
    while (SQL_SUCCEEDED(::SQLFetch(stm.get()))) {
      GetLob(stm.get(), 7, SQL_C_CHAR, piece);
      GetLob(stm.get(), 8, SQL_C_BINARY, piece);
    }
    ::SQLFreeStmt(stm.get(), SQL_CLOSE);
    plain.EndTran(SQL_COMMIT);
    fetchS += CpuSeconds() - t0;
  };
  for (auto _ : state) {
    if (copyFirst) {
      copy();
      fetch();
    } else {
      fetch();
      copy();
    }
    copyFirst = !copyFirst;
    moved += count;
  }
  nds::SetAllocHook(previous);
  const double bytes = static_cast<double>(moved) * static_cast<double>(size);
  state.counters["copy_rows_per_s"] = static_cast<double>(moved) / copyS;
  state.counters["copy_MB_per_s"] = bytes / copyS / 1e6;
  state.counters["read_floor_MB_per_s"] = bytes / fetchS / 1e6;
  state.counters["copy_vs_read_floor"] = fetchS / copyS;
  state.counters["framework_allocs_per_row"] =
      static_cast<double>(moverAllocs) / static_cast<double>(moved);
}
BENCHMARK(BM_SqlServerCopy_LobSizes)
    ->Arg(0)
    ->Arg(32704)
    ->Arg(32705)
    ->Arg(1 << 20)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

}  // namespace
