#include "jmr/shared/block_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "spi/feedback.h"
#include "spi/requester_id.h"
#include "spi/services_bind.h"
#include "spi/token.h"

namespace jmr {
namespace {

// Shared entries beside each other, never beside a native that holds the
// word alone, and none once a release has closed it.
TEST(BlockGate, SharedEntriesExcludeTheLoneHolderAndTheClose) {
  uint32_t word = JMR_BUSY_IDLE;
  EXPECT_TRUE(TryEnterShared(&word));
  EXPECT_TRUE(TryEnterShared(&word));
  EXPECT_TRUE(IsHeld(&word));
  EXPECT_FALSE(TryEnter(&word)) << "alone while others are in";
  LeaveShared(&word);
  EXPECT_TRUE(IsHeld(&word)) << "one is still in";
  EXPECT_FALSE(TryEnter(&word));
  LeaveShared(&word);
  EXPECT_FALSE(IsHeld(&word));

  EXPECT_TRUE(TryEnter(&word));
  EXPECT_FALSE(TryEnterShared(&word)) << "beside the lone holder";
  Leave(&word);

  EXPECT_TRUE(TryEnterShared(&word));
  word |= JMR_BUSY_CLOSING;  // a release closed it meanwhile
  EXPECT_FALSE(TryEnterShared(&word));
  LeaveShared(&word);
  EXPECT_FALSE(IsHeld(&word)) << "the release's wait ends";
  EXPECT_EQ(word, JMR_BUSY_CLOSING);
}

TEST(BlockGate, LeavingAPairReleasesASharedFirstWordAsShared) {
  uint32_t first = JMR_BUSY_IDLE;
  uint32_t second = JMR_BUSY_IDLE;
  ASSERT_TRUE(TryEnterShared(&first));
  ASSERT_TRUE(TryEnterShared(&first));
  ASSERT_TRUE(TryEnter(&second));
  Leave(BusyWords{&first, &second, true});
  EXPECT_EQ(first, JMR_BUSY_SHARED);
  EXPECT_EQ(second, JMR_BUSY_IDLE);
}

// A block of the store bridge's kind with a busy word, behind a live
// session token of a bound vector.
class EndEntry : public testing::Test {
 protected:
  struct Block {
    FMTID idWord = JMR_SES_HDL_FMTID;
    uint32_t busy = JMR_BUSY_IDLE;
  };

  void SetUp() override {
    fb_ = spi::PrivateFeedback();
    ASSERT_EQ(MDS_Spi_Bind(&dsc_, spi::kStoreBridgeRequester, nullptr, &fb_, 0), 0);
    SPI_TOK_ELE* element = nullptr;
    ASSERT_EQ(dsc_->Slots.Spi_Tok_Acquire(dsc_, &token_, SPI_TOKCLS_MSES, &element, &fb_), 0);
    element->User = reinterpret_cast<uintptr_t>(block_.get());
  }
  void TearDown() override {
    SPI_TOK_ELE* element = nullptr;
    if (dsc_->Slots.Spi_Tok_Resolve(dsc_, token_, SPI_TOKCLS_MSES, &element, &fb_, 0) == 0) {
      dsc_->Slots.Spi_Tok_Release(dsc_, token_, SPI_TOKCLS_MSES, element, &fb_);
    }
    dsc_->Slots.Spi_Unbind(dsc_, &fb_);
  }

  static BusyWords Words(void* block) { return {&static_cast<Block*>(block)->busy}; }

  // An end's entry on another thread, with a record of its own.
  std::future<Entry> EndLater(int64_t limitMs, BusyWords* entered) {
    return std::async(std::launch::async, [this, limitMs, entered] {
      MDS_FEEDBACK fb = spi::PrivateFeedback();
      void* block = nullptr;
      return EnterToEndByToken(dsc_, token_, SPI_TOKCLS_MSES, JMR_SES_HDL_FMTID, &Words, &block,
                               &fb, entered, limitMs);
    });
  }

  uint32_t Word() const { return std::atomic_ref<uint32_t>(block_->busy).load(); }

  // Waits until the end has marked the word.
  void AwaitMark() const {
    for (int i = 0; i < 10'000 && (Word() & JMR_BUSY_ENDING) == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_NE(Word() & JMR_BUSY_ENDING, 0u);
  }

  MDS_SPI_DSC* dsc_ = nullptr;
  MDS_FEEDBACK fb_{};
  SPI_TOKEN token_ = 0;
  std::unique_ptr<Block> block_ = std::make_unique<Block>();
};

// An end beside a native inside: the mark keeps every new native out, a
// native leaving keeps the mark, and the end then holds the block alone.
TEST_F(EndEntry, AnEndMarksTheBlockAndWaitsForTheNativeInside) {
  for (bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "a shared native inside" : "a lone native inside");
    ASSERT_TRUE(shared ? TryEnterShared(&block_->busy) : TryEnter(&block_->busy));
    BusyWords entered;
    std::future<Entry> end = EndLater(60'000, &entered);
    AwaitMark();
    EXPECT_FALSE(TryEnter(&block_->busy));
    EXPECT_FALSE(TryEnterShared(&block_->busy));
    EXPECT_EQ(end.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    if (shared) {
      LeaveShared(&block_->busy);
    } else {
      Leave(&block_->busy);
    }
    if (TryEnter(&block_->busy)) {
      ADD_FAILURE() << "a native entered between the leave and the end";
      Leave(&block_->busy);
    }
    ASSERT_EQ(end.get(), Entry::kEntered);
    EXPECT_EQ(Word(), JMR_BUSY_HELD) << "held alone, the mark gone";
    Leave(entered);
    EXPECT_EQ(Word(), JMR_BUSY_IDLE);
  }
}

// Past its limit the end takes its mark back and the native inside goes on.
TEST_F(EndEntry, AnEndPastItsLimitIsBusyAndUnmarksTheBlock) {
  ASSERT_TRUE(TryEnter(&block_->busy));
  BusyWords entered;
  EXPECT_EQ(EndLater(50, &entered).get(), Entry::kBusy);
  EXPECT_EQ(Word(), JMR_BUSY_HELD);
  Leave(&block_->busy);
  EXPECT_TRUE(TryEnter(&block_->busy));
  Leave(&block_->busy);
}

// The native inside releases the block itself while an end waits: the
// release waits until the end has let go of its mark, and the end finds
// the token dead and never touches the block again.
TEST_F(EndEntry, AReleaseByTheNativeInsideWaitsForTheWaitingEndToLetGo) {
  ASSERT_TRUE(TryEnter(&block_->busy));
  BusyWords entered;
  std::future<Entry> end = EndLater(60'000, &entered);
  AwaitMark();
  MDS_FEEDBACK fb = spi::PrivateFeedback();
  EXPECT_EQ(CloseBlock(dsc_, block_.get(), token_, SPI_TOKCLS_MSES, &block_->busy, true, &fb), 0);
  EXPECT_EQ(Word() & JMR_BUSY_ENDING, 0u) << "the close returned before the end let go";
  block_.reset();  // freed, as a release frees it
  EXPECT_EQ(end.get(), Entry::kBadToken);
  token_ = 0;
}

// A second end while one is under way: it waits for that one and then
// finds the token dead.
TEST_F(EndEntry, ASecondEndWaitsForTheFirstAndFindsTheBlockGone) {
  ASSERT_TRUE(TryEnter(&block_->busy));
  BusyWords first;
  std::future<Entry> one = EndLater(60'000, &first);
  AwaitMark();
  BusyWords second;
  std::future<Entry> two = EndLater(60'000, &second);
  EXPECT_EQ(two.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
  Leave(&block_->busy);
  ASSERT_EQ(one.get(), Entry::kEntered);
  MDS_FEEDBACK fb = spi::PrivateFeedback();
  EXPECT_EQ(CloseBlock(dsc_, block_.get(), token_, SPI_TOKCLS_MSES, &block_->busy, true, &fb), 0);
  EXPECT_EQ(two.get(), Entry::kBadToken);
  token_ = 0;
}

// A word an end closes ahead of the block's release: new natives are
// refused as busy though the token still resolves, the native inside goes
// on, and the release then ends the token without waiting for anybody.
TEST_F(EndEntry, AWordClosedAheadOfItsReleaseKeepsNewNativesOut) {
  ASSERT_TRUE(TryEnter(&block_->busy));
  CloseWord(&block_->busy);
  void* block = nullptr;
  BusyWords entered;
  EXPECT_EQ(EnterByToken(dsc_, token_, SPI_TOKCLS_MSES, JMR_SES_HDL_FMTID, &Words, &block, &fb_,
                         &entered),
            Entry::kBusy);
  EXPECT_FALSE(TryEnterShared(&block_->busy));
  EXPECT_TRUE(IsHeld(&block_->busy)) << "the native inside";
  Leave(&block_->busy);
  EXPECT_FALSE(IsHeld(&block_->busy));
  EXPECT_FALSE(TryEnter(&block_->busy)) << "closed for good";
  MDS_FEEDBACK fb = spi::PrivateFeedback();
  EXPECT_EQ(CloseBlock(dsc_, block_.get(), token_, SPI_TOKCLS_MSES, &block_->busy, false, &fb), 0);
  token_ = 0;
}

}  // namespace
}  // namespace jmr
