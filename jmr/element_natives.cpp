#include "jmr/element_natives.h"

#include "jmr/diag_names.h"
#include "jmr/native_template.h"
#include "jmr/value_access.h"
#include "spi/row_table.h"

namespace jmr {
namespace {

constexpr char kIndexRange[] = "JMR - Element index outside the parameter row";

constexpr ValueHome kParameterRowHome = {
    .cvtMode = 4,
    .elementClass = jcls::MDSRParm_MDSPEle,
    .optionsField = jfld::MDSRParm_MDSPEle::options,
    .optionsPutText = "JMR - PELE options Put",
    .bigDecOptionsText = "JMR - PELE MDSVCol Options invalid",
    .bigDecLengthText = "JMR - JAVA RPRM BigDec string Length",
    .bigIntOptionsText = "JMR - PELE Options invalid",
    .bigIntLengthText = "JMR - JAVA BigInt string Length",
    .nationalCharSetByIcu = false,
    .textFailureDiagnostic = false,
    .diagFlags = 0x10000000,
    .digitsPastTextZeroed = true,
};

constexpr NativeRow kElementRow = {.block = BlockKind::kParameterRow,
                                   .busy = Busy::kWithRow,
                                   .missingBlockText = "PELE NtvDsc is NULL",
                                   .classId = kJmrParameterRow,
                                   .outOfMemoryOn800 = true,
                                   .warningLeavesDiag = true,
                                   .diagClass = jcls::MDSRParm,
                                   .diagField = jfld::MDSRParm::mdsDiag};

// The parameter row's element `index` as an accessor's site; false when
// the native ends (thrown): no definition or row table, or an index
// outside the element array.
bool SiteOf(NativeCall& call, jshort index, ValueSite* site) {
  JMR_RPRM_DSC* p = call.ParameterRow();
  MDS_RRS_PARM* d = p->definition;
  if (d == nullptr || p->rowTable == nullptr) {
    call.MissingBlock();
    return false;
  }
  if (index < 0 || index >= d->peleCnt) {
    call.Throw(jcls::IllegalArgumentException, kIndexRange);
    return false;
  }
  *site = {.home = &kParameterRowHome,
           .column = &d->peleSet[index],
           .index = index,
           .cvtOwner = d,
           .drvFlags = d->flags,
           .charSet = d->pCharSet,
           .converterSlot = &d->pCvt,
           .dataSource = d->pMdsVector,
           .rowTable = p->rowTable};
  return true;
}

// Enters the parameter row and its row table and finds the element: the
// shape of every accessor.
template <typename Result, typename Body>
Result Access(JNIEnv* env, jobject self, jint token, jshort index, Body&& body) {
  return GuardNative(env, Result{}, [&]() -> Result {
    NativeCall call(env, self, kElementRow);
    if (!call.Enter(token)) return Result{};
    ValueSite site;
    if (!SiteOf(call, index, &site)) return Result{};
    return body(call, site);
  });
}

struct NoResult {};

void DateTime(JNIEnv* env, jobject self, jint token, jshort element, jintArray values,
              DateTimeKind kind, bool replace) {
  Access<NoResult>(env, self, token, element, [&](NativeCall& call, ValueSite& site) {
    if (replace) {
      ReplaceDateTime(call, site, kind, values);
    } else {
      ReturnDateTime(call, site, kind, values);
    }
    return NoResult{};
  });
}

}  // namespace

// The flag word of a definition and of a row table keep national values in
// the owner's character set under the same bit.
static_assert(MDS_RRS_PARM_NATIONAL_CS == MDS_RRS_DRV_NATIONAL_CS);

jbyteArray JNICALL RprmReturnByteArray(JNIEnv* env, jobject self, jint token, jshort element) {
  return Access<jbyteArray>(env, self, token, element, [&](NativeCall& call, ValueSite& site) {
    return ReturnByteArray(call, site);
  });
}

void JNICALL RprmReplaceByteArray(JNIEnv* env, jobject self, jint token, jshort element,
                                  jbyteArray bytes) {
  Access<NoResult>(env, self, token, element, [&](NativeCall& call, ValueSite& site) {
    ReplaceByteArray(call, site, bytes);
    return NoResult{};
  });
}

jstring JNICALL RprmReturnString(JNIEnv* env, jobject self, jint token, jshort element) {
  return Access<jstring>(env, self, token, element, [&](NativeCall& call, ValueSite& site) {
    return ReturnString(call, site);
  });
}

void JNICALL RprmReplaceString(JNIEnv* env, jobject self, jint token, jshort element,
                               jstring text) {
  Access<NoResult>(env, self, token, element, [&](NativeCall& call, ValueSite& site) {
    ReplaceString(call, site, text);
    return NoResult{};
  });
}

jbyteArray JNICALL RprmReturnBigDec(JNIEnv* env, jobject self, jint token, jobject pele,
                                    jshort element) {
  return Access<jbyteArray>(env, self, token, element, [&](NativeCall& call, ValueSite& site) {
    return ReturnBigDec(call, site, pele);
  });
}

void JNICALL RprmReplaceBigDec(JNIEnv* env, jobject self, jint token, jobject pele,
                               jshort element, jint precision, jint scale, jstring digits) {
  Access<NoResult>(env, self, token, element, [&](NativeCall& call, ValueSite& site) {
    ReplaceBigDec(call, site, pele, precision, scale, digits);
    return NoResult{};
  });
}

jbyteArray JNICALL RprmReturnBigInt(JNIEnv* env, jobject self, jint token, jobject pele,
                                    jshort element) {
  return Access<jbyteArray>(env, self, token, element, [&](NativeCall& call, ValueSite& site) {
    return ReturnBigInt(call, site, pele);
  });
}

void JNICALL RprmReplaceBigInt(JNIEnv* env, jobject self, jint token, jobject pele,
                               jshort element, jint precision, jstring digits) {
  Access<NoResult>(env, self, token, element, [&](NativeCall& call, ValueSite& site) {
    ReplaceBigInt(call, site, pele, precision, digits);
    return NoResult{};
  });
}

void JNICALL RprmReturnIntvlYY(JNIEnv* env, jobject self, jint token, jshort element,
                               jintArray values) {
  DateTime(env, self, token, element, values, DateTimeKind::kYearMonth, false);
}
void JNICALL RprmReplaceIntvlYY(JNIEnv* env, jobject self, jint token, jshort element,
                                jintArray values) {
  DateTime(env, self, token, element, values, DateTimeKind::kYearMonth, true);
}
void JNICALL RprmReturnIntvlDD(JNIEnv* env, jobject self, jint token, jshort element,
                               jintArray values) {
  DateTime(env, self, token, element, values, DateTimeKind::kDayTime, false);
}
void JNICALL RprmReplaceIntvlDD(JNIEnv* env, jobject self, jint token, jshort element,
                                jintArray values) {
  DateTime(env, self, token, element, values, DateTimeKind::kDayTime, true);
}
void JNICALL RprmReturnSqlDate(JNIEnv* env, jobject self, jint token, jshort element,
                               jintArray values) {
  DateTime(env, self, token, element, values, DateTimeKind::kDate, false);
}
void JNICALL RprmReplaceSqlDate(JNIEnv* env, jobject self, jint token, jshort element,
                                jintArray values) {
  DateTime(env, self, token, element, values, DateTimeKind::kDate, true);
}
void JNICALL RprmReturnSqlTime(JNIEnv* env, jobject self, jint token, jshort element,
                               jintArray values) {
  DateTime(env, self, token, element, values, DateTimeKind::kTime, false);
}
void JNICALL RprmReplaceSqlTime(JNIEnv* env, jobject self, jint token, jshort element,
                                jintArray values) {
  DateTime(env, self, token, element, values, DateTimeKind::kTime, true);
}
void JNICALL RprmReturnSqlTimestamp(JNIEnv* env, jobject self, jint token, jshort element,
                                    jintArray values) {
  DateTime(env, self, token, element, values, DateTimeKind::kTimestamp, false);
}
void JNICALL RprmReplaceSqlTimestamp(JNIEnv* env, jobject self, jint token, jshort element,
                                     jintArray values) {
  DateTime(env, self, token, element, values, DateTimeKind::kTimestamp, true);
}

}  // namespace jmr
