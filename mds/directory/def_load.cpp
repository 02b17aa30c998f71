// Loading a table definition under its master: the list of a master's
// loaded definitions is the one cache of definitions, so every reader
// that keeps a definition beyond its request finds or links it there.
#include <cstring>

#include "mds/directory/def_records.h"
#include "mds/directory/definition_record.h"
#include "mds/directory/dir_dsc.h"
#include "mds/directory/dir_mutex.h"
#include "mds/directory/dir_state.h"
#include "spi/feedback.h"

using namespace mds::directory;

DIR_TBLDEF* LoadedDefinition(const DIR_TBLMST& master, uint16_t table) {
  const DefinitionKey key = MakeDefinitionKey(table);
  for (DIR_TBLDEF* d = master.definitions.head; d != nullptr; d = d->next) {
    if (std::memcmp(d->key, key.data(), key.size()) == 0) return d;
  }
  return nullptr;
}

int32_t Dir_TblLoad(CTL_DSC* ctl, SPC_TXN* txn, DIR_TBLMST* master, uint16_t table,
                    DIR_TBLDEF** def, MDS_FEEDBACK* fb) {
  DIR_DSC* dir = ctl->directory;
  *def = nullptr;
  {
    MutexHold searching(ctl, dir->mutex, fb);
    if (int32_t rc = searching.Failure()) return rc;
    *def = LoadedDefinition(*master, table);
  }
  if (*def != nullptr) return MDS_RET_OK;
  DIR_TBLDEF* read = nullptr;
  if (int32_t rc = Dir_TblRead(ctl, txn, MakeDefinitionKey(table), nullptr, &read, fb,
                               DIR_FLAG_LOCK | DIR_FLAG_ALLOCATE)) {
    return rc;
  }
  MutexHold linking(ctl, dir->mutex, fb);
  if (int32_t rc = linking.Failure()) {
    FreeDefinition(read);
    return rc;
  }
  read->master = master;
  ApplyBuildingMarks(ctl, read);
  LinkTail(master->definitions, read);
  *def = read;
  return MDS_RET_OK;
}
