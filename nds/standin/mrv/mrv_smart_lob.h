// Smart LOBs of the Morvane stand-in: the 72-byte locator's contents and
// the LOBs a fetch or a statement makes from and into them.
//
// A locator names one of its connection's core LOBs (lob_store.h): a side
// LOB that lo_create made and lo_write filled, or a copy of a fetched
// column's value. Used inside a ConnectionCall only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "nds/standin/core/connection.h"
#include "nds/standin/core/diagnostics.h"
#include "nds/standin/mrv/mrvc.h"

namespace nds::standin::mrv {

// Fills `locator` for the core LOB `id` of `connection`.
void PutSmartLocator(const Connection& connection, uint32_t id, mrvc_smart_locator& locator);
// The core LOB a locator names on `connection`; false with the client's
// record when it names none there.
bool SmartLocatorId(const Connection& connection, const mrvc_smart_locator& locator, uint32_t& id,
                    DiagList& out);

// A new core LOB holding `bytes` (a fetched value), its locator filled.
Outcome MakeSmartLob(Connection& connection, std::string_view bytes, mrvc_smart_locator& locator,
                     uint32_t& id, DiagList& out);

}  // namespace nds::standin::mrv
