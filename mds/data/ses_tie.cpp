#include "mds/data/ses_tie.h"

#include <cstring>

#include "mds/admin/tbl_key.h"
#include "mds/admin/tbl_lookup.h"
#include "mds/data/cts_open.h"
#include "mds/data/lob_counter.h"
#include "mds/directory/ctn_cache.h"
#include "mds/directory/cts_records.h"
#include "mds/directory/dir_dsc.h"
#include "mds/directory/dir_mutex.h"
#include "mds/session/ses_dsc.h"
#include "mds/storage/storage.h"
#include "spi/crt_alloc.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

namespace mds::data {
namespace {

using mds::directory::IsLinked;
using mds::directory::kTableSetIndex;
using mds::directory::kTableSetLob;
using mds::directory::kTableSetPrimaryKey;
using mds::directory::LinkTail;
using mds::directory::MutexHold;
using mds::directory::Unlink;
using mds::session::InstanceOf;

// Lookups that meet a lock conflict are tried this often before the tie
// gives up with a failure: a warning with no descriptor would read as
// success to the statement acquire that called.
constexpr int kLookupAttempts = 2;

bool Transactional(const CTL_DSC* ctl) { return (ctl->flags & CTL_TRANSACTIONAL) != 0; }

SPC_TXN* SessionTxn(SES_DSC* ses) {
  return (ses->flags & SES_TXN_ACTIVE) != 0 ? &ses->sessionTxn : nullptr;
}

// A lookup's conflict (WCode 480, or the directory's 402 and 403).
bool IsConflict(int32_t rc, const MDS_FEEDBACK* fb) {
  return rc == MDS_RET_WARN && fb->WCode != MDS_RET_WARN_NOTFND;
}

void ReleaseTableLock(CTL_DSC* ctl, SES_STBL_TIE* tie) {
  if (!Transactional(ctl)) return;
  // A lock that was never granted is refused unread (SPCLCKEMP).
  MDS_FEEDBACK scratch = spi::PrivateFeedback();
  Ssm_LockPut(ctl, &tie->lock, &scratch, 0);
}

SES_STBL_TIE* FindTie(SES_DSC* ses, const SPC_LOCKNAME& digest) {
  for (SES_STBL_TIE* tie = ses->ties.first; tie != nullptr; tie = tie->next) {
    if (std::memcmp(tie->lockName.bytes, digest.bytes, sizeof digest.bytes) == 0) return tie;
  }
  return nullptr;
}

DIR_CTSDEF* LobPartOf(const DIR_CTSDEF& row) {
  for (DIR_CTSDEF* part = row.parts.head; part != nullptr; part = part->next) {
    if (part->Kind() == kTableSetLob) return part;
  }
  return nullptr;
}

int32_t NoLob(MDS_FEEDBACK* fb) { return spi::Fail(fb, MDS_RET_SESLOBREF, "Table has no LOB"); }

// The table definition and master of the tie, under the table lock.
int32_t FindTable(SES_DSC* ses, SES_STBL_TIE* tie, uint8_t version, DIR_TBLMST** master,
                  DIR_TBLDEF** def, MDS_FEEDBACK* fb) {
  CTL_DSC* ctl = InstanceOf(ses);
  int32_t rc = MDS_RET_OK;
  for (int attempt = 0; attempt < kLookupAttempts; ++attempt) {
    rc = Mds_TblCtsGet(ctl, SessionTxn(ses), &tie->tableKey, master, tie->defKey, version, def,
                       &tie->lockName, &tie->lock, fb, MDS_TBLKEY_CALLER_BUFFERS);
    if (!IsConflict(rc, fb)) break;
    ReleaseTableLock(ctl, tie);
  }
  if (rc == MDS_RET_OK) return rc;
  ReleaseTableLock(ctl, tie);
  if (IsConflict(rc, fb)) {
    fb->WCode = 0;
    return spi::Fail(fb, MDS_RET_SESBUSY, "SES_STBL_TIE");
  }
  return rc;
}

// The table set of the tie's row key: from the container's loaded table
// sets, else read and linked there. Runs under the instance mutex, so two
// sessions never link one table set twice.
int32_t FindTableSet(SES_DSC* ses, SES_STBL_TIE* tie, DIR_TBLDEF* def, DIR_CTSDEF** row,
                     MDS_FEEDBACK* fb) {
  CTL_DSC* ctl = InstanceOf(ses);
  const std::span<const uint8_t, 4> slot(tie->rowKey, 4);
  // Read outside the session transaction: the write-back at close must not
  // wait for a read lock that this session holds to its end.
  int32_t rc = Mds_CtsGet(ctl, nullptr, slot, def, row, fb);
  if (rc == MDS_RET_WARN) {
    const bool missing = fb->WCode == MDS_RET_WARN_NOTFND;
    fb->WCode = 0;
    return spi::Fail(fb, missing ? MDS_RET_ADMCTSINFND : MDS_RET_SESBUSY, "DIR_CTSDEF");
  }
  if (rc != MDS_RET_OK) return rc;
  DIR_CTNDEF* container = ses->container;
  MutexHold dirLock(ctl, ctl->directory->mutex, fb);
  if (int32_t failed = dirLock.Failure()) {
    mds::directory::FreeTableSet(IsLinked(container->tableSets, *row) ? nullptr : *row);
    *row = nullptr;
    return failed;
  }
  if (!IsLinked(container->tableSets, *row)) {
    LinkTail(container->tableSets, *row);
    container->options |= mds::directory::kContainerHasTableSets;
  }
  return MDS_RET_OK;
}

void AddKey(SES_STBL_DSC* dsc, SES_STBL_KEY& slot, DIR_CTSDEF* part, uint16_t keyLength,
            uint16_t segments, uint8_t columns) {
  slot.part = part;
  slot.keyLength = keyLength;
  slot.cntElem = segments;
  slot.cntCol = columns;
  dsc->rowWorkSize += 2u * keyLength;
  dsc->keyWorkSize += keyLength;
  dsc->totalKeyElements = static_cast<uint16_t>(dsc->totalKeyElements + segments);
}

// The descriptor's key entries and work sizes from the table set's parts;
// a key or index that is still being filled only `withBuilding`: nobody
// else may write or read its entries before it is whole.
void TakeParts(SES_STBL_DSC* dsc, bool withBuilding) {
  const DIR_TBLDEF& def = *dsc->definition;
  const uint32_t building = withBuilding ? 0 : def.building;
  const DIR_TBLDEF_FIELDS& f = def.fields;
  dsc->rowWorkSize = 2u * f.extRowLen + f.intRowLen;
  dsc->keyWorkSize = f.intRowLen;
  for (DIR_CTSDEF* part = dsc->tableSet->parts.head; part != nullptr; part = part->next) {
    switch (part->Kind()) {
      case kTableSetPrimaryKey:
        if (const DIR_TBLKEY* key = def.keyPart; key != nullptr &&
                                                  (building & mds::directory::kBuildingKeyBit) == 0) {
          AddKey(dsc, dsc->keys[0], part, key->keyLength, key->segmentCount, key->columnCount);
          dsc->fmt.lastPartFile = part->file.fileName;
        }
        break;
      case kTableSetIndex: {
        const uint8_t slot = part->key[7];
        // A part whose index the definition does not hold has no key to build.
        const DIR_TBLIDX* index = slot < mds::directory::kMaxIndexes ? def.indexes[slot] : nullptr;
        if ((building & mds::directory::BuildingIndexBit(slot + 1u)) != 0) index = nullptr;
        if (index != nullptr) {
          AddKey(dsc, dsc->keys[1 + slot], part, index->keyLength, index->segmentCount,
                 index->columnCount);
          dsc->fmt.lastPartFile = part->file.fileName;
        }
        break;
      }
      case kTableSetLob:
        dsc->lobPart = part;
        break;
      default:
        break;
    }
  }
}

SES_STBL_DSC* NewDescriptor(SES_DSC* ses, SES_STBL_TIE* tie, DIR_TBLMST* master,
                            DIR_TBLDEF* def, DIR_CTSDEF* row, bool withBuilding) {
  auto* dsc = static_cast<SES_STBL_DSC*>(spi::CrtAllocZeroed(sizeof(SES_STBL_DSC)));
  if (dsc == nullptr) return nullptr;
  dsc->FMTID = SES_STBL_DSC_FMTID;
  dsc->session = ses;
  dsc->tie = tie;
  dsc->master = master;
  dsc->definition = def;
  dsc->tableSet = row;
  const DIR_TBLDEF_FIELDS& f = def->fields;
  dsc->transferCount = f.counts[3];
  dsc->intFixLen = f.intFixLen;
  dsc->intRowLen = f.intRowLen;
  dsc->nullVecLen = f.nullVecLen;
  dsc->indexCount = f.indexCount;
  TakeParts(dsc, withBuilding);
  FillFormatRecord(dsc);
  return dsc;
}

// Writes the records of the table set of `row` back in one transaction, so
// that the write flushes the log once however many parts it has.
int32_t WriteTableSetBack(CTL_DSC* ctl, DIR_CTSDEF* row, MDS_FEEDBACK* fb) {
  SPC_TXN txn{};
  if (int32_t rc = Ssm_TxnBegin(ctl, &txn, fb, 0)) return rc;
  const int32_t written = Dir_CtsWrite(ctl, &txn, row, fb, DIR_FLAG_UPDATE);
  MDS_FEEDBACK scratch = spi::PrivateFeedback();
  const int32_t ended = Ssm_TxnEnd(ctl, &txn, written == MDS_RET_OK ? fb : &scratch,
                                   written == MDS_RET_OK ? 0 : SSM_TXN_ABORT);
  return written != MDS_RET_OK ? written : ended;
}

// Lets go of `uses` uses of the table set of `dsc`; the last use of all
// sessions closes its files, gives its parts back and writes its records
// back, whose code it answers. Ordinary use ends here each time a table's
// last statement or query goes: the files close without writing their
// pages (the log holds every change), and the records' write is one
// flush of the log.
int32_t LetGoOfTableSet(SES_DSC* ses, DIR_CTSDEF* row, uint32_t uses, MDS_FEEDBACK* fb) {
  CTL_DSC* ctl = InstanceOf(ses);
  bool closed = false;
  {
    MutexHold instanceLock(ctl, ctl->mutex, fb);
    if (int32_t failed = instanceLock.Failure()) return failed;
    row->sessionUses = row->sessionUses > uses ? row->sessionUses - uses : 0;
    if (row->sessionUses == 0 && IsOpen(*row)) {
      MDS_FEEDBACK scratch = spi::PrivateFeedback();
      CloseTableSetFiles(ctl, row, &scratch);
      ReleaseParts(ctl, *row);
      closed = true;
    }
  }
  if (!closed) return MDS_RET_OK;
  return WriteTableSetBack(ctl, row, fb);
}

void FreeTie(SES_STBL_TIE* tie) {
  if (tie == nullptr) return;
  if (tie->dsc != nullptr) {
    spi::ClearIdWord(&tie->dsc->fmt);
    spi::ClearIdWord(tie->dsc);
    spi::CrtFree(tie->dsc);
  }
  spi::CrtFree(tie);
}

// Drops `uses` uses of `dsc`'s tie; the last one ends the tie.
void Untie(SES_DSC* ses, SES_STBL_DSC* dsc, uint32_t uses, MDS_FEEDBACK* fb) {
  CTL_DSC* ctl = InstanceOf(ses);
  SES_STBL_TIE* tie = dsc->tie;
  bool last = false;
  {
    MutexHold sessionLock(ctl, ses->mutex, fb);
    tie->uses = tie->uses > uses ? tie->uses - uses : 0;
    if (tie->uses == 0) {
      last = true;
      if (tie->prev != nullptr) tie->prev->next = tie->next; else ses->ties.first = tie->next;
      if (tie->next != nullptr) tie->next->prev = tie->prev; else ses->ties.last = tie->prev;
      --ses->ties.count;
    }
  }
  MDS_FEEDBACK own = spi::PrivateFeedback();
  LetGoOfTableSet(ses, dsc->tableSet, uses, &own);
  if (!last) return;
  ReleaseTableLock(ctl, tie);
  FreeTie(tie);
}

}  // namespace

void UntieAll(SES_DSC* ses, MDS_FEEDBACK* fb) {
  while (SES_STBL_TIE* tie = ses->ties.first) {
    Untie(ses, tie->dsc, tie->uses > 0 ? tie->uses : 1, fb);
  }
}

void RetakeTieLocks(SES_DSC* ses, uint32_t oldLocker) {
  CTL_DSC* ctl = InstanceOf(ses);
  for (SES_STBL_TIE* tie = ses->ties.first; tie != nullptr; tie = tie->next) {
    if (!Ssm_LockStale(ctl, &tie->lock)) continue;
    MDS_FEEDBACK scratch = spi::PrivateFeedback();
    Ssm_LockPut(ctl, &tie->lock, &scratch, 0);
    if (tie->lock.locker == oldLocker) tie->lock.locker = ses->containerLock.locker;
    Ssm_LockGet(ctl, &tie->lock, &scratch, SSM_LOCK_NOWAIT);
  }
}

}  // namespace mds::data

using namespace mds::data;

extern "C" int32_t Mds_SesTblTie(SES_DSC* ses, const MDS_EXT_TBLREF* ref, uint8_t dsVersion,
                                 SES_STBL_DSC** out, MDS_FEEDBACK* fb, uint32_t flags) {
  return TieTable(ses, ref, dsVersion, out, fb, flags, TieOptions{});
}

int32_t mds::data::TieTable(SES_DSC* ses, const MDS_EXT_TBLREF* ref, uint8_t dsVersion,
                            SES_STBL_DSC** out, MDS_FEEDBACK* fb, uint32_t flags,
                            const TieOptions& options) {
  if (out != nullptr) *out = nullptr;
  CTL_DSC* ctl = ses != nullptr ? InstanceOf(ses) : nullptr;
  if (ctl == nullptr || ref == nullptr || out == nullptr || ses->container == nullptr) {
    return spi::Fail(fb, MDS_RET_IVL_REF, "SES_STBL_DSC");
  }
  MDS_TBL_KEY key{};
  SPC_LOCKNAME digest{};
  if (int32_t rc = Mds_TblKeyBuild(ctl, ref, &key, &digest, fb, MDS_TBLKEY_CALLER_BUFFERS)) {
    return rc;
  }

  // A table this session has tied already: one more use of its tie.
  {
    MutexHold instanceLock(ctl, ctl->mutex, fb);
    if (int32_t failed = instanceLock.Failure()) return failed;
    MutexHold sessionLock(ctl, ses->mutex, fb);
    if (int32_t failed = sessionLock.Failure()) return failed;
    if (SES_STBL_TIE* tie = FindTie(ses, digest)) {
      if ((flags & MDS_TIE_NEEDS_LOB) != 0 && tie->dsc->lobPart == nullptr) return NoLob(fb);
      ++tie->uses;
      ++tie->dsc->tableSet->sessionUses;
      *out = tie->dsc;
      return MDS_RET_OK;
    }
  }

  auto* tie = static_cast<SES_STBL_TIE*>(spi::CrtAllocZeroed(sizeof(SES_STBL_TIE)));
  if (tie == nullptr) return spi::Fail(fb, MDS_RET_SYS_MALLOC, "SES_STBL_TIE");
  tie->lockName = digest;
  tie->tableKey = key;
  tie->lock.name = &tie->lockName;
  tie->lock.locker = options.locker != 0 ? options.locker : ses->containerLock.locker;
  tie->lock.mode = SPC_LOCK_IREAD;

  DIR_TBLMST* master = nullptr;
  DIR_TBLDEF* def = nullptr;
  if (int32_t rc = FindTable(ses, tie, ref->version, &master, &def, fb)) {
    FreeTie(tie);
    return rc;
  }
  auto fail = [&](int32_t rc) {
    ReleaseTableLock(ctl, tie);
    FreeTie(tie);
    return rc;
  };
  if ((flags & MDS_TIE_NEEDS_LOB) != 0 && def->fields.cntLobCol <= def->fields.cntLobEds) {
    return fail(NoLob(fb));
  }
  const auto rowKey = mds::directory::MakeTableSetKey(
      mds::directory::ContainerNumber(*ses->container), ref->dsCode, dsVersion,
      mds::directory::TableNumberOf(def->key), mds::directory::kTableSetRow);
  std::memcpy(tie->rowKey, rowKey.data(), rowKey.size());

  DIR_CTSDEF* row = nullptr;
  int32_t raised = MDS_RET_OK;
  {
    MutexHold instanceLock(ctl, ctl->mutex, fb);
    if (int32_t failed = instanceLock.Failure()) return fail(failed);
    if (int32_t rc = FindTableSet(ses, tie, def, &row, fb)) return fail(rc);
    if (!IsOpen(*row)) {
      const bool empty = (flags & MDS_TIE_EMPTY_MARKED) != 0 &&
                         (row->options & MDS_CTSOPT_EMPTY_AT_TIE) != 0;
      if (int32_t rc = OpenTableSet(ses, row, empty, fb)) return fail(rc);
      // A segment counter that never reached the directory (the store
      // ended without closing the table set) must not hand out ids of
      // segments the LOB file holds. Raised before the mutex is let go,
      // so no other session takes an id from the stale counter.
      if (DIR_CTSDEF* lobPart = LobPartOf(*row)) raised = RaiseLobCounter(ctl, lobPart, fb);
    }
    ++row->sessionUses;
  }
  if (raised != MDS_RET_OK) {
    MDS_FEEDBACK own = spi::PrivateFeedback();
    LetGoOfTableSet(ses, row, 1, &own);
    return fail(raised);
  }

  tie->dsc = NewDescriptor(ses, tie, master, def, row, options.withBuilding);
  if (tie->dsc == nullptr) {
    MDS_FEEDBACK own = spi::PrivateFeedback();
    LetGoOfTableSet(ses, row, 1, &own);
    return fail(spi::Fail(fb, MDS_RET_SYS_MALLOC, "SES_STBL_DSC"));
  }
  {
    MutexHold sessionLock(ctl, ses->mutex, fb);
    tie->uses = 1;
    tie->prev = ses->ties.last;
    if (ses->ties.last != nullptr) ses->ties.last->next = tie; else ses->ties.first = tie;
    ses->ties.last = tie;
    ++ses->ties.count;
  }
  *out = tie->dsc;
  return MDS_RET_OK;
}

extern "C" int32_t Mds_SesTblUntie(SES_DSC* ses, SES_STBL_DSC* dsc, MDS_FEEDBACK* fb,
                                   uint32_t /*mode*/) {
  CTL_DSC* ctl = ses != nullptr ? InstanceOf(ses) : nullptr;
  if (ctl == nullptr || !spi::IdWordIs(dsc, SES_STBL_DSC_FMTID) || dsc->session != ses) {
    return spi::Fail(fb, MDS_RET_IVL_REF, "SES_STBL_DSC");
  }
  const int32_t rc = Ssm_CheckpointIfDue(ctl, fb);
  Untie(ses, dsc, 1, fb);
  return rc;
}

extern "C" int32_t Mds_SesCtsClose(SES_DSC* ses, SES_STBL_DSC* dsc, DIR_CTSDEF* row,
                                   MDS_FEEDBACK* fb) {
  CTL_DSC* ctl = ses != nullptr ? InstanceOf(ses) : nullptr;
  if (ctl == nullptr || row == nullptr) return spi::Fail(fb, MDS_RET_IVL_REF, "DIR_CTSDEF");
  int32_t rc = MDS_RET_OK;
  {
    MutexHold instanceLock(ctl, ctl->mutex, fb);
    if (int32_t failed = instanceLock.Failure()) return failed;
    const bool wasOpen = IsOpen(*row);
    rc = CloseTableSetFiles(ctl, row, fb);
    if (dsc == nullptr) return rc;
    if (wasOpen) ReleaseParts(ctl, *row);
  }
  return Dir_CtsWrite(ctl, nullptr, row, fb, DIR_FLAG_UPDATE);
}
