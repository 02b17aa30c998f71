// Binds at execute: each bind's value read from the caller's buffer or
// pulled through its in-callback and handed to the core, and after the
// execute the values a RETURNING ... INTO gave, each LOB column as a
// locator on its row and column (the core runs the clause as
// "RETURNING rowid, <columns>").
#pragma once

#include <string>
#include <string_view>

#include "nds/standin/core/diagnostics.h"
#include "nds/standin/oci/ocs_handles.h"

namespace nds::standin::oci {

// Splits a trailing "RETURNING <columns> INTO <markers>" off `text` into
// `returning`; `core_text` is the text the core runs.
void ReadReturning(std::string_view text, Returning& returning, std::string& core_text);

// Hands every input bind's value to the core's statement.
sword ApplyBinds(OcsStatement& statement, DiagList& records);

// Gives the returned row's values to the RETURNING binds.
sword DeliverReturned(OcsStatement& statement, DiagList& records);

// How a value of external type `type` is fetched into a buffer of `size`
// bytes (defines and RETURNING binds); false for a type this client does
// not fetch that way.
bool FetchTargetOf(ub2 type, sb4 size, FetchTarget& target);

}  // namespace nds::standin::oci
