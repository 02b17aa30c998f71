// The storage layer beside the bare Berkeley DB calls it makes, with the
// same flags: environment open and close, sequence get, no-wait lock get
// and put, begin and commit of an empty transaction. Each benchmark runs
// both sides in alternating batches and reports their times per call and
// the ratio storage / bare (the goal: at most 1.2).
#include <benchmark/benchmark.h>
#include <db.h>

#include <cstring>
#include <functional>

#include "bench/bare_env.h"
#include "bench/paired.h"
#include "mds/storage/env_settings.h"
#include "mds/storage/spc_dsc.h"
#include "mds/storage/storage.h"
#include "mds/testing/scratch_instance.h"

namespace {

using mds::storage::ChooseEnvSettings;
using mds::storage::EnvSettings;
using mds::testing::NewFeedback;
using mds::testing::ScratchFile;
using mds::testing::ScratchInstance;
using mds::testing::ScratchKind;
using mds::testing::ScratchOptions;
using kyo::bench::BareEnvClose;
using kyo::bench::BareEnvOpen;
using kyo::bench::Paired;

// Aborts the whole run on any nonzero return, printing the Berkeley DB text for the code; setup
// and every timed call go through it, so a failing side stops the benchmark instead of being timed
// on an error path.
void Check(int rc) {
  if (rc != 0) {
    fprintf(stderr, "bench setup failed: %d %s\n", rc, db_strerror(rc));
    abort();
  }
}

// --- Environment open and close ---------------------------------------------

void EnvOpenClose(benchmark::State& state, ScratchKind kind) {
  ScratchInstance inst({.kind = kind});
  // The bare side opens with the settings chosen from the instance's own control flags, so both
  // sides open the environment with the same flags; `txn` tells the bare close whether the
  // instance is transactional.
  const EnvSettings settings = ChooseEnvSettings(inst.ctl()->flags);
  const bool txn = (inst.ctl()->flags & CTL_TRANSACTIONAL) != 0;
  const char* location = inst.location().c_str();
  MDS_FEEDBACK fb = NewFeedback();
  Paired(
      state, 1,
      [&] {
        // Passed by address to the bare open and then handed to the bare close, so each pass pairs
        // one open with one close.
        db_mutex_t mutex = 0;
        DB_ENV* env = BareEnvOpen(settings, location, &mutex);
        BareEnvClose(env, mutex, txn);
      },
      [&] {
        Check(Ssm_EnvOpen(inst.ctl(), &fb));
        Check(Ssm_EnvClose(inst.ctl(), &fb, 0));
      });
}

void BM_EnvOpenClose_Private(benchmark::State& state) {
  EnvOpenClose(state, ScratchKind::kPrivate);
}
void BM_EnvOpenClose_Shared(benchmark::State& state) { EnvOpenClose(state, ScratchKind::kShared); }
void BM_EnvOpenClose_Virtual(benchmark::State& state) {
  EnvOpenClose(state, ScratchKind::kVirtual);
}
BENCHMARK(BM_EnvOpenClose_Private)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EnvOpenClose_Shared)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EnvOpenClose_Virtual)->Unit(benchmark::kMicrosecond);

// --- Calls on an open environment ---------------------------------------------

// A private transactional instance with its sequence file open.
class OpenStore {
 public:
  // Opening the instance comes first: the directory file is created in that instance's
  // environment, with autocommit, at the instance's location.
  OpenStore() : inst_({.kind = ScratchKind::kPrivate}) {
    Check(inst_.Open(&fb_));
    file_ = ScratchFile("dd00.mds", SPC_DBF_KIND_DIRECTORY, 1);
    Check(Ssm_DbOpen(ctl(), &file_, nullptr, 4096, inst_.location().c_str(), &fb_,
                     SSM_OPEN_CREATE | SSM_OPEN_BTREE | SSM_OPEN_AUTOCOMMIT));
  }
  // The destructor body runs before `inst_` is destroyed, so the file is closed while its
  // environment is still open.
  ~OpenStore() { Ssm_DbClose(ctl(), &file_, &fb_); }
  CTL_DSC* ctl() const { return inst_.ctl(); }
  DB_ENV* env() const { return inst_.ctl()->storage->env; }
  MDS_FEEDBACK* fb() { return &fb_; }

 private:
  ScratchInstance inst_;
  MDS_FEEDBACK fb_ = NewFeedback();
  SPC_DBF file_{};
};

void BM_SeqGet(benchmark::State& state) {
  OpenStore store;
  SPC_SEQ seq{};
  seq.type = SPC_SEQ_ROWS;
  seq.keyLength = SPC_SEQ_KEY_LEN;
  // The two sequences differ only in this key byte, so each side draws from a sequence of its own
  // and neither advances the other.
  seq.key[2] = 9;
  Check(Ssm_SeqOpen(store.ctl(), &seq, store.fb(), 1));
  // The bare side draws from a sequence of its own, opened the same way.
  SPC_SEQ bare = seq;
  // Cleared so the copy does not carry the handle the first open stored in `seq`; the second open
  // then fills in a handle of its own.
  bare.seq = nullptr;
  bare.key[2] = 10;
  Check(Ssm_SeqOpen(store.ctl(), &bare, store.fb(), 1));
  DB_SEQUENCE* s = bare.seq;
  uint32_t value = 0;
  Paired(
      state, 256,
      [&] {
        db_seq_t v = 0;
        // Delta 1, no transaction and DB_TXN_NOSYNC, drawn from the sequence the store opened for
        // the bare side.
        Check(s->get(s, nullptr, 1, &v, DB_TXN_NOSYNC));
        benchmark::DoNotOptimize(v);
      },
      [&] {
        Check(Ssm_SeqGet(store.ctl(), &seq, nullptr, &value, store.fb()));
        benchmark::DoNotOptimize(value);
      });
  // Both sequences were opened through the storage layer, so both are closed through it.
  Ssm_SeqClose(store.ctl(), &seq, store.fb());
  Ssm_SeqClose(store.ctl(), &bare, store.fb());
}
BENCHMARK(BM_SeqGet);

void BM_LockGetPut(benchmark::State& state) {
  OpenStore store;
  // One locker is used by both sides; since every get is followed by its put, the no-wait get
  // never finds the lock held, and Check would abort if it did.
  uint32_t locker = 0;
  Check(Ssm_LockerIdGet(store.ctl(), &locker, store.fb()));
  SPC_LOCKNAME name{.length = 32, .bytes = {}};
  // The bare side builds its DBT over these same 32 bytes, so both sides lock the same object
  // name.
  std::memset(name.bytes, 0x5A, sizeof name.bytes);
  SPC_LOCKREQ req{};
  req.name = &name;
  req.locker = locker;
  req.mode = SPC_LOCK_WRITE;
  DB_ENV* env = store.env();
  Paired(
      state, 256,
      [&] {
        DBT obj{};
        obj.data = name.bytes;
        obj.size = name.length;
        obj.ulen = SPC_LOCK_NAME_MAX;
        obj.flags = DB_DBT_USERMEM;
        DB_LOCKREQ lock{};
        lock.op = DB_LOCK_GET;
        lock.mode = DB_LOCK_WRITE;
        lock.obj = &obj;
        DB_LOCKREQ* failed = nullptr;
        Check(env->lock_vec(env, locker, DB_LOCK_NOWAIT, &lock, 1, &failed));
        // The get stored the granted lock in `lock.lock`, so the same request with the operation
        // switched to a put releases that lock.
        lock.op = DB_LOCK_PUT;
        Check(env->lock_vec(env, locker, 0, &lock, 1, &failed));
      },
      [&] {
        Check(Ssm_LockGet(store.ctl(), &req, store.fb(), SSM_LOCK_NOWAIT));
        Check(Ssm_LockPut(store.ctl(), &req, store.fb(), 0));
      });
  Ssm_LockerIdFree(store.ctl(), locker, store.fb());
}
BENCHMARK(BM_LockGetPut);

void TxnBeginCommit(benchmark::State& state, const char* name) {
  OpenStore store;
  DB_ENV* env = store.env();
  SPC_TXN txn{};
  // With a name, the storage side gets it through `txn.name`, while the bare side sets it on each
  // transaction after begin; without one, neither side names the transaction.
  if (name != nullptr) std::strcpy(txn.name, name);
  Paired(
      state, 256,
      [&] {
        DB_TXN* t = nullptr;
        Check(env->txn_begin(env, nullptr, &t, 0));
        // The transaction id is read on each pass and kept, so the read is part of the bare side's
        // time.
        benchmark::DoNotOptimize(t->id(t));
        if (name != nullptr) Check(t->set_name(t, name));
        Check(t->commit(t, 0));
      },
      [&] {
        Check(Ssm_TxnBegin(store.ctl(), &txn, store.fb(), 0));
        Check(Ssm_TxnEnd(store.ctl(), &txn, store.fb(), 0));
      });
}

void BM_TxnBeginCommit(benchmark::State& state) { TxnBeginCommit(state, nullptr); }
void BM_TxnBeginCommit_Named(benchmark::State& state) { TxnBeginCommit(state, "ss1"); }
BENCHMARK(BM_TxnBeginCommit);
BENCHMARK(BM_TxnBeginCommit_Named);

}  // namespace
