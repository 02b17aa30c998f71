/*
 * Tests the table-set value codec and the key builder against byte layouts written out by hand.
 * Descriptors built with every run-time field set show that encoding drops those fields and
 * decoding returns them as 0. Sample and Encode supply one record per kind, and each damage case
 * run through ExpectEachRefused breaks one rule that DecodeTableSetValue checks. The key tests
 * check the byte order and that array comparison keeps a table set's records together.
 */
#include "mds/directory/table_set_record.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "mds/directory/record_damage_testing.h"

namespace mds::directory {
namespace {

// A file descriptor as an open file leaves it: every run-time word set.
SPC_DBF OpenFile() {
  SPC_DBF f{};
  f.kind = 3;
  f.number = 2;
  f.reserved1 = 0x0102;
  f.maxDataLength = 0x1112;
  f.keyLength = 0x2122;
  f.flags = SPC_DBF_OPEN | SPC_DBF_BTREE | SPC_DBF_AUTOCOMMIT;
  // The handle is a made-up address that is never followed; the tests only check that it is not
  // stored.
  f.db = reinterpret_cast<struct __db*>(uintptr_t{0x1122334455667788});
  f.pageSize = 0x31323334;
  f.reserved2 = 0x41424344;
  f.dbFlags = 0x51525354;
  f.mutex = 0x6162636465666768;
  // The 22-byte name leaves two NULs in the 24-byte field, since f was zero-initialised.
  std::memcpy(f.fileName, "c00011601000500l00.mds", 22);
  return f;
}

SPC_SEQ OpenSequence() {
  SPC_SEQ s{};
  s.type = SPC_SEQ_LOBS;
  s.reserved1 = 0x77;
  s.keyLength = 6;
  const uint8_t key[6] = {0x00, 0x05, 31, 0, 0, 0};
  std::memcpy(s.key, key, 6);
  s.reserved2 = 0x8888;
  s.seq = reinterpret_cast<struct __db_sequence*>(uintptr_t{0x99AABBCCDDEEFF00});
  std::memset(s.reserved3, 0x99, sizeof s.reserved3);
  return s;
}

// The stored images as the 32-bit layouts fix them, byte by byte.
std::array<uint8_t, kFileImageLength> ExpectedFileImage() {
  std::array<uint8_t, kFileImageLength> e{};
  e[0] = 3;
  e[1] = 2;
  // Little-endian: 0x1112 is stored as 0x12 then 0x11.
  e[4] = 0x12; e[5] = 0x11;              // maximum data length
  e[6] = 0x22; e[7] = 0x21;              // key length
  e[16] = 0x34; e[17] = 0x33; e[18] = 0x32; e[19] = 0x31;  // page size
  std::memcpy(&e[32], "c00011601000500l00.mds", 22);
  return e;  // flags, handle, reserved, database flags and mutex: 0
}
std::array<uint8_t, kSequenceImageLength> ExpectedSequenceImage() {
  std::array<uint8_t, kSequenceImageLength> e{};
  e[0] = SPC_SEQ_LOBS;
  e[2] = 6;
  // The key starts at offset 4, so key bytes 1 and 2 (0x05 and 31) become image bytes 5 and 6.
  e[5] = 0x05;
  e[6] = 31;
  return e;  // reserved bytes and the handle: 0
}

TableSetRecord Sample(uint8_t kind, uint8_t ordinal = 0) {
  TableSetRecord r;
  r.key = MakeTableSetKey(1, 0x16, 1, 5, kind, ordinal);
  r.createTime = 0x0102030405060708;
  // Encoding must store this as 0x12.
  r.options = 0x40000012;  // with the session layer's run-time mark
  // Set for every kind, so the test can see it stored as 0 outside the row record.
  r.partCount = 3;
  r.reservedWord1 = 0xA1A2A3A4;
  r.reservedWord2 = 0xB1B2B3B4;
  r.file = OpenFile();
  r.sequence = OpenSequence();
  r.charset = "UTF-8";
  r.directory = "/data/t/";
  return r;
}

std::vector<uint8_t> Encode(const TableSetRecord& r) {
  std::array<uint8_t, kTableSetValueMax> out;
  // The 0xAA fill exposes any byte the encoder did not write. Only the returned n bytes are kept,
  // so a refused record gives an empty vector.
  out.fill(0xAA);
  const std::size_t n = EncodeTableSetValue(r, out);
  return {out.begin(), out.begin() + n};
}

// Every byte of the value, for each kind: the sequence image only for the
// row and LOB records, the part count only in the row record.
TEST(TableSetRecord, EveryByteOfEachKindIsWhereTheLayoutPutsIt) {
  for (const uint8_t kind : {kTableSetRow, kTableSetLob, kTableSetPrimaryKey, kTableSetIndex}) {
    // The index record uses ordinal 2 to show that the last key byte is carried.
    const uint8_t ordinal = kind == kTableSetIndex ? 2 : 0;
    const std::vector<uint8_t> v = Encode(Sample(kind, ordinal));
    // 200 head bytes, plus "UTF-8" with its NUL (6) and "/data/t/" with its NUL (9), make 215.
    std::vector<uint8_t> e(200 + 6 + 9, 0);
    e[0] = 1;
    const uint8_t key[8] = {0x00, 0x01, 0x16, 0x01, 0x00, 0x05, kind, ordinal};
    std::memcpy(&e[4], key, 8);
    e[12] = 8;            // directory length
    e[14] = 206;          // directory offset 200 + 5 + 1
    e[16] = 5;            // character-set length
    e[22] = 215;          // record length
    // Create time 0x0102030405060708 is stored little-endian: 08, 07, down to 01.
    for (int i = 0; i < 8; ++i) e[24 + i] = static_cast<uint8_t>(8 - i);
    e[32] = 0x12;         // options without 0x40000000
    if (kind == kTableSetRow) e[36] = 3;
    const uint8_t words[8] = {0xA4, 0xA3, 0xA2, 0xA1, 0xB4, 0xB3, 0xB2, 0xB1};
    std::memcpy(&e[40], words, 8);
    const auto file = ExpectedFileImage();
    std::memcpy(&e[108], file.data(), file.size());
    // Only row and LOB kinds carry the sequence image; kinds 32 and 33 leave bytes 168 to 199
    // zero.
    if (kind < kTableSetPrimaryKey) {
      const auto seq = ExpectedSequenceImage();
      std::memcpy(&e[168], seq.data(), seq.size());
    }
    const std::string texts = std::string("UTF-8") + '\0' + "/data/t/" + '\0';
    std::memcpy(&e[200], texts.data(), texts.size());
    ASSERT_EQ(v.size(), e.size()) << int{kind};
    for (std::size_t at = 0; at < e.size(); ++at) {
      EXPECT_EQ(v[at], e[at]) << "kind " << int{kind} << " offset " << at;
    }
  }
}

TEST(TableSetRecord, ImagesAloneHoldOnlyTheDescriptorsOwnFields) {
  std::array<uint8_t, kFileImageLength> file;
  file.fill(0xAA);
  // The 0xAA fill checks that every image byte is written, zero padding included.
  EncodeFileImage(OpenFile(), file);
  EXPECT_EQ(file, ExpectedFileImage());
  std::array<uint8_t, kSequenceImageLength> seq;
  seq.fill(0xAA);
  EncodeSequenceImage(OpenSequence(), seq);
  EXPECT_EQ(seq, ExpectedSequenceImage());

  SPC_DBF backFile;
  // Filling with 0xEE shows the decoders overwrite every byte, run-time fields included; the
  // whole-struct memcmp below relies on that.
  std::memset(&backFile, 0xEE, sizeof backFile);
  ASSERT_TRUE(DecodeFileImage(file, &backFile));
  SPC_DBF closed{};
  closed.kind = 3;
  closed.number = 2;
  closed.maxDataLength = 0x1112;
  closed.keyLength = 0x2122;
  closed.pageSize = 0x31323334;
  std::memcpy(closed.fileName, "c00011601000500l00.mds", 22);
  EXPECT_EQ(std::memcmp(&backFile, &closed, sizeof closed), 0);
  SPC_SEQ backSeq;
  std::memset(&backSeq, 0xEE, sizeof backSeq);
  DecodeSequenceImage(seq, &backSeq);
  EXPECT_EQ(backSeq.type, SPC_SEQ_LOBS);
  EXPECT_EQ(backSeq.keyLength, 6);
  EXPECT_EQ(backSeq.key[2], 31);
  EXPECT_EQ(backSeq.seq, nullptr);
  EXPECT_EQ(backSeq.reserved3[0], 0);

  // A name that fills all 24 bytes has lost its NUL.
  std::memset(&file[32], 'x', 24);
  EXPECT_FALSE(DecodeFileImage(file, &backFile));
}

TEST(TableSetRecord, DecodesWhatWasEncodedAsAClosedFile) {
  // 256 + 1 and 64 bytes are the largest texts allowed, giving 200 + 65 + 258 = 523 bytes.
  const std::string directory = std::string(256, 'd') + "/";
  const std::string charset(64, 'c');
  TableSetRecord r = Sample(kTableSetLob);
  r.charset = charset;
  r.directory = directory;
  const std::vector<uint8_t> v = Encode(r);
  ASSERT_EQ(v.size(), 200u + 65 + 258);
  TableSetRecord back;
  ASSERT_TRUE(DecodeTableSetValue(v, &back));
  EXPECT_EQ(back.key, r.key);
  EXPECT_EQ(back.createTime, r.createTime);
  EXPECT_EQ(back.options, 0x12u);
  // The LOB record was encoded with part count 0, so 0 comes back although the sample held 3.
  EXPECT_EQ(back.partCount, 0);
  EXPECT_EQ(back.reservedWord1, 0xA1A2A3A4u);
  EXPECT_EQ(back.reservedWord2, 0xB1B2B3B4u);
  EXPECT_EQ(back.file.db, nullptr);
  EXPECT_EQ(back.file.flags, 0u);
  EXPECT_EQ(back.file.mutex, 0u);
  EXPECT_STREQ(back.file.fileName, "c00011601000500l00.mds");
  EXPECT_EQ(back.sequence.type, SPC_SEQ_LOBS);
  EXPECT_EQ(back.charset, charset);
  EXPECT_EQ(back.directory, directory);

  // The sequence image of a key or index record is not read: it is 0.
  std::vector<uint8_t> index = Encode(Sample(kTableSetIndex, 4));
  // Byte 168 is the sequence type, which the decoder ignores for an index record.
  index[168] = SPC_SEQ_ROWS;
  ASSERT_TRUE(DecodeTableSetValue(index, &back));
  EXPECT_EQ(back.sequence.type, 0);
}

TEST(TableSetRecord, EncoderRefusesTextsOutOfRange) {
  const std::string longCharset(65, 'c');
  const std::string longDirectory(258, 'd');
  for (const auto& [charset, directory] :
       {std::pair<std::string_view, std::string_view>{"", "/d/"}, {longCharset, "/d/"},
        {"UTF-8", ""}, {"UTF-8", longDirectory}}) {
    TableSetRecord r = Sample(kTableSetRow);
    r.charset = charset;
    r.directory = directory;
    std::array<uint8_t, kTableSetValueMax> out;
    out.fill(0xAA);
    EXPECT_EQ(EncodeTableSetValue(r, out), 0u);
    // out[0] still holding 0xAA shows nothing was written before the refusal.
    EXPECT_EQ(out[0], 0xAA);
  }
}

TEST(TableSetRecord, DecoderRefusesDamagedValues) {
  const std::vector<uint8_t> good = Encode(Sample(kTableSetRow));
  const std::size_t n = good.size();
  // The row sample is 215 bytes, and each case keeps n bytes and changes one. Byte 22 is the low
  // byte of the record length, 16 the character-set length, 12 the directory length and 14 the
  // directory offset (206 is correct). Byte 205 is the character set's NUL, n - 1 the directory's
  // NUL and 10 the kind.
  const testing::Damage cases[] = {
      {"empty", 0},
      {"cut short", n - 1},
      {"record length off", n, 22, static_cast<uint8_t>(n + 1)},
      {"character-set length 0", n, 16, 0},
      {"character-set length 65", n, 16, 65},
      {"directory length 0", n, 12, 0},
      {"directory offset off", n, 14, 205},
      {"character set not terminated", n, 205, 'x'},
      {"directory not terminated", n, n - 1, 'x'},
      {"kind 29", n, 10, 29},
      {"kind 34", n, 10, 34},
  };
  const auto refused = [](std::span<const uint8_t> v) {
    TableSetRecord back;
    return !DecodeTableSetValue(v, &back);
  };
  testing::ExpectEachRefused(good, cases, refused);
  std::vector<uint8_t> nameless = good;
  // Offset 140 is the name field of the file image that starts at 108.
  std::memset(&nameless[108 + 32], 'x', 24);  // a file name without its NUL
  EXPECT_TRUE(refused(nameless));
  TableSetRecord back;
  // 529 bytes is one past the maximum, refused by size alone.
  EXPECT_FALSE(DecodeTableSetValue(std::vector<uint8_t>(kTableSetValueMax + 1, 0), &back));
}

TEST(TableSetKey, ContainerFirstSoATableSetsRecordsLieTogether) {
  // Container 258 = 0x0102 and table 0x0304 are stored most significant byte first.
  EXPECT_EQ(MakeTableSetKey(258, 0x16, 1, 0x0304, kTableSetIndex, 15),
            (TableSetKey{0x01, 0x02, 0x16, 0x01, 0x03, 0x04, 33, 15}));
  // Array comparison is lexicographic, so the row record (kind 30) sorts before the table's part
  // records.
  EXPECT_LT(MakeTableSetKey(1, 0x16, 1, 5, kTableSetRow), MakeTableSetKey(1, 0x16, 1, 5, kTableSetLob));
  EXPECT_LT(MakeTableSetKey(1, 0x16, 1, 5, kTableSetIndex, 15),
            MakeTableSetKey(1, 0x16, 1, 6, kTableSetRow));
  // The container leads the key, so every record of container 1 sorts before any of container 2.
  EXPECT_LT(MakeTableSetKey(1, 0xFF, 255, 0xFFFF, kTableSetIndex, 15),
            MakeTableSetKey(2, 0, 0, 1, kTableSetRow));
}

}  // namespace
}  // namespace mds::directory
