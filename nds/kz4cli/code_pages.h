// The code pages of a new connection: the client's and the database's,
// read from the connect's communication area, and what they decide for the
// connection (EDL_CON_DSC flags 0x2 and 0x4, its database character set).
//
// The two editions differ in one rule only, the DBCS rule that sets flag
// 0x4, kept in a constant table by driver kind: the HVM edition (kind 1)
// looks at the database's character set, the mainframe edition (kind 2) at
// the session's.
#pragma once

#include <cstdint>

#include "nds/kz4cli/kz4cli_blocks.h"

namespace nds::kz4cli {

// The family bit of the double-byte sets the DBCS rule looks for.
constexpr uint32_t kDbcsFamily = 0x10000;

enum class DbcsRule : uint8_t {
  kDatabaseSet,  // a database character set, not UTF-8, of the family
  kSessionSet,   // the session character set is of the family
};

// The rule of a driver kind (1 or 2; any other kind takes kind 1's).
DbcsRule DbcsRuleOf(uint8_t driverKind);

// Whether flag 0x4 holds under `rule`; `database` may be null.
bool DbcsHolds(DbcsRule rule, const MDS_SPI_ICSR* session, const MDS_SPI_ICSR* database,
               const MDS_SPI_ICSR* utf8);

// After a successful SQLConnect: SQLERRD 1 and 2 and the code pages into
// `con`, with flags 0x2 and 0x4 and the database character set. A failing
// communication area, or fewer than 9 message tokens, leaves them 0.
void ReadCodePages(NDS_SES_DSC* ses, EDL_CON_DSC* con);

}  // namespace nds::kz4cli
