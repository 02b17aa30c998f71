// The lookups every request on a table makes: the table lock and the table
// master of a table key (from the master cache, else from dm00.mds into the
// cache), and the definition of one version (from the master's list of
// loaded definitions, else from dv00.mds).
//
// A definition read on demand is linked into its master's list and lives
// there, like the definitions created in this instance, until its version
// is dropped or the directory closes: describe results, row tables and
// session ties may hold it for as long as the version exists. A block read
// from its definition record alone (a drop's fallback for damaged parts) is
// never linked: nobody else may take it for a whole definition.
//
// Lists are searched and changed under the directory mutex.
#pragma once

#include <cstdint>

#include "mds/admin/adm_frame.h"
#include "mds/admin/tbl_key.h"
#include "mds/directory/definition_block.h"
#include "mds/directory/dir_admreq.h"
#include "mds/directory/mst_cache.h"
#include "mds/storage/ctl_dsc.h"
#include "spi/mds_feedback.h"

// Takes the table lock of `lock` without waiting (on a transactional
// instance; without MDS_TBLKEY_CALLER_BUFFERS the request area notes it),
// then finds the master of `key` (`digest`) into `*master`, null unless
// found: 0; 1 with WCode 1 (no such table); 1 with WCode 480 when the lock
// was refused or deadlocked (the library's answer in ICode); 1 with WCode
// 402 (the existence test) or 403 (the read) on a lock conflict in
// dm00.mds; the lock's and the directory's failures.
int32_t Mds_TblMstGet(CTL_DSC* ctl, SPC_TXN* txn, const MDS_TBL_KEY* key, DIR_TBLMST** master,
                      const SPC_LOCKNAME* digest, SPC_LOCKREQ* lock, MDS_FEEDBACK* fb,
                      uint32_t flags);

// Mds_TblMstGet, then the definition of `version` into `*def` and its key
// into `defKey` (6 bytes, when given): 0; 235 when the table or the version
// does not exist; Mds_TblMstGet's conflicts and failures; 1 with WCode 403
// when the definition read met a lock conflict; the read's failures (150
// and 156 for damaged part records among them).
int32_t Mds_TblCtsGet(CTL_DSC* ctl, SPC_TXN* txn, const MDS_TBL_KEY* key, DIR_TBLMST** master,
                      uint8_t* defKey, uint8_t version, DIR_TBLDEF** def,
                      const SPC_LOCKNAME* digest, SPC_LOCKREQ* lock, MDS_FEEDBACK* fb,
                      uint32_t flags);

namespace mds::admin {

// The steps of the two lookups without the lock: the caller holds it. The
// directory's change counter is read in `stateTxn` (null: in `txn`), the
// records in `txn`; a master last found current at an older counter is
// brought up to date first (dir_refresh.h).
int32_t FindMaster(CTL_DSC* ctl, SPC_TXN* txn, const MDS_TBL_KEY& key,
                   const SPC_LOCKNAME& digest, DIR_TBLMST** master, MDS_FEEDBACK* fb,
                   SPC_TXN* stateTxn = nullptr);
int32_t FindDefinition(CTL_DSC* ctl, SPC_TXN* txn, DIR_TBLMST* master, uint8_t version,
                       DIR_TBLDEF** def, MDS_FEEDBACK* fb);

// The definition record of `version` alone, in a head-only block of the
// caller's (free it with FreeDefinition), linked nowhere: 0; 235; 1 with
// WCode 403; the read's failures.
int32_t ReadDefinitionOnly(CTL_DSC* ctl, SPC_TXN* txn, const DIR_TBLMST& master, uint8_t version,
                           DIR_TBLDEF** def, MDS_FEEDBACK* fb);

// The key build and the lookups as a request of the frame uses them: on the
// request area, with a lock that another request holds answered by the
// request's conflict code.
inline int32_t BuildTableKey(AdminRequest& req, const MDS_EXT_TBLREF* ref) {
  return Mds_TblKeyBuild(req.ctl(), ref, nullptr, nullptr, req.fb(), 0);
}
inline int32_t FindTable(AdminRequest& req, DIR_TBLMST** master) {
  DIR_ADMREQ& area = req.area();
  return req.RefuseHeldLock(Mds_TblMstGet(req.ctl(), req.txn(), &area.tblKey, master,
                                          &area.tblLockName, &area.tblLock, req.fb(), 0));
}
inline int32_t FindTableVersion(AdminRequest& req, uint8_t version, DIR_TBLMST** master,
                                DIR_TBLDEF** def) {
  DIR_ADMREQ& area = req.area();
  return req.RefuseHeldLock(Mds_TblCtsGet(req.ctl(), req.txn(), &area.tblKey, master,
                                          area.defKey, version, def, &area.tblLockName,
                                          &area.tblLock, req.fb(), 0));
}

// FindTableVersion for a request that holds the table lock already, by a
// locker of its own (the create of a key or index, for its whole fill): the
// same lookups and answers, without taking the lock again.
int32_t FindTableVersionHeld(AdminRequest& req, uint8_t version, DIR_TBLMST** master,
                             DIR_TBLDEF** def);

}  // namespace mds::admin
