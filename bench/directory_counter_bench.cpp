// What the directory's change counter costs the lookups that read it when
// nothing moved: the read of the state record alone (outside a
// transaction, as a tie with no unit of work reads it, and read-committed
// in one, as a session's transaction reads it), and a whole tie and untie
// of a table whose table set another session keeps open, which is what a
// statement acquire of a table its session has not tied yet costs.
//
// Each case reports "reads/op", the read(2)-family calls of the process per
// operation (from /proc/self/io): 0 when the state record comes from the
// environment's cache, as it does when nothing moved.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "bench/mixed_table.h"
#include "bench/store_cases.h"
#include "mds/admin/adm_container.h"
#include "mds/admin/adm_table.h"
#include "mds/admin/adm_table_set.h"
#include "mds/data/ses_tie.h"
#include "mds/directory/dir_state.h"
#include "mds/directory/directory.h"
#include "mds/session/session_close.h"
#include "mds/session/session_open.h"
#include "mds/session/ses_dsc.h"
#include "mds/storage/storage.h"
#include "mds/testing/scratch_instance.h"
#include "spi/feedback_testing.h"
#include "spi/requester_id.h"
#include "spi/services_bind.h"

namespace {

using namespace kyo::bench;

void Check(bool ok, const char* what, const MDS_FEEDBACK& fb) {
  if (ok) return;
  std::fprintf(stderr, "directory_counter_bench: %s: %s\n", what, fb.MdsTxt);
  std::abort();
}

// The process's read(2)-family calls so far.
uint64_t ReadCalls() {
  std::ifstream io("/proc/self/io");
  std::string name;
  uint64_t value = 0;
  while (io >> name >> value) {
    if (name == "syscr:") return value;
  }
  return 0;
}

constexpr std::string_view kContainer = "B1";

class CounterSide {
 public:
  CounterSide() : inst_(BenchInstanceOptions()) {
    MDS_FEEDBACK fb = spi::testing::NewFeedback();
    Check(inst_.Open(&fb) == 0, "instance open", fb);
    Check(Dir_Open(ctl(), &fb) == 0, "directory open", fb);
    Check(Ssm_MutexAlloc(ctl(), &ctl()->mutex, &fb, SSM_MUTEX_PROCESS_ONLY) == 0, "mutex", fb);
    Check(MDS_Spi_Bind(&spi_, spi::kInstanceRequester, nullptr, &fb, 0) == 0, "services", fb);
    ctl()->spi = spi_;
    MDS_INP_CTN container{};
    container.name.nameLength = kContainer.size();
    std::memcpy(container.name.name, kContainer.data(), kContainer.size());
    container.locationLength = static_cast<uint16_t>(inst_.location().size());
    std::memcpy(container.location, inst_.location().data(), inst_.location().size());
    Check(AdmCreCtn(hdl(), &container, &fb, 0) == 0, "AdmCreCtn", fb);
    MixedTable table(2);
    CreateInputPtr input = table.NewCreateInput("BENCH", "MIXED");
    ref_ = input->tblRef;
    Check(AdmCreTbl(hdl(), input.get(), &fb, 0) == 0, "AdmCreTbl", fb);
    MDS_INP_CTS cts{};
    cts.container.nameLength = kContainer.size();
    std::memcpy(cts.container.name, kContainer.data(), kContainer.size());
    cts.table = ref_;
    cts.dsVersion = 1;
    cts.charsetLength = 5;
    std::memcpy(cts.charset, "UTF-8", 5);
    Check(AdmAddCTS(hdl(), &cts, &fb, 0) == 0, "AdmAddCTS", fb);
    // One session keeps the table set open; the other ties and unties.
    holder_ = OpenSession();
    Check(Mds_SesTblTie(holder_->session, &ref_, 1, &held_, &fb, 0) == 0, "tie", fb);
    session_ = OpenSession();
  }
  ~CounterSide() {
    MDS_FEEDBACK fb = spi::testing::NewFeedback();
    Mds_SesTblUntie(holder_->session, held_, &fb, 0);
    Mds_SesClose(session_, &fb, 0);
    Mds_SesClose(holder_, &fb, 0);
    Dir_Close(ctl(), &fb, MDS_MODE_NORMAL);
    ctl()->spi = nullptr;
    Spi_Unbind(spi_, &fb);
    Ssm_MutexFree(ctl(), ctl()->mutex, &fb);
    ctl()->mutex = 0;
  }

  CTL_DSC* ctl() const { return inst_.ctl(); }
  MDS_CTL_HDL* hdl() const { return &inst_.ctl()->hdl; }
  SES_DSC* session() const { return session_->session; }
  const MDS_EXT_TBLREF& ref() const { return ref_; }

 private:
  MDS_SES_HDL* OpenSession() {
    const std::string options = "wqlmds:" + std::string(kContainer) + ";";
    MDS_SES_HDL* ses = nullptr;
    MDS_FEEDBACK fb = spi::testing::NewFeedback();
    Check(Mds_SesOpen(hdl(), static_cast<uint16_t>(options.size()), options.c_str(), &ses, &fb,
                      0) == 0,
          "session open", fb);
    return ses;
  }

  mds::testing::ScratchInstance inst_;
  MDS_SPI_DSC* spi_ = nullptr;
  MDS_EXT_TBLREF ref_{};
  MDS_SES_HDL* holder_ = nullptr;
  SES_STBL_DSC* held_ = nullptr;
  MDS_SES_HDL* session_ = nullptr;
};

template <typename Op>
void Measure(benchmark::State& state, Op op) {
  const uint64_t before = ReadCalls();
  for (auto _ : state) op();
  const uint64_t after = ReadCalls();
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  // Two of the calls are the reads of /proc/self/io itself.
  state.counters["reads/op"] =
      static_cast<double>(after - before > 2 ? after - before - 2 : 0) /
      static_cast<double>(state.iterations());
}

void CounterRead(benchmark::State& state) {
  CounterSide side;
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  mds::directory::DirState read;
  Measure(state, [&] {
    Check(Dir_StateRead(side.ctl(), nullptr, &read, &fb) == 0, "state read", fb);
  });
}

void CounterReadInTransaction(benchmark::State& state) {
  CounterSide side;
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  SPC_TXN txn{};
  Check(Ssm_TxnBegin(side.ctl(), &txn, &fb, 0) == 0, "begin", fb);
  mds::directory::DirState read;
  Measure(state, [&] {
    Check(Dir_StateRead(side.ctl(), &txn, &read, &fb) == 0, "state read", fb);
  });
  Ssm_TxnEnd(side.ctl(), &txn, &fb, 0);
}

void TieUntie(benchmark::State& state) {
  CounterSide side;
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  Measure(state, [&] {
    SES_STBL_DSC* dsc = nullptr;
    Check(Mds_SesTblTie(side.session(), &side.ref(), 1, &dsc, &fb, 0) == 0, "tie", fb);
    Check(Mds_SesTblUntie(side.session(), dsc, &fb, 0) == 0, "untie", fb);
  });
}

BENCHMARK(CounterRead)->Unit(benchmark::kNanosecond)->MinTime(0.5);
BENCHMARK(CounterReadInTransaction)->Unit(benchmark::kNanosecond)->MinTime(0.5);
BENCHMARK(TieUntie)->Unit(benchmark::kMicrosecond)->MinTime(0.5);

}  // namespace
