// A token of this bridge turned into its block, and entered.
//
// After the token service resolves a token, the block behind it must be
// one this build made: its id word the kind's own and its build kind this
// build's. Every build and the store bridge share one token pool, and
// two builds' connection blocks may share an id word (SQL Server's and
// Sybase's), so another build's block would otherwise be served with this
// build's driver. A refused block is not touched: its busy word stays as
// it is. Any thread.
#pragma once

#include <cstdint>

#include "jmr/shared/block_gate.h"
#include "jnr/blocks.h"

namespace jnr {

enum class Resolved : uint8_t {
  kEntered,   // *block is this build's, its busy word (if any) held
  kBadToken,  // the token service refused the token (its record says why)
  kNoBlock,   // a live token without a block
  kForeign,   // another kind's or another build's block
  kBusy,      // another thread is in the block
};

// The gate's answer as a resolve's. A token the token service refused has
// its record worded (the service leaves the lines to its caller), so a
// raise can name why.
Resolved ResolvedOf(jmr::Entry e, MDS_FEEDBACK* fb);

// The id word of the blocks of token class `tokClass` in this build (the
// connection's depends on the build); 0 for a class not of this bridge.
FMTID IdWordOfClass(int32_t tokClass);

// Resolves and enters `token` of `tokClass` (SPI_TOKCLS_NATT to _NSTM) for
// a build of kind `kind`; `entered` receives what to Leave afterwards.
// `heldConnection`: a connection whose busy word the caller already holds
// (a transfer's source): a block working through it is served without
// entering it again, since the caller's hold already keeps it alive.
Resolved ResolveBlock(MDS_SPI_DSC* dsc, SPI_TOKEN token, int32_t tokClass, uint8_t kind,
                      void** block, MDS_FEEDBACK* fb, jmr::BusyWords* entered,
                      const JNR_CON_HDL* heldConnection = nullptr);

}  // namespace jnr
