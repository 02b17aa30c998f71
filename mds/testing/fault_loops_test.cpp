// Every store operation under an injected failure: the k-th write, fsync,
// allocation of the store's own or allocation of Berkeley DB's fails, for
// k = 1, 2, ... until the operation runs past its last call of that kind.
// Each run answers with a code (no crash, no hang), leaks nothing, and
// leaves a store that opens again (recovery runs at every open), passes
// the consistency check, and holds the operation's effect whole or not at
// all: a success holds all of it, a failure none of it or (where the
// commit itself reached the log before the failing call) all of it.
//
// Each run is two children: the first builds the store up to the
// operation, runs it with the fault armed and ends; the second opens the
// store again and checks it. A child that dies or outlives its alarm is a
// crash or a hang; Berkeley DB's memory after a broken environment goes
// with the child.
//
// The loops run on three kinds of store: a private instance, a shared one
// (its own environment region, slot locks and attach by a second
// instance), and a private instance whose ITEMS table set keeps no
// transactions. There no abort undoes a half-done write: the statement's
// and the cursor's own restore steps must leave the row, its key and index
// entries and its LOB agreeing, and a record operation refused once (a
// lock conflict) is one more kind of fault. LOB segments written before a
// failure and left unreferenced are orphans the check counts, not faults.
//
// ctest samples k (the first call, the last or one between); with
// KYO_FAULT_LOOPS=full every k runs and each case prints one line of
// figures (scripts/fault-loops.sh gathers them into a table).
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "mds/admin/adm_container.h"
#include "mds/admin/adm_key.h"
#include "mds/admin/adm_table.h"
#include "mds/admin/adm_table_set.h"
#include "mds/admin/dsc_blocks.h"
#include "mds/data/mds_stbl_lobl.h"
#include "mds/data/mds_stbl_query.h"
#include "mds/data/statement.h"
#include "mds/instance/instance_testing.h"
#include "mds/rowtable/lob_slot.h"
#include "mds/session/mds_ses_hdl.h"
#include "mds/session/session_close.h"
#include "mds/session/session_open.h"
#include "mds/storage/ctl_dsc.h"
#include "mds/storage/env_files.h"
#include "mds/testing/child_process.h"
#include "mds/testing/fault_injection.h"
#include "mds/testing/scratch_instance.h"
#include "mds/testing/store_check.h"
#include "mds/testing/table_input.h"
#include "spi/feedback_testing.h"
#include "spi/return_codes.h"


namespace mds::testing {
namespace {

using mds::instance::testing::CreateUri;
using mds::instance::testing::FilesIn;
using mds::instance::testing::OpenUri;
using mds::instance::testing::Start;
using mds::instance::testing::Terminate;
using mds::storage::Fault;
using spi::testing::NewFeedback;

constexpr int32_t kDsVersion = 3;
constexpr unsigned kRunSeconds = 120;  // a child still running then is hung
// A run known to hang inside Berkeley DB is given this long to show it
// still does.
constexpr unsigned kKnownHangSeconds = 15;

// The kinds of store the loops run on.
struct StoreKind {
  const char* name;       // the prefix of its cases
  const char* mode;       // the instance's mode
  uint32_t itemsOptions;  // the option word of ITEMS's table set
  bool transactional;     // ITEMS's writes run in units of work
};
constexpr uint32_t kWithoutTransactions = 0x8;
const StoreKind kPrivate{"Store", "prv", 0, true};
const StoreKind kShared{"Shared", "shr", 0, true};
const StoreKind kNoTxn{"NoTxn", "prv", kWithoutTransactions, false};
const StoreKind* const kStores[] = {&kPrivate, &kShared, &kNoTxn};

// --- The store every run starts from ------------------------------------------------

// ITEMS has a primary key, an index and a LOB column; LOOSE has rows but no
// keys (key and index creation fill from them); SPARE has no table set.
TableSketch Items() {
  TableSketch sketch =
      Table("S", "ITEMS", {{"ID", "INTEGER"}, {"NAME", "VARCHAR", 40}, {"DOC", "BLOB", 0, 0x1}});
  sketch.key = KeySketch{"PK_ITEMS", {1}};
  sketch.indexes = {IndexSketch{"IX_NAME", {2}}};
  return sketch;
}
TableSketch Loose() { return Table("S", "LOOSE", {{"ID", "INTEGER"}, {"NAME", "VARCHAR", 40}}); }
TableSketch Spare() { return Table("S", "SPARE", {{"ID", "INTEGER"}, {"NOTE", "CHAR", 8, 0x1}}); }
TableSketch Other() { return Table("S", "OTHER", {{"ID", "INTEGER"}}); }

// A row of ITEMS as the checks compare it.
struct Row {
  std::string name;
  std::vector<uint8_t> lob;  // empty: null
  bool operator==(const Row&) const = default;
};
using Rows = std::map<int32_t, Row>;

std::vector<uint8_t> LobBytes(std::size_t n, uint8_t seed) {
  std::vector<uint8_t> bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7 + i / 251);
  return bytes;
}

Rows BaseRows() {
  return {{1, {"one", {}}}, {2, {"two", LobBytes(40000, 2)}}, {3, {"three", {}}}};
}

// --- Calls through the handles, as callers make them ---------------------------------

template <std::size_t N>
void PutText(uint8_t (&field)[N], uint16_t* length, std::string_view text) {
  std::memcpy(field, text.data(), text.size());
  *length = static_cast<uint16_t>(text.size());
}

int32_t CreateContainer(MDS_CTL_HDL* hdl, std::string_view name, MDS_FEEDBACK* fb) {
  MDS_INP_CTN input{};
  PutText(input.name.name, &input.name.nameLength, name);
  return AdmCreCtn(hdl, &input, fb, 0);
}

int32_t CreateTable(MDS_CTL_HDL* hdl, const TableSketch& sketch, MDS_FEEDBACK* fb) {
  OwnedCreateInput input = MakeCreateInput(sketch);
  return AdmCreTbl(hdl, input.get(), fb, 0);
}

MDS_INP_CTS TableSetInput(const TableSketch& sketch) {
  MDS_INP_CTS in{};
  constexpr std::string_view kContainer = "C1";
  in.container.nameLength = kContainer.size();
  std::memcpy(in.container.name, kContainer.data(), kContainer.size());
  FillTableRef(&in.table, sketch.ds, sketch.schema, sketch.table, sketch.version);
  in.dsVersion = kDsVersion;
  constexpr std::string_view kCharset = "UTF-8";
  in.charsetLength = kCharset.size();
  std::memcpy(in.charset, kCharset.data(), kCharset.size());
  return in;
}

int32_t AddTableSet(MDS_CTL_HDL* hdl, const TableSketch& sketch, MDS_FEEDBACK* fb,
                    uint32_t options = 0) {
  MDS_INP_CTS in = TableSetInput(sketch);
  in.options = options;
  return AdmAddCTS(hdl, &in, fb, 0);
}

template <typename Input>
Input NamedInput(std::string_view name, int16_t column) {
  Input in{};
  in.nameLen = static_cast<uint8_t>(name.size());
  std::memcpy(in.name, name.data(), name.size());
  in.cntKey = 1;
  in.keySeq[0] = column;
  return in;
}

int32_t CreateKey(MDS_CTL_HDL* hdl, MDS_FEEDBACK* fb) {
  MDS_EXT_TBLREF ref = TableRef(Loose());
  MDS_INP_TKEY key = NamedInput<MDS_INP_TKEY>("PK_LOOSE", 1);
  return AdmCrePkd(hdl, &ref, &key, fb, 0);
}

int32_t CreateIndex(MDS_CTL_HDL* hdl, MDS_FEEDBACK* fb) {
  MDS_EXT_TBLREF ref = TableRef(Loose());
  MDS_INP_TIDX index = NamedInput<MDS_INP_TIDX>("IX_LOOSE", 2);
  return AdmCreIdx(hdl, &ref, &index, fb, 0);
}

int32_t OpenSession(MDS_CTL_HDL* hdl, MDS_SES_HDL** ses, MDS_FEEDBACK* fb) {
  constexpr std::string_view kOptions = "wqlmds:C1;";
  return Mds_SesOpen(hdl, kOptions.size(), kOptions.data(), ses, fb, 0);
}

int32_t AcquireStatement(MDS_SES_HDL* ses, const TableSketch& sketch, MDS_STBL_STMT** stmt,
                         MDS_FEEDBACK* fb) {
  using Acquire = int32_t (*)(MDS_SES_HDL*, const MDS_EXT_TBLREF*, int32_t, MDS_STBL_STMT**,
                              MDS_FEEDBACK*, uint32_t);
  const MDS_EXT_TBLREF ref = TableRef(sketch);
  auto acquire = reinterpret_cast<Acquire>(MdsSesSlot(*ses, MDS_SES_SLOT_STATEMENT));
  return acquire(ses, &ref, kDsVersion, stmt, fb, 0);
}

void SetName(MDS_RRS_COL& column, std::string_view name) {
  const auto n = static_cast<uint16_t>(name.size());
  std::memcpy(column.value, &n, 2);
  std::memcpy(column.value + 2, name.data(), n);
}

// Columns are ID INTEGER, NAME VARCHAR and, in ITEMS, DOC BLOB.
void SetRow(MDS_RRS_TBL* table, MDS_RRS_COL* columns, uint8_t* buffer, int32_t id,
            std::string_view name) {
  std::memset(buffer, 0, table->rowLen);
  std::memcpy(columns[0].value, &id, 4);
  SetName(columns[1], name);
  if (table->vcolCnt > 2) *columns[2].nullByte |= columns[2].mapBit;
}

void SetRow(MDS_STBL_STMT* stmt, int32_t id, std::string_view name) {
  SetRow(stmt->head.table, stmt->head.columns, stmt->head.rowBuffer, id, name);
}

// Writes `bytes` through the LOB column's second list and names it in the
// row (whose null bit goes).
int32_t WriteLob(MDS_RRS_COL& doc, const std::vector<uint8_t>& bytes, MDS_FEEDBACK* fb) {
  MDS_STBL_LOBL* second = doc.pLobUpd;
  if (second == nullptr) return -1;
  if (int32_t rc = second->control(second, MDS_LOB_RESET, fb, 0); !spi::IsSuccess(rc)) return rc;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t n = std::min<std::size_t>(second->exchangeCapacity, bytes.size() - at);
    std::memcpy(second->exchange, bytes.data() + at, n);
    second->exchangeLength = static_cast<uint16_t>(n);
    if (int32_t rc = second->write(second, fb, 0); !spi::IsSuccess(rc)) return rc;
    at += n;
  }
  if (int32_t rc = second->control(second, MDS_LOB_FINISH, fb, 0); !spi::IsSuccess(rc)) return rc;
  *doc.nullByte &= static_cast<uint8_t>(~doc.mapBit);
  mds::rowtable::PutLobSlot(doc.value, second->token);
  return 0;
}

// Reads a fetched row's LOB to its end; a failing read's answer.
int32_t ReadLob(MDS_RRS_COL& doc, std::vector<uint8_t>* bytes, MDS_FEEDBACK* fb) {
  bytes->clear();
  MDS_STBL_LOBL* first = doc.pLobRead;
  if (first == nullptr) return -1;
  for (;;) {
    *fb = NewFeedback();
    const int32_t rc = first->read(first, fb, 0);
    if (rc == 1 && fb->WCode == 2) return 0;
    if (rc != 0) return rc;
    bytes->insert(bytes->end(), first->exchange, first->exchange + first->exchangeLength);
  }
}

// Every row of ITEMS through a read-only query; the first failing answer.
int32_t ReadRows(MDS_SES_HDL* ses, Rows* rows, MDS_FEEDBACK* fb) {
  rows->clear();
  const MDS_EXT_TBLREF ref = TableRef(Items());
  MDS_STBL_QUERY* q = nullptr;
  if (int32_t rc = Mds_QryAcquire(ses, &ref, kDsVersion, &q, fb, 0); !spi::IsSuccess(rc)) {
    return rc;
  }
  int32_t rc = q->open(q, fb);
  while (spi::IsSuccess(rc)) {
    *fb = NewFeedback();
    rc = q->fetch(q, fb);
    if (rc == 1 && fb->WCode == 2) {
      rc = 0;
      break;
    }
    if (rc != 0) break;
    MDS_RRS_COL* c = q->head.columns;
    int32_t id;
    uint16_t n;
    std::memcpy(&id, c[0].value, 4);
    std::memcpy(&n, c[1].value, 2);
    Row row{std::string(reinterpret_cast<const char*>(c[1].value) + 2, n), {}};
    if ((*c[2].nullByte & c[2].mapBit) == 0) rc = ReadLob(c[2], &row.lob, fb);
    (*rows)[id] = std::move(row);
  }
  MDS_FEEDBACK end = NewFeedback();
  q->close(q, &end);
  const int32_t released = q->release(q, &end, 0);
  return spi::IsSuccess(rc) ? released : rc;
}

// True when an operation's answer is one after which Berkeley DB keeps
// memory of its own (see RunOperation): an environment open that failed,
// or, under failed allocations of the library, a db_create or a file's
// open or removal. A directory file's open answers its own code in place
// of the open's, whatever made it fail: only one whose library call ran
// out of memory is excused, not a file that is missing or a folder that
// is another store's.
bool LibraryKeepsMemory(Fault kind, int32_t rc, int32_t libraryCode) {
  if (rc == MDS_RET_SSM_ENVOPN) return true;
  if (kind != Fault::kDbAlloc) return false;
  if (rc >= MDS_RET_DIRACTL && rc <= MDS_RET_DIRATSG) return libraryCode == ENOMEM;
  return rc == MDS_RET_SSM_DBFCRE || rc == MDS_RET_SSM_ENVREM || rc == MDS_RET_SSM_DBFOPN;
}

// --- What a child reports ------------------------------------------------------------

// In memory both children and the parent map: the answers and a line of
// text about the first fault a child found.
struct Report {
  int32_t rc;          // the operation's answer
  int32_t warning;     // with an answer of 1: its warning
  uint32_t fired;      // calls failed
  uint32_t inClose;    // of them, allocations for the log record of a file's close
  uint32_t calls;      // calls of the kind the operation made
  int32_t libraryCode; // the library's code the answer recorded (ICode)
  int32_t end;         // the end of the instance after the operation
  bool broken;         // the environment refused its own end (a panic)
  bool leaked;         // LeakSanitizer found blocks nobody holds
  char text[400];
};

class SharedReport {
 public:
  SharedReport()
      : report_(static_cast<Report*>(mmap(nullptr, sizeof(Report), PROT_READ | PROT_WRITE,
                                          MAP_SHARED | MAP_ANONYMOUS, -1, 0))) {}
  ~SharedReport() { munmap(report_, sizeof(Report)); }
  SharedReport(const SharedReport&) = delete;
  SharedReport& operator=(const SharedReport&) = delete;
  Report* operator->() const { return report_; }
  Report& get() const { return *report_; }

 private:
  Report* report_;
};

// A child's answers; the first one that is not kOk names its fault.
enum ChildAnswer : int {
  kOk = 0,
  kSetupFailed = 10,   // the store could not be built up to the operation
  kHalfDone,           // a success without its whole effect, or a failure with part of it
  kNoReopen,           // the store did not open again
  kUnreadable,         // its rows could not be read back
  kCheckFailed,        // the consistency check found a fault
  kLeaked,             // blocks left behind
  kEndFailed,          // a clean instance refused its end
  kBadAnswer,          // an answer of failure without its code in the record
  kRetryFailed,        // the failed request, made again without a fault, failed
  kUnusable,           // after the operation the store would not go on working
};

// Whether the operation answered that it was done: 0, or 1 with a warning
// other than a lock conflict's (the conflict's 1 means nothing was written).
bool Done(const Report& report) {
  return report.rc == 0 || (report.rc == 1 && report.warning != MDS_RET_WARN_SSM_RESP);
}

void Say(Report& report, const char* what, int32_t rc, const MDS_FEEDBACK& fb) {
  std::snprintf(report.text, sizeof report.text, "%s: %d %.150s %.120s", what, rc, fb.MdsTxt,
                fb.IntTxt);
}

// True when LeakSanitizer finds blocks nobody holds (it prints them).
bool Leaks() {
#if defined(__SANITIZE_ADDRESS__)
  return __lsan_do_recoverable_leak_check() != 0;
#else
  return false;
#endif
}

// --- The operations ------------------------------------------------------------------

// What a run holds while it builds the store and runs its operation.
struct Open {
  const StoreKind* store = nullptr;
  std::string location;
  MDS_CTL_HDL* hdl = nullptr;
  std::vector<MDS_CTL_HDL*> more;  // instances attached beside `hdl`
  MDS_SES_HDL* ses = nullptr;
  MDS_STBL_STMT* stmt = nullptr;
  MDS_STBL_QUERY* query = nullptr;
  OwnedCreateInput input;  // a table create's, made before the fault is armed
};

// How far the store is built before the operation runs.
enum class Before : uint8_t {
  kNothing,    // an empty location
  kClosed,     // the base store, not open
  kOpen,       // the base store, open
  kSession,    // and a session
  kStatement,  // and a statement on ITEMS
  kRow2,       // and row 2 of ITEMS current in an updatable query
};

struct OpCase {
  const char* name;
  Before before;
  int32_t (*run)(Open& o, MDS_FEEDBACK* fb);
  // The rows of ITEMS after a success (null: the rows do not change).
  void (*apply)(Rows& rows);
  // The object an administration request makes (null: none).
  bool (*present)(MDS_CTL_HDL* hdl);
  // Run in the first child once the fault is cleared (null: nothing): the
  // store must go on working after the operation, whatever it answered.
  int32_t (*after)(Open& o, MDS_FEEDBACK* fb);
  // The stored row's LOB goes after the row was written (update or delete
  // of a row with a LOB).
  bool purgesLobAfterRow;
};

int32_t RunCreateInstance(Open& o, MDS_FEEDBACK* fb) {
  return Start(CreateUri(o.store->mode, o.location, "opt=dsk;"), &o.hdl, fb);
}
int32_t RunOpenInstance(Open& o, MDS_FEEDBACK* fb) {
  return Start(OpenUri(o.store->mode, o.location), &o.hdl, fb);
}
// A second instance of the shared store beside the open one.
int32_t RunAttachInstance(Open& o, MDS_FEEDBACK* fb) {
  MDS_CTL_HDL* hdl = nullptr;
  const int32_t rc = Start(OpenUri(o.store->mode, o.location), &hdl, fb);
  if (hdl != nullptr) o.more.push_back(hdl);
  return rc;
}
int32_t RunCreateContainer(Open& o, MDS_FEEDBACK* fb) { return CreateContainer(o.hdl, "C2", fb); }
int32_t RunCreateTable(Open& o, MDS_FEEDBACK* fb) { return AdmCreTbl(o.hdl, o.input.get(), fb, 0); }
int32_t RunAddTableSet(Open& o, MDS_FEEDBACK* fb) { return AddTableSet(o.hdl, Spare(), fb); }
int32_t RunCreateKey(Open& o, MDS_FEEDBACK* fb) { return CreateKey(o.hdl, fb); }
int32_t RunCreateIndex(Open& o, MDS_FEEDBACK* fb) { return CreateIndex(o.hdl, fb); }
int32_t RunOpenSession(Open& o, MDS_FEEDBACK* fb) { return OpenSession(o.hdl, &o.ses, fb); }
int32_t RunInsert(Open& o, MDS_FEEDBACK* fb) {
  SetRow(o.stmt, 4, "four");
  return o.stmt->insert(o.stmt, fb);
}
int32_t RunUpdate(Open& o, MDS_FEEDBACK* fb) {
  SetRow(o.stmt, 1, "uno");
  return o.stmt->update(o.stmt, fb);
}
int32_t RunDelete(Open& o, MDS_FEEDBACK* fb) {
  SetRow(o.stmt, 3, "three");
  return o.stmt->remove(o.stmt, fb);
}
// A query's acquire, open and fetches of every row, comparing them.
int32_t RunQuery(Open& o, MDS_FEEDBACK* fb) {
  Rows rows;
  const int32_t rc = ReadRows(o.ses, &rows, fb);
  if (spi::IsSuccess(rc) && rows != BaseRows()) return -2;  // a wrong row answered as success
  return rc;
}
int32_t RunLobWrite(Open& o, MDS_FEEDBACK* fb) {
  SetRow(o.stmt, 5, "five");
  if (int32_t rc = WriteLob(o.stmt->head.columns[2], LobBytes(70000, 5), fb);
      !spi::IsSuccess(rc)) {
    return rc;
  }
  return o.stmt->insert(o.stmt, fb);
}
// Row 2's LOB read through an open query (the read is the operation).
int32_t RunLobRead(Open& o, MDS_FEEDBACK* fb) {
  MDS_STBL_QUERY* q = o.query;
  std::vector<uint8_t> bytes;
  for (;;) {
    *fb = NewFeedback();
    const int32_t rc = q->fetch(q, fb);
    if (rc != 0) return rc == 1 && fb->WCode == 2 ? -3 : rc;  // row 2 must come
    int32_t id;
    std::memcpy(&id, q->head.columns[0].value, 4);
    if (id != 2) continue;
    if (int32_t read = ReadLob(q->head.columns[2], &bytes, fb); read != 0) return read;
    return bytes == BaseRows()[2].lob ? 0 : -2;
  }
}
// The end frees the instance whatever it answers.
int32_t RunTerminate(Open& o, MDS_FEEDBACK* fb) {
  const int32_t rc = Terminate(o.hdl, fb);
  o.hdl = nullptr;
  return rc;
}

// Row 2 gets a new name (its index entry changes) and a new LOB (the old
// one's segments go) through the cursor that stands on it.
int32_t RunCursorUpdate(Open& o, MDS_FEEDBACK* fb) {
  MDS_STBL_QUERY* q = o.query;
  SetName(q->head.columns[1], "dos");
  if (int32_t rc = WriteLob(q->head.columns[2], LobBytes(30000, 9), fb); !spi::IsSuccess(rc)) {
    return rc;
  }
  return q->update(q, fb);
}
// Row 2 with its entries and its LOB, at the cursor.
int32_t RunCursorDelete(Open& o, MDS_FEEDBACK* fb) { return o.query->del(o.query, fb); }

// After an attach, whatever it answered, the first instance still reads
// its rows and the store takes instances up to its eight slots: a slot or
// a reference the attach left taken would refuse the last one.
int32_t EightInstancesStillFit(Open& o, MDS_FEEDBACK* fb) {
  MDS_SES_HDL* ses = nullptr;
  Rows rows;
  int32_t rc = OpenSession(o.hdl, &ses, fb);
  if (spi::IsSuccess(rc)) rc = ReadRows(ses, &rows, fb);
  MDS_FEEDBACK end = NewFeedback();
  if (ses != nullptr) Mds_SesClose(ses, &end, 0);
  if (spi::IsSuccess(rc) && rows != BaseRows()) return -2;
  constexpr std::size_t kSlots = 8;
  while (spi::IsSuccess(rc) && 1 + o.more.size() < kSlots) rc = RunAttachInstance(o, fb);
  return rc;
}

void ApplyInsert(Rows& rows) { rows[4] = {"four", {}}; }
void ApplyUpdate(Rows& rows) { rows[1].name = "uno"; }
void ApplyDelete(Rows& rows) { rows.erase(3); }
void ApplyLobWrite(Rows& rows) { rows[5] = {"five", LobBytes(70000, 5)}; }
void ApplyCursorUpdate(Rows& rows) { rows[2] = {"dos", LobBytes(30000, 9)}; }
void ApplyCursorDelete(Rows& rows) { rows.erase(2); }

// Whether a describe request found its object; the description goes.
template <typename Block, typename Describe>
bool Described(Describe describe) {
  Block* block = nullptr;
  MDS_FEEDBACK fb = NewFeedback();
  const int32_t rc = describe(&block, &fb);
  std::free(block);
  return spi::IsSuccess(rc);
}
bool HasContainer(MDS_CTL_HDL* hdl) {
  MDS_EXT_CTNREF ref{};
  PutText(ref.name, &ref.nameLength, "C2");
  return Described<MDS_MCTN>(
      [&](MDS_MCTN** d, MDS_FEEDBACK* fb) { return AdmDscCtn(hdl, &ref, d, fb, 0); });
}
bool HasTable(MDS_CTL_HDL* hdl) {
  MDS_EXT_TBLREF ref = TableRef(Other());
  return Described<MDS_MTBL>(
      [&](MDS_MTBL** d, MDS_FEEDBACK* fb) { return AdmDscTbl(hdl, &ref, d, fb, 0); });
}
bool HasTableSet(MDS_CTL_HDL* hdl) {
  MDS_INP_CTS in = TableSetInput(Spare());
  return Described<MDS_MCTS>(
      [&](MDS_MCTS** d, MDS_FEEDBACK* fb) { return AdmDscCTS(hdl, &in, d, fb, 0); });
}
bool HasKey(MDS_CTL_HDL* hdl) {
  MDS_EXT_TBLREF ref = TableRef(Loose());
  MDS_EXT_PKDREF key{};
  key.nameLen = 8;
  std::memcpy(key.name, "PK_LOOSE", 8);
  return Described<MDS_MTKEY>(
      [&](MDS_MTKEY** d, MDS_FEEDBACK* fb) { return AdmDscPkd(hdl, &ref, &key, d, fb, 0); });
}
bool HasIndex(MDS_CTL_HDL* hdl) {
  MDS_EXT_TBLREF ref = TableRef(Loose());
  MDS_EXT_IDXREF index{};
  index.nameLen = 8;
  std::memcpy(index.name, "IX_LOOSE", 8);
  return Described<MDS_MTIDX>(
      [&](MDS_MTIDX** d, MDS_FEEDBACK* fb) { return AdmDscIdx(hdl, &ref, &index, d, fb, 0); });
}

// The private instance's cases keep their places (a case's sampled k
// draws from its place); later ones go at the end.
const OpCase kOps[] = {
    {"InstanceCreate", Before::kNothing, RunCreateInstance, nullptr, nullptr, nullptr, false},
    {"InstanceOpen", Before::kClosed, RunOpenInstance, nullptr, nullptr, nullptr, false},
    {"ContainerCreate", Before::kOpen, RunCreateContainer, nullptr, HasContainer, nullptr, false},
    {"TableCreate", Before::kOpen, RunCreateTable, nullptr, HasTable, nullptr, false},
    {"TableSetCreate", Before::kOpen, RunAddTableSet, nullptr, HasTableSet, nullptr, false},
    {"KeyCreate", Before::kOpen, RunCreateKey, nullptr, HasKey, nullptr, false},
    {"IndexCreate", Before::kOpen, RunCreateIndex, nullptr, HasIndex, nullptr, false},
    {"SessionOpen", Before::kOpen, RunOpenSession, nullptr, nullptr, nullptr, false},
    {"Insert", Before::kStatement, RunInsert, ApplyInsert, nullptr, nullptr, false},
    {"Update", Before::kStatement, RunUpdate, ApplyUpdate, nullptr, nullptr, false},
    {"Delete", Before::kStatement, RunDelete, ApplyDelete, nullptr, nullptr, false},
    {"Query", Before::kSession, RunQuery, nullptr, nullptr, nullptr, false},
    {"LobWrite", Before::kStatement, RunLobWrite, ApplyLobWrite, nullptr, nullptr, false},
    {"LobRead", Before::kSession, RunLobRead, nullptr, nullptr, nullptr, false},
    {"Terminate", Before::kOpen, RunTerminate, nullptr, nullptr, nullptr, false},
    {"InstanceAttach", Before::kOpen, RunAttachInstance, nullptr, nullptr,
     EightInstancesStillFit, false},
    {"CursorUpdate", Before::kRow2, RunCursorUpdate, ApplyCursorUpdate, nullptr, nullptr, true},
    {"CursorDelete", Before::kRow2, RunCursorDelete, ApplyCursorDelete, nullptr, nullptr, true},
};

struct KindCase {
  const char* name;
  Fault fault;
};
const KindCase kKinds[] = {
    {"Write", Fault::kWrite},
    {"Fsync", Fault::kFsync},
    {"Alloc", Fault::kAlloc},
    {"DbAlloc", Fault::kDbAlloc},
    // A record operation refused once, as by a lock held elsewhere.
    {"Record", Fault::kRecordNotGranted},
};

// Which operations and fault kinds each kind of store loops over.
struct LoopCase {
  const StoreKind* store;
  int op;
  int kind;
};
void PrintTo(const LoopCase& c, std::ostream* os) {
  *os << c.store->name << " " << kOps[c.op].name << " " << kKinds[c.kind].name;
}
std::vector<LoopCase> CasesOf(const StoreKind& store, std::vector<std::string_view> ops,
                              std::vector<std::string_view> kinds) {
  std::vector<LoopCase> cases;
  for (int op = 0; op < static_cast<int>(std::size(kOps)); ++op) {
    if (std::find(ops.begin(), ops.end(), kOps[op].name) == ops.end()) continue;
    for (int kind = 0; kind < static_cast<int>(std::size(kKinds)); ++kind) {
      if (std::find(kinds.begin(), kinds.end(), kKinds[kind].name) == kinds.end()) continue;
      cases.push_back({&store, op, kind});
    }
  }
  return cases;
}
const std::vector<std::string_view> kSystemKinds = {"Write", "Fsync", "Alloc", "DbAlloc"};
std::vector<LoopCase> PrivateCases() {
  return CasesOf(kPrivate,
                 {"InstanceCreate", "InstanceOpen", "ContainerCreate", "TableCreate",
                  "TableSetCreate", "KeyCreate", "IndexCreate", "SessionOpen", "Insert", "Update",
                  "Delete", "Query", "LobWrite", "LobRead", "Terminate"},
                 kSystemKinds);
}
// A key's or an index's fill on a shared instance is not looped: other
// processes' writers during a fill are a known limit of the shared store.
std::vector<LoopCase> SharedCases() {
  return CasesOf(kShared,
                 {"InstanceCreate", "InstanceOpen", "InstanceAttach", "ContainerCreate",
                  "TableCreate", "TableSetCreate", "SessionOpen", "Insert", "Update", "Delete",
                  "Query", "LobWrite", "LobRead", "Terminate"},
                 kSystemKinds);
}
// Without transactions nothing reaches the disk while a row is written:
// the pages stay in the cache until the instance ends (whose writes and
// fsyncs the Terminate cases fail), so no write or fsync case runs here;
// nor a store allocation case of a statement's insert, update or delete,
// which allocate nothing of the store's.
std::vector<LoopCase> NoTxnCases() {
  std::vector<LoopCase> cases =
      CasesOf(kNoTxn, {"Insert", "Update", "Delete"}, {"DbAlloc", "Record"});
  const std::vector<LoopCase> more = CasesOf(kNoTxn, {"CursorUpdate", "CursorDelete", "LobWrite"},
                                             {"Alloc", "DbAlloc", "Record"});
  cases.insert(cases.end(), more.begin(), more.end());
  return cases;
}

// --- Building the base store -----------------------------------------------------------

// Rows into a table through a statement of `ses`.
int32_t InsertRows(MDS_SES_HDL* ses, const TableSketch& sketch, const Rows& rows, MDS_FEEDBACK* fb) {
  MDS_STBL_STMT* stmt = nullptr;
  if (int32_t rc = AcquireStatement(ses, sketch, &stmt, fb); !spi::IsSuccess(rc)) return rc;
  int32_t rc = 0;
  for (const auto& [id, row] : rows) {
    SetRow(stmt, id, row.name);
    if (!row.lob.empty()) rc = WriteLob(stmt->head.columns[2], row.lob, fb);
    if (spi::IsSuccess(rc)) rc = stmt->insert(stmt, fb);
    if (!spi::IsSuccess(rc)) break;
  }
  MDS_FEEDBACK end = NewFeedback();
  const int32_t released = stmt->release(stmt, &end, 0);
  return spi::IsSuccess(rc) ? released : rc;
}

// The base store at `location`, ended: C1; ITEMS with its rows; LOOSE with
// rows; SPARE without a table set. 0, or the first failing answer.
int32_t BuildBase(const std::string& location, const StoreKind& store, MDS_FEEDBACK* fb) {
  MDS_CTL_HDL* hdl = nullptr;
  if (int32_t rc = Start(CreateUri(store.mode, location, "opt=dsk;"), &hdl, fb);
      !spi::IsSuccess(rc)) {
    return rc;
  }
  const Rows loose = {{1, {"a", {}}}, {2, {"b", {}}}, {3, {"a", {}}}};
  MDS_SES_HDL* ses = nullptr;
  int32_t rc = CreateContainer(hdl, "C1", fb);
  if (spi::IsSuccess(rc)) rc = CreateTable(hdl, Items(), fb);
  if (spi::IsSuccess(rc)) rc = AddTableSet(hdl, Items(), fb, store.itemsOptions);
  if (spi::IsSuccess(rc)) rc = CreateTable(hdl, Loose(), fb);
  if (spi::IsSuccess(rc)) rc = AddTableSet(hdl, Loose(), fb);
  if (spi::IsSuccess(rc)) rc = CreateTable(hdl, Spare(), fb);
  if (spi::IsSuccess(rc)) rc = OpenSession(hdl, &ses, fb);
  if (spi::IsSuccess(rc)) rc = InsertRows(ses, Items(), BaseRows(), fb);
  if (spi::IsSuccess(rc)) rc = InsertRows(ses, Loose(), loose, fb);
  MDS_FEEDBACK end = NewFeedback();
  if (ses != nullptr) Mds_SesClose(ses, &end, 0);
  const int32_t ended = Terminate(hdl, &end);
  return spi::IsSuccess(rc) ? ended : rc;
}

// Empties a location, the environment's regions in system memory with it.
void ClearLocation(const std::string& location) {
  mds::storage::RemoveEnvironment(location.c_str());
  for (const std::string& name : FilesIn(location)) std::filesystem::remove_all(location + name);
}

// The files of a store, kept to lay the same store down again at the same
// location (its records name the location, so it cannot move). The
// environment's region files are left out: a shared one's name regions in
// system memory that a copy cannot carry, and the next open makes them
// afresh, as after any removal of the environment.
class StoreImage {
 public:
  void Take(const std::string& location) {
    files_.clear();
    for (const std::string& name : FilesIn(location)) {
      if (name.rfind("__db.", 0) == 0) continue;
      files_[name] = Read(location + name);
    }
  }
  void Lay(const std::string& location) const {
    ClearLocation(location);
    for (const auto& [name, bytes] : files_) {
      if (FILE* f = std::fopen((location + name).c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
      }
    }
  }
  bool empty() const { return files_.empty(); }

 private:
  static std::string Read(const std::string& path) {
    std::string bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
      char buffer[65536];
      std::size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
      std::fclose(f);
    }
    return bytes;
  }
  std::map<std::string, std::string> files_;
};

// --- One run ---------------------------------------------------------------------------

// Takes down what the run holds; a refused end marks the environment broken.
void TakeDown(Open& o, Report& report) {
  MDS_FEEDBACK fb = NewFeedback();
  if (o.query != nullptr) o.query->release(o.query, &fb, 0);
  if (o.stmt != nullptr) o.stmt->release(o.stmt, &fb, 0);
  if (o.ses != nullptr) Mds_SesClose(o.ses, &fb, 0);
  o.query = nullptr;
  o.stmt = nullptr;
  o.ses = nullptr;
  const auto end = [&](MDS_CTL_HDL* hdl) {
    fb = NewFeedback();
    report.end = Terminate(hdl, &fb);
    if (!spi::IsSuccess(report.end)) {
      report.broken = true;
      if (report.text[0] == 0) Say(report, "end", report.end, fb);
    }
  };
  while (!o.more.empty()) {
    end(o.more.back());
    o.more.pop_back();
  }
  if (o.hdl != nullptr) end(o.hdl);
}

// Row 2 of ITEMS made current in an updatable query.
int32_t FetchRow2(Open& o, MDS_FEEDBACK* fb) {
  constexpr uint32_t kUpdatable = 0x2;
  const MDS_EXT_TBLREF ref = TableRef(Items());
  int32_t rc = Mds_QryAcquire(o.ses, &ref, kDsVersion, &o.query, fb, kUpdatable);
  if (spi::IsSuccess(rc)) rc = o.query->open(o.query, fb);
  for (int32_t id = 0; rc == 0 && id != 2;) {
    rc = o.query->fetch(o.query, fb);
    std::memcpy(&id, o.query->head.columns[0].value, 4);
  }
  return rc;
}

// Builds the store up to the operation; false when a step failed.
bool SetUp(const OpCase& op, Open& o, Report& report) {
  if (op.before == Before::kNothing || op.before == Before::kClosed) return true;
  if (op.run == RunCreateTable) o.input = MakeCreateInput(Other());
  MDS_FEEDBACK fb = NewFeedback();
  int32_t rc = o.hdl != nullptr ? 0 : Start(OpenUri(o.store->mode, o.location), &o.hdl, &fb);
  if (spi::IsSuccess(rc) && op.before >= Before::kSession) rc = OpenSession(o.hdl, &o.ses, &fb);
  if (spi::IsSuccess(rc) && op.before == Before::kStatement) {
    rc = AcquireStatement(o.ses, Items(), &o.stmt, &fb);
  }
  if (spi::IsSuccess(rc) && op.run == RunLobRead) {
    const MDS_EXT_TBLREF ref = TableRef(Items());
    rc = Mds_QryAcquire(o.ses, &ref, kDsVersion, &o.query, &fb, 0);
    if (spi::IsSuccess(rc)) rc = o.query->open(o.query, &fb);
  }
  if (spi::IsSuccess(rc) && op.before == Before::kRow2) rc = FetchRow2(o, &fb);
  if (!spi::IsSuccess(rc)) Say(report, "set-up", rc, fb);
  return spi::IsSuccess(rc);
}

// The first child: the operation with the k-th call of `kind` failing.
int RunOperation(const OpCase& op, Fault kind, uint32_t k, const StoreKind& store,
                 const std::string& location, unsigned seconds, Report& report) {
  alarm(seconds);
  Open o;
  o.store = &store;
  o.location = location;
  if (!SetUp(op, o, report)) return kSetupFailed;
  MDS_FEEDBACK fb = NewFeedback();
  {
    FaultGuard fault(kind, k);
    report.rc = op.run(o, &fb);
    report.warning = fb.WCode;
    report.libraryCode = fb.ICode;
    report.fired = fault.fired();
    report.inClose = mds::storage::DbAllocFaultsInCloseRecord();
    report.calls = fault.calls();
  }
  int answer = kOk;
  if (!Done(report)) {
    Say(report, "operation", report.rc, fb);
    // The record names the code it answers; the test's own refusals (a
    // wrong row, a row missing) have none.
    if (report.rc < 0 || fb.RCode != report.rc) answer = kBadAnswer;
  }
  if (op.after != nullptr && answer == kOk) {
    fb = NewFeedback();
    if (const int32_t rc = op.after(o, &fb); !spi::IsSuccess(rc)) {
      Say(report, "after the operation", rc, fb);
      answer = kUnusable;
    }
  }
  TakeDown(o, report);
  if (op.run == RunTerminate && !spi::IsSuccess(report.rc)) {
    report.end = report.rc;  // the operation was the end
    report.broken = true;
  }
  // Berkeley DB keeps memory of its own after three failures: a private
  // environment whose open failed, one that panicked (a failed fsync or
  // write; its end then fails), and a db_create or a file's open that ran
  // out of memory part way: the create's clean-up frees the handle, not
  // the access methods' blocks made before (whether the store called it
  // or the library's own file removal did), and an open keeps the file's
  // registration when its name cannot be allocated (__dbreg_setup). Only
  // then are leaks not counted; every other run must give back
  // everything.
  if (LibraryKeepsMemory(kind, report.rc, report.libraryCode)) report.broken = true;
  // A file's close whose log record cannot be allocated (__dbreg_log_close)
  // is answered as done, and the library keeps the file's registration in
  // the environment's memory: at the end of the instance, or wherever a
  // release closes a table's files.
  const bool closeRecordFailed = report.inClose != 0 || op.run == RunTerminate;
  if (closeRecordFailed && kind == Fault::kDbAlloc && report.fired != 0 &&
      spi::IsSuccess(report.rc)) {
    report.broken = true;
  }
  if (!report.broken) {
    report.leaked = Leaks();
    if (report.leaked && answer == kOk) answer = kLeaked;
  } else if (kind == Fault::kAlloc && answer == kOk) {
    answer = kEndFailed;  // the store's own allocation never breaks the environment
  }
  return answer;
}

// The consistency check of the whole store; the instance is not open.
bool StoreIsConsistent(const std::string& location, std::string* why) {
  const StoreCheck check = CheckStore(location);
  if (!check.ok()) *why = check.Summary();
  return check.ok();
}

// The second child: the store opens again and holds the operation's
// effect whole or not at all, as its answer says.
int CheckAfter(const OpCase& op, Fault kind, const StoreKind& store, const std::string& location,
               Report& report) {
  alarm(kRunSeconds);
  const bool succeeded = Done(report);
  // A failure that may have reached the log whole before the failing call
  // (a write or fsync of the commit, a library allocation after it) may
  // leave the effect done; a failed allocation of the store's own never.
  // Without transactions the restore steps put back what a failure met
  // before the row was written; only the old LOB's purge comes after the
  // row, so a failure there leaves the row done and the LOB's segments
  // orphaned.
  const bool mayBeDone = !succeeded && (store.transactional ? kind != Fault::kAlloc
                                                            : op.purgesLobAfterRow);
  MDS_FEEDBACK fb = NewFeedback();
  MDS_CTL_HDL* hdl = nullptr;
  int32_t rc = Start(OpenUri(store.mode, location), &hdl, &fb);
  if (op.run == RunCreateInstance && !succeeded) {
    // Nothing of the failed create may stand in the way of the next one.
    if (spi::IsSuccess(rc)) {
      if (!mayBeDone) {
        Say(report, "a failed create left a store", rc, fb);
        Terminate(hdl, &fb);
        return kHalfDone;
      }
    } else {
      rc = Start(CreateUri(store.mode, location, "opt=dsk;"), &hdl, &fb);
      if (!spi::IsSuccess(rc)) {
        Say(report, "create after a failed create", rc, fb);
        return kNoReopen;
      }
      const int32_t ended = Terminate(hdl, &fb, MDS_MODE_DISCARD);
      if (!spi::IsSuccess(ended)) {
        Say(report, "discard", ended, fb);
        return kEndFailed;
      }
      return Leaks() ? kLeaked : kOk;
    }
  } else if (!spi::IsSuccess(rc)) {
    Say(report, "reopen", rc, fb);
    return kNoReopen;
  }

  int answer = kOk;
  bool absent = !succeeded;
  if (op.present != nullptr) {
    const bool present = op.present(hdl);
    absent = !present;
    if (present != succeeded && !(present && mayBeDone)) {
      std::snprintf(report.text, sizeof report.text, "%s after an answer of %d",
                    present ? "made" : "missing", report.rc);
      answer = kHalfDone;
    }
  }
  if (op.run != RunCreateInstance) {
    MDS_SES_HDL* ses = nullptr;
    Rows rows;
    rc = OpenSession(hdl, &ses, &fb);
    if (spi::IsSuccess(rc)) rc = ReadRows(ses, &rows, &fb);
    if (!spi::IsSuccess(rc)) {
      Say(report, "rows read back", rc, fb);
      if (answer == kOk) answer = kUnreadable;
    } else {
      Rows done = BaseRows();
      if (op.apply != nullptr) op.apply(done);
      const bool asBefore = rows == BaseRows();
      const bool whole = rows == done;
      if (op.apply != nullptr) absent = asBefore;
      if (!(succeeded ? whole : asBefore || (mayBeDone && whole)) && answer == kOk) {
        std::snprintf(report.text, sizeof report.text,
                      "%zu rows after an answer of %d: %s", rows.size(), report.rc,
                      whole ? "done" : asBefore ? "not done" : "half done");
        answer = kHalfDone;
      }
    }
    MDS_FEEDBACK end = NewFeedback();
    if (ses != nullptr) Mds_SesClose(ses, &end, 0);
  }
  // Nothing of a failed request stands in the way of the same request
  // again (a file it made, a number it took).
  if (absent && answer == kOk && (op.present != nullptr || op.apply != nullptr)) {
    Open again;
    again.store = &store;
    again.location = location;
    again.hdl = hdl;
    rc = SetUp(op, again, report) ? op.run(again, &fb) : kSetupFailed;
    if (!spi::IsSuccess(rc)) {
      Say(report, "the request again", rc, fb);
      answer = kRetryFailed;
    }
    again.hdl = nullptr;  // ended below
    TakeDown(again, report);
  }
  MDS_FEEDBACK end = NewFeedback();
  if (const int32_t ended = Terminate(hdl, &end); !spi::IsSuccess(ended)) {
    Say(report, "end after reopen", ended, end);
    return answer == kOk ? kEndFailed : answer;
  }
  std::string why;
  if (!StoreIsConsistent(location, &why) && answer == kOk) {
    std::snprintf(report.text, sizeof report.text, "check: %.380s", why.c_str());
    answer = kCheckFailed;
  }
  if (Leaks() && answer == kOk) answer = kLeaked;
  return answer;
}

// --- The loops -------------------------------------------------------------------------

// Runs that crash inside Berkeley DB 5.3 itself, which the store cannot
// step around: when the second allocation of db_env_create (its ENV)
// fails, the library's own clean-up reads through the null ENV
// (__db_env_destroy, __rep_env_destroy). Each environment open makes one,
// and it is the second allocation of the library in an instance start,
// private or shared; an open that recovers makes another, for the handle
// that only reads the log first, whose second allocation is the seventh
// of the start. (A shared environment's regions live in system
// memory, so no write extends a region file: the library's hang after
// such a write failed is out of the store's reach.)
struct LibraryFault {
  const StoreKind* store;
  const char* op;
  Fault kind;
  uint32_t k;
  bool hangs;
};
const LibraryFault kLibraryFaults[] = {
    {&kPrivate, "InstanceCreate", Fault::kDbAlloc, 2, false},
    {&kPrivate, "InstanceOpen", Fault::kDbAlloc, 2, false},
    {&kShared, "InstanceCreate", Fault::kDbAlloc, 2, false},
    {&kShared, "InstanceOpen", Fault::kDbAlloc, 2, false},
    {&kPrivate, "InstanceOpen", Fault::kDbAlloc, 7, false},
    {&kShared, "InstanceOpen", Fault::kDbAlloc, 7, false},
};
const LibraryFault* KnownLibraryFault(const StoreKind& store, const OpCase& op, Fault kind,
                                      uint32_t k) {
  for (const LibraryFault& f : kLibraryFaults) {
    if (f.store == &store && std::strcmp(f.op, op.name) == 0 && f.kind == kind && f.k == k) {
      return &f;
    }
  }
  return nullptr;
}
bool IsLibraryFault(const StoreKind& store, const OpCase& op, Fault kind, uint32_t k) {
  return KnownLibraryFault(store, op, kind, k) != nullptr;
}

// What the runs of one operation and fault kind came to.
struct Figures {
  uint32_t runs = 0;
  uint32_t lastCalls = 0;  // calls the operation made when nothing failed
  std::set<std::string> codes;  // "1/480": an answer of 1 with its warning
  uint32_t checkFailures = 0, halfDone = 0, leaks = 0, crashes = 0, other = 0;
  uint32_t library = 0;  // crashes inside Berkeley DB (kLibraryFaults)
  std::vector<std::string> faults;
};

class FaultLoop : public ::testing::TestWithParam<LoopCase> {
 protected:
  void SetUp() override {
    // The base store is built once per case and laid down again for each run.
    const OpCase& op = Op();
    if (op.before == Before::kNothing) return;
    const int built = RunInChild([&] {
      MDS_FEEDBACK fb = NewFeedback();
      return spi::IsSuccess(BuildBase(location_.path(), Store(), &fb)) ? 0 : 1;
    });
    ASSERT_EQ(built, 0) << "the base store could not be built";
    image_.Take(location_.path());
  }

  const StoreKind& Store() const { return *GetParam().store; }
  const OpCase& Op() const { return kOps[GetParam().op]; }
  const KindCase& Kind() const { return kKinds[GetParam().kind]; }

  // One run with the k-th call failing; false when the operation ran past
  // its last call of the kind.
  bool RunOnce(uint32_t k, Figures& f) {
    const OpCase& op = Op();
    const Fault kind = Kind().fault;
    if (!image_.empty()) {
      image_.Lay(location_.path());
    } else {
      ClearLocation(location_.path());
    }
    SharedReport report;
    std::memset(&report.get(), 0, sizeof(Report));
    const std::string& where = location_.path();
    const StoreKind& store = Store();
    const LibraryFault* known = KnownLibraryFault(store, op, kind, k);
    const unsigned seconds = known != nullptr && known->hangs ? kKnownHangSeconds : kRunSeconds;
    const int first = RunInChild(
        [&] { return RunOperation(op, kind, k, store, where, seconds, report.get()); });
    ++f.runs;
    if (first == kSetupFailed) {
      ADD_FAILURE() << "k=" << k << " " << report->text;
      return false;
    }
    // A child that died (a signal, the alarm, or a sanitizer's report,
    // which exits with 1) crashed or hung.
    const auto crashed = [](int a) { return a != kOk && a < kSetupFailed; };
    const bool fired = report->fired != 0;
    if (!fired && !crashed(first)) f.lastCalls = report->calls;
    f.codes.insert(std::to_string(report->rc) +
                   (report->rc == 1 ? "/" + std::to_string(report->warning) : ""));
    const int second =
        RunInChild([&] { return CheckAfter(op, kind, store, where, report.get()); });
    if (first == kOk && IsLibraryFault(store, op, kind, k)) {
      ADD_FAILURE() << "k=" << k << " ran through: take it out of kLibraryFaults";
    }
    const int answer = first != kOk ? first : second;
    if (crashed(first) && IsLibraryFault(store, op, kind, k)) {
      ++f.library;
    } else if (answer != kOk) {
      switch (crashed(answer) ? -1 : answer) {
        case -1: ++f.crashes; break;
        case kCheckFailed: ++f.checkFailures; break;
        case kHalfDone:
        case kRetryFailed:
        case kUnusable: ++f.halfDone; break;  // something of it stayed behind
        case kLeaked: ++f.leaks; break;
        default: ++f.other; break;
      }
      f.faults.push_back("k=" + std::to_string(k) + " answer " + std::to_string(answer) +
                         (first != kOk ? " (run) " : " (check) ") + "rc=" +
                         std::to_string(report->rc) + " " + report->text);
    }
    // A run that died tells nothing of the calls after it: go on.
    return fired || crashed(first);
  }

  void Publish(const Figures& f) {
    std::string codes;
    for (const std::string& c : f.codes) codes += (codes.empty() ? "" : ",") + c;
    std::printf(
        "FAULT-LOOP %s %s %s runs=%u calls=%u codes=%s check=%u half=%u leaks=%u crashes=%u "
        "other=%u library=%u\n",
        Store().name, Op().name, Kind().name, f.runs, f.lastCalls, codes.c_str(), f.checkFailures, f.halfDone,
        f.leaks, f.crashes, f.other, f.library);
    for (const std::string& fault : f.faults) ADD_FAILURE() << fault;
  }

  ScratchLocation location_;
  StoreImage image_;
};

bool FullLoops() {
  const char* mode = std::getenv("KYO_FAULT_LOOPS");
  return mode != nullptr && std::strcmp(mode, "full") == 0;
}

// ctest: a run past the last call (which counts the calls) and one run
// with a call failing, drawn from a seed fixed per case so a failure comes
// back; the script runs every call.
TEST_P(FaultLoop, EveryCallFailsCleanly) {
  Figures f;
  if (const char* one = std::getenv("KYO_FAULT_LOOPS_K")) {
    RunOnce(static_cast<uint32_t>(std::atoi(one)), f);  // one run, to look into it
  } else if (FullLoops()) {
    const char* cap = std::getenv("KYO_FAULT_LOOPS_MAX");
    const uint32_t most = cap != nullptr ? static_cast<uint32_t>(std::atoi(cap)) : 100000;
    uint32_t k = 1;
    while (k <= most && RunOnce(k, f)) ++k;
    if (k > most) {
      std::printf("FAULT-LOOP %s %s %s stopped at k=%u\n", Store().name, Op().name, Kind().name,
                  most);
    }
  } else {
    // The run past the last call tells how many calls there are.
    RunOnce(100000, f);
    // Then one failing call, the first, the last or one between by turns.
    const uint32_t calls = f.lastCalls;
    const auto [store, opIndex, kindIndex] = GetParam();
    // A case of the store without transactions that makes no call of its
    // kind injects nothing and would count for nothing.
    if (store == &kNoTxn) {
      EXPECT_GT(calls, 0u) << "the operation makes no call of this kind: no fault is injected";
    }
    const int storeIndex = static_cast<int>(
        std::find(std::begin(kStores), std::end(kStores), store) - std::begin(kStores));
    std::mt19937 draw(static_cast<uint32_t>(storeIndex * 1000 + opIndex * 8 + kindIndex));
    if (calls > 0) {
      uint32_t k;
      switch ((storeIndex + opIndex + kindIndex) % 3) {
        case 0: k = 1; break;
        case 1: k = calls; break;
        default: k = 1 + draw() % calls; break;
      }
      // A known fault of the library tells nothing new: its neighbour.
      if (IsLibraryFault(*store, Op(), Kind().fault, k)) k = k < calls ? k + 1 : k - 1;
      if (k > 0) RunOnce(k, f);
    }
  }
  Publish(f);
}

std::string CaseName(const ::testing::TestParamInfo<LoopCase>& info) {
  return std::string(kOps[info.param.op].name) + kKinds[info.param.kind].name;
}
TEST(FaultLoopLeakCheck, IsLeftOutOnlyWhereTheLibraryKeepsMemory) {
  const struct {
    const char* name;
    Fault kind;
    int32_t rc;
    int32_t libraryCode;
    bool excused;
  } cases[] = {
      {"environment open", Fault::kWrite, MDS_RET_SSM_ENVOPN, ENOSPC, true},
      {"file open out of memory", Fault::kDbAlloc, MDS_RET_SSM_DBFOPN, ENOMEM, true},
      {"directory file open out of memory", Fault::kDbAlloc, MDS_RET_DIRACTL, ENOMEM, true},
      {"last directory file open out of memory", Fault::kDbAlloc, MDS_RET_DIRATSG, ENOMEM, true},
      {"directory file missing", Fault::kDbAlloc, MDS_RET_DIRAMTA, ENOENT, false},
      {"directory of another store", Fault::kDbAlloc, MDS_RET_DIRACTL, 0, false},
      {"directory file open, store's own allocation", Fault::kAlloc, MDS_RET_DIRACTL, ENOMEM,
       false},
      {"file open, store's own allocation", Fault::kAlloc, MDS_RET_SSM_DBFOPN, ENOMEM, false},
      {"a unit's commit", Fault::kDbAlloc, MDS_RET_SSM_TXNCMT, ENOMEM, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LibraryKeepsMemory(c.kind, c.rc, c.libraryCode), c.excused) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Store, FaultLoop, ::testing::ValuesIn(PrivateCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(Shared, FaultLoop, ::testing::ValuesIn(SharedCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(NoTxn, FaultLoop, ::testing::ValuesIn(NoTxnCases()), CaseName);

}  // namespace
}  // namespace mds::testing
