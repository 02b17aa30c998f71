// What Dir_Close asks of the record families that hang under the cache
// entries: the table sets loaded under a container and the table
// definitions loaded under a master.
//
// Called by Dir_Close before it frees each container and master entry; the
// caches are no longer searched by then, so nothing here locks.
#pragma once

#include <cstdint>

#include "mds/directory/ctn_cache.h"
#include "mds/directory/mst_cache.h"
#include "mds/storage/ctl_dsc.h"
#include "spi/mds_feedback.h"

namespace mds::directory {

// Closes the files and sequences of every table set of `container` (in
// discard mode after loading all of them), rewrites the row records of
// open row files, and frees the table-set entries; in discard mode removes
// their files and sequences at once (the directory files, and with them
// the records, go after). Every step runs; 0, or the first failure.
int32_t CloseContainerTableSets(CTL_DSC* ctl, DIR_CTNDEF* container, MDS_FEEDBACK* fb,
                                uint32_t mode);

// Frees the definition blocks loaded under `master`.
void FreeMasterDefinitions(DIR_TBLMST* master);

}  // namespace mds::directory
