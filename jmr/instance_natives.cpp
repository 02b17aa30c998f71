#include "jmr/instance_natives.h"

#include <cstring>
#include <string>

#include "jmr/block_release.h"
#include "jmr/bridge_heap.h"
#include "jmr/bridge_state.h"
#include "jmr/class_table.h"
#include "jmr/diag_names.h"
#include "jmr/global_refs.h"
#include "jmr/instance_end.h"
#include "jmr/instance_table.h"
#include "jmr/native_template.h"
#include "jmr/shared/block_gate.h"
#include "jmr/shared/java_text.h"
#include "jmr/token_acquire.h"
#include "mds/instance/mds_initialize.h"
#include "spi/feedback.h"
#include "spi/fmtid.h"
#include "spi/token.h"

namespace jmr {
namespace {

namespace f = jfld::MDSInstance;
constexpr int32_t kInstanceClass = jcls::MDSInstance;

constexpr char kFatal[] = "JMR - Fatal Error cannot acquire RefHdl";
constexpr char kStepDebugBits[] = "JMR - MINS dbgJmrJni";
constexpr char kStepOrdLocSet[] = "JMR - MINS ordLocSet";
constexpr char kOrdLocSetRange[] = "JMR - MINS ordLocSet not in valid range";
constexpr char kStepUri[] = "JMR - MINS Uri parameter";
constexpr char kIllogicGet[] = "JMR - Illogic initialize GetNStr";
// The copies of flag 0x1 (house texts).
constexpr char kStepName[] = "JMR - MINS name";
constexpr char kStepOwnerName[] = "JMR - MINS ownerName";

constexpr int32_t kOperInitialize = 10;  // MINS_Initialize
constexpr int32_t kOperTerminate = 11;   // MINS_Terminate
constexpr int32_t kOperRemove = 12;      // MINS_Remove

constexpr int32_t kInitializeStates[] = {20};  // MDS_RET_IVL_SHRMAX: all sharing slots taken

constexpr NativeRow kInitialize = {
    .block = BlockKind::kInstance, .busy = Busy::kNone, .area = kAreaInstance,
    .classId = kJmrInstance, .operation = kOperInitialize, .stateCodes = kInitializeStates,
    .outOfMemoryOn800 = true, .diagClass = kInstanceClass, .diagField = f::mdsDiag,
    .lengthText = kStepUri, .fatalText = kFatal};

// terminate and discard raise every failure as the MDSException itself;
// the instance area breaks on initialize only.
constexpr NativeRow kTerminate = {
    .block = BlockKind::kInstance, .busy = Busy::kBlock,
    .classId = kJmrInstance, .operation = kOperTerminate, .alwaysPlain = true,
    .diagClass = kInstanceClass, .diagField = f::mdsDiag};
constexpr NativeRow kDiscard = {
    .block = BlockKind::kInstance, .busy = Busy::kBlock,
    .classId = kJmrInstance, .operation = kOperRemove, .alwaysPlain = true,
    .diagClass = kInstanceClass, .diagField = f::mdsDiag};

// The block of an initialize until it is in the table: what a failure
// leaves is undone here (the store's instance, the reference, the block).
class NewInstance {
 public:
  explicit NewInstance(JMR_INS_HDL* block) : block_(block) {}
  ~NewInstance() {
    if (block_ == nullptr) return;
    MDS_FEEDBACK fb = spi::PrivateFeedback();
    TerminateStore(block_, kTerminateMode, &fb);
    DeleteWeakRef(block_->object);
    explicit_bzero(block_->uri, sizeof block_->uri);
    spi::ClearIdWord(block_);
    FreeBlock(block_);
  }
  NewInstance(const NewInstance&) = delete;
  NewInstance& operator=(const NewInstance&) = delete;
  JMR_INS_HDL* get() const { return block_; }
  // The block is in the table now: it is the instance natives' to end.
  void Keep() { block_ = nullptr; }

 private:
  JMR_INS_HDL* block_;
};

// An int field of the MDSInstance; false when the native ends (the step
// text and "JMR - Illogic initialize GetNStr" thrown, nothing more after
// 81).
bool ReadInt(NativeCall& call, jint field, const char* step, jint* value) {
  const int32_t rc = call.dsc()->Slots.Spi_Jni_GetIntField(call.dsc(), value, call.self(),
                                                           kInstanceClass, field);
  if (rc < 2) return true;
  if (rc != MDS_RET_SPIJNIEXCP) call.Throw(jcls::IllegalArgumentException, step, kIllogicGet);
  return false;
}

// A name of the control handle into a String field; null when the URI
// gave none.
bool CopyName(NativeCall& call, const char* text, int32_t field, const char* step) {
  MDS_SPI_DSC* dsc = call.dsc();
  if (text == nullptr) {
    return call.Check(dsc->Slots.Spi_Jni_SetObjectField(dsc, nullptr, call.self(),
                                                        kInstanceClass, field),
                      step);
  }
  const std::string value = JavaText(text);
  return call.Check(dsc->Slots.Spi_Jni_NewStringUtf(dsc, nullptr, call.self(), value.c_str(),
                                                    kInstanceClass, field),
                    step);
}

jint Initialize(JNIEnv* env, jobject self, jstring uri, jint flags) {
  NativeCall call(env, self, kInitialize);
  MDS_SPI_DSC* dsc = call.dsc();
  if (dsc == nullptr) return 0;

  auto* raw = static_cast<JMR_INS_HDL*>(AllocBlock(sizeof(JMR_INS_HDL)));
  if (raw == nullptr) {
    call.OutOfMemory();
    return 0;
  }
  raw->idWord = JMR_INS_HDL_FMTID;
  raw->fb = spi::PrivateFeedback();
  raw->slot = -1;
  NewInstance made(raw);
  JMR_INS_HDL* block = made.get();
  block->object = NewWeakRef(self);
  if (block->object == nullptr) return 0;
  call.Adopt(block);

  dsc->Slots.Spi_Diag_Setup(dsc, &DiagDescriptor(), &block->debugBits, &block->fb);
  if ((flags & kInitDebugBitsFromJava) != 0) {
    jint bits = 0;
    if (!ReadInt(call, f::dbgJmrJni, kStepDebugBits, &bits)) return 0;
    block->debugBits = static_cast<uint32_t>(bits);
  }
  if ((block->debugBits & kAreaInstance) != 0) dsc->Slots.Spi_Diag_Break(dsc, 1, 0, &block->fb, 0);

  jint ordLocSet = 0;
  if (!ReadInt(call, f::ordLocSet, kStepOrdLocSet, &ordLocSet)) return 0;
  if (ordLocSet < 1 || ordLocSet > kInstanceSlots) {
    call.Throw(jcls::IllegalArgumentException, kStepOrdLocSet, kOrdLocSetRange);
    return 0;
  }
  block->slot = ordLocSet - 1;

  int16_t length = 0;
  const int32_t got = dsc->Slots.Spi_Jni_GetStringUtf(dsc, uri, nullptr, block->uri, -1, -1,
                                                      &length, JMR_INS_URI_MAX);
  if (got >= 2) {
    if (got == MDS_RET_SPINTVMAXLEN) {
      call.Throw(jcls::IllegalArgumentException, kStepUri);
    } else if (got != MDS_RET_SPIJNIEXCP) {
      call.Throw(jcls::IllegalArgumentException, kStepUri, kIllogicGet);
    }
    return 0;
  }
  block->uriLength = static_cast<uint16_t>(length);

  const Outcome opened = call.Run([&](MDS_FEEDBACK* fb) {
    const int32_t rc =
        MDS_Initialize(&block->ctlHdl, static_cast<int16_t>(length), block->uri, fb, 0);
    // The URI may carry the store's encryption password (epw=); the store
    // wipes its own copies, and nothing reads this one again.
    explicit_bzero(block->uri, sizeof block->uri);
    block->uriLength = 0;
    return rc;
  });
  if (opened == Outcome::kRaised) return 0;

  if ((flags & kInitCopyNames) != 0 &&
      (!CopyName(call, block->ctlHdl->logicalName, f::name, kStepName) ||
       !CopyName(call, block->ctlHdl->ownerName, f::ownerName, kStepOwnerName))) {
    return 0;
  }

  SPI_TOK_ELE* element = nullptr;
  SPI_TOKEN token = 0;
  const Outcome tokened = call.Run([&](MDS_FEEDBACK* fb) {
    return AcquireToken(dsc, SPI_TOKCLS_MINS, &token, &element, fb);
  });
  if (tokened == Outcome::kRaised) return 0;
  block->token = token;
  if (!call.StoreDiag()) {
    MDS_FEEDBACK fb = spi::PrivateFeedback();
    dsc->Slots.Spi_Tok_Release(dsc, token, SPI_TOKCLS_MINS, element, &fb);
    return 0;
  }
  // The token resolves to the block from here on, and the table knows it.
  element->User = reinterpret_cast<uintptr_t>(block);
  Instances().Open(block);
  made.Keep();
  return static_cast<jint>(token);
}

void End(JNIEnv* env, jobject self, jint token, const NativeRow& row, uint32_t mode) {
  NativeCall call(env, self, row);
  switch (call.EnterToEnd(token)) {
    case NativeCall::Entered::kRefused:
      return;
    case NativeCall::Entered::kEmpty: {
      // A token without a block: nothing to end but the token.
      MDS_FEEDBACK fb = spi::PrivateFeedback();
      if (CloseBlock(call.dsc(), nullptr, static_cast<SPI_TOKEN>(token), SPI_TOKCLS_MINS, nullptr,
                     true, &fb) >= 2) {
        call.ThrowInvalidToken(&fb);
      }
      return;
    }
    case NativeCall::Entered::kBlock:
      break;
  }
  JMR_INS_HDL* block = call.Instance();
  if (!Instances().Withdraw(block)) {
    // The unload or the JVM's exit took it off the table and ends it once
    // this native has left.
    return;
  }
  MDS_FEEDBACK fb = spi::PrivateFeedback();
  const Released released = ReleaseInstanceBlock(
      block, Holder::kCaller, &fb, [&](JMR_INS_HDL* b, const MDS_FEEDBACK& abortFailed) {
        const Outcome ended = call.Run([&](MDS_FEEDBACK* record) {
          const int32_t rc = TerminateStore(b, mode, record);
          // The first failure is the end's answer: an abort of a session's
          // unit, made ahead of the terminate's own steps, comes first.
          if (abortFailed.RCode < 2) return rc;
          *record = abortFailed;
          return abortFailed.RCode;
        });
        if (ended != Outcome::kRaised) call.StoreDiag();
      });
  if (released.refused) {
    Instances().Reinstate(block);
    call.Throw(jcls::IllegalStateException, kBlockPinned);
    return;
  }
  call.BlockReleased();
  if (released.tokenCode >= 2) call.ThrowInvalidToken(&fb);
}

}  // namespace

jint JNICALL MinsInitialize(JNIEnv* env, jobject self, jstring uri, jint flags) {
  return GuardNative(env, jint{0}, [&] { return Initialize(env, self, uri, flags); });
}

void JNICALL MinsTerminate(JNIEnv* env, jobject self, jint token) {
  GuardNative(env, [&] { End(env, self, token, kTerminate, kTerminateMode); });
}

void JNICALL MinsDiscard(JNIEnv* env, jobject self, jint token) {
  GuardNative(env, [&] { End(env, self, token, kDiscard, kDiscardMode); });
}

}  // namespace jmr
