// Mds_Terminate: the end of a store instance, slot 1 of its handle.
//
// Called by the store's Java bridge (terminate, discard, library unload)
// and by MDS_Initialize in its clean-up mode after a failed start. Undoes
// the start in reverse order, each step only for what exists: sessions,
// image descriptor, directory, instance records file, slot and process
// locks, locker and mutex, environment, services vector; then frees the
// instance block. Every step runs whatever the earlier ones answered.
#pragma once

#include <cstdint>

#include "mds/storage/mds_ctl_hdl.h"
#include "spi/mds_feedback.h"

extern "C" {

// `mode` MDS_MODE_NORMAL, MDS_MODE_DISCARD (the store's files are removed
// too) or MDS_MODE_CLEANUP (after a failed start: the caller's record is
// left as the failure wrote it). Answers the first failure of its steps
// (0 when all ran clean); the instance is ended whatever it answers. A
// discard while other instances still hold the store removes nothing,
// ends this instance as a terminate does and answers 19.
int32_t Mds_Terminate(MDS_CTL_HDL* hdl, MDS_FEEDBACK* fb, uint32_t mode);

}  // extern "C"
