// The text work areas of a row-table block, sized when the row table is
// acquired: the UTF-16 area holds the longest value of any column whole
// (each byte of a value makes at most one unit) and its NUL, the text area
// the longest value and its NUL, never less than 4,002 units and 24,008
// bytes. The string accessors of the row table and of its parameter rows
// convert through them and bound every zeroing and capacity by them.
#pragma once

#include <cstdint>

#include "jmr/shared/bridge_blocks.h"

namespace jmr {

constexpr int32_t kMinUtf16WorkUnits = 4002;
constexpr int32_t kMinTextWorkBytes = 24008;

struct WorkAreaSizes {
  int32_t utf16Units;
  int32_t textBytes;
};

// The sizes for a row table whose longest column value is `longestValue`
// bytes.
constexpr WorkAreaSizes WorkAreaSizesFor(int32_t longestValue) {
  return {longestValue + 2 > kMinUtf16WorkUnits ? longestValue + 2 : kMinUtf16WorkUnits,
          longestValue + 4 > kMinTextWorkBytes ? longestValue + 4 : kMinTextWorkBytes};
}

// Allocates both areas of `block` for its store table; false when the heap
// has none (the block keeps what was made, for its release to free).
bool AllocateWorkAreas(JMR_RTBL_DSC* block);

// Grows the areas of `block` to hold a value of `longestValue` bytes whole
// (a parameter row's longest element, when the parameter row is built); a
// larger area is kept. False when the heap has none: both areas are as
// they were.
bool GrowWorkAreas(JMR_RTBL_DSC* block, int32_t longestValue);

}  // namespace jmr
