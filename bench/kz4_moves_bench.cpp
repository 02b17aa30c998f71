// The KZ4 CLI back end's copy into the store over the stand-in client,
// beside the loops it stands for, in one run, on the end-to-end table
// (nds/kz4cli/testing/kz4_table.h), HVM edition:
//  - copy (NDS_COPY of 100,000 rows into the store, the store committing
//    every 1,000 rows) of ten mixed columns (INTEGER key, SMALLINT, BIGINT,
//    DOUBLE, DECIMAL(12,2), DATE, TIME, TIMESTAMP, CHAR(10), VARCHAR), the
//    bit column, VARGRAPHIC and the three LOBs NULL, beside
//    - the same SELECT stepped with SQLite's C API on the same database
//      file, each column read as the type it is stored in: the read floor
//      (it neither converts into the store's images nor stores a row);
//    - the store's insert loop alone over the row images the copy fetched,
//      with the same commits;
//  - the copy of rows whose CLOB, DBCLOB and BLOB hold 0, 32,704, 32,705 or
//    1 MiB bytes each (the DBCLOB an even count: 32,706 for 32,705), beside
//    the same SELECT stepped with SQLite, every LOB read whole (a floor
//    again).
// Each side's result is checked once, outside the timings: the copied
// store's rows against the file's, the floor's row count, the insert
// loop's store against the copy's.
// Times are processor time of this process (the stand-in runs SQLite in
// it), so the load of a shared machine weighs less; the sides alternate
// which goes first. Reported: rows/s (and MB/s for LOBs) of each side, each
// ratio (mover / peer time: above 1 is slower), the framework's allocations
// per row (its allocation hook) and every operator new per row while the
// copy runs, charged to the program (the back end, the framework and the
// store) or to the client library (the stand-in's own work).
//
// Run by hand: ./build-release/bench/kyo_kz4_bench
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <time.h>

#include <execinfo.h>
#include <link.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "mds/session/session_txn.h"
#include "mds/testing/scratch_instance.h"
#include "nds/framework/entry.h"
#include "nds/framework/nds_alloc.h"
#include "nds/framework/nds_feedback.h"
#include "nds/framework/row_movers.h"
#include "nds/kz4cli/testing/kz4_table.h"
#include "nds/standin/core/testing/standin_fixture.h"
#include "nds/standin/kz4/kzs.h"
#include "spi/feedback_testing.h"

namespace {

bool g_counting = false;
int64_t g_frameworkAllocs = 0;

// Who calls operator new during an untimed run of the copy: the first frame
// of the stack in this program (the back end, the framework and the store
// are linked into it) or in the client library.
struct CodeRange {
  uintptr_t low = 0, high = 0;
  bool Holds(uintptr_t pc) const { return pc >= low && pc < high; }
};
CodeRange g_program, g_client;
bool g_attributing = false;
int64_t g_ownNews = 0;
int64_t g_clientNews = 0;

int NoteRange(dl_phdr_info* info, std::size_t, void*) {
  const std::string_view name = info->dlpi_name;
  CodeRange* range = name.empty() ? &g_program
                     : name.find("libkzs.so") != std::string_view::npos ? &g_client
                                                                        : nullptr;
  if (range == nullptr) return 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD || (ph.p_flags & PF_X) == 0) continue;
    range->low = info->dlpi_addr + ph.p_vaddr;
    range->high = range->low + ph.p_memsz;
  }
  return 0;
}

void Attribute() {
  g_attributing = false;  // backtrace may allocate
  void* frames[32];
  const int n = backtrace(frames, 32);
  for (int i = 2; i < n; ++i) {
    const auto pc = reinterpret_cast<uintptr_t>(frames[i]);
    if (g_client.Holds(pc)) {
      ++g_clientNews;
      break;
    }
    if (g_program.Holds(pc)) {
      ++g_ownNews;
      break;
    }
  }
  g_attributing = true;
}

}  // namespace

// Every operator new of the process passes here; while attributing, each
// is charged to the code that asked for it. GCC takes free() in the
// replaced delete for a mismatch with the replaced new; they pair through
// malloc here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  if (g_attributing) Attribute();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (g_attributing) Attribute();
  return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using nds::kz4cli::testing::KRow;
using nds::kz4cli::testing::Kz4Store;
using nds::standin::testing::StandinScratch;

constexpr int kRows = 100000;
constexpr int kCommit = 1000;
constexpr uint8_t kHvmEdition = 1;
constexpr char kTable[] = "k_src";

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

// Counts the framework's allocations while a timed mover runs.
class Counting {
 public:
  explicit Counting(int64_t& framework) : framework_(framework), f0_(g_frameworkAllocs) {
    g_counting = true;
  }
  ~Counting() {
    g_counting = false;
    framework_ += g_frameworkAllocs - f0_;
  }

 private:
  int64_t& framework_;
  int64_t f0_;
};

// While one lives, the untimed copy (Run) charges every operator new
// within the mover call itself to the program (`own`) or to the client
// library (`client`).
class ChargeMoves {
 public:
  ChargeMoves(int64_t& own, int64_t& client) {
    if (g_program.high == 0) dl_iterate_phdr(&NoteRange, nullptr);
    void* warm[1];
    backtrace(warm, 1);  // loads the unwinder before any run
    g_ownNews = g_clientNews = 0;
    own_ = &own;
    client_ = &client;
  }
  ~ChargeMoves() { own_ = client_ = nullptr; }

  template <typename Mover>
  static int32_t Charged(Mover mover) {
    if (own_ == nullptr) return mover();
    g_attributing = true;
    const int32_t rc = mover();
    g_attributing = false;
    *own_ += g_ownNews;
    *client_ += g_clientNews;
    g_ownNews = g_clientNews = 0;
    return rc;
  }

 private:
  static inline int64_t* own_ = nullptr;
  static inline int64_t* client_ = nullptr;
};

// A verb text in a row table's slot for the life of the object, with room
// after it for a cursor name.
class TextSlot {
 public:
  TextSlot(MDS_RRS_TEXT* slot, const std::string& text) : slot_(slot), text_(text) {
    text_.resize(text.size() + MDS_RRS_CURSOR_NAME_ROOM + 1, '\0');
    *slot_ = {static_cast<int32_t>(text.size()), text_.data()};
  }
  ~TextSlot() { *slot_ = {}; }
  TextSlot(const TextSlot&) = delete;
  TextSlot& operator=(const TextSlot&) = delete;

 private:
  MDS_RRS_TEXT* slot_;
  std::string text_;
};

std::string Select() {
  return std::string("SELECT ") + nds::kz4cli::testing::kKColumns + " FROM " + kTable +
         " ORDER BY ID";
}

// `count` rows of the ten mixed columns, the rest NULL; with `lob`, the
// three LOBs hold that many bytes each (the DBCLOB rounded up to whole
// characters).
std::vector<KRow> MixedRows(int count, std::optional<std::size_t> lob) {
  std::vector<KRow> rows;
  rows.reserve(static_cast<std::size_t>(count));
  for (int32_t id = 1; id <= count; ++id) {
    const std::string n = std::to_string(id);
    KRow r;
    r.id = id;
    r.si = static_cast<int16_t>(id % 30000 - 15000);
    r.bi = id * 1000003LL;
    r.db = id + 0.25;
    r.de = (id % 2 == 0 ? "-" : "") + n + ".05";
    r.da = "2026-12-" + std::string(id % 28 < 9 ? "0" : "") + std::to_string(id % 28 + 1);
    r.ti = "10:11:12";
    r.ts = "2026-12-15 10:11:12.000250";
    r.ch = "ch " + n;
    r.vc = "row " + n;
    if (lob) {
      r.cl = std::string(*lob, 'c');
      r.dc = std::u16string((*lob + 1) / 2, u'\u65e5');
      r.bl = std::string(*lob, '\xA5');
    }
    rows.push_back(std::move(r));
  }
  return rows;
}

// The stand-in's database db1 holding `rows` as k_src, the driver's
// attachment (the HVM edition, linked in) and one UTF-8 session as alice.
struct Driver {
  explicit Driver(const std::vector<KRow>& rows) {
    unsetenv(KZS_CODEPAGE_VARIABLE);
    scratch.MakeStandardDatabases();
    // A client above 9.7.2, as the end-to-end runs use.
    std::string directory = StandinScratch::StandardDirectory();
    const std::string older = "setting version 09.07.0002\n";
    directory.replace(directory.find(older), older.size(), "setting version 09.07.0003\n");
    scratch.WriteDirectory(directory, KZS_DIRECTORY_VARIABLE);
    NDS_FEEDBACK fb = nds::PrivateFeedback();
    if (NDS_Initialize(&hdl, &fb, 0) != 0) error = fb.NdsTxt;
    if (error.empty()) {
      const std::string password(nds::standin::testing::kAlicePassword);
      if (hdl->Slots.Nds_Connect(hdl, 4, "srv1", 5, "UTF-8", 5, "alice",
                                 static_cast<int32_t>(password.size()), password.c_str(), &con,
                                 &fb, NDS_SES_PLAINTEXT) != 0) {
        error = std::string("connect: ") + fb.NdsTxt;
      }
    }
    // The table as the client makes it, filled with SQLite's own API.
    if (error.empty()) {
      const std::string ddl = nds::kz4cli::testing::StandinTableDdl(kTable);
      NDS_TOKEN tok = 0;
      if (con->Slots.Nds_CmdExecute(con, static_cast<int32_t>(ddl.size()), ddl.c_str(), &tok,
                                    &fb, 0) != 0 ||
          con->Slots.Nds_TxnCommit(con, &fb, 0) != 0) {
        error = std::string("table: ") + fb.NdsTxt;
      }
      con->Slots.Nds_CmdFree(con, tok, &fb, 0);
    }
    if (error.empty()) error = nds::kz4cli::testing::FillStandinTable(File(), kTable, rows);
  }
  ~Driver() {
    NDS_FEEDBACK fb = nds::PrivateFeedback();
    if (con != nullptr) con->Slots.Nds_Disconnect(con, &fb, 0);
    if (hdl != nullptr) hdl->Slots.Nds_Terminate(hdl, &fb, 0);
  }
  std::string File() const { return scratch.PathOf("db1.sqlite"); }

  StandinScratch scratch;
  NDS_ATT_HDL* hdl = nullptr;
  NDS_CONN_HDL* con = nullptr;
  std::string error;
};

// A store of its own for one side's run.
struct FreshStore {
  FreshStore() { error = store.Create(location.path(), kHvmEdition); }
  mds::testing::ScratchLocation location;
  Kz4Store store;
  std::string error;
};

// Runs the copy; with `seconds`, adds its processor time and the
// framework's allocations to `allocs`, else charges its operator news.
template <typename Mover>
int32_t Run(double* seconds, int64_t& allocs, Mover mover) {
  if (seconds == nullptr) return ChargeMoves::Charged(mover);
  Counting counting(allocs);
  const double t0 = CpuSeconds();
  const int32_t rc = mover();
  *seconds += CpuSeconds() - t0;
  return rc;
}

// A fetched row image kept for the insert loop without the unused tails of
// its long varying columns (VARCHAR(31800) alone is most of the image): a
// run of short columns is kept whole, a long column as its length prefix
// and at most twice that many bytes after it (bytes or characters).
// Replaying restores every byte the store reads.
class KeptImages {
 public:
  explicit KeptImages(const MDS_RRS_TBL* rtbl) : rowLen_(rtbl->rowLen) {
    std::vector<uint32_t> offsets;
    for (uint16_t c = 0; c < rtbl->vcolCnt; ++c) offsets.push_back(rtbl->vcolSet[c].valOff);
    std::sort(offsets.begin(), offsets.end());
    uint32_t runStart = 0;
    for (std::size_t i = 0; i < offsets.size(); ++i) {
      const uint32_t end = i + 1 < offsets.size() ? offsets[i + 1] : rowLen_;
      if (end - offsets[i] <= kLong) continue;
      if (offsets[i] > runStart) spans_.push_back({runStart, offsets[i] - runStart, false});
      spans_.push_back({offsets[i], end - offsets[i], true});
      runStart = end;
    }
    if (rowLen_ > runStart) spans_.push_back({runStart, rowLen_ - runStart, false});
  }

  void Keep(const uint8_t* row) {
    std::vector<uint8_t>& out = rows_.emplace_back();
    for (const Span& span : spans_) {
      const uint32_t n = Used(span, row + span.offset);
      out.insert(out.end(), row + span.offset, row + span.offset + n);
    }
  }
  void Restore(std::size_t i, uint8_t* row) const {
    const uint8_t* kept = rows_[i].data();
    for (const Span& span : spans_) {
      const uint32_t n = Used(span, kept);
      std::memcpy(row + span.offset, kept, n);
      kept += n;
    }
  }
  std::size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }

 private:
  static constexpr uint32_t kLong = 256;
  struct Span {
    uint32_t offset, length;
    bool varying;
  };
  static uint32_t Used(const Span& span, const uint8_t* value) {
    if (!span.varying) return span.length;
    uint16_t prefix;
    std::memcpy(&prefix, value, 2);
    return std::min<uint32_t>(span.length, 2 + 2 * uint32_t{prefix});
  }
  uint32_t rowLen_;
  std::vector<Span> spans_;
  std::vector<std::vector<uint8_t>> rows_;
};

// NDS_COPY of k_src into `fresh`, committing the store every kCommit rows,
// timed when `seconds` is given (Run): "" or what failed. With `images`,
// keeps the row images it fetched (fetched again, untimed).
std::string Copy(Driver& driver, FreshStore& fresh, double* seconds, int64_t& allocs,
                 std::optional<KeptImages>* images) {
  NDS_CONN_HDL* con = driver.con;
  MDS_RRS_TBL* rtbl = fresh.store.statementTable();
  TextSlot text(&rtbl->EdsSrc, Select());
  NDS_FEEDBACK fb = nds::PrivateFeedback();
  NDS_TOKEN qry = 0;
  if (con->Slots.Nds_QryPrepare(con, rtbl, &qry, &fb, 0) != 0) {
    return std::string("prepare: ") + fb.NdsTxt;
  }
  MDS_FEEDBACK mfb = spi::testing::NewFeedback();
  const int32_t rc = Run(seconds, allocs, [&] {
    return driver.hdl->Slots.NDS_COPY(con, qry, &fb, 0, fresh.store.session(),
                                      fresh.store.statement(), kCommit, &mfb,
                                      NDS_MOVE_COMMIT_MDS);
  });
  std::string error;
  if (rc != 0) error = std::string("copy: ") + fb.NdsTxt + " " + mfb.MdsTxt;
  if (error.empty() && images != nullptr && !images->has_value()) {
    images->emplace(rtbl);
    con->Slots.Nds_QryOpen(con, qry, &fb, 0);
    while (con->Slots.Nds_QryFetch(con, qry, &fb) == 0) (*images)->Keep(rtbl->pRowBuf);
    con->Slots.Nds_QryClose(con, qry, &fb);
  }
  con->Slots.Nds_TxnCommit(con, &fb, 0);
  con->Slots.Nds_QryFree(con, qry, &fb, 0);
  return error;
}

// "" when the store holds exactly `rows`, read back by its own query.
std::string StoreHolds(Kz4Store& store, const std::vector<KRow>& rows) {
  std::string error;
  const std::vector<KRow> stored = store.ReadAll(&error);
  return error.empty() ? nds::kz4cli::testing::DescribeDifference(rows, stored) : error;
}

// The same SELECT stepped with SQLite's C API on the file, every column
// read as the type it is stored in; the rows it saw.
int SqliteRead(const std::string& path, double& seconds) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  const std::string sql = Select();
  sqlite3_stmt* stmt = nullptr;
  int rows = 0;
  int64_t sink = 0;
  const double t0 = CpuSeconds();
  sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
  const int columns = sqlite3_column_count(stmt);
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

// The store's insert loop alone over `images`, committing every kCommit
// rows: "" or what failed; adds its processor time to `seconds`.
std::string StoreInsertLoop(FreshStore& fresh, const KeptImages& images, double& seconds) {
  MDS_SES_HDL* ses = fresh.store.session();
  MDS_STBL_STMT* stm = fresh.store.statement();
  MDS_RRS_TBL* rtbl = stm->head.table;
  std::string error;
  const double t0 = CpuSeconds();
  StoreTxn(ses, MDS_SES_SLOT_BEGIN, 0);
  for (std::size_t i = 0; i < images.size(); ++i) {
    images.Restore(i, rtbl->pRowBuf);
    MDS_FEEDBACK ifb = spi::testing::NewFeedback();
    if (stm->insert(stm, &ifb) >= 2 && error.empty()) error = ifb.MdsTxt;
    if ((i + 1) % kCommit == 0) StoreTxn(ses, MDS_SES_SLOT_COMMIT, MDS_SES_TXN_CHAIN);
  }
  StoreTxn(ses, MDS_SES_SLOT_COMMIT, 0);
  seconds += CpuSeconds() - t0;
  return error;
}

void BM_Kz4Copy_BesideItsLoops_Hot(benchmark::State& state) {
  const std::vector<KRow> rows = MixedRows(kRows, std::nullopt);
  Driver driver(rows);
  if (!driver.error.empty()) return state.SkipWithError(driver.error.c_str());
  const std::string file = driver.File();
  double copyS = 0, readS = 0, storeS = 0;
  int64_t copyAllocs = 0, iterations = 0;
  std::optional<KeptImages> images;

  // Each side once, untimed, its result checked; the copy keeps the row
  // images the insert loop replays.
  {
    FreshStore fresh;
    if (!fresh.error.empty()) return state.SkipWithError(fresh.error.c_str());
    double seconds = 0;
    if (std::string e = Copy(driver, fresh, &seconds, copyAllocs, &images); !e.empty()) {
      return state.SkipWithError(e.c_str());
    }
    if (std::string e = StoreHolds(fresh.store, rows); !e.empty()) {
      return state.SkipWithError(("copy: " + e).c_str());
    }
    if (SqliteRead(file, seconds) != kRows) return state.SkipWithError("read floor: rows missing");
    FreshStore replayed;
    if (!replayed.error.empty()) return state.SkipWithError(replayed.error.c_str());
    if (!images || images->size() != kRows) return state.SkipWithError("images missing");
    if (std::string e = StoreInsertLoop(replayed, *images, seconds); !e.empty()) {
      return state.SkipWithError(("insert loop: " + e).c_str());
    }
    if (std::string e = StoreHolds(replayed.store, rows); !e.empty()) {
      return state.SkipWithError(("insert loop: " + e).c_str());
    }
    copyAllocs = 0;
  }

  const nds::AllocFn previous = nds::SetAllocHook(&CountFrameworkAlloc);
  auto copy = [&](double* seconds) {
    FreshStore fresh;
    if (!fresh.error.empty()) return state.SkipWithError(fresh.error.c_str());
    if (std::string e = Copy(driver, fresh, seconds, copyAllocs, nullptr); !e.empty()) {
      state.SkipWithError(e.c_str());
    }
  };
  auto read = [&] {
    if (SqliteRead(file, readS) != kRows) state.SkipWithError("read floor: rows missing");
  };
  auto storeLoop = [&] {
    FreshStore fresh;
    if (!fresh.error.empty()) return state.SkipWithError(fresh.error.c_str());
    if (std::string e = StoreInsertLoop(fresh, *images, storeS); !e.empty()) {
      state.SkipWithError(e.c_str());
    }
  };
  bool copyFirst = true;
  for (auto _ : state) {
    if (copyFirst) {
      copy(&copyS);
      read();
      storeLoop();
    } else {
      storeLoop();
      read();
      copy(&copyS);
    }
    copyFirst = !copyFirst;
    ++iterations;
  }
  nds::SetAllocHook(previous);
  // Once more, untimed, charging every operator new to its caller.
  int64_t own = 0, client = 0;
  {
    ChargeMoves charge(own, client);
    copy(nullptr);
  }
  const double moved = static_cast<double>(iterations) * kRows;
  state.counters["copy_rows_per_s"] = moved / copyS;
  state.counters["sqlite_read_floor_rows_per_s"] = moved / readS;
  state.counters["store_insert_rows_per_s"] = moved / storeS;
  state.counters["copy_vs_read_floor"] = copyS / readS;
  state.counters["copy_vs_store_insert"] = copyS / storeS;
  state.counters["copy_vs_both_loops"] = copyS / (readS + storeS);
  state.counters["copy_framework_allocs_per_row"] = static_cast<double>(copyAllocs) / moved;
  state.counters["copy_own_news_per_row"] = static_cast<double>(own) / kRows;
  state.counters["copy_client_news_per_row"] = static_cast<double>(client) / kRows;
}
BENCHMARK(BM_Kz4Copy_BesideItsLoops_Hot)->Iterations(2)->Unit(benchmark::kMillisecond);

// Copy of rows whose CLOB, DBCLOB and BLOB hold `size` bytes each (0,
// 32,704, 32,705, 1 MiB: empty, one piece, one byte past it, many) beside
// the same rows stepped with SQLite, every LOB read whole: a floor (the
// client's share of the copy), not a peer doing the same work.
void BM_Kz4Copy_LobSizes_Hot(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const int count = size > 100000 ? 50 : 500;
  const std::vector<KRow> rows = MixedRows(count, size);
  Driver driver(rows);
  if (!driver.error.empty()) return state.SkipWithError(driver.error.c_str());
  const std::string file = driver.File();
  double copyS = 0, readS = 0;
  int64_t moved = 0, allocs = 0;
  {
    FreshStore fresh;
    if (!fresh.error.empty()) return state.SkipWithError(fresh.error.c_str());
    double seconds = 0;
    if (std::string e = Copy(driver, fresh, &seconds, allocs, nullptr); !e.empty()) {
      return state.SkipWithError(e.c_str());
    }
    if (std::string e = StoreHolds(fresh.store, rows); !e.empty()) {
      return state.SkipWithError(("copy: " + e).c_str());
    }
    if (SqliteRead(file, seconds) != count) return state.SkipWithError("read floor: rows missing");
    allocs = 0;
  }
  const nds::AllocFn previous = nds::SetAllocHook(&CountFrameworkAlloc);
  auto copy = [&](double* seconds) {
    FreshStore fresh;
    if (!fresh.error.empty()) return state.SkipWithError(fresh.error.c_str());
    if (std::string e = Copy(driver, fresh, seconds, allocs, nullptr); !e.empty()) {
      state.SkipWithError(e.c_str());
    }
  };
  auto read = [&] {
    if (SqliteRead(file, readS) != count) state.SkipWithError("read floor: rows missing");
  };
  bool copyFirst = true;
  for (auto _ : state) {
    if (copyFirst) {
      copy(&copyS);
      read();
    } else {
      read();
      copy(&copyS);
    }
    copyFirst = !copyFirst;
    moved += count;
  }
  nds::SetAllocHook(previous);
  int64_t own = 0, client = 0;
  {
    ChargeMoves charge(own, client);
    copy(nullptr);
  }
  const double lobBytes = static_cast<double>(2 * size + (size + 1) / 2 * 2);
  const double bytes = static_cast<double>(moved) * lobBytes;
  state.counters["copy_rows_per_s"] = static_cast<double>(moved) / copyS;
  state.counters["copy_MB_per_s"] = bytes / copyS / 1e6;
  state.counters["read_floor_rows_per_s"] = static_cast<double>(moved) / readS;
  state.counters["read_floor_MB_per_s"] = bytes / readS / 1e6;
  state.counters["copy_vs_read_floor"] = copyS / readS;
  state.counters["framework_allocs_per_row"] =
      static_cast<double>(allocs) / static_cast<double>(moved);
  state.counters["own_news_per_row"] = static_cast<double>(own) / count;
  state.counters["client_news_per_row"] = static_cast<double>(client) / count;
}
BENCHMARK(BM_Kz4Copy_LobSizes_Hot)
    ->Arg(0)
    ->Arg(32704)
    ->Arg(32705)
    ->Arg(1 << 20)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

}  // namespace
