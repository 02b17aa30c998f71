// The native template: how every store-bridge native resolves its token,
// enters its block, calls the store and ends (success, a warning's
// diagnostic, or a raise), and how it ends when a JNI service or a bridge
// allocation fails. A native is its row (NativeRow) and a few lines: it
// makes a NativeCall, enters with its token, runs its store call, and on
// success writes its result fields.
//
//   constexpr int32_t kFetchStates[] = {300, 301, 302, 319};
//   constexpr NativeRow kFetchQry = {.block = BlockKind::kQuery, ...};
//   NativeCall call(env, self, kFetchQry);
//   if (!call.Enter(token)) return nullptr;
//   JMR_QRY_DSC* q = call.Query();
//   if (call.Run([&](MDS_FEEDBACK* fb) { return q->store.query->fetch(...); }) ==
//       Outcome::kRaised) return nullptr;
//   ... result fields through call.Check(rc, "step text") ...
//   call.StoreDiag();
//
// The call leaves the busy words it entered when it goes out of scope, on
// every path. No C++ exception leaves it. One thread per call.
#pragma once

#include <jni.h>

#include <cstdint>
#include <span>

#include "jmr/class_table.h"
#include "jmr/mds_diag.h"
#include "jmr/raiser_choice.h"
#include "jmr/shared/block_gate.h"
#include "jmr/shared/bridge_blocks.h"
#include "spi/feedback.h"
#include "spi/mds_feedback.h"
#include "spi/spi_vector.h"

namespace jmr {

// The block a native's token leads to.
enum class BlockKind : uint8_t {
  kInstance,      // class 1, JMR_INS_HDL
  kSession,       // class 2, JMR_SES_HDL
  kQuery,         // class 3, JMR_QRY_DSC
  kStatement,     // class 4, JMR_STM_DSC
  kRowTable,      // class 5, JMR_RTBL_DSC
  kLob,           // class 6, JMR_LOB_DSC; the channel natives work in its row table
  kParameterRow,  // class 7, JMR_RPRM_DSC
};

// Which busy words a native enters.
enum class Busy : uint8_t {
  kNone,      // none: the store answers a second thread itself
  kBlock,     // the block that owns the record and work areas it uses
  kWithRow,   // and, for a query or statement that moves a row or a parameter
              // row (which works in its row table's areas), its row table
  kShared,    // the block, beside others that only read it (a session open
              // on its instance): its release waits for them all
};

constexpr char kInvalidToken[] = "JMR - Illogic Invalid Token";
constexpr char kBlockBusy[] = "JMR - Illogic Block in use by another thread";
// A release refused because a driver descriptor pins a row table or a
// parameter row that it would end (IllegalStateException).
constexpr char kBlockPinned[] = "JMR - Illogic Block held by a driver descriptor";
constexpr char kJavaSecInvalid[] = "JMR - JavaSec Invalid";
constexpr char kCppException[] = "JMR - Fatal Error; native ended by a C++ exception";

// A native's row: what its Part tells about it.
struct NativeRow {
  BlockKind block = BlockKind::kInstance;
  Busy busy = Busy::kBlock;
  // A token the pool refuses, or whose block is another kind's.
  const char* invalidTokenText = kInvalidToken;
  // The element holds no block, or a block the native needs is missing.
  const char* missingBlockText = nullptr;
  int32_t missingBlockClass = jcls::IllegalArgumentException;
  uint32_t area = 0;  // natives-area bit (jmr/bridge_state.h), 0 for none
  int32_t classId = 0;
  int32_t operation = 0;
  std::span<const int32_t> stateCodes = {};
  bool outOfMemoryOn800 = false;
  bool lobChannel = false;
  bool warningLeavesDiag = false;
  bool alwaysPlain = false;
  // A describe's "not found" (214, 235, ...): the diagnostic is made and
  // reported like any failure's, but nothing is raised (0: none).
  int32_t notFoundCode = 0;
  // The native keeps its record on its stack instead of its block's: the
  // administration natives run beside each other on one instance, and the
  // store itself answers a second request with 200.
  bool stackRecord = false;
  // Where the object the native ran for keeps its mdsDiag.
  int32_t diagClass = -1;
  int32_t diagField = -1;
  // Step texts of the JNI-service failures: 82 (too long), and the
  // OutOfMemoryError of a failed bridge allocation.
  const char* lengthText = nullptr;
  const char* fatalText = nullptr;
};

enum class Outcome : uint8_t {
  kSuccess,  // the store call succeeded; write the results, then StoreDiag()
  kWarning,  // succeeded with a warning that left a diagnostic; the same
  kRaised,   // failed: the diagnostic is in mdsDiag and the exception thrown
  kNotFound, // the row's not-found code: the diagnostic is in mdsDiag, nothing thrown
};

class NativeCall {
 public:
  NativeCall(JNIEnv* env, jobject self, const NativeRow& row);
  ~NativeCall();
  NativeCall(const NativeCall&) = delete;
  NativeCall& operator=(const NativeCall&) = delete;

  // Resolves the token for the row's class, checks the block's id word and
  // enters its busy words, then breaks into the debugger when the owning
  // instance asks for the row's area. False when the native ends here: the
  // invalid-token text, the missing-block text or the busy text is thrown.
  bool Enter(jint token);

  // Enter for a native that ends its block: other natives inside it do
  // not refuse it, it waits for them (bounded; EnterToEndByToken of
  // jmr/shared/block_gate.h) and keeps new ones out meanwhile; and a live
  // token without a block is no failure, it is only released (kEmpty,
  // nothing thrown).
  enum class Entered : uint8_t { kBlock, kEmpty, kRefused };
  Entered EnterToEnd(jint token);
  // The same for a native that ends a block it cannot do without (a
  // remove): a token without a block throws the missing-block text.
  bool EnterToRemove(jint token);

  // A block the native made itself and holds alone, before it has a token
  // (MDSInstance.initialize): its record and its diagnostic become the
  // call's.
  void Adopt(void* block) { block_ = block; }
  // The session block a session open made on its instance: its record
  // takes the store call's answer and the diagnostic names it.
  void UseSession(JMR_SES_HDL* session) { madeSession_ = session; }
  // The query or statement block an acquire made on its session: its
  // record takes the store call's answer and the diagnostic names it.
  void UseDataBlock(JMR_QRY_DSC* block, bool statement) {
    madeData_ = block;
    madeStatement_ = statement;
  }
  // The release routine freed the entered block: nothing is left to leave.
  void BlockReleased();

  // The entered block (null before Enter succeeded).
  void* block() const { return block_; }
  JMR_INS_HDL* Instance() const { return static_cast<JMR_INS_HDL*>(block_); }
  JMR_SES_HDL* Session() const { return static_cast<JMR_SES_HDL*>(block_); }
  JMR_QRY_DSC* Query() const { return static_cast<JMR_QRY_DSC*>(block_); }
  JMR_RTBL_DSC* RowTable() const { return static_cast<JMR_RTBL_DSC*>(block_); }
  JMR_LOB_DSC* Lob() const { return static_cast<JMR_LOB_DSC*>(block_); }
  JMR_RPRM_DSC* ParameterRow() const { return static_cast<JMR_RPRM_DSC*>(block_); }

  // The record the store call fills: the block's own (a LOB's is its row
  // table's).
  MDS_FEEDBACK* Record() const;
  // The instance block the entered block belongs to.
  JMR_INS_HDL* OwningInstance() const;

  // Throws the missing-block text; for a block the native needs and finds
  // missing after Enter (a query without its row table).
  void MissingBlock();

  // Changes what the diagnostic says, for a native whose operation or
  // column is known only now, or whose diagnostic belongs to another object
  // (a LOB channel's goes into its LOB object).
  void SetOperation(int32_t operation) { operation_ = operation; }
  void AddDiagFlags(uint32_t flags) { extraDiagFlags_ |= flags; }
  void SetDiagObject(jobject object) { diagObject_ = object; }

  // Calls `store` with the cleared record, then ends as the answer asks:
  // success, a warning's diagnostic kept for StoreDiag, or a raise (the
  // diagnostic stored in mdsDiag, the exception thrown).
  template <typename StoreCall>
  Outcome Run(StoreCall&& store) {
    MDS_FEEDBACK* fb = Record();
    spi::ClearFeedback(fb);
    return Finish(store(fb));
  }
  Outcome Finish(int32_t rc);
  // The diagnostic of a store call that failed, printed and stored into
  // mdsDiag as a raise leaves it, for a native that throws its own step's
  // exception instead: the store's answer stays readable.
  void StoreFailureDiag();

  // Stores the warning's diagnostic, or null, into mdsDiag: the last step
  // of a native that succeeded. False when a JNI service failed (thrown).
  bool StoreDiag();

  // A JNI service's answer in the native itself: true below 2; otherwise
  // the native ends (81 nothing more; 80 "JMR - JavaSec Invalid"; 82 the
  // row's length text; any other the step text), false.
  bool Check(int32_t rc, const char* stepText);

  // A bridge allocation failed: OutOfMemoryError with the row's fatal text.
  void OutOfMemory();

  // Throws `text1` and `text2` (joined without a blank) as exception class
  // `cls` of the table, unless an exception is pending.
  void Throw(int32_t cls, const char* text1, const char* text2 = nullptr);
  // The invalid-token text with the token service's text of `fb`.
  void ThrowInvalidToken(MDS_FEEDBACK* fb);

  JNIEnv* env() const { return env_; }
  MDS_SPI_DSC* dsc() const { return dsc_; }
  jobject self() const { return self_; }

 private:
  Entered EnterBlock(jint token, bool emptyIsFine, bool ending);
  void RaiseBy(jmr::Raise raise, MDS_FEEDBACK* fb);
  jobject DiagTarget() const { return diagObject_ != nullptr ? diagObject_ : self_; }
  bool SetDiagField(jobject value);
  void Diagnose(MDS_FEEDBACK* fb, DiagReportMode mode, jobject* out);

  JNIEnv* env_;
  jobject self_;
  const NativeRow& row_;
  MDS_SPI_DSC* dsc_;
  // The call's own record (see LocalRecord): only its head is set until a
  // path reads it.
  MDS_FEEDBACK* LocalRecord() const;
  mutable MDS_FEEDBACK local_;
  mutable bool localWhole_ = false;
  void* block_ = nullptr;
  JMR_SES_HDL* madeSession_ = nullptr;
  JMR_QRY_DSC* madeData_ = nullptr;
  bool madeStatement_ = false;
  BusyWords entered_;
  int32_t operation_;
  uint32_t extraDiagFlags_ = 0;
  jobject diagObject_ = nullptr;
  jobject warning_ = nullptr;  // local reference of a warning's diagnostic
  bool warningMade_ = false;   // a warning's diagnostic was asked for
};

// Throws OutOfMemoryError kCppException, unless an exception is pending.
void ThrowCppException(JNIEnv* env) noexcept;

// Runs a native's body so that no C++ exception leaves it for the JVM: one
// that does (an allocation failed inside the bridge) ends the native with
// OutOfMemoryError kCppException and `nullResult`. The body's NativeCall
// has left its busy words by then.
template <typename Result, typename Body>
Result GuardNative(JNIEnv* env, Result nullResult, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    ThrowCppException(env);
    return nullResult;
  }
}
template <typename Body>
void GuardNative(JNIEnv* env, Body&& body) noexcept {
  try {
    body();
  } catch (...) {
    ThrowCppException(env);
  }
}

}  // namespace jmr
