#include "mds/admin/cts_load.h"

#include "mds/directory/cts_records.h"
#include "mds/directory/dir_list.h"

namespace mds::admin {

int32_t LoadTableSets(AdminRequest& req, DIR_CTNDEF* container) {
  // The load only appends: what it linked is what follows the tail it
  // found.
  DIR_CTSDEF* const before = container->tableSets.tail;
  if (int32_t rc = req.Save(container->options)) return rc;
  if (int32_t rc = req.OnAbort([container, before] {
        while (container->tableSets.tail != before) {
          DIR_CTSDEF* row = container->tableSets.tail;
          mds::directory::Unlink(container->tableSets, row);
          mds::directory::FreeTableSet(row);
        }
      })) {
    return rc;
  }
  return Dir_CtsLoad(req.ctl(), req.txn(), container, req.fb(), MDS_MODE_NORMAL);
}

}  // namespace mds::admin
