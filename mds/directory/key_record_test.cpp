/*
 * Tests for the key and index record codec. MakePart fills a part with distinct values in every
 * field, and Expected rebuilds the value byte by byte from the layout table with the name offset
 * and slot count as arguments. The tests compare encoded values, check how reserved segment bytes
 * and the own-block bit are stored and read back, round-trip the largest key and index byte for
 * byte, and feed the encoder and the part-bytes check values they must refuse.
 */
#include "mds/directory/key_record.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "mds/directory/definition_record.h"
#include "mds/directory/record_damage_testing.h"

namespace mds::directory {
namespace {

// A key or index part as the key administration builds it, in a buffer of
// the largest part's size.
template <typename Part, std::size_t Room>
struct PartBuffer {
  // Zero-initialized so padding and unused space compare equal after a round trip; alignas(8)
  // keeps the part's 8-byte fields aligned when read through the cast.
  alignas(8) std::array<uint8_t, Room> bytes{};
  Part& part() { return *reinterpret_cast<Part*>(bytes.data()); }
};
using KeyBuffer = PartBuffer<DIR_TBLKEY, kKeyPartMax>;
using IndexBuffer = PartBuffer<DIR_TBLIDX, kIndexPartMax>;

// A key element's kind, 1..13.
uint8_t Kind(std::size_t s) { return static_cast<uint8_t>(1 + s % 13); }

template <typename Buffer>
Buffer MakePart(const DefinitionKey& key, std::string_view name, std::size_t columns,
                std::size_t segments) {
  Buffer b;
  auto& p = b.part();
  std::memcpy(p.key, key.data(), 6);
  p.createTime = 0x0102030405060708;
  // Stored little-endian as 01 13 12 11, the first four bytes of `words` in Expected.
  p.options = 0x11121301;
  p.pageSize = 0x21222324;
  p.keyLength = 0x3132;
  p.columnCount = static_cast<uint8_t>(columns);
  p.segmentCount = static_cast<uint8_t>(segments);
  for (std::size_t i = 0; i < columns; ++i) p.columns[i] = static_cast<uint16_t>(0x0400 - i);
  for (int i = 0; i < 32; ++i) p.digest[i] = static_cast<uint8_t>(0xD0 + i);
  p.nameLength = static_cast<uint8_t>(name.size());
  const std::size_t head = sizeof(p);
  std::memcpy(&b.bytes[head], name.data(), name.size());
  // Set as Decode sets it, so a decoded part compares equal to this one.
  p.segmentOffset = static_cast<uint16_t>(RoundUp8(head + name.size() + 1));
  for (std::size_t s = 0; s < segments; ++s) {
    uint8_t* seg = &b.bytes[p.segmentOffset + 12 * s];
    // Only the first 6 bytes of each segment are written; bytes 6 to 11 keep the buffer's zeros.
    const uint8_t elem[6] = {Kind(s), static_cast<uint8_t>(s + 2), static_cast<uint8_t>(s + 3), 0,
                             static_cast<uint8_t>(s + 4), 0};
    std::memcpy(seg, elem, sizeof elem);  // kind, flags, length, column index
  }
  // The same room the part-bytes check returns, which the encoder uses to bound its segment reads.
  p.size = static_cast<uint16_t>(PartBytes(head, name.size(), segments));
  return b;
}

std::vector<uint8_t> EncodeKey(KeyBuffer& b, const DefinitionKey& key) {
  std::array<uint8_t, kKeyValueMax> out;
  // Prefilled with 0xAA, then cut to the returned length, so a refused encode yields an empty
  // vector.
  out.fill(0xAA);
  return {out.begin(), out.begin() + EncodeKeyValue(key.data(), b.part(), out)};
}
std::vector<uint8_t> EncodeIndex(IndexBuffer& b, const DefinitionKey& key) {
  std::array<uint8_t, kIndexValueMax> out;
  out.fill(0xAA);
  return {out.begin(), out.begin() + EncodeIndexValue(key.data(), b.part(), out)};
}

// The value the layout table gives for a part of MakePart, with the name
// at `nameAt` and `slots` column places.
std::vector<uint8_t> Expected(const DefinitionKey& key, std::string_view name, std::size_t columns,
                              std::size_t segments, std::size_t nameAt, std::size_t slots) {
  // Example: "PK_ORDERS" at 263 gives RoundUp8(273) = 280 and a value of RoundUp8(280 + 24) = 304
  // bytes.
  const std::size_t segmentAt = RoundUp8(nameAt + name.size() + 1);
  std::vector<uint8_t> e(RoundUp8(segmentAt + 12 * segments), 0);
  e[0] = 1;
  std::memcpy(&e[4], key.data(), 6);
  e[14] = static_cast<uint8_t>(e.size());
  e[15] = static_cast<uint8_t>(e.size() >> 8);
  // Create time 0x0102030405060708 low byte first: 08 at offset 16, 01 at offset 23.
  for (int i = 0; i < 8; ++i) e[16 + i] = static_cast<uint8_t>(8 - i);
  // Options, page size and key length, each low byte first, fill offsets 24 to 33 without gaps.
  const uint8_t words[] = {0x01, 0x13, 0x12, 0x11, 0x24, 0x23, 0x22, 0x21, 0x32, 0x31};
  std::memcpy(&e[24], words, sizeof words);
  e[34] = static_cast<uint8_t>(columns);
  e[35] = static_cast<uint8_t>(segments);
  e[36] = static_cast<uint8_t>(segmentAt);
  e[37] = static_cast<uint8_t>(segmentAt >> 8);
  for (std::size_t i = 0; i < columns; ++i) {
    e[38 + 2 * i] = static_cast<uint8_t>(0x0400 - i);
    e[39 + 2 * i] = static_cast<uint8_t>((0x0400 - i) >> 8);
  }
  // Example: 38 + 2 x 64 = 166 for a key, 38 + 2 x 16 = 70 for an index.
  const std::size_t digestAt = 38 + 2 * slots;
  for (int i = 0; i < 32; ++i) e[digestAt + i] = static_cast<uint8_t>(0xD0 + i);
  e[nameAt - 1] = static_cast<uint8_t>(name.size());
  std::memcpy(&e[nameAt], name.data(), name.size());
  for (std::size_t s = 0; s < segments; ++s) {
    const uint8_t elem[6] = {Kind(s), static_cast<uint8_t>(s + 2), static_cast<uint8_t>(s + 3), 0,
                             static_cast<uint8_t>(s + 4), 0};
    std::memcpy(&e[segmentAt + 12 * s], elem, sizeof elem);
  }
  return e;
}

TEST(KeyRecord, EncodesEveryFieldAtItsOffset) {
  const DefinitionKey key = MakeKeyKey(0x0102);
  KeyBuffer b = MakePart<KeyBuffer>(key, "PK_ORDERS", 3, 2);
  // 263 and 64 are the key record's name offset and column slots.
  EXPECT_EQ(EncodeKey(b, key), Expected(key, "PK_ORDERS", 3, 2, 263, 64));
}

TEST(IndexRecord, EncodesEveryFieldAtItsOffset) {
  const DefinitionKey key = MakeIndexKey(0x0102, 5);
  IndexBuffer b = MakePart<IndexBuffer>(key, "IX", 16, 5);
  // 16 columns fill every index slot.
  EXPECT_EQ(EncodeIndex(b, key), Expected(key, "IX", 16, 5, 167, 16));
}

TEST(KeyRecord, ReservedSegmentBytesAreStoredAsZeroAndAnOwnBlockIsNotReadBackAsOne) {
  const DefinitionKey key = MakeKeyKey(9);
  KeyBuffer b = MakePart<KeyBuffer>(key, "K", 1, 2);
  b.part().options |= kPartOwnBlock;
  for (std::size_t s = 0; s < 2; ++s) {
    // Reserved bytes 6 to 11 of each segment get garbage; Expected has zeros there.
    std::memset(&b.bytes[b.part().segmentOffset + 12 * s + 6], 0x5A, 6);
  }
  const std::vector<uint8_t> v = EncodeKey(b, key);
  std::vector<uint8_t> e = Expected(key, "K", 1, 2, 263, 64);
  // The encoder stores the options unchanged, so the own-block bit appears in byte 27 of the
  // value.
  e[27] |= 0x08;  // the options as the part holds them
  EXPECT_EQ(v, e);
  KeyBuffer back;
  ASSERT_NE(KeyPartBytes(v), 0u);
  DecodeKeyValue(v, &back.part());
  // Read back without the own-block bit.
  EXPECT_EQ(back.part().options, 0x11121301u);
  EXPECT_EQ(back.part().Segments()[1].kind, Kind(1));
  EXPECT_EQ(back.part().Segments()[1].reserved2, 0u);
}

TEST(KeyRecord, TheLargestKeyAndIndexFitTheirRecordsAndRoundTrip) {
  // 128-byte name, 64 columns and 192 segments: the largest key, exactly 2696 bytes.
  const std::string name(128, 'k');
  const DefinitionKey key = MakeKeyKey(32600);
  KeyBuffer b = MakePart<KeyBuffer>(key, name, 64, 192);
  const std::vector<uint8_t> v = EncodeKey(b, key);
  ASSERT_EQ(v.size(), 2696u);
  ASSERT_EQ(KeyPartBytes(v), kKeyPartMax);
  KeyBuffer back;
  // 0xEE marks any byte Decode fails to write; its memset covers the whole kKeyPartMax room.
  back.bytes.fill(0xEE);
  DecodeKeyValue(v, &back.part());
  // The decoded part never holds the own-block bit, so it is cleared in the original before the
  // comparison.
  b.part().options &= ~kPartOwnBlock;
  EXPECT_EQ(back.bytes, b.bytes);
  EXPECT_EQ(back.part().Name(), name);

  const DefinitionKey ikey = MakeIndexKey(32600, 16);
  IndexBuffer i = MakePart<IndexBuffer>(ikey, name, 16, 48);
  const std::vector<uint8_t> iv = EncodeIndex(i, ikey);
  ASSERT_EQ(iv.size(), 872u);
  ASSERT_EQ(IndexPartBytes(iv), kIndexPartMax);
  IndexBuffer iback;
  iback.bytes.fill(0xEE);
  DecodeIndexValue(iv, &iback.part());
  EXPECT_EQ(iback.bytes, i.bytes);
}

TEST(KeyRecord, EncoderRefusesWhatTheRecordCannotHold) {
  const DefinitionKey key = MakeKeyKey(1);
  struct Case {
    const char* what;
    std::size_t name, columns, segments;
    // Bytes to take off the part's size so its segments no longer fit.
    int shrink;
  };
  // Last case: a 4-byte name with 3 segments ends its segments at inPart + 36, rounded to inPart +
  // 40; less 8 gives inPart + 32, short of the end.
  const Case cases[] = {
      {"no name", 0, 1, 0, 0},
      {"no column", 1, 0, 0, 0},
      {"65 columns", 1, 65, 0, 0},
      {"193 segments of a 128-byte name", 128, 64, 193, 0},
      {"segments past the part's size", 4, 1, 3, 8},
  };
  for (const Case& k : cases) {
    // Built with 1 column and at most 192 segments, which the buffer can hold; the fields are then
    // overwritten with the case's values.
    KeyBuffer b = MakePart<KeyBuffer>(key, std::string(k.name, 'n'), 1,
                                      std::min<std::size_t>(k.segments, 192));
    b.part().columnCount = static_cast<uint8_t>(k.columns);
    b.part().segmentCount = static_cast<uint8_t>(k.segments);
    b.part().size = static_cast<uint16_t>(b.part().size - k.shrink);
    std::array<uint8_t, kKeyValueMax> out;
    out.fill(0xAA);
    EXPECT_EQ(EncodeKeyValue(key.data(), b.part(), out), 0u) << k.what;
    // A refused encode writes nothing, so the prefill survives.
    EXPECT_EQ(out[0], 0xAA) << k.what;
  }
  IndexBuffer i = MakePart<IndexBuffer>(MakeIndexKey(1, 1), "I", 16, 1);
  // 17 columns would fit a key record but exceed the index's 16 slots.
  i.part().columnCount = 17;
  std::array<uint8_t, kIndexValueMax> out;
  EXPECT_EQ(EncodeIndexValue(MakeIndexKey(1, 1).data(), i.part(), out), 0u);
}

TEST(KeyRecord, DecoderRefusesDamagedValues) {
  const DefinitionKey key = MakeKeyKey(1);
  KeyBuffer b = MakePart<KeyBuffer>(key, "NAME", 2, 1);
  const std::vector<uint8_t> good = EncodeKey(b, key);
  const std::size_t n = good.size();
  // With "NAME" the segment offset is RoundUp8(263 + 4 + 1) = 272, so offset 272 is the first
  // segment's kind and 263 + 4 is the byte after the name.
  const testing::Damage cases[] = {
      {"empty", 0},
      {"cut short", n - 8},
      {"record length off", n, 14, static_cast<uint8_t>(n + 8)},
      {"name length 0", n, 262, 0},
      {"name length 129", n, 262, 129},
      {"no column", n, 34, 0},
      {"65 columns", n, 34, 65},
      {"more segments than the record holds", n, 35, 2},
      {"segment offset off", n, 36, 0},
      {"name not followed by zero", n, 263 + 4, 'x'},
      {"a segment of kind 0", n, 272, 0},
      {"a segment of kind 14", n, 272, 14},
  };
  testing::ExpectEachRefused(good, cases,
                             [](std::span<const uint8_t> v) { return KeyPartBytes(v) == 0; });
  // Too long for any key record, so it is refused on size before any field is read.
  EXPECT_EQ(KeyPartBytes(std::vector<uint8_t>(kKeyValueMax + 8, 0)), 0u);
  // An index record is no key record: its name lies elsewhere.
  IndexBuffer i = MakePart<IndexBuffer>(MakeIndexKey(1, 1), "NAME", 2, 1);
  std::vector<uint8_t> iv = EncodeIndex(i, MakeIndexKey(1, 1));
  EXPECT_NE(IndexPartBytes(iv), 0u);
  // 17 is over the index's 16 column slots.
  iv[34] = 17;
  EXPECT_EQ(IndexPartBytes(iv), 0u);
}

}  // namespace
}  // namespace mds::directory
