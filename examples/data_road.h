// The managed store's rows on the main road: a table of mixed columns with
// a primary key, an index and a LOB column filled, read, changed at the
// cursor and read again after the store was ended and opened anew, all
// through the handles' slots as the store's Java bridge calls them.
#pragma once

#include <cstdint>

// Walks the road with `rows` rows in a temporary directory that it removes
// at the end; 0 when every step succeeded and every answer was the one
// expected, else 1 after the failing step's message.
int WalkTheRows(uint32_t rows);
