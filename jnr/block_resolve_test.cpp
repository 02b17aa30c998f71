// A native serves only the blocks its own build made: after the token
// service resolves a token, the id word and the build kind decide, and a
// refused block is left as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "jnr/block_resolve.h"
#include "jnr/block_texts.h"
#include "jnr/build_row.h"
#include "spi/feedback.h"
#include "spi/requester_id.h"
#include "spi/services_bind.h"

namespace {

class BlockResolveTest : public testing::Test {
 protected:
  void SetUp() override {
    fb_ = spi::PrivateFeedback();
    ASSERT_EQ(MDS_Spi_Bind(&dsc_, jnr::kThisBuild.requester, nullptr, &fb_, 0), 0);
  }
  void TearDown() override {
    for (Made& m : made_) {
      dsc_->Slots.Spi_Tok_Release(dsc_, m.token, m.cls, m.element, &fb_);
      std::free(m.block);
    }
    dsc_->Slots.Spi_Unbind(dsc_, &fb_);
  }

  // A zeroed block of `size` with `idWord` and `kind`, behind a live token
  // of `cls`.
  SPI_TOKEN Make(int32_t cls, FMTID idWord, uint8_t kind, std::size_t size, void** out) {
    void* block = std::calloc(1, size);
    auto* head = static_cast<JNR_ATT_HDL*>(block);
    head->idWord = idWord;
    head->kind = kind;
    Made m{block, 0, cls, nullptr};
    EXPECT_EQ(dsc_->Slots.Spi_Tok_Acquire(dsc_, &m.token, cls, &m.element, &fb_), 0);
    m.element->User = reinterpret_cast<uintptr_t>(block);
    head->token = m.token;
    made_.push_back(m);
    *out = block;
    return m.token;
  }

  jnr::Resolved Resolve(SPI_TOKEN token, int32_t cls, void** block, jmr::BusyWords* entered) {
    return jnr::ResolveBlock(dsc_, token, cls, jnr::kThisBuild.kind, block, &fb_, entered);
  }

  struct Made {
    void* block;
    SPI_TOKEN token;
    int32_t cls;
    SPI_TOK_ELE* element;
  };
  MDS_SPI_DSC* dsc_ = nullptr;
  MDS_FEEDBACK fb_{};
  std::vector<Made> made_;
};

TEST_F(BlockResolveTest, ThisBuildsConnectionIsEnteredAndLeft) {
  void* made = nullptr;
  const SPI_TOKEN token = Make(SPI_TOKCLS_NCON, jnr::kThisBuild.conIdWord, jnr::kThisBuild.kind,
                               jnr::ConnectionBlockSize(jnr::kThisBuild), &made);
  void* block = nullptr;
  jmr::BusyWords entered;
  ASSERT_EQ(Resolve(token, SPI_TOKCLS_NCON, &block, &entered), jnr::Resolved::kEntered);
  EXPECT_EQ(block, made);
  auto* con = static_cast<JNR_CON_HDL*>(block);
  EXPECT_TRUE(jmr::IsHeld(&con->busy));
  // A second native on the same connection is refused while the first is in.
  void* again = nullptr;
  jmr::BusyWords second;
  EXPECT_EQ(Resolve(token, SPI_TOKCLS_NCON, &again, &second), jnr::Resolved::kBusy);
  jmr::Leave(entered);
  EXPECT_FALSE(jmr::IsHeld(&con->busy));
}

// Sybase's connection blocks share SQL Server's id word: only the kind
// tells them apart, and the refused block's busy word is not touched.
TEST_F(BlockResolveTest, AnotherBuildsBlockWithTheSameIdWordIsRefusedUntouched) {
  void* made = nullptr;
  const SPI_TOKEN token = Make(SPI_TOKCLS_NCON, jnr::kThisBuild.conIdWord, 4,
                               jnr::ConnectionBlockSize(jnr::kThisBuild), &made);
  auto* con = static_cast<JNR_CON_HDL*>(made);
  void* block = nullptr;
  jmr::BusyWords entered;
  EXPECT_EQ(Resolve(token, SPI_TOKCLS_NCON, &block, &entered), jnr::Resolved::kForeign);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(con->busy, 0u);
  EXPECT_EQ(entered.first, nullptr);
}

TEST_F(BlockResolveTest, RefusalsByTokenIdWordAndClass) {
  void* made = nullptr;
  const SPI_TOKEN query = Make(SPI_TOKCLS_NQRY, JNR_QRY_HDL_FMTID, jnr::kThisBuild.kind,
                               sizeof(JNR_QRY_HDL), &made);
  // A statement's token whose block claims to be a query.
  const SPI_TOKEN wrongWord = Make(SPI_TOKCLS_NSTM, JNR_QRY_HDL_FMTID, jnr::kThisBuild.kind,
                                   sizeof(JNR_QRY_HDL), &made);
  void* block = nullptr;
  jmr::BusyWords entered;
  EXPECT_EQ(Resolve(query, SPI_TOKCLS_NQRY, &block, &entered), jnr::Resolved::kEntered);
  // The query's token given where a statement is expected.
  EXPECT_EQ(Resolve(query, SPI_TOKCLS_NSTM, &block, &entered), jnr::Resolved::kBadToken);
  EXPECT_EQ(Resolve(wrongWord, SPI_TOKCLS_NSTM, &block, &entered), jnr::Resolved::kForeign);
  EXPECT_EQ(Resolve(0x7FFFFFFF, SPI_TOKCLS_NQRY, &block, &entered), jnr::Resolved::kBadToken);
  // A store bridge's class is not this bridge's.
  EXPECT_EQ(Resolve(query, SPI_TOKCLS_RTBL, &block, &entered), jnr::Resolved::kForeign);
}

TEST_F(BlockResolveTest, ALiveTokenWithoutBlock) {
  SPI_TOKEN token = 0;
  SPI_TOK_ELE* element = nullptr;
  ASSERT_EQ(dsc_->Slots.Spi_Tok_Acquire(dsc_, &token, SPI_TOKCLS_NCMD, &element, &fb_), 0);
  made_.push_back({nullptr, token, SPI_TOKCLS_NCMD, element});
  void* block = nullptr;
  jmr::BusyWords entered;
  EXPECT_EQ(Resolve(token, SPI_TOKCLS_NCMD, &block, &entered), jnr::Resolved::kNoBlock);
}

TEST(ConnectionTexts, FourBuffersSizedByTheBuildFollowTheFixedPart) {
  alignas(8) char storage[2048] = {};
  auto* con = reinterpret_cast<JNR_CON_HDL*>(storage);
  const jnr::ConnectionTexts t = jnr::TextsOf(con, jnr::kThisBuild);
  EXPECT_EQ(t.conStr, con->texts);
  EXPECT_EQ(t.user - t.conStr, jnr::kThisBuild.h64ConStr + 2);
  EXPECT_EQ(t.password - t.user, jnr::kThisBuild.h64ConUsr + 2);
  EXPECT_EQ(t.charset - t.password, jnr::kThisBuild.h64ConPwd + 2);
  EXPECT_EQ(jnr::ConnectionBlockSize(jnr::kThisBuild) % 8, 0u);
  EXPECT_GE(jnr::ConnectionBlockSize(jnr::kThisBuild),
            sizeof(JNR_CON_HDL) + (t.charset - t.conStr) + jnr::kCharsetNameBuffer);
}

}  // namespace
