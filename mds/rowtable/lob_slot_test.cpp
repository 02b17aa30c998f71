#include "mds/rowtable/lob_slot.h"

#include <gtest/gtest.h>

#include "mds/rowtable/rowtable_testing.h"

namespace mds::rowtable::testing {
namespace {

// A block that begins as a LOB list handle does.
struct FakeList {
  FMTID id = MDS_STBL_LOBL_FMTID;
  uint32_t rest[7] = {};
  MDS_STBL_LOBL* handle() { return reinterpret_cast<MDS_STBL_LOBL*>(this); }
};

class LobSlot : public ::testing::Test {
 protected:
  BoundVector spi_;
  MDS_FEEDBACK fb_ = NewFeedback();
  alignas(8) uint8_t row_[16] = {};
  uint8_t* slot_ = row_ + 4;  // a LOB value's place in a row image
};

TEST_F(LobSlot, SlotResolvesToItsHandle) {
  FakeList read, update;
  SPI_TOKEN readToken = 0, updateToken = 0;
  ASSERT_EQ(AcquireLobToken(spi_.get(), read.handle(), &readToken, &fb_), 0);
  ASSERT_EQ(AcquireLobToken(spi_.get(), update.handle(), &updateToken, &fb_), 0);
  ASSERT_NE(readToken, updateToken);

  MDS_STBL_LOBL* got = reinterpret_cast<MDS_STBL_LOBL*>(&fb_);
  EXPECT_EQ(GetLobSlot(spi_.get(), slot_, &got, &fb_), 0);
  EXPECT_EQ(got, nullptr);  // an empty slot names no list

  PutLobSlot(slot_, readToken);
  EXPECT_EQ(LobSlotToken(slot_), readToken);
  EXPECT_EQ(GetLobSlot(spi_.get(), slot_, &got, &fb_), 0);
  EXPECT_EQ(got, read.handle());
  // The column switches to its second list.
  PutLobSlot(slot_, updateToken);
  EXPECT_EQ(GetLobSlot(spi_.get(), slot_, &got, &fb_), 0);
  EXPECT_EQ(got, update.handle());
  // Only the 4 bytes of the slot are written.
  EXPECT_EQ(row_[3], 0);
  EXPECT_EQ(row_[8], 0);

  EXPECT_EQ(ReleaseLobToken(spi_.get(), read.handle(), readToken, &fb_), 0);
  EXPECT_EQ(ReleaseLobToken(spi_.get(), update.handle(), updateToken, &fb_), 0);
}

// A slot whose list is gone, or that a caller overwrote, or that holds a
// token of another block of the class, names nothing.
TEST_F(LobSlot, ASlotThatNamesNoLiveListIsRefused) {
  FakeList list;
  SPI_TOKEN token = 0;
  ASSERT_EQ(AcquireLobToken(spi_.get(), list.handle(), &token, &fb_), 0);
  ASSERT_EQ(ReleaseLobToken(spi_.get(), list.handle(), token, &fb_), 0);
  MDS_STBL_LOBL* got = nullptr;
  PutLobSlot(slot_, token);
  EXPECT_GE(GetLobSlot(spi_.get(), slot_, &got, &fb_), 2);
  EXPECT_EQ(got, nullptr);

  PutLobSlot(slot_, 0xDEADBEEF);
  EXPECT_GE(GetLobSlot(spi_.get(), slot_, &got, &fb_), 2);
  EXPECT_EQ(got, nullptr);

  struct {
    FMTID id = 0x10060020;
  } channel;  // the bridge's LOB channel block
  SPI_TOKEN other = 0;
  ASSERT_EQ(AcquireLobToken(spi_.get(), reinterpret_cast<MDS_STBL_LOBL*>(&channel), &other, &fb_),
            0);
  PutLobSlot(slot_, other);
  EXPECT_EQ(GetLobSlot(spi_.get(), slot_, &got, &fb_), MDS_RET_IVL_HDL);
  EXPECT_EQ(got, nullptr);
  // A token is released only by the handle it stands for.
  EXPECT_EQ(ReleaseLobToken(spi_.get(), list.handle(), other, &fb_), MDS_RET_SPITOKIVL);
  EXPECT_EQ(ReleaseLobToken(spi_.get(), reinterpret_cast<MDS_STBL_LOBL*>(&channel), other, &fb_),
            0);
}

}  // namespace
}  // namespace mds::rowtable::testing
