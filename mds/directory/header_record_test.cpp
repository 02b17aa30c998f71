/*
 * Tests for the header encoder and decoder. They check that the encoder writes each field at its
 * offset over a buffer prefilled with 0xAA, and that it writes the two marks at offsets 32 and 33
 * as fixed values. They check that decoding gives back what was encoded, and that decoding refuses
 * an image whose size or stored length field differs from kHeaderLength. ExpectedImage spells out
 * the bytes by hand, and Sample supplies the record's values.
 */
#include "mds/directory/header_record.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace mds::directory {
namespace {

// The expected image, written out byte by byte from the layout.
std::array<uint8_t, kHeaderLength> ExpectedImage() {
  std::array<uint8_t, kHeaderLength> v{};
  v[0] = 1;                                             // version
  v[4] = 0x00; v[5] = 0x00; v[6] = 0x01; v[7] = 0x00;   // key word 0x00010000
  // 360 is 0x0168, stored low byte first; the last test lowers this byte to make the field read
  // 359.
  v[14] = 0x68; v[15] = 0x01;                           // 360
  // Sample's createTime 0x1122334455667788, stored low byte first: 0x88 at offset 16, 0x11 at
  // offset 23.
  const uint8_t time[8] = {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11};
  std::memcpy(&v[16], time, 8);
  // mode, frm, opt and enc from Sample, one byte each at offsets 24 to 27.
  v[24] = 3; v[25] = 2; v[26] = 2; v[27] = 1;
  v[32] = 0x1F; v[33] = 32;
  // Sample sets none of these 18 bytes at offsets 36 to 53, so their nonzero values 2, 3 and 4
  // come from HeaderRecord's defaults or from the encoder.
  const uint8_t seqKeys[18] = {0, 0, 2, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 4, 0, 0, 0};
  std::memcpy(&v[36], seqKeys, 18);
  const char* names[10] = {"dd00.mds", "dm00.mds", "dv00.mds", "dc00.mds", "ds00.mds",
                           "dh00.mds", "de00.mds", "de01.mds", "da00.mds", "dg00.mds"};
  // Slots are 24 bytes apart, from offset 54 up to 54 + 24 x 9 = 270; only the first 8 bytes of
  // each slot hold a name, and the rest stay zero.
  for (int i = 0; i < 10; ++i) std::memcpy(&v[54 + 24 * i], names[i], 8);
  return v;
}

HeaderRecord Sample() {
  HeaderRecord h;
  h.createTime = 0x1122334455667788;
  h.mode = 3;
  h.frm = 2;
  h.opt = 2;
  h.enc = 1;
  return h;
}

TEST(HeaderRecord, EncodesEveryFieldAtItsOffset) {
  std::array<uint8_t, kHeaderLength> image;
  image.fill(0xAA);  // every byte must be written, the zero ones too
  EncodeHeader(Sample(), image);
  EXPECT_EQ(image, ExpectedImage());
}

TEST(HeaderRecord, MarksAreFormatConstantsWhateverTheCallerHolds) {
  HeaderRecord h = Sample();
  // The caller's values differ from the written ones; the encoder must ignore them.
  h.byteOrder = 0xF1;
  h.ptrBits = 64;
  std::array<uint8_t, kHeaderLength> image;
  EncodeHeader(h, image);
  EXPECT_EQ(image[32], 0x1F);
  EXPECT_EQ(image[33], 32);
}

TEST(HeaderRecord, DecodesWhatWasEncoded) {
  std::array<uint8_t, kHeaderLength> image;
  EncodeHeader(Sample(), image);
  HeaderRecord back;
  // ASSERT rather than EXPECT, so the fields are not compared after a refused decode.
  ASSERT_TRUE(DecodeHeader(image, &back));
  EXPECT_EQ(back.createTime, 0x1122334455667788);
  EXPECT_EQ(back.mode, 3);
  EXPECT_EQ(back.frm, 2);
  EXPECT_EQ(back.opt, 2);
  EXPECT_EQ(back.enc, 1);
  // The decoder reports the marks as stored, which here are the constants the encoder wrote.
  EXPECT_EQ(back.byteOrder, 0x1F);
  EXPECT_EQ(back.ptrBits, 32);
}

TEST(HeaderRecord, RefusesShortLongAndMislabelledImages) {
  std::array<uint8_t, kHeaderLength> image;
  EncodeHeader(Sample(), image);
  HeaderRecord back;
  // Size is checked first: one byte short is refused, and so is one byte over.
  EXPECT_FALSE(DecodeHeader(std::span(image).first(kHeaderLength - 1), &back));
  std::vector<uint8_t> longer(image.begin(), image.end());
  longer.push_back(0);
  EXPECT_FALSE(DecodeHeader(longer, &back));
  image[14] = 0x67;  // length field 359
  // The size is right here, so the refusal comes from the stored length disagreeing with
  // kHeaderLength.
  EXPECT_FALSE(DecodeHeader(image, &back));
}

}  // namespace
}  // namespace mds::directory
