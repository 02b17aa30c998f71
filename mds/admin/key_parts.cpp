#include "mds/admin/key_parts.h"

#include <cstring>
#include <span>

#include "mds/admin/cts_files.h"
#include "mds/admin/cts_load.h"
#include "mds/admin/tbl_lookup.h"
#include "mds/data/idx_populate.h"
#include "mds/directory/cts_records.h"
#include "mds/directory/def_records.h"
#include "mds/directory/dir_list.h"
#include "mds/directory/dir_mutex.h"
#include "mds/directory/dir_state.h"
#include "mds/directory/tbl_flags.h"
#include "mds/storage/storage.h"
#include "spi/crt_alloc.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"
#include "spi/sha256.h"

namespace mds::admin {

using namespace mds::directory;

namespace {

bool EmptySlot(const uint8_t* slot) {
  return slot[0] == 0 && slot[1] == 0 && slot[2] == 0 && slot[3] == 0;
}

bool NotFound(int32_t rc, MDS_FEEDBACK* fb) {
  if (rc != MDS_RET_WARN || fb->WCode != MDS_RET_WARN_NOTFND) return false;
  spi::ClearFeedback(fb);
  return true;
}

}  // namespace

int32_t FindKeyTableSets(AdminRequest& req, DIR_TBLDEF* def, std::vector<KeyTableSet>* sets) {
  MDS_FEEDBACK* fb = req.fb();
  sets->clear();
  if ((def->fields.flags & MDS_TBLFLG_TABLE_SETS) == 0 || def->fields.tableSetCount == 0) {
    return MDS_RET_OK;
  }
  for (const auto& slot : def->fields.tableSets) {
    if (EmptySlot(slot)) continue;
    DIR_CTNDEF* container = nullptr;
    {
      MutexHold searching(req.ctl(), req.dir()->mutex, fb);
      if (int32_t rc = searching.Failure()) return rc;
      container = ContainerNumbered(req.dir()->ctnCache, slot);
    }
    if (container == nullptr) continue;  // gone with its container's drop
    int32_t rc = LoadTableSets(req, container);
    if (NotFound(rc, fb)) continue;
    if (rc != MDS_RET_OK) return rc;
    DIR_CTSDEF* row = nullptr;
    rc = Mds_CtsGet(req.ctl(), req.txn(), std::span<const uint8_t, 4>(slot, 4), def, &row, fb);
    if (NotFound(rc, fb)) continue;
    if (rc != MDS_RET_OK) return rc;
    if (!IsLinked(container->tableSets, row)) {
      // Read on its own: it joins its container's list like a loaded one,
      // and leaves it again at an abort.
      if ((rc = req.OnAbort([container, row] {
            if (IsLinked(container->tableSets, row)) Unlink(container->tableSets, row);
            FreeTableSet(row);
          }))) {
        FreeTableSet(row);
        return rc;
      }
      MutexHold linking(req.ctl(), req.dir()->mutex, fb);
      if ((rc = linking.Failure())) return rc;
      LinkTail(container->tableSets, row);
    }
    try {
      sets->push_back({container, row, nullptr});
    } catch (const std::bad_alloc&) {
      return spi::Fail(fb, MDS_RET_SYS_MALLOC, "DIR_CTSDEF");
    }
  }
  return MDS_RET_OK;
}

int32_t AddPartFiles(AdminRequest& req, DIR_TBLDEF* def, const DIR_TBLIDX* index, uint8_t kind,
                     std::vector<KeyTableSet>* sets) {
  MDS_FEEDBACK* fb = req.fb();
  if (int32_t rc = Dir_TblWrite(req.ctl(), req.txn(), def, {}, fb, DIR_FLAG_UPDATE)) return rc;
  if (int32_t rc = FindKeyTableSets(req, def, sets)) return rc;
  for (KeyTableSet& set : *sets) {
    DIR_CTSDEF* row = set.row;
    const uint32_t before = row->parts.count;
    if (int32_t rc = Mds_CtsPartCreate(req.ctl(), row, def, index, kind, nullptr, 0, fb,
                                       &req.removalsOnFailure())) {
      return rc;
    }
    if (row->parts.count == before) return spi::Report(fb, MDS_RET_FAIL);
    DIR_CTSDEF* part = row->parts.tail;
    set.part = part;
    // The file stays on the request's removals until the commit; a retry
    // makes it anew over the left-over.
    if (int32_t rc = req.OnAbort([row, part] {
          if (IsLinked(row->parts, part)) Unlink(row->parts, part);
          FreeTableSetEntry(part);
        })) {
      Unlink(row->parts, part);
      FreeTableSetEntry(part);
      set.part = nullptr;
      return rc;
    }
    if (int32_t rc = Dir_CtsWrite(req.ctl(), req.txn(), row, fb, DIR_FLAG_UPDATE)) return rc;
  }
  return MDS_RET_OK;
}

int32_t CreatePart::Prepare(AdminRequest& req) {
  if (int32_t rc = BuildTableKey(req, ref_)) return rc;
  withdraw_.LockHeld(true);
  if (!req.transactional()) return MDS_RET_OK;
  lockName_ = req.area().tblLockName;
  lock_.name = &lockName_;
  lock_.mode = LockModeValue(req.op().tableLock);
  return Ssm_LockerIdGet(req.ctl(), &lock_.locker, req.fb()) == MDS_RET_OK
             ? MDS_RET_OK
             : spi::Report(req.fb(), MDS_RET_SSM_LIDACQ);
}

void CreatePart::Finish(AdminRequest& req) {
  if (lock_.locker == 0) return;
  MDS_FEEDBACK scratch = spi::PrivateFeedback();
  if (locked_) Ssm_LockPut(req.ctl(), &lock_, &scratch, 0);
  locked_ = false;
  Ssm_LockerIdFree(req.ctl(), lock_.locker, &scratch);
  lock_.locker = 0;
}

int32_t CreatePart::Attempt(AdminRequest& req) {
  part_ = nullptr;
  sets_.clear();
  filled_ = false;
  if (lock_.locker != 0 && !locked_) {
    // Without waiting: a tie of any session (intent to read) or another
    // request on the table refuses it with the request's conflict code.
    if (int32_t rc = req.RefuseHeldLock(Ssm_LockGet(req.ctl(), &lock_, req.fb(), SSM_LOCK_NOWAIT))) {
      return rc;
    }
    locked_ = true;
  }
  DIR_TBLMST* master = nullptr;
  DIR_TBLDEF* def = nullptr;
  if (int32_t rc = FindTableVersionHeld(req, ref_->version, &master, &def)) return rc;
  if (int32_t rc = Refuse(*def, req.fb())) return rc;
  if (int32_t rc = SaveDefinition(req, *def)) return rc;
  withdraw_.RestoreKeyAdded((def->fields.flags & MDS_TBLFLG_KEY_ADDED) != 0);
  void* part = nullptr;
  if (int32_t rc = Attach(req, def, &part)) return rc;
  const auto* index = kind_ == kTableSetIndex ? static_cast<const DIR_TBLIDX*>(part) : nullptr;
  if (int32_t rc = AddPartFiles(req, def, index, kind_, &sets_)) return rc;
  part_ = part;
  building_ = {TableNumberOf(def->key), kind_, index != nullptr ? index->key[4] : uint8_t{0}};
  // With files to fill it is committed as being filled: nobody uses it
  // before the fill's last batch has made it whole.
  for (const KeyTableSet& set : sets_) filled_ = filled_ || set.part != nullptr;
  if (filled_) return req.NoteBuilding(building_, true);
  return MDS_RET_OK;
}

int32_t CreatePart::AfterCommit(AdminRequest& req, int32_t rc) {
  if (!filled_) return rc;
  return FillPartFiles(req, sets_, part_, withdraw_, rc, lock_.locker, building_);
}

int32_t DropPartFiles(AdminRequest& req, DIR_TBLDEF* def, uint8_t kind, uint8_t ordinal) {
  MDS_FEEDBACK* fb = req.fb();
  if (int32_t rc = Dir_TblWrite(req.ctl(), req.txn(), def, {}, fb, DIR_FLAG_UPDATE)) return rc;
  std::vector<KeyTableSet> sets;
  if (int32_t rc = FindKeyTableSets(req, def, &sets)) return rc;
  for (KeyTableSet& set : sets) {
    DIR_CTSDEF* row = set.row;
    DIR_CTSDEF* part = row->parts.head;
    while (part != nullptr && !(part->Kind() == kind && part->key[7] == ordinal)) {
      part = part->next;
    }
    set.part = part;
    if (part == nullptr) continue;
    if (!req.removalsAfterCommit().Reserve(2)) {
      return spi::Fail(fb, MDS_RET_SYS_MALLOC, "DIR_CTSDEF");
    }
    if (int32_t rc = Dir_CtsDeletePartRecord(req.ctl(), req.txn(), part, fb)) return rc;
    // Off the list before the table set is rewritten, which writes every
    // part on it; back in its place at an abort.
    DIR_CTSDEF* const after = part->prev;
    if (int32_t rc = req.OnAbort([row, part, after] {
          if (!IsLinked(row->parts, part)) LinkAfter(row->parts, after, part);
        })) {
      return rc;
    }
    Unlink(row->parts, part);
    if (int32_t rc = Dir_CtsWrite(req.ctl(), req.txn(), row, fb, DIR_FLAG_UPDATE)) return rc;
    CTL_DSC* ctl = req.ctl();
    RemovalList* files = &req.removalsAfterCommit();
    if (int32_t rc = req.OnCommit([ctl, row, part, files] {
          Dir_CtsRetirePart(ctl, row, part, files);
        })) {
      return rc;
    }
  }
  return MDS_RET_OK;
}

int32_t FreeAfterCommit(AdminRequest& req, uint32_t* options, void* part) {
  if ((*options & kPartOwnBlock) == 0) return MDS_RET_OK;
  *options &= ~kPartOwnBlock;
  return req.OnCommit([part] { spi::CrtFree(part); });
}

int32_t FillPartFiles(AdminRequest& req, const std::vector<KeyTableSet>& sets, const void* part,
                      Withdrawal& withdraw, int32_t committed, uint32_t locker,
                      const BuildingPart& building) {
  std::size_t last = sets.size();
  for (std::size_t i = 0; i < sets.size(); ++i) {
    if (sets[i].part != nullptr) last = i;
  }
  // Each fill's session may read the directory again and free the table
  // sets' entries: what the fills need is taken out of them first.
  std::vector<mds::data::FillTarget> targets(sets.size());
  std::vector<MDS_FEEDBACK> unusable(sets.size(), spi::PrivateFeedback());
  for (std::size_t i = 0; i < sets.size(); ++i) {
    if (sets[i].part != nullptr) mds::data::FillTargetOf(*sets[i].row, &targets[i], &unusable[i]);
  }
  DirState before;
  DirState after;
  bool whole = false;
  for (std::size_t i = 0; i < sets.size(); ++i) {
    const KeyTableSet& set = sets[i];
    if (set.part == nullptr) continue;
    mds::data::FillOptions options;
    options.locker = locker;
    if (i == last) {
      options.lastStep = [&](SPC_TXN* txn, MDS_FEEDBACK* fb) {
        const BuildingEdit edit{building, false};
        const int32_t rc = Dir_StateRaise(req.ctl(), txn, {&edit, 1}, &before, &after, fb);
        whole = rc == MDS_RET_OK;
        return rc;
      };
    }
    // A record of the fill's own, so that a warning of the commit stays
    // the answer when every fill works.
    // A table set that gives no target fails as its fill would.
    MDS_FEEDBACK own = unusable[i];
    const int32_t rc = own.RCode >= 2 ? own.RCode
                                      : mds::data::PopulatePart(&req.ctl()->hdl, targets[i], part,
                                                                options, &own);
    if (rc == MDS_RET_OK) continue;
    // The last step ran, but its batch did not commit.
    whole = false;
    // Left defined, the key or index would hold part of the rows: its
    // uniqueness and its lookups would answer wrongly from then on.
    const int32_t withdrawn = req.Compensate(withdraw);
    *req.fb() = own;
    if (withdrawn == MDS_RET_OK) return rc;
    // Still being filled, so nobody uses it; the next open withdraws it.
    const int16_t number = building.kind == kTableSetIndex ? building.index - 1 : -1;
    return spi::FailF(req.fb(), withdrawn, "fill %d idxid=%hd undo at open", rc, number);
  }
  if (whole) Dir_StateCommitted(req.ctl(), before, after);
  return committed;
}

int32_t IndexNameDigest(const MDS_EXT_IDXREF& ref, uint8_t* digest, MDS_FEEDBACK* fb) {
  if (ref.nameLen < 1 || ref.nameLen > kPartNameMax) return spi::Fail(fb, MDS_RET_ADMIDXILL);
  if (ref.name[0] == '\0') return spi::Fail(fb, MDS_RET_ADMIDXINAME);
  Spi_Sha256Calc(ref.nameLen, digest, ref.name);
  return MDS_RET_OK;
}

DIR_TBLIDX* IndexByDigest(const DIR_TBLDEF& def, const uint8_t* digest) {
  for (DIR_TBLIDX* index : def.indexes) {
    if (index != nullptr && std::memcmp(index->digest, digest, kDigestLength) == 0) return index;
  }
  return nullptr;
}

int32_t SaveDefinition(AdminRequest& req, DIR_TBLDEF& def) {
  if (int32_t rc = req.Save(def.fields)) return rc;
  if (int32_t rc = req.Save(def.keyPart)) return rc;
  if (int32_t rc = req.Save(def.indexes)) return rc;
  if (int32_t rc = req.Save(def.indexArea)) return rc;
  if (def.keyPart != nullptr) {
    if (int32_t rc = req.Save(def.keyPart->options)) return rc;
  }
  for (DIR_TBLIDX* index : def.indexes) {
    if (index == nullptr) continue;
    if (int32_t rc = req.Save(index->options)) return rc;
  }
  if (def.columnArea != nullptr && def.fields.columnAreaSize != 0) {
    return req.SaveBytes(def.columnArea, def.fields.columnAreaSize);
  }
  return MDS_RET_OK;
}

int32_t NewPartBlock(AdminRequest& req, std::size_t bytes, const char* item, void** block) {
  *block = nullptr;
  void* part = spi::CrtAllocZeroed(bytes);
  if (part == nullptr) return spi::Fail(req.fb(), MDS_RET_SYS_MALLOC, item);
  if (int32_t rc = req.OnAbort([part] { spi::CrtFree(part); })) {
    spi::CrtFree(part);
    return rc;
  }
  *block = part;
  return MDS_RET_OK;
}

}  // namespace mds::admin
