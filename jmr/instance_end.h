// Ending a store instance: the blocks hanging on it, the store's own end
// (terminate, or discard with its files), then the instance block
// (jmr/block_release.h). The terminate and discard natives end their
// instance through here, and so do the unload and the JVM's exit for every
// instance still open.
#pragma once

#include <cstdint>

#include "jmr/shared/bridge_blocks.h"
#include "spi/mds_feedback.h"

namespace jmr {

// The control handle's terminate modes. The store keeps its own name of
// the discard value in a header of its own (mds/storage/ctl_dsc.h) that
// the bridge does not compile against.
constexpr uint32_t kTerminateMode = 0;
constexpr uint32_t kDiscardMode = 0xDEADDEAD;  // the store's files are removed too

// The store's terminate (slot 1 of the control handle) with `mode` and
// `fb`; the handle pointer is cleared whatever it answers, because the
// store ends the instance all the same. 0 when there is no handle.
int32_t TerminateStore(JMR_INS_HDL* block, uint32_t mode, MDS_FEEDBACK* fb);

// Ends every instance still open, in a slot or displaced from it: its
// sessions and generated row tables, its store (mode 0, with a record of
// its own), its block and its token, each waiting for the natives inside.
// An instance with a block that a driver descriptor pins is left as it
// is, to the recovery of its store's next open. Answers how many were
// left. The unload's walk and the JVM's exit.
int32_t EndOpenInstances();

}  // namespace jmr
