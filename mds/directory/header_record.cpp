/*
 * Turns a header record into the 360-byte header image and back. Numbers are little-endian, and
 * every field sits at a fixed offset. Encoding fills in the format constants, the three sequence
 * keys and the ten file names from the directory's own tables, so only the creation settings come
 * from the record. Decoding checks only the size and the stored length field. It hands back the
 * byte-order and pointer-width marks for the caller to judge, and it does not read the version or
 * the key word.
 */
#include "mds/directory/header_record.h"

#include <cstring>

#include "mds/directory/dir_files.h"
#include "spi/byte_order.h"

namespace mds::directory {
namespace {

// Header image, 360 bytes, numbers in host order:
//
// | Offset | Width   | Field                                               |
// |--------|---------|-----------------------------------------------------|
// | 0      | 2       | version, 1                                          |
// | 2      | 2       | 0                                                   |
// | 4      | 4       | key word, 0x00010000                                |
// | 8      | 2       | key tail, 0                                         |
// | 10     | 4       | 0                                                   |
// | 14     | 2       | image length, 360                                   |
// | 16     | 8       | create time                                         |
// | 24     | 1       | mode at creation                                    |
// | 25     | 1       | format                                              |
// | 26     | 1       | option                                              |
// | 27     | 1       | encryption                                          |
// | 28     | 4       | 0                                                   |
// | 32     | 1       | byte-order mark, 0x1F                               |
// | 33     | 1       | pointer width, 32                                   |
// | 34     | 2       | 0                                                   |
// | 36     | 3 x 6   | keys of the directory sequences 1, 2, 3             |
// | 54     | 10 x 24 | the directory file names in file order, NUL-padded  |
// | 294    | 66      | 0                                                   |
constexpr std::size_t kVersion = 0;
constexpr std::size_t kKeyWord = 4;
constexpr std::size_t kImageLength = 14;
constexpr std::size_t kCreateTime = 16;
constexpr std::size_t kMode = 24;
constexpr std::size_t kFormat = 25;
constexpr std::size_t kOption = 26;
constexpr std::size_t kEncryption = 27;
constexpr std::size_t kByteOrder = 32;
constexpr std::size_t kPtrBits = 33;
constexpr std::size_t kSequenceKeys = 36;
constexpr std::size_t kFileNames = 54;
constexpr std::size_t kFileNameWidth = 24;
// This version is written on every encode and not checked by DecodeHeader.
constexpr uint16_t kRecordVersion = 1;

// These asserts tie the layout to the counts: 36 + 3 × 6 = 54, and 54 + 10 × 24 = 294. A change in
// the number of sequences, the number of files or the key length then fails the build instead of
// letting fields overlap.
static_assert(kSequenceKeys + kDirSequenceCount * kDirWordKeyLength == kFileNames);
static_assert(kFileNames + kDirFileCount * kFileNameWidth == 294);

}  // namespace

void EncodeHeader(const HeaderRecord& record, std::span<uint8_t, kHeaderLength> out) {
  uint8_t* v = out.data();
  // Clearing first leaves the reserved ranges and the NUL padding after each file name as zero
  // bytes.
  std::memset(v, 0, kHeaderLength);
  spi::PutLE16(v + kVersion, kRecordVersion);
  spi::PutLE32(v + kKeyWord, kHeaderKeyWord);
  spi::PutLE16(v + kImageLength, kHeaderLength);
  // The time is stored through an unsigned cast. DecodeHeader casts it back, so a negative time
  // comes back unchanged.
  spi::PutLE64(v + kCreateTime, static_cast<uint64_t>(record.createTime));
  v[kMode] = record.mode;
  v[kFormat] = record.frm;
  v[kOption] = record.opt;
  v[kEncryption] = record.enc;
  v[kByteOrder] = kStoredByteOrder;
  v[kPtrBits] = kStoredPtrBits;
  for (std::size_t i = 0; i < kDirSequenceCount; ++i) {
    const DirWordKey key = MakeDirWordKey(kDirSequences[i].keyWord);
    std::memcpy(v + kSequenceKeys + i * kDirWordKeyLength, key.data(), key.size());
  }
  // Each name takes a 24-byte slot at 54 + 24 × i. The third file's name starts at 102.
  for (std::size_t i = 0; i < kDirFileCount; ++i) {
    const auto name = kDirFiles[i].name;
    std::memcpy(v + kFileNames + i * kFileNameWidth, name.data(), name.size());
  }
}

bool DecodeHeader(std::span<const uint8_t> image, HeaderRecord* record) {
  if (image.size() != kHeaderLength) return false;
  const uint8_t* v = image.data();
  // The length field must read 360 as well, so an image of the right size whose field says
  // otherwise is rejected.
  if (spi::GetLE16(v + kImageLength) != kHeaderLength) return false;
  record->createTime = static_cast<int64_t>(spi::GetLE64(v + kCreateTime));
  record->mode = v[kMode];
  record->frm = v[kFormat];
  record->opt = v[kOption];
  record->enc = v[kEncryption];
  // The marks are passed through as read, and any check against 0x1F and 32 is left to the caller.
  record->byteOrder = v[kByteOrder];
  record->ptrBits = v[kPtrBits];
  return true;
}

}  // namespace mds::directory
