// The server's own check of DATETIME and INTERVAL columns: a value
// written into one must read as a literal under the column's qualifier
// ("DATETIME YEAR TO FRACTION(3)", "INTERVAL DAY(3) TO SECOND"), and is
// kept as that qualifier's literal, as the client's host values write it
// (mrv_host_values.h).
#pragma once

#include <string>
#include <string_view>

#include "nds/standin/core/type_rules.h"

namespace nds::standin::mrv {

// `declared`: the column's type in upper case.
ClientFit CheckQualifiedColumn(std::string_view declared, const StoredValue& value,
                               std::string& room);

}  // namespace nds::standin::mrv
