/*
 * Tests the container record codec. Encode fills a buffer with 0xAA and runs the encoder into it.
 * The tests then check each head field's offset and byte order, round-trip the largest texts and
 * negative times, and check that the encoder refuses texts out of range. They also check that the
 * decoder refuses damaged or wrongly sized values, and that the key is the name's bytes unchanged.
 */
#include "mds/directory/container_record.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "spi/byte_order.h"

namespace mds::directory {
namespace {

// Holds the buffer with its encoded length; value() is the first `length` bytes, empty after a
// refusal.
struct Encoded {
  std::array<uint8_t, kContainerValueMax> buffer;
  std::size_t length = 0;
  std::span<const uint8_t> value() const { return std::span(buffer).first(length); }
};

Encoded Encode(const ContainerRecord& r) {
  Encoded e;
  e.buffer.fill(0xAA);
  e.length = EncodeContainerValue(r, e.buffer);
  return e;
}

TEST(ContainerRecord, EncodesEveryFieldAtItsOffset) {
  uint8_t digest[32];
  for (int i = 0; i < 32; ++i) digest[i] = static_cast<uint8_t>(0xD0 + i);
  // 258 is 0x0102 and the time's bytes 01 to 08 must come out reversed, which makes byte order
  // mistakes visible.
  ContainerRecord r{258, 0x0102030405060708, 0x100, digest, "Sales", "/data/s/"};
  const Encoded e = Encode(r);
  // 128 + 6 ("Sales" and NUL) + 9 ("/data/s/" and NUL) = 143.
  ASSERT_EQ(e.length, 128u + 6 + 9);

  std::vector<uint8_t> expected(e.length, 0);
  expected[0] = 1;                                 // version
  expected[4] = 0x01; expected[5] = 0x02;          // 258, most significant first
  expected[10] = 20;                               // record type
  expected[12] = 143; expected[13] = 0;            // record length
  expected[14] = 8; expected[15] = 0;              // location length
  const uint8_t time[8] = {8, 7, 6, 5, 4, 3, 2, 1};
  std::copy(time, time + 8, expected.begin() + 16);
  // Options 0x100 stored low byte first: 00 01 00 00.
  expected[24] = 0x00; expected[25] = 0x01;        // options 0x100
  std::copy(digest, digest + 32, expected.begin() + 28);
  expected[124] = 5;                               // name length
  expected[126] = 134;                             // location offset 128 + 5 + 1
  const std::string texts = std::string("Sales") + '\0' + "/data/s/" + '\0';
  std::copy(texts.begin(), texts.end(), expected.begin() + 128);
  EXPECT_EQ(std::vector<uint8_t>(e.value().begin(), e.value().end()), expected);
}

TEST(ContainerRecord, LargestFitsAndRoundTrips) {
  const std::string name(384, 'N');
  // A 257-byte location, its maximum.
  const std::string location = std::string(256, 'L') + "/";
  uint8_t digest[32] = {1};
  ContainerRecord r{8192, -5, 0xFFFFFFFF, digest, name, location};
  const Encoded e = Encode(r);
  // 128 + 385 + 258 = 771.
  ASSERT_EQ(e.length, 771u);
  ContainerRecord back;
  ASSERT_TRUE(DecodeContainerValue(e.value(), &back));
  EXPECT_EQ(back.number, 8192);
  EXPECT_EQ(back.createTime, -5);
  EXPECT_EQ(back.options, 0xFFFFFFFFu);
  EXPECT_EQ(back.digest[0], 1);
  EXPECT_EQ(back.name, name);
  EXPECT_EQ(back.location, location);
}

TEST(ContainerRecord, EncoderRefusesTextsOutOfRange) {
  const std::string tooLong(385, 'N');
  const std::string longLocation(258, 'L');
  // Empty name, 385-byte name, empty location, 258-byte location: each one past a bound.
  for (const ContainerRecord& r : {ContainerRecord{1, 0, 0, nullptr, "", "/x/"},
                                   ContainerRecord{1, 0, 0, nullptr, tooLong, "/x/"},
                                   ContainerRecord{1, 0, 0, nullptr, "n", ""},
                                   ContainerRecord{1, 0, 0, nullptr, "n", longLocation}}) {
    std::array<uint8_t, kContainerValueMax> out;
    out.fill(0xAA);
    EXPECT_EQ(EncodeContainerValue(r, out), 0u);
    // Refusal must leave the buffer untouched.
    EXPECT_EQ(out[0], 0xAA);
  }
}

TEST(ContainerRecord, DecoderRefusesDamagedValues) {
  // n is 128 + 4 + 4 = 136.
  const Encoded good = Encode({7, 1, 0, nullptr, "abc", "/d/"});
  struct Damage {
    const char* what;
    std::size_t length;  // value length handed to the decoder
    std::size_t offset;  // byte to change, or SIZE_MAX
    uint8_t byte;
  };
  const std::size_t n = good.length;
  // Offset 12 is the record length's low byte, 124 the name length, 14 the location length, 126
  // the location offset (correct is 132). 131 is the NUL after "abc" and n - 1 the last NUL; a
  // name length of 200 is in range but no longer matches the size.
  const Damage cases[] = {
      {"empty", 0, SIZE_MAX, 0},
      {"shorter than the record", n - 1, SIZE_MAX, 0},
      {"record length too large", n, 12, static_cast<uint8_t>(n + 1)},
      {"name length 0", n, 124, 0},
      {"name length past the value", n, 124, 200},
      {"location length 0", n, 14, 0},
      {"location offset wrong", n, 126, 133},
      {"name not terminated", n, 128 + 3, 'x'},
      {"location not terminated", n, n - 1, 'x'},
  };
  for (const Damage& d : cases) {
    // Each case damages its own copy and hands over only its first `length` bytes.
    std::array<uint8_t, kContainerValueMax> v = good.buffer;
    if (d.offset != SIZE_MAX) v[d.offset] = d.byte;
    ContainerRecord back;
    EXPECT_FALSE(DecodeContainerValue(std::span(v).first(d.length), &back)) << d.what;
  }
  std::vector<uint8_t> longer(kContainerValueMax + 1, 0);
  ContainerRecord back;
  EXPECT_FALSE(DecodeContainerValue(longer, &back));
}

TEST(ContainerRecord, KeyIsTheNameAsItStands) {
  // The 0xFF byte passes through, so the key is the name's bytes as they stand.
  const auto key = ContainerKey("Ab\xFF");
  ASSERT_EQ(key.size(), 3u);
  EXPECT_EQ(key[2], 0xFF);
}

}  // namespace
}  // namespace mds::directory
