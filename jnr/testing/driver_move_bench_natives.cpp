// The C++ side of the driver bridge's move benchmark
// (bench/jnr/DriverMoveCost.java): the driver's NDS_COPY, NDS_RETURN and
// NDS_TRANSFER called directly, with the arguments ancopy, anreturn and
// antransfer pass for the same tokens: the same driver query or statement,
// the same store statement or query, the same row table, intervals and
// flags (made from the options as the bridge makes them), the same
// attachment records with the counts cleared as the bridge clears them.
// Each token is resolved and its block held as the bridge holds it, before
// the clock starts: what is timed is the mover's calls alone (as many as
// Java times in one loop), the work a C++ caller holding the handles would
// pay for.
//
// The framework's allocations are counted through the benchmark's own
// build of the driver, which exports its allocation counter; both sides
// read it around their move. Linked only into the benchmark's own build
// of the bridge; never part of a shipped library.
#include <jni.h>

#include <cstdint>
#include <initializer_list>
#include <iterator>

#include "jmr/shared/block_gate.h"
#include "jmr/shared/bridge_blocks.h"
#include "jmr/testing/thread_cpu.h"
#include "jnr/block_resolve.h"
#include "jnr/bridge_state.h"
#include "jnr/build_row.h"
#include "jnr/move_rules.h"
#include "jnr/store_blocks.h"
#include "bench/jnr/framework_alloc_count.h"
#include "spi/feedback.h"

namespace jnr::testing {
namespace {

jmr::BusyWords StoreBlockWord(void* block) { return {&static_cast<JMR_QRY_DSC*>(block)->busy}; }

jlongArray Longs(JNIEnv* env, std::initializer_list<jlong> values) {
  jlongArray out = env->NewLongArray(static_cast<jsize>(values.size()));
  if (out != nullptr) {
    env->SetLongArrayRegion(out, 0, static_cast<jsize>(values.size()), std::data(values));
  }
  return out;
}

// Everything one move holds, as the bridge holds it, left on every path.
struct MoveHolds {
  jmr::BusyWords firstConnection;
  uint32_t* moveWord = nullptr;
  jmr::BusyWords second;
  EnteredRowTable firstRows;
  EnteredRowTable secondRows;
  MoveHolds() = default;
  MoveHolds(const MoveHolds&) = delete;
  MoveHolds& operator=(const MoveHolds&) = delete;
  ~MoveHolds() {
    jmr::Leave(second);
    if (moveWord != nullptr) jmr::Leave(moveWord);
    jmr::Leave(firstConnection);
  }
};

// `times` moves one after the other, timed together as Java times its
// loop of moves, so that neither side pays a clock reading per move.
// {processor nanoseconds, the last answer (the first one not 0 ends the
// loop), the rows the bridge would store in Java (source, target) after
// the last, framework allocations}, or null when a token did not resolve
// or a side was not ready.
jlongArray Move(JNIEnv* env, MoveKind kind, jint firstToken, jint firstCommit, jint secondToken,
                jint secondCommit, jint options, jint times) {
  MDS_SPI_DSC* dsc = BoundVector();
  if (dsc == nullptr) return nullptr;
  MoveHolds holds;
  MDS_FEEDBACK mfb = spi::PrivateFeedback();
  const int32_t firstClass = kind == MoveKind::kReturn ? SPI_TOKCLS_NSTM : SPI_TOKCLS_NQRY;
  void* found = nullptr;
  if (ResolveBlock(dsc, static_cast<SPI_TOKEN>(firstToken), firstClass, kThisBuild.kind, &found,
                   &mfb, &holds.firstConnection) != Resolved::kEntered) {
    return nullptr;
  }
  auto* first = static_cast<JNR_QRY_HDL*>(found);
  JNR_CON_HDL* firstCon = first->connection;
  JNR_ATT_HDL* att = firstCon->attachment;
  if (first->driverToken == 0 || firstCon->connHdl == nullptr || !jmr::TryEnter(&att->moveBusy)) {
    return nullptr;
  }
  holds.moveWord = &att->moveBusy;

  JMR_QRY_DSC* store = nullptr;
  JNR_STM_HDL* target = nullptr;
  found = nullptr;
  if (kind == MoveKind::kTransfer) {
    if (ResolveBlock(dsc, static_cast<SPI_TOKEN>(secondToken), SPI_TOKCLS_NSTM, kThisBuild.kind,
                     &found, &mfb, &holds.second, firstCon) != Resolved::kEntered) {
      return nullptr;
    }
    target = static_cast<JNR_STM_HDL*>(found);
    if (target->driverToken == 0 || target->connection->connHdl == nullptr) return nullptr;
  } else {
    const int32_t storeClass = kind == MoveKind::kCopy ? SPI_TOKCLS_MSTM : SPI_TOKCLS_MQRY;
    if (jmr::EnterByToken(dsc, static_cast<SPI_TOKEN>(secondToken), storeClass, JMR_QRY_DSC_FMTID,
                          &StoreBlockWord, &found, &mfb, &holds.second) != jmr::Entry::kEntered) {
      return nullptr;
    }
    store = static_cast<JMR_QRY_DSC*>(found);
    if (store->session == nullptr || store->session->sesHdl == nullptr ||
        store->rowTable == nullptr) {
      return nullptr;
    }
  }
  if (holds.firstRows.Enter(dsc, first->rowTable, &mfb) != Resolved::kEntered) return nullptr;
  JMR_RTBL_DSC* firstRows = holds.firstRows.get();
  JMR_RTBL_DSC* secondRows = firstRows;
  if (target != nullptr && target->rowTable != first->rowTable) {
    if (holds.secondRows.Enter(dsc, target->rowTable, &mfb) != Resolved::kEntered) return nullptr;
    secondRows = holds.secondRows.get();
  }
  // The benchmark prepares the driver side on the store block's own row
  // table, so a copy or return holds one row table, as the bridge does.
  if (store != nullptr && store->rowTable != firstRows) return nullptr;

  const uint32_t flags = MoverFlags(kind, static_cast<uint32_t>(options));
  NDS_FEEDBACK* src = &att->sourceFb;
  NDS_FEEDBACK* tar = &att->targetFb;
  NDS_ATT_HDL* hdl = att->attHdl;
  // One move, its counts cleared first as the bridge clears them.
  const auto moveOnce = [&]() -> int32_t {
    switch (kind) {
      case MoveKind::kCopy:
        src->QryField1 = 0;
        return hdl->Slots.NDS_COPY(firstCon->connHdl, first->driverToken, src, firstCommit,
                                   store->session->sesHdl, store->store.statement, secondCommit,
                                   &att->mdsFb, flags);
      case MoveKind::kReturn:
        src->PsmField1 = src->PsmField2 = src->PsmRowSum = 0;
        return hdl->Slots.NDS_RETURN(firstCon->connHdl, first->driverToken, src, firstCommit,
                                     store->session->sesHdl, store->store.query, secondCommit,
                                     &att->mdsFb, flags);
      case MoveKind::kTransfer:
        src->QryField1 = 0;
        tar->PsmField1 = tar->PsmField2 = tar->PsmRowSum = 0;
        return hdl->Slots.NDS_TRANSFER(firstCon->connHdl, first->driverToken, src, firstCommit,
                                       target->connection->connHdl, target->driverToken, tar,
                                       secondCommit, firstRows->storeTable, flags);
    }
    return -1;
  };
  int32_t rc = 0;
  const int64_t allocsBefore = FrameworkAllocs();
  const int64_t start = jmr::testing::ThreadCpuNanos();
  for (jint n = 0; n < times && rc == 0; ++n) rc = moveOnce();
  const int64_t took = jmr::testing::ThreadCpuNanos() - start;
  const int64_t allocs = FrameworkAllocs() - allocsBefore;
  int64_t sourceRows = -1, targetRows = -1;
  switch (kind) {
    case MoveKind::kCopy: sourceRows = src->QryField1; break;
    case MoveKind::kReturn: targetRows = RowsByTargetKind(store->rowTable->targetKind, *src); break;
    case MoveKind::kTransfer:
      sourceRows = src->QryField1;
      targetRows = RowsByTargetKind(secondRows->targetKind, *tar);
      break;
  }
  return Longs(env, {took, rc, sourceRows, targetRows, allocs});
}

}  // namespace
}  // namespace jnr::testing

using jnr::MoveKind;

extern "C" JNIEXPORT jlongArray JNICALL Java_DriverMoveCost_cppCopy(
    JNIEnv* env, jclass, jint qryToken, jint nCommit, jint stmToken, jint mCommit, jint options,
    jint times) {
  return jnr::testing::Move(env, MoveKind::kCopy, qryToken, nCommit, stmToken, mCommit, options,
                            times);
}

extern "C" JNIEXPORT jlongArray JNICALL Java_DriverMoveCost_cppReturn(
    JNIEnv* env, jclass, jint stmToken, jint nCommit, jint qryToken, jint mCommit, jint options,
    jint times) {
  return jnr::testing::Move(env, MoveKind::kReturn, stmToken, nCommit, qryToken, mCommit,
                            options, times);
}

extern "C" JNIEXPORT jlongArray JNICALL Java_DriverMoveCost_cppTransfer(
    JNIEnv* env, jclass, jint qryToken, jint sourceCommit, jint stmToken, jint targetCommit,
    jint options, jint times) {
  return jnr::testing::Move(env, MoveKind::kTransfer, qryToken, sourceCommit, stmToken,
                            targetCommit, options, times);
}

// The framework's allocations so far, counted from the first call on;
// Java reads it around its own moves.
extern "C" JNIEXPORT jlong JNICALL Java_DriverMoveCost_frameworkAllocs(JNIEnv*, jclass) {
  return jnr::testing::FrameworkAllocs();
}
