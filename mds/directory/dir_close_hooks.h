// What Dir_Close asks of the record families that hang under the cache
// entries: the table sets loaded under a container and the table
// definitions loaded under a master.
//
// The table-set and definition records fill these in; until they exist no
// container or master holds any, and the hooks have nothing to do.
#pragma once

#include <cstdint>

#include "mds/directory/ctn_cache.h"
#include "mds/directory/mst_cache.h"
#include "mds/instance/ctl_dsc.h"
#include "spi/mds_feedback.h"

namespace mds::directory {

// Closes the files and sequences of every table set of `container` (in
// discard mode after loading all of them), rewrites the row records of
// open row files, and frees the table-set entries; in discard mode deletes
// the table sets with their files. 0, or the first failure.
int32_t CloseContainerTableSets(CTL_DSC* ctl, DIR_CTNDEF* container, MDS_FEEDBACK* fb,
                                uint32_t mode);

// Frees the definition blocks loaded under `master`.
void FreeMasterDefinitions(DIR_TBLMST* master);

}  // namespace mds::directory
