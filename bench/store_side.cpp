/*
 * Sets up a scratch store holding a container, the mixed table with its table set and a LOB table,
 * then opens one session and drives rows through statement and query function pointers. The
 * constructor creates both tables before the session opens, and it checks that the store's row
 * layout matches MixedTable's, because Fill writes at MixedTable's offsets. Queries and the LOB
 * statement are acquired on first use and kept in members for reuse. Every store call passes
 * through Check, so any nonzero return code prints the feedback text and aborts the run. The
 * destructor releases queries, statements, the session, the directory, the services and the mutex
 * in that order.
 */
#include "bench/store_side.h"

#include <db.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "mds/admin/adm_container.h"
#include "mds/admin/adm_table.h"
#include "mds/admin/adm_table_set.h"
#include "mds/admin/create_input.h"
#include "mds/admin/cts_blocks.h"
#include "mds/data/mds_stbl_lobl.h"
#include "mds/data/ses_tie.h"
#include "mds/directory/directory.h"
#include "mds/rowtable/lob_slot.h"
#include "mds/session/session_close.h"
#include "mds/session/session_open.h"
#include "mds/storage/spc_dsc.h"
#include "mds/storage/storage.h"
#include "spi/feedback_testing.h"
#include "spi/requester_id.h"
#include "spi/return_codes.h"
#include "spi/services_bind.h"

namespace kyo::bench {
namespace {

constexpr std::string_view kContainer = "B1";

void Check(int32_t rc, const char* what, const MDS_FEEDBACK& fb) {
  if (rc != 0) {
    std::fprintf(stderr, "bench: store %s: %d %s\n", what, rc, fb.MdsTxt);
    std::abort();
  }
}

// The data-source version of the benchmark's table sets.
constexpr int32_t kDsVersion = 3;

// Through the session handle's slot 10.
MDS_STBL_STMT* AcquireStatement(MDS_SES_HDL* ses, const MDS_EXT_TBLREF& ref) {
  using PFN_Acquire = int32_t (*)(MDS_SES_HDL*, const MDS_EXT_TBLREF*, int32_t, MDS_STBL_STMT**,
                                  MDS_FEEDBACK*, uint32_t);
  // The statement-acquire entry point is taken from the session's slot table and cast to its
  // signature before the call.
  auto acquire = reinterpret_cast<PFN_Acquire>(MdsSesSlot(*ses, MDS_SES_SLOT_STATEMENT));
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  MDS_STBL_STMT* stmt = nullptr;
  Check(acquire(ses, &ref, kDsVersion, &stmt, &fb, 0), "statement", fb);
  return stmt;
}

// The table set of `table` in the container, with the table-set options.
void AddTableSet(CTL_DSC* ctl, const MDS_EXT_TBLREF& table, uint32_t options) {
  // Zero-initialised, so fields left unset are zero; names are copied without a terminator, and
  // their lengths travel separately.
  MDS_INP_CTS set{};
  set.options = options;
  set.container.nameLength = kContainer.size();
  std::memcpy(set.container.name, kContainer.data(), kContainer.size());
  set.table = table;
  set.dsVersion = kDsVersion;
  constexpr std::string_view kCharset = "UTF-8";
  set.charsetLength = kCharset.size();
  std::memcpy(set.charset, kCharset.data(), kCharset.size());
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  Check(AdmAddCTS(&ctl->hdl, &set, &fb, 0), "table set", fb);
}

// Through the session handle's slot, as callers begin and commit.
void UnitCall(MDS_SES_HDL* ses, int slot, const char* what) {
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  // The slot holds the begin or commit entry point; a nonzero return aborts through Check.
  Check(reinterpret_cast<PFN_MdsSesTxn>(MdsSesSlot(*ses, slot))(ses, &fb, 0), what, fb);
}

// Shared changes only the instance kind and keeps the full cache of BenchInstanceOptions.
mds::testing::ScratchOptions SideOptions(bool shared) {
  mds::testing::ScratchOptions options = BenchInstanceOptions();
  if (shared) options.kind = mds::testing::ScratchKind::kShared;
  return options;
}

}  // namespace

StoreSide::StoreSide(MixedTable& table, bool deflated, Sync sync, bool shared)
    : table_(table), inst_(SideOptions(shared)) {
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  CTL_DSC* ctl = inst_.ctl();
  Check(inst_.Open(&fb), "open", fb);
  Check(Dir_Open(ctl, &fb), "directory", fb);
  // A mutex is allocated only when the instance has none; madeMutex_ records this, so the
  // destructor frees only a mutex made here.
  if (ctl->mutex == 0) {
    Check(Ssm_MutexAlloc(ctl, &ctl->mutex, &fb, SSM_MUTEX_PROCESS_ONLY), "mutex", fb);
    madeMutex_ = true;
  }
  Check(MDS_Spi_Bind(&ctl->spi, spi::kInstanceRequester, nullptr, &fb, 0), "services", fb);
  // Must follow the open, since the storage layer's environment exists only after it; a failure to
  // set the flag aborts.
  if (sync == Sync::kUnsynced) {
    DB_ENV* env = ctl->storage->env;
    if (env->set_flags(env, DB_TXN_WRITE_NOSYNC, 1) != 0) std::abort();
  }

  MDS_INP_CTN container{};
  container.name.nameLength = kContainer.size();
  std::memcpy(container.name.name, kContainer.data(), kContainer.size());
  const std::string& where = inst_.location();
  container.locationLength = static_cast<uint16_t>(where.size());
  std::memcpy(container.location, where.data(), where.size());
  Check(AdmCreCtn(&ctl->hdl, &container, &fb, 0), "container", fb);

  CreateInputPtr input = table.NewCreateInput("BENCH", "MIXED");
  Check(AdmCreTbl(&ctl->hdl, input.get(), &fb, 0), "table", fb);
  // The store lays out the columns itself, so any offset that differs from MixedTable's stops the
  // run rather than filling wrong fields.
  for (int i = 0; i < kMixedColumns; ++i) {
    if (input->colSet[i].offRel != table.columnOffset(i)) {
      std::fprintf(stderr, "bench: store table laid out apart from the mixed table\n");
      std::abort();
    }
  }

  // Deflated rows are the default (options 0); plain rows need MDS_CTSOPT_ROWS_PLAIN.
  AddTableSet(ctl, input->tblRef, deflated ? 0 : MDS_CTSOPT_ROWS_PLAIN);

  // Tables are made while no session is open.
  CreateLobTable();

  // With container B1 the options string is "wqlmds:B1;".
  const std::string options = "wqlmds:" + std::string(kContainer) + ";";
  Check(Mds_SesOpen(&ctl->hdl, static_cast<uint16_t>(options.size()), options.data(), &session_,
                    &fb, 0),
        "session", fb);
  stmt_ = AcquireStatement(session_, input->tblRef);
  tableRef_ = input->tblRef;
  for (int i = 0; i < kMixedColumns; ++i) {
    // Column value pointers are checked as offsets from the row buffer, so a mismatch with
    // MixedTable aborts before any row is written.
    if (stmt_->head.columns[i].value - stmt_->head.rowBuffer != table.columnOffset(i)) {
      std::fprintf(stderr, "bench: statement row buffer laid out apart from the mixed table\n");
      std::abort();
    }
  }
}

// Each pass acquires a new statement and releases it at once; a count of zero does nothing.
void StoreSide::AcquireRelease(uint64_t count) {
  for (uint64_t i = 0; i < count; ++i) {
    MDS_STBL_STMT* stmt = AcquireStatement(session_, tableRef_);
    MDS_FEEDBACK fb = spi::testing::NewFeedback();
    Check(stmt->release(stmt, &fb, 0), "release", fb);
  }
}

StoreSide::~StoreSide() {
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  CTL_DSC* ctl = inst_.ctl();
  for (MDS_STBL_QUERY* q : {readQuery_, updateQuery_, heldQuery_, lobQuery_}) {
    if (q != nullptr) q->release(q, &fb, 0);
  }
  if (lobStmt_ != nullptr) lobStmt_->release(lobStmt_, &fb, 0);
  if (stmt_ != nullptr) stmt_->release(stmt_, &fb, 0);
  if (session_ != nullptr) Mds_SesClose(session_, &fb, 0);
  if (ctl->directory != nullptr) Dir_Close(ctl, &fb, MDS_MODE_NORMAL);
  if (ctl->spi != nullptr) {
    Spi_Unbind(ctl->spi, &fb);
    ctl->spi = nullptr;
  }
  // The mutex is cleared even when this side did not allocate it.
  if (madeMutex_) Ssm_MutexFree(ctl, ctl->mutex, &fb);
  ctl->mutex = 0;
}

template <typename Step>
void StoreSide::InUnits(uint64_t first, uint64_t count, int rowsPerTxn, Step step) {
  // With one row per transaction no unit is begun, and each statement call runs in its own
  // implicit unit. With 1,000 and a count of 2,500, commits follow rows 1,000 and 2,000, and the
  // last 500 are committed after the loop.
  const bool explicitUnits = rowsPerTxn > 1;
  int inUnit = 0;
  for (uint64_t n = first; n < first + count; ++n) {
    if (explicitUnits && inUnit == 0) UnitCall(session_, MDS_SES_SLOT_BEGIN, "begin");
    step(n);
    if (explicitUnits && ++inUnit == rowsPerTxn) {
      UnitCall(session_, MDS_SES_SLOT_COMMIT, "commit");
      inUnit = 0;
    }
  }
  // inUnit grows only with explicit units, so this commits just a trailing partial unit; a count
  // of zero makes no call.
  if (inUnit != 0) UnitCall(session_, MDS_SES_SLOT_COMMIT, "commit");
}

void StoreSide::Insert(uint64_t first, uint64_t count, int rowsPerTxn) {
  InUnits(first, count, rowsPerTxn, [&](uint64_t n) {
    table_.Fill(stmt_->head.rowBuffer, n);
    MDS_FEEDBACK fb = spi::testing::NewFeedback();
    Check(stmt_->insert(stmt_, &fb), "insert", fb);
  });
}

// The whole row n is filled so that its primary key locates the stored row; Change then alters it
// before the update.
void StoreSide::Update(uint64_t first, uint64_t count, int rowsPerTxn) {
  InUnits(first, count, rowsPerTxn, [&](uint64_t n) {
    table_.Fill(stmt_->head.rowBuffer, n);
    table_.Change(stmt_->head.rowBuffer, n);
    MDS_FEEDBACK fb = spi::testing::NewFeedback();
    Check(stmt_->update(stmt_, &fb), "update", fb);
  });
}

void StoreSide::Delete(uint64_t first, uint64_t count, int rowsPerTxn) {
  InUnits(first, count, rowsPerTxn, [&](uint64_t n) {
    // Only the primary key matters for the delete, but Fill writes the whole row n.
    table_.Fill(stmt_->head.rowBuffer, n);
    MDS_FEEDBACK fb = spi::testing::NewFeedback();
    Check(stmt_->remove(stmt_, &fb), "delete", fb);
  });
}

template <typename Each>
uint64_t StoreSide::Walk(MDS_STBL_QUERY** query, const MDS_EXT_TBLREF& ref, uint32_t options,
                         Each each) {
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  // The options take effect only at this first acquisition, since a later walk reuses the query
  // already stored.
  if (*query == nullptr) {
    auto acquire =
        reinterpret_cast<decltype(&Mds_QryAcquire)>(MdsSesSlot(*session_, MDS_SES_SLOT_QUERY));
    Check(acquire(session_, &ref, kDsVersion, query, &fb, options), "query", fb);
  }
  MDS_STBL_QUERY* q = *query;
  Check(q->open(q, &fb), "query open", fb);
  uint64_t seen = 0;
  int32_t rc;
  while ((rc = q->fetch(q, &fb)) == MDS_RET_OK) seen += each(q, &fb);
  // End of data arrives as a warning with WCode MDS_RET_WARN_EOD; any other non-OK code aborts.
  if (rc != MDS_RET_WARN || fb.WCode != MDS_RET_WARN_EOD) Check(rc, "fetch", fb);
  Check(q->close(q, &fb), "query close", fb);
  return seen;
}

uint64_t StoreSide::Scan() {
  // Each fetched row adds one, so the result is the number of rows.
  return Walk(&readQuery_, tableRef_, 0, [](MDS_STBL_QUERY*, MDS_FEEDBACK*) { return 1; });
}

uint64_t StoreSide::ScanForUpdate() {
  return Walk(&updateQuery_, tableRef_, MDS_QRY_OPT_UPDATABLE,
              [](MDS_STBL_QUERY*, MDS_FEEDBACK*) { return 1; });
}

uint64_t StoreSide::UpdateAtCursor(int rowsPerUnit) {
  int inUnit = 0;
  // A unit is begun before the walk, and every rowsPerUnit updates commit it and begin the next;
  // the held query continues after each commit.
  UnitCall(session_, MDS_SES_SLOT_BEGIN, "begin");
  const uint64_t updated =
      Walk(&heldQuery_, tableRef_, MDS_QRY_OPT_UPDATABLE | MDS_QRY_OPT_HOLD,
           [&](MDS_STBL_QUERY* q, MDS_FEEDBACK* fb) {
             table_.Bump(q->head.rowBuffer);
             Check(q->update(q, fb), "update at the cursor", *fb);
             if (++inUnit == rowsPerUnit) {
               UnitCall(session_, MDS_SES_SLOT_COMMIT, "commit");
               UnitCall(session_, MDS_SES_SLOT_BEGIN, "begin");
               inUnit = 0;
             }
             return 1;
           });
  // Closes the last unit: 2,500 rows with 1,000 per unit end with 500 here, and an exact multiple
  // commits the empty unit just begun.
  UnitCall(session_, MDS_SES_SLOT_COMMIT, "commit");
  return updated;
}

void StoreSide::CreateLobTable() {
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  MDS_INP_TATT* raw = nullptr;
  Check(mds::admin::NewCreateInput(2, 0, true, &raw, &fb), "LOB table input", fb);
  CreateInputPtr input(raw);
  // Copies text without a terminator and answers its length, which fits the one-byte length
  // fields.
  auto name = [](auto& field, std::string_view text) {
    std::memcpy(field, text.data(), text.size());
    return static_cast<uint8_t>(text.size());
  };
  input->tblRef.dsCode = kMixedDataSource;
  input->tblRef.version = 1;
  input->tblRef.schemaLen = name(input->tblRef.schema, "BENCH");
  input->tblRef.tableLen = name(input->tblRef.table, "LOBS");
  const char* const types[] = {"INTEGER", "BLOB"};
  const char* const names[] = {"ID", "DOC"};
  for (int i = 0; i < 2; ++i) {
    MDS_INP_TCOL& col = input->colSet[i];
    col.nameLen = name(col.name, names[i]);
    // The type field is padded with blanks to its full width before the type name is copied in.
    std::memset(col.dataType, ' ', sizeof col.dataType);
    std::memcpy(col.dataType, types[i], std::strlen(types[i]));
  }
  input->tblKey->nameLen = name(input->tblKey->name, "BK_LOB");
  input->tblKey->cntKey = 1;
  // The single key column is ID, given here as column 1.
  input->tblKey->keySeq[0] = 1;
  CTL_DSC* ctl = inst_.ctl();
  Check(AdmCreTbl(&ctl->hdl, input.get(), &fb, 0), "LOB table", fb);

  // Rows and LOB segments stay plain; lobRef_ is what WriteLobs and ReadLobs later acquire their
  // statement and query from.
  AddTableSet(ctl, input->tblRef, MDS_CTSOPT_ROWS_PLAIN | MDS_CTSOPT_LOB_CARRY);
  lobRef_ = input->tblRef;
}

void StoreSide::WriteLobs(uint64_t first, uint64_t count, std::span<const uint8_t> bytes,
                          int rowsPerTxn) {
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  if (lobStmt_ == nullptr) lobStmt_ = AcquireStatement(session_, lobRef_);
  MDS_RRS_COL& doc = lobStmt_->head.columns[1];
  // Writes go through the DOC column's update list.
  MDS_STBL_LOBL* second = doc.pLobUpd;
  InUnits(first, count, rowsPerTxn, [&](uint64_t n) {
    // Clears the whole row so that nothing from the previous row remains.
    std::memset(lobStmt_->head.rowBuffer, 0, lobStmt_->head.table->rowLen);
    const auto id = static_cast<int32_t>(n);
    std::memcpy(lobStmt_->head.columns[0].value, &id, sizeof id);
    // Each row resets the list, writes all of `bytes` from the caller's buffer and finishes, so
    // the token is complete before PutLobSlot stores it in DOC and the row is inserted.
    Check(second->control(second, MDS_LOB_RESET, &fb, 0), "LOB reset", fb);
    second->callerBuffer = const_cast<uint8_t*>(bytes.data());
    second->callerLength = static_cast<uint32_t>(bytes.size());
    Check(second->write(second, &fb, MDS_LOBOPT_CALLER_BUFFER), "LOB write", fb);
    Check(second->control(second, MDS_LOB_FINISH, &fb, 0), "LOB finish", fb);
    mds::rowtable::PutLobSlot(doc.value, second->token);
    Check(lobStmt_->insert(lobStmt_, &fb), "LOB row insert", fb);
  });
}

void StoreSide::Checkpoint() {
  DB_ENV* env = inst_.ctl()->storage->env;
  // DB_FORCE checkpoints even when no log has been written since the last checkpoint; a failure
  // aborts.
  if (env->txn_checkpoint(env, 0, 0, DB_FORCE) != 0) std::abort();
}

uint64_t StoreSide::LogBytes() const {
  // Every log file but the current one is full; the current one holds log
  // up to its offset.
  uint64_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(inst_.location())) {
    if (entry.path().filename().string().starts_with("log.")) ++files;
  }
  if (files == 0) return 0;
  DB_ENV* env = inst_.ctl()->storage->env;
  DB_LOG_STAT* stat = nullptr;
  uint32_t fileSize = 0;
  if (env->log_stat(env, &stat, 0) != 0 || env->get_lg_max(env, &fileSize) != 0) std::abort();
  // With 3 log files, a maximum file size of 10,485,760 and a current offset of 1,000, this gives
  // 2 × 10,485,760 + 1,000 = 20,972,520.
  const uint64_t bytes = (files - 1) * fileSize + stat->st_cur_offset;
  // log_stat allocated the statistics block, so it is freed here.
  std::free(stat);
  return bytes;
}

uint64_t StoreSide::ReadLobs(std::span<uint8_t> into) {
  return Walk(&lobQuery_, lobRef_, 0, [&](MDS_STBL_QUERY* q, MDS_FEEDBACK* fb) {
    MDS_STBL_LOBL* first = q->head.columns[1].pLobRead;
    uint64_t bytes = 0;
    // Reads DOC in chunks of up to into.size() bytes, each one overwriting `into` from its start,
    // and sums their lengths until end of data; Walk then adds up the totals of all rows.
    for (;;) {
      first->callerBuffer = into.data();
      first->callerCapacity = static_cast<uint32_t>(into.size());
      const int32_t rc = first->read(first, fb, MDS_LOBOPT_CALLER_BUFFER);
      if (rc == MDS_RET_WARN && fb->WCode == MDS_RET_WARN_EOD) return bytes;
      Check(rc, "LOB read", *fb);
      bytes += first->callerLength;
    }
  });
}

}  // namespace kyo::bench
