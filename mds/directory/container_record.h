// The container record DIR_CTNDEF of dc00.mds: its key and its value, one
// encoder and one decoder.
//
// Called by the container record operations (load, read, write) and by
// container administration, which builds keys from names. Pure functions on
// caller buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace mds::directory {

constexpr std::size_t kContainerNameMax = 384;
constexpr std::size_t kContainerKeyMax = 386;      // dc00.mds key length
constexpr std::size_t kContainerLocationMax = 257;
constexpr std::size_t kContainerValueHead = 128;
constexpr std::size_t kContainerValueMax = 776;
constexpr uint8_t kContainerRecordType = 20;

// Option bit: the container holds table sets.
constexpr uint32_t kContainerHasTableSets = 0x100;

// A container record's fields. The texts are views (into the decoded value,
// or into whatever the encoder's caller holds); `digest` points at 32 bytes.
struct ContainerRecord {
  uint16_t number = 0;        // 1..8192
  int64_t createTime = 0;     // seconds since 1970
  uint32_t options = 0;
  const uint8_t* digest = nullptr;  // SHA-256 of the name bytes
  std::string_view name;      // 1..384 bytes
  std::string_view location;  // 1..257 bytes, ending in '/'
};

// The stored value's length for names of these lengths.
constexpr std::size_t ContainerValueLength(std::size_t nameLength, std::size_t locationLength) {
  return kContainerValueHead + nameLength + 1 + locationLength + 1;
}

// The key is the name's bytes as they stand.
inline std::span<const uint8_t> ContainerKey(std::string_view name) {
  return {reinterpret_cast<const uint8_t*>(name.data()), name.size()};
}

// Writes the value into `out` and returns its length; 0 (nothing written)
// when a text length is out of its range.
std::size_t EncodeContainerValue(const ContainerRecord& record,
                                 std::span<uint8_t, kContainerValueMax> out);

// Reads a value of `value.size()` bytes; false for a short or inconsistent
// one (lengths, offsets, terminating NULs). The record's texts view `value`.
bool DecodeContainerValue(std::span<const uint8_t> value, ContainerRecord* record);

}  // namespace mds::directory
