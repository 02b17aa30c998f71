// What the framework adds to a descriptor operation: Nds_QryFetch (a
// 200-byte row image copied into the row table) and Nds_StmExecute through
// the connection's slots, beside the same scripted back end's Eds_QryFetch
// and Eds_StmExecute called directly on the same descriptors. The back end
// does the same work on both sides; the difference is the whole frame: the
// record check and clear, the handle check, one token resolution, one
// compare-and-swap of the busy mark, two ticks, the row count into the
// record.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/paired.h"
#include "nds/framework/connection_ops.h"
#include "nds/framework/eds_contract.h"
#include "nds/framework/entry.h"
#include "nds/framework/nds_feedback.h"
#include "nds/framework/session_ops.h"
#include "nds/framework/token_pool.h"
#include "nds/testing/scripted_backend.h"
#include "spi/row_table.h"

namespace {

using nds::testing::Script;

constexpr std::size_t kRowBytes = 200;

// One attachment and connection over the scripted back end, steady (no
// call recorded, no write logged), with a 200-byte row table.
class Connection {
 public:
  Connection() {
    Script::Reset();
    fb_ = nds::PrivateFeedback();
    NDS_Initialize(&hdl_, &fb_, 0);
    const char cstr[] = "bench";
    hdl_->Slots.Nds_Connect(hdl_, sizeof cstr - 1, cstr, 5, "UTF-8", 0, nullptr, 0, nullptr,
                            &con_, &fb_, NDS_SES_NOUSER | NDS_SES_PLAINTEXT);
    Script::SetSteady(true, std::vector<uint8_t>(kRowBytes, 0x5A));
    rtbl_.FMTID = MDS_RRS_TBL_GEN_FMTID;
    rtbl_.pRowBuf = row_;
    rtbl_.rowLen = kRowBytes;
  }
  ~Connection() {
    hdl_->Slots.Nds_Terminate(hdl_, &fb_, 0);
    Script::Reset();
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  NDS_CONN_HDL* con() { return con_; }
  MDS_RRS_TBL* rtbl() { return &rtbl_; }
  NDS_FEEDBACK* fb() { return &fb_; }
  template <typename Dsc>
  Dsc* Find(NDS_TOKEN tok) {
    NDS_FEEDBACK fb = nds::PrivateFeedback();
    SES_TOK_ELE* ele = nullptr;
    Nds_Tok_Resolve(con_->pSes, tok, -1, &ele, &fb, NDS_TOK_KEEP_DIAG | NDS_TOK_CLASS_FROM_TOKEN);
    return static_cast<Dsc*>(ele->pDsc);
  }

 private:
  NDS_ATT_HDL* hdl_ = nullptr;
  NDS_CONN_HDL* con_ = nullptr;
  NDS_FEEDBACK fb_{};
  MDS_RRS_TBL rtbl_{};
  uint8_t row_[kRowBytes]{};
};

void AddedNs(benchmark::State& state, const char* ours) {
  state.counters["added_cpu_ns"] =
      state.counters[std::string(ours) + "_cpu"].value - state.counters["bare_cpu_ns"].value;
  state.counters["added_ns"] = state.counters[ours].value - state.counters["bare_ns"].value;
}

void BM_Nds_QryFetch_BesideEds(benchmark::State& state) {
  Connection c;
  NDS_TOKEN tok = 0;
  c.con()->Slots.Nds_QryPrepare(c.con(), c.rtbl(), &tok, c.fb(), 0);
  c.con()->Slots.Nds_QryOpen(c.con(), tok, c.fb(), 0);
  SES_QRY_DSC* qry = c.Find<SES_QRY_DSC>(tok);
  NDS_FEEDBACK fb = nds::PrivateFeedback();
  kyo::bench::Paired(
      state, 256,
      [&] { benchmark::DoNotOptimize(Eds_QryFetch(qry, &fb, 0)); },
      [&] { benchmark::DoNotOptimize(c.con()->Slots.Nds_QryFetch(c.con(), tok, &fb)); },
      "nds_ns");
  AddedNs(state, "nds_ns");
  if (fb.RCode != NDS_RET_OK) state.SkipWithError("the fetch did not deliver its row");
}
BENCHMARK(BM_Nds_QryFetch_BesideEds);

void BM_Nds_StmExecute_BesideEds(benchmark::State& state) {
  Connection c;
  NDS_TOKEN tok = 0;
  c.con()->Slots.Nds_StmPrepare(c.con(), c.rtbl(), &tok, c.fb(), 0);
  SES_PSM_DSC* psm = c.Find<SES_PSM_DSC>(tok);
  NDS_FEEDBACK fb = nds::PrivateFeedback();
  kyo::bench::Paired(
      state, 256,
      [&] { benchmark::DoNotOptimize(Eds_StmExecute(psm, &fb, 0)); },
      [&] { benchmark::DoNotOptimize(c.con()->Slots.Nds_StmExecute(c.con(), tok, &fb)); },
      "nds_ns");
  AddedNs(state, "nds_ns");
  if (fb.RCode != NDS_RET_OK) state.SkipWithError("the execution failed");
}
BENCHMARK(BM_Nds_StmExecute_BesideEds);

}  // namespace
