// The fill's crash loop: a process creating a unique index over a table of
// many rows is killed with SIGKILL at a random moment of the request; the
// store is then opened again (recovery, and the open's withdrawal of a
// part left being filled) and checked. Every time the index is either
// whole (the checker matches its entries with the rows) or absent.
//
// KYO_FILL_KILLS sets the number of kills (default 3), KYO_FILL_ROWS the
// rows (default 3,000), KYO_CRASH_SEED the random seed;
// scripts/fill-crash-loop.sh runs the long form (20 kills, 20,000 rows).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "mds/admin/adm_key.h"
#include "mds/admin/dsc_blocks.h"
#include "mds/directory/dir_dsc.h"
#include "mds/instance/instance_testing.h"
#include "mds/testing/child_process.h"
#include "mds/testing/doc_store.h"
#include "mds/testing/scratch_instance.h"
#include "mds/testing/store_check.h"
#include "spi/feedback_testing.h"

namespace mds::data {
namespace {

using mds::testing::CheckOpen;
using mds::testing::DocStore;
using spi::testing::NewFeedback;
using Clock = std::chrono::steady_clock;

constexpr CheckOpen kShared{.mode = "shr"};

uint32_t FromEnvironment(const char* name, uint32_t otherwise) {
  const char* text = std::getenv(name);
  return text != nullptr ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10)) : otherwise;
}

MDS_EXT_IDXREF IndexRef(std::string_view name) {
  MDS_EXT_IDXREF ref{};
  ref.nameLen = static_cast<uint8_t>(name.size());
  std::memcpy(ref.name, name.data(), name.size());
  return ref;
}

// One request on an instance of its own, as a process of its own makes it:
// its answer, -1 when the instance does not start. `ready` is called once
// the instance stands.
int32_t OnInstance(const std::string& location,
                   const std::function<int32_t(MDS_CTL_HDL*)>& request,
                   const std::function<void()>& ready = [] {}) {
  MDS_CTL_HDL* hdl = nullptr;
  MDS_FEEDBACK fb = NewFeedback();
  if (mds::instance::testing::Start(mds::instance::testing::OpenUri("shr", location), &hdl, &fb) >=
      2) {
    return -1;
  }
  ready();
  const int32_t rc = request(hdl);
  fb = NewFeedback();
  mds::instance::testing::Terminate(hdl, &fb);
  return rc;
}

int32_t CreateUniqueIndex(MDS_CTL_HDL* hdl) {
  MDS_EXT_TBLREF table = DocStore::TableReference();
  MDS_INP_TIDX index{};
  index.options = 0x1;
  index.cntKey = 1;
  index.keySeq[0] = 2;  // NAME
  index.nameLen = 7;
  std::memcpy(index.name, "UX_NAME", 7);
  MDS_FEEDBACK fb = NewFeedback();
  return AdmCreIdx(hdl, &table, &index, &fb, 0);
}

int32_t DropIndex(MDS_CTL_HDL* hdl, std::string_view name) {
  MDS_EXT_TBLREF table = DocStore::TableReference();
  MDS_EXT_IDXREF index = IndexRef(name);
  MDS_FEEDBACK fb = NewFeedback();
  return AdmDrpIdx(hdl, &table, &index, &fb, 0);
}

int32_t DescribeIndex(MDS_CTL_HDL* hdl, std::string_view name) {
  MDS_EXT_TBLREF table = DocStore::TableReference();
  MDS_EXT_IDXREF index = IndexRef(name);
  MDS_MTIDX* d = nullptr;
  MDS_FEEDBACK fb = NewFeedback();
  const int32_t rc = AdmDscIdx(hdl, &table, &index, &d, &fb, 0);
  std::free(d);
  return rc;
}

TEST(FillCrashLoop, AKilledFillLeavesTheIndexWholeOrAbsent) {
  const uint32_t kills = FromEnvironment("KYO_FILL_KILLS", 3);
  const uint32_t rows = FromEnvironment("KYO_FILL_ROWS", 3000);
  const uint32_t seed = FromEnvironment("KYO_CRASH_SEED", std::random_device{}());
  std::mt19937 rng(seed);

  mds::testing::ScratchLocation location;
  const std::string& at = location.path();
  ASSERT_EQ(DocStore::Create(at, kShared), "");
  {
    DocStore store;
    ASSERT_EQ(store.Open(at, kShared), "");
    for (uint32_t first = 1; first <= rows; first += 1000) {
      ASSERT_EQ(store.Begin(), 0);
      for (uint32_t id = first; id < first + 1000 && id <= rows; ++id) {
        ASSERT_EQ(store.Insert({.id = static_cast<int32_t>(id), .name = "n" + std::to_string(id)}),
                  0)
            << store.feedback().MdsTxt;
      }
      ASSERT_EQ(store.Commit(), 0);
    }
    ASSERT_EQ(store.Close(), "");
  }
  // The unique index takes the place of the one over the same column.
  ASSERT_EQ(OnInstance(at, [](MDS_CTL_HDL* hdl) { return DropIndex(hdl, "IX_NAME"); }), 0);

  // How long a whole create takes, for the moments of the kills: measured
  // in a child, from the moment its instance stands.
  const std::string timing = at + "create.us";
  ASSERT_EQ(mds::testing::RunInChild([&] {
              Clock::time_point begun;
              const int32_t rc = OnInstance(
                  at,
                  [&](MDS_CTL_HDL* hdl) {
                    const int32_t created = CreateUniqueIndex(hdl);
                    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                        Clock::now() - begun);
                    if (FILE* f = std::fopen(timing.c_str(), "w")) {
                      std::fprintf(f, "%lld\n", static_cast<long long>(us.count()));
                      std::fclose(f);
                    }
                    return created;
                  },
                  [&] { begun = Clock::now(); });
              return rc == 0 ? 0 : 1;
            }),
            0);
  long long us = 0;
  if (FILE* f = std::fopen(timing.c_str(), "r")) {
    ASSERT_EQ(std::fscanf(f, "%lld", &us), 1);
    std::fclose(f);
  }
  ASSERT_GT(us, 0);
  const std::chrono::microseconds whole(us);
  ASSERT_EQ(OnInstance(at, [](MDS_CTL_HDL* hdl) { return DropIndex(hdl, "UX_NAME"); }), 0);

  uint32_t found = 0;
  uint32_t absent = 0;
  uint32_t cut = 0;
  for (uint32_t k = 0; k < kills; ++k) {
    SCOPED_TRACE("kill " + std::to_string(k) + ", seed " + std::to_string(seed));
    // A quarter of the range past the create's end: some kills find it
    // done.
    const auto delay =
        std::chrono::microseconds(rng() % static_cast<uint64_t>(whole.count() * 5 / 4 + 1));
    const mds::testing::KilledChild child = mds::testing::RunInChildKilledAfterReady(
        [&](const std::function<void()>& ready) {
          return OnInstance(at, CreateUniqueIndex, ready) == 0 ? 0 : 1;
        },
        delay, std::chrono::seconds(120));
    if (child.killed) ++cut;
    if (!child.killed) ASSERT_EQ(child.exitStatus, 0);
    // The reopen (recovery, the withdrawal of a part left being filled)
    // and the checker, which matches every index's entries with the rows.
    const mds::testing::StoreCheck check = mds::testing::CheckStore(at, kShared);
    EXPECT_TRUE(check.ok()) << check.Summary();
    EXPECT_EQ(check.rows, rows);
    const int32_t there = OnInstance(at, [](MDS_CTL_HDL* hdl) {
      // The open withdrew whatever was left being filled.
      if (hdl->owner->directory->state.count != 0) return -3;
      const int32_t rc = DescribeIndex(hdl, "UX_NAME");
      if (rc == 0 && DropIndex(hdl, "UX_NAME") != 0) return -2;
      return rc;
    });
    ASSERT_TRUE(there == 0 || there == MDS_RET_ADMIDXINFND) << there;
    ++(there == 0 ? found : absent);
  }
  std::printf("fill crash loop: %u kills (%u during the request), index whole %u, absent %u, "
              "%u rows, create %lld us, seed %u\n",
              kills, cut, found, absent, rows, us, seed);
}

}  // namespace
}  // namespace mds::data
