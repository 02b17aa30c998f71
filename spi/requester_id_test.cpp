/*
 * Checks how SPI_REQUESTER_ID splits into its fields and the binders' fixed words, then helpers
 * from the other SPI headers: id-word matching, byte order and slot positions of the services
 * vector. Each test compares against literal numbers, so a change of layout fails a constant.
 */
#include "spi/requester_id.h"

#include <gtest/gtest.h>

#include "spi/byte_order.h"
#include "spi/fmtid.h"
#include "spi/spi_vector.h"

namespace {

// Each word is split back into its fields; in 0x0F0F07FF the low byte 0xFF must not leak into the
// kind, which reads 7.
TEST(RequesterId, SystemWordsAndFields) {
  const struct {
    SPI_REQUESTER_ID word;
    uint8_t category, type, kind;
  } cases[] = {
      {0x00010100, 0, 1, 1},  {0x00010200, 0, 1, 2}, {0x01030400, 1, 3, 4},
      {0x01060500, 1, 6, 5},  {0x0F0F07FF, 15, 15, 7},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(spi::RequesterCategory(c.word), c.category) << std::hex << c.word;
    EXPECT_EQ(spi::RequesterType(c.word), c.type) << std::hex << c.word;
    EXPECT_EQ(spi::RequesterKind(c.word), c.kind) << std::hex << c.word;
  }
  EXPECT_EQ(spi::kInstanceRequester, 0x00010100u);
  EXPECT_EQ(spi::kStoreBridgeRequester, 0x00010200u);
  EXPECT_EQ(spi::DriverRequester(3), 0x01030400u);
  EXPECT_EQ(spi::DriverBridgeRequester(6), 0x01060500u);
}

TEST(RequesterId, Validity) {
  EXPECT_TRUE(spi::RequesterCategoryValid(0x0F000100));
  // 0x10000100 has category 16, one past the limit of 15.
  EXPECT_FALSE(spi::RequesterCategoryValid(0x10000100));
  EXPECT_TRUE(spi::RequesterTypeValid(0x000F0100));
  EXPECT_FALSE(spi::RequesterTypeValid(0x00100100));
  // Kinds 0, 8 and 9 must fail; 1 through 7 pass.
  for (uint8_t k = 0; k < 10; ++k)
    EXPECT_EQ(spi::RequesterKindValid(spi::MakeRequesterId(0, 1, k)), k >= 1 && k <= 7) << int(k);
}

TEST(IdWord, MatchesOnlyTheExactWord) {
  uint32_t block[2] = {MDS_SPI_DSC_FMTID, 0};
  EXPECT_TRUE(spi::IdWordIs(block, MDS_SPI_DSC_FMTID));
  // Flipping only the top bit already breaks the match, and a null block never matches.
  EXPECT_FALSE(spi::IdWordIs(block, MDS_SPI_DSC_FMTID ^ 0x80000000u));
  EXPECT_FALSE(spi::IdWordIs(nullptr, MDS_SPI_DSC_FMTID));
  spi::ClearIdWord(block);
  EXPECT_FALSE(spi::IdWordIs(block, MDS_SPI_DSC_FMTID));
  EXPECT_EQ(spi::MakeFmtid(6, 1, 0x280), MDS_SPI_DSC_FMTID);
  EXPECT_EQ(spi::FmtidLength(EOS_DSC_FMTID), 0x28);
}

TEST(ByteOrder, BigEndianIsMostSignificantFirst) {
  unsigned char b[8];
  spi::PutBE64(b, 0x0102030405060708ull);
  EXPECT_EQ(b[0], 1);
  EXPECT_EQ(b[7], 8);
  EXPECT_EQ(spi::GetBE64(b), 0x0102030405060708ull);
  EXPECT_EQ(spi::GetBE32(b + 4), 0x05060708u);
  EXPECT_EQ(spi::GetBE16(b + 6), 0x0708u);
  // The same two bytes read little-endian give 0x0807.
  EXPECT_EQ(spi::GetLE16(b + 6), 0x0807u);
  // Overwrites b[0..3] with 0x44, 0x33, 0x22, 0x11.
  spi::PutLE32(b, 0x11223344u);
  EXPECT_EQ(b[0], 0x44);
  EXPECT_EQ(spi::GetLE32(b), 0x11223344u);
}

TEST(ServicesVector, SlotPositions) {
  // Value-initialized, so every slot not set below is null, as slot 7 checks; the addresses are
  // distinct markers compared by identity only.
  SPI_SLOTS slots{};
  slots.Spi_Unbind = reinterpret_cast<PFN_Spi_Unbind>(0x10);
  slots.Spi_Tok_Resolve = reinterpret_cast<PFN_Spi_Tok_Resolve>(0x40);
  slots.Spi_Jni_GetStringUtfLength = reinterpret_cast<PFN_Spi_Jni_GetStringUtfLength>(0x690);
  slots.Eos_GetCwd = reinterpret_cast<PFN_Eos_GetCwd>(0x950);
  EXPECT_EQ(spi::SlotAt(slots, 1), reinterpret_cast<void*>(0x10));
  EXPECT_EQ(spi::SlotAt(slots, 4), reinterpret_cast<void*>(0x40));
  EXPECT_EQ(spi::SlotAt(slots, 69), reinterpret_cast<void*>(0x690));
  EXPECT_EQ(spi::SlotAt(slots, 95), reinterpret_cast<void*>(0x950));
  EXPECT_EQ(spi::SlotAt(slots, 7), nullptr);
}

}  // namespace
