// The crash loop of the key and index requests: a process adding a primary
// key or an index over a table of many rows (the fill), or dropping one, is
// killed with SIGKILL at a random moment of the request; the store is then
// opened again (recovery, and the open's withdrawal of a part left being
// filled) and checked. Every time the key or index is either whole (the
// checker matches its entries with the rows) or absent, and the rows are
// all there.
//
// KYO_FILL_KILLS sets the number of kills of each request (default 3),
// KYO_FILL_ROWS the rows (default 3,000), KYO_CRASH_SEED the random seed;
// scripts/fill-crash-loop.sh runs the long form (20 kills, 20,000 rows).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>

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

int32_t DropUniqueIndex(MDS_CTL_HDL* hdl) { return DropIndex(hdl, "UX_NAME"); }

int32_t DescribeUniqueIndex(MDS_CTL_HDL* hdl) {
  MDS_EXT_TBLREF table = DocStore::TableReference();
  MDS_EXT_IDXREF index = IndexRef("UX_NAME");
  MDS_MTIDX* d = nullptr;
  MDS_FEEDBACK fb = NewFeedback();
  const int32_t rc = AdmDscIdx(hdl, &table, &index, &d, &fb, 0);
  std::free(d);
  return rc;
}

MDS_EXT_PKDREF KeyRef() {
  MDS_EXT_PKDREF ref{};
  ref.nameLen = 7;
  std::memcpy(ref.name, "PK_DOCS", 7);
  return ref;
}

int32_t CreatePrimaryKey(MDS_CTL_HDL* hdl) {
  MDS_EXT_TBLREF table = DocStore::TableReference();
  MDS_INP_TKEY key{};
  key.options = 0x2;
  key.cntKey = 1;
  key.keySeq[0] = 1;  // ID
  key.nameLen = 7;
  std::memcpy(key.name, "PK_DOCS", 7);
  MDS_FEEDBACK fb = NewFeedback();
  return AdmCrePkd(hdl, &table, &key, &fb, 0);
}

int32_t DropPrimaryKey(MDS_CTL_HDL* hdl) {
  MDS_EXT_TBLREF table = DocStore::TableReference();
  MDS_EXT_PKDREF key = KeyRef();
  MDS_FEEDBACK fb = NewFeedback();
  return AdmDrpPkd(hdl, &table, &key, &fb, 0);
}

int32_t DescribePrimaryKey(MDS_CTL_HDL* hdl) {
  MDS_EXT_TBLREF table = DocStore::TableReference();
  MDS_EXT_PKDREF key = KeyRef();
  MDS_MTKEY* d = nullptr;
  MDS_FEEDBACK fb = NewFeedback();
  const int32_t rc = AdmDscPkd(hdl, &table, &key, &d, &fb, 0);
  std::free(d);
  return rc;
}

// A definition the loop adds and drops: its requests, and the describe
// that tells whether it is there (0) or not (`absent`).
struct Definition {
  const char* name;
  int32_t (*create)(MDS_CTL_HDL*);
  int32_t (*drop)(MDS_CTL_HDL*);
  int32_t (*describe)(MDS_CTL_HDL*);
  int32_t absent;
};

// The unique index over NAME (the table's own index over that column is
// dropped first: one index per column list) and the table's primary key.
constexpr Definition kDefinitions[] = {
    {"unique index UX_NAME", CreateUniqueIndex, DropUniqueIndex, DescribeUniqueIndex,
     MDS_RET_ADMIDXINFND},
    {"primary key PK_DOCS", CreatePrimaryKey, DropPrimaryKey, DescribePrimaryKey,
     MDS_RET_ADMPKDINFND},
};

// Whether `definition` is there after a reopen: 1, 0, or a negative
// answer when the probe itself failed (the open left a part being filled,
// or the describe answered something else).
int32_t IsThere(const std::string& at, const Definition& definition) {
  return OnInstance(at, [&](MDS_CTL_HDL* hdl) {
    // The open withdrew whatever was left being filled.
    if (hdl->owner->directory->state.count != 0) return -3;
    const int32_t rc = definition.describe(hdl);
    if (rc == 0) return 1;
    return rc == definition.absent ? 0 : -rc;
  });
}

// Brings the definition to `wanted` (there or not): "" or what failed.
std::string Make(const std::string& at, const Definition& definition, bool wanted) {
  const int32_t there = IsThere(at, definition);
  if (there < 0) return "probe answered " + std::to_string(there);
  if ((there == 1) == wanted) return "";
  const int32_t rc = OnInstance(at, wanted ? definition.create : definition.drop);
  return rc == 0 ? "" : (wanted ? "create answered " : "drop answered ") + std::to_string(rc);
}

// How long a whole request takes, for the moments of the kills: measured
// in a child, from the moment its instance stands. 0 when it failed.
std::chrono::microseconds TimeInChild(const std::string& at, int32_t (*request)(MDS_CTL_HDL*)) {
  const std::string timing = at + "request.us";
  const int status = mds::testing::RunInChild([&] {
    Clock::time_point begun;
    const int32_t rc = OnInstance(
        at,
        [&](MDS_CTL_HDL* hdl) {
          const int32_t answer = request(hdl);
          const auto us =
              std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - begun);
          if (FILE* f = std::fopen(timing.c_str(), "w")) {
            std::fprintf(f, "%lld\n", static_cast<long long>(us.count()));
            std::fclose(f);
          }
          return answer;
        },
        [&] { begun = Clock::now(); });
    return rc == 0 ? 0 : 1;
  });
  long long us = 0;
  if (FILE* f = std::fopen(timing.c_str(), "r")) {
    if (std::fscanf(f, "%lld", &us) != 1) us = 0;
    std::fclose(f);
  }
  std::remove(timing.c_str());
  return std::chrono::microseconds(status == 0 ? us : 0);
}

TEST(FillCrashLoop, AKilledAddOrDropOfAKeyOrIndexLeavesItWholeOrAbsent) {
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

  for (const Definition& definition : kDefinitions) {
    for (const bool adds : {true, false}) {
      const std::string request = std::string(adds ? "add " : "drop ") + definition.name;
      SCOPED_TRACE(request + ", seed " + std::to_string(seed));
      ASSERT_EQ(Make(at, definition, !adds), "");
      const std::chrono::microseconds whole =
          TimeInChild(at, adds ? definition.create : definition.drop);
      ASSERT_GT(whole.count(), 0) << "the whole request failed";

      uint32_t done = 0;
      uint32_t undone = 0;
      uint32_t cut = 0;
      for (uint32_t k = 0; k < kills; ++k) {
        SCOPED_TRACE("kill " + std::to_string(k));
        ASSERT_EQ(Make(at, definition, !adds), "");
        // A quarter of the range past the request's end: some kills find
        // it done.
        const auto delay =
            std::chrono::microseconds(rng() % static_cast<uint64_t>(whole.count() * 5 / 4 + 1));
        const mds::testing::KilledChild child = mds::testing::RunInChildKilledAfterReady(
            [&](const std::function<void()>& ready) {
              return OnInstance(at, adds ? definition.create : definition.drop, ready) == 0 ? 0
                                                                                           : 1;
            },
            delay, std::chrono::seconds(120));
        if (child.killed) ++cut;
        if (!child.killed) {
          ASSERT_EQ(child.exitStatus, 0);
        }
        // The reopen (recovery, the withdrawal of a part left being
        // filled) and the checker, which matches every key's and index's
        // entries with the rows.
        const mds::testing::StoreCheck check = mds::testing::CheckStore(at, kShared);
        EXPECT_TRUE(check.ok()) << check.Summary();
        EXPECT_EQ(check.rows, rows);
        const int32_t there = IsThere(at, definition);
        ASSERT_GE(there, 0) << "the probe answered " << -there;
        ++((there == 1) == adds ? done : undone);
      }
      std::printf("fill crash loop: %s, %u kills (%u during the request), done %u, undone %u, "
                  "%u rows, request %lld us, seed %u\n",
                  request.c_str(), kills, cut, done, undone, rows,
                  static_cast<long long>(whole.count()), seed);
    }
  }
}

}  // namespace
}  // namespace mds::data
