// Ends the blocks under a connection whose session the driver has ended
// (commands, procedures, queries, statements): pins lowered, tokens
// released, references deleted, refHdl 0, blocks freed. The caller
// holds the connection's busy word, so no native is inside any of them.
#pragma once

#include "jnr/blocks.h"

namespace jnr {

void EndChildBlocks(JNR_CON_HDL* con) noexcept;

}  // namespace jnr
