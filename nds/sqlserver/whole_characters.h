// Where a character value that a driver cut to its column's length ends on
// a whole character: a cut never leaves half a UTF-16 surrogate pair or
// half a UTF-8 sequence behind in the row.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nds::sqlserver {

// The bytes of the first `length` at `units` (UTF-16LE) that end on a
// whole character: an odd last byte and a lone high surrogate at the end
// are left out.
std::size_t WholeUtf16(const uint8_t* units, std::size_t length);

// The bytes of the first `length` at `text` (UTF-8) that end on a whole
// character: a sequence that its lead byte says runs past them is left out.
std::size_t WholeUtf8(const uint8_t* text, std::size_t length);

}  // namespace nds::sqlserver
