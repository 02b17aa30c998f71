/*
 * Tests the master key and value codecs byte by byte. The key cases check the exact group layout,
 * the lengths, refused names, that byte order follows name order, round trips, and refusal of
 * malformed keys. The value cases check every field's offset, the largest record round trip,
 * refused names and damaged values. The Key helper turns the encoder's 0 into an empty vector, so
 * refusals show up as empty().
 */
#include "mds/directory/master_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace mds::directory {
namespace {

std::vector<uint8_t> Key(uint8_t ds, std::string_view schema, std::string_view table) {
  std::array<uint8_t, kMasterKeyMax> out;
  // The 0xAA fill means any byte inside the returned length that the encoder skipped shows up as
  // 0xAA rather than a zero that happens to match.
  out.fill(0xAA);
  const std::size_t n = EncodeMasterKey(ds, schema, table, out);
  return {out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n)};
}

// Trace: "ABCD" fills one group and ends with the count 4. "TUVWX" gives TUVW, then 0xFF to mark
// that another group follows, then X padded with three zeros and the count 1. The key is 2 + 5 +
// 10 = 17 bytes.
TEST(MasterKey, GroupEncodingOfFourAndFiveByteNames) {
  // Four bytes: one group and the count 4. Five: a group, 0xFF, the fifth
  // byte with three zero bytes, the count 1.
  const std::vector<uint8_t> expected = {0x21, 0x00,                          // ds, 0
                                         'A', 'B', 'C', 'D', 4,               // schema
                                         'T', 'U', 'V', 'W', 0xFF, 'X', 0, 0, 0, 1};
  EXPECT_EQ(Key(0x21, "ABCD", "TUVWX"), expected);
}

// Each key is 2 + GroupEncodedLength(schema) + GroupEncodedLength(table). So 8/9 gives 2 + 10 + 15
// = 27, 5/4 gives 2 + 10 + 5 = 17, and 128/128 gives 2 + 160 + 160 = 322, which is kMasterKeyMax.
TEST(MasterKey, EncodedLengths) {
  const struct {
    std::size_t schema, table, key;
  } cases[] = {{1, 1, 12}, {4, 4, 12}, {5, 4, 17}, {8, 9, 27}, {128, 128, 322}};
  for (const auto& c : cases) {
    EXPECT_EQ(Key(1, std::string(c.schema, 's'), std::string(c.table, 't')).size(), c.key)
        << c.schema << "/" << c.table;
  }
}

// Lengths 0 and 129 lie on either side of the accepted 1..128.
TEST(MasterKey, RefusesEmptyAndOverlongNames) {
  EXPECT_TRUE(Key(1, "", "t").empty());
  EXPECT_TRUE(Key(1, "s", "").empty());
  EXPECT_TRUE(Key(1, std::string(129, 's'), "t").empty());
  EXPECT_TRUE(Key(1, "s", std::string(129, 't')).empty());
}

// Traces: "AB" against "ABC" compares a zero pad with 'C'. "ABCD" against "ABCDE" compares the
// count 4 with the marker 0xFF. "ABCDE" against "ABCE" compares 'D' with 'E'. The first pair shows
// that a table "Z" does not outweigh a shorter schema.
TEST(MasterKey, ByteOrderIsNameOrder) {
  // A name sorts before every longer name that begins with it, and name
  // order decides before the table name is reached.
  const std::vector<std::pair<std::string, std::string>> ordered = {
      {"AB", "Z"}, {"ABC", "A"}, {"ABCD", "A"}, {"ABCDE", "A"}, {"ABCE", "A"}, {"B", "A"}};
  for (std::size_t i = 0; i + 1 < ordered.size(); ++i) {
    const auto a = Key(1, ordered[i].first, ordered[i].second);
    const auto b = Key(1, ordered[i + 1].first, ordered[i + 1].second);
    EXPECT_TRUE(std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end()))
        << ordered[i].first << " < " << ordered[i + 1].first;
  }
}

TEST(MasterKey, DecodesWhatWasEncoded) {
  // The schema bytes cycle through 0xF0..0xFF, so data bytes equal to 0xFF sit inside groups and
  // must not be read as the continuation marker. The table lengths s % 7 + 1 vary from 1 to 7.
  for (std::size_t s : {1, 3, 4, 5, 127, 128}) {
    std::string schema(s, 'a');
    for (std::size_t i = 0; i < s; ++i) schema[i] = static_cast<char>(0xF0 + i % 16);  // 0xFF too
    const std::string table(s % 7 + 1, 'T');
    const auto key = Key(0x35, schema, table);
    MasterKey back;
    ASSERT_TRUE(DecodeMasterKey(key, &back)) << s;
    EXPECT_EQ(back.dsCode, 0x35);
    EXPECT_EQ(back.Schema(), schema);
    EXPECT_EQ(back.Table(), table);
  }
}

TEST(MasterKey, RefusesMalformedKeys) {
  // Offsets in this key: 0 is ds and 1 is zero; 2..5 hold ABCD and 6 is 0xFF; 7 holds E, 8..10
  // hold pad zeros and 11 the count 1; 12..16 hold the table group.
  const auto good = Key(1, "ABCDE", "T");  // 2 + 10 + 5 = 17 bytes
  auto with = [&](std::size_t at, uint8_t b) {
    auto k = good;
    k[at] = b;
    return k;
  };
  const std::vector<std::vector<uint8_t>> bad = {
      {good.begin(), good.end() - 1},  // cut short
      [&] { auto k = good; k.push_back(0); return k; }(),  // trailing byte
      with(1, 7),                      // second byte not zero
      with(6, 0x80),                   // marker neither 0xFF nor 1..4
      with(11, 0),                     // count 0
      with(11, 5),                     // count 5
      with(8, 'x'),                    // padding after the count's bytes not zero
      with(6, 1),                      // count 1 but the group's other bytes set
  };
  for (std::size_t i = 0; i < bad.size(); ++i) {
    MasterKey back;
    EXPECT_FALSE(DecodeMasterKey(bad[i], &back)) << i;
  }
  // A last group that is empty: zero bytes and the count 0.
  const std::vector<uint8_t> emptyGroup = {1, 0, 'A', 'B', 'C', 'D', 0xFF, 0, 0, 0, 0, 0,
                                           'T', 0, 0, 0, 1};
  MasterKey empty;
  EXPECT_FALSE(DecodeMasterKey(emptyGroup, &empty));
  // 33 groups: a name longer than 128 bytes.
  std::vector<uint8_t> overlong = {1, 0};
  // 33 groups of four bytes carry 132 name bytes, past the 128 limit, although each group is well
  // formed.
  for (int g = 0; g < 33; ++g) {
    if (g > 0) overlong.push_back(0xFF);
    overlong.insert(overlong.end(), {'a', 'a', 'a', 'a'});
  }
  overlong.push_back(4);
  overlong.insert(overlong.end(), {'t', 0, 0, 0, 1});
  MasterKey back;
  EXPECT_FALSE(DecodeMasterKey(overlong, &back));
}

// Slots 1 and 255 are filled, matching versionCount 2. The create time has a distinct value in
// every byte, so its byte order shows in the encoded value.
MasterRecord Sample(std::string_view schema, std::string_view table, const uint8_t* digest) {
  MasterRecord r;
  r.versionCount = 2;
  r.dsCode = 0x21;
  r.createTime = 0x0102030405060708;
  r.digest = digest;
  r.tableNumbers[1] = 0x0A0B;
  r.tableNumbers[255] = 32600;
  r.schema = schema;
  r.table = table;
  return r;
}

// Trace for "SCH"/"TB": n = 628 + 4 + 3 = 635. Byte 0 is 1 and bytes 4..5 hold n. Then come the
// count at 6, ds at 7, the time at 8..15 and the digest at 16..47. The 256 two-byte slots fill
// 48..559, the name lengths sit at 560 and 561, and the table offset 628 + 4 = 632 (0x0278) at
// 626..627. Bytes 1..3 and 562..625 stay zero.
TEST(MasterRecord, EncodesEveryFieldAtItsOffset) {
  uint8_t digest[32];
  for (int i = 0; i < 32; ++i) digest[i] = static_cast<uint8_t>(i + 1);
  std::array<uint8_t, kMasterValueMax> out;
  out.fill(0xAA);
  const std::size_t n = EncodeMasterValue(Sample("SCH", "TB", digest), out);
  ASSERT_EQ(n, 628u + 4 + 3);

  std::vector<uint8_t> expected(n, 0);
  expected[0] = 1;
  expected[4] = static_cast<uint8_t>(n); expected[5] = static_cast<uint8_t>(n >> 8);
  expected[6] = 2;
  expected[7] = 0x21;
  const uint8_t time[8] = {8, 7, 6, 5, 4, 3, 2, 1};
  std::copy(time, time + 8, expected.begin() + 8);
  std::copy(digest, digest + 32, expected.begin() + 16);
  expected[48 + 2] = 0x0B; expected[48 + 3] = 0x0A;        // slot 1, host order
  // 32600 is 0x7F58; the low byte comes first, as on a little-endian host.
  expected[48 + 510] = 0x58; expected[48 + 511] = 0x7F;    // slot 255: 32600
  expected[560] = 3;
  expected[561] = 2;
  expected[626] = 0x78; expected[627] = 0x02;              // 632
  const std::string texts = std::string("SCH") + '\0' + "TB" + '\0';
  std::copy(texts.begin(), texts.end(), expected.begin() + 628);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n)),
            expected);
}

// 628 + 129 + 129 = 886 bytes, two under kMasterValueMax.
TEST(MasterRecord, LargestRoundTrips) {
  const std::string schema(128, 'S');
  const std::string table(128, 'T');
  uint8_t digest[32] = {9};
  MasterRecord r = Sample(schema, table, digest);
  for (std::size_t v = 1; v < kMasterVersionSlots; ++v) r.tableNumbers[v] = static_cast<uint16_t>(v * 100);
  r.versionCount = 255;
  std::array<uint8_t, kMasterValueMax> out;
  const std::size_t n = EncodeMasterValue(r, out);
  ASSERT_EQ(n, 886u);
  MasterRecord back;
  ASSERT_TRUE(DecodeMasterValue(std::span(out).first(n), &back));
  EXPECT_EQ(back.versionCount, 255);
  EXPECT_EQ(back.dsCode, 0x21);
  EXPECT_EQ(back.createTime, 0x0102030405060708);
  EXPECT_EQ(back.digest[0], 9);
  EXPECT_EQ(back.tableNumbers, r.tableNumbers);
  EXPECT_EQ(back.schema, schema);
  EXPECT_EQ(back.table, table);
}

TEST(MasterRecord, EncoderRefusesNamesOutOfRange) {
  const std::string tooLong(129, 'x');
  // Each pair breaks one bound: an empty schema, an empty table, or a 129-byte schema or table.
  for (auto [s, t] : {std::pair<std::string_view, std::string_view>{"", "t"},
                      {"s", ""}, {tooLong, "t"}, {"s", tooLong}}) {
    std::array<uint8_t, kMasterValueMax> out;
    EXPECT_EQ(EncodeMasterValue(Sample(s, t, nullptr), out), 0u);
  }
}

// Every case is derived from the 635-byte "SCH"/"TB" value. A table length of 3 would need 632 + 4
// = 636 bytes. Offset 0x79 moves the table to 633. Byte 631 is the schema's NUL and byte 634 the
// table's.
TEST(MasterRecord, DecoderRefusesDamagedValues) {
  std::array<uint8_t, kMasterValueMax> good;
  const std::size_t n = EncodeMasterValue(Sample("SCH", "TB", nullptr), good);
  const struct {
    const char* what;
    std::size_t length;
    std::size_t offset;
    uint8_t byte;
  } cases[] = {
      {"empty", 0, SIZE_MAX, 0},
      {"only the head", 628, SIZE_MAX, 0},
      {"one byte short", n - 1, SIZE_MAX, 0},
      {"record length wrong", n, 4, static_cast<uint8_t>(n - 1)},
      {"schema length 0", n, 560, 0},
      {"schema length 129", n, 560, 129},
      {"table length past the value", n, 561, 3},
      {"table offset wrong", n, 626, 0x79},
      {"schema not terminated", n, 631, 'x'},
      {"table not terminated", n, n - 1, 'x'},
  };
  for (const auto& c : cases) {
    auto v = good;
    // SIZE_MAX marks the cases that only cut the value short and alter no byte.
    if (c.offset != SIZE_MAX) v[c.offset] = c.byte;
    MasterRecord back;
    EXPECT_FALSE(DecodeMasterValue(std::span(v).first(c.length), &back)) << c.what;
  }
}

}  // namespace
}  // namespace mds::directory
