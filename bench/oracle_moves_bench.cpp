// The Oracle back end's copy into the store over the OCI stand-in, beside
// the loops it stands for, in one run, on the Oracle end-to-end table
// (nds/oracle/testing/ora_wide.h: NUMBER key and NUMBER(12,2),
// BINARY_DOUBLE, DATE, TIMESTAMP, VARCHAR2, NVARCHAR2, CHAR, RAW, and three
// LOB columns):
//  - copy (NDS_COPY of 100,000 rows into the store, LOBs NULL, the store
//    committing every 1,000 rows) beside
//    - the same SELECT stepped with SQLite's C API on the same database
//      file, each column read as the type it is stored in: the read floor
//      (it neither converts into the client's images nor stores a row);
//    - the store's insert loop alone over the row images the copy fetched,
//      with the same commits;
//  - the copy of rows whose BLOB holds 0, 32,704, 32,705 or 1 MiB bytes
//    beside the same SELECT stepped with SQLite, the BLOB read whole.
// Times are processor time of this process (the stand-in runs SQLite in
// it), so the load of a shared machine weighs less; the sides alternate
// which goes first. Reported: rows/s of each side, each ratio (copy /
// peer: below 1 is slower), and the framework's allocations per row.
//
// Run by hand: ./build-*/bench/kyo_oracle_bench
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <time.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "mds/session/session_txn.h"
#include "mds/testing/scratch_instance.h"
#include "nds/framework/entry.h"
#include "nds/framework/nds_alloc.h"
#include "nds/framework/nds_feedback.h"
#include "nds/framework/row_movers.h"
#include "nds/oracle/testing/ora_store.h"
#include "nds/oracle/testing/ora_wide.h"
#include "nds/standin/core/testing/standin_fixture.h"
#include "nds/standin/oci/ocs.h"
#include "spi/feedback_testing.h"

namespace {

using nds::oracle::testing::OraRow;
using nds::oracle::testing::OraStore;
using nds::oracle::testing::OraTable;
using nds::standin::testing::StandinScratch;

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

// `count` rows of the table's short form (rows 6 on), their LOBs NULL or,
// with `blob`, the BLOB holding that many bytes.
std::vector<OraRow> BenchRows(int count, const std::string* blob = nullptr) {
  std::vector<OraRow> rows = nds::oracle::testing::OraRows(OraTable::kWide, count + 5);
  rows.erase(rows.begin(), rows.begin() + 5);
  for (OraRow& r : rows) {
    r[9].reset();
    r[10].reset();
    r[11] = blob != nullptr ? std::optional<std::string>(*blob) : std::nullopt;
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

// Stand-in databases, the driver's attachment and one session as alice.
struct Driver {
  Driver() {
    scratch.MakeStandardDatabases();
    scratch.WriteDirectory(StandinScratch::StandardDirectory(), OCS_DIRECTORY_VARIABLE);
    NDS_FEEDBACK fb = nds::PrivateFeedback();
    NDS_Initialize(&hdl, &fb, 0);
    const std::string password(nds::standin::testing::kAlicePassword);
    hdl->Slots.Nds_Connect(hdl, 4, "srv1", 5, "UTF-8", 5, "alice",
                           static_cast<int32_t>(password.size()), password.c_str(), &con, &fb,
                           NDS_SES_PLAINTEXT);
  }
  ~Driver() {
    NDS_FEEDBACK fb = nds::PrivateFeedback();
    if (con != nullptr) con->Slots.Nds_Disconnect(con, &fb, 0);
    if (hdl != nullptr) hdl->Slots.Nds_Terminate(hdl, &fb, 0);
  }
  std::string Fill(const std::string& name, const std::vector<OraRow>& rows) const {
    scratch.MakeDatabase("db1.sqlite", nds::oracle::testing::OraCreateTable(OraTable::kWide, name));
    return nds::oracle::testing::OraWrite(scratch.PathOf("db1.sqlite"), OraTable::kWide, name,
                                          rows);
  }
  StandinScratch scratch;
  NDS_ATT_HDL* hdl = nullptr;
  NDS_CONN_HDL* con = nullptr;
};

// A store of its own for one side's run.
struct FreshStore {
  FreshStore() { error = store.Create(location.path()); }
  mds::testing::ScratchLocation location;
  OraStore store;
  std::string error;
};

std::string SelectFrom(const std::string& name) {
  return "SELECT " + std::string(nds::oracle::testing::OraColumns(OraTable::kWide)) + " FROM " +
         name + " ORDER BY ID";
}

// NDS_COPY of `select` into a fresh store; adds its processor time and the
// framework's allocations. With `images`, keeps the row images it fetched
// (fetched again, untimed).
void TimedCopy(benchmark::State& state, Driver& driver, const std::string& select,
               double& seconds, int64_t& allocs, std::vector<std::vector<uint8_t>>* images) {
  NDS_CONN_HDL* con = driver.con;
  FreshStore fresh;
  if (!fresh.error.empty()) return state.SkipWithError(fresh.error.c_str());
  MDS_RRS_TBL* rtbl = fresh.store.statementTable(OraTable::kWide);
  TextSlot text(&rtbl->EdsSrc, select);
  NDS_FEEDBACK fb = nds::PrivateFeedback();
  NDS_TOKEN qry = 0;
  con->Slots.Nds_QryPrepare(con, rtbl, &qry, &fb, 0);
  MDS_FEEDBACK mfb = spi::testing::NewFeedback();
  const int64_t before = g_frameworkAllocs;
  g_counting = true;
  const double t0 = CpuSeconds();
  const int32_t rc = driver.hdl->Slots.NDS_COPY(con, qry, &fb, 0, fresh.store.session(),
                                                fresh.store.statement(OraTable::kWide), kCommit,
                                                &mfb, NDS_MOVE_COMMIT_MDS);
  seconds += CpuSeconds() - t0;
  g_counting = false;
  allocs += g_frameworkAllocs - before;
  if (rc != 0) state.SkipWithError(fb.NdsTxt);
  if (images != nullptr && images->empty()) {
    con->Slots.Nds_QryOpen(con, qry, &fb, 0);
    while (con->Slots.Nds_QryFetch(con, qry, &fb) == 0) {
      images->emplace_back(rtbl->pRowBuf, rtbl->pRowBuf + rtbl->rowLen);
    }
    con->Slots.Nds_QryClose(con, qry, &fb);
  }
  con->Slots.Nds_TxnCommit(con, &fb, 0);
  con->Slots.Nds_QryFree(con, qry, &fb, 0);
}

// The same SELECT stepped with SQLite's C API on the database file, every
// column read as the type it is stored in; the rows it saw.
int SqliteRead(const std::string& path, const std::string& name, double& seconds) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  const std::string sql = "SELECT " +
                          std::string(nds::oracle::testing::OraColumns(OraTable::kWide)) +
                          " FROM \"alice." + name + "\" ORDER BY ID";
  sqlite3_stmt* stmt = nullptr;
  int rows = 0;
  const double t0 = CpuSeconds();
  sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
  const int columns = sqlite3_column_count(stmt);
  int64_t sink = 0;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    for (int c = 0; c < columns; ++c) {
      switch (sqlite3_column_type(stmt, c)) {
        case SQLITE_INTEGER:
          sink += sqlite3_column_int64(stmt, c);
          break;
        case SQLITE_FLOAT:
          sink += static_cast<int64_t>(sqlite3_column_double(stmt, c));
          break;
        case SQLITE_TEXT:
          sink += sqlite3_column_text(stmt, c)[0];
          sink += sqlite3_column_bytes(stmt, c);
          break;
        case SQLITE_BLOB:
          sink += sqlite3_column_bytes(stmt, c);
          sink += sqlite3_column_blob(stmt, c) != nullptr;
          break;
        default:
          break;
      }
    }
    ++rows;
  }
  sqlite3_finalize(stmt);
  seconds += CpuSeconds() - t0;
  sqlite3_close(db);
  benchmark::DoNotOptimize(sink);
  return rows;
}

void BM_OracleCopy_BesideItsLoops_Hot(benchmark::State& state) {
  const int rowsPerRun = static_cast<int>(state.range(0));
  Driver driver;
  if (driver.con == nullptr) return state.SkipWithError("no stand-in session");
  if (std::string e = driver.Fill("BSRC", BenchRows(rowsPerRun)); !e.empty()) {
    return state.SkipWithError(e.c_str());
  }
  const std::string path = driver.scratch.PathOf("db1.sqlite");
  const std::string select = SelectFrom("BSRC");
  const nds::AllocFn previous = nds::SetAllocHook(&CountFrameworkAlloc);
  double copyS = 0, readS = 0, insertS = 0;
  int64_t moved = 0, allocs = 0;
  std::vector<std::vector<uint8_t>> images;

  auto copy = [&] { TimedCopy(state, driver, select, copyS, allocs, &images); };
  auto read = [&] {
    if (SqliteRead(path, "BSRC", readS) != rowsPerRun) state.SkipWithError("SQLite: rows missing");
  };
  auto insertLoop = [&] {
    FreshStore fresh;
    if (!fresh.error.empty()) return state.SkipWithError(fresh.error.c_str());
    MDS_SES_HDL* ses = fresh.store.session();
    MDS_STBL_STMT* stm = fresh.store.statement(OraTable::kWide);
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

  const std::vector<std::function<void()>> sides = {copy, read, insertLoop};
  bool forward = true;
  for (auto _ : state) {
    if (forward) {
      for (const auto& side : sides) side();
    } else {
      copy();  // first: it keeps the images the store's loop uses
      for (std::size_t i = sides.size() - 1; i > 0; --i) sides[i]();
    }
    forward = !forward;
    moved += rowsPerRun;
  }
  nds::SetAllocHook(previous);
  const auto rate = [&](double s) { return static_cast<double>(moved) / s; };
  state.counters["copy_rows_per_s"] = rate(copyS);
  state.counters["sqlite_read_floor_rows_per_s"] = rate(readS);
  state.counters["store_insert_rows_per_s"] = rate(insertS);
  state.counters["copy_vs_read_floor"] = rate(copyS) / rate(readS);
  state.counters["copy_vs_store_insert"] = rate(copyS) / rate(insertS);
  state.counters["copy_vs_both_loops"] = (readS + insertS) / copyS;
  state.counters["framework_allocs_per_row"] =
      static_cast<double>(allocs) / static_cast<double>(moved);
}
BENCHMARK(BM_OracleCopy_BesideItsLoops_Hot)
    ->Arg(100000)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

// Copy of rows whose BLOB holds `size` bytes (0, 32,704, 32,705, 1 MiB:
// empty, one piece, one byte past it, many) beside the same rows stepped
// with SQLite, the BLOB read whole: a floor (the client's share of the
// copy), not a peer doing the same work.
void BM_OracleCopy_LobSizes_Hot(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const int count = size > 100000 ? 50 : 500;
  Driver driver;
  if (driver.con == nullptr) return state.SkipWithError("no stand-in session");
  const std::string blob(size, '\x5A');
  if (std::string e = driver.Fill("BLOB", BenchRows(count, &blob)); !e.empty()) {
    return state.SkipWithError(e.c_str());
  }
  const std::string path = driver.scratch.PathOf("db1.sqlite");
  const std::string select = SelectFrom("BLOB");
  const nds::AllocFn previous = nds::SetAllocHook(&CountFrameworkAlloc);
  double copyS = 0, readS = 0;
  int64_t moved = 0, allocs = 0;
  bool copyFirst = true;
  for (auto _ : state) {
    if (copyFirst) {
      TimedCopy(state, driver, select, copyS, allocs, nullptr);
      SqliteRead(path, "BLOB", readS);
    } else {
      SqliteRead(path, "BLOB", readS);
      TimedCopy(state, driver, select, copyS, allocs, nullptr);
    }
    copyFirst = !copyFirst;
    moved += count;
  }
  nds::SetAllocHook(previous);
  const double bytes = static_cast<double>(moved) * static_cast<double>(size);
  state.counters["copy_rows_per_s"] = static_cast<double>(moved) / copyS;
  state.counters["copy_MB_per_s"] = bytes / copyS / 1e6;
  state.counters["read_floor_MB_per_s"] = bytes / readS / 1e6;
  state.counters["copy_vs_read_floor"] = readS / copyS;
  state.counters["framework_allocs_per_row"] =
      static_cast<double>(allocs) / static_cast<double>(moved);
}
BENCHMARK(BM_OracleCopy_LobSizes_Hot)
    ->Arg(0)
    ->Arg(32704)
    ->Arg(32705)
    ->Arg(1 << 20)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

}  // namespace
