#include "jmr/lob_channel_natives.h"

#include <cstdint>

#include "jmr/class_table.h"
#include "jmr/diag_names.h"
#include "jmr/native_template.h"
#include "jmr/object_access.h"
#include "mds/data/mds_stbl_lobl.h"
#include "mds/rowtable/lob_slot.h"
#include "spi/return_codes.h"

namespace jmr {
namespace {

enum class Action : uint8_t {
  kRead,        // read the next piece
  kRewind,      // read resetLob: back to the first piece
  kWrite,       // write a piece
  kFinish,      // setLob: end the written LOB and make it the column's value
  kResetWrite,  // write resetLob: start a new LOB
  kPurge,       // purgeLob: discard what was written
};

// What tells the twelve natives apart.
struct Channel {
  bool clob;
  Action action;
  NativeRow row;
  const char* lengthText;    // writeLob's refusal of a piece length
  const char* selectorText;  // a selector other than 1 on a read-only query's LOB
  int32_t channelClass;      // the class the native is registered on
  int32_t bufferField;       // its rBuf or wBuf
};

constexpr int32_t kStates[] = {300, 301, 302, 309};

constexpr NativeRow ChannelRow(bool clob, int32_t operation, const char* missing) {
  return {.block = BlockKind::kLob, .busy = Busy::kBlock, .missingBlockText = missing,
          .classId = clob ? kJmrClob : kJmrBlob, .operation = operation, .stateCodes = kStates,
          .lobChannel = true, .diagClass = clob ? jcls::MDSClob : jcls::MDSBlob,
          .diagField = clob ? jfld::MDSClob::mdsDiag : jfld::MDSBlob::mdsDiag};
}

// Operation ids of the diagnostics.
constexpr int32_t kBlobCtl = 60, kBlobRead = 61, kBlobWrite = 62;
constexpr int32_t kClobCtl = 63, kClobRead = 64, kClobWrite = 65;

constexpr char kBlrd[] = "BLRD NtvDsc is NULL";
constexpr char kBlwr[] = "BLWR NtvDsc is NULL";
constexpr char kClrd[] = "CLRD NtvDsc is NULL";
constexpr char kClwr[] = "CLWR NtvDsc is NULL";

constexpr Channel BlobRead(Action action, int32_t operation) {
  return {false, action, ChannelRow(false, operation, kBlrd), nullptr, "JMR - BLRD selChl invalid",
          jcls::MDSBlobReadChnl, jfld::MDSBlobReadChnl::rBuf};
}
constexpr Channel BlobWrite(Action action, int32_t operation) {
  return {false, action, ChannelRow(false, operation, kBlwr), "JMR - BLWR length invalid",
          "JMR - BLWR selChl invalid", jcls::MDSBlobWriteChnl, jfld::MDSBlobWriteChnl::wBuf};
}
constexpr Channel ClobRead(Action action, int32_t operation) {
  return {true, action, ChannelRow(true, operation, kClrd), nullptr, "JMR - CLRD selChl invalid",
          jcls::MDSClobReadChnl, jfld::MDSClobReadChnl::rBuf};
}
constexpr Channel ClobWrite(Action action, int32_t operation) {
  return {true, action, ChannelRow(true, operation, kClwr), "JMR - CLWR length invalid",
          "JMR - CLWR selChl invalid", jcls::MDSClobWriteChnl, jfld::MDSClobWriteChnl::wBuf};
}

constexpr Channel kBlobReadLob = BlobRead(Action::kRead, kBlobRead);
constexpr Channel kBlobReadReset = BlobRead(Action::kRewind, kBlobCtl);
constexpr Channel kBlobWriteLob = BlobWrite(Action::kWrite, kBlobWrite);
constexpr Channel kBlobWriteSet = BlobWrite(Action::kFinish, kBlobCtl);
constexpr Channel kBlobWriteReset = BlobWrite(Action::kResetWrite, kBlobCtl);
constexpr Channel kBlobWritePurge = BlobWrite(Action::kPurge, kBlobCtl);
constexpr Channel kClobReadLob = ClobRead(Action::kRead, kClobRead);
constexpr Channel kClobReadReset = ClobRead(Action::kRewind, kClobCtl);
constexpr Channel kClobWriteLob = ClobWrite(Action::kWrite, kClobWrite);
constexpr Channel kClobWriteSet = ClobWrite(Action::kFinish, kClobCtl);
constexpr Channel kClobWriteReset = ClobWrite(Action::kResetWrite, kClobCtl);
constexpr Channel kClobWritePurge = ClobWrite(Action::kPurge, kClobCtl);

constexpr char kCharLengthInvalid[] = "JMR - CLWR charLength invalid";
constexpr char kCharLengthJavaSec[] = "JMR - CLWR JavaSec Invalid";

// Whether the channel still has its buffer: a release of the row table
// takes it away, so that a channel kept past its row table is refused
// here instead of moving bytes of the freed buffer.
bool HasBuffer(JNIEnv* env, jobject self, const Channel& ch) {
  const jobject buffer =
      env->GetObjectField(self, ObjectAccess::FieldOf(ch.channelClass, ch.bufferField));
  if (buffer == nullptr) return false;
  env->DeleteLocalRef(buffer);
  return true;
}

// Whether `lob` is the object the token's block was made for: a token
// handed in with another LOB object (of the other class too) would move
// that object's column and write its lengths into this one.
bool IsTokensObject(JNIEnv* env, jobject lob, const JMR_LOB_DSC* block) {
  return block->object != nullptr && env->IsSameObject(lob, block->object);
}

// setLob of a character LOB: the Java character count into the list.
bool TakeCharLength(NativeCall& call, jobject lob, bool readList, MDS_STBL_LOBL* list) {
  jint chars = 0;
  const int32_t field = readList ? jfld::MDSClob::charLength : jfld::MDSClob::updCharLength;
  const int32_t rc =
      call.dsc()->Slots.Spi_Jni_GetIntField(call.dsc(), &chars, lob, jcls::MDSClob, field);
  if (rc < 2) {
    list->charLength = static_cast<uint32_t>(chars);
    return true;
  }
  if (rc != MDS_RET_SPIJNIEXCP) {
    call.Throw(jcls::IllegalArgumentException, kCharLengthInvalid,
               rc == MDS_RET_SPIJSECBAD ? kCharLengthJavaSec : nullptr);
  }
  return false;
}

// setLob's success: the list's token into the column's slot, the length
// into length (read list) or updLength, and the column's second-list flag.
bool Finished(NativeCall& call, const Channel& ch, jobject lob, bool readList,
              JMR_LOB_DSC* block, MDS_STBL_LOBL* list) {
  MDS_RRS_COL* column = block->column;
  mds::rowtable::PutLobSlot(column->value, list->token);
  if (readList) {
    column->options &= ~MDS_COLOPT_LOB_SECOND;
  } else {
    column->options |= MDS_COLOPT_LOB_SECOND;
  }
  const int32_t cls = ch.clob ? jcls::MDSClob : jcls::MDSBlob;
  const int32_t field = ch.clob ? (readList ? jfld::MDSClob::length : jfld::MDSClob::updLength)
                                : (readList ? jfld::MDSBlob::length : jfld::MDSBlob::updLength);
  ObjectAccess a(call);
  return a.PutLong(lob, cls, field, static_cast<int64_t>(list->length), kJavaSecInvalid);
}

// The one channel native: `length` is writeLob's piece length. Returns
// readLob's piece length (-1 at the end or on failure), writeLob's length
// (0 on failure), 0 for the others.
jint RunChannel(JNIEnv* env, jobject self, const Channel& ch, jobject lob, jint token,
                jint length, jint selector) {
  const jint failed = ch.action == Action::kRead ? -1 : 0;
  NativeCall call(env, self, ch.row);
  if (!call.Enter(token)) return failed;
  if (lob == nullptr) {
    call.Throw(jcls::IllegalArgumentException, kJavaSecInvalid);
    return failed;
  }
  JMR_LOB_DSC* block = call.Lob();
  if (!IsTokensObject(env, lob, block)) {
    call.Throw(jcls::IllegalArgumentException, kInvalidToken);
    return failed;
  }
  if (!HasBuffer(env, self, ch)) {
    call.MissingBlock();
    return failed;
  }
  call.SetDiagObject(lob);
  const bool readList = selector == 1;
  MDS_STBL_LOBL* list = readList ? block->lobRead : block->lobUpd;
  if (list == nullptr || block->column == nullptr) {
    call.Throw(jcls::IllegalArgumentException, ch.selectorText);
    return failed;
  }

  Outcome outcome = Outcome::kSuccess;
  int32_t answer = 0;
  switch (ch.action) {
    case Action::kRead:
      outcome = call.Run([&](MDS_FEEDBACK* r) { return answer = list->read(list, r, 0); });
      break;
    case Action::kWrite:
      if (length < 0 || length > MDS_LOB_SEGMENT) {
        call.Throw(jcls::IllegalArgumentException, ch.lengthText);
        return failed;
      }
      list->exchangeLength = static_cast<uint16_t>(length);
      outcome = call.Run([&](MDS_FEEDBACK* r) { return list->write(list, r, 0); });
      break;
    case Action::kFinish:
      if (ch.clob && !TakeCharLength(call, lob, readList, list)) return failed;
      outcome = call.Run([&](MDS_FEEDBACK* r) { return list->control(list, MDS_LOB_FINISH, r, 0); });
      break;
    case Action::kRewind:
      outcome = call.Run([&](MDS_FEEDBACK* r) { return list->control(list, MDS_LOB_REWIND, r, 0); });
      break;
    case Action::kResetWrite:
      outcome = call.Run([&](MDS_FEEDBACK* r) { return list->control(list, MDS_LOB_RESET, r, 0); });
      break;
    case Action::kPurge:
      outcome = call.Run([&](MDS_FEEDBACK* r) { return list->control(list, MDS_LOB_PURGE, r, 0); });
      break;
  }
  if (outcome == Outcome::kRaised) return failed;

  jint result = 0;
  switch (ch.action) {
    case Action::kRead:
      result = answer == MDS_RET_WARN && call.Record()->WCode == MDS_RET_WARN_EOD
                   ? -1
                   : static_cast<jint>(list->exchangeLength);
      break;
    case Action::kWrite:
      result = length;
      break;
    case Action::kFinish:
      if (!Finished(call, ch, lob, readList, block, list)) return failed;
      break;
    case Action::kRewind:
    case Action::kResetWrite:
    case Action::kPurge:
      block->column->options &= ~MDS_COLOPT_LOB_SECOND;
      break;
  }
  if (!call.StoreDiag()) return failed;
  return result;
}

}  // namespace

#define JMR_LOB_PIECE(Name, Row)                                                           \
  jint JNICALL Name(JNIEnv* env, jobject self, jobject lob, jint token, jint selector) {   \
    return GuardNative(env, jint{-1},                                                      \
                       [&] { return RunChannel(env, self, Row, lob, token, 0, selector); }); \
  }
#define JMR_LOB_WRITE(Name, Row)                                                           \
  jint JNICALL Name(JNIEnv* env, jobject self, jobject lob, jint token, jint length,       \
                    jint selector) {                                                       \
    return GuardNative(env, jint{0}, [&] {                                                 \
      return RunChannel(env, self, Row, lob, token, length, selector);                     \
    });                                                                                    \
  }
#define JMR_LOB_CONTROL(Name, Row)                                                         \
  void JNICALL Name(JNIEnv* env, jobject self, jobject lob, jint token, jint selector) {   \
    GuardNative(env, [&] { RunChannel(env, self, Row, lob, token, 0, selector); });        \
  }

JMR_LOB_PIECE(BlobReadLob, kBlobReadLob)
JMR_LOB_CONTROL(BlobReadReset, kBlobReadReset)
JMR_LOB_WRITE(BlobWriteLob, kBlobWriteLob)
JMR_LOB_CONTROL(BlobWriteSet, kBlobWriteSet)
JMR_LOB_CONTROL(BlobWriteReset, kBlobWriteReset)
JMR_LOB_CONTROL(BlobWritePurge, kBlobWritePurge)
JMR_LOB_PIECE(ClobReadLob, kClobReadLob)
JMR_LOB_CONTROL(ClobReadReset, kClobReadReset)
JMR_LOB_WRITE(ClobWriteLob, kClobWriteLob)
JMR_LOB_CONTROL(ClobWriteSet, kClobWriteSet)
JMR_LOB_CONTROL(ClobWriteReset, kClobWriteReset)
JMR_LOB_CONTROL(ClobWritePurge, kClobWritePurge)

}  // namespace jmr
