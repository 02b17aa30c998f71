#include "mds/data/idx_populate.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "mds/admin/tbl_ref.h"
#include "mds/data/idx_key_put.h"
#include "mds/data/img_enc_key.h"
#include "mds/data/ses_row.h"
#include "mds/data/ses_tie.h"
#include "mds/directory/ctn_cache.h"
#include "mds/directory/cts_entry.h"
#include "mds/directory/definition_block.h"
#include "mds/directory/definition_record.h"
#include "mds/directory/mst_cache.h"
#include "mds/rowtable/rrs_format.h"
#include "mds/rowtable/rrs_live.h"
#include "mds/session/option_string.h"
#include "mds/session/ses_dsc.h"
#include "mds/session/session_close.h"
#include "mds/session/session_open.h"
#include "mds/storage/mds_ctl_hdl.h"
#include "mds/storage/storage.h"
#include "spi/crt_alloc.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

using namespace mds::directory;

namespace mds::data {
namespace {

std::atomic<PopulationRowHook> gRowHook{nullptr};
void* gRowHookArg = nullptr;

// A put that meets a lock conflict is tried this often in all before the
// fill gives up: the fill runs alone on the table, so a conflict is a
// passing one (a checkpoint, the deadlock detector's victim choice).
constexpr int kPutTries = 3;

// Everything the fill holds, released in reverse order whatever happens;
// the answers of the releases are no concern of the fill's.
class Fill {
 public:
  explicit Fill(MDS_CTL_HDL* hdl) : hdl_(hdl) {}
  ~Fill() {
    MDS_FEEDBACK own = spi::PrivateFeedback();
    // Before the untie closes the files the batch wrote to.
    batch_.Abort();
    if (cursor_.isOpen()) cursor_.Close();
    Mds_SesKeyWorkFree(work_);
    if (rec_ != nullptr) Mds_SesRowRelease(rec_, &own);
    if (table_ != nullptr) {
      if (live_) mds::rowtable::ForgetLive(table_);
      spi::CrtFree(table_);
    }
    spi::CrtFree(columns_);
    spi::CrtFree(image_);
    if (dsc_ != nullptr) Mds_SesTblUntie(hdl_ses_->session, dsc_, &own, 0);
    if (hdl_ses_ != nullptr) Mds_SesClose(hdl_ses_, &own, 0);
  }

  int32_t Open(const FillTarget& target, uint32_t locker, MDS_FEEDBACK* fb) {
    if (int32_t rc = Mds_SesOpen(hdl_, target.sessionOptionsLength, target.sessionOptions,
                                 &hdl_ses_, fb, MDS_SES_OPEN_INTERNAL)) {
      return rc;
    }
    MDS_EXT_TBLREF ref = target.table;
    return TieTable(hdl_ses_->session, &ref, target.dsVersion, &dsc_, fb, 0,
                    TieOptions{locker, /*withBuilding=*/true});
  }

  // The row table, row record and key work area of a read-only reader.
  int32_t Prepare(MDS_FEEDBACK* fb) {
    const DIR_TBLDEF& def = *dsc_->definition;
    const std::size_t pointers = mds::rowtable::PointerCount(def);
    table_ = static_cast<MDS_RRS_TBL*>(
        spi::CrtAllocZeroed(sizeof(MDS_RRS_TBL) + pointers * sizeof(MDS_RRS_COL*)));
    columns_ = static_cast<MDS_RRS_COL*>(
        spi::CrtAllocZeroed(def.fields.columnCount * sizeof(MDS_RRS_COL)));
    image_ = static_cast<uint8_t*>(spi::CrtAllocZeroed(def.fields.extRowLen + 8u));
    if (table_ == nullptr || columns_ == nullptr || image_ == nullptr) {
      return spi::Fail(fb, MDS_RET_SYS_MALLOC, "MDS_RRS_TBL");
    }
    if (int32_t rc = Mds_RrsFmtBuild(mds::session::InstanceOf(hdl_ses_->session), dsc_, image_,
                                     table_, columns_, static_cast<int32_t>(pointers), fb)) {
      return rc;
    }
    live_ = true;
    if (int32_t rc = Mds_SesLobCtlInit(hdl_ses_->session, dsc_, table_, &rec_, fb,
                                       SES_ROW_FOR_READ_ONLY_QUERY)) {
      return rc;
    }
    return Mds_SesColLayout(hdl_ses_->session, dsc_, rec_, &work_, fb);
  }

  // The key work area's entry of the new part, found by the part's key.
  MDS_KEY_ENTRY* EntryOf(const uint8_t* partKey, int16_t* number) const {
    if (work_ == nullptr) return nullptr;
    int k = -1;
    if (partKey[2] == kRecordKindKey) {
      k = 0;
      *number = -1;
    } else if (partKey[2] == kRecordKindIndex && partKey[4] >= 1 && partKey[4] <= kMaxIndexes) {
      k = partKey[4];
      *number = static_cast<int16_t>(partKey[4] - 1);
    }
    if (k < 0 || work_->entries[k].part == nullptr) return nullptr;
    return &work_->entries[k];
  }

  // Every row: its key image put into the entry's file, `options.batchRows`
  // rows to a transaction; `options.lastStep` in the last one.
  int32_t Rows(MDS_KEY_ENTRY* entry, int16_t number, const FillOptions& options,
               MDS_FEEDBACK* fb) {
    const mds::storage::DbAnswer opened =
        cursor_.Open(rec_->file, nullptr, mds::storage::CursorMode::kReadCommitted);
    if (!opened.ok()) {
      Ssm_SetDbError(opened.code, fb);
      return spi::Fail(fb, MDS_RET_SSM_DBFCSRO, "Cursor");
    }
    rec_->cursor = &cursor_;
    const PopulationRowHook hook = gRowHook.load(std::memory_order_relaxed);
    const uint32_t batchRows = options.batchRows != 0 ? options.batchRows : kFillBatchRows;
    uint32_t inBatch = 0;
    for (uint64_t rows = 0;; ++rows) {
      int32_t rc = Mds_SesLobColumns(rec_, fb, SES_READ_RECORD);
      if (rc == MDS_RET_WARN && fb->WCode == MDS_RET_WARN_EOD) break;
      if (rc == MDS_RET_WARN) {
        // A read that did not happen is no row to pass over.
        return spi::FailKeepingWarning(fb, MDS_RET_SSM_DBFCSRG, fb->WCode);
      }
      if (rc != MDS_RET_OK) return rc;
      if ((rc = Mds_ImgEncKey(hdl_, columns_, dsc_->definition->fields.columnCount, work_, entry,
                              fb))) {
        return rc;
      }
      if (!batch_.active() && (rc = batch_.Begin(fb))) return rc;
      if ((rc = Put(entry, number, fb))) return rc;
      if (++inBatch == batchRows) {
        if ((rc = batch_.Commit(fb))) return rc;
        inBatch = 0;
      }
      if (hook != nullptr) hook(gRowHookArg, rows + 1);
    }
    if (options.lastStep) {
      if (!batch_.active()) {
        if (int32_t rc = batch_.Begin(fb)) return rc;
      }
      if (int32_t rc = options.lastStep(batch_.txn(), fb)) return rc;
    }
    if (batch_.active()) {
      if (int32_t rc = batch_.Commit(fb)) return rc;
    }
    spi::ClearFeedback(fb);
    return MDS_RET_OK;
  }

 private:
  // One transaction of the fill on a transactional instance (none
  // otherwise: each put stands alone); aborted when it is let go
  // uncommitted.
  class Batch {
   public:
    explicit Batch(CTL_DSC* ctl) : ctl_(ctl) {}
    ~Batch() { Abort(); }
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
    void Abort() {
      if (!active_) return;
      active_ = false;
      MDS_FEEDBACK own = spi::PrivateFeedback();
      if (txn_.flags & SPC_TXN_ACTIVE) Ssm_TxnEnd(ctl_, &txn_, &own, SSM_TXN_ABORT);
    }
    bool active() const { return active_; }
    SPC_TXN* txn() { return &txn_; }
    int32_t Begin(MDS_FEEDBACK* fb) {
      txn_ = SPC_TXN{};
      std::memcpy(txn_.name, "IdxFill", 8);
      if ((ctl_->flags & CTL_TRANSACTIONAL) != 0) {
        if (int32_t rc = Ssm_TxnBegin(ctl_, &txn_, fb, 0)) return rc;
      }
      active_ = true;
      return MDS_RET_OK;
    }
    int32_t Commit(MDS_FEEDBACK* fb) {
      active_ = false;
      if ((txn_.flags & SPC_TXN_ACTIVE) == 0) return MDS_RET_OK;
      return Ssm_TxnEnd(ctl_, &txn_, fb, 0);
    }

   private:
    CTL_DSC* ctl_;
    SPC_TXN txn_{};
    bool active_ = false;
  };

  int32_t Put(MDS_KEY_ENTRY* entry, int16_t number, MDS_FEEDBACK* fb) {
    for (int tries = 1;; ++tries) {
      const int32_t rc =
          Mds_IdxKeyPut(hdl_, batch_.txn(), rec_->rowKey, entry, 0, fb, MDS_IDXPUT_NEW);
      if (rc == MDS_RET_OK) return rc;
      if (rc == MDS_RET_IMGPKDKEYDUP || rc == MDS_RET_IMGIDXKEYDUP) {
        return spi::FailF(fb, rc, "idxid=%hd", number);
      }
      if (rc != MDS_RET_WARN) return rc;
      // A conflict that outlasts the tries leaves a row without its entry:
      // a failure, never the warning callers count as success.
      if (tries == kPutTries) {
        return spi::FailKeepingWarning(fb, MDS_RET_SSM_DBFPUT, fb->WCode);
      }
    }
  }

  MDS_CTL_HDL* hdl_;
  MDS_SES_HDL* hdl_ses_ = nullptr;
  SES_STBL_DSC* dsc_ = nullptr;
  MDS_RRS_TBL* table_ = nullptr;
  MDS_RRS_COL* columns_ = nullptr;
  uint8_t* image_ = nullptr;
  bool live_ = false;
  SES_ROWREC* rec_ = nullptr;
  MDS_KEY_WORK* work_ = nullptr;
  mds::storage::Cursor cursor_;
  // Declared last: aborted (when left uncommitted) before anything else
  // goes.
  Batch batch_{hdl_->owner};
};

}  // namespace

void SetPopulationRowHook(PopulationRowHook hook, void* arg) {
  gRowHookArg = arg;
  gRowHook.store(hook, std::memory_order_relaxed);
}

}  // namespace mds::data

int32_t mds::data::FillTargetOf(const DIR_CTSDEF& row, FillTarget* target, MDS_FEEDBACK* fb) {
  const DIR_CTNDEF* container = row.container;
  const DIR_TBLDEF* def = row.definition;
  if (container == nullptr || def == nullptr || def->master == nullptr) {
    return spi::Fail(fb, MDS_RET_IVL_REF, "DIR_CTSDEF");
  }
  const std::string_view name = container->Name();
  const int length = std::snprintf(target->sessionOptions, sizeof target->sessionOptions,
                                   "wqlmds:%.*s;", static_cast<int>(name.size()), name.data());
  if (length <= 0 || length > MDS_SES_OPTIONS_MAX) {
    return spi::Fail(fb, MDS_RET_IVL_REF, "DIR_CTNDEF");
  }
  target->sessionOptionsLength = static_cast<uint16_t>(length);
  MDS_EXT_TBLREF& ref = target->table;
  ref = MDS_EXT_TBLREF{};
  const DIR_TBLMST& master = *def->master;
  ref.dsCode = def->fields.dsCode;
  ref.version = def->fields.tableVersion;
  ref.schemaLen = master.schemaLength;
  std::memcpy(ref.schema, master.Schema().data(), master.schemaLength);
  ref.tableLen = master.tableLength;
  std::memcpy(ref.table, master.Table().data(), master.tableLength);
  target->dsVersion = row.key[3];
  return MDS_RET_OK;
}

int32_t mds::data::PopulatePart(MDS_CTL_HDL* hdl, const FillTarget& target, const void* part,
                                const FillOptions& options, MDS_FEEDBACK* fb) {
  if (int32_t rc = spi::EnterFeedback(fb)) return rc;
  if (hdl == nullptr || part == nullptr) return spi::Fail(fb, MDS_RET_IVL_REF, "MDS_KEY_ENTRY");
  try {
    mds::data::Fill fill(hdl);
    if (int32_t rc = fill.Open(target, options.locker, fb)) return rc;
    if (int32_t rc = fill.Prepare(fb)) return rc;
    int16_t number = 0;
    MDS_KEY_ENTRY* entry = fill.EntryOf(static_cast<const uint8_t*>(part), &number);
    if (entry == nullptr) return spi::Fail(fb, MDS_RET_IVL_REF, "MDS_KEY_ENTRY");
    const int32_t rc = fill.Rows(entry, number, options, fb);
    // A step that met a lock conflict left its batch undone: a failure,
    // never the warning callers count as success.
    if (rc == MDS_RET_WARN) return spi::FailKeepingWarning(fb, MDS_RET_SSM_DBFPUT, fb->WCode);
    return rc;
  } catch (...) {
    return spi::Fail(fb, MDS_RET_SYS_MALLOC, "SES_STBL_DSC");
  }
}

extern "C" int32_t Mds_IdxPopulate(MDS_CTL_HDL* hdl, const DIR_CTSDEF* row, const void* part,
                                   MDS_FEEDBACK* fb) {
  if (int32_t rc = spi::EnterFeedback(fb)) return rc;
  if (row == nullptr) return spi::Fail(fb, MDS_RET_IVL_REF, "MDS_KEY_ENTRY");
  mds::data::FillTarget target;
  if (int32_t rc = mds::data::FillTargetOf(*row, &target, fb)) return rc;
  return mds::data::PopulatePart(hdl, target, part, mds::data::FillOptions{}, fb);
}
