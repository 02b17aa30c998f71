/*
 * Implements NativeCall, the frame every store-bridge native runs in. The constructor takes the
 * bound vector and half-prepares a record of its own. EnterBlock picks the busy-word function for
 * the row's block kind from kKinds, resolves the token and enters those words, and turns each
 * refusal into a Java exception. Record and OwningInstance then reach the feedback record and the
 * instance through the entered, adopted or made block. Finish picks a raise from the store's
 * answer, builds the diagnostic through Rctl_MdsDiag, stores it into mdsDiag and throws. The
 * destructor leaves the entered words.
 */
#include "jmr/native_template.h"

#include <cstring>

#include "jmr/bridge_state.h"
#include "jmr/global_refs.h"
#include "jmr/raisers.h"
#include "jmr/shared/local_ref.h"
#include "spi/jni_services.h"
#include "spi/return_codes.h"
#include "spi/token.h"

namespace jmr {
namespace {

// One row per block kind: the token class, the id word the block must carry, and the function
// giving the busy words for each Busy mode.
struct KindInfo {
  int32_t tokClass;
  FMTID idWord;
  BusyWords (*words)(void* block);    // Busy::kBlock
  BusyWords (*withRow)(void* block);  // Busy::kWithRow
  BusyWords (*shared)(void* block);   // Busy::kShared; null: entered alone
};

BusyWords InstanceWords(void* b) { return {&static_cast<JMR_INS_HDL*>(b)->busy}; }
// The third member marks the words as shared, which Busy::kShared enters with.
BusyWords InstanceSharedWords(void* b) {
  return {&static_cast<JMR_INS_HDL*>(b)->busy, nullptr, true};
}
BusyWords SessionSharedWords(void* b) {
  return {&static_cast<JMR_SES_HDL*>(b)->busy, nullptr, true};
}
BusyWords SessionWords(void* b) { return {&static_cast<JMR_SES_HDL*>(b)->busy}; }
BusyWords QueryWords(void* b) { return {&static_cast<JMR_QRY_DSC*>(b)->busy}; }
// The row table's words are added only when the query has one; otherwise only the query's own are
// entered.
BusyWords QueryWithRowWords(void* b) {
  auto* q = static_cast<JMR_QRY_DSC*>(b);
  return {&q->busy, q->rowTable != nullptr ? &q->rowTable->busy : nullptr};
}
BusyWords RowTableWords(void* b) { return {&static_cast<JMR_RTBL_DSC*>(b)->busy}; }
// A LOB channel works in its row table's record and work areas.
BusyWords LobWords(void* b) {
  // A LOB without a row table enters no words, and EnterBlock refuses it afterwards as a missing
  // block.
  JMR_RTBL_DSC* rt = static_cast<JMR_LOB_DSC*>(b)->rowTable;
  return {rt != nullptr ? &rt->busy : nullptr};
}
BusyWords ParameterRowWords(void* b) { return {&static_cast<JMR_RPRM_DSC*>(b)->busy}; }
// A parameter row's accessors work in its row table's request and work areas.
BusyWords ParameterRowWithTableWords(void* b) {
  auto* p = static_cast<JMR_RPRM_DSC*>(b);
  return {&p->busy, p->rowTable != nullptr ? &p->rowTable->busy : nullptr};
}

// Indexed by BlockKind's value, so the rows must stay in the enum's order. Query and statement
// differ only in token class.
constexpr KindInfo kKinds[] = {
    {SPI_TOKCLS_MINS, JMR_INS_HDL_FMTID, &InstanceWords, &InstanceWords, &InstanceSharedWords},
    {SPI_TOKCLS_MSES, JMR_SES_HDL_FMTID, &SessionWords, &SessionWords, &SessionSharedWords},
    {SPI_TOKCLS_MQRY, JMR_QRY_DSC_FMTID, &QueryWords, &QueryWithRowWords, nullptr},
    {SPI_TOKCLS_MSTM, JMR_QRY_DSC_FMTID, &QueryWords, &QueryWithRowWords, nullptr},
    {SPI_TOKCLS_RTBL, JMR_RTBL_DSC_FMTID, &RowTableWords, &RowTableWords, nullptr},
    {SPI_TOKCLS_MLOB, JMR_LOB_DSC_FMTID, &LobWords, &LobWords, nullptr},
    {SPI_TOKCLS_RPRM, JMR_RPRM_DSC_FMTID, &ParameterRowWords, &ParameterRowWithTableWords,
     nullptr},
};

// kind must be one of BlockKind's seven values; there is no range check.
const KindInfo& InfoOf(BlockKind kind) { return kKinds[static_cast<int>(kind)]; }

}  // namespace

NativeCall::NativeCall(JNIEnv* env, jobject self, const NativeRow& row)
    : env_(env), self_(self), row_(row), dsc_(BoundVector()), operation_(row.operation) {
  // Most calls never read this record: a refused entry, a native without a
  // block and a stack-record native do. It starts as the store's operations
  // clear a record on entry, and is zeroed whole the first time it is handed
  // out (LocalRecord).
  local_.FMTID = MDS_FEEDBACK_FMTID;
  spi::ClearFeedback(&local_);
}

// Completes the record on first use. It takes a whole record from spi::PrivateFeedback, carries
// over the code and warning text the token service may have written, and marks it whole so later
// calls return it untouched.
MDS_FEEDBACK* NativeCall::LocalRecord() const {
  if (!localWhole_) {
    // The token service may have written its code and a refusal's detail
    // (and nothing else) into it already.
    MDS_FEEDBACK whole = spi::PrivateFeedback();
    whole.RCode = local_.RCode;
    // At most sizeof - 1 bytes are copied, so the last byte of MdsWrn stays as PrivateFeedback set
    // it.
    std::memcpy(whole.MdsWrn, local_.MdsWrn, strnlen(local_.MdsWrn, sizeof whole.MdsWrn - 1));
    local_ = whole;
    localWhole_ = true;
  }
  return &local_;
}

// Runs on every path, including after a refusal. BlockReleased empties entered_ so nothing freed
// is left. A warning diagnostic that StoreDiag did not consume is deleted here.
NativeCall::~NativeCall() {
  Leave(entered_);
  if (warning_ != nullptr && dsc_ != nullptr) dsc_->Slots.Spi_Jni_DeleteLocalRef(dsc_, warning_);
}

// The three entries differ in two switches. Enter sets neither. EnterToEnd waits for others and
// accepts a token without a block. EnterToRemove waits but needs a block.
bool NativeCall::Enter(jint token) {
  return EnterBlock(token, false, false) == Entered::kBlock;
}

NativeCall::Entered NativeCall::EnterToEnd(jint token) { return EnterBlock(token, true, true); }

bool NativeCall::EnterToRemove(jint token) {
  return EnterBlock(token, false, true) == Entered::kBlock;
}

NativeCall::Entered NativeCall::EnterBlock(jint token, bool emptyIsFine, bool ending) {
  // With no bound vector nothing can be thrown, so the native ends silently.
  if (dsc_ == nullptr) return Entered::kRefused;
  const KindInfo& info = InfoOf(row_.block);
  BusyWords (*words)(void*) = nullptr;
  if (row_.busy == Busy::kBlock) words = info.words;
  if (row_.busy == Busy::kWithRow) words = info.withRow;
  // Kinds without a shared function fall back to their plain words, and Busy::kNone leaves words
  // null.
  if (row_.busy == Busy::kShared) words = info.shared != nullptr ? info.shared : info.words;
  const auto tok = static_cast<SPI_TOKEN>(token);
  // Both write the block, the entered words and any refusal into the call's fields. The ending
  // form waits up to EndWaitMs for natives already inside.
  const Entry entry =
      ending ? EnterToEndByToken(dsc_, tok, info.tokClass, info.idWord, words, &block_, &local_,
                                 &entered_, EndWaitMs())
             : EnterByToken(dsc_, tok, info.tokClass, info.idWord, words, &block_, &local_,
                            &entered_);
  switch (entry) {
    case Entry::kEntered:
      break;
    case Entry::kBadToken:
      // LocalRecord completes the record without losing the token service's code.
      ThrowInvalidToken(LocalRecord());
      return Entered::kRefused;
    case Entry::kForeign:
      // A live token of the class whose block is not this kind's: the
      // store's LOB slot tokens share class 6.
      spi::FailF(LocalRecord(), MDS_RET_IVL_HDL, "Tok=%08X", static_cast<unsigned>(token));
      Throw(jcls::IllegalArgumentException, row_.invalidTokenText, local_.MdsTxt);
      return Entered::kRefused;
    case Entry::kNoBlock:
      // Only EnterToEnd accepts this; the others throw the missing-block text.
      if (emptyIsFine) return Entered::kEmpty;
      MissingBlock();
      return Entered::kRefused;
    case Entry::kBusy:
      // Cleared so Record and OwningInstance treat the call as having no block and fall back to
      // the local record.
      block_ = nullptr;
      Throw(jcls::IllegalStateException, kBlockBusy);
      return Entered::kRefused;
  }
  // A LOB channel works in its row table, so one without it counts as a missing block; the
  // destructor still leaves what was entered.
  if (row_.block == BlockKind::kLob && Lob()->rowTable == nullptr) {
    MissingBlock();
    return Entered::kRefused;
  }
  const JMR_INS_HDL* instance = OwningInstance();
  // The break happens only when the row names an area and the instance's debugBits shares a bit
  // with it. For example, area 0x4 with debugBits 0x6 breaks.
  if (row_.area != 0 && instance != nullptr && (instance->debugBits & row_.area) != 0) {
    dsc_->Slots.Spi_Diag_Break(dsc_, 1, 0, Record(), 0);
  }
  return Entered::kBlock;
}

// After this, the destructor leaves nothing and Record falls back to the local record.
void NativeCall::BlockReleased() {
  entered_ = {};
  block_ = nullptr;
  madeSession_ = nullptr;
  madeData_ = nullptr;
}

void NativeCall::ThrowInvalidToken(MDS_FEEDBACK* fb) {
  Mds_ErrText(fb);
  Throw(jcls::IllegalArgumentException, row_.invalidTokenText, fb->MdsTxt);
}

// Order matters. A stack-record row always uses the call's record. A made session or data block
// comes before the entered block, so a session open's answer lands in the new session.
MDS_FEEDBACK* NativeCall::Record() const {
  if (row_.stackRecord) return LocalRecord();
  if (madeSession_ != nullptr) return &madeSession_->fb;
  if (madeData_ != nullptr) return &madeData_->fb;
  if (block_ == nullptr) return LocalRecord();
  switch (row_.block) {
    case BlockKind::kInstance: return &Instance()->fb;
    case BlockKind::kSession: return &Session()->fb;
    case BlockKind::kQuery:
    case BlockKind::kStatement: return &Query()->fb;
    case BlockKind::kRowTable: return &RowTable()->fb;
    // rowTable is non-null here, because EnterBlock refused a LOB without one.
    case BlockKind::kLob: return &Lob()->rowTable->fb;
    case BlockKind::kParameterRow: return &ParameterRow()->fb;
  }
  // Reached only for a value outside BlockKind.
  return LocalRecord();
}

JMR_INS_HDL* NativeCall::OwningInstance() const {
  if (block_ == nullptr) return nullptr;
  switch (row_.block) {
    case BlockKind::kInstance: return Instance();
    case BlockKind::kSession: return Session()->instance;
    case BlockKind::kQuery:
    case BlockKind::kStatement: return Query()->instance;
    case BlockKind::kRowTable: return RowTable()->instance;
    case BlockKind::kLob: return Lob()->rowTable->instance;
    case BlockKind::kParameterRow: return ParameterRow()->instance;
  }
  return nullptr;
}

void NativeCall::MissingBlock() {
  // When the row has no missing-block text, the invalid-token text is thrown instead.
  Throw(row_.missingBlockClass,
        row_.missingBlockText != nullptr ? row_.missingBlockText : row_.invalidTokenText);
}

// By the row's kind, chooses the session and a further block (query, statement or row table) that
// the diagnostic names, plus the flag saying which. A parameter row names only its instance.
void NativeCall::Diagnose(MDS_FEEDBACK* fb, DiagReportMode mode, jobject* out) {
  JMR_INS_HDL* instance = OwningInstance();
  JMR_SES_HDL* session = nullptr;
  void* further = nullptr;
  uint32_t flags = extraDiagFlags_;
  switch (row_.block) {
    case BlockKind::kInstance:
      session = madeSession_;
      break;
    case BlockKind::kParameterRow:
      break;
    case BlockKind::kSession:
      session = Session();
      if (madeData_ != nullptr) {
        further = madeData_;
        flags |= madeStatement_ ? kDiagStatementBlock : kDiagQueryBlock;
      }
      break;
    case BlockKind::kQuery:
      session = Query()->session;
      further = block_;
      flags |= kDiagQueryBlock;
      break;
    case BlockKind::kStatement:
      session = Query()->session;
      further = block_;
      flags |= kDiagStatementBlock;
      break;
    case BlockKind::kRowTable:
      further = block_;
      flags |= kDiagRowTableBlock;
      break;
    case BlockKind::kLob:
      further = Lob()->rowTable;
      flags |= kDiagRowTableBlock;
      break;
  }
  // The instance block holds its MDSInstance weakly.
  LocalRef owner(dsc_, instance != nullptr ? LocalFromWeak(env_, instance->object) : nullptr);
  // DiagTarget gives the related object: diagObject_ when set, otherwise self_.
  Rctl_MdsDiag(env_, owner.get(), DiagTarget(), out, row_.classId, operation_, instance, session,
               further, fb, flags, mode);
}

// ChooseRaise weighs the code, the warning code and the row's switches. kNone is plain success. A
// warning builds an object-only diagnostic into warning_ for StoreDiag. Every other raise prints
// the report and stores the diagnostic first.
Outcome NativeCall::Finish(int32_t rc) {
  MDS_FEEDBACK* fb = Record();
  const Raise raise = ChooseRaise(
      rc, fb->WCode,
      {row_.stateCodes, row_.outOfMemoryOn800, row_.lobChannel, row_.warningLeavesDiag,
       row_.alwaysPlain});
  if (raise == Raise::kNone) return Outcome::kSuccess;
  if (raise == Raise::kWarningDiagnostic) {
    warningMade_ = true;
    Diagnose(fb, DiagReportMode::kObjectOnly, &warning_);
    return Outcome::kWarning;
  }
  jobject diag = nullptr;
  Diagnose(fb, DiagReportMode::kPrint, &diag);
  // The local reference is released when Finish returns; the field keeps the object.
  LocalRef diagRef(dsc_, diag);
  // Without a diagnostic because an exception is pending, mdsDiag is left
  // alone: that exception is the one Java sees.
  if (!env_->ExceptionCheck()) SetDiagField(diag);
  // For example, with notFoundCode 214 and rc 214 the diagnostic stays stored and nothing is
  // thrown. A notFoundCode of 0 turns this off.
  if (row_.notFoundCode != 0 && rc == row_.notFoundCode) return Outcome::kNotFound;
  RaiseBy(raise, fb);
  return Outcome::kRaised;
}

// The same as Finish's raise path, without the raise, so the native's own exception follows.
void NativeCall::StoreFailureDiag() {
  jobject diag = nullptr;
  Diagnose(Record(), DiagReportMode::kPrint, &diag);
  LocalRef diagRef(dsc_, diag);
  if (!env_->ExceptionCheck()) SetDiagField(diag);
}

void NativeCall::RaiseBy(jmr::Raise raise, MDS_FEEDBACK* fb) {
  switch (raise) {
    case Raise::kIllegalArgument: Rctl_ThrowIllegalArg(fb, fb->MdsTxt, fb->IntTxt); break;
    case Raise::kIllegalState: Rctl_ThrowIllegalState(fb, fb->MdsTxt, fb->IntTxt); break;
    case Raise::kOutOfMemory: Rctl_ThrowOutOfMemory(fb, fb->MdsTxt, fb->IntTxt); break;
    case Raise::kIOException: Rctl_ThrowIOException(fb, fb->MdsTxt, fb->IntTxt); break;
    case Raise::kMdsException: Rctl_ThrowMdsPlain(fb, fb->MdsTxt, fb->IntTxt); break;
    case Raise::kNone:
    case Raise::kWarningDiagnostic: break;
  }
}

bool NativeCall::SetDiagField(jobject value) {
  const jobject target = DiagTarget();
  // Returns true in every case. A row without diagClass or a call without a target skips the
  // store.
  if (row_.diagClass < 0 || target == nullptr) return true;
  // Every native that succeeds ends here, a fetch once a row: straight to
  // JNI with the field the bind resolved from the class table, as the
  // natives' own stores go (object_access.cpp), since the services' checks
  // of the environment and the signature cost as much again as the store.
  const SPI_JAVA_CLASS* cls = JavaSection().ClassList[row_.diagClass];
  env_->SetObjectField(target, cls->Fields[row_.diagField].FieldId, value);
  return true;
}

// The result is false only when a warning's diagnostic was asked for and an exception is pending.
// A null warning_ writes null, which clears an earlier diagnostic from mdsDiag.
bool NativeCall::StoreDiag() {
  // A warning's diagnostic that could not be made left its exception; a
  // native that succeeded without one has checked its own JNI calls.
  const bool stored = !(warningMade_ && env_->ExceptionCheck()) && SetDiagField(warning_);
  if (warning_ != nullptr) {
    // Dropped and nulled here so the destructor does not delete it again.
    dsc_->Slots.Spi_Jni_DeleteLocalRef(dsc_, warning_);
    warning_ = nullptr;
  }
  return stored;
}

bool NativeCall::Check(int32_t rc, const char* stepText) {
  // Codes below 2 pass. For example, rc MDS_RET_SPINTVMAXLEN throws the row's length text, or
  // stepText when the row has none.
  if (rc < 2) return true;
  switch (rc) {
    case MDS_RET_SPIJNIEXCP:
      break;  // the JVM's exception is pending and wins
    case MDS_RET_SPIJSECBAD:
      Throw(jcls::IllegalArgumentException, kJavaSecInvalid);
      break;
    case MDS_RET_SPINTVMAXLEN:
      Throw(jcls::IllegalArgumentException,
            row_.lengthText != nullptr ? row_.lengthText : stepText);
      break;
    default:
      Throw(jcls::IllegalArgumentException, stepText);
      break;
  }
  return false;
}

// Uses only the bound vector, because GuardNative calls it after the body's NativeCall is gone.
void ThrowCppException(JNIEnv*) noexcept {
  MDS_SPI_DSC* dsc = BoundVector();
  if (dsc != nullptr) dsc->Slots.Spi_Jni_Throw(dsc, jcls::OutOfMemoryError, kCppException, nullptr);
}

void NativeCall::OutOfMemory() { Throw(jcls::OutOfMemoryError, row_.fatalText); }

void NativeCall::Throw(int32_t cls, const char* text1, const char* text2) {
  // Without a bound vector nothing is thrown.
  if (dsc_ != nullptr) dsc_->Slots.Spi_Jni_Throw(dsc_, cls, text1, text2);
}

}  // namespace jmr
