#include "mds/admin/tbl_lookup.h"

#include "mds/directory/def_records.h"
#include "mds/directory/definition_record.h"
#include "mds/directory/directory.h"
#include "mds/directory/mst_records.h"
#include "spi/feedback.h"

namespace mds::admin {
namespace {

using namespace mds::directory;

// A lock conflict of a directory call is reported as where it happened
// (402 the existence test, 403 a read), so the request can tell it apart.
bool IsWarning(int32_t rc, const MDS_FEEDBACK* fb, int32_t reason) {
  return rc == MDS_RET_WARN && fb->WCode == reason;
}

// A definition read's answer as the lookup gives it: a missing record is no
// table version.
int32_t AsLookup(int32_t rc, MDS_FEEDBACK* fb) {
  if (IsWarning(rc, fb, MDS_RET_WARN_NOTFND)) return spi::Fail(fb, MDS_RET_ADMTBLINFND);
  if (IsWarning(rc, fb, MDS_RET_WARN_SSM_RESP)) return spi::Warn(fb, MDS_RET_WARN_RDIR_RESP);
  return rc;
}

}  // namespace

int32_t FindMaster(CTL_DSC* ctl, SPC_TXN* txn, const MDS_TBL_KEY& key, const SPC_LOCKNAME& digest,
                   DIR_TBLMST** master, MDS_FEEDBACK* fb) {
  *master = nullptr;
  void* cached = nullptr;
  int32_t rc = Dir_Exists(ctl, txn, KeyBytes(key), digest.bytes, kRecordTypeMaster, &cached, fb,
                          DIR_FLAG_CACHE | DIR_FLAG_LOCK);
  if (IsWarning(rc, fb, MDS_RET_WARN_SSM_RESP)) return spi::Warn(fb, MDS_RET_WARN_SDIR_RESP);
  if (rc != MDS_RET_OK) return rc;
  if (cached != nullptr) {
    *master = static_cast<DIR_TBLMST*>(cached);
    return MDS_RET_OK;
  }
  rc = Dir_MstRead(ctl, txn, KeyBytes(key), nullptr, master, fb, DIR_FLAG_LOCK | DIR_FLAG_ALLOCATE);
  if (IsWarning(rc, fb, MDS_RET_WARN_SSM_RESP)) return spi::Warn(fb, MDS_RET_WARN_RDIR_RESP);
  return rc;
}

int32_t FindDefinition(CTL_DSC* ctl, SPC_TXN* txn, DIR_TBLMST* master, uint8_t version,
                       DIR_TBLDEF** def, MDS_FEEDBACK* fb) {
  *def = nullptr;
  const uint16_t table = master->tableNumbers[version];
  if (version == 0 || table == 0) return spi::Fail(fb, MDS_RET_ADMTBLINFND);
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

}  // namespace mds::admin
