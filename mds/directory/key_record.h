// The primary-key record DIR_TBLKEY and the index record DIR_TBLIDX of
// dv00.mds: one encoder and one decoder, shared by the two records, which
// differ only in the room for column sequence numbers.
//
// A key or index part in memory keeps the record's fields in their order
// (see DIR_TBLKEY), so the value is encoded from a part and decoded into
// one. Called by the key and index record operations; pure functions on
// caller buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "mds/directory/definition_block.h"

namespace mds::directory {

constexpr std::size_t kKeyValueMax = 2696;
constexpr std::size_t kIndexValueMax = 872;

// Writes the value of `part` under `key` into `out` and returns its
// length; 0 (nothing written) when the name or column count is out of its
// range, the segments do not fit the record, or they lie outside the
// part's size. Each segment is written by the key element encoder.
std::size_t EncodeKeyValue(const uint8_t* key, const DIR_TBLKEY& part,
                           std::span<uint8_t, kKeyValueMax> out);
std::size_t EncodeIndexValue(const uint8_t* key, const DIR_TBLIDX& part,
                             std::span<uint8_t, kIndexValueMax> out);

// The bytes of the part that a value needs; 0 for a short or inconsistent
// value (lengths, counts, segment offset, record length, a segment of no
// kind).
std::size_t KeyPartBytes(std::span<const uint8_t> value);
std::size_t IndexPartBytes(std::span<const uint8_t> value);

// Fills `part`, which has room for the bytes above (> 0), from the value;
// the part's size is that room. A part read lies in its definition's
// block: kPartOwnBlock, which the key administration stores with a key it
// built apart, is cleared.
void DecodeKeyValue(std::span<const uint8_t> value, DIR_TBLKEY* part);
void DecodeIndexValue(std::span<const uint8_t> value, DIR_TBLIDX* part);

}  // namespace mds::directory
