/*
 * Converts a directory column entry, DIR_TBLCOL followed by its texts, to and from the stored
 * value laid out below. EncodeColumnValue checks the entry's lengths and text offsets, then writes
 * the value and answers its length, or 0. ColumnEntryBytes checks a stored value against itself
 * and answers the entry size it needs, or 0. DecodeColumnValue does no checks of its own: it
 * expects a value that passed ColumnEntryBytes and an entry of the size that call answered. Texts
 * sit at the same offsets in value and entry, so decoding copies them as one block.
 */
#include "mds/directory/column_record.h"

#include <cstring>
#include <string_view>

#include "spi/byte_order.h"

namespace mds::directory {
namespace {

// Value of a column record, 116 bytes of fields and the texts, at most 376
// bytes, numbers in host order:
//
// | Offset | Width | Field                                                 |
// |--------|-------|-------------------------------------------------------|
// | 0      | 6     | key                                                   |
// | 6      | 2     | record length, 116 + texts with their NULs            |
// | 8      | 4     | column options                                        |
// | 12     | 4     | value length                                          |
// | 16     | 2     | row length                                            |
// | 18     | 2     | sequence number, 1..1024                              |
// | 20     | 2     | external offset                                       |
// | 22     | 2     | internal offset                                       |
// | 24     | 2     | null number                                           |
// | 26     | 6     | three 16-bit words                                    |
// | 32     | 2     | precision                                             |
// | 34     | 2     | scale                                                 |
// | 36     | 1     | category                                              |
// | 37     | 1     | ADT                                                   |
// | 38     | 2     | native type code                                      |
// | 40     | 1     | key position, 0..64                                   |
// | 41     | 2     | index bitmap                                          |
// | 43     | 1     | null byte                                             |
// | 44     | 1     | null bit                                              |
// | 45     | 1     | name length n, 1..128                                 |
// | 46     | 1     | character-set length c, 0..64                         |
// | 47     | 1     | collation length l, 0..64                             |
// | 48     | 2     | native type number                                    |
// | 50     | 62    | 0                                                     |
// | 112    | 2     | character-set offset, 117 + n (0 when c is 0)         |
// | 114    | 2     | collation offset, after the character set (0 when l is 0) |
// | 116    | n + 1 | name, NUL                                             |
// |        | c + 1 | character-set name, NUL (when c > 0)                  |
// |        | l + 1 | collation name, NUL (when l > 0)                      |
constexpr std::size_t kKey = 0;
constexpr std::size_t kRecordLength = 6;
constexpr std::size_t kOptions = 8;
constexpr std::size_t kValueLength = 12;
constexpr std::size_t kRowLength = 16;
constexpr std::size_t kSequenceNumber = 18;
constexpr std::size_t kExtOffset = 20;
constexpr std::size_t kIntOffset = 22;
constexpr std::size_t kNullNumber = 24;
constexpr std::size_t kWords = 26;
constexpr std::size_t kPrecision = 32;
constexpr std::size_t kScale = 34;
constexpr std::size_t kCategory = 36;
constexpr std::size_t kAdt = 37;
constexpr std::size_t kNativeTypeCode = 38;
constexpr std::size_t kKeyPosition = 40;
constexpr std::size_t kIndexBitmap = 41;
constexpr std::size_t kNullByte = 43;
constexpr std::size_t kNullBit = 44;
constexpr std::size_t kNameLength = 45;
constexpr std::size_t kCharsetLength = 46;
constexpr std::size_t kCollationLength = 47;
constexpr std::size_t kNativeTypeNumber = 48;
constexpr std::size_t kCharsetOffset = 112;
constexpr std::size_t kCollationOffset = 114;
// Texts start where the fixed fields end, and PlacesOf measures the other two texts from here.
constexpr std::size_t kName = kColumnValueHead;

// Where the texts of these lengths lie, in a value and in an entry alike.
struct TextPlaces {
  std::size_t charset;    // 0 when absent
  std::size_t collation;  // 0 when absent
};
// A 4-byte name, 5-byte character set and 3-byte collation place the character set at 121 (116 + 4
// + 1) and the collation at 127 (121 + 5 + 1). With no character set, the collation moves up to
// 121.
constexpr TextPlaces PlacesOf(std::size_t n, std::size_t c, std::size_t l) {
  const std::size_t afterName = kName + n + 1;
  return {c != 0 ? afterName : 0, l != 0 ? afterName + (c != 0 ? c + 1 : 0) : 0};
}

// A zero name length fails, so every accepted record has a name.
bool LengthsFit(std::size_t n, std::size_t c, std::size_t l) {
  return n >= 1 && n <= kPartNameMax && c <= kColumnTextMax && l <= kColumnTextMax;
}

// A text of the entry at `offset`, when it lies inside the entry.
bool TextInside(const DIR_TBLCOL& entry, std::size_t offset, std::size_t length) {
  // An empty text passes at any offset. Otherwise the text must start no earlier than the name and
  // leave room for its NUL inside the entry: a 4-byte name at 116 needs a size of at least 121.
  return length == 0 || (offset >= kName && offset + length < entry.size);
}

// An empty text writes nothing, not even a NUL, just as the layout gives an absent text no bytes.
void PutText(uint8_t* v, std::size_t at, std::string_view text) {
  if (text.empty()) return;
  std::memcpy(v + at, text.data(), text.size());
  v[at + text.size()] = 0;
}

}  // namespace

std::size_t EncodeColumnValue(const uint8_t* key, const DIR_TBLCOL& e,
                              std::span<uint8_t, kColumnValueMax> out) {
  const std::size_t n = e.nameLength;
  const std::size_t c = e.charsetLength;
  const std::size_t l = e.collationLength;
  // All checks run before out is touched, so an answer of 0 leaves out as it was.
  if (!LengthsFit(n, c, l) || !TextInside(e, kName, n) || !TextInside(e, e.charsetOffset, c) ||
      !TextInside(e, e.collationOffset, l)) {
    return 0;
  }
  // Sums 116 and each present text with its NUL: a 4-byte name and 5-byte character set without
  // collation give 116 + 5 + 6 = 127.
  const std::size_t length = ColumnValueLength(n, c, l);
  const TextPlaces places = PlacesOf(n, c, l);
  uint8_t* v = out.data();
  // Only these length bytes are cleared. That leaves the 62 bytes from 50 and every gap at zero.
  std::memset(v, 0, length);
  std::memcpy(v + kKey, key, kDefinitionKeyLength);
  // The exact length, not rounded up to 8 as the entry's size is.
  spi::PutLE16(v + kRecordLength, static_cast<uint16_t>(length));
  spi::PutLE32(v + kOptions, e.options);
  spi::PutLE32(v + kValueLength, e.valueLength);
  spi::PutLE16(v + kRowLength, e.rowLength);
  spi::PutLE16(v + kSequenceNumber, e.sequenceNumber);
  spi::PutLE16(v + kExtOffset, e.extOffset);
  spi::PutLE16(v + kIntOffset, e.intOffset);
  spi::PutLE16(v + kNullNumber, e.nullNumber);
  for (std::size_t i = 0; i < 3; ++i) spi::PutLE16(v + kWords + 2 * i, e.words[i]);
  spi::PutLE16(v + kPrecision, e.precision);
  spi::PutLE16(v + kScale, e.scale);
  v[kCategory] = e.category;
  v[kAdt] = e.adt;
  spi::PutLE16(v + kNativeTypeCode, e.nativeTypeCode);
  v[kKeyPosition] = e.keyPosition;
  v[kIndexBitmap] = e.indexBitmap[0];
  v[kIndexBitmap + 1] = e.indexBitmap[1];
  v[kNullByte] = e.nullByte;
  v[kNullBit] = e.nullBit;
  v[kNameLength] = static_cast<uint8_t>(n);
  v[kCharsetLength] = static_cast<uint8_t>(c);
  v[kCollationLength] = static_cast<uint8_t>(l);
  spi::PutLE16(v + kNativeTypeNumber, e.nativeTypeNumber);
  // The offsets come from PlacesOf, not from the entry, so the value always packs its texts right
  // after the name, whatever gaps the entry had. 0 marks an absent text.
  spi::PutLE16(v + kCharsetOffset, static_cast<uint16_t>(places.charset));
  spi::PutLE16(v + kCollationOffset, static_cast<uint16_t>(places.collation));
  PutText(v, kName, e.Name());
  PutText(v, places.charset, e.Charset());
  PutText(v, places.collation, e.Collation());
  return length;
}

std::size_t ColumnEntryBytes(std::span<const uint8_t> value) {
  const uint8_t* v = value.data();
  // Rejects sizes below the shortest value (a one-byte name, no other texts) or above the maximum
  // before any field is read.
  if (value.size() < ColumnValueLength(1, 0, 0) || value.size() > kColumnValueMax) return 0;
  const std::size_t n = v[kNameLength];
  const std::size_t c = v[kCharsetLength];
  const std::size_t l = v[kCollationLength];
  if (!LengthsFit(n, c, l)) return 0;
  const std::size_t length = ColumnValueLength(n, c, l);
  const TextPlaces places = PlacesOf(n, c, l);
  // The value must agree with itself. The stored length, the actual size and the length computed
  // from the three length bytes must be equal, the text offsets must be the packed places, and
  // each text must end in NUL. For example, a zero character-set length with a nonzero offset
  // fails.
  if (spi::GetLE16(v + kRecordLength) != length || value.size() != length ||
      spi::GetLE16(v + kCharsetOffset) != places.charset ||
      spi::GetLE16(v + kCollationOffset) != places.collation || v[kName + n] != 0 ||
      (c != 0 && v[places.charset + c] != 0) || (l != 0 && v[places.collation + l] != 0)) {
    return 0;
  }
  // A 127-byte value needs a 128-byte entry.
  return RoundUp8(length);
}

void DecodeColumnValue(std::span<const uint8_t> value, DIR_TBLCOL* e) {
  const uint8_t* v = value.data();
  std::memcpy(e->key, v + kKey, kDefinitionKeyLength);
  // Rounded as in ColumnEntryBytes, so this size equals that call's answer.
  e->size = static_cast<uint16_t>(RoundUp8(value.size()));
  e->options = spi::GetLE32(v + kOptions);
  e->valueLength = spi::GetLE32(v + kValueLength);
  e->rowLength = spi::GetLE16(v + kRowLength);
  e->sequenceNumber = spi::GetLE16(v + kSequenceNumber);
  e->extOffset = spi::GetLE16(v + kExtOffset);
  e->intOffset = spi::GetLE16(v + kIntOffset);
  e->nullNumber = spi::GetLE16(v + kNullNumber);
  for (std::size_t i = 0; i < 3; ++i) e->words[i] = spi::GetLE16(v + kWords + 2 * i);
  e->precision = spi::GetLE16(v + kPrecision);
  e->scale = spi::GetLE16(v + kScale);
  e->category = v[kCategory];
  e->adt = v[kAdt];
  e->nativeTypeCode = spi::GetLE16(v + kNativeTypeCode);
  e->keyPosition = v[kKeyPosition];
  e->indexBitmap[0] = v[kIndexBitmap];
  e->indexBitmap[1] = v[kIndexBitmap + 1];
  e->nullByte = v[kNullByte];
  e->nullBit = v[kNullBit];
  e->nameLength = v[kNameLength];
  e->charsetLength = v[kCharsetLength];
  e->collationLength = v[kCollationLength];
  e->nativeTypeNumber = spi::GetLE16(v + kNativeTypeNumber);
  std::memset(e->reserved, 0, sizeof e->reserved);
  e->charsetOffset = spi::GetLE16(v + kCharsetOffset);
  e->collationOffset = spi::GetLE16(v + kCollationOffset);
  // The texts lie in the entry where they lie in the value, NULs included;
  // the bytes up to the entry's size stay zero.
  uint8_t* texts = reinterpret_cast<uint8_t*>(e + 1);
  // A 127-byte value copies 11 bytes of texts, and the line below pads one zero byte up to the
  // entry's 128.
  std::memcpy(texts, v + kName, value.size() - kName);
  std::memset(texts + (value.size() - kName), 0, e->size - value.size());
}

}  // namespace mds::directory
