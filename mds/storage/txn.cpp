// Transactions: begin (named, nested in a parent) and end by commit or
// abort. On an instance without transactions a descriptor is only marked
// active, and every operation in it runs without a transaction.
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <optional>

#include "mds/storage/db_error.h"
#include "mds/storage/env_book.h"
#include "mds/storage/lock_watch.h"
#include "mds/storage/spc_dsc.h"
#include "mds/storage/storage.h"
#include "mds/storage/txn_outcome.h"
#include "mds/storage/unit_writes.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

using namespace mds::storage;

// The generation fills the padding before the handle: no field moved.
static_assert(offsetof(SPC_TXN, txn) == 48 && sizeof(SPC_TXN) == 56);

namespace {

constexpr FMTID kSessionHandleFmtid = 0x020100C8;

// Begin options and the Berkeley DB flag and descriptor mark each stands for.
struct BeginOption {
  uint32_t option;
  uint32_t dbFlag;
  uint32_t mark;
};
constexpr BeginOption kBeginOptions[] = {
    {0x1, DB_TXN_NOSYNC, SPC_TXN_OPT1},
    {0x2, DB_TXN_NOWAIT, SPC_TXN_OPT2},
    {0x4, DB_READ_COMMITTED, SPC_TXN_OPT4},
};

}  // namespace

int32_t Ssm_TxnBegin(CTL_DSC* ctl, SPC_TXN* txn, MDS_FEEDBACK* fb, uint32_t options) {
  if (txn == nullptr) return spi::Fail(fb, MDS_RET_FAIL, "No SPC_TXN");
  if ((txn->flags & SPC_TXN_ACTIVE) != 0) return spi::Fail(fb, MDS_RET_SPCTXNACT);
  SPC_DSC* spc = StorageOf(ctl);
  if (spc == nullptr) return spi::Fail(fb, MDS_RET_FAIL, "No SPC_DSC");

  txn->flags = 0;
  txn->txnId = 0;
  txn->txn = nullptr;
  txn->beginFlags = 0;
  if (spi::IdWordIs(txn->owner, kSessionHandleFmtid)) txn->flags |= SPC_TXN_SESSION;
  BeginUnitWrites(txn);
  const bool named = txn->name[0] != '\0';
  if (named) txn->flags |= SPC_TXN_NAMED;
  DB_TXN* parent = nullptr;
  if (txn->parent != nullptr) {
    if ((txn->parent->flags & SPC_TXN_ACTIVE) == 0) return spi::Fail(fb, MDS_RET_SPCTXNPAR);
    txn->flags |= SPC_TXN_HAS_PARENT;
    parent = txn->parent->txn;
  }
  txn->generation = 0;
  uint32_t beginFlags = 0;
  for (const BeginOption& o : kBeginOptions) {
    if ((options & o.option) != 0) {
      beginFlags |= o.dbFlag;
      txn->flags |= o.mark;
    }
  }

  if (IsTransactional(ctl)) {
    int broken = 0;
    DB_ENV* env = CurrentEnv(ctl, spc, &broken);
    if (env == nullptr) return FailDb(fb, MDS_RET_SSM_TXNBEG, broken != 0 ? broken : EINVAL);
    EnvCall call(env);
    if (!call.entered()) return FailDb(fb, MDS_RET_SSM_TXNBEG, DB_RUNRECOVERY);
    // A parent begun in an environment given up ended with it.
    const uint32_t generation = EnvironmentGeneration(env);
    if (parent != nullptr && txn->parent->generation != generation) {
      return FailDb(fb, MDS_RET_SSM_TXNBEG, DB_RUNRECOVERY);
    }
    DB_TXN* t = nullptr;
    const int rc = env->txn_begin(env, parent, &t, beginFlags);
    if (rc != 0) {
      NoteRecoveryAnswer(env, rc);
      return FailDb(fb, MDS_RET_SSM_TXNBEG, rc);
    }
    txn->txnId = t->id(t);
    txn->generation = generation;
    spc->book->NoteId(txn->txnId);
    if (named) {
      char name[sizeof txn->name + 1] = {};  // the field may lack its NUL
      std::memcpy(name, txn->name, sizeof txn->name);
      txn->nameResult = t->set_name(t, name);
    }
    txn->txn = t;
    txn->beginFlags = beginFlags;
  }
  txn->flags |= SPC_TXN_ACTIVE;
  return MDS_RET_OK;
}

int32_t Ssm_TxnEnd(CTL_DSC* ctl, SPC_TXN* txn, MDS_FEEDBACK* fb, uint32_t flags) {
  if (txn == nullptr) return spi::Fail(fb, MDS_RET_FAIL, "No SPC_TXN");
  if ((txn->flags & SPC_TXN_ACTIVE) == 0) return spi::Fail(fb, MDS_RET_SPCTXNEMP);
  const bool requestedAbort = (flags & SSM_TXN_ABORT) != 0;
  DB_TXN* t = txn->txn;
  const bool syncedCommit = (txn->beginFlags & (DB_TXN_NOSYNC | DB_TXN_WRITE_NOSYNC)) == 0;
  // A unit whose writes outside the transaction went into another
  // generation of the environment never commits (unit_writes.h).
  const bool splitUnit = EndUnitWrites(txn, txn->generation);
  const bool abort = requestedAbort || (splitUnit && t != nullptr);
  // A transaction of an environment given up, or of one that must be
  // recovered, has been (or will be) rolled back by the recovery: its abort
  // is done, its commit is not. The end runs inside the environment, so
  // that the handle is not given up under it.
  DB_ENV* env = EnvOfInstance(ctl);
  std::optional<EnvCall> call;
  bool gone = false;
  if (t != nullptr) {
    SPC_DSC* spc = StorageOf(ctl);
    if (spc != nullptr) spc->book->ForgetIdOf(txn->txnId, txn->generation);
    gone = spc == nullptr || env == nullptr || !call.emplace(env).entered() ||
           txn->generation != EnvironmentGeneration(env);
  }
  // The handle ends whatever the library answers: a failed commit leaves
  // the descriptor inactive.
  txn->txn = nullptr;
  txn->txnId = 0;
  txn->beginFlags = 0;
  txn->flags &= ~(SPC_TXN_ACTIVE | SPC_TXN_LAST_ABORT | SPC_TXN_LAST_COMMIT);
  txn->flags |= abort ? SPC_TXN_LAST_ABORT : SPC_TXN_LAST_COMMIT;
  if (t == nullptr) return MDS_RET_OK;  // an instance without transactions
  if (gone) return requestedAbort ? MDS_RET_OK : FailDb(fb, MDS_RET_SSM_TXNCMT, DB_RUNRECOVERY);
  // A synced commit holds the records put for the unit unsynced before.
  uint32_t envFlags = 0;
  const bool keepsRecords = !abort && syncedCommit && txn->parent == nullptr &&
                            env->get_flags(env, &envFlags) == 0 &&
                            (envFlags & (DB_TXN_NOSYNC | DB_TXN_WRITE_NOSYNC)) == 0;
  // A commit on a shared environment learns where its record goes, should
  // a break cut it short (txn_outcome.h).
  SPC_DSC* spc = StorageOf(ctl);
  CommitPlace place;
  const bool shared = !abort && txn->parent == nullptr && spc->shared != nullptr;
  if (shared) {
    place.txnId = t->id(t);
    t->set_commit_token(t, &place.token);
  }
  int rc = abort ? t->abort(t) : t->commit(t, 0);
  NoteRecoveryAnswer(env, rc);
  if (rc != 0 && shared && EnvironmentBroken(env) && HasPlace(place)) {
    call.reset();  // the handle is given up only once no caller is inside
    if (CommitSurvivedTheBreak(spc, txn->generation, place)) rc = 0;
  }
  if (!requestedAbort && splitUnit) return FailDb(fb, MDS_RET_SSM_TXNCMT, DB_RUNRECOVERY);
  if (rc == DB_RUNRECOVERY && abort) return MDS_RET_OK;
  if (rc != 0) return FailDb(fb, abort ? MDS_RET_SSM_TXNABT : MDS_RET_SSM_TXNCMT, rc);
  if (keepsRecords) UnitRecordsKept(txn, txn->generation);
  return MDS_RET_OK;
}
