// The table definition record DIR_TBLDEF of dv00.mds and the keys of every
// record of a definition: one encoder and one decoder for the 400-byte
// value, and the key builders.
//
// All records of one definition share the table number (most significant
// byte first) in their first two key bytes; the third byte orders them:
// the definition, the columns by position, the key, the indexes by number.
// Called by the definition record operations; pure functions on caller
// buffers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "mds/directory/definition_block.h"

namespace mds::directory {

using DefinitionKey = std::array<uint8_t, kDefinitionKeyLength>;

constexpr std::size_t kDefinitionValueLength = 400;
constexpr uint8_t kRecordKindDefinition = 11;
constexpr uint8_t kRecordKindColumn = 12;
constexpr uint8_t kRecordKindKey = 13;
constexpr uint8_t kRecordKindIndex = 14;

// [table][11][0][0]'T'
constexpr DefinitionKey MakeDefinitionKey(uint16_t table) {
  return {static_cast<uint8_t>(table >> 8), static_cast<uint8_t>(table), kRecordKindDefinition, 0,
          0, 'T'};
}
// [table][12][position, most significant byte first]'C', position 1..1024
constexpr DefinitionKey MakeColumnKey(uint16_t table, uint16_t position) {
  return {static_cast<uint8_t>(table >> 8), static_cast<uint8_t>(table), kRecordKindColumn,
          static_cast<uint8_t>(position >> 8), static_cast<uint8_t>(position), 'C'};
}
// [table][13][0][1]'K'
constexpr DefinitionKey MakeKeyKey(uint16_t table) {
  return {static_cast<uint8_t>(table >> 8), static_cast<uint8_t>(table), kRecordKindKey, 0, 1, 'K'};
}
// [table][14][0][number]'I', number 1..16
constexpr DefinitionKey MakeIndexKey(uint16_t table, uint8_t number) {
  return {static_cast<uint8_t>(table >> 8), static_cast<uint8_t>(table), kRecordKindIndex, 0,
          number, 'I'};
}

// Writes the 400-byte value of the definition of `key`.
void EncodeDefinitionValue(const uint8_t* key, const DIR_TBLDEF_FIELDS& fields,
                           std::span<uint8_t, kDefinitionValueLength> out);

// Reads a value; false unless it is 400 bytes with record length 400. The
// key copy goes to `key`. The fields are taken as stored: the reader checks
// them against the part records.
bool DecodeDefinitionValue(std::span<const uint8_t> value, uint8_t* key, DIR_TBLDEF_FIELDS* fields);

}  // namespace mds::directory
