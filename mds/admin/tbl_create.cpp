// AdmCreTbl: a new table version, or only its layout. The checks that need
// no directory run once after admission; each attempt then takes the table
// lock, finds or makes the master, draws a table number, fills the
// definition block and writes the definition with its parts and the
// master. The definition joins its master's list and a new master the
// master cache as the records are written; an abort takes both back.
#include <cstring>
#include <ctime>
#include <memory>

#include "mds/admin/adm_frame.h"
#include "mds/admin/adm_table.h"
#include "mds/admin/create_input.h"
#include "mds/admin/tbl_define.h"
#include "mds/admin/tbl_key.h"
#include "mds/admin/tbl_lookup.h"
#include "mds/directory/def_records.h"
#include "mds/directory/dir_dsc.h"
#include "mds/directory/dir_list.h"
#include "mds/directory/dir_mutex.h"
#include "mds/directory/mst_records.h"
#include "mds/storage/storage.h"
#include "spi/feedback.h"

using namespace mds::admin;
using namespace mds::directory;

namespace {

class CreateTable final : public AdminWork {
 public:
  CreateTable(MDS_INP_TATT* input, bool layoutOnly) : input_(input), layoutOnly_(layoutOnly) {}
  ~CreateTable() {
    // Committed, the definition and a master the request made belong to
    // the caches; otherwise the frame's undo unlinked them and they are
    // still this request's.
    if (!committed_) FreeDefinition(def_);
    if (!committed_ || !newMasterUsed_) FreeMasterEntry(newMaster_);
  }
  void MarkCommitted() { committed_ = !layoutOnly_; }

  int32_t Check(MDS_FEEDBACK* fb) override { return CheckCreateInput(input_, fb); }

  int32_t Prepare(AdminRequest& req) override {
    if (int32_t rc = BuildTableKey(req, &input_->tblRef)) return rc;
    const MdsVector* entry = nullptr;
    const uint8_t ds = input_->tblRef.dsCode;
    if (int32_t rc = Mds_DsVectorGet(ds >> 4, ds & 0xF, &entry, req.fb())) {
      return spi::Report(req.fb(), rc);
    }
    return DraftTable(&req.ctl()->hdl, input_, entry->catalogue, &draft_, req.fb());
  }

  int32_t Attempt(AdminRequest& req) override {
    MDS_FEEDBACK* fb = req.fb();
    const uint8_t version = input_->tblRef.version;
    newMasterUsed_ = false;
    DIR_TBLMST* master = nullptr;
    int32_t rc = FindTable(req, &master);
    if (rc == MDS_RET_WARN && fb->WCode == MDS_RET_WARN_NOTFND) {
      spi::ClearFeedback(fb);
      if (newMaster_ == nullptr && (rc = BuildMaster(req)) != MDS_RET_OK) return rc;
      master = newMaster_;
      newMasterUsed_ = true;
    } else if (rc != MDS_RET_OK) {
      return rc;
    }
    if (!layoutOnly_ && master->tableNumbers[version] != 0) {
      return spi::Fail(fb, MDS_RET_ADMTBLEXIST);
    }

    if (def_ == nullptr) {
      def_ = NewDraftDefinition(draft_);
      if (def_ == nullptr) return spi::Fail(fb, MDS_RET_SYS_MALLOC, "DIR_TBLDEF");
    }
    // Drawn in every attempt: an abort takes the draw back, so a number
    // kept from an aborted attempt could be handed out again.
    uint32_t table = kLayoutOnlyTableNumber;
    if (!layoutOnly_) {
      rc = Ssm_SeqGet(req.ctl(), DirSequence(req.dir(), SPC_SEQ_TABLES), req.txn(), &table, fb);
      if (rc != MDS_RET_OK) return spi::Report(fb, rc);
    }
    if ((rc = FillDefinition(req.ctl(), draft_, static_cast<uint16_t>(table), def_, fb))) {
      return rc;
    }
    if (layoutOnly_) return MDS_RET_OK;

    if ((rc = Dir_TblWrite(req.ctl(), req.txn(), def_, {}, fb, DIR_FLAG_LOCK | DIR_FLAG_CREATE))) {
      return rc;
    }
    if ((rc = AddVersion(req, master, version, static_cast<uint16_t>(table)))) return rc;
    const auto key = KeyBytes(req.area().tblKey);
    if (!newMasterUsed_) {
      return Dir_MstWrite(req.ctl(), req.txn(), master, key, fb, DIR_FLAG_UPDATE);
    }
    CTL_DSC* ctl = req.ctl();
    DIR_TBLMST* added = master;
    if ((rc = req.OnAbort([ctl, added] {
          if (IsLinked(ctl->directory->mstCache, added)) Unlink(ctl->directory->mstCache, added);
        }))) {
      return rc;
    }
    return Dir_MstWrite(ctl, req.txn(), master, key, fb,
                        DIR_FLAG_LOCK | DIR_FLAG_CREATE | DIR_FLAG_CACHE);
  }

 private:
  // A master for the first version of a name, built once and kept for a
  // retry.
  int32_t BuildMaster(AdminRequest& req) {
    const MDS_EXT_TBLREF& ref = input_->tblRef;
    MasterRecord record;
    record.dsCode = ref.dsCode;
    record.createTime = static_cast<int64_t>(std::time(nullptr));
    record.digest = req.area().tblLockName.bytes;
    record.schema = {ref.schema, ref.schemaLen};
    record.table = {ref.table, ref.tableLen};
    newMaster_ = NewMasterEntry(record);
    if (newMaster_ == nullptr) return spi::Fail(req.fb(), MDS_RET_SYS_MALLOC, "DIR_TBLMST");
    return MDS_RET_OK;
  }

  // The definition joins the master's list and its version slot.
  int32_t AddVersion(AdminRequest& req, DIR_TBLMST* master, uint8_t version, uint16_t table) {
    DIR_TBLDEF* def = def_;
    if (int32_t rc = req.OnAbort([master, def] {
          if (IsLinked(master->definitions, def)) Unlink(master->definitions, def);
          def->master = nullptr;
        })) {
      return rc;
    }
    if (int32_t rc = req.Save(master->tableNumbers[version])) return rc;
    if (int32_t rc = req.Save(master->versionCount)) return rc;
    MutexHold changing(req.ctl(), req.dir()->mutex, req.fb());
    if (int32_t rc = changing.Failure()) return rc;
    def->master = master;
    LinkTail(master->definitions, def);
    master->tableNumbers[version] = table;
    ++master->versionCount;
    return MDS_RET_OK;
  }

  MDS_INP_TATT* input_;
  bool layoutOnly_;
  TableDraft draft_;
  DIR_TBLDEF* def_ = nullptr;
  DIR_TBLMST* newMaster_ = nullptr;
  bool newMasterUsed_ = false;  // in the latest attempt
  bool committed_ = false;
};

}  // namespace

extern "C" int32_t AdmCreTbl(MDS_CTL_HDL* hdl, MDS_INP_TATT* input, MDS_FEEDBACK* fb,
                             uint32_t flags) {
  CreateTable work(input, (flags & MDS_CRETBL_LAYOUT_ONLY) != 0);
  const int32_t rc = RunAdminRequest(kAdmCreTbl, hdl, fb, flags, work);
  if (spi::IsSuccess(rc)) work.MarkCommitted();
  return rc;
}
