// How each kind of block under a connection ends when the driver has ended
// its session (jnr/child_blocks.h): its pin lowered, refHdl 0, off the
// connection's list, token released, reference deleted, freed. The caller
// holds the connection's busy word, so no native is inside the block.
#pragma once

#include "jnr/blocks.h"

namespace jnr {

void EndDataBlock(JNR_QRY_HDL* block) noexcept;  // a query or a statement
void EndProcedureBlock(JNR_PRC_HDL* block) noexcept;

}  // namespace jnr
