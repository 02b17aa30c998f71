/*
 * Serializes one table definition's fields into the fixed 400-byte directory value and reads them
 * back. Each number is written little-endian at the offset given in the table below, and the
 * 6-byte definition key is copied into bytes 4 to 9. EncodeDefinitionValue zeroes the whole output
 * first, so every gap comes out zero. DecodeDefinitionValue checks only the total size and the
 * stored record length, and returns the other fields as found. Both directions use the same offset
 * constants, so moving one constant moves the encoder and the decoder together.
 */
#include "mds/directory/definition_record.h"

#include <cstring>

#include "spi/byte_order.h"

namespace mds::directory {
namespace {

// Value of a definition record, always 400 bytes, numbers in host order:
//
// | Offset | Width | Field                                                 |
// |--------|-------|-------------------------------------------------------|
// | 0      | 2     | version, 1                                            |
// | 2      | 2     | 0                                                     |
// | 4      | 6     | key                                                   |
// | 10     | 4     | 0                                                     |
// | 14     | 2     | record length, 400                                    |
// | 16     | 8     | create time                                           |
// | 24     | 4     | table flags                                           |
// | 28     | 4     | page size of the row data files                       |
// | 32     | 4     | column area size                                      |
// | 36     | 2     | key part size, 0 without a key                        |
// | 38     | 2     | index area size                                       |
// | 40     | 2     | extRowLen                                             |
// | 42     | 2     | intRowLen                                             |
// | 44     | 2     | internal fixed length                                 |
// | 46     | 2     | column count, 1..1024                                 |
// | 48     | 2     | cntNullCol                                            |
// | 50     | 2     | cntVaryCol                                            |
// | 52     | 2     | cntLobCol                                             |
// | 54     | 2     | cntLobEds                                             |
// | 56     | 2     | cntVirtCol                                            |
// | 58     | 2     | cntSpecCol                                            |
// | 60     | 2     | cntEvdCol                                             |
// | 62     | 2     | cntMueCol                                             |
// | 64     | 8     | four further 16-bit counts                            |
// | 72     | 1     | index count, 0..16                                    |
// | 73     | 1     | prefix length                                         |
// | 74     | 1     | nullVecLen                                            |
// | 75     | 1     | data-source code                                      |
// | 76     | 1     | table version                                         |
// | 77     | 1     | 0                                                     |
// | 78     | 2     | table-set count, 0..64                                |
// | 80     | 256   | 64 table-set slots of 4 bytes                         |
// | 336    | 64    | 0                                                     |
constexpr std::size_t kVersion = 0;
// Each offset must match the table above and the width of the Put or Get call that uses it.
constexpr std::size_t kKey = 4;
constexpr std::size_t kRecordLength = 14;
constexpr std::size_t kCreateTime = 16;
constexpr std::size_t kFlags = 24;
constexpr std::size_t kPageSize = 28;
constexpr std::size_t kColumnAreaSize = 32;
constexpr std::size_t kKeyPartSize = 36;
constexpr std::size_t kIndexAreaSize = 38;
constexpr std::size_t kExtRowLen = 40;
constexpr std::size_t kIntRowLen = 42;
constexpr std::size_t kIntFixLen = 44;
constexpr std::size_t kColumnCount = 46;
constexpr std::size_t kCntNullCol = 48;
constexpr std::size_t kCntVaryCol = 50;
constexpr std::size_t kCntLobCol = 52;
constexpr std::size_t kCntLobEds = 54;
constexpr std::size_t kCntVirtCol = 56;
constexpr std::size_t kCntSpecCol = 58;
constexpr std::size_t kCntEvdCol = 60;
constexpr std::size_t kCntMueCol = 62;
constexpr std::size_t kCounts = 64;
constexpr std::size_t kIndexCount = 72;
constexpr std::size_t kPrefixLength = 73;
constexpr std::size_t kNullVecLen = 74;
constexpr std::size_t kDsCode = 75;
constexpr std::size_t kTableVersion = 76;
constexpr std::size_t kTableSetCount = 78;
constexpr std::size_t kTableSets = 80;
constexpr uint16_t kRecordVersion = 1;

// Ties the end of the table-set slots plus the trailing 64 reserved bytes to the value length, so
// resizing the slot array without moving the tail fails to compile.
static_assert(kTableSets + 4 * kMaxTableSets + 64 == kDefinitionValueLength);

}  // namespace

// `key` must point to at least kDefinitionKeyLength readable bytes; `out` has a fixed extent, so
// only a buffer of exactly 400 bytes binds.
void EncodeDefinitionValue(const uint8_t* key, const DIR_TBLDEF_FIELDS& f,
                           std::span<uint8_t, kDefinitionValueLength> out) {
  uint8_t* v = out.data();
  // Zeroing first is what makes the reserved bytes at 2, 10, 77 and 336 to 399 zero, since no
  // later line writes them.
  std::memset(v, 0, out.size());
  spi::PutLE16(v + kVersion, kRecordVersion);
  // The key is stored byte for byte and keeps its most-significant-first table number, unlike the
  // numeric fields around it.
  std::memcpy(v + kKey, key, kDefinitionKeyLength);
  spi::PutLE16(v + kRecordLength, static_cast<uint16_t>(kDefinitionValueLength));
  // The signed time is reinterpreted bit for bit, so a negative time survives the decoder's cast
  // back to int64_t.
  spi::PutLE64(v + kCreateTime, static_cast<uint64_t>(f.createTime));
  spi::PutLE32(v + kFlags, f.flags);
  spi::PutLE32(v + kPageSize, f.pageSize);
  spi::PutLE32(v + kColumnAreaSize, f.columnAreaSize);
  spi::PutLE16(v + kKeyPartSize, f.keyPartSize);
  spi::PutLE16(v + kIndexAreaSize, f.indexAreaSize);
  spi::PutLE16(v + kExtRowLen, f.extRowLen);
  spi::PutLE16(v + kIntRowLen, f.intRowLen);
  spi::PutLE16(v + kIntFixLen, f.intFixLen);
  spi::PutLE16(v + kColumnCount, f.columnCount);
  spi::PutLE16(v + kCntNullCol, f.cntNullCol);
  spi::PutLE16(v + kCntVaryCol, f.cntVaryCol);
  spi::PutLE16(v + kCntLobCol, f.cntLobCol);
  spi::PutLE16(v + kCntLobEds, f.cntLobEds);
  spi::PutLE16(v + kCntVirtCol, f.cntVirtCol);
  spi::PutLE16(v + kCntSpecCol, f.cntSpecCol);
  spi::PutLE16(v + kCntEvdCol, f.cntEvdCol);
  spi::PutLE16(v + kCntMueCol, f.cntMueCol);
  // The four further counts sit back to back at 64, 66, 68 and 70.
  for (std::size_t i = 0; i < 4; ++i) spi::PutLE16(v + kCounts + 2 * i, f.counts[i]);
  v[kIndexCount] = f.indexCount;
  v[kPrefixLength] = f.prefixLength;
  v[kNullVecLen] = f.nullVecLen;
  v[kDsCode] = f.dsCode;
  v[kTableVersion] = f.tableVersion;
  spi::PutLE16(v + kTableSetCount, f.tableSetCount);
  // Slots are copied as raw bytes with no byte-order step, so each 4-byte slot keeps whatever byte
  // order the caller built it in.
  std::memcpy(v + kTableSets, f.tableSets, sizeof f.tableSets);
}

// On failure neither `key` nor `*f` is written; on success `key` receives kDefinitionKeyLength
// bytes.
bool DecodeDefinitionValue(std::span<const uint8_t> value, uint8_t* key, DIR_TBLDEF_FIELDS* f) {
  const uint8_t* v = value.data();
  // The size test runs first, so the length read at offset 14 never happens on a span shorter than
  // 400 bytes. A 401-byte span is refused, and so is a stored length of 401 (bytes 0x91, 0x01).
  if (value.size() != kDefinitionValueLength ||
      spi::GetLE16(v + kRecordLength) != kDefinitionValueLength) {
    return false;
  }
  std::memcpy(key, v + kKey, kDefinitionKeyLength);
  *f = DIR_TBLDEF_FIELDS{};
  f->createTime = static_cast<int64_t>(spi::GetLE64(v + kCreateTime));
  f->flags = spi::GetLE32(v + kFlags);
  f->pageSize = spi::GetLE32(v + kPageSize);
  f->columnAreaSize = spi::GetLE32(v + kColumnAreaSize);
  f->keyPartSize = spi::GetLE16(v + kKeyPartSize);
  f->indexAreaSize = spi::GetLE16(v + kIndexAreaSize);
  f->extRowLen = spi::GetLE16(v + kExtRowLen);
  f->intRowLen = spi::GetLE16(v + kIntRowLen);
  f->intFixLen = spi::GetLE16(v + kIntFixLen);
  f->columnCount = spi::GetLE16(v + kColumnCount);
  f->cntNullCol = spi::GetLE16(v + kCntNullCol);
  f->cntVaryCol = spi::GetLE16(v + kCntVaryCol);
  f->cntLobCol = spi::GetLE16(v + kCntLobCol);
  f->cntLobEds = spi::GetLE16(v + kCntLobEds);
  f->cntVirtCol = spi::GetLE16(v + kCntVirtCol);
  f->cntSpecCol = spi::GetLE16(v + kCntSpecCol);
  f->cntEvdCol = spi::GetLE16(v + kCntEvdCol);
  f->cntMueCol = spi::GetLE16(v + kCntMueCol);
  for (std::size_t i = 0; i < 4; ++i) f->counts[i] = spi::GetLE16(v + kCounts + 2 * i);
  f->indexCount = v[kIndexCount];
  f->prefixLength = v[kPrefixLength];
  f->nullVecLen = v[kNullVecLen];
  f->dsCode = v[kDsCode];
  f->tableVersion = v[kTableVersion];
  f->tableSetCount = spi::GetLE16(v + kTableSetCount);
  // Mirrors the encoder's raw copy, so slots come back exactly as they were stored.
  std::memcpy(f->tableSets, v + kTableSets, sizeof f->tableSets);
  return true;
}

}  // namespace mds::directory
