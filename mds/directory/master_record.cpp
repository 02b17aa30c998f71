#include "mds/directory/master_record.h"

#include <cstring>

#include "spi/byte_order.h"

namespace mds::directory {
namespace {

// Key, at most 322 bytes:
//
// | Offset      | Width          | Field                                  |
// |-------------|----------------|----------------------------------------|
// | 0           | 1              | data-source code                       |
// | 1           | 1              | 0                                      |
// | 2           | 5 x ceil(s/4)  | schema name, group-encoded             |
// | 2 + that    | 5 x ceil(t/4)  | table name, group-encoded              |
//
// Group encoding: the bytes in groups of four, 0xFF before every group but
// the first, the last group zero-filled to four bytes and followed by the
// count of name bytes in it (1 to 4). A name thus sorts before every longer
// name that begins with it.
constexpr uint8_t kGroupContinues = 0xFF;

uint8_t* PutGroups(uint8_t* p, std::string_view name) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(name.data());
  std::size_t left = name.size();
  for (bool first = true;; first = false) {
    if (!first) *p++ = kGroupContinues;
    const std::size_t take = left < 4 ? left : 4;
    std::memcpy(p, bytes, take);
    std::memset(p + take, 0, 4 - take);
    p += 4;
    bytes += take;
    left -= take;
    if (left == 0) {
      *p++ = static_cast<uint8_t>(take);
      return p;
    }
  }
}

// Reads one group-encoded name from `key` at `*at` into `name`; false when
// it is malformed or runs past the key or past 128 bytes.
bool GetGroups(std::span<const uint8_t> key, std::size_t* at, char* name, uint8_t* length) {
  std::size_t pos = *at;
  std::size_t got = 0;
  for (;;) {
    if (key.size() - pos < 5 || got + 4 > kMasterNameMax) return false;
    const uint8_t* group = key.data() + pos;
    const uint8_t marker = group[4];
    pos += 5;
    if (marker == kGroupContinues) {
      std::memcpy(name + got, group, 4);
      got += 4;
      continue;
    }
    if (marker < 1 || marker > 4) return false;
    for (std::size_t i = marker; i < 4; ++i) {
      if (group[i] != 0) return false;
    }
    std::memcpy(name + got, group, marker);
    *length = static_cast<uint8_t>(got + marker);
    *at = pos;
    return true;
  }
}

// Value, at most 888 bytes, numbers in host order:
//
// | Offset | Width | Field                                                 |
// |--------|-------|-------------------------------------------------------|
// | 0      | 2     | version, 1                                            |
// | 2      | 2     | 0                                                     |
// | 4      | 2     | record length, 628 + s + 1 + t + 1                    |
// | 6      | 1     | version count                                         |
// | 7      | 1     | data-source code                                      |
// | 8      | 8     | create time                                           |
// | 16     | 32    | SHA-256 of the stored key                             |
// | 48     | 512   | 256 16-bit table numbers, slot v for version v        |
// | 560    | 1     | schema length s                                       |
// | 561    | 1     | table length t                                        |
// | 562    | 64    | 0                                                     |
// | 626    | 2     | table-name offset, 628 + s + 1                        |
// | 628    | s + 1 | schema name, NUL                                      |
// | 629+s  | t + 1 | table name, NUL                                       |
constexpr std::size_t kVersion = 0;
constexpr std::size_t kRecordLength = 4;
constexpr std::size_t kVersionCount = 6;
constexpr std::size_t kDsCode = 7;
constexpr std::size_t kCreateTime = 8;
constexpr std::size_t kDigest = 16;
constexpr std::size_t kTableNumbers = 48;
constexpr std::size_t kSchemaLength = 560;
constexpr std::size_t kTableLength = 561;
constexpr std::size_t kTableOffset = 626;
constexpr std::size_t kSchema = kMasterValueHead;
constexpr uint16_t kRecordVersion = 1;

static_assert(kTableNumbers + 2 * kMasterVersionSlots == kSchemaLength);
static_assert(MasterValueLength(kMasterNameMax, kMasterNameMax) == 886);
static_assert(kMasterKeyMax == 322);

bool NameFits(std::string_view name) { return !name.empty() && name.size() <= kMasterNameMax; }

}  // namespace

std::size_t EncodeMasterKey(uint8_t dsCode, std::string_view schema, std::string_view table,
                            std::span<uint8_t, kMasterKeyMax> out) {
  if (!NameFits(schema) || !NameFits(table)) return 0;
  uint8_t* p = out.data();
  p[0] = dsCode;
  p[1] = 0;
  p = PutGroups(p + 2, schema);
  p = PutGroups(p, table);
  return static_cast<std::size_t>(p - out.data());
}

bool DecodeMasterKey(std::span<const uint8_t> key, MasterKey* out) {
  if (key.size() < 2 + 5 + 5 || key.size() > kMasterKeyMax || key[1] != 0) return false;
  std::size_t at = 2;
  if (!GetGroups(key, &at, out->schema.data(), &out->schemaLength) ||
      !GetGroups(key, &at, out->table.data(), &out->tableLength) || at != key.size()) {
    return false;
  }
  out->dsCode = key[0];
  return true;
}

std::size_t EncodeMasterValue(const MasterRecord& record, std::span<uint8_t, kMasterValueMax> out) {
  if (!NameFits(record.schema) || !NameFits(record.table)) return 0;
  const std::size_t s = record.schema.size();
  const std::size_t t = record.table.size();
  const std::size_t length = MasterValueLength(s, t);
  uint8_t* v = out.data();
  std::memset(v, 0, length);
  spi::PutLE16(v + kVersion, kRecordVersion);
  spi::PutLE16(v + kRecordLength, static_cast<uint16_t>(length));
  v[kVersionCount] = record.versionCount;
  v[kDsCode] = record.dsCode;
  spi::PutLE64(v + kCreateTime, static_cast<uint64_t>(record.createTime));
  if (record.digest != nullptr) std::memcpy(v + kDigest, record.digest, 32);
  for (std::size_t i = 0; i < kMasterVersionSlots; ++i) {
    spi::PutLE16(v + kTableNumbers + 2 * i, record.tableNumbers[i]);
  }
  v[kSchemaLength] = static_cast<uint8_t>(s);
  v[kTableLength] = static_cast<uint8_t>(t);
  spi::PutLE16(v + kTableOffset, static_cast<uint16_t>(kSchema + s + 1));
  std::memcpy(v + kSchema, record.schema.data(), s);
  std::memcpy(v + kSchema + s + 1, record.table.data(), t);
  return length;
}

bool DecodeMasterValue(std::span<const uint8_t> value, MasterRecord* record) {
  const uint8_t* v = value.data();
  if (value.size() < MasterValueLength(1, 1) || value.size() > kMasterValueMax) return false;
  const std::size_t s = v[kSchemaLength];
  const std::size_t t = v[kTableLength];
  if (s == 0 || s > kMasterNameMax || t == 0 || t > kMasterNameMax) return false;
  const std::size_t length = MasterValueLength(s, t);
  if (spi::GetLE16(v + kRecordLength) != length || value.size() != length ||
      spi::GetLE16(v + kTableOffset) != kSchema + s + 1 || v[kSchema + s] != 0 ||
      v[length - 1] != 0) {
    return false;
  }
  record->versionCount = v[kVersionCount];
  record->dsCode = v[kDsCode];
  record->createTime = static_cast<int64_t>(spi::GetLE64(v + kCreateTime));
  record->digest = v + kDigest;
  for (std::size_t i = 0; i < kMasterVersionSlots; ++i) {
    record->tableNumbers[i] = spi::GetLE16(v + kTableNumbers + 2 * i);
  }
  record->schema = {reinterpret_cast<const char*>(v + kSchema), s};
  record->table = {reinterpret_cast<const char*>(v + kSchema + s + 1), t};
  return true;
}

}  // namespace mds::directory
