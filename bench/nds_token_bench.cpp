// A driver session's descriptor tokens: every operation on a command,
// statement or query resolves one, so resolution sits on the row movers'
// path. Beside it, a plain vector index doing the same bookkeeping without
// the checks (no class, region, segment or sequence): the floor a token
// could reach.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "nds/framework/nds_alloc.h"
#include "nds/framework/nds_feedback.h"
#include "nds/framework/token_pool.h"

namespace {

// A session with its four pools, as Nds_Connect sets them up.
class BenchSession {
 public:
  BenchSession() : ses_(static_cast<NDS_SES_DSC*>(nds::AllocZeroed(sizeof(NDS_SES_DSC)))) {
    ses_->Diag.ppTail = &ses_->Diag.pFirst;
    for (int32_t cls = 1; cls <= NDS_TOK_CLASSES; ++cls) {
      SES_TOK_CLASS& p = ses_->TokPools[cls - 1];
      Nds_Tok_PoolInit(ses_, cls, &p.Pool, &p.FirstRgn, &p.FirstSeg);
    }
    head_.pSes = ses_;
  }
  ~BenchSession() {
    NDS_FEEDBACK fb = nds::PrivateFeedback();
    for (int32_t cls = 1; cls <= NDS_TOK_CLASSES; ++cls) {
      // The descriptor is the benchmark's own: unbind it before the pools go.
      SES_TOK_POOL* pool = ses_->pTokCls[cls - 1];
      for (SES_TOK_STDRGN* r : pool->pRgn)
        if (r != nullptr)
          for (SES_TOK_STDSEG* s : r->pSeg)
            if (s != nullptr)
              for (SES_TOK_ELE& e : s->Ele) e.pDsc = nullptr;
      Nds_Tok_PoolFree(ses_, cls, &fb, 0);
    }
    nds::Free(ses_);
  }
  NDS_SES_DSC* get() { return ses_; }
  NDS_DSC_HEAD* descriptor() { return &head_; }

 private:
  NDS_SES_DSC* ses_;
  NDS_DSC_HEAD head_{};
};

void BM_NdsTok_Resolve(benchmark::State& state) {
  BenchSession ses;
  NDS_FEEDBACK fb = nds::PrivateFeedback();
  std::vector<NDS_TOKEN> tokens;
  for (int i = 0; i < 100; ++i) {  // three segments: the search crosses them
    NDS_TOKEN tok = 0;
    SES_TOK_ELE* ele = nullptr;
    Nds_Tok_Acquire(ses.get(), &tok, 4, &ele, &fb, 0);
    ele->pDsc = ses.descriptor();
    tokens.push_back(tok);
  }
  std::size_t i = 0;
  for (auto _ : state) {
    SES_TOK_ELE* ele = nullptr;
    Nds_Tok_Resolve(ses.get(), tokens[i], 4, &ele, &fb, 0);
    benchmark::DoNotOptimize(ele);
    i = i + 1 == tokens.size() ? 0 : i + 1;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NdsTok_Resolve);

void BM_NdsTok_AcquireRelease(benchmark::State& state) {
  BenchSession ses;
  NDS_FEEDBACK fb = nds::PrivateFeedback();
  for (auto _ : state) {
    NDS_TOKEN tok = 0;
    SES_TOK_ELE* ele = nullptr;
    Nds_Tok_Acquire(ses.get(), &tok, 1, &ele, &fb, 0);
    ele->pDsc = ses.descriptor();
    Nds_Tok_Release(ses.get(), tok, ele, 1, &fb, 0);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NdsTok_AcquireRelease);

// The peer: descriptors in a vector, a token is the index, free slots on a
// stack; a lookup checks only the bounds and that the slot is taken.
class VectorIndex {
 public:
  uint32_t Acquire(void* dsc) {
    if (free_.empty()) {
      slots_.push_back(dsc);
      return static_cast<uint32_t>(slots_.size() - 1);
    }
    const uint32_t index = free_.back();
    free_.pop_back();
    slots_[index] = dsc;
    return index;
  }
  void* Resolve(uint32_t index) const {
    return index < slots_.size() ? slots_[index] : nullptr;
  }
  void Release(uint32_t index) {
    slots_[index] = nullptr;
    free_.push_back(index);
  }

 private:
  std::vector<void*> slots_;
  std::vector<uint32_t> free_;
};

void BM_VectorIndex_Resolve(benchmark::State& state) {
  VectorIndex index;
  NDS_DSC_HEAD head{};
  std::vector<uint32_t> tokens;
  for (int i = 0; i < 100; ++i) tokens.push_back(index.Acquire(&head));
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(index.Resolve(tokens[i]));
    i = i + 1 == tokens.size() ? 0 : i + 1;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VectorIndex_Resolve);

void BM_VectorIndex_AcquireRelease(benchmark::State& state) {
  VectorIndex index;
  NDS_DSC_HEAD head{};
  for (auto _ : state) {
    const uint32_t t = index.Acquire(&head);
    benchmark::DoNotOptimize(t);
    index.Release(t);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VectorIndex_AcquireRelease);

}  // namespace
