// Whether a fetched DATETIME or SMALLDATETIME names a moment SQL Server's
// type holds. Other drivers hand any 8 or 4 bytes over (a binary value, a
// text of that length), so the fetch fix-up checks them as it checks
// numbers: a DATETIME lies from 1753-01-01 to 9999-12-31 at fewer ticks
// (1/300 s) than a day has, a SMALLDATETIME at fewer minutes than a day
// has (its 16-bit days, from 1900-01-01 to 2079-06-06, take any value).
#pragma once

#include <cstdint>

namespace nds::sqlserver {

// `image`: the store's bytes of a value of ADT 62 (days since 1900-01-01
// and ticks, signed and unsigned 32 bits) or 63 (days and minutes,
// unsigned 16 bits), in the host's order. Other ADTs are in range.
bool DateInRange(uint8_t adt, const uint8_t* image);

}  // namespace nds::sqlserver
