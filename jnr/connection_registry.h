// Which connection blocks each attachment block has: the driver's
// terminate ends every session of the attachment, so the attachment's end
// must end the bridge's connection blocks with them, or their handles
// would point at freed sessions. Any thread; one lock of this library,
// never held across a driver call.
#pragma once

#include <vector>

#include "jnr/blocks.h"

namespace jnr {

void ListConnection(JNR_CON_HDL* con);
void UnlistConnection(JNR_CON_HDL* con);
std::vector<JNR_CON_HDL*> ConnectionsOf(const JNR_ATT_HDL* att);

}  // namespace jnr
