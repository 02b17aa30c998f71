// Where instance blocks live, and which instance handles are live.
//
// A caller may keep an instance handle after its terminate and use it
// again. Its block must then never be taken for another instance, or the
// stale handle would reach (and end) the new one: so every CTL_DSC lies at
// an address this process never hands out twice. Blocks are cut from large
// reserved ranges of address space in order; an ended block's memory goes
// back to the system while its address stays reserved and reads as zeros,
// so even a read through a stale handle finds no id word.
//
// The registry of live handles answers, without reading the block, whether
// a handle is one of the instances that stand now. MDS_Initialize makes
// blocks, Mds_Terminate ends them, and every entry check of a handle asks
// the registry. Safe from any number of threads (one mutex guards the
// ranges and the registry).
#pragma once

#include "mds/storage/ctl_dsc.h"

namespace mds::instance {

// A zeroed block at a fresh address, registered as live; null when no
// memory is to be had (the store's allocation hook decides, as tests arm it).
CTL_DSC* NewInstanceBlock();
// Takes the block out of the registry and gives its memory back; its
// address is never used again.
void EndInstanceBlock(CTL_DSC* ctl);

// True for the handle of an instance that stands. A handle the registry
// never saw (a block a test or another layer built) is judged by its id
// word, as before there was a registry; one of an ended instance never.
bool IsLiveHandle(const MDS_CTL_HDL* hdl);

}  // namespace mds::instance
