// Instance start reads every container and table master into memory. The
// store here holds 1,000 containers and 5,000 table masters; the figures
// are the whole directory open (ten files, three sequences, the header and
// both cache loads) and the two cache loads alone.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "mds/directory/ctn_records.h"
#include "mds/directory/directory.h"
#include "mds/directory/mst_records.h"
#include "mds/storage/storage.h"
#include "mds/testing/scratch_instance.h"
#include "spi/sha256.h"

namespace {

using namespace mds::directory;
using mds::testing::NewFeedback;
using mds::testing::ScratchInstance;

// Store writes these counts; BM_DirOpenWithCaches checks both caches against them, and both
// benchmarks report their sum as items.
constexpr int kContainers = 1000;
constexpr int kMasters = 5000;

// A store written once for all the benchmarks, its directory closed.
class Store {
 public:
  // All entries go in under one transaction with the create and cache flags. An entry is freed
  // here only when its write returns non-zero.
  Store() : inst_(std::make_unique<ScratchInstance>()) {
    MDS_FEEDBACK fb = NewFeedback();
    inst_->Open(&fb);
    Dir_Open(ctl(), &fb);
    SPC_TXN txn{};
    txn.owner = ctl();
    Ssm_TxnBegin(ctl(), &txn, &fb, 0);
    for (int i = 0; i < kContainers; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "Container%04d", i);
      uint8_t digest[32];
      Spi_Sha256Calc(static_cast<uint32_t>(std::strlen(name)), digest, name);
      // Container numbers run from 1 to 1000, and each digest is the SHA-256 of the name.
      DIR_CTNDEF* e = NewContainerEntry({static_cast<uint16_t>(i + 1), 1700000000, 0, digest,
                                         name, "/srv/store/containers/"});
      if (Dir_CtnWrite(ctl(), &txn, e, {}, &fb, DIR_FLAG_CREATE | DIR_FLAG_CACHE) != 0) {
        FreeContainerEntry(e);
      }
    }
    for (int i = 0; i < kMasters; ++i) {
      char schema[16];
      char table[32];
      // The masters share twenty schemas, SCHEMA00 to SCHEMA19, while every table name is
      // distinct.
      std::snprintf(schema, sizeof schema, "SCHEMA%02d", i % 20);
      std::snprintf(table, sizeof table, "CUSTOMER_TABLE_%05d", i);
      std::array<uint8_t, kMasterKeyMax> key;
      // The key uses the same code as dsCode, and the digest is taken over the encoded key.
      const std::size_t keyLength = EncodeMasterKey(0x21, schema, table, key);
      uint8_t digest[32];
      Spi_Sha256Calc(static_cast<uint32_t>(keyLength), digest, key.data());
      MasterRecord r;
      r.versionCount = 1;
      r.dsCode = 0x21;
      r.createTime = 1700000000;
      r.digest = digest;
      r.tableNumbers[1] = static_cast<uint16_t>(i + 1);
      r.schema = schema;
      r.table = table;
      DIR_TBLMST* e = NewMasterEntry(r);
      if (Dir_MstWrite(ctl(), &txn, e, std::span(key).first(keyLength), &fb,
                       DIR_FLAG_CREATE | DIR_FLAG_CACHE) != 0) {
        FreeMasterEntry(e);
      }
    }
    Ssm_TxnEnd(ctl(), &txn, &fb, 0);
    Dir_Close(ctl(), &fb, MDS_MODE_NORMAL);
    // Later opens read the store as it stands.
    auto where = inst_->sharedLocation();
    // The writing instance is destroyed before a second one opens the same location with create
    // off.
    inst_.reset();
    inst_ = std::make_unique<ScratchInstance>(where, mds::testing::ScratchOptions{.create = false});
    inst_->Open(&fb);
  }
  CTL_DSC* ctl() const { return inst_->ctl(); }

 private:
  std::unique_ptr<ScratchInstance> inst_;
};

// The store is built on first use, before any timed loop, and both benchmarks share it.
Store& TheStore() {
  static Store store;
  return store;
}

void BM_DirOpenWithCaches(benchmark::State& state) {
  CTL_DSC* ctl = TheStore().ctl();
  MDS_FEEDBACK fb = NewFeedback();
  for (auto _ : state) {
    // Only Dir_Open is timed; the count check and Dir_Close run while timing is paused, so each
    // pass opens a closed directory.
    if (Dir_Open(ctl, &fb) != 0) state.SkipWithError(fb.MdsTxt);
    state.PauseTiming();
    if (ctl->directory->ctnCache.count != kContainers || ctl->directory->mstCache.count != kMasters) {
      state.SkipWithError("caches incomplete");
    }
    Dir_Close(ctl, &fb, MDS_MODE_NORMAL);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * (kContainers + kMasters));
}
BENCHMARK(BM_DirOpenWithCaches)->Unit(benchmark::kMillisecond);

// The directory is opened once. Each pass empties both caches untimed, freeing every entry, and
// then times just the two loads.
void BM_DirCacheLoads(benchmark::State& state) {
  CTL_DSC* ctl = TheStore().ctl();
  MDS_FEEDBACK fb = NewFeedback();
  Dir_Open(ctl, &fb);
  DIR_DSC* dir = ctl->directory;
  for (auto _ : state) {
    state.PauseTiming();
    while (DIR_CTNDEF* e = dir->ctnCache.head) {
      Unlink(dir->ctnCache, e);
      FreeContainerEntry(e);
    }
    while (DIR_TBLMST* e = dir->mstCache.head) {
      Unlink(dir->mstCache, e);
      FreeMasterEntry(e);
    }
    state.ResumeTiming();
    Dir_CtnLoad(ctl, &fb);
    Dir_MstLoad(ctl, &fb);
  }
  Dir_Close(ctl, &fb, MDS_MODE_NORMAL);
  state.SetItemsProcessed(state.iterations() * (kContainers + kMasters));
}
BENCHMARK(BM_DirCacheLoads)->Unit(benchmark::kMillisecond);

}  // namespace
