/*
 * Encodes and decodes the container record value laid out in the table: a 128-byte head, then the
 * name and the location, each NUL-terminated. The encoder checks both text lengths, zeroes exactly
 * the value's bytes and writes fields little-endian, except the big-endian container number. The
 * decoder bounds the size, recomputes the length from the stored text lengths and needs the record
 * length, value size, location offset and both NULs to agree. Only then does it fill the record,
 * whose digest and texts point into the caller's value.
 */
#include "mds/directory/container_record.h"

#include <cstring>

#include "spi/byte_order.h"

namespace mds::directory {
namespace {

// Value of a container record; numbers in host order except the container
// number, which is key-ordered (most significant byte first):
//
// | Offset | Width | Field                                                 |
// |--------|-------|-------------------------------------------------------|
// | 0      | 2     | version, 1                                            |
// | 2      | 2     | 0                                                     |
// | 4      | 2     | container number, big-endian                          |
// | 6      | 4     | 0                                                     |
// | 10     | 1     | record type, 20                                       |
// | 11     | 1     | 0                                                     |
// | 12     | 2     | record length, 128 + n + 1 + l + 1                    |
// | 14     | 2     | location length l                                     |
// | 16     | 8     | create time                                           |
// | 24     | 4     | options                                               |
// | 28     | 32    | SHA-256 of the name                                   |
// | 60     | 64    | 0                                                     |
// | 124    | 2     | name length n                                         |
// | 126    | 2     | location offset, 128 + n + 1                          |
// | 128    | n + 1 | name, NUL                                             |
// | 129+n  | l + 1 | location, NUL                                         |
constexpr std::size_t kVersion = 0;
// Byte offsets of the head fields, as in the table above.
constexpr std::size_t kNumber = 4;
constexpr std::size_t kRecordType = 10;
constexpr std::size_t kRecordLength = 12;
constexpr std::size_t kLocationLength = 14;
constexpr std::size_t kCreateTime = 16;
constexpr std::size_t kOptions = 24;
constexpr std::size_t kDigest = 28;
constexpr std::size_t kNameLength = 124;
constexpr std::size_t kLocationOffset = 126;
constexpr std::size_t kName = kContainerValueHead;
constexpr uint16_t kRecordVersion = 1;

// The largest value is 128 + 385 + 258 = 771 bytes, within the 776-byte buffer.
static_assert(ContainerValueLength(kContainerNameMax, kContainerLocationMax) <= kContainerValueMax);

}  // namespace

std::size_t EncodeContainerValue(const ContainerRecord& record,
                                 std::span<uint8_t, kContainerValueMax> out) {
  const std::size_t n = record.name.size();
  const std::size_t l = record.location.size();
  // Both texts must be present and within their maxima; on refusal `out` is untouched.
  if (n == 0 || n > kContainerNameMax || l == 0 || l > kContainerLocationMax) return 0;
  const std::size_t length = ContainerValueLength(n, l);
  uint8_t* v = out.data();
  // Only `length` bytes are cleared; the reserved fields and both terminating NULs come from this.
  std::memset(v, 0, length);
  spi::PutLE16(v + kVersion, kRecordVersion);
  // The one big-endian field, so 258 is stored as 01 02.
  spi::PutBE16(v + kNumber, record.number);
  v[kRecordType] = kContainerRecordType;
  spi::PutLE16(v + kRecordLength, static_cast<uint16_t>(length));
  spi::PutLE16(v + kLocationLength, static_cast<uint16_t>(l));
  // The cast keeps a negative time's bits, and the decoder casts back, so -5 round-trips.
  spi::PutLE64(v + kCreateTime, static_cast<uint64_t>(record.createTime));
  spi::PutLE32(v + kOptions, record.options);
  // Without a digest the 32 bytes stay zero.
  if (record.digest != nullptr) std::memcpy(v + kDigest, record.digest, 32);
  spi::PutLE16(v + kNameLength, static_cast<uint16_t>(n));
  // For the name "Sales" the location starts at 128 + 5 + 1 = 134.
  spi::PutLE16(v + kLocationOffset, static_cast<uint16_t>(kName + n + 1));
  std::memcpy(v + kName, record.name.data(), n);
  std::memcpy(v + kName + n + 1, record.location.data(), l);
  return length;
}

bool DecodeContainerValue(std::span<const uint8_t> value, ContainerRecord* record) {
  const uint8_t* v = value.data();
  // The smallest valid value, a 1-byte name and location, is 132 bytes, so the head fields read
  // below are always inside `value`.
  if (value.size() < ContainerValueLength(1, 1) || value.size() > kContainerValueMax) return false;
  const std::size_t n = spi::GetLE16(v + kNameLength);
  const std::size_t l = spi::GetLE16(v + kLocationLength);
  if (n == 0 || n > kContainerNameMax || l == 0 || l > kContainerLocationMax) return false;
  const std::size_t length = ContainerValueLength(n, l);
  // The size check is tested before the two NUL reads, and `||` stops at the first failure, so
  // v[kName + n] and v[length - 1] are read only when they lie inside `value`.
  if (spi::GetLE16(v + kRecordLength) != length || value.size() != length ||
      spi::GetLE16(v + kLocationOffset) != kName + n + 1 || v[kName + n] != 0 ||
      v[length - 1] != 0) {
    return false;
  }
  record->number = spi::GetBE16(v + kNumber);
  record->createTime = static_cast<int64_t>(spi::GetLE64(v + kCreateTime));
  record->options = spi::GetLE32(v + kOptions);
  // The digest and texts point into `value` and stay valid only while the caller's buffer does.
  record->digest = v + kDigest;
  record->name = {reinterpret_cast<const char*>(v + kName), n};
  record->location = {reinterpret_cast<const char*>(v + kName + n + 1), l};
  return true;
}

}  // namespace mds::directory
