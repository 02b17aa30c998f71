// The collector's core over an explicit handle, for the operations that
// must read a handle no descriptor holds yet (a statement handle being
// acquired).
#pragma once

#include <cstdint>

#include "nds/cli/cli_backend.h"
#include "nds/framework/nds_layouts.h"

namespace nds::cli {

// Reads every diagnostic record of (`type`, `handle`) into the session's or
// the descriptor's list. Row and column numbers are read for statement
// handles only. 0, or 1016 (also into ICode).
int32_t CollectFrom(const CliBackEnd& backEnd, NDS_SES_DSC* ses, void* dsc, int32_t functionId,
                    NDS_FEEDBACK* fb, uint32_t options, SQLSMALLINT type, SQLHANDLE handle);

}  // namespace nds::cli
