// The Morvane back end's row moves over the stand-in client, each beside
// the loop it stands for, in one run, on the end-to-end table
// (nds/morvane/testing/morvane_table.h); the 100,000-row moves have short
// values, DECIMAL, MONEY, DATE, DATETIME and INTERVAL, and NULL LOBs:
//  - copy (NDS_COPY into the store, the store committing every 1,000
//    rows) beside a plain sqlite3_step loop over the same SELECT reading
//    every column, and beside the store's insert loop over the row images
//    the copy fetched, with the same commits;
//  - return (NDS_RETURN into an empty table, committing every 1,000 rows)
//    beside a prepared sqlite3 insert loop binding the same values from the
//    same row images (DECIMAL to INTERVAL decoded to their text by the
//    store's value conversion, as the client writes them), with the same
//    commits;
//  - copy of rows whose TEXT, BYTE, CLOB and BLOB are all of 0, 32,704,
//    32,705 or 1 MiB (the sizes in turn), the store committing every 8
//    rows, beside the sqlite3_step loop reading every column and the
//    store's insert loop writing the same row images and LOB bytes into
//    the statement's LOB lists, with the same commits;
//  - transfer from one stand-in database to the other (two sessions, the
//    target committing every 1,000 rows) beside a prepared sqlite3 insert
//    loop on the target file fed by a sqlite3_step loop on the source
//    file, binding every column, with the same commits. That loop hands
//    SQLite's values across as they are, with none of the client's
//    conversions to host forms and back: it is a floor. The stand-in's
//    files are in WAL mode (kept in the file) and neither side changes
//    the synchronous default, so every commit is as durable on both.
// Times are processor time of this process (the stand-in's SQLite runs in
// it), so the load of a shared machine weighs less. Reported: rows/s of
// each side, each ratio (mover / peer: below 1 is faster), and the
// framework's and back end's allocations per row during the moves (the
// stand-in's are its own).
//
// Run by hand: ./build-*/bench/kyo_morvane_bench
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <time.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "mds/data/mds_stbl_lobl.h"
#include "mds/rowtable/lob_slot.h"
#include "mds/session/session_txn.h"
#include "mds/testing/scratch_instance.h"
#include "nds/framework/entry.h"
#include "nds/framework/nds_alloc.h"
#include "nds/framework/nds_feedback.h"
#include "nds/framework/row_movers.h"
#include "nds/morvane/testing/morvane_table.h"
#include "nds/standin/mrv/testing/mrv_scratch.h"
#include "spi/feedback_testing.h"

namespace {

using nds::morvane::testing::MorvaneStore;
using nds::morvane::testing::MRow;

// The row count of each of the three 100,000-row moves, and the commit interval every side of them
// keeps: 100,000 rows make 100 commits of 1,000.
constexpr int kRows = 100000;
constexpr int kCommit = 1000;

// The allocation counter the framework's hook feeds: CountAlloc adds one only while g_counting is
// set, so only the timed copy and the return are counted, while every call still goes to malloc.
int64_t g_allocs = 0;
bool g_counting = false;
void* CountAlloc(std::size_t size) {
  if (g_counting) ++g_allocs;
  return std::malloc(size);
}

// Seconds of processor time as a double, e.g. tv_sec 3 and tv_nsec 250,000,000 give 3.25; each
// side's time is the difference of two such readings.
double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Calls the session's transaction entry found at slot `position` (begin or commit, as the callers
// pass it) with a fresh feedback block and the given flags, and hands back its result.
int32_t StoreTxn(MDS_SES_HDL* ses, int position, uint32_t flags) {
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  return reinterpret_cast<PFN_MdsSesTxn>(MdsSesSlot(*ses, position))(ses, &fb, flags);
}

// Generates five rows more than needed and drops the first five, among them the LOB-sized rows 2
// to 5 that LobRows uses, then clears all four LOB columns so every row carries NULL LOBs.
std::vector<MRow> BenchRows() {
  std::vector<MRow> rows = nds::morvane::testing::MRows(kRows + 5);
  rows.erase(rows.begin(), rows.begin() + 5);
  for (MRow& r : rows) r.tx = r.by = r.cl = r.bl = std::nullopt;
  return rows;
}

// Points a text slot of a row table at an owned copy of the SQL for the object's lifetime and
// clears the slot on destruction; text_ is set before the body runs, so the pointer is into the
// member, not into the moved-from argument.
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

// A new store in a new scratch location; location is declared first, so its path exists when the
// store is created and it outlives the store. error is empty when creation succeeded and is
// checked before any use.
struct FreshStore {
  FreshStore() { error = store.Create(location.path()); }
  mds::testing::ScratchLocation location;
  MorvaneStore store;
  std::string error;
};

// Runs copy, the step loop, the store insert loop, return and the plain insert loop in every
// iteration; with two iterations and the order flipped after each, every side runs once earlier
// and once later in the cycle.
void BM_MorvaneMoves_BesideTheirLoops_Hot(benchmark::State& state) {
  nds::standin::mrv::testing::StandinScratch scratch;
  nds::standin::mrv::testing::MakeMrvDatabases(scratch);
  const std::string file = scratch.PathOf("ldb.sqlite");
  const std::vector<MRow> rows = BenchRows();
  if (nds::morvane::testing::MakeStandinTable(file, "bench_src", rows) != "" ||
      nds::morvane::testing::MakeStandinTable(file, "bench_ret", {}) != "") {
    return state.SkipWithError("stand-in tables");
  }
  NDS_FEEDBACK fb = nds::PrivateFeedback();
  NDS_ATT_HDL* hdl = nullptr;
  // Initialize fills hdl, whose slots every later driver call goes through.
  NDS_Initialize(&hdl, &fb, 0);
  NDS_CONN_HDL* con = nullptr;
  const std::string_view pwd = nds::standin::mrv::testing::kAlicePassword;
  // Each string goes with its length: 6 for "ldb@s1", 5 for "UTF-8" and 5 for "alice".
  hdl->Slots.Nds_Connect(hdl, 6, "ldb@s1", 5, "UTF-8", 5, "alice", static_cast<int32_t>(pwd.size()),
                         pwd.data(), &con, &fb, NDS_SES_PLAINTEXT);
  if (con == nullptr) return state.SkipWithError(fb.NdsTxt);
  const std::string columns = nds::morvane::testing::kMColumns;
  // The copy and the step loop run this same SELECT, ordered by ID, so every side sees the rows in
  // one order.
  const std::string select = "SELECT " + columns + " FROM bench_src ORDER BY ID";
  const std::string insert =
      "INSERT INTO bench_ret (" + columns + ") VALUES (" + nds::morvane::testing::kMMarkers + ")";
  // From here on the framework allocates through CountAlloc; the previous hook is put back after
  // the loop.
  const nds::AllocFn previous = nds::SetAllocHook(&CountAlloc);
  double copyS = 0, stepS = 0, storeS = 0, returnS = 0, plainInsertS = 0;
  int64_t moverAllocs = 0, moved = 0;
  // Row images the first copy fetched; the store insert loop and the plain insert loop replay
  // these same bytes in every later run.
  std::vector<std::vector<uint8_t>> images;
  bool checkedReturn = false, checkedPlainInsert = false;
  // Once per side, outside the times: the returned table holds every row.
  auto checkReturned = [&](bool& checked, const char* side) {
    if (checked) return;
    checked = true;
    std::string error;
    const std::string difference = nds::morvane::testing::DescribeDifference(
        rows, nds::morvane::testing::ReadStandinTable(file, "bench_ret", &error));
    if (!error.empty() || !difference.empty()) {
      state.SkipWithError((std::string(side) + ": " + error + difference.substr(0, 400)).c_str());
    }
  };

  // Copies bench_src into `fresh` through NDS_COPY; only that call is timed and counted, and only
  // when `timed`, since the return's set-up calls it untimed to fill its store.
  auto copy = [&](FreshStore& fresh, bool timed) {
    MDS_RRS_TBL* rtbl = fresh.store.statementTable();
    TextSlot text(&rtbl->EdsSrc, select);
    NDS_TOKEN qry = 0;
    con->Slots.Nds_QryPrepare(con, rtbl, &qry, &fb, 0);
    MDS_FEEDBACK mfb = spi::testing::NewFeedback();
    const int64_t before = g_allocs;
    g_counting = timed;
    const double t0 = CpuSeconds();
    const int32_t rc = hdl->Slots.NDS_COPY(con, qry, &fb, 0, fresh.store.session(),
                                           fresh.store.statement(), kCommit, &mfb,
                                           NDS_MOVE_COMMIT_MDS);
    if (timed) {
      copyS += CpuSeconds() - t0;
      moverAllocs += g_allocs - before;
    }
    g_counting = false;
    if (rc != 0) state.SkipWithError(fb.NdsTxt);
    // The first copy reruns the prepared query to capture each fetched row image from the row
    // buffer, outside the time, so the later loops replay exactly what the copy received.
    if (images.empty()) {
      con->Slots.Nds_QryOpen(con, qry, &fb, 0);
      while (con->Slots.Nds_QryFetch(con, qry, &fb) == 0) {
        images.emplace_back(rtbl->pRowBuf, rtbl->pRowBuf + rtbl->rowLen);
      }
      con->Slots.Nds_QryClose(con, qry, &fb);
    }
    // Ends the client's read transaction on the source and frees the query before `text` clears
    // the SELECT slot at the end of the lambda.
    con->Slots.Nds_TxnCommit(con, &fb, 0);
    con->Slots.Nds_QryFree(con, qry, &fb, 0);
  };
  // Times prepare, every step and finalize. Columns 0, 1 and 5 are read as integers, the other
  // twelve as bytes plus blob pointer, so SQLite produces every value; sink and DoNotOptimize keep
  // the reads from being dropped.
  auto step = [&] {
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    const double t0 = CpuSeconds();
    sqlite3_prepare_v2(db, select.c_str(), -1, &st, nullptr);
    int fetched = 0;
    int64_t sink = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
      sink += sqlite3_column_int(st, 0) + sqlite3_column_int64(st, 1) + sqlite3_column_int(st, 5);
      for (int c : {2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14}) {
        sink += sqlite3_column_bytes(st, c);
        benchmark::DoNotOptimize(sqlite3_column_blob(st, c));
      }
      ++fetched;
    }
    sqlite3_finalize(st);
    stepS += CpuSeconds() - t0;
    benchmark::DoNotOptimize(sink);
    sqlite3_close(db);
    if (fetched != kRows) state.SkipWithError("step loop: rows missing");
  };
  // Inserts the captured images into a fresh store in one timed loop. Each 1,000th insert is
  // followed by a chained commit that starts the next transaction, and the last commit closes the
  // rest: 100,000 rows make 100 chained commits and one final commit. An insert result of 2 or
  // more is reported as an error.
  auto storeLoop = [&] {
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
    storeS += CpuSeconds() - t0;
  };
  // Fills a fresh store by an untimed copy, empties bench_ret through the client and commits, then
  // returns the store's rows with NDS_RETURN, whose call alone is timed and counted. The insert
  // text stays in EdsTar until the lambda ends, after the statement is freed.
  auto giveBack = [&] {
    FreshStore fresh;
    if (!fresh.error.empty()) return state.SkipWithError(fresh.error.c_str());
    copy(fresh, false);
    NDS_TOKEN cmd = 0;
    con->Slots.Nds_CmdExecute(con, 22, "DELETE FROM bench_ret", &cmd, &fb, 0);
    con->Slots.Nds_TxnCommit(con, &fb, 0);
    MDS_STBL_QUERY* q = fresh.store.Query();
    MDS_RRS_TBL* rtbl = q->head.table;
    TextSlot text(&rtbl->EdsTar, insert);
    NDS_TOKEN stm = 0;
    con->Slots.Nds_StmPrepare(con, rtbl, &stm, &fb, 0);
    MDS_FEEDBACK mfb = spi::testing::NewFeedback();
    const int64_t before = g_allocs;
    g_counting = true;
    const double t0 = CpuSeconds();
    const int32_t rc = hdl->Slots.NDS_RETURN(con, stm, &fb, kCommit, fresh.store.session(), q,
                                             kCommit, &mfb, NDS_MOVE_COMMIT_N);
    returnS += CpuSeconds() - t0;
    g_counting = false;
    moverAllocs += g_allocs - before;
    if (rc != 0) state.SkipWithError(fb.NdsTxt);
    con->Slots.Nds_StmFree(con, stm, &fb, 0);
    checkReturned(checkedReturn, "return");
  };
  // The SQLite peer of the return: it decodes each captured image itself with the offsets of a
  // fresh store's row table, made before the time starts, and binds every value with
  // SQLITE_STATIC, since the images and texts outlive each step.
  auto plainInsert = [&] {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db, "DELETE FROM bench_ret", nullptr, nullptr, nullptr);
    FreshStore layout;  // the columns' offsets
    MDS_RRS_TBL* layoutTable = layout.store.statementTable();
    const MDS_RRS_COL* cols = layoutTable->vcolSet;
    MDS_CTL_HDL* instance = layout.store.instance();
    char texts[5][nds::morvane::testing::kMValueText];
    sqlite3_stmt* st = nullptr;
    const double t0 = CpuSeconds();
    sqlite3_prepare_v2(db, insert.c_str(), -1, &st, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (std::size_t i = 0; i < images.size(); ++i) {
      const uint8_t* row = images[i].data();
      int32_t id = 0;
      int64_t i8 = 0;
      // Columns 0 and 1 are 4- and 8-byte integers at their value offsets; columns 2 and 3 start
      // with a 2-byte length followed by the bytes; column 4 is bound at its full declared length
      // and column 5 as one byte.
      std::memcpy(&id, row + cols[0].valOff, 4);
      std::memcpy(&i8, row + cols[1].valOff, 8);
      sqlite3_bind_int(st, 1, id);
      sqlite3_bind_int64(st, 2, i8);
      for (int c : {2, 3}) {
        uint16_t n = 0;
        std::memcpy(&n, row + cols[c].valOff, 2);
        sqlite3_bind_text(st, c + 1, reinterpret_cast<const char*>(row + cols[c].valOff + 2), n,
                          SQLITE_STATIC);
      }
      sqlite3_bind_text(st, 5, reinterpret_cast<const char*>(row + cols[4].valOff),
                        cols[4].valLen, SQLITE_STATIC);
      sqlite3_bind_int(st, 6, row[cols[5].valOff]);
      // Here c is a parameter number: parameters 7 to 10 are the four LOB columns 6 to 9, all NULL
      // in these rows. In the next loop c is a column, bound as parameter c + 1.
      for (int c = 7; c <= 10; ++c) sqlite3_bind_null(st, c);
      // Columns 10 to 14 go through the store's value conversion into text, each into its own
      // buffer texts[c - 10], so all five are still intact when the row is stepped; a length of 0
      // means the conversion failed.
      for (int c = 10; c <= 14; ++c) {
        MDS_RRS_COL at = cols[c];
        at.value = const_cast<uint8_t*>(row) + at.valOff;
        MDS_FEEDBACK vfb = spi::testing::NewFeedback();
        const std::size_t n = nds::morvane::testing::ValueText(instance, layoutTable, &at, c,
                                                               texts[c - 10], &vfb);
        if (n == 0) return state.SkipWithError(vfb.MdsTxt);
        sqlite3_bind_text(st, c + 1, texts[c - 10], static_cast<int>(n), SQLITE_STATIC);
      }
      // A failed step is reported and the loop goes on; reset readies the statement for the next
      // row's bindings.
      if (sqlite3_step(st) != SQLITE_DONE) state.SkipWithError("plain insert failed");
      sqlite3_reset(st);
      // The same cadence as the movers: COMMIT then BEGIN after every 1,000th row, and a final
      // COMMIT for any rest.
      if ((i + 1) % kCommit == 0) {
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
      }
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_finalize(st);
    plainInsertS += CpuSeconds() - t0;
    sqlite3_close(db);
    checkReturned(checkedPlainInsert, "plain insert");
  };

  bool moversFirst = true;
  // Each iteration's manual time is the processor time of all five sides together, set-up and
  // checks included.
  for (auto _ : state) {
    const double t0 = CpuSeconds();
    if (moversFirst) {
      {
        FreshStore fresh;
        if (!fresh.error.empty()) return state.SkipWithError(fresh.error.c_str());
        copy(fresh, true);
      }
      step();
      storeLoop();
      giveBack();
      plainInsert();
    } else {
      step();
      // The images come from the first iteration's copy, which runs in the movers-first order;
      // without them the store loop would time an empty transaction, so it is skipped.
      if (!images.empty()) storeLoop();
      {
        FreshStore fresh;
        if (!fresh.error.empty()) return state.SkipWithError(fresh.error.c_str());
        copy(fresh, true);
      }
      plainInsert();
      giveBack();
    }
    moversFirst = !moversFirst;
    // Allocations are counted over the timed copy and the return, each of kRows rows, so two
    // iterations give a divisor of 400,000 moved rows.
    moved += 2 * kRows;
    state.SetIterationTime(CpuSeconds() - t0);
  }
  nds::SetAllocHook(previous);
  // Rows per side over all iterations, 200,000 for two, divided by each side's total time; the
  // copy is also set against step plus store insert, the two halves of what it does.
  const double n = static_cast<double>(state.iterations()) * kRows;
  state.counters["copy_rows_s"] = n / copyS;
  state.counters["step_rows_s"] = n / stepS;
  state.counters["store_insert_rows_s"] = n / storeS;
  state.counters["copy_vs_step"] = copyS / stepS;
  state.counters["copy_vs_step_plus_store"] = copyS / (stepS + storeS);
  state.counters["return_rows_s"] = n / returnS;
  state.counters["plain_insert_rows_s"] = n / plainInsertS;
  state.counters["return_vs_plain_insert"] = returnS / plainInsertS;
  state.counters["framework_allocs_per_row"] = static_cast<double>(moverAllocs) / static_cast<double>(moved);
  con->Slots.Nds_Disconnect(con, &fb, 0);
  hdl->Slots.Nds_Terminate(hdl, &fb, 0);
}
// Two iterations give each order of sides exactly one run.
BENCHMARK(BM_MorvaneMoves_BesideTheirLoops_Hot)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

// The driver's attachment and a session on each stand-in database.
struct Client {
  explicit Client(benchmark::State& state) {
    nds::standin::mrv::testing::MakeMrvDatabases(scratch);
    NDS_Initialize(&hdl, &fb, 0);
    con = Connect("ldb@s1");
    xcon = Connect("xdb@s1");
    if (con == nullptr || xcon == nullptr) state.SkipWithError(fb.NdsTxt);
  }
  // Disconnects whichever sessions were opened and only then terminates the attachment.
  ~Client() {
    for (NDS_CONN_HDL* c : {con, xcon}) {
      if (c != nullptr) c->Slots.Nds_Disconnect(c, &fb, 0);
    }
    if (hdl != nullptr) hdl->Slots.Nds_Terminate(hdl, &fb, 0);
  }
  // Connects as alice over a plaintext session, passing each string with its length, and returns
  // null if the driver gave no connection.
  NDS_CONN_HDL* Connect(const std::string& target) {
    NDS_CONN_HDL* c = nullptr;
    const std::string_view pwd = nds::standin::mrv::testing::kAlicePassword;
    hdl->Slots.Nds_Connect(hdl, static_cast<int32_t>(target.size()), target.c_str(), 5, "UTF-8",
                           5, "alice", static_cast<int32_t>(pwd.size()), pwd.data(), &c, &fb,
                           NDS_SES_PLAINTEXT);
    return c;
  }
  std::string ldb() const { return scratch.PathOf("ldb.sqlite"); }
  std::string xdb() const { return scratch.PathOf("xdb.sqlite"); }

  nds::standin::mrv::testing::StandinScratch scratch;
  NDS_FEEDBACK fb = nds::PrivateFeedback();
  NDS_ATT_HDL* hdl = nullptr;
  NDS_CONN_HDL* con = nullptr;
  NDS_CONN_HDL* xcon = nullptr;
};

// 32 LOB rows are eight runs of the four sizes; committing every 8 rows makes four chained commits
// and a final one per loop.
constexpr int kLobRows = 32;
constexpr int kLobCommit = 8;

// Rows 2 to 5 of the end-to-end table in turn: all four LOBs of 0, 32,704,
// 32,705 and 1 MiB, beside short and longest character values.
std::vector<MRow> LobRows() {
  // Index 1 + i % 4 takes rows 2, 3, 4, 5, 2, ... of the five generated, and IDs are renumbered
  // from 1 so they stay unique: i = 5 takes sized[2], row 3, with ID 6.
  const std::vector<MRow> sized = nds::morvane::testing::MRows(5);
  std::vector<MRow> rows;
  for (int i = 0; i < kLobRows; ++i) {
    rows.push_back(sized[static_cast<std::size_t>(1 + i % 4)]);
    rows.back().id = i + 1;
  }
  return rows;
}

void BM_MorvaneLobCopy_BesideItsLoops_Hot(benchmark::State& state) {
  Client client(state);
  if (client.con == nullptr) return;
  NDS_CONN_HDL* con = client.con;
  NDS_FEEDBACK& fb = client.fb;
  const std::vector<MRow> rows = LobRows();
  const std::string file = client.ldb();
  if (nds::morvane::testing::MakeStandinTable(file, "bench_lob", rows) != "") {
    return state.SkipWithError("stand-in table");
  }
  // Total LOB bytes of one pass, dereferencing all four optionals of each row: each group of four
  // rows holds 4 x (0 + 32,704 + 32,705 + 1,048,576) = 4,455,940 bytes, so 32 rows hold
  // 35,647,520.
  double lobBytes = 0;
  for (const MRow& r : rows) {
    for (const auto* lob : {&r.tx, &r.by, &r.cl, &r.bl}) lobBytes += static_cast<double>((*lob)->size());
  }
  const std::string select = "SELECT " + std::string(nds::morvane::testing::kMColumns) +
                             " FROM bench_lob ORDER BY ID";
  double copyS = 0, stepS = 0, storeS = 0;
  std::vector<std::vector<uint8_t>> images;
  // Once, outside the times: the store holds every row as the source does.
  auto check = [&](MorvaneStore& store, const char* side) {
    std::string error;
    const std::string difference =
        nds::morvane::testing::DescribeDifference(rows, store.ReadAll(&error));
    if (!error.empty() || !difference.empty()) {
      state.SkipWithError((std::string(side) + ": " + error + difference).c_str());
    }
  };

  // Only NDS_COPY is timed, the store committing every 8 rows; the first copy also checks the
  // store and captures the row images, as in the 100,000-row copy.
  auto copy = [&] {
    FreshStore fresh;
    if (!fresh.error.empty()) return state.SkipWithError(fresh.error.c_str());
    MDS_RRS_TBL* rtbl = fresh.store.statementTable();
    TextSlot text(&rtbl->EdsSrc, select);
    NDS_TOKEN qry = 0;
    con->Slots.Nds_QryPrepare(con, rtbl, &qry, &fb, 0);
    MDS_FEEDBACK mfb = spi::testing::NewFeedback();
    const double t0 = CpuSeconds();
    const int32_t rc =
        client.hdl->Slots.NDS_COPY(con, qry, &fb, 0, fresh.store.session(),
                                   fresh.store.statement(), kLobCommit, &mfb, NDS_MOVE_COMMIT_MDS);
    copyS += CpuSeconds() - t0;
    if (rc != 0) state.SkipWithError(fb.NdsTxt);
    if (images.empty()) {
      check(fresh.store, "copy");
      con->Slots.Nds_QryOpen(con, qry, &fb, 0);
      while (con->Slots.Nds_QryFetch(con, qry, &fb) == 0) {
        images.emplace_back(rtbl->pRowBuf, rtbl->pRowBuf + rtbl->rowLen);
      }
      con->Slots.Nds_QryClose(con, qry, &fb);
    }
    con->Slots.Nds_TxnCommit(con, &fb, 0);
    con->Slots.Nds_QryFree(con, qry, &fb, 0);
  };
  // Reads every column as the 100,000-row step loop does, with an unsigned sum; the count check
  // expects all 32 rows.
  auto step = [&] {
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    const double t0 = CpuSeconds();
    sqlite3_prepare_v2(db, select.c_str(), -1, &st, nullptr);
    int fetched = 0;
    uint64_t sink = 0;  // wraps: INT8 holds both extremes
    while (sqlite3_step(st) == SQLITE_ROW) {
      sink += static_cast<uint64_t>(sqlite3_column_int64(st, 1));
      sink += static_cast<uint64_t>(sqlite3_column_int(st, 0) + sqlite3_column_int(st, 5));
      for (int c : {2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14}) {
        benchmark::DoNotOptimize(sqlite3_column_blob(st, c));
        sink += static_cast<uint64_t>(sqlite3_column_bytes(st, c));
      }
      ++fetched;
    }
    sqlite3_finalize(st);
    stepS += CpuSeconds() - t0;
    benchmark::DoNotOptimize(sink);
    sqlite3_close(db);
    if (fetched != kLobRows) state.SkipWithError("step loop: rows missing");
  };
  // The copy's row images with the same LOB bytes written into the
  // statement's lists as the back end writes them: a list a stored row
  // took is reset, any other purged, then written a segment at a time.
  bool checkedStore = false;
  auto storeLoop = [&] {
    FreshStore fresh;
    if (!fresh.error.empty()) return state.SkipWithError(fresh.error.c_str());
    MDS_SES_HDL* ses = fresh.store.session();
    MDS_STBL_STMT* stm = fresh.store.statement();
    MDS_RRS_TBL* rtbl = stm->head.table;
    const double t0 = CpuSeconds();
    StoreTxn(ses, MDS_SES_SLOT_BEGIN, 0);
    for (std::size_t i = 0; i < images.size(); ++i) {
      // The image goes in first; each LOB column's value in the row buffer is then overwritten
      // with the token of the list just written, so the insert takes the new lists, not the
      // copy's.
      std::memcpy(rtbl->pRowBuf, images[i].data(), rtbl->rowLen);
      const MRow& r = rows[i];
      // Columns 6 to 9 take TEXT, BYTE, CLOB and BLOB in that order.
      int column = 6;
      for (const auto* lob : {&r.tx, &r.by, &r.cl, &r.bl}) {
        MDS_RRS_COL& col = rtbl->vcolSet[column++];
        MDS_STBL_LOBL* list = col.pLobRead;
        MDS_FEEDBACK lfb = spi::testing::NewFeedback();
        // The first row of a fresh store writes into untouched lists, so only later rows prepare a
        // list before writing it.
        if (i > 0) {
          list->control(list, list->state == MDS_LOB_ROW ? MDS_LOB_RESET : MDS_LOB_PURGE, &lfb,
                        MDS_LOBOPT_MODIFY);
        }
        const std::string& bytes = **lob;
        // One write per exchange buffer: with a capacity of c bytes a LOB of s bytes takes ceil(s
        // / c) writes, the last one short, and a 0-byte LOB takes none and is only finished.
        for (std::size_t at = 0; at < bytes.size(); at += list->exchangeCapacity) {
          const std::size_t n = std::min<std::size_t>(list->exchangeCapacity, bytes.size() - at);
          std::memcpy(list->exchange, bytes.data() + at, n);
          list->exchangeLength = static_cast<uint16_t>(n);
          if (list->write(list, &lfb, 0) >= 2) return state.SkipWithError(lfb.MdsTxt);
        }
        if (list->control(list, MDS_LOB_FINISH, &lfb, 0) >= 2) {
          return state.SkipWithError(lfb.MdsTxt);
        }
        mds::rowtable::PutLobSlot(col.value, list->token);
      }
      MDS_FEEDBACK ifb = spi::testing::NewFeedback();
      if (stm->insert(stm, &ifb) >= 2) return state.SkipWithError(ifb.MdsTxt);
      if ((i + 1) % kLobCommit == 0) StoreTxn(ses, MDS_SES_SLOT_COMMIT, MDS_SES_TXN_CHAIN);
    }
    StoreTxn(ses, MDS_SES_SLOT_COMMIT, 0);
    storeS += CpuSeconds() - t0;
    if (!checkedStore) check(fresh.store, "store insert loop");
    checkedStore = true;
  };

  // Four iterations run each order twice; in the copy-last order the store loop replays the images
  // of the first iteration's copy.
  bool copyFirst = true;
  for (auto _ : state) {
    const double t0 = CpuSeconds();
    if (copyFirst) {
      copy();
      step();
      storeLoop();
    } else {
      step();
      storeLoop();
      copy();
    }
    copyFirst = !copyFirst;
    state.SetIterationTime(CpuSeconds() - t0);
  }
  const double n = static_cast<double>(state.iterations()) * kLobRows;
  // LOB megabytes over all iterations, decimal: 4 x 35,647,520 / 1e6 is about 142.6 MB.
  const double mb = static_cast<double>(state.iterations()) * lobBytes / 1e6;
  state.counters["copy_rows_s"] = n / copyS;
  state.counters["copy_lob_MB_s"] = mb / copyS;
  state.counters["step_lob_MB_s"] = mb / stepS;
  state.counters["store_insert_lob_MB_s"] = mb / storeS;
  state.counters["copy_vs_step"] = copyS / stepS;
  state.counters["copy_vs_step_plus_store"] = copyS / (stepS + storeS);
}
BENCHMARK(BM_MorvaneLobCopy_BesideItsLoops_Hot)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);

// Moves bench_src of ldb into bench_tar of xdb through NDS_TRANSFER on the two sessions and
// through a plain SQLite loop, each starting from an emptied target and each checked once.
void BM_MorvaneTransfer_BesideItsLoop_Hot(benchmark::State& state) {
  Client client(state);
  if (client.con == nullptr) return;
  NDS_CONN_HDL* con = client.con;
  NDS_CONN_HDL* xcon = client.xcon;
  NDS_FEEDBACK& fb = client.fb;
  const std::string from = client.ldb();
  const std::string to = client.xdb();
  if (nds::morvane::testing::MakeStandinTable(from, "bench_src", BenchRows()) != "" ||
      nds::morvane::testing::MakeStandinTable(to, "bench_tar", {}) != "") {
    return state.SkipWithError("stand-in tables");
  }
  const std::string columns = nds::morvane::testing::kMColumns;
  const std::string select = "SELECT " + columns + " FROM bench_src ORDER BY ID";
  const std::string insert = "INSERT INTO bench_tar (" + columns + ") VALUES (" +
                             nds::morvane::testing::kMMarkers + ")";
  // The source query and the target statement are both prepared on this one row table.
  FreshStore layout;  // the row table both statements are prepared on
  if (!layout.error.empty()) return state.SkipWithError(layout.error.c_str());
  MDS_RRS_TBL* rtbl = layout.store.statementTable();
  double transferS = 0, loopS = 0;
  const std::vector<MRow> expected = BenchRows();
  bool checkedTransfer = false, checkedLoop = false;
  // Once per side, outside the times: the target holds every row.
  auto check = [&](bool& checked, const char* side) {
    if (checked) return;
    checked = true;
    std::string error;
    const std::string difference = nds::morvane::testing::DescribeDifference(
        expected, nds::morvane::testing::ReadStandinTable(to, "bench_tar", &error));
    if (!error.empty() || !difference.empty()) {
      state.SkipWithError((std::string(side) + ": " + error + difference).c_str());
    }
  };
  // Deletes every row of bench_tar through its own connection, before each side's time starts.
  auto emptyTarget = [&] {
    sqlite3* db = nullptr;
    sqlite3_open(to.c_str(), &db);
    sqlite3_exec(db, "DELETE FROM bench_tar", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  };

  // The SELECT goes in EdsSrc and the INSERT in EdsTar of the same row table, and the target
  // session reports into its own feedback block. Only NDS_TRANSFER is timed, the target committing
  // every 1,000 rows.
  auto transfer = [&] {
    emptyTarget();
    TextSlot source(&rtbl->EdsSrc, select);
    TextSlot target(&rtbl->EdsTar, insert);
    NDS_FEEDBACK tarFb = nds::PrivateFeedback();
    NDS_TOKEN qry = 0, stm = 0;
    con->Slots.Nds_QryPrepare(con, rtbl, &qry, &fb, 0);
    xcon->Slots.Nds_StmPrepare(xcon, rtbl, &stm, &tarFb, 0);
    const double t0 = CpuSeconds();
    const int32_t rc = client.hdl->Slots.NDS_TRANSFER(con, qry, &fb, 0, xcon, stm, &tarFb,
                                                       kCommit, rtbl, NDS_MOVE_COMMIT_TAR);
    transferS += CpuSeconds() - t0;
    if (rc != 0) state.SkipWithError(fb.NdsTxt);
    // Ends the source session's read transaction, then frees the query and the statement while
    // both text slots still point at their SQL.
    con->Slots.Nds_TxnCommit(con, &fb, 0);
    con->Slots.Nds_QryFree(con, qry, &fb, 0);
    xcon->Slots.Nds_StmFree(xcon, stm, &tarFb, 0);
    check(checkedTransfer, "transfer");
  };
  // Prepare, all steps, commits and finalize are timed; each value of the source row is bound as
  // it is, column c to parameter c + 1.
  auto loop = [&] {
    emptyTarget();
    sqlite3* src = nullptr;
    sqlite3* tar = nullptr;
    sqlite3_open_v2(from.c_str(), &src, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_open(to.c_str(), &tar);
    sqlite3_stmt* sel = nullptr;
    sqlite3_stmt* ins = nullptr;
    const double t0 = CpuSeconds();
    sqlite3_prepare_v2(src, select.c_str(), -1, &sel, nullptr);
    sqlite3_prepare_v2(tar, insert.c_str(), -1, &ins, nullptr);
    sqlite3_exec(tar, "BEGIN", nullptr, nullptr, nullptr);
    int moved = 0;
    while (sqlite3_step(sel) == SQLITE_ROW) {
      for (int c = 0; c < sqlite3_column_count(sel); ++c) {
        sqlite3_bind_value(ins, c + 1, sqlite3_column_value(sel, c));
      }
      if (sqlite3_step(ins) != SQLITE_DONE) return state.SkipWithError("plain insert failed");
      sqlite3_reset(ins);
      // Counting before the test commits after rows 1,000, 2,000 and so on, and the final COMMIT
      // closes the rest, the same cadence as the transfer.
      if (++moved % kCommit == 0) {
        sqlite3_exec(tar, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_exec(tar, "BEGIN", nullptr, nullptr, nullptr);
      }
    }
    sqlite3_exec(tar, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_finalize(sel);
    sqlite3_finalize(ins);
    loopS += CpuSeconds() - t0;
    sqlite3_close(src);
    sqlite3_close(tar);
    // A short count means the SELECT stopped early; the target check then reports the difference
    // as well.
    if (moved != kRows) state.SkipWithError("plain loop: rows missing");
    check(checkedLoop, "plain loop");
  };

  bool transferFirst = true;
  for (auto _ : state) {
    const double t0 = CpuSeconds();
    if (transferFirst) {
      transfer();
      loop();
    } else {
      loop();
      transfer();
    }
    transferFirst = !transferFirst;
    state.SetIterationTime(CpuSeconds() - t0);
  }
  // Rows per side over all iterations, 200,000 for two, divided by each side's total time.
  const double n = static_cast<double>(state.iterations()) * kRows;
  state.counters["transfer_rows_s"] = n / transferS;
  state.counters["plain_loop_rows_s"] = n / loopS;
  state.counters["transfer_vs_plain_loop_floor"] = transferS / loopS;
}
// Two iterations run each order once.
BENCHMARK(BM_MorvaneTransfer_BesideItsLoop_Hot)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
