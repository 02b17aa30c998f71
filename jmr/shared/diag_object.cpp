#include "jmr/shared/diag_object.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "jmr/shared/java_text.h"
#include "jmr/shared/local_ref.h"
#include "spi/return_codes.h"

namespace jmr {
namespace {

// The object's fields. 0, or 81 with the object to be dropped (an
// exception pending, or thrown here for a failed step).
int32_t FillObject(MDS_SPI_DSC* dsc, jobject obj, const DiagClass& k, const DiagValues& v) {
  const SPI_SLOTS& s = dsc->Slots;
  // A failed step throws its text (80: the section cannot serve the call).
  const auto step = [&](int32_t rc, const char* text) {
    if (rc < 2) return false;
    if (rc != MDS_RET_SPIJNIEXCP) {
      s.Spi_Jni_Throw(dsc, SPI_JCLS_ILLEGAL_ARGUMENT,
                      rc == MDS_RET_SPIJSECBAD ? k.javaSecInvalid : text, nullptr);
    }
    return true;
  };
  if (step(s.Spi_Jni_SetObjectField(dsc, v.related, obj, k.cls, k.relatedField), k.relatedPut) ||
      step(s.Spi_Jni_SetIntField(dsc, v.id, obj, k.cls, k.idField), k.idPut) ||
      step(s.Spi_Jni_SetIntField(dsc, v.oper, obj, k.cls, k.operField), k.operPut)) {
    return MDS_RET_SPIJNIEXCP;
  }
  if (v.vcolOrdGiven &&
      step(s.Spi_Jni_SetIntField(dsc, v.vcolOrd, obj, k.cls, k.vcolOrdField), k.vcolOrdPut)) {
    return MDS_RET_SPIJNIEXCP;
  }
  // Codes and texts: only a pending exception stops them.
  for (const DiagCode& code : v.codes) {
    if (code.value != 0 &&
        s.Spi_Jni_SetIntField(dsc, code.value, obj, k.cls, code.field) == MDS_RET_SPIJNIEXCP) {
      return MDS_RET_SPIJNIEXCP;
    }
  }
  for (const DiagText& t : v.texts) {
    const std::string_view text(t.text, strnlen(t.text, t.size));
    if (text.empty()) continue;
    const std::string value = JavaText(text);
    if (s.Spi_Jni_NewStringUtf(dsc, nullptr, obj, value.c_str(), k.cls, t.field) ==
        MDS_RET_SPIJNIEXCP) {
      return MDS_RET_SPIJNIEXCP;
    }
  }
  return MDS_RET_OK;
}

// Builds, prints and keeps the report. False when its buffer could not be
// had (OutOfMemoryError thrown).
bool Report(MDS_SPI_DSC* dsc, const DiagClass& k, jobject owner, const DiagReport& report) {
  ReportBuffer buffer(report.alloc, report.release);
  if (!buffer.ok()) {
    char text[96];
    std::snprintf(text, sizeof text, k.reportFatal, static_cast<int>(kReportCapacity));
    dsc->Slots.Spi_Jni_Throw(dsc, SPI_JCLS_OUT_OF_MEMORY, text, nullptr);
    return false;
  }
  report.write(buffer.get(), report.input);
  // Store, driver and DBMS texts may end inside a character; the report
  // keeps whole ones, so it prints and becomes a String alike.
  const std::string text = WholeCharacters(buffer.text());
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  if (owner != nullptr) {
    const std::string java = ModifiedUtf8(text);
    dsc->Slots.Spi_Jni_NewStringUtf(dsc, nullptr, owner, java.c_str(), k.ownerClass,
                                    k.ownerReportField);
  }
  return true;
}

}  // namespace

int32_t BuildDiagnostic(JNIEnv* env, MDS_SPI_DSC* dsc, const SPI_JAVA_SECTION& section,
                        const DiagClass& k, jobject owner, const DiagValues& values,
                        const DiagReport& report, jobject* diag) {
  *diag = nullptr;
  if (env->ExceptionCheck()) return MDS_RET_SPIJNIEXCP;
  if (dsc->Slots.Spi_Jni_EnsureLocalCapacity(dsc, 2) < 0) return MDS_RET_SPIJNIEXCP;

  const SPI_JAVA_CLASS* cls = section.ClassList[k.cls];
  const jmethodID ctor = cls->Methods[k.ctor].MethodId;
  if (cls->ClassRef == nullptr || ctor == nullptr) return MDS_RET_SPIJNIEXCP;
  LocalRef obj(dsc, env->NewObject(cls->ClassRef, ctor, owner));
  if (obj.get() == nullptr || env->ExceptionCheck()) return MDS_RET_SPIJNIEXCP;

  if (FillObject(dsc, obj.get(), k, values) != MDS_RET_OK) return MDS_RET_SPIJNIEXCP;
  if (report.write != nullptr && !Report(dsc, k, owner, report)) return MDS_RET_SPIJNIEXCP;
  // Keeping the report may have failed for want of memory: the exception is
  // the caller's to see, and the object is handed out only without one.
  if (env->ExceptionCheck()) return MDS_RET_SPIJNIEXCP;
  *diag = obj.release();
  return MDS_RET_OK;
}

}  // namespace jmr
