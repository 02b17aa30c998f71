// The one code path every native of the adaptor runs: the native gives its
// row and its driver call, the template does the rest.
//
//   resolve the token (its class, this build's id word and kind) and enter
//   the block's busy word; refusals throw the native's own texts and touch
//   nothing; break into the debugger when the native's KJNR bit is set in
//   its attachment; call the driver with the block's own record; on 0 or 1
//   clear the object's ndsDiag and copy the counts; on 2 or more build the
//   NDSDiagnostic and the report, store them, and raise as ChooseNdsRaise
//   says. The busy word is left on every path, and no C++ exception leaves
//   the template (a native that catches one answers as a failed call).
//
// Blocks are made and freed only through CreateBlock and ReleaseBlock.
// Any thread with a JNI environment.
#pragma once

#include <jni.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "jnr/blocks.h"
#include "jnr/raise_choice.h"

namespace jnr {

constexpr char kBlockBusy[] = "JNR - Illogic Block in use by another thread";

// What a native's row says.
struct NativeRow {
  int32_t tokClass;              // SPI_TOKCLS_NATT to _NSTM
  const char* illogicText;       // the token service refused the token (+ its MdsTxt)
  const char* invalidText;       // no block, or not one of this build's
  uint32_t debugOption;          // KJNR bit; 0 when the native has none
  int32_t jnrId;
  int32_t ndsOper;
  std::span<const int32_t> stateCodes;
  bool outOfMemoryOn800 = false;
  int32_t objectClass;           // class of the block's Java object
  int32_t ndsDiagField;          // its ndsDiag field
  int32_t cntEDiagField = -1;    // its cntEDiag field, or -1
};

// What the template hands the native's driver call.
struct NativeCall {
  void* block;
  JNR_ATT_HDL* attachment;
  JNR_CON_HDL* connection;       // null for attachment blocks
  NDS_FEEDBACK* fb;              // the block's own record
};

// What the driver call answers, besides its return code.
struct DriverAnswer {
  int32_t rc;
  NDS_TOKEN driverToken = 0;     // the failing descriptor, for the report
  void* textOrTable = nullptr;   // for Rctl_NdsDiag
  uint32_t reportFlags = 0;
  // An answer of 1 gets its diagnostic object and report too (a fetch's
  // warning other than end of data), without an exception.
  bool reportWarning = false;
  // The native refused the call itself and has raised: nothing more is
  // written or raised.
  bool refused = false;
};

// Runs the native's driver call on the block of `token`. `onSuccess` runs
// after a call answering 0 or 1 (the counts and fields the native names).
// True when the call succeeded; false when an exception is pending (or the
// JVM could not be given one).
bool RunNative(JNIEnv* env, const NativeRow& row, SPI_TOKEN token,
               const std::function<DriverAnswer(const NativeCall&)>& call,
               const std::function<void(const NativeCall&)>& onSuccess = {}) noexcept;

// The creating pattern: a zeroed block of `size` bytes with `idWord`, this
// build's kind, `owner` and the id word of its NDS_FEEDBACK at `fbOffset`;
// the global reference of `object` and a token of `tokClass` whose element
// holds the block. Null when any step failed: OutOfMemoryError with
// `fatalText` for the allocation; for the token, record code 30 worded by
// the attachment's message builder (when there is one) and NDSException
// with the token service's MDSException as cause; for the reference (a
// null object too) nothing thrown. What was made is freed again.
void* CreateBlock(JNIEnv* env, std::size_t size, FMTID idWord, int32_t tokClass, void* owner,
                  jobject object, std::size_t fbOffset, const char* fatalText,
                  NDS_ATT_HDL* attHdl) noexcept;
// Its two halves, for a block whose token comes last (the attachment's,
// which needs the driver's attachment to word a missing token): the block
// without a token, and the token given to it (false, with the exception
// raised as above, when none is had; the caller ends the block).
void* MakeBlock(JNIEnv* env, std::size_t size, FMTID idWord, void* owner, jobject object,
                std::size_t fbOffset, const char* fatalText) noexcept;
bool GiveToken(void* block, int32_t tokClass, NDS_FEEDBACK* fb, NDS_ATT_HDL* attHdl) noexcept;

// The freeing pattern: the token released (a failed release throws
// IllegalArgumentException "JNR - Illogic Invalid Token" with the service's
// text, and the block stays), the global references deleted, the id word
// cleared and the block freed. `held`: the caller is inside the block.
bool ReleaseBlock(void* block, int32_t tokClass, std::span<jobject> globalRefs,
                  bool held) noexcept;

// A global reference counted with the blocks' own (deleted by ReleaseBlock
// or DropGlobalRef); null for a null object or when none can be made.
jobject NewCountedGlobalRef(jobject object) noexcept;
void DropGlobalRef(jobject* ref) noexcept;

// Raises for a driver code of 2 or more as ChooseNdsRaise says, with the
// record's NdsTxt and IntTxt.
void RaiseNds(int32_t rc, const NdsRaiseRule& rule, NDS_FEEDBACK* fb) noexcept;

// Blocks and global references the bridge holds now (tests).
int64_t LiveBridgeBlocks() noexcept;
int64_t LiveBridgeGlobalRefs() noexcept;

}  // namespace jnr
