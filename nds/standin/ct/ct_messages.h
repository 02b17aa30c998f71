// How the stand-in shows its records: each record of a call becomes a
// client or a server message (ct_profile.h says which) and goes, inside
// that call and on the caller's thread, to the callback installed for the
// connection (or, for a call with no connection, the context's client
// callback). A client callback answering CS_FAIL gives the connection up.
#pragma once

#include <span>
#include <string_view>

#include "nds/standin/core/diagnostics.h"
#include "nds/standin/ct/ct_handles.h"
#include "nds/standin/ct/cts.h"

namespace nds::standin::ct {

// The message records of one core record. Texts are cut to the record's
// buffers and always terminated.
void FillClientMessage(const DiagRecord& record, CS_CLIENTMSG& message);
void FillServerMessage(const DiagRecord& record, std::string_view server, CS_SERVERMSG& message);

void DeliverToConnection(CtConnection& connection, std::span<const DiagRecord> records);
// Client messages of a context-level call; server records have no place
// there and are dropped.
void DeliverToContext(CtContext& context, CS_CONTEXT* address,
                      std::span<const DiagRecord> records);

}  // namespace nds::standin::ct
