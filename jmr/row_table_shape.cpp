#include "jmr/row_table_shape.h"

namespace jmr {
namespace {

constexpr uint8_t kCatDateTime = 5;
constexpr uint8_t kCatInterval = 6;
constexpr uint8_t kCatLob = 15;

// The precision in the high half, the scale in the low half.
int32_t Packed(int16_t precision, int16_t scale) {
  return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(precision)) << 16) +
                              static_cast<uint32_t>(static_cast<uint16_t>(scale)));
}

}  // namespace

EncDtg EncDtgOf(uint8_t category, uint8_t adt, int16_t precision, int16_t scale,
                int16_t lobIndex) {
  EncDtg e;
  if (category != kCatDateTime && category != kCatInterval && category != kCatLob) return e;
  switch (adt) {
    case 64: case 66: case 67: case 69: case 70:  // dates and times
      e.count = 1;
      break;
    case 86: case 88: case 90:  // year-month intervals
      e.count = 3;
      e.values[2] = Packed(precision, scale);
      break;
    case 87: case 89: case 91:  // day-time intervals
      e.count = 6;
      e.values[5] = Packed(precision, scale);
      break;
    case 146: case 148: case 150:  // CLOB, NCLOB, BLOB
      e.count = 1;
      e.values[0] = lobIndex + 1;
      break;
    default:
      e.count = 4;
      break;
  }
  return e;
}

}  // namespace jmr
