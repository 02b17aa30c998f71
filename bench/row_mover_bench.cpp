// NDS_COPY against the loop it stands for: 100,000 rows of the headline
// table (10 mixed columns, 1 index, no LOBs) from the scripted back end
// into the store, m = 1,000 with flag 4, beside a loop of the same
// statement's insert over the same row images with the same begin and
// chained commits. The scripted fetch copies a prepared image into the
// shared row table; the baseline copies the same image into the same row
// buffer. Both run in one program, alternating which goes first.
//
// Reported: rows/s of each, their ratio (mover time / loop time), and the
// allocations per row inside the mover's loop, counted through the
// framework's allocation hook and, where the sanitizer runtime offers its
// hooks (the ASan build), every malloc of the process on each side and
// the mover's added share (-1 where they cannot be counted).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/mixed_table.h"
#include "bench/store_side.h"
#include "mds/session/session_txn.h"
#include "nds/framework/entry.h"
#include "nds/framework/nds_alloc.h"
#include "nds/framework/nds_feedback.h"
#include "nds/framework/row_movers.h"
#include "nds/testing/scripted_backend.h"
#include "spi/feedback_testing.h"

extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*malloc_hook)(const volatile void*, std::size_t),
    void (*free_hook)(const volatile void*)) __attribute__((weak));

namespace {

using nds::testing::Script;

constexpr int kRows = 100000;
constexpr int kRowsPerCommit = 1000;

int64_t g_mallocs = 0;  // of the side being counted
int64_t g_frameworkAllocs = 0;
bool g_counting = false;

void CountMalloc(const volatile void*, std::size_t) {
  if (g_counting) ++g_mallocs;
}
void IgnoreFree(const volatile void*) {}
void* CountFrameworkAlloc(std::size_t size) {
  if (g_counting) ++g_frameworkAllocs;
  return std::malloc(size);
}

int32_t StoreTxn(MDS_SES_HDL* ses, int position, uint32_t flags) {
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  return reinterpret_cast<PFN_MdsSesTxn>(MdsSesSlot(*ses, position))(ses, &fb, flags);
}

void BM_NdsCopy_BesideInsertLoop(benchmark::State& state) {
  kyo::bench::MixedTable table(1);
  kyo::bench::StoreSide side(table, true, kyo::bench::Sync::kUnsynced);
  MDS_SES_HDL* ses = side.session();
  MDS_STBL_STMT* stm = side.statement();
  MDS_RRS_TBL* rtbl = stm->head.table;

  Script::Reset();
  NDS_FEEDBACK fb = nds::PrivateFeedback();
  NDS_ATT_HDL* hdl = nullptr;
  NDS_Initialize(&hdl, &fb, 0);
  NDS_CONN_HDL* con = nullptr;
  const char cstr[] = "bench";
  hdl->Slots.Nds_Connect(hdl, sizeof cstr - 1, cstr, 5, "UTF-8", 0, nullptr, 0, nullptr, &con,
                         &fb, NDS_SES_NOUSER | NDS_SES_PLAINTEXT);
  NDS_TOKEN qry = 0;
  con->Slots.Nds_QryPrepare(con, rtbl, &qry, &fb, 0);
  Script::SetSteady(true);

  const bool mallocCounted =
      __sanitizer_install_malloc_and_free_hooks != nullptr &&
      __sanitizer_install_malloc_and_free_hooks(CountMalloc, IgnoreFree) != 0;
  const nds::AllocFn previous = nds::SetAllocHook(&CountFrameworkAlloc);

  const uint16_t rowLen = table.rowLength();
  uint64_t next = 1;
  std::vector<std::vector<uint8_t>> images(kRows, std::vector<uint8_t>(rowLen));
  auto prepare = [&] {
    for (auto& image : images) table.Fill(image.data(), next++);
  };
  using Clock = std::chrono::steady_clock;
  Clock::duration moverTime{}, loopTime{};
  int64_t moved = 0;
  bool moverFirst = true;
  MDS_FEEDBACK mfb = spi::testing::NewFeedback();

  int64_t moverMallocs = 0;
  int64_t loopMallocs = 0;
  auto runMover = [&] {
    state.PauseTiming();
    prepare();
    std::vector<nds::testing::ScriptRow> rows(kRows);
    for (int i = 0; i < kRows; ++i) rows[i].image = images[i];
    Script::QueueRows(std::move(rows));
    state.ResumeTiming();
    const int64_t before = g_mallocs;
    g_counting = true;
    const auto t0 = Clock::now();
    const int32_t rc = hdl->Slots.NDS_COPY(con, qry, &fb, 1, ses, stm, kRowsPerCommit, &mfb,
                                           NDS_MOVE_COMMIT_MDS);
    moverTime += Clock::now() - t0;
    g_counting = false;
    moverMallocs += g_mallocs - before;
    if (rc != NDS_RET_OK) state.SkipWithError(fb.NdsTxt);
    moved += kRows;
  };
  auto runLoop = [&] {
    state.PauseTiming();
    prepare();
    state.ResumeTiming();
    const int64_t before = g_mallocs;
    g_counting = true;
    const auto t0 = Clock::now();
    StoreTxn(ses, MDS_SES_SLOT_BEGIN, 0);
    for (int i = 0; i < kRows; ++i) {
      std::memset(rtbl->pRowBuf, 0, rtbl->rowLen);
      std::memcpy(rtbl->pRowBuf, images[i].data(), rowLen);
      MDS_FEEDBACK ifb = spi::testing::NewFeedback();
      if (stm->insert(stm, &ifb) >= 2) state.SkipWithError(ifb.MdsTxt);
      if ((i + 1) % kRowsPerCommit == 0) StoreTxn(ses, MDS_SES_SLOT_COMMIT, MDS_SES_TXN_CHAIN);
    }
    StoreTxn(ses, MDS_SES_SLOT_COMMIT, 0);
    loopTime += Clock::now() - t0;
    g_counting = false;
    loopMallocs += g_mallocs - before;
  };
  for (auto _ : state) {
    if (moverFirst) {
      runMover();
      runLoop();
    } else {
      runLoop();
      runMover();
    }
    moverFirst = !moverFirst;
  }
  nds::SetAllocHook(previous);
  g_counting = false;  // the hooks stay installed: the runtime has no removal

  const double moverS = std::chrono::duration<double>(moverTime).count();
  const double loopS = std::chrono::duration<double>(loopTime).count();
  state.counters["mover_rows_per_s"] = static_cast<double>(moved) / moverS;
  state.counters["loop_rows_per_s"] = static_cast<double>(moved) / loopS;
  state.counters["ratio"] = moverS / loopS;
  state.counters["framework_allocs_per_row"] =
      static_cast<double>(g_frameworkAllocs) / static_cast<double>(moved);
  // The store's insert and commits allocate on both sides alike: the
  // mover's own share is the difference.
  const auto perRow = [&](int64_t n) {
    return mallocCounted ? static_cast<double>(n) / static_cast<double>(moved) : -1.0;
  };
  state.counters["mover_mallocs_per_row"] = perRow(moverMallocs);
  state.counters["loop_mallocs_per_row"] = perRow(loopMallocs);
  state.counters["added_mallocs_per_row"] =
      mallocCounted ? perRow(moverMallocs) - perRow(loopMallocs) : -1.0;

  Script::SetSteady(false);
  hdl->Slots.Nds_Terminate(hdl, &fb, 0);
  Script::Reset();
}
BENCHMARK(BM_NdsCopy_BesideInsertLoop)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
