// What the purge of orphan LOB segments adds to an open that holds the
// location alone, on a private store of 10,000 rows each with a LOB (one
// data segment and its directory): the purge's walk on the open instance,
// and beside it the whole open and end of the instance, which runs the
// walk once.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "mds/data/lob_purge.h"
#include "mds/instance/instance_testing.h"
#include "mds/testing/doc_store.h"
#include "mds/testing/scratch_instance.h"
#include "spi/feedback_testing.h"

namespace {

using mds::testing::DocStore;
using mds::testing::ScratchLocation;

constexpr int32_t kRows = 10000;
constexpr int32_t kRowsPerUnit = 1000;

void Check(bool ok, const std::string& what) {
  if (!ok) {
    std::fprintf(stderr, "bench setup failed: %s\n", what.c_str());
    std::abort();
  }
}

// The store, made once for the process and removed at its end.
const ScratchLocation& Store() {
  static ScratchLocation location;
  static const bool made = [] {
    Check(DocStore::Create(location.path()).empty(), "create");
    DocStore docs;
    Check(docs.Open(location.path()).empty(), "open");
    for (int32_t id = 1; id <= kRows; ++id) {
      if (id % kRowsPerUnit == 1) Check(docs.Begin() == 0, "begin");
      Check(docs.Insert({.id = id, .name = "n" + std::to_string(id), .lobNull = false,
                         .lobLength = 200, .lobSeed = static_cast<uint8_t>(id)}) == 0,
            docs.feedback().MdsTxt);
      if (id % kRowsPerUnit == 0) Check(docs.Commit() == 0, "commit");
    }
    Check(docs.Close().empty(), "close");
    return true;
  }();
  (void)made;
  return location;
}

MDS_CTL_HDL* OpenStore() {
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  MDS_CTL_HDL* hdl = nullptr;
  const std::string uri = mds::instance::testing::OpenUri("prv", Store().path(), "");
  Check(mds::instance::testing::Start(uri, &hdl, &fb) < 2, fb.MdsTxt);
  return hdl;
}

void EndStore(MDS_CTL_HDL* hdl) {
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  Check(mds::instance::testing::Terminate(hdl, &fb) < 2, fb.MdsTxt);
}

void BM_LobPurgeWalk(benchmark::State& state) {
  MDS_CTL_HDL* hdl = OpenStore();
  for (auto _ : state) {
    const mds::data::OrphanPurge purge = mds::data::PurgeOrphanLobSegments(hdl);
    Check(purge.tableSets == 1 && purge.purged == 0, "purge");
  }
  state.counters["lobs"] = kRows;
  EndStore(hdl);
}
BENCHMARK(BM_LobPurgeWalk)->Unit(benchmark::kMillisecond);

void BM_StoreOpenAndEnd(benchmark::State& state) {
  Store();
  for (auto _ : state) EndStore(OpenStore());
  state.counters["lobs"] = kRows;
}
BENCHMARK(BM_StoreOpenAndEnd)->Unit(benchmark::kMillisecond);

}  // namespace
