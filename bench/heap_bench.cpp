// The heap sub-allocator against malloc/free for the same sizes and
// patterns. The sub-allocator hands out zeroed elements; malloc does not,
// so the malloc side is the harder bar.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "spi/heap.h"
#include "spi/test_vector.h"

namespace {

using spi::testing::NewFeedback;
using spi::testing::TestVector;

constexpr int kBatch = 1000;

struct HeapFixture {
  HeapFixture(int16_t kb) { Spi_Hob_Create(vec.get(), kb, &head, &fb); }
  void* Alloc(int32_t n) {
    void* p = nullptr;
    Spi_Hob_Alloc(vec.get(), head, n, &p, &fb);
    return p;
  }
  void Free(int32_t n, void* p) { Spi_Hob_Free(vec.get(), head, n, p, &fb, 0); }

  TestVector vec;
  MDS_FEEDBACK fb = NewFeedback();
  SPI_HOB_HEAD* head = nullptr;
};

// One element allocated and freed at once (it goes back to the bump region).
void BM_Hob_AllocFree(benchmark::State& state) {
  const auto n = static_cast<int32_t>(state.range(0));
  HeapFixture h(512);
  for (auto _ : state) {
    void* p = h.Alloc(n);
    benchmark::DoNotOptimize(p);
    h.Free(n, p);
  }
}
void BM_Malloc_AllocFree(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    void* p = std::malloc(n);
    benchmark::DoNotOptimize(p);
    std::free(p);
  }
}

// A batch allocated, then freed newest first.
void BM_Hob_BatchLifo(benchmark::State& state) {
  const auto n = static_cast<int32_t>(state.range(0));
  HeapFixture h(512);
  std::vector<void*> ps(kBatch);
  for (auto _ : state) {
    for (auto& p : ps) p = h.Alloc(n);
    for (int i = kBatch - 1; i >= 0; --i) h.Free(n, ps[i]);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
void BM_Malloc_BatchLifo(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::vector<void*> ps(kBatch);
  for (auto _ : state) {
    for (auto& p : ps) p = std::malloc(n);
    for (int i = kBatch - 1; i >= 0; --i) std::free(ps[i]);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

// A batch allocated, then freed oldest first: the pieces go to the free
// queue and serve the next batch.
void BM_Hob_BatchFifo(benchmark::State& state) {
  const auto n = static_cast<int32_t>(state.range(0));
  HeapFixture h(512);
  std::vector<void*> ps(kBatch);
  for (auto _ : state) {
    for (auto& p : ps) p = h.Alloc(n);
    for (void* p : ps) h.Free(n, p);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
void BM_Malloc_BatchFifo(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::vector<void*> ps(kBatch);
  for (auto _ : state) {
    for (auto& p : ps) p = std::malloc(n);
    for (void* p : ps) std::free(p);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

// The use the heap is made for: build a structure of many small nodes and
// drop all of it at once.
void BM_Hob_BuildAndDrop(benchmark::State& state) {
  const auto n = static_cast<int32_t>(state.range(0));
  TestVector vec;
  MDS_FEEDBACK fb = NewFeedback();
  for (auto _ : state) {
    SPI_HOB_HEAD* head = nullptr;
    Spi_Hob_Create(vec.get(), 128, &head, &fb);
    for (int i = 0; i < kBatch; ++i) {
      void* p = nullptr;
      Spi_Hob_Alloc(vec.get(), head, n, &p, &fb);
      benchmark::DoNotOptimize(p);
    }
    Spi_Hob_Destroy(vec.get(), head, &fb, 0);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
void BM_Malloc_BuildAndDrop(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::vector<void*> ps(kBatch);
  for (auto _ : state) {
    for (auto& p : ps) {
      p = std::malloc(n);
      benchmark::DoNotOptimize(p);
    }
    for (void* p : ps) std::free(p);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

// What one parse does: a 512 KB work head with a 128 KB token array and a
// few hundred nodes of mixed sizes, all thrown away at once.
constexpr int32_t kNodeSizes[] = {48, 96, 24, 160, 64, 200, 32, 120};
constexpr int kNodes = 400;

void BM_Hob_ParseLike(benchmark::State& state) {
  TestVector vec;
  MDS_FEEDBACK fb = NewFeedback();
  for (auto _ : state) {
    SPI_HOB_HEAD* head = nullptr;
    Spi_Hob_Create(vec.get(), 512, &head, &fb);
    void* p = nullptr;
    Spi_Hob_Alloc(vec.get(), head, 8192 * 16, &p, &fb);
    benchmark::DoNotOptimize(p);
    for (int i = 0; i < kNodes; ++i) {
      Spi_Hob_Alloc(vec.get(), head, kNodeSizes[i % 8], &p, &fb);
      benchmark::DoNotOptimize(p);
    }
    Spi_Hob_Destroy(vec.get(), head, &fb, 0);
  }
}
void BM_Malloc_ParseLike(benchmark::State& state) {
  std::vector<void*> ps(kNodes + 1);
  for (auto _ : state) {
    ps[0] = std::malloc(8192 * 16);
    benchmark::DoNotOptimize(ps[0]);
    for (int i = 0; i < kNodes; ++i) {
      ps[i + 1] = std::malloc(kNodeSizes[i % 8]);
      benchmark::DoNotOptimize(ps[i + 1]);
    }
    for (void* p : ps) std::free(p);
  }
}

BENCHMARK(BM_Hob_AllocFree)->Arg(16)->Arg(64)->Arg(256);
BENCHMARK(BM_Malloc_AllocFree)->Arg(16)->Arg(64)->Arg(256);
BENCHMARK(BM_Hob_BatchLifo)->Arg(16)->Arg(64)->Arg(256);
BENCHMARK(BM_Malloc_BatchLifo)->Arg(16)->Arg(64)->Arg(256);
BENCHMARK(BM_Hob_BatchFifo)->Arg(16)->Arg(64)->Arg(256);
BENCHMARK(BM_Malloc_BatchFifo)->Arg(16)->Arg(64)->Arg(256);
BENCHMARK(BM_Hob_BuildAndDrop)->Arg(16)->Arg(64);
BENCHMARK(BM_Malloc_BuildAndDrop)->Arg(16)->Arg(64);
BENCHMARK(BM_Hob_ParseLike);
BENCHMARK(BM_Malloc_ParseLike);

}  // namespace
