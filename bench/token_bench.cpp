// Token resolution runs on every Java call into a bridge.
#include <benchmark/benchmark.h>

#include "spi/test_vector.h"
#include "spi/token_pool.h"

namespace {

// Acquires one MSTM token before the loop and releases it after, so each iteration times only
// resolving that same token.
void BM_Tok_Resolve(benchmark::State& state) {
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  SPI_TOKEN token = 0;
  SPI_TOK_ELE* ele = nullptr;
  Spi_Tok_Acquire(nullptr, &token, SPI_TOKCLS_MSTM, &ele, &fb);
  for (auto _ : state) {
    SPI_TOK_ELE* resolved = nullptr;
    Spi_Tok_Resolve(nullptr, token, SPI_TOKCLS_MSTM, &resolved, &fb, 0);
    // Keeps the resolved pointer observable so the compiler cannot drop the call.
    benchmark::DoNotOptimize(resolved);
  }
  Spi_Tok_Release(nullptr, token, SPI_TOKCLS_MSTM, ele, &fb);
}
BENCHMARK(BM_Tok_Resolve);
// Each of the four threads runs the whole function, so each resolves its own token concurrently.
BENCHMARK(BM_Tok_Resolve)->Threads(4);

// Times an MQRY token's acquire and its release together, once per iteration.
void BM_Tok_AcquireRelease(benchmark::State& state) {
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  for (auto _ : state) {
    SPI_TOKEN token = 0;
    SPI_TOK_ELE* ele = nullptr;
    Spi_Tok_Acquire(nullptr, &token, SPI_TOKCLS_MQRY, &ele, &fb);
    Spi_Tok_Release(nullptr, token, SPI_TOKCLS_MQRY, ele, &fb);
  }
}
BENCHMARK(BM_Tok_AcquireRelease);

}  // namespace
