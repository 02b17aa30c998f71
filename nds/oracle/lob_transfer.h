// The Oracle back end's LOB transfer around executions and fetches: LOBs
// by locator are written after an execution through the locator a
// RETURNING list filled, and read after a fetch; the row's lists are
// reset before each fetch.
#pragma once

#include <cstdint>

#include "nds/framework/nds_layouts.h"

extern "C" {

// After a successful execution: every non-null LOB by locator written in
// pieces of 32,704 bytes (0x1000000: the alternate areas). A list that
// fails or ends before the LOB's length answers 302: a LOB is never cut.
int32_t EdsOra_LobWrite(NDS_SES_DSC* ses, void* dsc, NDS_FEEDBACK* fb, uint32_t selector);

}  // extern "C"
