#include "mds/directory/dir_close_hooks.h"

#include "spi/return_codes.h"

namespace mds::directory {

int32_t CloseContainerTableSets(CTL_DSC*, DIR_CTNDEF*, MDS_FEEDBACK*, uint32_t) {
  return MDS_RET_OK;
}

void FreeMasterDefinitions(DIR_TBLMST*) {}

}  // namespace mds::directory
