// abind and aunbind: the attachment block around the driver's attachment
// handle, and its end together with the connection blocks the driver's
// terminate leaves without a session.
#include <jni.h>

#include <array>
#include <cstddef>
#include <cstring>

#include "jmr/shared/block_gate.h"
#include "jnr/block_resolve.h"
#include "jnr/block_texts.h"
#include "jnr/child_blocks.h"
#include "jnr/bridge_state.h"
#include "jnr/build_row.h"
#include "jnr/class_table.h"
#include "jnr/connection_registry.h"
#include "jnr/native_template.h"
#include "jnr/natives.h"
#include "jnr/nds_diag.h"
#include "jnr/raisers.h"
#include "nds/framework/entry.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

namespace jnr {
namespace {

// Thrown by Unbind when the token service refuses the token, with the service's own text (which
// ResolvedOf wrote into the private record) as the second part.
constexpr char kInvalidToken[] = "JNR - Illogic Invalid Token";
// Thrown by Unbind for a live token with no block, or for a block of another kind or another
// build; in those cases there is no service text to add.
constexpr char kAttInvalid[] = "JNR - NATT Invalid RefHdl";
constexpr std::array<int32_t, 0> kNoStateCodes{};
// The rule Bind hands to RaiseNds when NDS_Initialize fails; its list of state codes is empty.
constexpr NdsRaiseRule kBindRule{kNoStateCodes, true};

// One failure text for each adaptor limit. Index k names the short field at jnrVerId + k that Bind
// writes limits[k] to. The order must match both Limits() and the field ids. For example, k = 4
// writes limits[4] to jnrVerId + 4, and its failure text is "JNR - NADP ndsMaxCon put".
constexpr const char* kLimitSteps[kLimitCount] = {
    "JNR - NADP jnrVerId put",     "JNR - NADP jnrRelId put",     "JNR - NADP ndsVerId put",
    "JNR - NADP ndsRelId put",     "JNR - NADP ndsMaxCon put",    "JNR - NADP ndsMaxCmdCon put",
    "JNR - NADP ndsMaxPrcCon put", "JNR - NADP ndsMaxQryCon put", "JNR - NADP ndsMaxStmCon put",
    "JNR - NADP ndsLenConStr put", "JNR - NADP ndsH64ConStr put", "JNR - NADP ndsLenConUsr put",
    "JNR - NADP ndsH64ConUsr put", "JNR - NADP ndsLenConPwd put", "JNR - NADP ndsH64ConPwd put",
};

// A failed service call of abind: true when it raised (or one was pending).
bool ServiceFailed(MDS_SPI_DSC* dsc, int32_t rc, const char* step) {
  // Codes 0 and 1 pass. Only 2 and above count as a failure, the same threshold Bind applies to
  // NDS_Initialize.
  if (rc < 2) return false;
  // The service has already left a Java exception pending, so no second throw is made; the caller
  // still treats this as a failure.
  if (rc == MDS_RET_SPIJNIEXCP) return true;
  // Any other failure is thrown as IllegalArgumentException naming the step. MDS_RET_SPIJSECBAD
  // adds kJavaSecInvalid as the second text.
  dsc->Slots.Spi_Jni_Throw(dsc, jcls::IllegalArgumentException, step,
                           rc == MDS_RET_SPIJSECBAD ? kJavaSecInvalid : nullptr);
  return true;
}

// Ends an attachment that abind does not keep: the driver's handle, the
// references, the token and the block.
void EndUnkept(JNR_ATT_HDL* att) {
  // The handle is non-null only once NDS_Initialize has given one. The terminate writes into a
  // local record, so att->sourceFb keeps what the failed step wrote, and the terminate's result is
  // dropped.
  if (att->attHdl != nullptr) {
    NDS_FEEDBACK fb{};
    fb.FMTID = NDS_FEEDBACK_FMTID;
    att->attHdl->Slots.Nds_Terminate(att->attHdl, &fb, 0);
    // Cleared so nothing later reaches the ended driver attachment through the block.
    att->attHdl = nullptr;
  }
  // When NewCountedGlobalRef has just failed, adaptorObject in this pair is null.
  std::array<jobject, 2> refs = {att->adaptorObject, att->object};
  ReleaseBlock(att, SPI_TOKCLS_NATT, refs, false);
}

// Returns the attachment's token, or 0 on every failure path. Each failure after MakeBlock goes
// through EndUnkept, so no block, reference or driver handle is left behind.
jint Bind(JNIEnv* env, jobject adaptor, jobject attachment, jint options) {
  MDS_SPI_DSC* dsc = BoundVector();
  // Without a bound vector, an env or an attachment, Bind returns 0 and raises nothing itself.
  if (dsc == nullptr || env == nullptr || attachment == nullptr) return 0;
  // Its token comes last: only the driver's attachment words a token
  // that is not had.
  auto* att = static_cast<JNR_ATT_HDL*>(
      MakeBlock(env, sizeof(JNR_ATT_HDL), JNR_ATT_HDL_FMTID, nullptr, attachment,
                offsetof(JNR_ATT_HDL, sourceFb), "JNR - Fatal Error cannot acquire RefHdl"));
  if (att == nullptr) return 0;
  att->targetFb.FMTID = NDS_FEEDBACK_FMTID;
  att->mdsFb = spi::PrivateFeedback();
  // This global reference and the attachment's own reference are the pair that ReleaseBlock gets
  // at every end of the block.
  att->adaptorObject = NewCountedGlobalRef(adaptor);
  if (att->adaptorObject == nullptr) {
    EndUnkept(att);
    return 0;
  }
  // Spi_Diag_Setup fills att->debugBits; the test below shows it taking the bits from the KJNR
  // options in the environment.
  dsc->Slots.Spi_Diag_Setup(dsc, &DiagDescriptor(), &att->debugBits, &att->mdsFb);
  // When this option bit is set, the Java attachment's dbgJnrJni field replaces the bits
  // Spi_Diag_Setup produced.
  if ((static_cast<uint32_t>(options) & 0x08000000u) != 0) {
    jint bits = 0;
    const int32_t rc = dsc->Slots.Spi_Jni_GetIntField(dsc, &bits, attachment, jcls::NDSAttachment,
                                                      jfld::NDSAttachment::dbgJnrJni);
    if (ServiceFailed(dsc, rc, "JNR - NATT dbgJnrJni")) {
      EndUnkept(att);
      return 0;
    }
    att->debugBits = static_cast<uint32_t>(bits);
  }
  if ((att->debugBits & kDebugAttach) != 0) dsc->Slots.Spi_Diag_Break(dsc, 1, 0, &att->mdsFb, 0);

  // NDS_Initialize stores the driver's handle in att->attHdl and its record in sourceFb. A code of
  // 2 or more ends the bind.
  const int32_t rc = NDS_Initialize(&att->attHdl, &att->sourceFb, 0);
  if (rc >= 2) {
    jobject diag = nullptr;
    Rctl_NdsDiag(env, attachment, attachment, &diag, 1, 1, nullptr, 0, nullptr, &att->sourceFb, 0);
    // The diagnostic object is stored only while no exception is pending, because JNI field calls
    // are not allowed with one pending.
    if (!env->ExceptionCheck()) {
      dsc->Slots.Spi_Jni_SetObjectField(dsc, diag, attachment, jcls::NDSAttachment,
                                        jfld::NDSAttachment::ndsDiag);
    }
    // The ndsDiag field now holds the object, so the local reference can go.
    if (diag != nullptr) env->DeleteLocalRef(diag);
    // The raise reads sourceFb before EndUnkept runs, and EndUnkept's terminate leaves sourceFb
    // untouched.
    RaiseNds(rc, kBindRule, &att->sourceFb);
    EndUnkept(att);
    return 0;
  }
  const AdaptorLimits& limits = Limits();
  // Writes the adaptor limits in order and stops at the first failed put. The attachment is ended
  // even though the driver attachment already exists.
  for (int32_t k = 0; k < kLimitCount; ++k) {
    const int32_t src = dsc->Slots.Spi_Jni_SetShortField(dsc, limits[k], adaptor, jcls::NDSAdaptor,
                                                         jfld::NDSAdaptor::jnrVerId + k);
    if (ServiceFailed(dsc, src, kLimitSteps[k])) {
      EndUnkept(att);
      return 0;
    }
  }
  // Copies the driver handle's EdsProp into the Java attachment's edsProp field.
  const int32_t prc =
      dsc->Slots.Spi_Jni_SetIntField(dsc, static_cast<jint>(att->attHdl->EdsProp), attachment,
                                     jcls::NDSAttachment, jfld::NDSAttachment::edsProp);
  if (ServiceFailed(dsc, prc, "JNR - NATT edsProp Put")) {
    EndUnkept(att);
    return 0;
  }
  // A successful bind clears any diagnostic object left on the Java attachment.
  dsc->Slots.Spi_Jni_SetObjectField(dsc, nullptr, attachment, jcls::NDSAttachment,
                                    jfld::NDSAttachment::ndsDiag);
  // If the token cannot be given, the driver attachment that now exists is terminated through
  // EndUnkept.
  if (!GiveToken(att, SPI_TOKCLS_NATT, &att->sourceFb, att->attHdl)) {
    EndUnkept(att);
    return 0;
  }
  return static_cast<jint>(att->token);
}

// Frees a connection block whose session the driver's terminate ended.
void EndOrphan(MDS_SPI_DSC* dsc, JNR_CON_HDL* con) {
  // The child blocks go first, while the connection is still listed and whole.
  EndChildBlocks(con);
  UnlistConnection(con);
  // The driver's terminate already ended this session, so the handle is cleared and nothing is
  // sent to it again.
  con->connHdl = nullptr;
  // Zeroes the Java connection's refHdl field.
  dsc->Slots.Spi_Jni_SetIntField(dsc, 0, con->object, jcls::NDSConnection,
                                 jfld::NDSConnection::refHdl);
  std::array<jobject, 2> refs = {con->object, con->charsetString};
  // Clears all four text buffers (connect string, user, password, character-set name) and the
  // padding behind them, sized by this build, before the block is released.
  explicit_bzero(con->texts, ConnectionBlockSize(kThisBuild) - offsetof(JNR_CON_HDL, texts));
  ReleaseBlock(con, SPI_TOKCLS_NCON, refs, true);
}

// The attachment's busy word, its move word and every connection's busy word must all be held
// before the driver attachment is terminated. Each early exit leaves exactly the words it has
// entered so far.
void Unbind(JNIEnv* env, jint token) {
  MDS_SPI_DSC* dsc = BoundVector();
  if (dsc == nullptr || env == nullptr) return;
  // Receives the token service's wording when the token is refused.
  MDS_FEEDBACK mfb = spi::PrivateFeedback();
  jmr::BusyWords entered;
  void* block = nullptr;
  switch (ResolveBlock(dsc, static_cast<SPI_TOKEN>(token), SPI_TOKCLS_NATT, kThisBuild.kind,
                       &block, &mfb, &entered)) {
    case Resolved::kEntered: break;
    case Resolved::kBadToken:
      dsc->Slots.Spi_Jni_Throw(dsc, jcls::IllegalArgumentException, kInvalidToken, mfb.MdsTxt);
      return;
    case Resolved::kNoBlock:
    case Resolved::kForeign:
      dsc->Slots.Spi_Jni_Throw(dsc, jcls::IllegalArgumentException, kAttInvalid, nullptr);
      return;
    case Resolved::kBusy:
      dsc->Slots.Spi_Jni_Throw(dsc, jcls::IllegalStateException, kBlockBusy, nullptr);
      return;
  }
  auto* att = static_cast<JNR_ATT_HDL*>(block);
  // No row move may be using the attachment's records, and the terminate
  // ends every session: no native may be inside one of them.
  if (!jmr::TryEnter(&att->moveBusy)) {
    // Only the attachment's busy word is held at this point.
    jmr::Leave(entered);
    dsc->Slots.Spi_Jni_Throw(dsc, jcls::IllegalStateException, kBlockBusy, nullptr);
    return;
  }
  // Each connection's busy word is entered in list order, and the loop stops at the first one held
  // elsewhere.
  std::vector<JNR_CON_HDL*> children = ConnectionsOf(att);
  std::size_t held = 0;
  for (; held < children.size(); ++held) {
    if (!jmr::TryEnter(&children[held]->busy)) break;
  }
  // Example: with three connections where the second is busy, held is 1. Only children[0] is left,
  // then the move word, then the attachment's word.
  if (held < children.size()) {
    for (std::size_t i = 0; i < held; ++i) jmr::Leave(&children[i]->busy);
    jmr::Leave(&att->moveBusy);
    jmr::Leave(entered);
    dsc->Slots.Spi_Jni_Throw(dsc, jcls::IllegalStateException, kBlockBusy, nullptr);
    return;
  }
  bool failed = false;
  // With no driver handle there is nothing to terminate, and failed stays false.
  if (att->attHdl != nullptr) {
    // The terminate writes into sourceFb, which both the diagnostic object and the later raise
    // read.
    const int32_t rc = att->attHdl->Slots.Nds_Terminate(att->attHdl, &att->sourceFb, 0);
    if (rc >= 2) {
      failed = true;
      jobject diag = nullptr;
      Rctl_NdsDiag(env, att->object, att->object, &diag, 1, 2, nullptr, 0, nullptr,
                   &att->sourceFb, 0);
      if (!env->ExceptionCheck()) {
        dsc->Slots.Spi_Jni_SetObjectField(dsc, diag, att->object, jcls::NDSAttachment,
                                          jfld::NDSAttachment::ndsDiag);
      }
      if (diag != nullptr) env->DeleteLocalRef(diag);
    }
    // Cleared even when the terminate failed, because the driver attachment is treated as gone
    // either way.
    att->attHdl = nullptr;
  }
  if (!failed) {
    dsc->Slots.Spi_Jni_SetObjectField(dsc, nullptr, att->object, jcls::NDSAttachment,
                                      jfld::NDSAttachment::ndsDiag);
  }
  // The driver's attachment is gone either way: its sessions with it.
  for (JNR_CON_HDL* con : children) EndOrphan(dsc, con);
  // The raise comes after the orphaned connections are freed and before the block is released,
  // while sourceFb is still readable.
  if (failed) Rctl_ThrowNdsPlain(&att->sourceFb, att->sourceFb.NdsTxt, att->sourceFb.IntTxt);
  std::array<jobject, 2> refs = {att->adaptorObject, att->object};
  // The two words are left only when ReleaseBlock reports failure. On success the block that holds
  // both words is not written again.
  if (!ReleaseBlock(att, SPI_TOKCLS_NATT, refs, true)) {
    jmr::Leave(&att->moveBusy);
    jmr::Leave(entered);
  }
}

}  // namespace

// No C++ exception may unwind into the JVM; one escaping Bind becomes the failure value 0.
jint JNICALL NativeAbind(JNIEnv* env, jobject adaptor, jobject attachment, jint options) noexcept {
  try {
    return Bind(env, adaptor, attachment, options);
  } catch (...) {
    return 0;
  }
}

// The jobject and the last jint are not used. Any C++ exception from Unbind is swallowed.
void JNICALL NativeAunbind(JNIEnv* env, jobject, jint token, jint) noexcept {
  try {
    Unbind(env, token);
  } catch (...) {
  }
}

}  // namespace jnr
