/*
 * Checks the encoder byte by byte, the decode round trip, and that a count above 17 is refused
 * with the output untouched. It also checks the state texts, including "UNK" for unlisted codes.
 */
#include "mds/data/lob_reference.h"

#include <gtest/gtest.h>

#include <array>

#include "mds/data/mds_stbl_lobl.h"

namespace mds::data {
namespace {

// The stored bytes, field by field at the offsets of the row format.
TEST(LobReference, EncodesTheEightyStoredBytes) {
  LobReference ref{};
  ref.previousState = 1;
  ref.state = 3;
  ref.directoryCount = 2;
  ref.charLength = 0x01020304;
  ref.length = 0xA0B0C0D0;
  ref.directoryIds[0] = 0x11121314;
  ref.directoryIds[1] = 0x21222324;
  ref.directoryIds[16] = 0x31323334;  // unused slots are stored as they are
  std::array<uint8_t, kLobReferenceBytes> bytes{};
  EncodeLobReference(ref, bytes);
  // The bytes are little-endian: charLength 0x01020304 at offset 4 reads 04 03 02 01, length at
  // offset 8, and directoryIds[0] starts at 12.
  const std::array<uint8_t, 16> head = {1, 3, 2, 0, 0x04, 0x03, 0x02, 0x01,
                                        0xD0, 0xC0, 0xB0, 0xA0, 0x14, 0x13, 0x12, 0x11};
  EXPECT_TRUE(std::equal(head.begin(), head.end(), bytes.begin()));
  // directoryIds[1] starts at 12 + 4 = 16, so its low byte 0x24 comes first.
  EXPECT_EQ(bytes[16], 0x24);
  // directoryIds[16] sits at 12 + 4 * 16 = 76, with low byte 0x34 at 76 and high byte 0x31 at 79.
  EXPECT_EQ(bytes[76], 0x34);
  EXPECT_EQ(bytes[79], 0x31);

  LobReference back{};
  ASSERT_TRUE(DecodeLobReference(bytes, &back));
  EXPECT_EQ(back.previousState, 1);
  EXPECT_EQ(back.state, 3);
  EXPECT_EQ(back.directoryCount, 2);
  EXPECT_EQ(back.charLength, ref.charLength);
  EXPECT_EQ(back.length, ref.length);
  for (std::size_t i = 0; i < kLobReferenceDirectories; ++i) {
    EXPECT_EQ(back.directoryIds[i], ref.directoryIds[i]);
  }
}

TEST(LobReference, RefusesADirectoryCountPastSeventeen) {
  // 17 is the largest count accepted, so it decodes; 18 and 0xFFFF do not. Each count goes low
  // byte at 2, high byte at 3.
  for (uint16_t count : {17, 18, 0xFFFF}) {
    std::array<uint8_t, kLobReferenceBytes> bytes{};
    bytes[2] = static_cast<uint8_t>(count);
    bytes[3] = static_cast<uint8_t>(count >> 8);
    LobReference ref{};
    ref.length = 99;
    EXPECT_EQ(DecodeLobReference(bytes, &ref), count <= 17) << count;
    // Because decode rejects the count before assigning fields, length keeps the 99 set
    // beforehand.
    if (count > 17) EXPECT_EQ(ref.length, 99u);  // untouched
  }
}

TEST(LobReference, StateTexts) {
  const struct {
    uint16_t state;
    const char* text;
  } cases[] = {{0, "IST"}, {1, "ACQ"}, {2, "PUT"}, {3, "EOL"}, {4, "GET"},
               {5, "EOD"}, {16, "ROW"}, {64, "FAIL"}, {6, "UNK"}, {255, "UNK"}};
  for (const auto& c : cases) EXPECT_STREQ(LobStateText(c.state), c.text) << c.state;
}

}  // namespace
}  // namespace mds::data
