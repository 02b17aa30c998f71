// Container create and drop through the administration frame, beside the
// bare Berkeley DB calls they come down to: begin, the no-wait container
// lock, the existence test, the number drawn, the put of the same
// deflated record (create), the table-set walk and the delete (drop),
// commit and checkpoint. Reports each side's time per request, their
// ratio, and the checkpoint's share of a request.
#include <benchmark/benchmark.h>
#include <db.h>
#include <zlib.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mds/admin/adm_container.h"
#include "mds/directory/container_record.h"
#include "mds/directory/directory.h"
#include "mds/storage/spc_dsc.h"
#include "mds/testing/scratch_instance.h"
#include "spi/sha256.h"

namespace {

using mds::testing::NewFeedback;
using mds::testing::ScratchInstance;
using Clock = std::chrono::steady_clock;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "container bench: %s failed\n", what);
    std::abort();
  }
}

// A transactional store with its directory open.
class Store {
 public:
  Store() {
    MDS_FEEDBACK fb = NewFeedback();
    Check(inst_.Open(&fb) == 0, "environment open");
    Check(Dir_Open(inst_.ctl(), &fb) == 0, "directory open");
  }
  ~Store() {
    MDS_FEEDBACK fb = NewFeedback();
    Dir_Close(inst_.ctl(), &fb, MDS_MODE_NORMAL);
  }
  CTL_DSC* ctl() const { return inst_.ctl(); }
  DIR_DSC* dir() const { return inst_.ctl()->directory; }
  DB_ENV* env() const { return mds::storage::EnvOfInstance(inst_.ctl()); }

 private:
  ScratchInstance inst_;
};

// The bare calls of one create or drop of `name`; the checkpoint's time
// goes into `*checkpoint`.
class BareRequests {
 public:
  explicit BareRequests(Store& store) : store_(store) {
    for (std::size_t i = 0; i < mds::directory::kDirSequenceCount; ++i) {
      if (mds::directory::kDirSequences[i].type == SPC_SEQ_CONTAINERS) {
        seq_ = store.dir()->sequences[i].seq;
      }
    }
  }

  void Create(const std::string& name, Clock::duration* checkpoint) {
    DB_TXN* txn = Begin(name);
    DBT key = Key(name);
    DBT probe{};
    probe.flags = DB_DBT_USERMEM | DB_DBT_PARTIAL;
    Check(Containers()->get(Containers(), txn, &key, &probe, 0) == DB_NOTFOUND, "get");
    db_seq_t number = 0;
    Check(seq_->get(seq_, txn, 1, &number, 0) == 0, "sequence");
    const std::string location = "/data/bench/";
    uint8_t digest[32];
    Spi_Sha256Calc(static_cast<uint32_t>(name.size()), digest, name.data());
    std::array<uint8_t, mds::directory::kContainerValueMax> image;
    const std::size_t length = mds::directory::EncodeContainerValue(
        {static_cast<uint16_t>(number), 0, 0, digest, name, location}, image);
    std::array<uint8_t, 4096> packed;
    uLongf packedLength = packed.size();
    compress(packed.data(), &packedLength, image.data(), length);
    DBT value{};
    value.data = packed.data();
    value.size = static_cast<u_int32_t>(packedLength);
    Check(Containers()->put(Containers(), txn, &key, &value, DB_NOOVERWRITE) == 0, "put");
    End(txn, checkpoint);
  }

  void Drop(const std::string& name, Clock::duration* checkpoint) {
    DB_TXN* txn = Begin(name);
    DB* sets = store_.dir()->files[mds::directory::kFileTableSets].db;
    DBC* cursor = nullptr;
    Check(sets->cursor(sets, txn, &cursor, 0) == 0, "cursor");
    uint8_t start[8] = {};
    DBT key{};
    key.data = start;
    key.size = key.ulen = sizeof start;
    key.flags = DB_DBT_USERMEM;
    DBT value{};
    value.flags = DB_DBT_USERMEM | DB_DBT_PARTIAL;
    cursor->get(cursor, &key, &value, DB_SET_RANGE);
    cursor->close(cursor);
    DBT ctnKey = Key(name);
    Check(Containers()->del(Containers(), txn, &ctnKey, 0) == 0, "delete");
    End(txn, checkpoint);
  }

 private:
  DB* Containers() const { return store_.dir()->files[mds::directory::kFileContainers].db; }
  static DBT Key(const std::string& name) {
    DBT key{};
    key.data = const_cast<char*>(name.data());
    key.size = static_cast<u_int32_t>(name.size());
    return key;
  }

  DB_TXN* Begin(const std::string& name) {
    DB_TXN* txn = nullptr;
    Check(store_.env()->txn_begin(store_.env(), nullptr, &txn, 0) == 0, "begin");
    uint8_t digest[32];
    Spi_Sha256Calc(static_cast<uint32_t>(name.size()), digest, name.data());
    DBT object{};
    object.data = digest;
    object.size = sizeof digest;
    DB_LOCK lock;
    Check(store_.env()->lock_get(store_.env(), txn->id(txn), DB_LOCK_NOWAIT, &object,
                                 DB_LOCK_WRITE, &lock) == 0,
          "lock");
    return txn;
  }
  void End(DB_TXN* txn, Clock::duration* checkpoint) {
    Check(txn->commit(txn, 0) == 0, "commit");
    const auto t0 = Clock::now();
    Check(store_.env()->txn_checkpoint(store_.env(), 0, 0, 0) == 0, "checkpoint");
    *checkpoint += Clock::now() - t0;
  }

  Store& store_;
  DB_SEQUENCE* seq_ = nullptr;
};

MDS_EXT_CTNREF Ref(const std::string& name) {
  MDS_EXT_CTNREF ref{};
  ref.nameLength = static_cast<uint16_t>(name.size());
  std::memcpy(ref.name, name.data(), name.size());
  return ref;
}

// One create and one drop per iteration on each side, the side that goes
// first changing from one iteration to the next.
void BM_ContainerCreateDrop(benchmark::State& state) {
  Store store;
  BareRequests bare(store);
  Clock::duration create{}, drop{}, bareCreate{}, bareDrop{}, checkpoint{};
  int64_t n = 0;
  auto frame = [&](const std::string& name) {
    MDS_FEEDBACK fb = NewFeedback();
    MDS_INP_CTN in{};
    in.name = Ref(name);
    const char location[] = "/data/bench";
    in.locationLength = sizeof location - 1;
    std::memcpy(in.location, location, sizeof location - 1);
    auto t0 = Clock::now();
    Check(AdmCreCtn(&store.ctl()->hdl, &in, &fb, 0) == 0, "AdmCreCtn");
    auto t1 = Clock::now();
    MDS_EXT_CTNREF ref = Ref(name);
    Check(AdmDrpCtn(&store.ctl()->hdl, &ref, &fb, 0) == 0, "AdmDrpCtn");
    auto t2 = Clock::now();
    create += t1 - t0;
    drop += t2 - t1;
  };
  auto raw = [&](const std::string& name) {
    auto t0 = Clock::now();
    bare.Create(name, &checkpoint);
    auto t1 = Clock::now();
    bare.Drop(name, &checkpoint);
    auto t2 = Clock::now();
    bareCreate += t1 - t0;
    bareDrop += t2 - t1;
  };
  for (auto _ : state) {
    const std::string name = "Bench-" + std::to_string(n);
    if (n % 2 == 0) {
      frame(name);
      raw(name + "-bare");
    } else {
      raw(name + "-bare");
      frame(name);
    }
    ++n;
  }
  auto us = [n](Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count() / static_cast<double>(n);
  };
  state.counters["create_us"] = us(create);
  state.counters["drop_us"] = us(drop);
  state.counters["bare_create_us"] = us(bareCreate);
  state.counters["bare_drop_us"] = us(bareDrop);
  state.counters["checkpoint_us"] = us(checkpoint) / 2;
  state.counters["ratio"] = us(create + drop) / us(bareCreate + bareDrop);
  state.counters["checkpoint_share"] = us(checkpoint) / us(create + drop);
}
BENCHMARK(BM_ContainerCreateDrop)->Unit(benchmark::kMicrosecond);

}  // namespace
