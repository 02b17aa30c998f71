// Rows through the managed store as the store's Java bridge moves them: a
// session's statement inserts them in units of work, a read-only query
// reads them back, an updatable query changes and deletes some at its
// cursor, and after the instance was ended and opened again a new
// session's query finds what was left. Values cross in the bridge's host
// images through the instance's value conversion (slot 62); LOB columns
// through their lists' handles.
//
// Every row is a pure function of its number, so each read checks every
// row it meets against what was written, not only the totals.
#include "examples/data_road.h"

#include <stdlib.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "examples/handle_calls.h"
#include "mds/admin/adm_container.h"
#include "mds/admin/adm_table.h"
#include "mds/admin/adm_table_set.h"
#include "mds/convert/img_cvt.h"
#include "mds/data/mds_stbl_lobl.h"
#include "mds/data/mds_stbl_query.h"
#include "mds/data/statement.h"
#include "mds/instance/mds_initialize.h"
#include "mds/rowtable/lob_slot.h"
#include "mds/session/mds_ses_hdl.h"
#include "mds/session/session_open.h"
#include "mds/storage/ctl_dsc.h"
#include "spi/mds_feedback.h"
#include "spi/return_codes.h"
#include "spi/row_table.h"

namespace {

using example::NewFeedback;
using example::PutName;
using example::Slot;
using Clock = std::chrono::steady_clock;

// The container name is used for container creation, for the table set and in the session options
// "wqlmds:Road;", so all three name the same container; schema and table go into every TableRef.
constexpr std::string_view kContainer = "Road";
constexpr std::string_view kSchema = "ROAD";
constexpr std::string_view kTable = "ORDERS";
// Given to the table-set creation and again to each statement and query acquire, so all of them
// ask for the same table-set version.
constexpr int32_t kDsVersion = 1;
// Both the insert loop and the cursor walk commit after this many rows; the cursor walk counts
// deleted rows too.
constexpr uint32_t kRowsPerUnit = 1000;
// Progress prints only for steps longer than this, at each multiple of it.
constexpr uint32_t kProgressEvery = 25000;

// The order here is the table's column order: it indexes kColumnDefs, the input block's colSet and
// each row handle's columns, and kColumns is the count. Key sequences are 1-based, hence kId + 1
// and kCustomer + 1.
enum Column { kId, kCustomer, kAmount, kDay, kQty, kTotal, kPrice, kCode, kNote, kDoc, kColumns };

// length is used by VARCHAR and CHAR, precision and scale by PACKED DECIMAL; the other types leave
// them zero.
struct ColumnDef {
  const char* name;
  const char* type;
  int32_t length;
  int16_t precision;
  int16_t scale;
  bool nullable;
};

// Type names are copied into a blank-padded field without a terminator; AMOUNT's precision 12 and
// scale 2 are also what PutAmount writes and GetAmount requires.
const ColumnDef kColumnDefs[kColumns] = {
    {"ID", "INTEGER", 0, 0, 0, false},           {"CUSTOMER", "VARCHAR", 40, 0, 0, false},
    {"AMOUNT", "PACKED DECIMAL", 0, 12, 2, false}, {"DAY", "DATE", 0, 0, 0, false},
    {"QTY", "SMALLINT", 0, 0, 0, false},         {"TOTAL", "BIGINT", 0, 0, 0, false},
    {"PRICE", "IEEE DOUBLE", 0, 0, 0, false},    {"CODE", "CHAR", 12, 0, 0, false},
    {"NOTE", "VARCHAR", 120, 0, 0, true},        {"DOC", "BLOB", 0, 0, 0, true},
};

// --- the rows, as functions of their number n (from 1) ----------------------------

uint64_t AmountCents(uint32_t n) { return (uint64_t{n} * 7919) % 1000000; }
// About one row in a thousand: every LOB segment is written outside the
// unit of work, in a transaction of its own that does not wait for the
// disk; the unit's commit, which does, carries the segments there with it.
bool HasLob(uint32_t n) { return n % 990 == 1; }
// Some LOBs fit one segment, others take two.
uint32_t LobLength(uint32_t n) { return 100 + (n * 7919u) % 40000; }
// Byte i of row n's LOB, truncated to eight bits; for n = 1, bytes 0 and 1 are 31 and 38.
uint8_t LobByte(uint32_t n, uint32_t i) { return static_cast<uint8_t>(n * 31 + i * 7 + i / 251); }
// The largest LobLength can give (the modulus leaves at most 39999), so lob_ holds any LOB whole
// for one write.
constexpr uint32_t kLongestLob = 100 + 39999;
// What the cursor does to row n: deletes take precedence; an update adds
// 1.00 to AMOUNT. A unit of work's last row is never deleted, so every
// commit leaves the held query on a row that is still there. Some rows
// with a LOB are updated (n = 990k + 1 with k a multiple of 4), some
// deleted (k = 1 modulo 5).
bool Deleted(uint32_t n) { return n % 25 == 16; }
// Example: n = 1 is updated; n = 41 also has n % 8 == 1 but 41 % 25 == 16, so it is deleted and
// not updated.
bool Updated(uint32_t n) { return !Deleted(n) && n % 8 == 1; }
constexpr uint64_t kUpdateCents = 100;

// What a read of the table answers.
struct Answers {
  uint64_t rows = 0;
  uint64_t amountCents = 0;
  uint64_t lobs = 0;
  uint64_t lobBytes = 0;
  // The defaulted comparison holds only when all four totals match.
  bool operator==(const Answers&) const = default;
};

// Recomputes the totals by walking rows 1 to rows. With changed, deleted rows and their LOBs drop
// out and updated rows gain 1.00. For rows = 25 with changed: row 16 is gone (24 rows), rows 1, 9,
// 17 and 25 add 400 cents, and row 1's LOB counts 1 LOB of 8019 bytes.
Answers Expected(uint32_t rows, bool changed) {
  Answers a;
  for (uint32_t n = 1; n <= rows; ++n) {
    if (changed && Deleted(n)) continue;
    ++a.rows;
    a.amountCents += AmountCents(n) + (changed && Updated(n) ? kUpdateCents : 0);
    if (HasLob(n)) {
      ++a.lobs;
      a.lobBytes += LobLength(n);
    }
  }
  return a;
}

// Cents as units and two decimals: 1234567 gives "12345.67".
std::string Money(uint64_t cents) {
  char text[32];
  std::snprintf(text, sizeof text, "%" PRIu64 ".%02" PRIu64, cents / 100, cents % 100);
  return text;
}

void PrintAnswers(const char* what, const Answers& a) {
  std::printf("%s: %" PRIu64 " rows, sum of AMOUNT %s, %" PRIu64 " LOBs of %" PRIu64 " bytes\n",
              what, a.rows, Money(a.amountCents).c_str(), a.lobs, a.lobBytes);
}

// --- failure: the step's message, the scratch directory removed, exit 1 --------------

std::string g_scratch;

// Removes the scratch directory through the error_code overload, so a failed removal cannot throw
// before exit(1).
[[noreturn]] void Fail(const char* step, const char* text) {
  std::printf("%s failed: %s\n", step, text);
  std::fflush(stdout);
  std::error_code ignored;
  if (!g_scratch.empty()) std::filesystem::remove_all(g_scratch, ignored);
  std::exit(1);
}

// Any nonzero rc fails, warnings included, so callers that expect an end-of-data warning must test
// for it before calling this. The message is the feedback text, or the code as a number when the
// text is empty.
void Check(const char* step, int32_t rc, const MDS_FEEDBACK& fb) {
  if (rc != 0) Fail(step, fb.MdsTxt[0] != '\0' ? fb.MdsTxt : std::to_string(rc).c_str());
}

using PFN_StmAcquire = int32_t (*)(MDS_SES_HDL*, const MDS_EXT_TBLREF*, int32_t, MDS_STBL_STMT**,
                                   MDS_FEEDBACK*, uint32_t);
using PFN_QryAcquire = int32_t (*)(MDS_SES_HDL*, const MDS_EXT_TBLREF*, int32_t,
                                   MDS_STBL_QUERY**, MDS_FEEDBACK*, uint32_t);

// Built anew for each use. PutName copies without a terminator and returns the length for the
// length field.
MDS_EXT_TBLREF TableRef() {
  MDS_EXT_TBLREF ref{};
  ref.dsCode = 0x01;  // the managed store's own catalogue
  ref.version = 1;
  ref.schemaLen = PutName(ref.schema, kSchema);
  ref.tableLen = PutName(ref.table, kTable);
  return ref;
}

// Progress of a long step, one line every kProgressEvery rows.
class Progress {
 public:
  // Timing starts at construction, so each step builds its own Progress just before its loop.
  Progress(const char* what, uint32_t total) : what_(what), total_(total), start_(Clock::now()) {}
  void Row(uint32_t done) {
    // No line at the final row, which Done reports: for 100,000 rows lines appear at 25,000,
    // 50,000 and 75,000.
    if (total_ > kProgressEvery && done % kProgressEvery == 0 && done < total_) {
      std::printf("  %s: %u of %u rows, %.0f rows/s\n", what_, done, total_, done / Seconds());
      std::fflush(stdout);
    }
  }
  double Seconds() const {
    return std::chrono::duration<double>(Clock::now() - start_).count();
  }
  void Done(uint32_t rows) const {
    const double s = Seconds();
    // Guards a zero elapsed time so the rate is not divided by zero.
    std::printf("  %u rows in %.2f s: %.0f rows/s\n", rows, s, s > 0 ? rows / s : 0.0);
  }

 private:
  const char* what_;
  uint32_t total_;
  Clock::time_point start_;
};

// --- the road ---------------------------------------------------------------------

class Road {
 public:
  // where_ ends in a slash, as WalkTheRows builds it, and is spliced into both start strings.
  Road(std::string where, uint32_t rows) : where_(std::move(where)), rows_(rows) {}

  // changed_ is set by ChangeAtTheCursor and stays set across the reopen, so the second Read
  // checks rows as changed. The session is closed before each terminate; mode 0 keeps the store on
  // disk for mdsacc to open, and the final discard removes it.
  void Run() {
    Start("mdscre=prv;loc=" + where_ + ";");
    std::printf("store instance created at %s\n", where_.c_str());
    CreateTable();
    OpenSession();
    Insert();
    const Answers written = Read("read back");
    Require("read back", written, Expected(rows_, false));
    ChangeAtTheCursor();
    CloseSession();
    Check("terminate", Slot<PFN_Mds_Terminate>(hdl_, MDS_CTL_SLOT_TERMINATE)(hdl_, &fb_, 0),
          fb_);
    std::printf("store instance terminated\n");

    Start("mdsacc=prv;loc=" + where_ + ";");
    std::printf("store instance opened again from %s\n", where_.c_str());
    OpenSession();
    const Answers after = Read("after the reopen");
    Require("after the reopen", after, Expected(rows_, true));
    CloseSession();
    Check("discard",
          Slot<PFN_Mds_Terminate>(hdl_, MDS_CTL_SLOT_TERMINATE)(hdl_, &fb_, MDS_MODE_DISCARD),
          fb_);
    std::printf("store instance discarded\n");
  }

 private:
  // Each start gives a new instance handle, so the conversion slot is fetched again from it; fb_
  // is reset first.
  void Start(const std::string& uri) {
    fb_ = NewFeedback();
    Check("store start",
          MDS_Initialize(&hdl_, static_cast<int16_t>(uri.size()), uri.data(), &fb_, 0), fb_);
    cvt_ = Slot<PFN_Mds_ImgCvt>(hdl_, MDS_CTL_SLOT_IMGCVT);
  }

  // A container first, then a table built from an input block the store allocates for kColumns
  // columns and one index with a key. The row length is read before the block is freed, and the
  // block is freed before rc is checked.
  void CreateTable() {
    MDS_INP_CTN ctn{};
    ctn.name.nameLength = kContainer.size();
    std::memcpy(ctn.name.name, kContainer.data(), kContainer.size());
    Check("container create",
          Slot<PFN_AdmCreCtn>(hdl_, MDS_CTL_SLOT_ADMCRECTN)(hdl_, &ctn, &fb_, 0), fb_);

    MDS_INP_TATT* input = nullptr;
    Check("table input",
          Slot<PFN_AdmNewTatt>(hdl_, MDS_CTL_SLOT_ADMNEWTATT)(hdl_, kColumns, 1, &input, &fb_,
                                                             MDS_NEWTATT_WITH_KEY),
          fb_);
    input->tblRef = TableRef();
    for (int i = 0; i < kColumns; ++i) {
      const ColumnDef& d = kColumnDefs[i];
      MDS_INP_TCOL& col = input->colSet[i];
      col.lenValue = d.length;
      col.options = d.nullable ? MDS_COLOPT_NULLABLE : 0;
      col.decP = d.precision;
      col.decS = d.scale;
      col.nameLen = PutName(col.name, d.name);
      std::memset(col.dataType, ' ', sizeof col.dataType);
      std::memcpy(col.dataType, d.type, std::strlen(d.type));
    }
    // Primary key on column 1 (ID), index on column 2 (CUSTOMER).
    input->tblKey->nameLen = PutName(input->tblKey->name, "PK_ORDERS");
    input->tblKey->cntKey = 1;
    input->tblKey->keySeq[0] = kId + 1;
    input->tblIdx[0].nameLen = PutName(input->tblIdx[0].name, "IX_CUSTOMER");
    input->tblIdx[0].cntKey = 1;
    input->tblIdx[0].keySeq[0] = kCustomer + 1;
    const int32_t rc = Slot<PFN_AdmCreTbl>(hdl_, MDS_CTL_SLOT_ADMCRETBL)(hdl_, input, &fb_, 0);
    const int16_t rowLength = input->extRowLen;
    std::free(input);
    Check("table create", rc, fb_);
    std::printf("container %.*s, table %.*s.%.*s: %d columns, row image %d bytes, primary key "
                "PK_ORDERS (ID), index IX_CUSTOMER (CUSTOMER)\n",
                static_cast<int>(kContainer.size()), kContainer.data(),
                static_cast<int>(kSchema.size()), kSchema.data(), static_cast<int>(kTable.size()),
                kTable.data(), kColumns, rowLength);

    // The table set ties the container to the table; the call fills in containerNumber and
    // tableNumber, printed below.
    MDS_INP_CTS cts{};
    cts.container.nameLength = kContainer.size();
    std::memcpy(cts.container.name, kContainer.data(), kContainer.size());
    cts.table = TableRef();
    cts.dsVersion = kDsVersion;
    cts.charsetLength = 5;
    std::memcpy(cts.charset, "UTF-8", 5);
    Check("table-set create",
          Slot<PFN_AdmAddCTS>(hdl_, MDS_CTL_SLOT_ADMADDCTS)(hdl_, &cts, &fb_, 0), fb_);
    std::printf("table set: container %u, table %u\n", cts.containerNumber, cts.tableNumber);
  }

  // Binds the session to the container by name; ses_ is set by the call.
  void OpenSession() {
    const std::string options = "wqlmds:" + std::string(kContainer) + ";";
    Check("session open",
          Slot<PFN_Mds_SesOpen>(hdl_, MDS_CTL_SLOT_SESOPEN)(
              hdl_, static_cast<uint16_t>(options.size()), options.data(), &ses_, &fb_, 0),
          fb_);
    std::printf("session open on container %s\n", ses_->containerName);
  }

  // ses_ is cleared so no later call reaches the closed session.
  void CloseSession() {
    Check("session close", Slot<PFN_MdsSesClose>(ses_, MDS_SES_SLOT_CLOSE)(ses_, &fb_, 0), fb_);
    ses_ = nullptr;
  }

  // position is the session slot for begin or commit.
  void Unit(int position, const char* step) {
    Check(step, Slot<PFN_MdsSesTxn>(ses_, position)(ses_, &fb_, 0), fb_);
  }

  // One host image into a column of a row buffer (the bridge writes with
  // action 4), or a column into a host image (it reads with action 3).
  void ToColumn(uint8_t hostAdt, void* host, const MDS_STBL_ROWHDL& h, Column c) {
    // Input mode 2 is a host image of type hostAdt; output mode 1 is the row described by the
    // table and the column.
    MDS_IMG_CVTDESC req{};
    req.FmtId = MDS_IMG_CVTDESC_FMTID;
    req.IModeId = 2;
    req.InpValue = host;
    req.InpCat = MDS_CAT_HOST;
    req.InpAdt = hostAdt;
    req.OModeId = 1;
    req.OutValue = h.table;
    req.OutColumn = &h.columns[c];
    Check("conversion into the row", cvt_(hdl_, 4, &req, &fb_, 0), fb_);
  }
  // The mirror of ToColumn: mode 1 row in, mode 2 host image out.
  void FromColumn(const MDS_STBL_ROWHDL& h, Column c, uint8_t hostAdt, void* host) {
    MDS_IMG_CVTDESC req{};
    req.FmtId = MDS_IMG_CVTDESC_FMTID;
    req.IModeId = 1;
    req.InpValue = h.table;
    req.InpColumn = &h.columns[c];
    req.OModeId = 2;
    req.OutValue = host;
    req.OutCat = MDS_CAT_HOST;
    req.OutAdt = hostAdt;
    Check("conversion out of the row", cvt_(hdl_, 3, &req, &fb_, 0), fb_);
  }

  // Written as signed decimal text: 1234567 cents becomes "+12345.67" with textLength 9.
  void PutAmount(const MDS_STBL_ROWHDL& h, uint64_t cents) {
    MDS_HOST_DECTEXT text{};
    text.precision = kColumnDefs[kAmount].precision;
    text.scale = kColumnDefs[kAmount].scale;
    text.sign = 1;
    text.textLength = static_cast<uint8_t>(std::snprintf(
        text.text, sizeof text.text, "+%" PRIu64 ".%02" PRIu64, cents / 100, cents % 100));
    ToColumn(MDS_ADT_HOST_DECTEXT, &text, h, kAmount);
  }
  // Read back as a binary decimal whose magnitude bytes are folded high byte first: {0x01, 0x2C}
  // gives 300 cents. AMOUNT is never negative here, so any sign other than 1, or a scale other
  // than 2, fails.
  uint64_t GetAmount(const MDS_STBL_ROWHDL& h) {
    MDS_HOST_DECIMAL d{};
    FromColumn(h, kAmount, MDS_ADT_HOST_DECIMAL, &d);
    if (d.sign != 1 || d.scale != kColumnDefs[kAmount].scale) Fail("AMOUNT", "not as written");
    uint64_t cents = 0;
    for (int i = 0; i < d.magLen; ++i) cents = cents << 8 | d.magnitude[i];
    return cents;
  }

  // Two-byte length in host byte order, then the bytes.
  static void PutText(uint8_t* value, std::string_view text) {
    const auto n = static_cast<uint16_t>(text.size());
    std::memcpy(value, &n, 2);
    std::memcpy(value + 2, text.data(), n);
  }
  static void SetNull(const MDS_RRS_COL& col) { *col.nullByte |= col.mapBit; }
  static bool IsNull(const MDS_RRS_COL& col) { return (*col.nullByte & col.mapBit) != 0; }

  // Row n into the statement's row buffer; its LOB written through the
  // column's second list, which the row's LOB slot then names.
  void Fill(MDS_STBL_STMT* stmt, uint32_t n) {
    // The statement has one row buffer, cleared for each row so nothing of the previous row stays
    // in it.
    const MDS_STBL_ROWHDL& h = stmt->head;
    MDS_RRS_COL* col = h.columns;
    std::memset(h.rowBuffer, 0, h.table->rowLen);
    const auto id = static_cast<int32_t>(n);
    std::memcpy(col[kId].value, &id, 4);
    char text[128];
    // n % 500 gives 500 distinct customers for the index, e.g. "customer 007" for n = 7.
    PutText(col[kCustomer].value,
            std::string_view(text, std::snprintf(text, sizeof text, "customer %03u", n % 500)));
    PutAmount(h, AmountCents(n));
    MDS_HOST_TIMESTAMP day{};
    // Day 1 to 28 makes every month valid; years 2020 to 2025.
    day.year = static_cast<int16_t>(2020 + n % 6);
    day.month = static_cast<uint8_t>(1 + n % 12);
    day.day = static_cast<uint8_t>(1 + n % 28);
    ToColumn(MDS_ADT_HOST_DATE, &day, h, kDay);
    const auto qty = static_cast<int16_t>(n % 1000);
    std::memcpy(col[kQty].value, &qty, 2);
    const int64_t total = int64_t{n} * 1000003;
    std::memcpy(col[kTotal].value, &total, 8);
    const double price = n * 0.25;
    std::memcpy(col[kPrice].value, &price, 8);
    // "C" and eleven digits fill CHAR(12) exactly, copied without the terminator.
    std::snprintf(text, sizeof text, "C%011u", n);
    std::memcpy(col[kCode].value, text, 12);
    // NOTE is null in every third row.
    if (n % 3 == 0) {
      SetNull(col[kNote]);
    } else {
      PutText(col[kNote].value,
              std::string_view(text, std::snprintf(text, sizeof text, "note of order %u", n)));
    }
    if (!HasLob(n)) {
      SetNull(col[kDoc]);
      return;
    }
    // Reset before writing so nothing of the previous row's LOB remains; the slot takes the list's
    // token only after finish.
    MDS_STBL_LOBL* second = col[kDoc].pLobUpd;
    const uint32_t length = LobLength(n);
    for (uint32_t i = 0; i < length; ++i) lob_[i] = LobByte(n, i);
    Check("LOB reset", second->control(second, MDS_LOB_RESET, &fb_, 0), fb_);
    second->callerBuffer = lob_.data();
    second->callerLength = length;
    Check("LOB write", second->write(second, &fb_, MDS_LOBOPT_CALLER_BUFFER), fb_);
    Check("LOB finish", second->control(second, MDS_LOB_FINISH, &fb_, 0), fb_);
    mds::rowtable::PutLobSlot(col[kDoc].value, second->token);
  }

  // Units are begun at rows 1, 1001, 2001, and committed at each multiple of kRowsPerUnit and at
  // the last row. For 2,500 rows: begins at 1, 1001, 2001; commits at 1000, 2000, 2500, so every
  // begin has its commit.
  void Insert() {
    MDS_STBL_STMT* stmt = nullptr;
    const MDS_EXT_TBLREF ref = TableRef();
    Check("statement acquire",
          Slot<PFN_StmAcquire>(ses_, MDS_SES_SLOT_STATEMENT)(ses_, &ref, kDsVersion, &stmt,
                                                             &fb_, 0),
          fb_);
    std::printf("inserting %u rows through a statement, %u to a unit of work, a LOB in about "
                "one row in 990\n",
                rows_, kRowsPerUnit);
    Progress progress("inserted", rows_);
    for (uint32_t n = 1; n <= rows_; ++n) {
      if (n % kRowsPerUnit == 1) Unit(MDS_SES_SLOT_BEGIN, "begin");
      Fill(stmt, n);
      Check("insert", stmt->insert(stmt, &fb_), fb_);
      if (n % kRowsPerUnit == 0 || n == rows_) Unit(MDS_SES_SLOT_COMMIT, "commit");
      progress.Row(n);
    }
    progress.Done(rows_);
    Check("statement release", stmt->release(stmt, &fb_, 0), fb_);
  }

  // A fetched row checked against row n as written (AMOUNT as changed
  // when `changed`); its LOB read to the end.
  uint32_t CheckRow(const MDS_STBL_QUERY* q, bool changed, Answers* a) {
    // An ID outside 1 to rows_, or one that should have been deleted, means a row not written.
    const MDS_STBL_ROWHDL& h = q->head;
    int32_t id = 0;
    std::memcpy(&id, h.columns[kId].value, 4);
    if (id < 1 || static_cast<uint32_t>(id) > rows_ || (changed && Deleted(id))) {
      Fail("read", ("row " + std::to_string(id) + " should not be there").c_str());
    }
    const auto n = static_cast<uint32_t>(id);
    const uint64_t cents = GetAmount(h);
    if (cents != AmountCents(n) + (changed && Updated(n) ? kUpdateCents : 0)) {
      Fail("read", ("AMOUNT of row " + std::to_string(n) + " is " + Money(cents)).c_str());
    }
    ++a->rows;
    a->amountCents += cents;
    const MDS_RRS_COL& doc = h.columns[kDoc];
    // Null exactly when HasLob is false; equality here means a mismatch.
    if (IsNull(doc) == HasLob(n)) {
      Fail("read", ("row " + std::to_string(n) + "'s LOB is not as written").c_str());
    }
    if (IsNull(doc)) return n;
    MDS_STBL_LOBL* first = doc.pLobRead;
    if (first->length != LobLength(n)) {
      Fail("read", ("row " + std::to_string(n) + "'s LOB has " + std::to_string(first->length) +
                    " bytes")
                       .c_str());
    }
    // at counts bytes across chunks so each chunk is compared at its offset in the LOB; the at >=
    // LobLength test catches bytes beyond the written length.
    uint32_t at = 0;
    for (;;) {
      first->callerBuffer = lob_.data();
      first->callerCapacity = static_cast<uint32_t>(lob_.size());
      const int32_t rc = first->read(first, &fb_, MDS_LOBOPT_CALLER_BUFFER);
      // End of data comes as a warning, tested before Check, which would fail on it.
      if (rc == MDS_RET_WARN && fb_.WCode == MDS_RET_WARN_EOD) break;
      Check("LOB read", rc, fb_);
      for (uint32_t i = 0; i < first->callerLength; ++i, ++at) {
        if (at >= LobLength(n) || lob_[i] != LobByte(n, at)) {
          Fail("LOB read", ("row " + std::to_string(n) + "'s LOB differs at byte " +
                            std::to_string(at))
                               .c_str());
        }
      }
    }
    if (at != LobLength(n)) Fail("LOB read", "fewer bytes than written");
    ++a->lobs;
    a->lobBytes += at;
    return n;
  }

  // A read-only query (no options). changed_ decides whether AMOUNT and missing rows are judged as
  // changed.
  Answers Read(const char* what) {
    MDS_STBL_QUERY* q = nullptr;
    const MDS_EXT_TBLREF ref = TableRef();
    Check("query acquire",
          Slot<PFN_QryAcquire>(ses_, MDS_SES_SLOT_QUERY)(ses_, &ref, kDsVersion, &q, &fb_, 0), fb_);
    std::printf("reading the rows back through a read-only query (%s)\n", what);
    Check("query open", q->open(q, &fb_), fb_);
    Answers a;
    Progress progress("read", rows_);
    for (;;) {
      const int32_t rc = q->fetch(q, &fb_);
      if (rc == MDS_RET_WARN && fb_.WCode == MDS_RET_WARN_EOD) break;
      Check("fetch", rc, fb_);
      CheckRow(q, changed_, &a);
      progress.Row(static_cast<uint32_t>(a.rows));
    }
    progress.Done(static_cast<uint32_t>(a.rows));
    Check("query close", q->close(q, &fb_), fb_);
    Check("query release", q->release(q, &fb_, 0), fb_);
    return a;
  }

  // Both sets of totals are printed on a mismatch before failing.
  void Require(const char* what, const Answers& got, const Answers& want) {
    PrintAnswers(("  " + std::string(what)).c_str(), got);
    if (!(got == want)) {
      PrintAnswers("  expected", want);
      Fail(what, "the answers differ from what was written");
    }
    std::printf("  every row, AMOUNT and LOB as expected\n");
  }

  // An updatable query held across the commits of its units of work:
  // AMOUNT raised by 1.00 in the rows Updated names, the rows Deleted
  // names deleted, each at the cursor.
  void ChangeAtTheCursor() {
    // HOLD keeps the cursor open across the commits below. The unit is begun before the open so
    // the open and the first fetches fall within it.
    MDS_STBL_QUERY* q = nullptr;
    const MDS_EXT_TBLREF ref = TableRef();
    Check("query acquire",
          Slot<PFN_QryAcquire>(ses_, MDS_SES_SLOT_QUERY)(
              ses_, &ref, kDsVersion, &q, &fb_, MDS_QRY_OPT_UPDATABLE | MDS_QRY_OPT_HOLD),
          fb_);
    std::printf("updating and deleting rows at the cursor of an updatable query, %u rows to a "
                "unit of work\n",
                kRowsPerUnit);
    Unit(MDS_SES_SLOT_BEGIN, "begin");
    Check("query open", q->open(q, &fb_), fb_);
    uint32_t fetched = 0, updated = 0, deleted = 0;
    Progress progress("walked", rows_);
    for (;;) {
      const int32_t rc = q->fetch(q, &fb_);
      if (rc == MDS_RET_WARN && fb_.WCode == MDS_RET_WARN_EOD) break;
      Check("fetch", rc, fb_);
      Answers ignored;
      // Rows ahead of the cursor are still as written, so they are checked unchanged; the totals
      // are discarded.
      const uint32_t n = CheckRow(q, false, &ignored);
      if (Deleted(n)) {
        Check("delete at the cursor", q->del(q, &fb_), fb_);
        ++deleted;
      } else if (Updated(n)) {
        PutAmount(q->head, AmountCents(n) + kUpdateCents);
        // The LOB read above stays the row's value: its list, rewound
        // and finished, gives the fetched reference back to the row.
        const MDS_RRS_COL& doc = q->head.columns[kDoc];
        if (!IsNull(doc)) {
          MDS_STBL_LOBL* first = doc.pLobRead;
          Check("LOB rewind", first->control(first, MDS_LOB_REWIND, &fb_, 0), fb_);
          Check("LOB finish", first->control(first, MDS_LOB_FINISH, &fb_, 0), fb_);
        }
        Check("update at the cursor", q->update(q, &fb_), fb_);
        ++updated;
      }
      // The thousandth row of each unit, n = 1000k, has n % 25 == 0, never 16, so the commit
      // leaves the cursor on a row that exists.
      if (++fetched % kRowsPerUnit == 0) {
        Unit(MDS_SES_SLOT_COMMIT, "commit");
        Unit(MDS_SES_SLOT_BEGIN, "begin");
      }
      progress.Row(fetched);
    }
    // The query is closed before the last unit commits, then released.
    Check("query close", q->close(q, &fb_), fb_);
    Unit(MDS_SES_SLOT_COMMIT, "commit");
    Check("query release", q->release(q, &fb_, 0), fb_);
    progress.Done(fetched);
    std::printf("  %u rows updated, %u deleted\n", updated, deleted);
    // From here Read judges rows as changed.
    changed_ = true;
  }

  std::string where_;
  uint32_t rows_;
  bool changed_ = false;
  // One feedback record is shared by every call; each Check reads it right after the call that
  // filled it.
  MDS_FEEDBACK fb_ = NewFeedback();
  MDS_CTL_HDL* hdl_ = nullptr;
  MDS_SES_HDL* ses_ = nullptr;
  PFN_Mds_ImgCvt cvt_ = nullptr;
  // One buffer serves both the LOB writes in Fill and the reads in CheckRow.
  std::vector<uint8_t> lob_ = std::vector<uint8_t>(kLongestLob);
};

}  // namespace

// mkdtemp replaces the X's with a unique new directory. g_scratch lets Fail remove it; on failure
// Fail exits with 1 and this function does not return.
int WalkTheRows(uint32_t rows) {
  char pattern[] = "/tmp/kyo-rows-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    std::printf("no scratch directory\n");
    return 1;
  }
  g_scratch = pattern;
  Road(std::string(pattern) + "/", rows).Run();
  std::error_code ignored;
  // Removed after a successful run; discard has already ended the instance.
  std::filesystem::remove_all(g_scratch, ignored);
  g_scratch.clear();
  return 0;
}
