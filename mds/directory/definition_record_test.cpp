/*
 * Checks the definition value codec against a hand-built byte image and round-trips it through the
 * decoder. It also checks that only 400-byte values with a stored length of 400 decode. The key
 * tests check that each part record of a table sorts after its definition and before the next
 * table's. Sample gives every field a distinct value, so a misplaced field shows as a byte
 * mismatch.
 */
#include "mds/directory/definition_record.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace mds::directory {
namespace {

// Every field a different value, so a field written at another's place or
// with another's width shows.
DIR_TBLDEF_FIELDS Sample() {
  DIR_TBLDEF_FIELDS f{};
  f.createTime = 0x0102030405060708;
  f.flags = 0x11121314;
  f.pageSize = 0x21222324;
  f.columnAreaSize = 0x31323334;
  f.keyPartSize = 0x4142;
  f.indexAreaSize = 0x4344;
  f.extRowLen = 0x4546;
  f.intRowLen = 0x4748;
  f.intFixLen = 0x494A;
  f.columnCount = 0x0400;
  f.cntNullCol = 0x5152;
  f.cntVaryCol = 0x5354;
  f.cntLobCol = 0x5556;
  f.cntLobEds = 0x5758;
  f.cntVirtCol = 0x595A;
  f.cntSpecCol = 0x5B5C;
  f.cntEvdCol = 0x5D5E;
  f.cntMueCol = 0x5F60;
  for (int i = 0; i < 4; ++i) f.counts[i] = static_cast<uint16_t>(0x6162 + 0x202 * i);
  f.indexCount = 16;
  f.prefixLength = 0x71;
  f.nullVecLen = 0x72;
  f.dsCode = 0x16;
  f.tableVersion = 0xFF;
  f.tableSetCount = 64;
  for (int s = 0; s < 64; ++s) {
    for (int b = 0; b < 4; ++b) f.tableSets[s][b] = static_cast<uint8_t>(4 * s + b + 1);
  }
  return f;
}

void Put16(std::vector<uint8_t>& e, std::size_t at, uint16_t v) {
  e[at] = static_cast<uint8_t>(v);
  e[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& e, std::size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) e[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST(DefinitionRecord, EncodesEveryFieldAtItsOffset) {
  const DefinitionKey key = MakeDefinitionKey(0x0102);
  std::array<uint8_t, kDefinitionValueLength> out;
  // Pre-filling with 0xAA makes any byte the encoder fails to write, the reserved ones included,
  // show as a mismatch.
  out.fill(0xAA);
  EncodeDefinitionValue(key.data(), Sample(), out);

  std::vector<uint8_t> e(400, 0);
  e[0] = 1;
  const uint8_t keyBytes[6] = {0x01, 0x02, 11, 0, 0, 'T'};
  std::memcpy(&e[4], keyBytes, 6);
  Put16(e, 14, 400);
  // createTime 0x0102030405060708 stored little-endian gives bytes 08, 07, down to 01 at offsets
  // 16 to 23.
  for (int i = 0; i < 8; ++i) e[16 + i] = static_cast<uint8_t>(8 - i);
  Put32(e, 24, 0x11121314);
  Put32(e, 28, 0x21222324);
  Put32(e, 32, 0x31323334);
  Put16(e, 36, 0x4142);
  Put16(e, 38, 0x4344);
  Put16(e, 40, 0x4546);
  Put16(e, 42, 0x4748);
  Put16(e, 44, 0x494A);
  Put16(e, 46, 0x0400);
  const uint16_t counts[] = {0x5152, 0x5354, 0x5556, 0x5758, 0x595A, 0x5B5C, 0x5D5E, 0x5F60,
                             0x6162, 0x6364, 0x6566, 0x6768};
  // The eight named counts and Sample's four further counts (0x6162, 0x6364, 0x6566, 0x6768) form
  // twelve contiguous 16-bit fields from 48 through 71.
  for (int i = 0; i < 12; ++i) Put16(e, 48 + 2 * i, counts[i]);
  e[72] = 16;
  e[73] = 0x71;
  e[74] = 0x72;
  e[75] = 0x16;
  e[76] = 0xFF;
  Put16(e, 78, 64);
  // Sample's slot byte 4*s+b+1 equals i+1 for flat index i, so bytes run 1, 2, and onward; the
  // last one, 256, wraps to 0 in both the image and the sample.
  for (int i = 0; i < 256; ++i) e[80 + i] = static_cast<uint8_t>(i + 1);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end()), e);
}

TEST(DefinitionRecord, DecodesWhatWasEncoded) {
  const DefinitionKey key = MakeDefinitionKey(32600);
  std::array<uint8_t, kDefinitionValueLength> out;
  const DIR_TBLDEF_FIELDS f = Sample();
  EncodeDefinitionValue(key.data(), f, out);
  uint8_t backKey[6];
  DIR_TBLDEF_FIELDS back;
  // Filling with 0xEE makes any field the decoder leaves unset differ from the sample.
  std::memset(&back, 0xEE, sizeof back);
  ASSERT_TRUE(DecodeDefinitionValue(out, backKey, &back));
  EXPECT_EQ(std::memcmp(backKey, key.data(), 6), 0);
  // The reserved byte too: the decoder leaves nothing from before.
  EXPECT_EQ(std::memcmp(&back, &f, sizeof f), 0);
}

TEST(DefinitionRecord, RefusesAnythingButFourHundredBytes) {
  std::array<uint8_t, kDefinitionValueLength + 1> out{};
  EncodeDefinitionValue(MakeDefinitionKey(1).data(), Sample(),
                        std::span(out).first<kDefinitionValueLength>());
  uint8_t key[6];
  DIR_TBLDEF_FIELDS back;
  EXPECT_FALSE(DecodeDefinitionValue(std::span(out).first(399), key, &back));
  EXPECT_FALSE(DecodeDefinitionValue(out, key, &back));
  // 400 is stored as 0x90, 0x01; raising the low byte to 0x91 makes the stored length 0x0191,
  // which is 401, inside an otherwise valid 400-byte span.
  out[14] = 0x91;  // record length 401
  EXPECT_FALSE(DecodeDefinitionValue(std::span(out).first(400), key, &back));
}

TEST(DefinitionKeys, TableNumberFirstThenKindSoPartsSortAfterTheirDefinition) {
  using K = DefinitionKey;
  // 258 is 0x0102, so the table number appears most significant byte first.
  EXPECT_EQ(MakeDefinitionKey(258), (K{0x01, 0x02, 11, 0, 0, 'T'}));
  EXPECT_EQ(MakeColumnKey(258, 256), (K{0x01, 0x02, 12, 0x01, 0x00, 'C'}));
  EXPECT_EQ(MakeKeyKey(258), (K{0x01, 0x02, 13, 0, 1, 'K'}));
  EXPECT_EQ(MakeIndexKey(258, 16), (K{0x01, 0x02, 14, 0, 16, 'I'}));
  // Column 256 follows column 255; every part follows its definition and
  // precedes the next table's.
  EXPECT_LT(MakeColumnKey(1, 255), MakeColumnKey(1, 256));
  EXPECT_LT(MakeDefinitionKey(1), MakeColumnKey(1, 1));
  // The kind byte decides before the position does, so even column 1024 precedes the key record.
  EXPECT_LT(MakeColumnKey(1, 1024), MakeKeyKey(1));
  EXPECT_LT(MakeKeyKey(1), MakeIndexKey(1, 1));
  EXPECT_LT(MakeIndexKey(1, 16), MakeDefinitionKey(2));
  EXPECT_EQ(TableNumberOf(MakeIndexKey(32600, 3).data()), 32600);
}

}  // namespace
}  // namespace mds::directory
