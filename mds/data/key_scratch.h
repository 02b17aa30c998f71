// The size of a key work area's scratch area: the most any converting
// element of its keys leaves there for the element after it.
//
// Only the UTF-16 to UTF-8 conversion of national columns needs room that
// grows with the column: up to 3 bytes per unit (a surrogate pair takes 4
// bytes for 2 units). The fixed-size conversions (floating point, decimals)
// keep their output on the key image builder's stack. The session layer
// sizes the area once from every key's elements, so no row can need more.
#pragma once

#include <cstdint>
#include <span>

#include "mds/directory/key_elem.h"

namespace mds::data {

// UTF-8 bytes that `unitBytes` bytes of UTF-16 can become.
constexpr uint32_t Utf8BytesOfUtf16(uint32_t unitBytes) { return unitBytes / 2 * 3; }

// The scratch one key's elements need.
uint32_t KeyScratchBytes(std::span<const MDS_KEY_ELEM> elements);

}  // namespace mds::data
