/*
 * Implements the steps that the natives of a connection's children share. EnterBlock resolves a
 * token through ResolveBlock and hands the result to EnteredOrThrown, which maps each refusal to
 * the native's Java exception. The failure paths, TakeUtf8Text and a RefusedPrepare with no driver
 * token, clear refHdl and then FreeChild the block, so Java is never left holding a token for
 * freed memory. EndChild does the same after nulling the stored diagnostic. StoreDiag writes
 * fields only when building the diagnostic left no exception pending.
 */
#include "jnr/child_steps.h"

#include <array>

#include "jnr/bridge_state.h"
#include "jnr/build_row.h"
#include "jnr/class_table.h"
#include "jnr/connection_registry.h"
#include "jnr/native_template.h"
#include "jnr/nds_diag.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

namespace jnr {

bool EnteredOrThrown(MDS_SPI_DSC* dsc, Resolved r, const Refusals& refusals,
                     const MDS_FEEDBACK& mfb) {
  const SPI_SLOTS& s = dsc->Slots;
  switch (r) {
    case Resolved::kEntered: return true;
    case Resolved::kBadToken:
      // The token service's own text from the resolve record becomes the exception's detail.
      s.Spi_Jni_Throw(dsc, jcls::IllegalArgumentException, refusals.illogic, mfb.MdsTxt);
      return false;
    case Resolved::kNoBlock:
      // A block that is already gone falls through to the kForeign throw, unless the native asked
      // to stay quiet.
      if (refusals.quietWhenGone) return false;
      [[fallthrough]];
    case Resolved::kForeign:
      s.Spi_Jni_Throw(dsc, jcls::IllegalArgumentException, refusals.invalid, nullptr);
      return false;
    case Resolved::kBusy:
      s.Spi_Jni_Throw(dsc, jcls::IllegalStateException, kBlockBusy, nullptr);
      return false;
  }
  // Reached only by a Resolved value that none of the cases name.
  return false;
}

bool EnterBlock(MDS_SPI_DSC* dsc, SPI_TOKEN token, int32_t tokClass, const Refusals& refusals,
                MDS_FEEDBACK* mfb, HeldBlock* held, void** block) {
  return EnteredOrThrown(
      dsc, ResolveBlock(dsc, token, tokClass, kThisBuild.kind, block, mfb, &held->words),
      refusals, *mfb);
}

void SetRefHdl(MDS_SPI_DSC* dsc, const ChildClass& k, jobject object, SPI_TOKEN token) {
  // refHdl is a Java int, so the token is stored narrowed to jint; 0 marks no block.
  dsc->Slots.Spi_Jni_SetIntField(dsc, static_cast<jint>(token), object, k.objectClass,
                                 k.refHdlField);
}

void StoreOutcome(MDS_SPI_DSC* dsc, const ChildClass& k, const ChildView& v, jobject diag) {
  dsc->Slots.Spi_Jni_SetObjectField(dsc, diag, v.object, k.objectClass, k.ndsDiagField);
  dsc->Slots.Spi_Jni_SetIntField(dsc, v.fb->CntEDiag, v.object, k.objectClass, k.cntEDiagField);
}

void StoreDiag(JNIEnv* env, MDS_SPI_DSC* dsc, const ChildClass& k, const ChildView& v,
               int32_t ndsOper, void* textOrTable, uint32_t flags) {
  jobject diag = nullptr;
  Rctl_NdsDiag(env, v.connection->attachment->object, v.object, &diag, k.jnrId, ndsOper,
               v.connection, v.driverToken, textOrTable, v.fb, flags);
  // When Rctl_NdsDiag left an exception pending, neither the diagnostic nor CntEDiag is written.
  if (!env->ExceptionCheck()) StoreOutcome(dsc, k, v, diag);
  // The field holds its own reference, so the local one is dropped here to keep the native frame's
  // local references from piling up.
  if (diag != nullptr) env->DeleteLocalRef(diag);
}

void FreeChild(const ChildClass& k, void* block) {
  UnlistChild(block);
  // Every block keeps its Java object's reference at the same place.
  std::array<jobject, 1> refs = {static_cast<JNR_QRY_HDL*>(block)->object};
  ReleaseBlock(block, k.tokClass, refs, false);
}

void EndChild(MDS_SPI_DSC* dsc, const ChildClass& k, const ChildView& v) {
  StoreOutcome(dsc, k, v, nullptr);
  // The steps run in this order: outcome nulled, refHdl cleared, then the block freed.
  SetRefHdl(dsc, k, v.object, 0);
  FreeChild(k, v.block);
}

bool TakeUtf8Text(JNIEnv* env, MDS_SPI_DSC* dsc, const ChildClass& k, const ChildView& v,
                  jstring text, char* area, int32_t capacity, const char* invalidText,
                  int32_t* length) {
  jstring utf8 = env->NewStringUTF("UTF-8");
  *length = 0;
  // NewStringUTF returns null with an exception pending, so that case is treated as
  // MDS_RET_SPIJNIEXCP and no second exception is thrown.
  const int32_t rc = utf8 == nullptr
                         ? MDS_RET_SPIJNIEXCP
                         : dsc->Slots.Spi_Jni_GetStringBytesCs(dsc, text, utf8, nullptr, area,
                                                               jcls::String, 0, length, capacity);
  if (utf8 != nullptr) env->DeleteLocalRef(utf8);
  if (rc == MDS_RET_OK) {
    // The NUL goes at area[*length], so area needs one byte more than the longest length the
    // conversion accepts.
    area[*length] = '\0';
    return true;
  }
  SetRefHdl(dsc, k, v.object, 0);
  // MDS_RET_SPIJNIEXCP means a Java exception is already pending, so only the other codes throw
  // invalidText.
  if (rc != MDS_RET_SPIJNIEXCP) {
    dsc->Slots.Spi_Jni_Throw(dsc, jcls::IllegalArgumentException, invalidText,
                             rc == MDS_RET_SPIJSECBAD ? kJavaSecInvalid : nullptr);
  }
  FreeChild(k, v.block);
  return false;
}

void RefusedPrepare(JNIEnv* env, MDS_SPI_DSC* dsc, const ChildClass& k, const ChildView& v,
                    int32_t drc, const NdsRaiseRule& rule, int32_t ndsOper, void* textOrTable,
                    uint32_t flags, const std::function<void()>& keep) {
  StoreDiag(env, dsc, k, v, ndsOper, textOrTable, flags);
  // A nonzero driver token means the driver holds a descriptor for this block, which cgetedsdiag
  // and the free still need.
  if (v.driverToken != 0) {
    // Kept for cgetedsdiag and the free (or the disconnect); Java has its
    // token in refHdl.
    if (keep) keep();
    // keep runs before ListChild, so the pins are in place before the block can be reached from
    // the connection's list.
    ListChild(v.block, k.tokClass, v.connection);
    RaiseNds(drc, rule, v.fb);
    return;
  }
  // Without a driver token nothing is kept: refHdl is cleared, the raise is made, and the block is
  // then freed.
  SetRefHdl(dsc, k, v.object, 0);
  RaiseNds(drc, rule, v.fb);
  FreeChild(k, v.block);
}

}  // namespace jnr
