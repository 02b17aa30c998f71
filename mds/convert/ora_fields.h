// The 32-bit fields of the Oracle date, time and interval forms.
//
// They are stored most significant byte first. A store whose instance marks
// a big-endian host (SPI_BOMARK_BIG) takes them as the host holds them; this
// system marks itself 0x1F, so they are byte-reversed here.
#pragma once

#include <cstdint>

#include "spi/block_ids.h"
#include "spi/byte_order.h"

namespace mds::convert {

inline uint32_t GetOraField32(const uint8_t* p, uint8_t mark) {
  return mark == SPI_BOMARK_BIG ? spi::GetLE32(p) : spi::GetBE32(p);
}

inline void PutOraField32(uint8_t* p, uint32_t v, uint8_t mark) {
  if (mark == SPI_BOMARK_BIG) {
    spi::PutLE32(p, v);
  } else {
    spi::PutBE32(p, v);
  }
}

}  // namespace mds::convert
