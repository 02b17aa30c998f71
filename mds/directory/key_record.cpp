/*
 * Converts key and index parts between their in-memory form and their stored value, with one
 * template for both record kinds. Format gives each kind its column slot count, the offsets of the
 * digest, name length and name, and its largest value. A reader first calls the part-bytes check,
 * which validates the value and returns the room a part needs. Decode then fills a part of that
 * room and checks nothing again. Segments sit at an offset rounded up to 8 after the name, both in
 * the value and in the part, and the key element codec writes and reads each one.
 */
#include "mds/directory/key_record.h"

#include <cstring>

#include "mds/directory/key_elem.h"
#include "spi/byte_order.h"

namespace mds::directory {
namespace {

// Value of a primary-key record (at most 2696 bytes) and of an index record
// (at most 872 bytes), numbers in host order:
//
// | Field                   | Key offset | Index offset | Width            |
// |-------------------------|------------|--------------|------------------|
// | version, 1              | 0          | 0            | 2                |
// | 0                       | 2          | 2            | 2                |
// | key                     | 4          | 4            | 6                |
// | 0                       | 10         | 10           | 4                |
// | record length           | 14         | 14           | 2                |
// | create time             | 16         | 16           | 8                |
// | options                 | 24         | 24           | 4                |
// | page size               | 28         | 28           | 4                |
// | key length              | 32         | 32           | 2                |
// | column count            | 34         | 34           | 1                |
// | segment count s         | 35         | 35           | 1                |
// | segment offset          | 36         | 36           | 2                |
// | column sequence numbers | 38         | 38           | 128 / 32         |
// | SHA-256 of the name     | 166        | 70           | 32               |
// | 0                       | 198        | 102          | 64               |
// | name length n           | 262        | 166          | 1                |
// | name, zeros             | 263        | 167          | to the segments  |
// | segments                | seg. offset| seg. offset  | 12 x s           |
//
// Segment offset: the name's offset + n + 1, rounded up to 8. Record
// length: the segment offset + 12 x s, rounded up to 8.
constexpr std::size_t kVersion = 0;
constexpr std::size_t kKey = 4;
constexpr std::size_t kRecordLength = 14;
constexpr std::size_t kCreateTime = 16;
constexpr std::size_t kOptions = 24;
constexpr std::size_t kPageSize = 28;
constexpr std::size_t kKeyLength = 32;
constexpr std::size_t kColumnCount = 34;
constexpr std::size_t kSegmentCount = 35;
constexpr std::size_t kSegmentOffset = 36;
constexpr std::size_t kColumns = 38;
constexpr uint16_t kRecordVersion = 1;

// Specialized only for DIR_TBLKEY and DIR_TBLIDX; any other Part fails to compile.
template <typename Part>
struct Format;

template <>
struct Format<DIR_TBLKEY> {
  static constexpr std::size_t kColumnSlots = kMaxKeyColumns;
  static constexpr std::size_t kDigest = 166;
  static constexpr std::size_t kNameLength = 262;
  static constexpr std::size_t kName = 263;
  static constexpr std::size_t kValueMax = kKeyValueMax;
};

template <>
struct Format<DIR_TBLIDX> {
  static constexpr std::size_t kColumnSlots = kMaxIndexColumns;
  static constexpr std::size_t kDigest = 70;
  static constexpr std::size_t kNameLength = 166;
  static constexpr std::size_t kName = 167;
  static constexpr std::size_t kValueMax = kIndexValueMax;
};

// The digest follows the column slots directly: 38 + 2 x 64 = 166 for a key and 38 + 2 x 16 = 70
// for an index.
static_assert(Format<DIR_TBLKEY>::kDigest == kColumns + 2 * kMaxKeyColumns);
static_assert(Format<DIR_TBLIDX>::kDigest == kColumns + 2 * kMaxIndexColumns);
// With a 128-byte name the segments start at RoundUp8(263 + 128 + 1) = 392, and 392 + 12 x 192 =
// 2696; for an index, 296 + 12 x 48 = 872. This pins each maximum to 192 or 48 segments.
static_assert(PartBytes(Format<DIR_TBLKEY>::kName, kPartNameMax, 192) == kKeyValueMax);
static_assert(PartBytes(Format<DIR_TBLIDX>::kName, kPartNameMax, 48) == kIndexValueMax);

template <typename Byte>
std::span<Byte, MDS_KEY_ELEM_LEN> SegmentAt(Byte* v, std::size_t segmentOffset, std::size_t s) {
  // The fixed extent lets the span pass straight to the element codec; the caller must already
  // know the segment lies inside the buffer.
  return std::span<Byte, MDS_KEY_ELEM_LEN>(v + segmentOffset + kSegmentLength * s, MDS_KEY_ELEM_LEN);
}

template <typename Part>
std::size_t Encode(const uint8_t* key, const Part& part, uint8_t* v) {
  using F = Format<Part>;
  const std::size_t n = part.nameLength;
  const std::size_t columns = part.columnCount;
  const std::size_t segments = part.segmentCount;
  // Segment count has no bound of its own here; the length check below caps it.
  if (n == 0 || n > kPartNameMax || columns == 0 || columns > F::kColumnSlots) return 0;
  const std::size_t length = PartBytes(F::kName, n, segments);
  // Where the part holds its segments: after the struct, the name and one zero byte, rounded up to
  // 8.
  const std::size_t inPart = RoundUp8(sizeof(Part) + n + 1);
  // Both checks run before any write, so a refused part leaves `out` untouched. Example: a
  // 128-byte name with 193 segments gives 392 + 2316 = 2708 > 2696. The second check keeps the
  // segment reads below inside the part's own bytes.
  if (length > F::kValueMax || inPart + kSegmentLength * segments > part.size) return 0;
  const std::size_t segmentOffset = RoundUp8(F::kName + n + 1);
  // Zeroing the whole value first gives the reserved fields, the unused column slots, the name's
  // trailing zero and the padding before the segments their zeros.
  std::memset(v, 0, length);
  spi::PutLE16(v + kVersion, kRecordVersion);
  std::memcpy(v + kKey, key, kDefinitionKeyLength);
  spi::PutLE16(v + kRecordLength, static_cast<uint16_t>(length));
  // Cast to unsigned keeps the bit pattern, and Decode casts it back.
  spi::PutLE64(v + kCreateTime, static_cast<uint64_t>(part.createTime));
  spi::PutLE32(v + kOptions, part.options);
  spi::PutLE32(v + kPageSize, part.pageSize);
  spi::PutLE16(v + kKeyLength, part.keyLength);
  v[kColumnCount] = static_cast<uint8_t>(columns);
  v[kSegmentCount] = static_cast<uint8_t>(segments);
  spi::PutLE16(v + kSegmentOffset, static_cast<uint16_t>(segmentOffset));
  // Only the used slots are written; the others keep the zeros from the memset.
  for (std::size_t i = 0; i < columns; ++i) spi::PutLE16(v + kColumns + 2 * i, part.columns[i]);
  std::memcpy(v + F::kDigest, part.digest, sizeof part.digest);
  v[F::kNameLength] = static_cast<uint8_t>(n);
  std::memcpy(v + F::kName, part.Name().data(), n);
  // Reinterprets the part's bytes at inPart as elements; part.size was checked above to cover all
  // of them.
  const auto* elems =
      reinterpret_cast<const MDS_KEY_ELEM*>(reinterpret_cast<const uint8_t*>(&part) + inPart);
  for (std::size_t s = 0; s < segments; ++s) {
    mds::directory::EncodeKeyElem(elems[s], SegmentAt(v, segmentOffset, s));
  }
  return length;
}

template <typename Part>
std::size_t PartBytesOf(std::span<const uint8_t> value) {
  using F = Format<Part>;
  const uint8_t* v = value.data();
  // Must run before any fixed offset is read: the smallest value (one-byte name, no segments)
  // reaches past the name-length byte, and the upper bound caps the segment count.
  if (value.size() < PartBytes(F::kName, 1, 0) || value.size() > F::kValueMax) return 0;
  const std::size_t n = v[F::kNameLength];
  const std::size_t columns = v[kColumnCount];
  const std::size_t segments = v[kSegmentCount];
  if (n == 0 || n > kPartNameMax || columns == 0 || columns > F::kColumnSlots) return 0;
  const std::size_t length = PartBytes(F::kName, n, segments);
  const std::size_t segmentOffset = RoundUp8(F::kName + n + 1);
  // The stored record length, the actual size and the stored segment offset must all equal what
  // the counts give, and the byte after the name must be zero. Example: name "NAME" with 1 segment
  // gives offset RoundUp8(268) = 272 and length 288; a stored count of 2 gives 296, so it is
  // refused.
  if (spi::GetLE16(v + kRecordLength) != length || value.size() != length ||
      spi::GetLE16(v + kSegmentOffset) != segmentOffset || v[F::kName + n] != 0) {
    return 0;
  }
  // Each segment is decoded only to check its kind; the element is discarded.
  for (std::size_t s = 0; s < segments; ++s) {
    MDS_KEY_ELEM elem;
    if (!mds::directory::DecodeKeyElem(SegmentAt(v, segmentOffset, s), &elem)) return 0;
  }
  // Sized from sizeof(Part), not the value's offsets: this is the room the caller gives Decode,
  // and Decode zeroes and fills exactly that much.
  return PartBytes(sizeof(Part), n, segments);
}

template <typename Part>
void Decode(std::span<const uint8_t> value, Part* part) {
  using F = Format<Part>;
  // Precondition: `value` passed the part-bytes check above, which bounds n and segments; nothing
  // here reads the counts against the size again.
  const uint8_t* v = value.data();
  const std::size_t n = v[F::kNameLength];
  const std::size_t segments = v[kSegmentCount];
  const std::size_t size = PartBytes(sizeof(Part), n, segments);
  const std::size_t inPart = RoundUp8(sizeof(Part) + n + 1);
  // Zeroes exactly the room computed, so padding, unused column slots and the name's trailing zero
  // end up zero; a round trip can then be compared byte for byte.
  std::memset(static_cast<void*>(part), 0, size);
  std::memcpy(part->key, v + kKey, kDefinitionKeyLength);
  part->size = static_cast<uint16_t>(size);
  part->createTime = static_cast<int64_t>(spi::GetLE64(v + kCreateTime));
  part->options = spi::GetLE32(v + kOptions) & ~kPartOwnBlock;
  part->pageSize = spi::GetLE32(v + kPageSize);
  part->keyLength = spi::GetLE16(v + kKeyLength);
  part->columnCount = v[kColumnCount];
  part->segmentCount = static_cast<uint8_t>(segments);
  // The part's segment offset counts from the part's start, so it differs from the value's offset,
  // which counts from F::kName.
  part->segmentOffset = static_cast<uint16_t>(inPart);
  for (std::size_t i = 0; i < part->columnCount; ++i) {
    part->columns[i] = spi::GetLE16(v + kColumns + 2 * i);
  }
  std::memcpy(part->digest, v + F::kDigest, sizeof part->digest);
  part->nameLength = static_cast<uint8_t>(n);
  uint8_t* bytes = reinterpret_cast<uint8_t*>(part);
  std::memcpy(bytes + sizeof(Part), v + F::kName, n);
  auto* elems = reinterpret_cast<MDS_KEY_ELEM*>(bytes + inPart);
  for (std::size_t s = 0; s < segments; ++s) {
    // Reads at the stored offset, which the check above proved equal to the recomputed one. The
    // result is ignored because each kind was already checked, and the decoder leaves the reserved
    // fields 0.
    mds::directory::DecodeKeyElem(SegmentAt(v, spi::GetLE16(v + kSegmentOffset), s), &elems[s]);
  }
}

}  // namespace

// The fixed-extent spans give room for the largest value, since Encode writes `length` bytes and
// refuses any length above kValueMax.
std::size_t EncodeKeyValue(const uint8_t* key, const DIR_TBLKEY& part,
                           std::span<uint8_t, kKeyValueMax> out) {
  return Encode(key, part, out.data());
}
std::size_t EncodeIndexValue(const uint8_t* key, const DIR_TBLIDX& part,
                             std::span<uint8_t, kIndexValueMax> out) {
  return Encode(key, part, out.data());
}
// Call before the matching Decode; a nonzero result is both the validation and the room the part
// needs.
std::size_t KeyPartBytes(std::span<const uint8_t> value) { return PartBytesOf<DIR_TBLKEY>(value); }
std::size_t IndexPartBytes(std::span<const uint8_t> value) {
  return PartBytesOf<DIR_TBLIDX>(value);
}
void DecodeKeyValue(std::span<const uint8_t> value, DIR_TBLKEY* part) { Decode(value, part); }
void DecodeIndexValue(std::span<const uint8_t> value, DIR_TBLIDX* part) { Decode(value, part); }

}  // namespace mds::directory
