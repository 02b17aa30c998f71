// The pure arithmetic of a row-table block: its size, the local-reference
// room its build asks for, and the encDtg array of a column. Kept apart
// from the JNI work so that it can be tested on its own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "jmr/shared/bridge_blocks.h"

namespace jmr {

// The block's fixed part followed by one LOB block per LOB column.
constexpr std::size_t RowTableBlockBytes(uint16_t lobColumns) {
  return sizeof(JMR_RTBL_DSC) + std::size_t{lobColumns} * sizeof(JMR_LOB_DSC);
}

// Local references a build may hold at once: its fixed objects, one per
// column, three per LOB column (the object and its two buffers), rounded
// up to a multiple of 16.
constexpr int32_t RowTableLocalRoom(int32_t columns, int32_t lobColumns) {
  return (19 + columns + 3 * lobColumns + 15) & ~15;
}

// The encDtg of a date-and-time (5), interval (6) or LOB (15) column: its
// element count and values. Other categories get none (count 0).
struct EncDtg {
  int32_t count = 0;
  std::array<int32_t, 6> values{};
};
EncDtg EncDtgOf(uint8_t category, uint8_t adt, int16_t precision, int16_t scale,
                int16_t lobIndex);

}  // namespace jmr
