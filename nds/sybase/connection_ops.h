// The Sybase back end's connection routines beside the contract's
// operations.
#pragma once

#include <cstdint>

#include "nds/framework/nds_layouts.h"

extern "C" {

// Sets the connection's options in order (text size, ANSI nulls, no
// arithmetic abort, chained transactions, cursors closed at a
// transaction's end, quoted identifiers, long strings refused, truncation
// ignored, ANSI binds); the first refusal answers 1005 with "Text Size"
// (the first step) or "Set Options".
int32_t EdsSyb_ConOptions(NDS_SES_DSC* ses, NDS_FEEDBACK* fb);

}  // extern "C"
