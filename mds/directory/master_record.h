// The table master record DIR_TBLMST of dm00.mds: its group-encoded key and
// its value, each with one encoder and one decoder.
//
// Called by the master record operations (load, read, write) and by the
// table administration, which builds the key from a table reference. Pure
// functions on caller buffers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace mds::directory {

constexpr std::size_t kMasterNameMax = 128;  // schema and table names
// Data-source code, a zero byte, then both names group-encoded.
constexpr std::size_t kMasterKeyMax = 2 + 2 * (5 * (kMasterNameMax / 4));  // 322
constexpr std::size_t kMasterKeyBuffer = 324;  // dm00.mds key length
constexpr std::size_t kMasterValueHead = 628;
constexpr std::size_t kMasterValueMax = 888;
constexpr std::size_t kMasterVersionSlots = 256;  // slot v: table number of version v

// The encoded length of a name of `length` bytes: five bytes per group of
// four.
constexpr std::size_t GroupEncodedLength(std::size_t length) { return 5 * ((length + 3) / 4); }

// Writes the key for (data-source code, schema, table) into `out` and
// returns its length; 0 when a name is empty or longer than 128 bytes.
std::size_t EncodeMasterKey(uint8_t dsCode, std::string_view schema, std::string_view table,
                            std::span<uint8_t, kMasterKeyMax> out);

// A decoded key; the names are copied out, since the stored groups are not
// contiguous.
struct MasterKey {
  uint8_t dsCode = 0;
  uint8_t schemaLength = 0;
  uint8_t tableLength = 0;
  std::array<char, kMasterNameMax> schema{};
  std::array<char, kMasterNameMax> table{};
  std::string_view Schema() const { return {schema.data(), schemaLength}; }
  std::string_view Table() const { return {table.data(), tableLength}; }
};

// False for a key that is not exactly two well-formed group encodings after
// its two leading bytes.
bool DecodeMasterKey(std::span<const uint8_t> key, MasterKey* out);

// A master record's fields. The texts are views; `digest` points at 32
// bytes (SHA-256 of the stored key).
struct MasterRecord {
  uint8_t versionCount = 0;
  uint8_t dsCode = 0;
  int64_t createTime = 0;
  const uint8_t* digest = nullptr;
  std::array<uint16_t, kMasterVersionSlots> tableNumbers{};
  std::string_view schema;  // 1..128 bytes
  std::string_view table;   // 1..128 bytes
};

constexpr std::size_t MasterValueLength(std::size_t schemaLength, std::size_t tableLength) {
  return kMasterValueHead + schemaLength + 1 + tableLength + 1;
}

// Writes the value into `out` and returns its length; 0 (nothing written)
// when a name is empty or longer than 128 bytes.
std::size_t EncodeMasterValue(const MasterRecord& record, std::span<uint8_t, kMasterValueMax> out);

// Reads a value of `value.size()` bytes; false for a short or inconsistent
// one. The record's texts view `value`.
bool DecodeMasterValue(std::span<const uint8_t> value, MasterRecord* record);

}  // namespace mds::directory
