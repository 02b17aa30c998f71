// The column record DIR_TBLCOL of dv00.mds: one encoder and one decoder.
//
// A column entry in a definition block has the record's own layout (see
// DIR_TBLCOL), so the value is encoded from an entry and decoded into one.
// Called by the column record operations; pure functions on caller
// buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "mds/directory/definition_block.h"

namespace mds::directory {

constexpr std::size_t kColumnValueHead = sizeof(DIR_TBLCOL);  // 116
constexpr std::size_t kColumnValueMax = 376;

// The value's length for texts of these lengths (a character-set or
// collation name of length 0 is absent).
constexpr std::size_t ColumnValueLength(std::size_t name, std::size_t charset,
                                        std::size_t collation) {
  return kColumnValueHead + name + 1 + (charset != 0 ? charset + 1 : 0) +
         (collation != 0 ? collation + 1 : 0);
}
static_assert(ColumnValueLength(kPartNameMax, kColumnTextMax, kColumnTextMax) <= kColumnValueMax);

// Writes the value of `entry` under `key` into `out` and returns its
// length; 0 (nothing written) when a text length is out of its range or a
// text lies outside the entry's size.
std::size_t EncodeColumnValue(const uint8_t* key, const DIR_TBLCOL& entry,
                              std::span<uint8_t, kColumnValueMax> out);

// The bytes of the entry that a value needs (its length rounded up to 8);
// 0 for a short or inconsistent value (lengths, offsets, NULs).
std::size_t ColumnEntryBytes(std::span<const uint8_t> value);

// Fills `entry`, which has room for ColumnEntryBytes(value) > 0 bytes,
// from the value; the entry's size is that room.
void DecodeColumnValue(std::span<const uint8_t> value, DIR_TBLCOL* entry);

}  // namespace mds::directory
