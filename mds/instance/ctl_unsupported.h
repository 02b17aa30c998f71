// Operations of the instance handle whose areas are not built yet
// (administration, row tables, sessions, value conversion). Each checks its
// record and handle like any slot operation, clears its result pointer when
// it has one, and answers 9999 MDS_RET_SRV_NSUP, so a caller gets a clear
// refusal rather than a null slot.
//
// One function per argument shape, every slot operation's arguments being
// the handle, up to two inputs, an optional result pointer, the feedback
// record and a flag word; the vector casts each to its slot's type. The
// area that builds an operation replaces its slot's entry.
#pragma once

#include <cstdint>

#include "mds/storage/mds_ctl_hdl.h"
#include "spi/mds_feedback.h"

extern "C" {

// (handle, input, record, flags)
int32_t Mds_NsupIn(MDS_CTL_HDL* hdl, uintptr_t in, MDS_FEEDBACK* fb, uint32_t flags);
// (handle, result, record, flags)
int32_t Mds_NsupOut(MDS_CTL_HDL* hdl, void** out, MDS_FEEDBACK* fb, uint32_t flags);
// (handle, input, result, record, flags)
int32_t Mds_NsupInOut(MDS_CTL_HDL* hdl, uintptr_t in, void** out, MDS_FEEDBACK* fb,
                      uint32_t flags);
// (handle, input, input, record, flags)
int32_t Mds_NsupIn2(MDS_CTL_HDL* hdl, uintptr_t in1, uintptr_t in2, MDS_FEEDBACK* fb,
                    uint32_t flags);
// (handle, input, input, result, record, flags)
int32_t Mds_NsupIn2Out(MDS_CTL_HDL* hdl, uintptr_t in1, uintptr_t in2, void** out,
                       MDS_FEEDBACK* fb, uint32_t flags);

}  // extern "C"
