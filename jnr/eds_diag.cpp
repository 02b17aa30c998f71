/*
 * Builds one EDSDiagnostic Java object from an EDS_DIAG_REC. The object is constructed with
 * `owner` as the constructor argument. Then the fixed fields are set: related, jnrId, options,
 * validity, ordinal and create time. After those come the optional fields whose bits the record's
 * validity mask carries, in a fixed order. Every setter goes through Filler, which turns an SPI
 * answer into success or a raised exception naming the step, and the chain stops at the first
 * failure. The object is handed to the caller only when every step succeeded.
 */
#include "jnr/eds_diag.h"

#include <ctime>

#include "jmr/shared/local_ref.h"
#include "jnr/bridge_state.h"
#include "jnr/class_table.h"
#include "jnr/nds_diag.h"
#include "spi/return_codes.h"

namespace jnr {
namespace {

namespace f = jfld::EDSDiagnostic;
constexpr int32_t c = jcls::EDSDiagnostic;

// Pairs the services vector with the new object, so that each field of class `c` is set in one
// call that also reports failure.
struct Filler {
  MDS_SPI_DSC* dsc;
  jobject obj;

  // False, with the step's exception thrown (or one pending), when `rc`
  // says the step failed.
  bool Ok(int32_t rc, const char* step) const {
    // Answers 0 and 1 both count as success, so a warning from a setter does not stop the fill.
    if (rc < 2) return true;
    // MDS_RET_SPIJNIEXCP means a Java exception is already pending, so nothing more is thrown. A
    // bad security section is reported with kJavaSecInvalid instead of the step text.
    if (rc != MDS_RET_SPIJNIEXCP) {
      dsc->Slots.Spi_Jni_Throw(dsc, jcls::IllegalArgumentException,
                               rc == MDS_RET_SPIJSECBAD ? kJavaSecInvalid : step, nullptr);
    }
    return false;
  }
  bool Int(int32_t value, int32_t field, const char* step) const {
    return Ok(dsc->Slots.Spi_Jni_SetIntField(dsc, value, obj, c, field), step);
  }
  bool Short(int16_t value, int32_t field, const char* step) const {
    return Ok(dsc->Slots.Spi_Jni_SetShortField(dsc, value, obj, c, field), step);
  }
  // A String of the record's bytes in the platform character set.
  bool Bytes(const char* bytes, int32_t length, int32_t field, const char* step) const {
    // A null pointer or a negative length yields an empty string of length 0. For example, MsgLen
    // -1 gives "" rather than a read of -1 bytes.
    if (bytes == nullptr || length < 0) length = 0;
    return Ok(dsc->Slots.Spi_Jni_NewStringBytes(dsc, nullptr, obj, bytes != nullptr ? bytes : "",
                                                c, field, length),
              step);
  }
};

}  // namespace

int32_t Rctl_EdsDiag(JNIEnv* env, jobject related, int32_t jnrId, const EDS_DIAG_REC* rec,
                     jobject owner, jobject* diag) {
  *diag = nullptr;
  MDS_SPI_DSC* dsc = BoundVector();
  if (env == nullptr || dsc == nullptr || rec == nullptr) return MDS_RET_SPIJNIEXCP;
  // With an exception pending, no further JNI work is attempted.
  if (env->ExceptionCheck()) return MDS_RET_SPIJNIEXCP;
  // Reserves local-reference room before the object and the ancErr array are made.
  if (dsc->Slots.Spi_Jni_EnsureLocalCapacity(dsc, 4) < 0) return MDS_RET_SPIJNIEXCP;
  const SPI_JAVA_CLASS* cls = JavaSection().ClassList[c];
  const jmethodID ctor = cls->Methods[jmth::EDSDiagnostic::init].MethodId;
  // A class or constructor the class table never resolved stops the build before NewObject.
  if (cls->ClassRef == nullptr || ctor == nullptr) return MDS_RET_SPIJNIEXCP;
  jmr::LocalRef obj(dsc, env->NewObject(cls->ClassRef, ctor, owner));
  if (obj.get() == nullptr || env->ExceptionCheck()) return MDS_RET_SPIJNIEXCP;

  const Filler fill{dsc, obj.get()};
  const EDS_DIAG_REC& r = *rec;
  const uint32_t v = r.Validity;
  // The fixed fields, in order; `&&` skips the rest once one setter fails.
  bool ok = fill.Ok(dsc->Slots.Spi_Jni_SetObjectField(dsc, related, obj.get(), c, f::related),
                    "JNR - EDRD related") &&
            fill.Int(jnrId, f::jnrId, "JNR - EDRD - jnrId") &&
            fill.Int(r.Options, f::options, "JNR - EDRD - options") &&
            fill.Int(static_cast<int32_t>(v), f::validity, "JNR - EDRD - validity") &&
            fill.Int(r.Ordinal, f::diagOrd, "JNR - EDRD - diagOrd");
  if (ok) {
    // CreateTime is taken as a time_t and broken down in UTC. The formatted text is 19 characters,
    // so it fits `text` with its terminator.
    const std::time_t when = static_cast<std::time_t>(r.CreateTime);
    std::tm tm{};
    char text[32];
    // A time that cannot be converted leaves the field unset.
    if (gmtime_r(&when, &tm) != nullptr &&
        std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &tm) > 0) {
      ok = fill.Ok(dsc->Slots.Spi_Jni_NewStringUtf(dsc, nullptr, obj.get(), text, c, f::createTime),
                   "JNR - EDRD createTime");
    }
  }
  // Each optional field is written only when its validity bit is set; the others keep the
  // constructor's values.
  if (ok && (v & EDS_DIAG_NTVERR) != 0) ok = fill.Int(r.NtvErr, f::ntvErr, "JNR - EDRD - ntvErr");
  if (ok && (v & EDS_DIAG_OPSERR) != 0) ok = fill.Int(r.OpsErr, f::opsErr, "JNR - EDRD - opsErr");
  if (ok && (v & EDS_DIAG_ANCERR) != 0) {
    // ancErr is always six ints, copied straight from r.AncErr.
    jmr::LocalRef array(dsc, env->NewIntArray(6));
    if (array.get() == nullptr || env->ExceptionCheck()) return MDS_RET_SPIJNIEXCP;
    env->SetIntArrayRegion(static_cast<jintArray>(array.get()), 0, 6, r.AncErr);
    // SetIntArrayRegion reports a bad copy only through a pending exception, so that is checked
    // before the field is stored.
    ok = !env->ExceptionCheck() &&
         fill.Ok(dsc->Slots.Spi_Jni_SetObjectField(dsc, array.get(), obj.get(), c, f::ancErr),
                 "JNR - EDRD - ancErr[6]");
  }
  if (ok && (v & EDS_DIAG_PRSLINE) != 0) ok = fill.Int(r.PrsLine, f::prsLine, "JNR - EDRD - prsLine");
  if (ok && (v & EDS_DIAG_ROWNUM) != 0) ok = fill.Int(r.RowNum, f::rowNum, "JNR - EDRD - rowNum");
  if (ok && (v & EDS_DIAG_COLNUM) != 0) ok = fill.Short(r.ColNum, f::colNum, "JNR - EDRD colNum");
  if (ok && (v & EDS_DIAG_SQLSTATE) != 0) {
    // SqlState is read as exactly five bytes, so it does not depend on a terminator.
    ok = fill.Bytes(r.SqlState, 5, f::sqlState, "JNR - EDRD sqlState");
  }
  if (ok && (v & EDS_DIAG_MSG) != 0) ok = fill.Bytes(r.pMsgText, r.MsgLen, f::msgText, "JNR - EDRD msgText");
  if (ok && (v & EDS_DIAG_SUP) != 0) ok = fill.Bytes(r.pSupText, r.SupLen, f::supText, "JNR - EDRD supText");
  if (ok && (v & EDS_DIAG_API) != 0) ok = fill.Bytes(r.pApiName, r.ApiLen, f::apiName, "JNR - EDRD apiName");
  if (ok && (v & EDS_DIAG_PRC) != 0) ok = fill.Bytes(r.pPrcName, r.PrcLen, f::prcName, "JNR - EDRD prcName");
  if (ok && (v & EDS_DIAG_REQSIZE) != 0) ok = fill.Short(r.ReqSize, f::reqSize, "JNR - EDRD reqSize");
  if (ok && (v & EDS_DIAG_ACTSIZE) != 0) ok = fill.Short(r.ActSize, f::actSize, "JNR - EDRD actSize");
  // A failed step returns 81 with *diag still null.
  if (!ok) return MDS_RET_SPIJNIEXCP;
  *diag = obj.release();
  return MDS_RET_OK;
}

}  // namespace jnr
