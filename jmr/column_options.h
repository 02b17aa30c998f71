// The bits of a column's flag word that the store owns: where and how the
// value lies in the row (null bit, signed BIGINT, time zone, LOB kind,
// national width, special, varying, LOB, key, index, padding, category
// 16, and the class bits). The accessors, the row encoder and the key
// builder read them, so Java may set every other bit of the word but
// never change one of these.
#pragma once

#include <cstdint>

namespace jmr {

constexpr uint32_t kStoreOwnedBits = 0x1 | 0x2 | 0x20 | 0x40 | 0x80 | 0x400 | 0x800 | 0x1000 |
                                     0x2000 | 0x4000 | 0x8000 | 0x100000 | 0x800000 | 0x1000000 |
                                     0x2000000 | 0x4000000;

constexpr char kOwnedBitsText[] = "JMR - Column options: a store-owned bit cannot change";

constexpr bool ChangesOwnedBits(uint32_t current, uint32_t wanted) {
  return ((current ^ wanted) & kStoreOwnedBits) != 0;
}

}  // namespace jmr
