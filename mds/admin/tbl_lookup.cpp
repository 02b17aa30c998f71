/*
 * Finds a table's master and one version's definition, translating directory lock conflicts into
 * warnings that name the step that met them. FindMaster first reads the directory's change
 * counter. It then tests for the master record and takes a cached entry, refreshing it against
 * that counter, or else reads the record and stamps it with the counter. FindDefinition maps a
 * version to the table number in the master's slots and loads that definition; ReadDefinitionOnly
 * reads the definition record alone into an unlinked block. The C entry points take the table lock
 * first and then run these steps; Mds_TblCtsGet and FindTableVersionHeld turn a missing table into
 * 235.
 */
#include "mds/admin/tbl_lookup.h"

#include <cstring>

#include "mds/admin/tbl_key.h"
#include "mds/directory/def_records.h"
#include "mds/directory/definition_record.h"
#include "mds/directory/dir_dsc.h"
#include "mds/directory/dir_refresh.h"
#include "mds/directory/dir_state.h"
#include "mds/directory/directory.h"
#include "mds/directory/mst_records.h"
#include "mds/storage/storage.h"
#include "spi/feedback.h"

namespace mds::admin {
namespace {

using namespace mds::directory;

// A lock conflict of a directory call is reported as where it happened
// (402 the existence test, 403 a read), so the request can tell it apart.
bool IsWarning(int32_t rc, const MDS_FEEDBACK* fb, int32_t reason) {
  // Only a warning with exactly this WCode matches; any other return code passes through
  // unchanged.
  return rc == MDS_RET_WARN && fb->WCode == reason;
}

// A definition read's answer as the lookup gives it: a missing record is no
// table version.
int32_t AsLookup(int32_t rc, MDS_FEEDBACK* fb) {
  if (IsWarning(rc, fb, MDS_RET_WARN_NOTFND)) return spi::Fail(fb, MDS_RET_ADMTBLINFND);
  // A conflict during the definition read is reported as the read's conflict (403).
  if (IsWarning(rc, fb, MDS_RET_WARN_SSM_RESP)) return spi::Warn(fb, MDS_RET_WARN_RDIR_RESP);
  return rc;
}

}  // namespace

int32_t FindMaster(CTL_DSC* ctl, SPC_TXN* txn, const MDS_TBL_KEY& key,
                   const SPC_LOCKNAME& digest, DIR_TBLMST** master, MDS_FEEDBACK* fb,
                   SPC_TXN* stateTxn) {
  *master = nullptr;
  // Under the table lock: what another process changed of this table has
  // committed, and the counter says whether anything did.
  DirState state;
  // A separate stateTxn lets the counter be read in the transaction that holds the table lock,
  // even when the records are read outside any transaction.
  int32_t rc = Dir_StateRead(ctl, stateTxn != nullptr ? stateTxn : txn, &state, fb);
  // A conflict on the state record counts as one at the existence test (402), as does one at the
  // test itself.
  if (IsWarning(rc, fb, MDS_RET_WARN_SSM_RESP)) return spi::Warn(fb, MDS_RET_WARN_SDIR_RESP);
  if (rc != MDS_RET_OK) return rc;
  void* cached = nullptr;
  rc = Dir_Exists(ctl, txn, KeyBytes(key), digest.bytes, kRecordTypeMaster, &cached, fb,
                  DIR_FLAG_CACHE | DIR_FLAG_LOCK);
  if (IsWarning(rc, fb, MDS_RET_WARN_SSM_RESP)) return spi::Warn(fb, MDS_RET_WARN_SDIR_RESP);
  if (rc != MDS_RET_OK) return rc;
  // A non-null `cached` is the master's cache entry. A null one means the record has to be read
  // from the file.
  if (cached != nullptr) {
    auto* found = static_cast<DIR_TBLMST*>(cached);
    // The counter read above is what the cached entry is brought up to date against.
    rc = Dir_MstRefresh(ctl, txn, found, state.counter, fb);
    if (IsWarning(rc, fb, MDS_RET_WARN_SSM_RESP)) return spi::Warn(fb, MDS_RET_WARN_RDIR_RESP);
    if (rc == MDS_RET_OK) *master = found;
    return rc;
  }
  // Reads and allocates a new master entry. `*master` is set only on success, since it was cleared
  // on entry.
  rc = Dir_MstRead(ctl, txn, KeyBytes(key), nullptr, master, fb, DIR_FLAG_LOCK | DIR_FLAG_ALLOCATE);
  if (IsWarning(rc, fb, MDS_RET_WARN_SSM_RESP)) return spi::Warn(fb, MDS_RET_WARN_RDIR_RESP);
  // The entry remembers the counter it was read at, which later finds pass along to
  // Dir_MstRefresh.
  if (rc == MDS_RET_OK) (*master)->seen = state.counter;
  return rc;
}

int32_t FindDefinition(CTL_DSC* ctl, SPC_TXN* txn, DIR_TBLMST* master, uint8_t version,
                       DIR_TBLDEF** def, MDS_FEEDBACK* fb) {
  *def = nullptr;
  const uint16_t table = master->tableNumbers[version];
  // Table number 0 marks an empty slot. In the test table, version 3 maps to table 7 and version 4
  // to 0, so version 4 answers 235.
  if (version == 0 || table == 0) return spi::Fail(fb, MDS_RET_ADMTBLINFND);
  // A slot whose definition record is gone also answers 235, through AsLookup.
  return AsLookup(Dir_TblLoad(ctl, txn, master, table, def, fb), fb);
}

int32_t ReadDefinitionOnly(CTL_DSC* ctl, SPC_TXN* txn, const DIR_TBLMST& master, uint8_t version,
                           DIR_TBLDEF** def, MDS_FEEDBACK* fb) {
  *def = nullptr;
  const uint16_t table = master.tableNumbers[version];
  if (version == 0 || table == 0) return spi::Fail(fb, MDS_RET_ADMTBLINFND);
  return AsLookup(Dir_TblRead(ctl, txn, MakeDefinitionKey(table), nullptr, def, fb,
                              DIR_FLAG_ALLOCATE | DIR_FLAG_DEFINITION_ONLY),
                  fb);
}

int32_t FindTableVersionHeld(AdminRequest& req, uint8_t version, DIR_TBLMST** master,
                             DIR_TBLDEF** def) {
  MDS_FEEDBACK* fb = req.fb();
  DIR_ADMREQ& area = req.area();
  *def = nullptr;
  // Cleared so that the check below sees only a warning set by this lookup.
  fb->WCode = 0;
  int32_t rc = FindMaster(req.ctl(), req.txn(), area.tblKey, area.tblLockName, master, fb);
  if (rc == MDS_RET_WARN && fb->WCode == MDS_RET_WARN_NOTFND) {
    fb->WCode = 0;
    return spi::Fail(fb, MDS_RET_ADMTBLINFND);
  }
  if (rc != MDS_RET_OK) return rc;
  // The request area receives the definition key before the load, as Mds_TblCtsGet fills its
  // defKey.
  const DefinitionKey built = MakeDefinitionKey((*master)->tableNumbers[version]);
  std::memcpy(area.defKey, built.data(), built.size());
  return FindDefinition(req.ctl(), req.txn(), *master, version, def, fb);
}

}  // namespace mds::admin

int32_t Mds_TblMstGet(CTL_DSC* ctl, SPC_TXN* txn, const MDS_TBL_KEY* key, DIR_TBLMST** master,
                      const SPC_LOCKNAME* digest, SPC_LOCKREQ* lock, MDS_FEEDBACK* fb,
                      uint32_t flags) {
  *master = nullptr;
  if (ctl->flags & CTL_TRANSACTIONAL) {
    // Any non-zero answer from the lock is returned as it is, before the directory is touched.
    if (int32_t rc = Ssm_LockGet(ctl, lock, fb, SSM_LOCK_NOWAIT)) return rc;
    if ((flags & MDS_TBLKEY_CALLER_BUFFERS) == 0) {
      // Only the request area records the lock; with caller buffers the caller keeps track of it.
      ctl->directory->admReq.flags |= DIR_ADMREQ_TBL_LOCKED;
    }
  }
  fb->WCode = 0;
  // A tie reads the directory outside its session's transaction: read
  // locks kept to the transaction's end would hold off every other
  // process's administration of the directory.
  SPC_TXN* reads = (flags & MDS_TBLKEY_CALLER_BUFFERS) != 0 ? nullptr : txn;
  // The session's txn is still passed as stateTxn, so the counter is read under the table lock's
  // transaction even when the reads run outside it.
  return mds::admin::FindMaster(ctl, reads, *key, *digest, master, fb, txn);
}

int32_t Mds_TblCtsGet(CTL_DSC* ctl, SPC_TXN* txn, const MDS_TBL_KEY* key, DIR_TBLMST** master,
                      uint8_t* defKey, uint8_t version, DIR_TBLDEF** def,
                      const SPC_LOCKNAME* digest, SPC_LOCKREQ* lock, MDS_FEEDBACK* fb,
                      uint32_t flags) {
  *def = nullptr;
  int32_t rc = Mds_TblMstGet(ctl, txn, key, master, digest, lock, fb, flags);
  // Unlike Mds_TblMstGet, a missing table becomes the failure 235 here, the same answer as a
  // missing version.
  if (rc == MDS_RET_WARN && fb->WCode == MDS_RET_WARN_NOTFND) {
    fb->WCode = 0;
    return spi::Fail(fb, MDS_RET_ADMTBLINFND);
  }
  if (rc != MDS_RET_OK) return rc;
  if (defKey != nullptr) {
    const mds::directory::DefinitionKey built = mds::directory::MakeDefinitionKey((*master)->tableNumbers[version]);
    std::memcpy(defKey, built.data(), built.size());
  }
  // Definitions are read in the same transaction as the master, chosen by the same flag.
  SPC_TXN* reads = (flags & MDS_TBLKEY_CALLER_BUFFERS) != 0 ? nullptr : txn;
  return mds::admin::FindDefinition(ctl, reads, *master, version, def, fb);
}
