// TEXT and IMAGE values through I/O descriptors: ct_data_info describes a
// fetched value or names the one a CS_SEND_DATA_CMD replaces, and
// ct_send_data sends its pieces into a side LOB of the connection, which
// lands in the row at ct_send.
#pragma once

#include "nds/standin/core/diagnostics.h"
#include "nds/standin/ct/ct_handles.h"

namespace nds::standin::ct {

// ct_command with CS_SEND_DATA_CMD: drops what an earlier one collected.
void StartSendData(CtCommand& command);
// At ct_send: the pieces must make the promised length; lands them.
Outcome LandSendData(CtCommand& command, DiagList& out);
// A cancel or drop: the pieces go.
void DropSendData(CtCommand& command);

}  // namespace nds::standin::ct
