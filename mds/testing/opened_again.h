// Test helper: waits for a shared store broken on purpose
// (MarkEnvironmentBroken) to be opened again by the lock watcher.
#pragma once

#include "mds/storage/ctl_dsc.h"
#include "mds/storage/storage_blocks.h"

namespace mds::testing {

// True once the instance's shared environment is a handle other than
// `broken` and sound; false when 10 s pass first.
bool OpenedAgain(CTL_DSC* ctl, __db_env* broken);

}  // namespace mds::testing
