#include "jnr/nds_diag.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "jmr/bridge_heap.h"
#include "jmr/local_ref.h"
#include "jmr/shared/java_text.h"
#include "jmr/shared/report_buffer.h"
#include "jnr/bridge_state.h"
#include "jnr/build_row.h"
#include "jnr/class_table.h"
#include "spi/return_codes.h"

namespace jnr {
namespace {

void* AllocReport(std::size_t size) { return jmr::AllocBlock(size); }
void FreeReport(void* block) { jmr::FreeBlock(block); }

std::string_view RecordText(const char (&text)[NDS_FEEDBACK_TEXT]) {
  return {text, strnlen(text, NDS_FEEDBACK_TEXT)};
}

// The object's fields. 0, or 81 with the object to be dropped (an
// exception pending, or thrown here for a failed step).
int32_t FillObject(MDS_SPI_DSC* dsc, jobject obj, jobject related, int32_t jnrId,
                   int32_t ndsOper, const NDS_FEEDBACK& fb, uint32_t flags) {
  namespace f = jfld::NDSDiagnostic;
  constexpr int32_t c = jcls::NDSDiagnostic;
  const SPI_SLOTS& s = dsc->Slots;
  const auto step = [&](int32_t rc, const char* text) {
    if (rc < 2) return false;
    if (rc != MDS_RET_SPIJNIEXCP) {
      s.Spi_Jni_Throw(dsc, jcls::IllegalArgumentException,
                      rc == MDS_RET_SPIJSECBAD ? kJavaSecInvalid : text, nullptr);
    }
    return true;
  };
  if (step(s.Spi_Jni_SetObjectField(dsc, related, obj, c, f::related), "JNR - NDRD related Put") ||
      step(s.Spi_Jni_SetIntField(dsc, jnrId, obj, c, f::jnrId), "JNR - NDRD - RelId Put") ||
      step(s.Spi_Jni_SetIntField(dsc, ndsOper, obj, c, f::ndsOper), "JNR - NDRD - ndsOper Put")) {
    return MDS_RET_SPIJNIEXCP;
  }
  if ((flags & kDiagHasVcolOrd) != 0 &&
      step(s.Spi_Jni_SetIntField(dsc, static_cast<jint>(flags & kDiagVcolOrdMask), obj, c,
                                 f::vcolOrd),
           "JNR - NDRD - vcolOrd Put")) {
    return MDS_RET_SPIJNIEXCP;
  }
  const struct {
    int32_t value;
    int32_t field;
  } codes[] = {{fb.RCode, f::ndsRCode},
               {fb.WCode, f::ndsWCode},
               {fb.ICode, f::ndsICode},
               {fb.CntEDiag, f::cntEDiag}};
  for (const auto& code : codes) {
    if (code.value != 0 &&
        s.Spi_Jni_SetIntField(dsc, code.value, obj, c, code.field) == MDS_RET_SPIJNIEXCP) {
      return MDS_RET_SPIJNIEXCP;
    }
  }
  const struct {
    std::string_view text;
    int32_t field;
  } texts[] = {{RecordText(fb.NdsTxt), f::ndsTxt},
               {RecordText(fb.NdsWrn), f::ndsWrn},
               {RecordText(fb.IntTxt), f::edsTxt}};
  for (const auto& t : texts) {
    if (t.text.empty()) continue;
    const std::string value = jmr::JavaText(t.text);
    if (s.Spi_Jni_NewStringUtf(dsc, nullptr, obj, value.c_str(), c, t.field) ==
        MDS_RET_SPIJNIEXCP) {
      return MDS_RET_SPIJNIEXCP;
    }
  }
  return MDS_RET_OK;
}

// Builds, prints and keeps the report. False when its buffer could not be
// had (OutOfMemoryError thrown).
bool Report(MDS_SPI_DSC* dsc, jobject owner, const ReportInput& in) {
  jmr::ReportBuffer buffer(&AllocReport, &FreeReport);
  if (!buffer.ok()) {
    char text[96];
    std::snprintf(text, sizeof text, kDiagReportFatal, static_cast<int>(jmr::kReportCapacity));
    dsc->Slots.Spi_Jni_Throw(dsc, jcls::OutOfMemoryError, text, nullptr);
    return false;
  }
  WriteNdsReport(buffer.get(), in);
  // Driver and DBMS texts may hold broken characters; the report keeps
  // whole ones, so it prints and becomes a String alike.
  const std::string text = jmr::WholeCharacters(buffer.text());
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  if (owner != nullptr) {
    const std::string java = jmr::ModifiedUtf8(text);
    dsc->Slots.Spi_Jni_NewStringUtf(dsc, nullptr, owner, java.c_str(), jcls::NDSAttachment,
                                    jfld::NDSAttachment::feJNRDiag);
  }
  return true;
}

}  // namespace

int32_t Rctl_NdsDiag(JNIEnv* env, jobject owner, jobject related, jobject* diag, int32_t jnrId,
                     int32_t ndsOper, JNR_CON_HDL* connection, NDS_TOKEN driverToken,
                     void* textOrTable, NDS_FEEDBACK* fb, uint32_t flags) {
  *diag = nullptr;
  MDS_SPI_DSC* dsc = BoundVector();
  if (env == nullptr || dsc == nullptr || fb == nullptr) return MDS_RET_SPIJSECBAD;
  if (env->ExceptionCheck()) return MDS_RET_SPIJNIEXCP;
  if (dsc->Slots.Spi_Jni_EnsureLocalCapacity(dsc, 2) < 0) return MDS_RET_SPIJNIEXCP;
  const SPI_JAVA_CLASS* cls = JavaSection().ClassList[jcls::NDSDiagnostic];
  const jmethodID ctor = cls->Methods[jmth::NDSDiagnostic::init].MethodId;
  if (cls->ClassRef == nullptr || ctor == nullptr) return MDS_RET_SPIJNIEXCP;
  jmr::LocalRef obj(dsc, env->NewObject(cls->ClassRef, ctor, owner));
  if (obj.get() == nullptr || env->ExceptionCheck()) return MDS_RET_SPIJNIEXCP;
  if (FillObject(dsc, obj.get(), related, jnrId, ndsOper, *fb, flags) != MDS_RET_OK) {
    return MDS_RET_SPIJNIEXCP;
  }

  ReportInput in{};
  in.owner = owner;
  in.related = related;
  in.adaptor = kThisBuild.adaptorClass;
  in.now = std::time(nullptr);
  in.jnrId = jnrId;
  in.ndsOper = ndsOper;
  in.connection = connection;
  in.driverToken = driverToken;
  if ((flags & kDiagSqlText) != 0) {
    in.sqlText = static_cast<const char*>(textOrTable);
  } else {
    in.rowTable = static_cast<MDS_RRS_TBL*>(textOrTable);
  }
  in.fb = fb;
  in.flags = flags;
  in.build = &kThisBuild;
  if (!Report(dsc, owner, in)) return MDS_RET_SPIJNIEXCP;
  if (env->ExceptionCheck()) return MDS_RET_SPIJNIEXCP;
  *diag = obj.release();
  return MDS_RET_OK;
}

}  // namespace jnr
