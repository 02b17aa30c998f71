/*
 * Tests the column-record codec by round trips and byte-exact checks. MakeColumn lays out a
 * DIR_TBLCOL entry with distinct byte patterns in every field and the texts after the 116-byte
 * head. Encode runs EncodeColumnValue into a 0xAA-filled buffer and keeps only the returned
 * length. The tests compare the value byte by byte, decode it back through ColumnEntryBytes and
 * DecodeColumnValue, and check that both directions refuse lengths out of range and damaged bytes.
 */
#include "mds/directory/column_record.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "mds/directory/definition_record.h"
#include "mds/directory/record_damage_testing.h"

namespace mds::directory {
namespace {

// A column entry as the table administration lays it out, in a buffer of
// the largest entry's size.
struct Column {
  // alignas(8) lets the buffer be read through the reinterpret_cast as a DIR_TBLCOL;
  // kColumnEntryMax is room for the largest entry, so any test column fits.
  alignas(8) std::array<uint8_t, kColumnEntryMax> bytes{};
  DIR_TBLCOL& entry() { return *reinterpret_cast<DIR_TBLCOL*>(bytes.data()); }
};

Column MakeColumn(std::string_view name, std::string_view charset, std::string_view collation) {
  Column c;
  DIR_TBLCOL& e = c.entry();
  // Each field gets its own byte pattern so a misplaced or byte-swapped field shows in the first
  // test's expected bytes, e.g. options 0x11121314 must appear as 14 13 12 11.
  e.options = 0x11121314;
  e.valueLength = 0x21222324;
  e.rowLength = 0x3132;
  e.sequenceNumber = 0x0400;
  e.extOffset = 0x3334;
  e.intOffset = 0x3536;
  e.nullNumber = 0x3738;
  e.words[0] = 0x393A;
  e.words[1] = 0x3B3C;
  e.words[2] = 0x3D3E;
  e.precision = 0x4142;
  e.scale = 0x4344;
  e.category = 0x45;
  e.adt = 0x46;
  e.nativeTypeCode = 0x4748;
  e.keyPosition = 64;
  e.indexBitmap[0] = 0x81;
  e.indexBitmap[1] = 0x42;
  e.nullByte = 0x4B;
  e.nullBit = 0x20;
  e.nativeTypeNumber = 0x4D4E;
  e.nameLength = static_cast<uint8_t>(name.size());
  e.charsetLength = static_cast<uint8_t>(charset.size());
  e.collationLength = static_cast<uint8_t>(collation.size());
  // The texts start right after the fixed head, each followed by a NUL that the zeroed buffer
  // already holds, which is why `at` steps by size + 1.
  std::size_t at = sizeof(DIR_TBLCOL);
  std::memcpy(&c.bytes[at], name.data(), name.size());
  at += name.size() + 1;
  // An absent text keeps offset 0 from the zeroed buffer and takes no room, which is the shape the
  // encoder expects.
  if (!charset.empty()) {
    e.charsetOffset = static_cast<uint16_t>(at);
    std::memcpy(&c.bytes[at], charset.data(), charset.size());
    at += charset.size() + 1;
  }
  if (!collation.empty()) {
    e.collationOffset = static_cast<uint16_t>(at);
    std::memcpy(&c.bytes[at], collation.data(), collation.size());
    at += collation.size() + 1;
  }
  // The entry's size is the end of the last text rounded up to 8; for "AMOUNT", "UTF-8", "binary"
  // that is 116 + 7 + 6 + 7 = 136, already a multiple of 8.
  e.size = static_cast<uint16_t>(RoundUp8(at));
  return c;
}

// The 0xAA fill makes any byte the encoder skipped visible; a refused encode returns 0 and yields
// an empty vector.
std::vector<uint8_t> Encode(Column& c, const DefinitionKey& key) {
  std::array<uint8_t, kColumnValueMax> out;
  out.fill(0xAA);
  const std::size_t n = EncodeColumnValue(key.data(), c.entry(), out);
  return {out.begin(), out.begin() + n};
}

TEST(ColumnRecord, EncodesEveryFieldAtItsOffset) {
  Column c = MakeColumn("AMOUNT", "UTF-8", "binary");
  const std::vector<uint8_t> v = Encode(c, MakeColumnKey(0x0102, 0x0304));

  // 136 bytes: the head plus "AMOUNT", "UTF-8" and "binary", each with its NUL.
  std::vector<uint8_t> e(116 + 7 + 6 + 7, 0);
  // Multi-byte fields are stored low byte first, so the sequence number 0x0400 shows as 00 04 and
  // the record length 136 as 136, 0.
  const uint8_t head[] = {
      0x01, 0x02, 12, 0x03, 0x04, 'C',  // key
      136, 0,                           // record length
      0x14, 0x13, 0x12, 0x11,           // options
      0x24, 0x23, 0x22, 0x21,           // value length
      0x32, 0x31, 0x00, 0x04,           // row length, sequence number
      0x34, 0x33, 0x36, 0x35, 0x38, 0x37,  // external and internal offsets, null number
      0x3A, 0x39, 0x3C, 0x3B, 0x3E, 0x3D,  // three words
      0x42, 0x41, 0x44, 0x43,           // precision, scale
      0x45, 0x46, 0x48, 0x47,           // category, ADT, native type code
      64, 0x81, 0x42, 0x4B, 0x20,       // key position, index bitmap, null byte and bit
      6, 5, 6,                          // name, character-set and collation lengths
      0x4E, 0x4D};                      // native type number
  std::memcpy(e.data(), head, sizeof head);
  e[112] = 123;  // character set at 116 + 7
  e[114] = 129;  // collation after it
  // The NULs are appended as chars so the one string holds all three terminated texts in a row.
  const std::string texts = std::string("AMOUNT") + '\0' + "UTF-8" + '\0' + "binary" + '\0';
  std::memcpy(&e[116], texts.data(), texts.size());
  EXPECT_EQ(v, e);
}

TEST(ColumnRecord, AbsentTextsHaveOffsetZeroAndTakeNoRoom) {
  struct Case {
    const char* charset;
    const char* collation;
    std::size_t length;
    uint16_t charsetOffset;
    uint16_t collationOffset;
  };
  // Name "N" takes 2 bytes. "ISO" adds 4 at offset 118, and "ci" alone adds 3, also at 118 because
  // no character set sits before it.
  const Case cases[] = {
      {"", "", 116 + 2, 0, 0},
      {"ISO", "", 116 + 2 + 4, 118, 0},
      {"", "ci", 116 + 2 + 3, 0, 118},
  };
  for (const Case& k : cases) {
    Column c = MakeColumn("N", k.charset, k.collation);
    const std::vector<uint8_t> v = Encode(c, MakeColumnKey(1, 1));
    ASSERT_EQ(v.size(), k.length) << k.charset << k.collation;
    // The offsets are read low byte first from bytes 112 and 114; 0 marks an absent text.
    EXPECT_EQ(v[112] | v[113] << 8, k.charsetOffset);
    EXPECT_EQ(v[114] | v[115] << 8, k.collationOffset);
    // The entry needs the value length rounded up to 8: 118 gives 120, 122 and 121 give 128.
    ASSERT_EQ(ColumnEntryBytes(v), RoundUp8(k.length));
    Column back;
    DecodeColumnValue(v, &back.entry());
    // An absent text must decode to an empty view.
    EXPECT_EQ(back.entry().Charset(), k.charset);
    EXPECT_EQ(back.entry().Collation(), k.collation);
  }
}

TEST(ColumnRecord, TheLargestColumnRoundTripsIntoAnEntryOfItsOwnLayout) {
  // The largest texts give 116 + 129 + 65 + 65 = 375 bytes, and 375 rounds up to 376, the largest
  // entry.
  const std::string name(128, 'n');
  const std::string charset(64, 'c');
  const std::string collation(64, 'o');
  Column c = MakeColumn(name, charset, collation);
  const DefinitionKey key = MakeColumnKey(7, 1024);
  // The key is copied into the source entry because the decoder fills the entry's key from the
  // value, and the whole buffers are compared below.
  std::memcpy(c.entry().key, key.data(), 6);
  const std::vector<uint8_t> v = Encode(c, key);
  ASSERT_EQ(v.size(), 375u);
  ASSERT_EQ(ColumnEntryBytes(v), kColumnEntryMax);
  Column back;
  // The 0xEE fill checks that decoding writes every byte of the entry's room, not just the fields
  // and texts.
  back.bytes.fill(0xEE);
  DecodeColumnValue(v, &back.entry());
  // The entry is the record with its size for the record length, zeros to
  // the end of its room.
  EXPECT_EQ(back.bytes, c.bytes);
  EXPECT_EQ(back.entry().Name(), name);
}

TEST(ColumnRecord, EncoderRefusesWhatTheRecordCannotHold) {
  struct Case {
    const char* what;
    std::size_t name, charset, collation;
    int shrink;  // bytes taken off the entry's size
  };
  const Case cases[] = {
      {"no name", 0, 0, 0, 0},
      {"name of 129", 129, 0, 0, 0},
      {"character set of 65", 1, 65, 0, 0},
      {"collation of 65", 1, 0, 65, 0},
      {"texts past the entry's size", 5, 5, 5, 16},
  };
  for (const Case& k : cases) {
    // The texts are clamped to 128 and 64 so they fit the buffer, while the length fields below
    // still carry the out-of-range 129 and 65.
    Column c = MakeColumn(std::string(std::min<std::size_t>(k.name, 128), 'n'),
                          std::string(std::min<std::size_t>(k.charset, 64), 'c'),
                          std::string(std::min<std::size_t>(k.collation, 64), 'o'));
    c.entry().nameLength = static_cast<uint8_t>(k.name);
    c.entry().charsetLength = static_cast<uint8_t>(k.charset);
    c.entry().collationLength = static_cast<uint8_t>(k.collation);
    // In the last case the texts end at 116 + 18 = 134 inside a size of 136; taking off 16 leaves
    // 120, so the texts lie past the entry.
    c.entry().size = static_cast<uint16_t>(c.entry().size - k.shrink);
    std::array<uint8_t, kColumnValueMax> out;
    out.fill(0xAA);
    EXPECT_EQ(EncodeColumnValue(MakeColumnKey(1, 1).data(), c.entry(), out), 0u) << k.what;
    // An untouched first byte shows nothing was written on refusal.
    EXPECT_EQ(out[0], 0xAA) << k.what;
  }
}

TEST(ColumnRecord, DecoderRefusesDamagedValues) {
  Column c = MakeColumn("NAME", "UTF-8", "ci");
  const std::vector<uint8_t> good = Encode(c, MakeColumnKey(1, 1));
  // The value here is 116 + 5 + 6 + 3 = 130 bytes.
  const std::size_t n = good.size();
  // Offset 6 is the record length's low byte, 45 to 47 the three text lengths, 112 and 114 the
  // text offsets. 120 is the NUL after "NAME", 126 the one after "UTF-8", and n - 1 the one after
  // "ci".
  const testing::Damage cases[] = {
      {"empty", 0},
      {"cut short", n - 1},
      {"record length off", n, 6, static_cast<uint8_t>(n - 1)},
      {"name length 0", n, 45, 0},
      {"name length 129", n, 45, 129},
      {"character-set length 65", n, 46, 65},
      {"collation length 65", n, 47, 65},
      {"character-set offset off", n, 112, 0},
      {"collation offset off", n, 114, 0},
      {"name not terminated", n, 116 + 4, 'x'},
      {"character set not terminated", n, 116 + 5 + 5, 'x'},
      {"collation not terminated", n, n - 1, 'x'},
  };
  testing::ExpectEachRefused(good, cases,
                             [](std::span<const uint8_t> v) { return ColumnEntryBytes(v) == 0; });
  // A value one byte past the maximum is refused whatever it holds.
  EXPECT_EQ(ColumnEntryBytes(std::vector<uint8_t>(kColumnValueMax + 1, 0)), 0u);
}

}  // namespace
}  // namespace mds::directory
