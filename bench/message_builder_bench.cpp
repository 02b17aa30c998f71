// The message builder runs on every failure and warning.
#include <benchmark/benchmark.h>

#include "spi/feedback.h"

namespace {

void BM_FailWithDetail(benchmark::State& state) {
  MDS_FEEDBACK fb{};
  fb.FMTID = MDS_FEEDBACK_FMTID;
  const int32_t code = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    spi::EnterFeedback(&fb);
    spi::Fail(&fb, code, "MDS_SPI_DSC");
    benchmark::DoNotOptimize(fb.MdsTxt);
  }
}
// The first row, a middle row and the last row of the table.
BENCHMARK(BM_FailWithDetail)->Arg(-1)->Arg(302)->Arg(9999);

}  // namespace
