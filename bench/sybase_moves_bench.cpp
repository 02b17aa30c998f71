// The Sybase back end's row moves over the Open Client stand-in, each
// beside the loop it stands for, in one run, on the end-to-end table
// (nds/sybase/testing/sybase_store.h: INT key, VARCHAR, UNIVARCHAR, CHAR,
// NUMERIC(12,2), MONEY, BIT, DATETIME, SMALLDATETIME, TEXT, IMAGE):
//  - copy (NDS_COPY of 100,000 rows into the store, LOBs NULL, the store
//    committing every 1,000 rows) beside
//    - the same SELECT stepped with SQLite's C API on the same database
//      file, each column read as the type it is stored in: the read floor
//      (it neither converts into the client's images nor stores a row);
//    - the store's insert loop alone over the row images the copy fetched,
//      with the same commits;
//  - the copy of rows whose TEXT and IMAGE hold 0, 32,704, 32,705 or
//    1 MiB bytes each, beside the same SELECT stepped with SQLite, both
//    LOBs read whole (a read floor again);
//  - return (NDS_RETURN of the store's 100,000 rows into an empty table,
//    committing every 1,000) beside a prepared sqlite3 insert loop binding
//    the same values decoded from the same row images, same commits;
//  - transfer (NDS_TRANSFER of the 100,000 rows from one stand-in database
//    into an empty table of the other, the target committing every 1,000)
//    beside a sqlite3 loop stepping the same SELECT on the one file and
//    inserting each row through a prepared INSERT into the other, with the
//    same commits.
// Times are processor time of this process (the stand-in runs SQLite in
// it), so the load of a shared machine weighs less; the sides alternate
// which goes first. Reported: rows/s (and MB/s for LOBs) of each side, each
// ratio (mover / peer time: above 1 is slower), the framework's allocations
// per row (its allocation hook) and every operator new per row while a
// mover runs (the back end's allocations, with the store's and the
// stand-in's C++ ones: an upper bound of the back end's).
//
// Run by hand: ./build-*/bench/kyo_sybase_bench
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <time.h>

#include <execinfo.h>
#include <link.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "mds/convert/dec_image.h"
#include "mds/convert/dtm_day.h"
#include "mds/session/session_txn.h"
#include "mds/testing/scratch_instance.h"
#include "nds/framework/entry.h"
#include "nds/framework/nds_alloc.h"
#include "nds/framework/nds_feedback.h"
#include "nds/framework/row_movers.h"
#include "nds/standin/core/testing/standin_fixture.h"
#include "nds/standin/ct/cts.h"
#include "nds/sybase/testing/sybase_store.h"
#include "spi/feedback_testing.h"

namespace {

bool g_counting = false;
int64_t g_frameworkAllocs = 0;

// Who calls operator new during an untimed run of a mover: the first frame
// of the stack in this program (the back end, the framework and the store
// are linked into it) or in the client library (the stand-in's own work).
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
                     : name.find("libcts.so") != std::string_view::npos ? &g_client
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

using nds::standin::testing::StandinScratch;
using nds::sybase::testing::SybaseStore;

constexpr int kRows = 100000;
constexpr int kCommit = 1000;
constexpr char kTable[] = "\"dbo.T\"";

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

// While one lives, the untimed mover runs (Run) charge every operator new
// within the mover call itself to the program (back end, framework, store:
// `own`) or to the client library (`client`).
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

 private:
  MDS_RRS_TEXT* slot_;
  std::string text_;
};

std::string Select() {
  return std::string("select ") + nds::sybase::testing::kStoreColumns + " from dbo.T order by ID";
}
std::string Insert() {
  return std::string("insert into dbo.T (") + nds::sybase::testing::kStoreColumns +
         ") values (@H0001, @H0002, @H0003, @H0004, @H0005, @H0006, @H0007, @H0008, @H0009,"
         " @H0010, @H0011)";
}
std::string FileInsert() {
  return std::string("insert into ") + kTable + " (" + nds::sybase::testing::kStoreColumns +
         ") values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
}

// `count` rows into the twin table of `path`: mixed short values, both
// LOBs NULL or, with `lob` > 0 or `withLobs`, `lob` bytes each.
std::string FillRows(const std::string& path, int count, std::size_t lob, bool withLobs) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, FileInsert().c_str(), -1, &st, nullptr) != SQLITE_OK) {
    std::string e = sqlite3_errmsg(db);
    sqlite3_close(db);
    return e;
  }
  const std::string text(lob, 't');
  const std::string image(lob, '\xA5');
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  std::string error;
  for (int id = 1; id <= count && error.empty(); ++id) {
    const std::string vc = "row " + std::to_string(id);
    const std::string uv = "n\xC3\xA9 " + std::to_string(id);
    const std::string amount = std::to_string(id) + ".25";
    sqlite3_bind_int(st, 1, id);
    sqlite3_bind_text(st, 2, vc.data(), static_cast<int>(vc.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 3, uv.data(), static_cast<int>(uv.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 4, "ab        ", 10, SQLITE_STATIC);
    sqlite3_bind_double(st, 5, std::strtod(amount.c_str(), nullptr));
    sqlite3_bind_double(st, 6, id % 1000 + 0.5);
    sqlite3_bind_int(st, 7, id % 2);
    sqlite3_bind_text(st, 8, "2024-06-30 13:45:10.003", -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 9, "2024-06-30 13:45:00.000", -1, SQLITE_STATIC);
    if (withLobs) {
      sqlite3_bind_text(st, 10, text.data(), static_cast<int>(lob), SQLITE_STATIC);
      sqlite3_bind_blob(st, 11, image.data(), static_cast<int>(lob), SQLITE_STATIC);
    } else {
      sqlite3_bind_null(st, 10);
      sqlite3_bind_null(st, 11);
    }
    if (sqlite3_step(st) != SQLITE_DONE) error = sqlite3_errmsg(db);
    sqlite3_reset(st);
  }
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_finalize(st);
  sqlite3_close(db);
  return error;
}

int FileCount(const std::string& path) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "select count(*) from \"dbo.T\"", -1, &st, nullptr);
  const int count = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
  sqlite3_finalize(st);
  sqlite3_close(db);
  return count;
}

void ClearFile(const std::string& path) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_exec(db, "delete from \"dbo.T\"", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

// Stand-in databases db1 (the rows) and db2 (an empty twin), the driver's
// attachment and one session as alice on each.
struct Driver {
  Driver() {
    scratch.MakeStandardDatabases();
    scratch.WriteDirectory(nds::sybase::testing::TwinDirectory(), CTS_DIRECTORY_VARIABLE);
    scratch.MakeDatabase("db1.sqlite", nds::sybase::testing::TwinTable());
    scratch.MakeDatabase("db2.sqlite", nds::sybase::testing::TwinTable());
    NDS_FEEDBACK fb = nds::PrivateFeedback();
    NDS_Initialize(&hdl, &fb, 0);
    one = Connect("srv1@db1");
    two = Connect("srv1@db2");
  }
  ~Driver() {
    NDS_FEEDBACK fb = nds::PrivateFeedback();
    for (NDS_CONN_HDL* con : {one, two}) {
      if (con != nullptr) con->Slots.Nds_Disconnect(con, &fb, 0);
    }
    if (hdl != nullptr) hdl->Slots.Nds_Terminate(hdl, &fb, 0);
  }
  NDS_CONN_HDL* Connect(const std::string& where) const {
    NDS_FEEDBACK fb = nds::PrivateFeedback();
    NDS_CONN_HDL* con = nullptr;
    const std::string password(nds::standin::testing::kAlicePassword);
    hdl->Slots.Nds_Connect(hdl, static_cast<int32_t>(where.size()), where.c_str(), 5, "UTF-8", 5,
                           "alice", static_cast<int32_t>(password.size()), password.c_str(), &con,
                           &fb, NDS_SES_PLAINTEXT);
    return con;
  }
  StandinScratch scratch;
  NDS_ATT_HDL* hdl = nullptr;
  NDS_CONN_HDL* one = nullptr;
  NDS_CONN_HDL* two = nullptr;
};

// A store of its own for one side's run.
struct FreshStore {
  FreshStore() { error = store.Create(location.path()); }
  mds::testing::ScratchLocation location;
  SybaseStore store;
  std::string error;
};

// Runs one mover; with `seconds`, adds its processor time and the
// framework's allocations to `allocs`.
template <typename Mover>
int32_t Run(double* seconds, int64_t& allocs, Mover mover) {
  if (seconds == nullptr) return ChargeMoves::Charged(mover);
  Counting counting(allocs);
  const double t0 = CpuSeconds();
  const int32_t rc = mover();
  *seconds += CpuSeconds() - t0;
  return rc;
}

// NDS_COPY of the whole table of db1 into `fresh`, timed when `seconds` is
// given (Run). With `images`, keeps the row images it fetched (fetched
// again, untimed).
void Copy(benchmark::State& state, Driver& driver, FreshStore& fresh, double* seconds,
          int64_t& allocs, std::vector<std::vector<uint8_t>>* images) {
  NDS_CONN_HDL* con = driver.one;
  MDS_RRS_TBL* rtbl = fresh.store.statementTable();
  TextSlot text(&rtbl->EdsSrc, Select());
  NDS_FEEDBACK fb = nds::PrivateFeedback();
  NDS_TOKEN qry = 0;
  con->Slots.Nds_QryPrepare(con, rtbl, &qry, &fb, 0);
  MDS_FEEDBACK mfb = spi::testing::NewFeedback();
  const int32_t rc = Run(seconds, allocs, [&] {
    return driver.hdl->Slots.NDS_COPY(con, qry, &fb, 0, fresh.store.session(),
                                      fresh.store.statement(), kCommit, &mfb,
                                      NDS_MOVE_COMMIT_MDS);
  });
  if (rc != 0) state.SkipWithError((std::string("copy: ") + fb.NdsTxt + " " + mfb.MdsTxt).c_str());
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

// The same SELECT stepped with SQLite's C API on the file, every column
// read as the type it is stored in; the rows it saw and the bytes of LOBs.
int SqliteRead(const std::string& path, double& seconds) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  const std::string sql = std::string("select ") + nds::sybase::testing::kStoreColumns +
                          " from " + kTable + " order by ID";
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

// One store row image's values bound to the file's INSERT, decoded as the
// back end reads them: lengths, UTF-16 text, decimal and money images,
// day and tick counts. `text` is scratch room for the formed texts.
void BindImage(sqlite3_stmt* st, const MDS_RRS_TBL* rtbl, const uint8_t* row, char (&text)[4][64]) {
  const MDS_RRS_COL* cols = rtbl->vcolSet;
  auto at = [&](int c) { return row + cols[c].valOff; };
  auto isNull = [&](int c) {
    const MDS_RRS_COL& col = cols[c];
    if ((col.options & MDS_COLOPT_NULLABLE) == 0 || col.nullByte == nullptr) return false;
    const std::ptrdiff_t off = col.nullByte - rtbl->pRowBuf;
    if (off < 0 || off >= static_cast<std::ptrdiff_t>(rtbl->rowLen)) return false;
    return (row[off] & col.mapBit) != 0;
  };
  auto u16 = [](const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
  };
  auto i32 = [](const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
  };
  auto when = [&](char* out, int64_t day, int64_t ticks, bool small) {
    const auto date = mds::convert::DateOfDay(day);
    const int64_t seconds = ticks / 300;
    std::snprintf(out, 64, "%04d-%02d-%02d %02d:%02d:%02d.%03d", static_cast<int>(date.year),
                  date.month, date.day, static_cast<int>(seconds / 3600),
                  static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60),
                  small ? 0 : static_cast<int>((ticks % 300 * 10 + 1) / 3));
  };
  sqlite3_bind_int(st, 1, i32(at(0)));
  for (int c = 1; c <= 10; ++c) sqlite3_bind_null(st, c + 1);
  if (!isNull(1)) {
    sqlite3_bind_text(st, 2, reinterpret_cast<const char*>(at(1) + 2), u16(at(1)), SQLITE_STATIC);
  }
  if (!isNull(2)) sqlite3_bind_text16(st, 3, at(2) + 2, u16(at(2)), SQLITE_STATIC);
  if (!isNull(3)) {
    sqlite3_bind_text(st, 4, reinterpret_cast<const char*>(at(3)), cols[3].valLen, SQLITE_STATIC);
  }
  if (!isNull(4)) {
    MDS_FEEDBACK dfb = spi::testing::NewFeedback();
    mds::convert::ImageToDecText(text[0], sizeof text[0], at(4),
                                 MDS_DECTXT_MINUS | MDS_DECTXT_POINT, &dfb);
    sqlite3_bind_text(st, 5, text[0], -1, SQLITE_STATIC);
  }
  if (!isNull(5)) {
    const auto count = static_cast<int64_t>(
        static_cast<uint64_t>(static_cast<uint32_t>(i32(at(5)))) << 32 |
        static_cast<uint32_t>(i32(at(5) + 4)));
    sqlite3_bind_double(st, 6, static_cast<double>(count) / 10000.0);
  }
  sqlite3_bind_int(st, 7, at(6)[0]);
  if (!isNull(7)) {
    when(text[1], i32(at(7)), i32(at(7) + 4), false);
    sqlite3_bind_text(st, 8, text[1], -1, SQLITE_STATIC);
  }
  if (!isNull(8)) {
    when(text[2], u16(at(8)), int64_t{u16(at(8) + 2)} * 60 * 300, true);
    sqlite3_bind_text(st, 9, text[2], -1, SQLITE_STATIC);
  }
}

void BM_SybaseMoves_BesideTheirLoops_Hot(benchmark::State& state) {
  Driver driver;
  if (driver.one == nullptr || driver.two == nullptr) {
    return state.SkipWithError("no stand-in session");
  }
  const std::string db1 = driver.scratch.PathOf("db1.sqlite");
  const std::string db2 = driver.scratch.PathOf("db2.sqlite");
  if (std::string e = FillRows(db1, kRows, 0, false); !e.empty()) {
    return state.SkipWithError(e.c_str());
  }
  const nds::AllocFn previous = nds::SetAllocHook(&CountFrameworkAlloc);
  double copyS = 0, readS = 0, storeS = 0, returnS = 0, insertS = 0, transferS = 0,
         pipeS = 0;
  int64_t copyAllocs = 0, moveAllocs = 0, iterations = 0;
  std::vector<std::vector<uint8_t>> images;
  FreshStore filled;  // the store the returns read, filled once, untimed
  if (!filled.error.empty()) return state.SkipWithError(filled.error.c_str());
  Copy(state, driver, filled, nullptr, copyAllocs, nullptr);

  auto copy = [&](double* seconds) {
    FreshStore fresh;
    if (!fresh.error.empty()) return state.SkipWithError(fresh.error.c_str());
    Copy(state, driver, fresh, seconds, copyAllocs, &images);
  };
  auto read = [&] {
    if (SqliteRead(db1, readS) != kRows) state.SkipWithError("SQLite: rows missing");
  };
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
  auto giveBack = [&](double* seconds) {
    ClearFile(db2);
    MDS_STBL_QUERY* q = filled.store.Query();
    MDS_RRS_TBL* rtbl = q->head.table;
    TextSlot insert(&rtbl->EdsTar, Insert());
    NDS_CONN_HDL* con = driver.two;
    NDS_FEEDBACK fb = nds::PrivateFeedback();
    NDS_TOKEN stm = 0;
    con->Slots.Nds_StmPrepare(con, rtbl, &stm, &fb, 0);
    MDS_FEEDBACK mfb = spi::testing::NewFeedback();
    const int32_t rc = Run(seconds, moveAllocs, [&] {
      return driver.hdl->Slots.NDS_RETURN(con, stm, &fb, kCommit, filled.store.session(), q,
                                          kCommit, &mfb, NDS_MOVE_COMMIT_N);
    });
    if (rc != 0) state.SkipWithError((std::string("return: ") + fb.NdsTxt).c_str());
    con->Slots.Nds_StmFree(con, stm, &fb, 0);
    if (FileCount(db2) != kRows) state.SkipWithError("return: rows missing");
  };
  auto plainInsert = [&] {
    ClearFile(db2);
    const MDS_RRS_TBL* rtbl = filled.store.statementTable();
    sqlite3* db = nullptr;
    sqlite3_open(db2.c_str(), &db);
    sqlite3_stmt* st = nullptr;
    char text[4][64];
    const double t0 = CpuSeconds();
    sqlite3_prepare_v2(db, FileInsert().c_str(), -1, &st, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (std::size_t i = 0; i < images.size(); ++i) {
      BindImage(st, rtbl, images[i].data(), text);
      if (sqlite3_step(st) != SQLITE_DONE) state.SkipWithError("plain insert failed");
      sqlite3_reset(st);
      if ((i + 1) % kCommit == 0) {
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
      }
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_finalize(st);
    insertS += CpuSeconds() - t0;
    sqlite3_close(db);
    if (FileCount(db2) != kRows) state.SkipWithError("plain insert: rows missing");
  };
  auto transfer = [&](double* seconds) {
    ClearFile(db2);
    MDS_RRS_TBL* rtbl = filled.store.statementTable();
    TextSlot select(&rtbl->EdsSrc, Select());
    TextSlot insert(&rtbl->EdsTar, Insert());
    NDS_FEEDBACK fb = nds::PrivateFeedback(), tarFb = nds::PrivateFeedback();
    NDS_TOKEN qry = 0, stm = 0;
    driver.one->Slots.Nds_QryPrepare(driver.one, rtbl, &qry, &fb, 0);
    driver.two->Slots.Nds_StmPrepare(driver.two, rtbl, &stm, &tarFb, 0);
    const int32_t rc = Run(seconds, moveAllocs, [&] {
      return driver.hdl->Slots.NDS_TRANSFER(driver.one, qry, &fb, kCommit, driver.two, stm,
                                            &tarFb, kCommit, rtbl, NDS_MOVE_COMMIT_TAR);
    });
    if (rc != 0) {
      state.SkipWithError((std::string("transfer: ") + fb.NdsTxt + " / " + tarFb.NdsTxt).c_str());
    }
    driver.one->Slots.Nds_TxnCommit(driver.one, &fb, 0);
    driver.one->Slots.Nds_QryFree(driver.one, qry, &fb, 0);
    driver.two->Slots.Nds_StmFree(driver.two, stm, &tarFb, 0);
    if (FileCount(db2) != kRows) state.SkipWithError("transfer: rows missing");
  };
  auto pipe = [&] {
    ClearFile(db2);
    sqlite3* from = nullptr;
    sqlite3* to = nullptr;
    sqlite3_open_v2(db1.c_str(), &from, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_open(db2.c_str(), &to);
    const std::string sql = std::string("select ") + nds::sybase::testing::kStoreColumns +
                            " from " + kTable + " order by ID";
    sqlite3_stmt* in = nullptr;
    sqlite3_stmt* out = nullptr;
    const double t0 = CpuSeconds();
    sqlite3_prepare_v2(from, sql.c_str(), -1, &in, nullptr);
    sqlite3_prepare_v2(to, FileInsert().c_str(), -1, &out, nullptr);
    sqlite3_exec(to, "BEGIN", nullptr, nullptr, nullptr);
    int n = 0;
    while (sqlite3_step(in) == SQLITE_ROW) {
      for (int c = 0; c < 11; ++c) sqlite3_bind_value(out, c + 1, sqlite3_column_value(in, c));
      if (sqlite3_step(out) != SQLITE_DONE) state.SkipWithError("plain transfer failed");
      sqlite3_reset(out);
      if (++n % kCommit == 0) {
        sqlite3_exec(to, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_exec(to, "BEGIN", nullptr, nullptr, nullptr);
      }
    }
    sqlite3_exec(to, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_finalize(in);
    sqlite3_finalize(out);
    pipeS += CpuSeconds() - t0;
    sqlite3_close(from);
    sqlite3_close(to);
    if (n != kRows || FileCount(db2) != kRows) state.SkipWithError("plain transfer: rows missing");
  };

  bool moversFirst = true;
  for (auto _ : state) {
    if (moversFirst) {
      copy(&copyS);
      read();
      storeLoop();
      giveBack(&returnS);
      plainInsert();
      transfer(&transferS);
      pipe();
    } else {
      copy(&copyS);  // first: it keeps the images the plain loops use
      storeLoop();
      read();
      plainInsert();
      giveBack(&returnS);
      pipe();
      transfer(&transferS);
    }
    moversFirst = !moversFirst;
    ++iterations;
  }
  nds::SetAllocHook(previous);
  // Once more each, untimed, charging every operator new to its caller.
  int64_t copyOwn = 0, copyClient = 0, returnOwn = 0, returnClient = 0, transferOwn = 0,
          transferClient = 0;
  {
    ChargeMoves charge(copyOwn, copyClient);
    copy(nullptr);
  }
  {
    ChargeMoves charge(returnOwn, returnClient);
    giveBack(nullptr);
  }
  {
    ChargeMoves charge(transferOwn, transferClient);
    transfer(nullptr);
  }
  const double rows = static_cast<double>(iterations) * kRows;
  state.counters["copy_rows_per_s"] = rows / copyS;
  state.counters["sqlite_read_floor_rows_per_s"] = rows / readS;
  state.counters["store_insert_rows_per_s"] = rows / storeS;
  state.counters["copy_vs_read_floor"] = copyS / readS;
  state.counters["copy_vs_store_insert"] = copyS / storeS;
  state.counters["copy_vs_both_loops"] = copyS / (readS + storeS);
  state.counters["return_rows_per_s"] = rows / returnS;
  state.counters["sqlite_insert_rows_per_s"] = rows / insertS;
  state.counters["return_vs_sqlite_insert"] = returnS / insertS;
  state.counters["transfer_rows_per_s"] = rows / transferS;
  state.counters["sqlite_step_insert_rows_per_s"] = rows / pipeS;
  state.counters["transfer_vs_sqlite_step_insert"] = transferS / pipeS;
  state.counters["copy_framework_allocs_per_row"] = static_cast<double>(copyAllocs) / rows;
  state.counters["return_transfer_framework_allocs_per_row"] =
      static_cast<double>(moveAllocs) / (2 * rows);
  const auto perRow = [](int64_t count) { return static_cast<double>(count) / kRows; };
  state.counters["copy_own_news_per_row"] = perRow(copyOwn);
  state.counters["copy_client_news_per_row"] = perRow(copyClient);
  state.counters["return_own_news_per_row"] = perRow(returnOwn);
  state.counters["return_client_news_per_row"] = perRow(returnClient);
  state.counters["transfer_own_news_per_row"] = perRow(transferOwn);
  state.counters["transfer_client_news_per_row"] = perRow(transferClient);
}
BENCHMARK(BM_SybaseMoves_BesideTheirLoops_Hot)->Iterations(2)->Unit(benchmark::kMillisecond);

// Copy of rows whose TEXT and IMAGE hold `size` bytes each (0, 32,704,
// 32,705, 1 MiB: empty, one piece, one byte past it, many) beside the same
// rows stepped with SQLite, both LOBs read whole: a floor (the client's
// share of the copy), not a peer doing the same work.
void BM_SybaseCopy_LobSizes_Hot(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const int count = size > 100000 ? 50 : 500;
  Driver driver;
  if (driver.one == nullptr) return state.SkipWithError("no stand-in session");
  const std::string db1 = driver.scratch.PathOf("db1.sqlite");
  if (std::string e = FillRows(db1, count, size, true); !e.empty()) {
    return state.SkipWithError(e.c_str());
  }
  const nds::AllocFn previous = nds::SetAllocHook(&CountFrameworkAlloc);
  double copyS = 0, readS = 0;
  int64_t moved = 0, allocs = 0;
  bool copyFirst = true;
  auto copy = [&](double* seconds) {
    FreshStore fresh;
    if (!fresh.error.empty()) return state.SkipWithError(fresh.error.c_str());
    Copy(state, driver, fresh, seconds, allocs, nullptr);
  };
  for (auto _ : state) {
    if (copyFirst) {
      copy(&copyS);
      SqliteRead(db1, readS);
    } else {
      SqliteRead(db1, readS);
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
  const double bytes = static_cast<double>(moved) * static_cast<double>(2 * size);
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
BENCHMARK(BM_SybaseCopy_LobSizes_Hot)
    ->Arg(0)
    ->Arg(32704)
    ->Arg(32705)
    ->Arg(1 << 20)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

}  // namespace
