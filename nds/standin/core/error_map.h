// Turns a SQLite failure into the client's records through the client's
// own mapping table (ClientProfile::error_map): the extended result code
// first, then its primary code, then the client's answer for a failure it
// has no code for. SQLite's own text becomes the detail of the first record.
#pragma once

#include <string_view>

#include "nds/standin/core/client_profile.h"
#include "nds/standin/core/diagnostics.h"

namespace nds::standin {

const ErrorMapEntry* FindMapping(const ClientProfile& profile, int extended_code,
                                 std::string_view sqlite_message);

void AddSqliteFailure(const ClientProfile& profile, int extended_code,
                      std::string_view sqlite_message, DiagList& list);

}  // namespace nds::standin
