/*
 * Tests for the key element codec. They check each field against hand-written bytes, check a
 * decode then encode round trip, and check that the decoder refuses exactly the kinds outside 1 to
 * 13.
 */
#include "mds/directory/key_elem.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using Bytes = std::array<uint8_t, MDS_KEY_ELEM_LEN>;

TEST(KeyElem, EncodesFieldByField) {
  // The reserved fields hold garbage: a bound address must never reach
  // the stored bytes.
  const MDS_KEY_ELEM elem{MDS_KEK_GROUPED, 0x05, 0x1B2C, 0x0304, 0xFFFF, 0xDEADBEEF};
  Bytes out;
  out.fill(0xAA);
  mds::directory::EncodeKeyElem(elem, out);
  // 0x1B2C and 0x0304 appear low byte first as 2C 1B and 04 03; the nonzero reserved fields come
  // out as six zero bytes.
  const Bytes want = {0x03, 0x05, 0x2C, 0x1B, 0x04, 0x03, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(out, want);
}

TEST(KeyElem, DecodesWhatWasEncoded) {
  // Bytes 0xFF, 0x03 at offset 4 read little-endian as 0x03FF = 1023.
  const Bytes in = {0x0D, 0x31, 0x06, 0x00, 0xFF, 0x03, 0, 0, 0, 0, 0, 0};
  MDS_KEY_ELEM elem{};
  ASSERT_TRUE(mds::directory::DecodeKeyElem(in, &elem));
  EXPECT_EQ(elem.kind, MDS_KEK_DATETIME);
  EXPECT_EQ(elem.flags, 0x31);
  EXPECT_EQ(elem.length, 6);
  EXPECT_EQ(elem.colIndex, 1023);
  EXPECT_EQ(elem.reserved1, 0);
  EXPECT_EQ(elem.reserved2, 0u);
  Bytes back;
  mds::directory::EncodeKeyElem(elem, back);
  // Re-encoding reproduces the input exactly because its reserved bytes were already zero.
  EXPECT_EQ(back, in);
}

TEST(KeyElem, RefusesKindsOutsideTheTable) {
  MDS_KEY_ELEM elem{};
  // 0 and 14 sit just outside the table, and 255 is the top of the byte.
  for (uint8_t kind : {0, 14, 255}) {
    const Bytes in = {kind, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_FALSE(mds::directory::DecodeKeyElem(in, &elem)) << int{kind};
  }
  // Both ends of the range, 1 and 13, are accepted.
  for (uint8_t kind : {1, 13}) {
    const Bytes in = {kind, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_TRUE(mds::directory::DecodeKeyElem(in, &elem)) << int{kind};
  }
}

}  // namespace
