#include "jmr/column_natives.h"

#include <cstdlib>
#include <cstring>

#include "jmr/column_options.h"
#include "jmr/diag_names.h"
#include "jmr/native_template.h"
#include "jmr/value_access.h"
#include "spi/return_codes.h"
#include "spi/row_table.h"

namespace jmr {
namespace {

constexpr char kIndexRange[] = "JMR - Column index outside the row table";

constexpr ValueHome kRowTableHome = {
    .cvtMode = 1,
    .elementClass = jcls::MDSRTbl_MDSVCol,
    .optionsField = jfld::MDSRTbl_MDSVCol::options,
    .optionsPutText = "JMR - VCOL options Put",
    .bigDecOptionsText = "JMR - RTBL MDSVCol Options invalid",
    .bigDecLengthText = "JMR - JAVA RTBL BigDec string Length",
    .bigIntOptionsText = "JMR - MDSVCol Options invalid",
    .bigIntLengthText = "JMR - JAVA BigInt string Length",
    .nationalCharSetByIcu = true,
    .textFailureDiagnostic = true,
    .diagFlags = 0x10000000,
};

constexpr NativeRow AccessorRow(const char* missingBlockText) {
  return {.block = BlockKind::kRowTable,
          .busy = Busy::kBlock,
          .missingBlockText = missingBlockText,
          .classId = kJmrRowTable,
          .outOfMemoryOn800 = true,
          .warningLeavesDiag = true,
          .diagClass = jcls::MDSRTbl,
          .diagField = jfld::MDSRTbl::mdsDiag};
}
constexpr NativeRow kVcolRow = AccessorRow("VCOL NtvDsc is NULL");
constexpr NativeRow kNtvRow = AccessorRow("NtvDsc is NULL");
constexpr NativeRow kRtblRow = AccessorRow("RTBL NtvDsc is NULL");

constexpr int32_t kAttrFlagWord = 3;
constexpr int32_t kAttrIdentityName = 90;
constexpr int32_t kIdentityNameMax = 128;

// The row table's column `index` as an accessor's site; false when the
// native ends (thrown) because the index lies outside the column array.
bool SiteOf(NativeCall& call, jshort index, ValueSite* site) {
  JMR_RTBL_DSC* rt = call.RowTable();
  MDS_RRS_TBL* table = rt->storeTable;
  if (table == nullptr) {
    call.MissingBlock();
    return false;
  }
  if (index < 0 || index >= table->vcolCnt) {
    call.Throw(jcls::IllegalArgumentException, kIndexRange);
    return false;
  }
  *site = {.home = &kRowTableHome,
           .column = &table->vcolSet[index],
           .index = index,
           .cvtOwner = table,
           .drvFlags = table->drvFlags,
           .charSet = table->pCharSet,
           .converterSlot = &table->pCvt,
           .dataSource = table->pMdsVector,
           .rowTable = rt};
  return true;
}

// Enters the row table and finds the column: the shape of every accessor.
template <typename Result, typename Body>
Result Access(JNIEnv* env, jobject self, const NativeRow& row, jint token, jshort index,
              Body&& body) {
  return GuardNative(env, Result{}, [&]() -> Result {
    NativeCall call(env, self, row);
    if (!call.Enter(token)) return Result{};
    ValueSite site;
    if (!SiteOf(call, index, &site)) return Result{};
    return body(call, site);
  });
}

struct NoResult {};

void DateTime(JNIEnv* env, jobject self, jint token, jshort column, jintArray values,
              DateTimeKind kind, bool replace) {
  Access<NoResult>(env, self, kVcolRow, token, column, [&](NativeCall& call, ValueSite& site) {
    if (replace) {
      ReplaceDateTime(call, site, kind, values);
    } else {
      ReturnDateTime(call, site, kind, values);
    }
    return NoResult{};
  });
}

void RemoveIdentityName(JMR_RTBL_DSC* rt, uint16_t columnNumber) {
  for (JMR_IDENTITY_NAME& entry : rt->identityNames) {
    if (entry.column != static_cast<int16_t>(columnNumber) || entry.column == 0) continue;
    std::free(entry.text);
    entry = {};
    --rt->identityCount;
    return;
  }
}

void AddIdentityName(NativeCall& call, JMR_RTBL_DSC* rt, uint16_t columnNumber, jstring name) {
  if (rt->identityCount >= 4) {
    call.Throw(jcls::IllegalArgumentException, "Identity Name Array FULL");
    return;
  }
  char text[kIdentityNameMax + 2] = {};
  int16_t length = 0;
  MDS_SPI_DSC* dsc = call.dsc();
  const int32_t rc =
      dsc->Slots.Spi_Jni_GetStringUtf(dsc, name, nullptr, text, -1, -1, &length, kIdentityNameMax);
  if (rc >= 2) {
    if (rc != MDS_RET_SPIJNIEXCP) {
      call.Throw(jcls::IllegalArgumentException, "updateVColStr copy string");
    }
    return;
  }
  for (JMR_IDENTITY_NAME& entry : rt->identityNames) {
    if (entry.column != 0) continue;
    auto* copy = static_cast<char*>(std::calloc(static_cast<std::size_t>(length) + 2, 1));
    if (copy == nullptr) {
      call.Throw(jcls::OutOfMemoryError, "updateVColStr copy string");
      return;
    }
    std::memcpy(copy, text, static_cast<std::size_t>(length));
    entry = {static_cast<int16_t>(columnNumber), length, copy};
    ++rt->identityCount;
    return;
  }
}

}  // namespace

void JNICALL RtblUpdateVColInt(JNIEnv* env, jobject self, jint token, jshort column,
                               jint attribute, jint value) {
  Access<NoResult>(env, self, kRtblRow, token, column, [&](NativeCall& call, ValueSite& site) {
    if (attribute != kAttrFlagWord) {
      call.Throw(jcls::IllegalArgumentException, "updateVColInt Unknown Attribute Type");
      return NoResult{};
    }
    if (ChangesOwnedBits(site.column->options, static_cast<uint32_t>(value))) {
      call.Throw(jcls::IllegalArgumentException, kOwnedBitsText);
      return NoResult{};
    }
    site.column->options = static_cast<uint32_t>(value);
    return NoResult{};
  });
}

void JNICALL RtblUpdateVColStr(JNIEnv* env, jobject self, jint token, jshort column,
                               jint attribute, jstring name) {
  Access<NoResult>(env, self, kRtblRow, token, column, [&](NativeCall& call, ValueSite& site) {
    if (attribute != kAttrIdentityName) {
      call.Throw(jcls::IllegalArgumentException, "updateVColStr Unknown Attribute Type");
      return NoResult{};
    }
    if (name == nullptr) {
      RemoveIdentityName(site.rowTable, site.column->seqNo);
    } else {
      AddIdentityName(call, site.rowTable, site.column->seqNo, name);
    }
    return NoResult{};
  });
}

jbyteArray JNICALL RtblReturnByteArray(JNIEnv* env, jobject self, jint token, jshort column) {
  return Access<jbyteArray>(env, self, kVcolRow, token, column,
                            [&](NativeCall& call, ValueSite& site) {
                              return ReturnByteArray(call, site);
                            });
}

void JNICALL RtblReplaceByteArray(JNIEnv* env, jobject self, jint token, jshort column,
                                  jbyteArray bytes) {
  Access<NoResult>(env, self, kVcolRow, token, column, [&](NativeCall& call, ValueSite& site) {
    ReplaceByteArray(call, site, bytes);
    return NoResult{};
  });
}

jstring JNICALL RtblReturnString(JNIEnv* env, jobject self, jint token, jshort column) {
  return Access<jstring>(env, self, kNtvRow, token, column,
                         [&](NativeCall& call, ValueSite& site) {
                           return ReturnString(call, site);
                         });
}

void JNICALL RtblReplaceString(JNIEnv* env, jobject self, jint token, jshort column,
                               jstring text) {
  Access<NoResult>(env, self, kNtvRow, token, column, [&](NativeCall& call, ValueSite& site) {
    ReplaceString(call, site, text);
    return NoResult{};
  });
}

jbyteArray JNICALL RtblReturnBigDec(JNIEnv* env, jobject self, jint token, jobject vcol,
                                    jshort column) {
  return Access<jbyteArray>(env, self, kVcolRow, token, column,
                            [&](NativeCall& call, ValueSite& site) {
                              return ReturnBigDec(call, site, vcol);
                            });
}

void JNICALL RtblReplaceBigDec(JNIEnv* env, jobject self, jint token, jobject vcol,
                               jshort column, jint precision, jint scale, jstring digits) {
  Access<NoResult>(env, self, kNtvRow, token, column, [&](NativeCall& call, ValueSite& site) {
    ReplaceBigDec(call, site, vcol, precision, scale, digits);
    return NoResult{};
  });
}

jbyteArray JNICALL RtblReturnBigInt(JNIEnv* env, jobject self, jint token, jobject vcol,
                                    jshort column) {
  return Access<jbyteArray>(env, self, kVcolRow, token, column,
                            [&](NativeCall& call, ValueSite& site) {
                              return ReturnBigInt(call, site, vcol);
                            });
}

void JNICALL RtblReplaceBigInt(JNIEnv* env, jobject self, jint token, jobject vcol,
                               jshort column, jint precision, jstring digits) {
  Access<NoResult>(env, self, kNtvRow, token, column, [&](NativeCall& call, ValueSite& site) {
    ReplaceBigInt(call, site, vcol, precision, digits);
    return NoResult{};
  });
}

void JNICALL RtblReturnIntvlYY(JNIEnv* env, jobject self, jint token, jshort column,
                               jintArray values) {
  DateTime(env, self, token, column, values, DateTimeKind::kYearMonth, false);
}
void JNICALL RtblReplaceIntvlYY(JNIEnv* env, jobject self, jint token, jshort column,
                                jintArray values) {
  DateTime(env, self, token, column, values, DateTimeKind::kYearMonth, true);
}
void JNICALL RtblReturnIntvlDD(JNIEnv* env, jobject self, jint token, jshort column,
                               jintArray values) {
  DateTime(env, self, token, column, values, DateTimeKind::kDayTime, false);
}
void JNICALL RtblReplaceIntvlDD(JNIEnv* env, jobject self, jint token, jshort column,
                                jintArray values) {
  DateTime(env, self, token, column, values, DateTimeKind::kDayTime, true);
}
void JNICALL RtblReturnSqlDate(JNIEnv* env, jobject self, jint token, jshort column,
                               jintArray values) {
  DateTime(env, self, token, column, values, DateTimeKind::kDate, false);
}
void JNICALL RtblReplaceSqlDate(JNIEnv* env, jobject self, jint token, jshort column,
                                jintArray values) {
  DateTime(env, self, token, column, values, DateTimeKind::kDate, true);
}
void JNICALL RtblReturnSqlTime(JNIEnv* env, jobject self, jint token, jshort column,
                               jintArray values) {
  DateTime(env, self, token, column, values, DateTimeKind::kTime, false);
}
void JNICALL RtblReplaceSqlTime(JNIEnv* env, jobject self, jint token, jshort column,
                                jintArray values) {
  DateTime(env, self, token, column, values, DateTimeKind::kTime, true);
}
void JNICALL RtblReturnSqlTimestamp(JNIEnv* env, jobject self, jint token, jshort column,
                                    jintArray values) {
  DateTime(env, self, token, column, values, DateTimeKind::kTimestamp, false);
}
void JNICALL RtblReplaceSqlTimestamp(JNIEnv* env, jobject self, jint token, jshort column,
                                     jintArray values) {
  DateTime(env, self, token, column, values, DateTimeKind::kTimestamp, true);
}

}  // namespace jmr
