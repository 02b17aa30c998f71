/*
 * Converts a table-set record to and from its stored value. The value is a fixed 200-byte head
 * holding the key, lengths, create time, options, the file descriptor image and, for row and LOB
 * kinds, the sequence descriptor image; after it come the NUL-ended character set and directory.
 * The spi byte-order helpers write every number little-endian. The encoder checks only the text
 * lengths. The decoder checks sizes, lengths, offsets, NULs, kind and the file name's NUL, and
 * leaves the record's texts pointing into the caller's value.
 */
#include "mds/directory/table_set_record.h"

#include <cstring>

#include "spi/byte_order.h"

namespace mds::directory {
namespace {

// Stored file descriptor, the 32-bit layout of SPC_DBF:
//
// | Offset | Width | Field                                                 |
// |--------|-------|-------------------------------------------------------|
// | 0      | 1     | kind                                                  |
// | 1      | 1     | number                                                |
// | 2      | 2     | 0                                                     |
// | 4      | 2     | maximum data length                                   |
// | 6      | 2     | key length                                            |
// | 8      | 4     | file flags, 0 (the file is closed when it is written) |
// | 12     | 4     | database handle, 0                                    |
// | 16     | 4     | page size                                             |
// | 20     | 4     | 0                                                     |
// | 24     | 4     | database flags, 0                                     |
// | 28     | 4     | file mutex, 0                                         |
// | 32     | 24    | file name, NUL-padded                                 |
constexpr std::size_t kFileKind = 0;
constexpr std::size_t kFileNumber = 1;
constexpr std::size_t kFileMaxData = 4;
constexpr std::size_t kFileKeyLength = 6;
constexpr std::size_t kFilePageSize = 16;
constexpr std::size_t kFileName = 32;
// The 24-byte name ends exactly at the image's 56-byte end.
static_assert(kFileName + SPC_DBF_NAME_LEN == kFileImageLength);

// Stored sequence descriptor, the 32-bit layout of SPC_SEQ:
//
// | Offset | Width | Field                                                 |
// |--------|-------|-------------------------------------------------------|
// | 0      | 1     | type                                                  |
// | 1      | 1     | 0                                                     |
// | 2      | 2     | key length                                            |
// | 4      | 6     | key                                                   |
// | 10     | 2     | 0                                                     |
// | 12     | 4     | sequence handle, 0                                    |
// | 16     | 16    | 0                                                     |
constexpr std::size_t kSeqType = 0;
constexpr std::size_t kSeqKeyLength = 2;
constexpr std::size_t kSeqKey = 4;
// The key takes 6 bytes at offset 4, followed by 2, 4 and 16 padding bytes: 4 + 6 + 2 + 4 + 16 =
// 32.
static_assert(kSeqKey + SPC_SEQ_KEY_LEN + 2 + 4 + 16 == kSequenceImageLength);

// Value of a table-set record, at most 528 bytes, numbers in host order:
//
// | Offset  | Width | Field                                                |
// |---------|-------|------------------------------------------------------|
// | 0       | 2     | version, 1                                           |
// | 2       | 2     | 0                                                    |
// | 4       | 8     | key                                                  |
// | 12      | 2     | directory length d, 1..257                           |
// | 14      | 2     | directory offset, 200 + c + 1                        |
// | 16      | 2     | character-set length c, 1..64                        |
// | 18      | 4     | 0                                                    |
// | 22      | 2     | record length, 200 + c + 1 + d + 1                   |
// | 24      | 8     | create time                                          |
// | 32      | 4     | options, without the run-time mark 0x40000000        |
// | 36      | 2     | part count (row record), else 0                      |
// | 38      | 2     | 0                                                    |
// | 40      | 4     | reserved word 1, carried                             |
// | 44      | 4     | reserved word 2, carried                             |
// | 48      | 60    | 0                                                    |
// | 108     | 56    | file descriptor image                                |
// | 164     | 4     | 0                                                    |
// | 168     | 32    | sequence descriptor image (kinds 30, 31), else 0     |
// | 200     | c + 1 | character set, NUL                                   |
// | 201 + c | d + 1 | directory, NUL                                       |
constexpr std::size_t kVersion = 0;
constexpr std::size_t kKey = 4;
constexpr std::size_t kDirectoryLength = 12;
constexpr std::size_t kDirectoryOffset = 14;
constexpr std::size_t kCharsetLength = 16;
constexpr std::size_t kRecordLength = 22;
constexpr std::size_t kCreateTime = 24;
constexpr std::size_t kOptions = 32;
constexpr std::size_t kPartCount = 36;
constexpr std::size_t kReservedWord1 = 40;
constexpr std::size_t kReservedWord2 = 44;
constexpr std::size_t kFileImage = 108;
constexpr std::size_t kSequenceImage = 168;
constexpr std::size_t kCharset = kTableSetValueHead;
constexpr uint16_t kRecordVersion = 1;

// The sequence image, 168 + 32, ends at byte 200, where the character set begins.
static_assert(kSequenceImage + kSequenceImageLength == kTableSetValueHead);
// The largest value, 200 + 65 + 258 = 523 bytes, fits the 528-byte buffer.
static_assert(TableSetValueLength(kTableSetCharsetMax, kTableSetDirectoryMax) <= kTableSetValueMax);

// Among valid kinds this is true for 30 and 31; DecodeTableSetValue has already refused anything
// below 30 before calling it.
bool KindHasSequence(uint8_t kind) { return kind < kTableSetPrimaryKey; }

}  // namespace

void EncodeFileImage(const SPC_DBF& file, std::span<uint8_t, kFileImageLength> out) {
  uint8_t* p = out.data();
  // Zeroing the whole image keeps flags, handle, mutex and reserved words at 0 and pads the name
  // with NULs.
  std::memset(p, 0, out.size());
  p[kFileKind] = file.kind;
  p[kFileNumber] = file.number;
  spi::PutLE16(p + kFileMaxData, file.maxDataLength);
  spi::PutLE16(p + kFileKeyLength, file.keyLength);
  spi::PutLE32(p + kFilePageSize, file.pageSize);
  // At most 23 name bytes are copied, so the 24-byte field keeps at least one NUL, which
  // DecodeFileImage requires.
  const std::size_t name = strnlen(file.fileName, SPC_DBF_NAME_LEN - 1);
  std::memcpy(p + kFileName, file.fileName, name);
}

bool DecodeFileImage(std::span<const uint8_t, kFileImageLength> image, SPC_DBF* file) {
  const uint8_t* p = image.data();
  // A name field with no NUL in all 24 bytes is refused before the descriptor is touched.
  if (std::memchr(p + kFileName, 0, SPC_DBF_NAME_LEN) == nullptr) return false;
  *file = SPC_DBF{};
  file->kind = p[kFileKind];
  file->number = p[kFileNumber];
  file->maxDataLength = spi::GetLE16(p + kFileMaxData);
  file->keyLength = spi::GetLE16(p + kFileKeyLength);
  file->pageSize = spi::GetLE32(p + kFilePageSize);
  std::memcpy(file->fileName, p + kFileName, SPC_DBF_NAME_LEN);
  return true;
}

void EncodeSequenceImage(const SPC_SEQ& seq, std::span<uint8_t, kSequenceImageLength> out) {
  uint8_t* p = out.data();
  std::memset(p, 0, out.size());
  p[kSeqType] = seq.type;
  spi::PutLE16(p + kSeqKeyLength, seq.keyLength);
  // All six key bytes are copied, whatever keyLength says.
  std::memcpy(p + kSeqKey, seq.key, SPC_SEQ_KEY_LEN);
}

void DecodeSequenceImage(std::span<const uint8_t, kSequenceImageLength> image, SPC_SEQ* seq) {
  const uint8_t* p = image.data();
  *seq = SPC_SEQ{};
  seq->type = p[kSeqType];
  seq->keyLength = spi::GetLE16(p + kSeqKeyLength);
  std::memcpy(seq->key, p + kSeqKey, SPC_SEQ_KEY_LEN);
}

std::size_t EncodeTableSetValue(const TableSetRecord& record,
                                std::span<uint8_t, kTableSetValueMax> out) {
  const std::size_t c = record.charset.size();
  const std::size_t d = record.directory.size();
  // Out-of-range lengths return before any byte of out is written.
  if (c == 0 || c > kTableSetCharsetMax || d == 0 || d > kTableSetDirectoryMax) return 0;
  // For charset "UTF-8" and directory "/data/t/" this is 200 + 5 + 1 + 8 + 1 = 215, with the
  // directory at offset 206.
  const std::size_t length = TableSetValueLength(c, d);
  // Key byte 6 is the kind; it is not range-checked here.
  const uint8_t kind = record.key[6];
  uint8_t* v = out.data();
  // Only the value's own bytes are cleared, so bytes of out past length keep what they held. This
  // memset also supplies both text NULs and the all-zero sequence image for kinds 32 and 33.
  std::memset(v, 0, length);
  spi::PutLE16(v + kVersion, kRecordVersion);
  std::memcpy(v + kKey, record.key.data(), kTableSetKeyLength);
  spi::PutLE16(v + kDirectoryLength, static_cast<uint16_t>(d));
  spi::PutLE16(v + kDirectoryOffset, static_cast<uint16_t>(kCharset + c + 1));
  spi::PutLE16(v + kCharsetLength, static_cast<uint16_t>(c));
  spi::PutLE16(v + kRecordLength, static_cast<uint16_t>(length));
  spi::PutLE64(v + kCreateTime, static_cast<uint64_t>(record.createTime));
  // Stored options never carry the run-time mark: 0x40000012 is written as 0x12.
  spi::PutLE32(v + kOptions, record.options & ~kTableSetRunTimeMark);
  // Non-row records store a part count of 0, whatever the record held.
  spi::PutLE16(v + kPartCount, kind == kTableSetRow ? record.partCount : 0);
  spi::PutLE32(v + kReservedWord1, record.reservedWord1);
  spi::PutLE32(v + kReservedWord2, record.reservedWord2);
  EncodeFileImage(record.file, std::span(out).subspan<kFileImage, kFileImageLength>());
  if (KindHasSequence(kind)) {
    EncodeSequenceImage(record.sequence,
                        std::span(out).subspan<kSequenceImage, kSequenceImageLength>());
  }
  std::memcpy(v + kCharset, record.charset.data(), c);
  std::memcpy(v + kCharset + c + 1, record.directory.data(), d);
  return length;
}

bool DecodeTableSetValue(std::span<const uint8_t> value, TableSetRecord* record) {
  const uint8_t* v = value.data();
  // Below 204 bytes (both texts one byte long) the head cannot be complete, so the lengths are
  // read only after this check.
  if (value.size() < TableSetValueLength(1, 1) || value.size() > kTableSetValueMax) return false;
  const std::size_t c = spi::GetLE16(v + kCharsetLength);
  const std::size_t d = spi::GetLE16(v + kDirectoryLength);
  if (c == 0 || c > kTableSetCharsetMax || d == 0 || d > kTableSetDirectoryMax) return false;
  const std::size_t length = TableSetValueLength(c, d);
  const uint8_t kind = v[kKey + 6];
  // The stored record length, the actual size and the directory offset must all agree with c and
  // d, both texts must end in NUL, and the kind must be 30 to 33.
  if (spi::GetLE16(v + kRecordLength) != length || value.size() != length ||
      spi::GetLE16(v + kDirectoryOffset) != kCharset + c + 1 || v[kCharset + c] != 0 ||
      v[length - 1] != 0 || kind < kTableSetRow || kind > kTableSetIndex) {
    return false;
  }
  // The key is written into record before the file image is checked, so a false return can leave
  // record partly filled.
  std::memcpy(record->key.data(), v + kKey, kTableSetKeyLength);
  if (!DecodeFileImage(value.subspan<kFileImage, kFileImageLength>(), &record->file)) return false;
  // Kinds 32 and 33 get an all-zero sequence, whatever bytes lie at offset 168.
  record->sequence = SPC_SEQ{};
  if (KindHasSequence(kind)) {
    DecodeSequenceImage(value.subspan<kSequenceImage, kSequenceImageLength>(), &record->sequence);
  }
  record->createTime = static_cast<int64_t>(spi::GetLE64(v + kCreateTime));
  record->options = spi::GetLE32(v + kOptions);
  // The part count is taken as stored, with no check against the kind.
  record->partCount = spi::GetLE16(v + kPartCount);
  record->reservedWord1 = spi::GetLE32(v + kReservedWord1);
  record->reservedWord2 = spi::GetLE32(v + kReservedWord2);
  // The views point into value, so the record's texts stay valid only while that buffer lives.
  record->charset = {reinterpret_cast<const char*>(v + kCharset), c};
  record->directory = {reinterpret_cast<const char*>(v + kCharset + c + 1), d};
  return true;
}

}  // namespace mds::directory
