/*
 * Provides the two MDSRParm natives: Remove ends a parameter row through the common release
 * routine, and Reset zeroes its parameter buffer. Both run inside GuardNative and enter through
 * NativeCall with the same row, which names the parameter-row block and its busy word. Both reach
 * the block through the call.
 */
#include "jmr/parameter_row_natives.h"

#include <cstring>

#include "jmr/block_release.h"
#include "jmr/bridge_state.h"
#include "jmr/diag_names.h"
#include "jmr/native_template.h"
#include "spi/feedback.h"
#include "spi/row_table.h"

namespace jmr {
namespace {

constexpr NativeRow kRemove = {.block = BlockKind::kParameterRow,
                               .busy = Busy::kBlock,
                               .missingBlockText = "RPRM NtvDsc is NULL",
                               .area = kAreaParameterRow,
                               .classId = kJmrParameterRow,
                               .diagClass = jcls::MDSRParm,
                               .diagField = jfld::MDSRParm::mdsDiag};
// Reset's entry is checked exactly as Remove's is.
constexpr NativeRow kReset = kRemove;

void Remove(JNIEnv* env, jobject self, jint token) {
  NativeCall call(env, self, kRemove);
  if (!call.EnterToRemove(token)) return;
  MDS_FEEDBACK fb = spi::PrivateFeedback();
  // The release also takes the block off its row table, so that the row
  // table's own release does not end it a second time.
  const Released released = ReleaseParameterRowBlock(call.ParameterRow(), Holder::kCaller, &fb);
  if (released.refused) {
    call.Throw(jcls::IllegalStateException, kBlockPinned);
    return;
  }
  // BlockReleased comes before any token error is thrown, since the block is gone even when giving
  // back its token failed.
  call.BlockReleased();
  if (released.tokenCode >= 2) call.ThrowInvalidToken(&fb);
}

void Reset(JNIEnv* env, jobject self, jint token) {
  NativeCall call(env, self, kReset);
  // Unlike Remove, Reset enters normally, so the block stays in place.
  if (!call.Enter(token)) return;
  MDS_RRS_PARM* d = call.ParameterRow()->definition;
  if (d == nullptr) {
    call.Throw(jcls::IllegalStateException, "pMdsRPrm is NULL");
    return;
  }
  // A null buffer is skipped; otherwise all bufLen bytes are zeroed, the null vector at its start
  // included.
  if (d->pBuf != nullptr) std::memset(d->pBuf, 0, d->bufLen);
}

}  // namespace

void JNICALL RprmRemove(JNIEnv* env, jobject self, jint token) {
  GuardNative(env, [&] { Remove(env, self, token); });
}

void JNICALL RprmReset(JNIEnv* env, jobject self, jint token) {
  GuardNative(env, [&] { Reset(env, self, token); });
}

}  // namespace jmr
