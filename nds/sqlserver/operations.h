// Block ids and flag bits of the SQL Server back end's statement and query
// operations (the Eds_* entries themselves are in eds_contract.h).
#pragma once

#include <cstdint>

#include "nds/sqlserver/sqlserver_blocks.h"

namespace nds::sqlserver {

constexpr uint32_t kStmId = EdsBlockId(kEdlStm, kBackEndKind, 0x08);
constexpr uint32_t kPsmId = EdsBlockId(kEdlPsm, kBackEndKind, 0x08);
constexpr uint32_t kQryId = EdsBlockId(kEdlQry, kBackEndKind, 0x28);
static_assert(kStmId == 0x26510008 && kPsmId == 0x27510008 && kQryId == 0x29510028);

// Descriptor flags the operations set (0x40 and 0x80: exchange_areas.h).
constexpr uint32_t kDscBound = 0x200;            // statement bound; query: columns bound
constexpr uint32_t kDscKeyParmsBound = 0x400;    // key-table parameters bound
constexpr uint32_t kDscUpdatePrepared = 0x10000;
constexpr uint32_t kDscUpdateBound = 0x20000;
constexpr uint32_t kDscDeletePrepared = 0x200000;

}  // namespace nds::sqlserver
