/*
 * Exercises the token pool through a private spi::TokenPool per fixture test, and through the
 * extern "C" slots that share the process-wide pool in the TokenSlots tests. The expected token
 * values show the layout the pool encodes: the low byte is the class, the next byte holds the
 * region in its high nibble and the segment in its low nibble, the next byte is the sequence and
 * the top byte is the element index. For example, 0x1E00F702 is element 30 of segment 7 of region
 * 15 in class 2. Refusals are checked by their code, the exact MdsWrn detail and an output pointer
 * written back as null.
 */
#include "spi/token_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "spi/crt_alloc_testing.h"
#include "spi/return_codes.h"
#include "spi/test_vector.h"

namespace {

using spi::testing::FailingCHeap;
using spi::testing::NewFeedback;

// Each test gets a fresh pool, so every class numbers from element 0 of segment 0; fb is shared by
// the helpers and holds the last call's detail.
class TokenPoolTest : public testing::Test {
 protected:
  // Uses EXPECT rather than ASSERT because it returns a value; a failed acquire is reported with
  // its detail and yields token 0.
  SPI_TOKEN Acquire(int32_t cls, SPI_TOK_ELE** element = nullptr) {
    SPI_TOKEN token = 0;
    SPI_TOK_ELE* ele = nullptr;
    EXPECT_EQ(pool.Acquire(&token, cls, &ele, &fb), 0) << fb.MdsWrn;
    if (element != nullptr) *element = ele;
    return token;
  }
  SPI_TOK_ELE* Resolve(SPI_TOKEN token, int32_t cls) {
    SPI_TOK_ELE* ele = nullptr;
    EXPECT_EQ(pool.Resolve(token, cls, &ele, &fb), 0) << fb.MdsWrn;
    return ele;
  }
  // Resolves first so the release is given the token's own element, which Release requires.
  void Release(SPI_TOKEN token, int32_t cls) {
    ASSERT_EQ(pool.Release(token, cls, Resolve(token, cls), &fb), 0) << fb.MdsWrn;
  }

  spi::TokenPool pool;
  MDS_FEEDBACK fb = NewFeedback();
};

TEST_F(TokenPoolTest, InUseCountsLiveTokensPerClassAcrossSegments) {
  EXPECT_EQ(pool.InUse(SPI_TOKCLS_MSES), 0);
  std::vector<SPI_TOKEN> tokens;
  // More than one segment's 31 elements, so a second segment is counted too.
  for (int i = 0; i < 40; ++i) tokens.push_back(Acquire(SPI_TOKCLS_MSES));
  Acquire(SPI_TOKCLS_MQRY);
  EXPECT_EQ(pool.InUse(SPI_TOKCLS_MSES), 40);
  EXPECT_EQ(pool.InUse(SPI_TOKCLS_MQRY), 1);
  for (int i = 0; i < 35; ++i) Release(tokens[i], SPI_TOKCLS_MSES);
  EXPECT_EQ(pool.InUse(SPI_TOKCLS_MSES), 5);
  // Classes run from 1 to 13, so 0 and 14 report -1 rather than a count.
  EXPECT_EQ(pool.InUse(0), -1);
  EXPECT_EQ(pool.InUse(14), -1);
}

TEST_F(TokenPoolTest, NumberingOfAFreshPool) {
  SPI_TOK_ELE* first = nullptr;
  // The first token of a fresh class has element 0, sequence 0, segment 0 and region 0, so only
  // the class byte is set.
  EXPECT_EQ(Acquire(SPI_TOKCLS_MINS, &first), 0x00000001u);
  EXPECT_EQ(first->EleId, 0);
  EXPECT_EQ(first->InUse, SPI_TOK_INUSE);
  // The second acquire takes element 1, which shows in the top byte.
  EXPECT_EQ(Acquire(SPI_TOKCLS_MINS), 0x01000001u);
  EXPECT_EQ(Acquire(SPI_TOKCLS_NSTM), 0x0000000Du) << "each class numbers on its own";

  first->User = reinterpret_cast<uintptr_t>(&fb);  // a full 64-bit address
  EXPECT_EQ(Resolve(0x00000001, SPI_TOKCLS_MINS), first);
  EXPECT_EQ(first->User, reinterpret_cast<uintptr_t>(&fb));
  Release(0x00000001, SPI_TOKCLS_MINS);
  // Release zeroes the user word, so the next owner starts from 0.
  EXPECT_EQ(first->User, 0u);

  SPI_TOK_ELE* again = nullptr;
  // The freed element comes back with its sequence one higher, so the old token 0x00000001 now
  // carries a stale sequence.
  EXPECT_EQ(Acquire(SPI_TOKCLS_MINS, &again), 0x00010001u);
  EXPECT_EQ(again, first);
  SPI_TOK_ELE* ele = nullptr;
  EXPECT_EQ(pool.Resolve(0x00000001, SPI_TOKCLS_MINS, &ele, &fb), MDS_RET_SPITOKSEQ);
  EXPECT_STREQ(fb.MdsWrn, "Tok=00000001 SeqNo=1");
  EXPECT_EQ(fb.RCode, MDS_RET_SPITOKSEQ);
  EXPECT_EQ(fb.MdsTxt[0], '\0') << "the caller builds the lines";
  EXPECT_EQ(ele, nullptr);
}

TEST_F(TokenPoolTest, SegmentRegionAndClassLimits) {
  std::vector<SPI_TOKEN> tokens;
  // 3968 acquires fill all 16 regions of 8 segments of 31 elements.
  for (int i = 0; i < SPI_TOK_CLASS_MAX_LIVE; ++i) tokens.push_back(Acquire(SPI_TOKCLS_MSES));
  // Index 30 is the last element, 0x1E, of segment 0.
  EXPECT_EQ(tokens[30], 0x1E000002u);
  EXPECT_EQ(tokens[31], 0x00000102u) << "32nd: segment 1";
  // 248 = 8 × 31, so the 249th token is the first of region 1.
  EXPECT_EQ(tokens[248], 0x00001002u) << "249th: region 1";
  EXPECT_EQ(tokens.back(), 0x1E00F702u);

  // Preset to non-zero values so the test can see that a refused acquire clears both outputs.
  SPI_TOKEN token = 1;
  SPI_TOK_ELE* ele = nullptr;
  EXPECT_EQ(pool.Acquire(&token, SPI_TOKCLS_MSES, &ele, &fb), MDS_RET_SPITOKMAX);
  EXPECT_STREQ(fb.MdsWrn, "cls=2 full max=3968");
  EXPECT_EQ(token, 0u);
  EXPECT_EQ(ele, nullptr);

  // With the class full, the released element is the only room, so the next acquire must take it.
  Release(tokens[1000], SPI_TOKCLS_MSES);
  const SPI_TOKEN next = Acquire(SPI_TOKCLS_MSES);
  EXPECT_EQ(next, tokens[1000] + 0x00010000u) << "the freed element, one sequence on";
  tokens[1000] = next;
  // Every live token still resolves after the refusal and the reuse.
  for (SPI_TOKEN t : tokens) EXPECT_NE(Resolve(t, SPI_TOKCLS_MSES), nullptr) << std::hex << t;
}

TEST_F(TokenPoolTest, ResolveRefusals) {
  Acquire(SPI_TOKCLS_MINS);
  const SPI_TOKEN classTwo = Acquire(SPI_TOKCLS_MSES);
  // Class 3 gets all 8 segments of region 0.
  for (int i = 0; i < 7 * 31 + 1; ++i) Acquire(SPI_TOKCLS_MQRY);

  // Class 1 holds only element 0 of segment 0, and class 3 reaches segment 7. In the last two
  // cases, element 5 with the matching sequence 0 gets past the sequence check and is refused as
  // free. Element 1 with sequence 7 is refused for its sequence, even though it is free as well.
  struct {
    SPI_TOKEN token;
    int32_t cls;
    int32_t want;
    const char* detail;
  } cases[] = {
      {classTwo, 1, MDS_RET_SPITOKCLS, "Tok=00000002 Cls=1"},
      {classTwo, 14, MDS_RET_SPITOKCLS, "Tok=00000002 Cls=14 min=1 max=13"},
      {0x00000000, 0, MDS_RET_SPITOKCLS, "Tok=00000000 Cls=0 min=1 max=13"},
      {0x00001001, 1, MDS_RET_SPITOKIVL, "Tok=00001001 rgn=1 no block"},
      {0x00002001, 1, MDS_RET_SPITOKIVL, "Tok=00002001 RCnt=1"},
      {0x0000F001, 1, MDS_RET_SPITOKIVL, "Tok=0000F001 RCnt=1"},
      {0x00000101, 1, MDS_RET_SPITOKIVL, "Tok=00000101 seg=1 no block"},
      {0x00000201, 1, MDS_RET_SPITOKIVL, "Tok=00000201 SCnt=1"},
      {0x00000803, 3, MDS_RET_SPITOKIVL, "Tok=00000803 SCnt=8"},
      {0x00000F03, 3, MDS_RET_SPITOKIVL, "Tok=00000F03 SCnt=8"},
      {0x1F000001, 1, MDS_RET_SPITOKIVL, "Tok=1F000001 eleId=31 no element"},
      {0xFF000001, 1, MDS_RET_SPITOKIVL, "Tok=FF000001 eleId=255 no element"},
      {0x05000001, 1, MDS_RET_SPITOKIVL, "Tok=05000001 eleId=5 Free"},
      {0x01070001, 1, MDS_RET_SPITOKSEQ, "Tok=01070001 SeqNo=0"},
  };
  for (const auto& c : cases) {
    // Starts non-null so each case proves that a refusal writes null back.
    SPI_TOK_ELE* ele = reinterpret_cast<SPI_TOK_ELE*>(&fb);
    EXPECT_EQ(pool.Resolve(c.token, c.cls, &ele, &fb), c.want) << c.detail;
    EXPECT_STREQ(fb.MdsWrn, c.detail);
    EXPECT_EQ(ele, nullptr) << c.detail;
    // Release refuses the same way and changes nothing.
    EXPECT_EQ(pool.Release(c.token, c.cls, nullptr, &fb), c.want) << c.detail;
  }
  // 0x00000703 is element 0 of segment 7 in class 3 and resolves, so all 8 segments of region 0
  // exist beside the segment-8 refusals.
  EXPECT_NE(Resolve(0x00000803 - 0x100, 3), nullptr);
  // A null output pointer is refused even for a live token, and so is a null token pointer with no
  // feedback record.
  EXPECT_EQ(pool.Resolve(classTwo, 2, nullptr, &fb), MDS_RET_IVL_REF);
  EXPECT_EQ(pool.Acquire(nullptr, 2, nullptr, nullptr), MDS_RET_IVL_REF);
}

TEST_F(TokenPoolTest, AcquireRefusesAClassOutOfRange) {
  // -1 is refused like 0 and 14, and the detail prints the class as given.
  for (int32_t cls : {0, 14, -1}) {
    SPI_TOKEN token = 7;
    SPI_TOK_ELE* ele = nullptr;
    EXPECT_EQ(pool.Acquire(&token, cls, &ele, &fb), MDS_RET_SPITOKCLS);
    EXPECT_EQ(fb.MdsWrn, "cls=" + std::to_string(cls) + " min=1 max=13");
    EXPECT_EQ(token, 0u);
  }
}

TEST_F(TokenPoolTest, ReleaseWithAForeignElementChangesNothing) {
  SPI_TOK_ELE* mine = nullptr;
  SPI_TOK_ELE* other = nullptr;
  const SPI_TOKEN token = Acquire(SPI_TOKCLS_NCON, &mine);
  Acquire(SPI_TOKCLS_NCON, &other);
  mine->User = 42;
  // The element passed belongs to another live token of the same class; the detail prints the
  // passed address, then the token's own.
  EXPECT_EQ(pool.Release(token, SPI_TOKCLS_NCON, other, &fb), MDS_RET_SPITOKIVL);
  char want[96];
  std::snprintf(want, sizeof want, "Tok=%08X pEle=%016lX pVele=%016lX", token,
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(other)),
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(mine)));
  EXPECT_STREQ(fb.MdsWrn, want);
  // The refused release leaves the token live, with its user word and sequence 0 untouched.
  EXPECT_EQ(Resolve(token, SPI_TOKCLS_NCON), mine);
  EXPECT_EQ(mine->User, 42u);
  EXPECT_EQ(mine->SeqNo, 0);
}

TEST_F(TokenPoolTest, SequenceComesRoundAfter256Releases) {
  const SPI_TOKEN first = Acquire(SPI_TOKCLS_RTBL);
  Release(first, SPI_TOKCLS_RTBL);
  SPI_TOKEN token = 0;
  // Each release of the one element moves its sequence on by one, through 1 to 255; the next
  // acquire wraps to 0 and rebuilds the first token exactly.
  for (int i = 1; i < 256; ++i) {
    token = Acquire(SPI_TOKCLS_RTBL);
    EXPECT_EQ(spi::TokenSequence(token), i);
    Release(token, SPI_TOKCLS_RTBL);
  }
  EXPECT_EQ(Acquire(SPI_TOKCLS_RTBL), first);
}

TEST_F(TokenPoolTest, CHeapExhaustion) {
  // 31 acquires fill segment 0 of class 6, so the next acquire needs a heap segment.
  for (int i = 0; i < 31; ++i) Acquire(SPI_TOKCLS_MLOB);
  SPI_TOKEN token = 0;
  SPI_TOK_ELE* ele = nullptr;
  {
    FailingCHeap oom(1);
    EXPECT_EQ(pool.Acquire(&token, SPI_TOKCLS_MLOB, &ele, &fb), MDS_RET_SYS_MALLOC);
    EXPECT_STREQ(fb.MdsWrn, "SPI_TOK_SEG");
  }
  // The failed try left nothing behind: the retry makes segment 1 and hands out its element 0.
  EXPECT_EQ(Acquire(SPI_TOKCLS_MLOB), 0x00000106u);

  // 32 + 216 = 248 tokens, which fill region 0.
  for (int i = 0; i < 7 * 31 - 1; ++i) Acquire(SPI_TOKCLS_MLOB);  // region 0 full
  {
    FailingCHeap oom(1);
    EXPECT_EQ(pool.Acquire(&token, SPI_TOKCLS_MLOB, &ele, &fb), MDS_RET_SYS_MALLOC);
    EXPECT_STREQ(fb.MdsWrn, "SPI_TOK_RGN");
    oom.FailNext(2);
    EXPECT_EQ(pool.Acquire(&token, SPI_TOKCLS_MLOB, &ele, &fb), MDS_RET_SYS_MALLOC);
    EXPECT_STREQ(fb.MdsWrn, "SPI_TOK_SEG");
  }
  // Region 1 stayed, without a segment.
  EXPECT_EQ(pool.Resolve(0x00001006, SPI_TOKCLS_MLOB, &ele, &fb), MDS_RET_SPITOKIVL);
  EXPECT_STREQ(fb.MdsWrn, "Tok=00001006 seg=0 no block");
  // The next acquire uses the region kept from the failed try and only makes its segment 0.
  EXPECT_EQ(Acquire(SPI_TOKCLS_MLOB), 0x00001006u);
  EXPECT_EQ(Acquire(SPI_TOKCLS_MLOB), 0x01001006u);
}

TEST_F(TokenPoolTest, ACallerMayPassNoRecord) {
  SPI_TOKEN token = 0;
  SPI_TOK_ELE* ele = nullptr;
  EXPECT_EQ(pool.Acquire(&token, SPI_TOKCLS_NCMD, &ele, nullptr), 0);
  // Adding 0x10000 raises the sequence byte by one, so the token is stale.
  EXPECT_EQ(pool.Resolve(token + 0x10000, SPI_TOKCLS_NCMD, &ele, nullptr), MDS_RET_SPITOKSEQ);
  // The refused resolve left ele null, which is not the token's element, so the release is
  // refused.
  EXPECT_EQ(pool.Release(token, SPI_TOKCLS_NCMD, ele, nullptr), MDS_RET_SPITOKIVL);
}

// The slots use the process-wide pool and ignore the vector; other tests of
// this process may hold tokens there too, so only relations are checked.
TEST(TokenSlots, AcquireResolveReleaseThroughTheProcessPool) {
  MDS_FEEDBACK fb = NewFeedback();
  SPI_TOKEN token = 0;
  SPI_TOK_ELE* ele = nullptr;
  // A null vector pointer is passed to show the slots ignore it; the last resolve argument is
  // likewise ignored.
  ASSERT_EQ(Spi_Tok_Acquire(nullptr, &token, SPI_TOKCLS_NPRC, &ele, &fb), 0);
  EXPECT_EQ(spi::TokenClass(token), SPI_TOKCLS_NPRC);
  ele->User = 0xFEEDFACECAFEBEEFu;
  SPI_TOK_ELE* resolved = nullptr;
  ASSERT_EQ(Spi_Tok_Resolve(nullptr, token, SPI_TOKCLS_NPRC, &resolved, &fb, 0xFFFFFFFF), 0);
  EXPECT_EQ(resolved, ele);
  EXPECT_EQ(resolved->User, 0xFEEDFACECAFEBEEFu);
  // The same token resolves through ProcessTokenPool(), so the slots and direct callers share one
  // pool.
  EXPECT_EQ(spi::ProcessTokenPool().Resolve(token, SPI_TOKCLS_NPRC, &resolved, &fb), 0)
      << "one pool for every caller";
  ASSERT_EQ(Spi_Tok_Release(nullptr, token, SPI_TOKCLS_NPRC, ele, &fb), 0);
  EXPECT_EQ(Spi_Tok_Resolve(nullptr, token, SPI_TOKCLS_NPRC, &resolved, &fb, 0),
            MDS_RET_SPITOKSEQ);
}

// Threads share two classes of the process pool; each keeps a few tokens
// live, checks that they resolve to its own elements, and that released
// ones are refused.
TEST(TokenSlots, ConcurrentAcquireResolveRelease) {
  // Three threads per class each hold at most 41 tokens, far below 3968, so no acquire meets the
  // class limit.
  constexpr int kThreads = 6;
  constexpr int kRounds = 1500;
  constexpr size_t kLive = 40;
  std::vector<std::thread> threads;
  // One counter per thread, written only by that thread and read after the joins.
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] {
      MDS_FEEDBACK fb = NewFeedback();
      const int32_t cls = t % 2 == 0 ? SPI_TOKCLS_NQRY : SPI_TOKCLS_NATT;
      struct Held {
        SPI_TOKEN token;
        SPI_TOK_ELE* ele;
        uintptr_t user;
      };
      std::vector<Held> held;
      // Drops the oldest held token, checks that it still resolves to its own element and user
      // word, releases it, and checks that it is refused afterwards.
      auto releaseOldest = [&] {
        const Held h = held.front();
        held.erase(held.begin());
        SPI_TOK_ELE* ele = nullptr;
        if (Spi_Tok_Resolve(nullptr, h.token, cls, &ele, &fb, 0) != 0 || ele != h.ele ||
            ele->User != h.user) {
          ++failures[t];
        }
        if (Spi_Tok_Release(nullptr, h.token, cls, h.ele, &fb) != 0) ++failures[t];
        if (Spi_Tok_Resolve(nullptr, h.token, cls, &ele, &fb, 0) == 0) ++failures[t];
      };
      for (int i = 0; i < kRounds; ++i) {
        Held h{};
        if (Spi_Tok_Acquire(nullptr, &h.token, cls, &h.ele, &fb) != 0) {
          ++failures[t];
          continue;
        }
        // The thread index goes in the high 32 bits and the round in the low ones. An element
        // handed to two holders, or a token resolving to the wrong element, therefore shows a
        // foreign value.
        h.user = uintptr_t(t) << 32 | unsigned(i);
        h.ele->User = h.user;
        held.push_back(h);
        if (held.size() > kLive) releaseOldest();
      }
      while (!held.empty()) releaseOldest();
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

// Resolves of a live token go without the pool's mutex: beside threads that
// take and give back the same elements, the live token keeps resolving to
// its element and released tokens stay refused (the churn stays below the
// 256 releases after which a sequence comes round).
TEST_F(TokenPoolTest, ResolveBesideAcquireAndReleaseFindsOnlyLiveTokens) {
  constexpr int32_t kCls = SPI_TOKCLS_NCMD;
  constexpr int kChurners = 2;
  constexpr int kChurnRounds = 100;
  SPI_TOK_ELE* liveEle = nullptr;
  const SPI_TOKEN live = Acquire(kCls, &liveEle);
  liveEle->User = 0x5EED;
  std::vector<SPI_TOKEN> dead;
  // Elements 1 to 4 are made and released. Their sequence-0 tokens are dead while the churners
  // reuse those elements under later sequences.
  for (int i = 0; i < 4; ++i) {
    const SPI_TOKEN token = Acquire(kCls);
    dead.push_back(token);
  }
  for (SPI_TOKEN token : dead) Release(token, kCls);

  std::atomic<int> resolving{0};
  std::atomic<int> churning{kChurners};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kChurners; ++t) {
    threads.emplace_back([&] {
      MDS_FEEDBACK own = NewFeedback();
      while (resolving.load() < 2) std::this_thread::yield();
      for (int i = 0; i < kChurnRounds; ++i) {
        SPI_TOKEN token = 0;
        SPI_TOK_ELE* ele = nullptr;
        if (pool.Acquire(&token, kCls, &ele, &own) != 0) {
          ++failures;
          continue;
        }
        // Held a moment, so the resolvers meet the element in use.
        std::this_thread::sleep_for(std::chrono::microseconds(20));
        if (pool.Release(token, kCls, ele, &own) != 0) ++failures;
      }
      --churning;
    });
  }
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&] {
      MDS_FEEDBACK own = NewFeedback();
      ++resolving;
      // The do-while makes each resolver do at least one pass even if churning has already ended.
      do {
        SPI_TOK_ELE* ele = nullptr;
        if (pool.Resolve(live, kCls, &ele, &own) != 0 || ele != liveEle || ele->User != 0x5EED) {
          ++failures;
        }
        for (SPI_TOKEN token : dead) {
          if (pool.Resolve(token, kCls, &ele, &own) == 0 || ele != nullptr) ++failures;
        }
      } while (churning.load() > 0);
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  // Every churned token was released, so only the live token remains.
  EXPECT_EQ(pool.InUse(kCls), 1);
}

}  // namespace
