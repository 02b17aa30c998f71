/*
 * Runs each native's driver call on a token's block. RunNative wraps Run in a catch-all. Run
 * enters the block, finds its owners and record, calls the driver, writes the object's ndsDiag and
 * count fields, and raises as ChooseNdsRaise chooses. CreateBlock joins MakeBlock and GiveToken
 * and undoes both if the token fails. ReleaseBlock closes the token, drops the given global
 * references and frees the block. g_globalRefs counts every global reference these functions make
 * or delete, so tests can compare it before and after.
 */
#include "jnr/native_template.h"

#include <atomic>

#include "jmr/bridge_heap.h"
#include "jmr/shared/block_gate.h"
#include "jnr/block_resolve.h"
#include "jnr/bridge_state.h"
#include "jnr/build_row.h"
#include "jnr/child_steps.h"
#include "jnr/class_table.h"
#include "jnr/nds_diag.h"
#include "jnr/raisers.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

namespace jnr {
namespace {

// Thrown by ReleaseBlock when the token service will not close a block's token, with the service's
// MdsTxt as second text.
constexpr char kInvalidToken[] = "JNR - Illogic Invalid Token";
// Raised by MakeBlock and NewCountedGlobalRef and lowered by ReleaseBlock and DropGlobalRef;
// atomic because natives may run on any JNI thread.
std::atomic<int64_t> g_globalRefs{0};

// The attachment and connection behind any block of this build.
void Owners(void* block, int32_t tokClass, JNR_ATT_HDL** att, JNR_CON_HDL** con) {
  *att = nullptr;
  *con = nullptr;
  // An attachment block is its own attachment and has no connection; every other class reaches its
  // attachment through its connection.
  switch (tokClass) {
    case SPI_TOKCLS_NATT:
      *att = static_cast<JNR_ATT_HDL*>(block);
      return;
    case SPI_TOKCLS_NCON:
      *con = static_cast<JNR_CON_HDL*>(block);
      break;
    case SPI_TOKCLS_NCMD:
      *con = static_cast<JNR_CMD_HDL*>(block)->connection;
      break;
    case SPI_TOKCLS_NPRC:
      *con = static_cast<JNR_PRC_HDL*>(block)->connection;
      break;
    // Any class not named above is read through the query header's connection field.
    default:
      *con = static_cast<JNR_QRY_HDL*>(block)->connection;
      break;
  }
  // A null connection leaves the attachment null as well.
  if (*con != nullptr) *att = (*con)->attachment;
}

NDS_FEEDBACK* RecordOf(void* block, int32_t tokClass) {
  switch (tokClass) {
    // An attachment's record is its sourceFb; every other class uses its fb.
    case SPI_TOKCLS_NATT: return &static_cast<JNR_ATT_HDL*>(block)->sourceFb;
    case SPI_TOKCLS_NCON: return &static_cast<JNR_CON_HDL*>(block)->fb;
    case SPI_TOKCLS_NCMD: return &static_cast<JNR_CMD_HDL*>(block)->fb;
    case SPI_TOKCLS_NPRC: return &static_cast<JNR_PRC_HDL*>(block)->fb;
    default: return &static_cast<JNR_QRY_HDL*>(block)->fb;
  }
}

// Every block has its Java object's reference at the same place.
jobject ObjectOf(void* block) { return static_cast<JNR_ATT_HDL*>(block)->object; }

void Throw(MDS_SPI_DSC* dsc, int32_t cls, const char* text1, const char* text2) {
  dsc->Slots.Spi_Jni_Throw(dsc, cls, text1, text2);
}

// Leaves what the template entered on every path.
void Raise(NdsRaise how, NDS_FEEDBACK* fb) {
  switch (how) {
    // kNone raises nothing, so Run's success path can share this switch.
    case NdsRaise::kNone: return;
    case NdsRaise::kIllegalArgument: return Rctl_ThrowIllegalArgNds(fb, fb->NdsTxt, fb->IntTxt);
    case NdsRaise::kIllegalState: return Rctl_ThrowIllegalStateNds(fb, fb->NdsTxt, fb->IntTxt);
    case NdsRaise::kOutOfMemory: return Rctl_ThrowOutOfMemoryNds(fb, fb->NdsTxt, fb->IntTxt);
    // The moves choose their chained raisers themselves (they hold the
    // other records); the template raises the plain exception for them.
    case NdsRaise::kWithMds:
    case NdsRaise::kWithNds:
    case NdsRaise::kPlain: return Rctl_ThrowNdsPlain(fb, fb->NdsTxt, fb->IntTxt);
  }
}

bool Run(JNIEnv* env, const NativeRow& row, SPI_TOKEN token,
         const std::function<DriverAnswer(const NativeCall&)>& call,
         const std::function<void(const NativeCall&)>& onSuccess) {
  MDS_SPI_DSC* dsc = BoundVector();
  // With no bound vector or no environment, it returns false without throwing anything.
  if (dsc == nullptr || env == nullptr) return false;
  MDS_FEEDBACK mfb = spi::PrivateFeedback();
  HeldBlock entered;
  void* block = nullptr;
  // On a refusal the driver is never called and nothing is written; the refused-token tests check
  // this.
  if (!EnterBlock(dsc, token, row.tokClass, {row.illogicText, row.invalidText}, &mfb, &entered,
                  &block)) {
    return false;
  }
  // The record comes from the token class alone, before the owners are looked up.
  NativeCall nc{block, nullptr, nullptr, RecordOf(block, row.tokClass)};
  Owners(block, row.tokClass, &nc.attachment, &nc.connection);
  // The break needs both a KJNR bit in the row and that bit in the attachment's debugBits; in the
  // debug test, kDebugCommand does not break the connect row.
  if (row.debugOption != 0 && nc.attachment != nullptr &&
      (nc.attachment->debugBits & row.debugOption) != 0) {
    dsc->Slots.Spi_Diag_Break(dsc, 1, 0, &mfb, 0);
  }

  const DriverAnswer answer = call(nc);
  // A refused answer has already raised, so nothing is written and no second exception is raised.
  if (answer.refused) return false;
  NDS_FEEDBACK* fb = nc.fb;
  jobject object = ObjectOf(block);
  const auto copyCount = [&] {
    // Rows with cntEDiagField -1 have no count field to copy.
    if (row.cntEDiagField >= 0) {
      dsc->Slots.Spi_Jni_SetIntField(dsc, fb->CntEDiag, object, row.objectClass,
                                     row.cntEDiagField);
    }
  };
  // In the tests for the commit row, 0 and 1 give kNone, 28 IllegalArgument, 201 (a state code)
  // IllegalState, 800 OutOfMemory, and 30 or 1016 a plain NDSException.
  const NdsRaise how = ChooseNdsRaise(answer.rc, {row.stateCodes, row.outOfMemoryOn800});
  jobject diag = nullptr;
  // The diagnostic's owner is the attachment's Java object, or null when the block has no
  // attachment.
  const jobject owner = nc.attachment != nullptr ? nc.attachment->object : nullptr;
  if (how == NdsRaise::kNone) {
    if (onSuccess) onSuccess(nc);
    // An answer of 1 without reportWarning leaves diag null, so the store below clears ndsDiag.
    if (answer.rc == 1 && answer.reportWarning && !env->ExceptionCheck()) {
      Rctl_NdsDiag(env, owner, object, &diag, row.jnrId, row.ndsOper, nc.connection,
                   answer.driverToken, answer.textOrTable, fb, answer.reportFlags);
    }
    // An exception from onSuccess or from the diagnostic stops the run before any field is
    // written.
    if (env->ExceptionCheck()) return false;
    dsc->Slots.Spi_Jni_SetObjectField(dsc, diag, object, row.objectClass, row.ndsDiagField);
    copyCount();
    // The field now holds the diagnostic, so the local reference can go and the native's frame
    // does not fill up.
    if (diag != nullptr) env->DeleteLocalRef(diag);
    return !env->ExceptionCheck();
  }
  // Failures always build the diagnostic, whether or not the row has state codes.
  Rctl_NdsDiag(env, owner, object, &diag, row.jnrId, row.ndsOper, nc.connection,
               answer.driverToken, answer.textOrTable, fb, answer.reportFlags);
  // A pending exception (81) leaves the object without a diagnostic; the
  // first exception stays.
  if (!env->ExceptionCheck()) {
    dsc->Slots.Spi_Jni_SetObjectField(dsc, diag, object, row.objectClass, row.ndsDiagField);
    copyCount();
  }
  if (diag != nullptr) env->DeleteLocalRef(diag);
  // The exception is raised only after the fields are written, so Java sees them already set when
  // it catches it.
  Raise(how, fb);
  return false;
}

}  // namespace

bool RunNative(JNIEnv* env, const NativeRow& row, SPI_TOKEN token,
               const std::function<DriverAnswer(const NativeCall&)>& call,
               const std::function<void(const NativeCall&)>& onSuccess) noexcept {
  try {
    return Run(env, row, token, call, onSuccess);
  } catch (...) {
    // Nothing the template calls throws; a stray exception becomes the
    // JVM's error, never a C++ unwind through it.
    if (MDS_SPI_DSC* dsc = BoundVector()) {
      // This goes through the vector's throw service; with no vector bound, the native just
      // returns false.
      Throw(dsc, jcls::IllegalStateException, "JNR - Illogic internal failure", nullptr);
    }
    return false;
  }
}

void* MakeBlock(JNIEnv* env, std::size_t size, FMTID idWord, void* owner, jobject object,
                std::size_t fbOffset, const char* fatalText) noexcept {
  MDS_SPI_DSC* dsc = BoundVector();
  if (dsc == nullptr || env == nullptr) return nullptr;
  // A null from the allocator becomes OutOfMemoryError with the caller's fatal text; no global
  // reference has been made yet.
  void* block = jmr::AllocBlock(BlockSize(size, 0));
  if (block == nullptr) {
    Throw(dsc, jcls::OutOfMemoryError, fatalText, nullptr);
    return nullptr;
  }
  auto* head = static_cast<JNR_QRY_HDL*>(block);  // the common header
  head->idWord = idWord;
  head->kind = kThisBuild.kind;
  head->connection = static_cast<JNR_CON_HDL*>(owner);
  // The record lies fbOffset bytes into the block and differs by class, so the caller gives the
  // offset.
  auto* fb = reinterpret_cast<NDS_FEEDBACK*>(static_cast<char*>(block) + fbOffset);
  fb->FMTID = NDS_FEEDBACK_FMTID;

  head->object = object != nullptr ? dsc->Slots.Spi_Jni_NewGlobalRef(dsc, object) : nullptr;
  // A null object or a failed reference frees the block and throws nothing. The id word is cleared
  // first so the freed memory no longer carries it.
  if (head->object == nullptr) {
    head->idWord = 0;
    jmr::FreeBlock(block);
    return nullptr;
  }
  // Counted only once the reference exists, matching the decrement in DropGlobalRef or
  // ReleaseBlock.
  g_globalRefs.fetch_add(1);
  return block;
}

bool GiveToken(void* block, int32_t tokClass, NDS_FEEDBACK* fb, NDS_ATT_HDL* attHdl) noexcept {
  MDS_SPI_DSC* dsc = BoundVector();
  if (dsc == nullptr) return false;
  MDS_FEEDBACK mfb = spi::PrivateFeedback();
  SPI_TOKEN token = 0;
  SPI_TOK_ELE* element = nullptr;
  if (dsc->Slots.Spi_Tok_Acquire(dsc, &token, tokClass, &element, &mfb) != MDS_RET_OK) {
    // The token service leaves its record's lines to its caller.
    Mds_ErrText(&mfb);
    // Code 30 is put in the record so the attachment's message builder can word it before the
    // NDSException is raised with the token service's record as cause.
    fb->RCode = 30;  // NDS_RET_SPI
    if (attHdl != nullptr && attHdl->Slots.Nds_ErrText != nullptr) attHdl->Slots.Nds_ErrText(fb, 0);
    Rctl_ThrowNdsWithMds(fb, fb->NdsTxt, fb->IntTxt, &mfb);
    return false;
  }
  auto* head = static_cast<JNR_QRY_HDL*>(block);  // the common header
  head->token = token;
  // The element points back at the block, and the block keeps its token; the resolver and
  // ReleaseBlock rely on this link.
  element->User = reinterpret_cast<uintptr_t>(block);
  return true;
}

void* CreateBlock(JNIEnv* env, std::size_t size, FMTID idWord, int32_t tokClass, void* owner,
                  jobject object, std::size_t fbOffset, const char* fatalText,
                  NDS_ATT_HDL* attHdl) noexcept {
  void* block = MakeBlock(env, size, idWord, owner, object, fbOffset, fatalText);
  if (block == nullptr) return nullptr;
  auto* fb = reinterpret_cast<NDS_FEEDBACK*>(static_cast<char*>(block) + fbOffset);
  if (GiveToken(block, tokClass, fb, attHdl)) return block;
  auto* head = static_cast<JNR_QRY_HDL*>(block);
  // Dropping the reference lowers the counter that MakeBlock raised, so a failed create leaves
  // both counts as they were.
  DropGlobalRef(&head->object);
  head->idWord = 0;
  jmr::FreeBlock(block);
  return nullptr;
}

bool ReleaseBlock(void* block, int32_t tokClass, std::span<jobject> globalRefs,
                  bool held) noexcept {
  MDS_SPI_DSC* dsc = BoundVector();
  if (dsc == nullptr || block == nullptr) return false;
  auto* head = static_cast<JNR_ATT_HDL*>(block);
  // Only attachment and connection blocks pass a busy word to CloseBlock; every other class passes
  // null.
  uint32_t* busy = tokClass == SPI_TOKCLS_NATT   ? &head->busy
                   : tokClass == SPI_TOKCLS_NCON ? &static_cast<JNR_CON_HDL*>(block)->busy
                                                 : nullptr;
  MDS_FEEDBACK mfb = spi::PrivateFeedback();
  if (jmr::CloseBlock(dsc, block, head->token, tokClass, busy, held, &mfb) != MDS_RET_OK) {
    Throw(dsc, jcls::IllegalArgumentException, kInvalidToken, mfb.MdsTxt);
    // On a failed close the block and its references stay, so the caller still owns them.
    return false;
  }
  for (jobject& ref : globalRefs) {
    if (ref == nullptr) continue;
    dsc->Slots.Spi_Jni_DeleteGlobalRef(dsc, ref);
    g_globalRefs.fetch_sub(1);
    // Each slot of the caller's span is nulled, so a second release of the same span deletes
    // nothing.
    ref = nullptr;
  }
  head->idWord = 0;
  jmr::FreeBlock(block);
  return true;
}

jobject NewCountedGlobalRef(jobject object) noexcept {
  MDS_SPI_DSC* dsc = BoundVector();
  // A null object or no bound vector returns null without changing the count.
  if (dsc == nullptr || object == nullptr) return nullptr;
  jobject ref = dsc->Slots.Spi_Jni_NewGlobalRef(dsc, object);
  if (ref != nullptr) g_globalRefs.fetch_add(1);
  return ref;
}

void DropGlobalRef(jobject* ref) noexcept {
  MDS_SPI_DSC* dsc = BoundVector();
  // Already null references are skipped, so calling this twice is harmless.
  if (dsc == nullptr || *ref == nullptr) return;
  dsc->Slots.Spi_Jni_DeleteGlobalRef(dsc, *ref);
  g_globalRefs.fetch_sub(1);
  *ref = nullptr;
}

void RaiseNds(int32_t rc, const NdsRaiseRule& rule, NDS_FEEDBACK* fb) noexcept {
  // For natives that raise outside Run; it uses the same choice and record texts as the template.
  Raise(ChooseNdsRaise(rc, rule), fb);
}

int64_t LiveBridgeBlocks() noexcept { return jmr::LiveBlocks(); }
int64_t LiveBridgeGlobalRefs() noexcept { return g_globalRefs.load(); }

}  // namespace jnr
