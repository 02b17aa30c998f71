#include "jmr/session_natives.h"

#include "jmr/block_release.h"
#include "jmr/bridge_heap.h"
#include "jmr/bridge_state.h"
#include "jmr/class_table.h"
#include "jmr/dependents.h"
#include "jmr/diag_names.h"
#include "jmr/global_refs.h"
#include "jmr/native_template.h"
#include "jmr/token_acquire.h"
#include "mds/session/mds_ses_hdl.h"
#include "mds/session/session_open.h"
#include "spi/feedback.h"
#include "spi/fmtid.h"
#include "spi/token.h"

namespace jmr {
namespace {

namespace f = jfld::MDSSession;
constexpr int32_t kSessionClass = jcls::MDSSession;

constexpr char kFatal[] = "JMR - Fatal Error cannot acquire SesHdl";
constexpr char kInvalidRefHdl[] = "JMR - MSES Invalid RefHdl";
constexpr char kInvalidSesHdl[] = "JMR - MSES Invalid SesHdl";
constexpr char kGlobalRef[] = "JMR - MSES acq GlobalRef";
constexpr char kOptionsLength[] = "JMR - MSES onverted UTF-8 Uri incorrect length";
constexpr char kIllogicGet[] = "JMR - Illogic initialize GetNStr";
constexpr char kNoSession[] = "JMR - MSES no MDS Session active";

constexpr int32_t kOperOpen = 20;    // MSES_Open
constexpr int32_t kOperClose = 21;   // MSES_Close
constexpr int32_t kOperBegin = 22;   // MSES_BeginTxn
constexpr int32_t kOperCommit = 23;  // MSES_CommitTxn
constexpr int32_t kOperAbort = 24;   // MSES_AbortTxn

constexpr int32_t kOpenStates[] = {300, 303};
constexpr int32_t kCloseStates[] = {300, 301, 302};
constexpr int32_t kBeginStates[] = {300, 301, 302, 315};
constexpr int32_t kEndStates[] = {300, 301, 302, 316};

// open works on its instance beside other opens: it reads the instance
// block and makes a session block of its own, whose record the store call
// fills.
constexpr NativeRow kOpen = {
    .block = BlockKind::kInstance, .busy = Busy::kShared, .missingBlockText = kInvalidRefHdl,
    .area = kAreaSession, .classId = kJmrSession, .operation = kOperOpen,
    .stateCodes = kOpenStates, .outOfMemoryOn800 = true, .diagClass = kSessionClass,
    .diagField = f::mdsDiag, .lengthText = kOptionsLength, .fatalText = kFatal};

constexpr NativeRow SessionRow(int32_t operation, std::span<const int32_t> states) {
  return {.block = BlockKind::kSession, .busy = Busy::kBlock, .missingBlockText = kInvalidSesHdl,
          .classId = kJmrSession, .operation = operation, .stateCodes = states,
          .diagClass = kSessionClass, .diagField = f::mdsDiag};
}
constexpr NativeRow kTerminate = SessionRow(kOperClose, kCloseStates);
constexpr NativeRow kBegin = SessionRow(kOperBegin, kBeginStates);
constexpr NativeRow kCommit = SessionRow(kOperCommit, kEndStates);
constexpr NativeRow kAbort = SessionRow(kOperAbort, kEndStates);

// Closes the store's session; the handle is gone afterwards whatever the
// close answered, so the block lets go of it first.
int32_t CloseStoreSession(JMR_SES_HDL* block, MDS_FEEDBACK* fb) {
  MDS_SES_HDL* hdl = block->sesHdl;
  if (hdl == nullptr) return 0;
  block->sesHdl = nullptr;
  return reinterpret_cast<PFN_MdsSesClose>(MdsSesSlot(*hdl, MDS_SES_SLOT_CLOSE))(hdl, fb, 0);
}

// The block of an open until its token leads to it: what a failure leaves
// is undone here (the store's session, the list entry, the reference).
class NewSession {
 public:
  explicit NewSession(JMR_SES_HDL* block) : block_(block) {}
  ~NewSession() {
    if (block_ == nullptr) return;
    if (listed_) RemoveDependent(block_->instance, block_);
    MDS_FEEDBACK fb = spi::PrivateFeedback();
    CloseStoreSession(block_, &fb);
    DeleteWeakRef(block_->object);
    spi::ClearIdWord(block_);
    FreeBlock(block_);
  }
  NewSession(const NewSession&) = delete;
  NewSession& operator=(const NewSession&) = delete;
  JMR_SES_HDL* get() const { return block_; }
  void Listed() { listed_ = true; }
  void Keep() { block_ = nullptr; }

 private:
  JMR_SES_HDL* block_;
  bool listed_ = false;
};

jint Open(JNIEnv* env, jobject self, jint insToken, jstring options) {
  NativeCall call(env, self, kOpen);
  if (!call.Enter(insToken)) return 0;
  MDS_SPI_DSC* dsc = call.dsc();
  JMR_INS_HDL* instance = call.Instance();

  auto* raw = static_cast<JMR_SES_HDL*>(AllocBlock(sizeof(JMR_SES_HDL)));
  if (raw == nullptr) {
    call.OutOfMemory();
    return 0;
  }
  raw->idWord = JMR_SES_HDL_FMTID;
  raw->instance = instance;
  raw->fb = spi::PrivateFeedback();
  NewSession made(raw);
  JMR_SES_HDL* block = made.get();
  block->object = NewWeakRef(self);
  if (block->object == nullptr) {
    call.Throw(jcls::IllegalStateException, kGlobalRef);
    return 0;
  }

  int16_t length = 0;
  const int32_t got = dsc->Slots.Spi_Jni_GetStringUtf(dsc, options, nullptr, block->uri, -1, -1,
                                                      &length, JMR_SES_URI_MAX);
  if (got >= 2) {
    if (got == MDS_RET_SPINTVMAXLEN) {
      call.Throw(jcls::IllegalArgumentException, kOptionsLength);
    } else if (got != MDS_RET_SPIJNIEXCP) {
      call.Throw(jcls::IllegalArgumentException, kIllogicGet);
    }
    return 0;
  }
  block->uriLength = static_cast<uint16_t>(length);

  call.UseSession(block);
  MDS_CTL_HDL* ctl = instance->ctlHdl;
  if (call.Run([&](MDS_FEEDBACK* fb) {
        const auto open = reinterpret_cast<PFN_Mds_SesOpen>(ctl->slots[MDS_CTL_SLOT_SESOPEN]);
        return open(ctl, block->uriLength, block->uri, &block->sesHdl, fb, 0);
      }) == Outcome::kRaised) {
    return 0;
  }
  // On the instance's list before its token leads to it: the instance's
  // end, which waits for this native to leave, then ends it too.
  if (!AddDependent(instance, block, SPI_TOKCLS_MSES)) {
    call.OutOfMemory();
    return 0;
  }
  made.Listed();

  SPI_TOK_ELE* element = nullptr;
  SPI_TOKEN token = 0;
  if (call.Run([&](MDS_FEEDBACK* fb) {
        return AcquireToken(dsc, SPI_TOKCLS_MSES, &token, &element, fb);
      }) == Outcome::kRaised) {
    return 0;
  }
  block->token = token;
  if (!call.StoreDiag()) {
    MDS_FEEDBACK fb = spi::PrivateFeedback();
    dsc->Slots.Spi_Tok_Release(dsc, token, SPI_TOKCLS_MSES, element, &fb);
    return 0;
  }
  element->User = reinterpret_cast<uintptr_t>(block);
  made.Keep();
  return static_cast<jint>(token);
}

void Terminate(JNIEnv* env, jobject self, jint token) {
  NativeCall call(env, self, kTerminate);
  switch (call.EnterToEnd(token)) {
    case NativeCall::Entered::kRefused:
      return;
    case NativeCall::Entered::kEmpty: {
      MDS_FEEDBACK fb = spi::PrivateFeedback();
      if (CloseBlock(call.dsc(), nullptr, static_cast<SPI_TOKEN>(token), SPI_TOKCLS_MSES, nullptr,
                     true, &fb) >= 2) {
        call.ThrowInvalidToken(&fb);
      }
      return;
    }
    case NativeCall::Entered::kBlock:
      break;
  }
  JMR_SES_HDL* block = call.Session();
  if (DependentsPinned(block)) {
    call.Throw(jcls::IllegalStateException, kBlockPinned);
    return;
  }
  if (!RemoveDependent(block->instance, block)) {
    // Its instance's end took it off the list and ends it once this
    // native has left.
    return;
  }
  MDS_FEEDBACK fb = spi::PrivateFeedback();
  const Released released = ReleaseSessionBlock(block, Holder::kCaller, &fb, [&](JMR_SES_HDL* b) {
    if (call.Run([&](MDS_FEEDBACK* record) { return CloseStoreSession(b, record); }) !=
        Outcome::kRaised) {
      call.StoreDiag();
    }
  });
  if (released.refused) {
    // A driver pinned a row table of the session since the check above.
    AddDependent(block->instance, block, SPI_TOKCLS_MSES);
    call.Throw(jcls::IllegalStateException, kBlockPinned);
    return;
  }
  call.BlockReleased();
  if (released.tokenCode >= 2) call.ThrowInvalidToken(&fb);
}

// Begin, commit and abort: the session handle's slot at `position`.
void UnitOfWork(JNIEnv* env, jobject self, jint token, jint flags, const NativeRow& row,
                int position) {
  NativeCall call(env, self, row);
  if (!call.Enter(token)) return;
  JMR_SES_HDL* block = call.Session();
  MDS_SES_HDL* hdl = block->sesHdl;
  if (hdl == nullptr) {
    call.Throw(jcls::IllegalStateException, kNoSession);
    return;
  }
  const auto txn = reinterpret_cast<PFN_MdsSesTxn>(MdsSesSlot(*hdl, position));
  if (call.Run([&](MDS_FEEDBACK* fb) { return txn(hdl, fb, static_cast<uint32_t>(flags)); }) !=
      Outcome::kRaised) {
    call.StoreDiag();
  }
}

}  // namespace

jint JNICALL MsesOpen(JNIEnv* env, jobject self, jint insToken, jstring options) {
  return GuardNative(env, jint{0}, [&] { return Open(env, self, insToken, options); });
}

void JNICALL MsesTerminate(JNIEnv* env, jobject self, jint token) {
  GuardNative(env, [&] { Terminate(env, self, token); });
}

void JNICALL MsesBeginTxn(JNIEnv* env, jobject self, jint token, jint flags) {
  GuardNative(env, [&] { UnitOfWork(env, self, token, flags, kBegin, MDS_SES_SLOT_BEGIN); });
}

void JNICALL MsesCommitTxn(JNIEnv* env, jobject self, jint token, jint flags) {
  GuardNative(env, [&] { UnitOfWork(env, self, token, flags, kCommit, MDS_SES_SLOT_COMMIT); });
}

void JNICALL MsesAbortTxn(JNIEnv* env, jobject self, jint token, jint flags) {
  GuardNative(env, [&] { UnitOfWork(env, self, token, flags, kAbort, MDS_SES_SLOT_ABORT); });
}

}  // namespace jmr
