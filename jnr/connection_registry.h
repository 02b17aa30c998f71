// Which blocks hang under which: the connection blocks of each attachment
// block and the command blocks of each connection block. The driver's
// terminate ends every session of an attachment and its disconnect every
// descriptor of a session, so the end of a parent must end the bridge's
// blocks under it too, or they would hold handles and tokens of freed
// driver memory. Any thread; one lock of this library, never held across
// a driver call.
#pragma once

#include <cstdint>
#include <vector>

#include "jnr/blocks.h"

namespace jnr {

// `block` of token class `tokClass` under `parent`.
void ListChild(void* block, int32_t tokClass, void* parent);
void UnlistChild(void* block);
std::vector<void*> ChildrenOf(const void* parent, int32_t tokClass);

inline void ListConnection(JNR_CON_HDL* con) { ListChild(con, SPI_TOKCLS_NCON, con->attachment); }
inline void UnlistConnection(JNR_CON_HDL* con) { UnlistChild(con); }
std::vector<JNR_CON_HDL*> ConnectionsOf(const JNR_ATT_HDL* att);

}  // namespace jnr
