#include "jmr/mds_diag.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "jmr/bridge_heap.h"
#include "jmr/bridge_state.h"
#include "jmr/class_table.h"
#include "jmr/local_ref.h"
#include "jmr/shared/java_text.h"
#include "jmr/shared/report_buffer.h"
#include "spi/jni_services.h"
#include "spi/return_codes.h"

namespace jmr {
namespace {

constexpr char kJavaSecInvalid[] = "JMR - JavaSec Invalid";

void* AllocReport(std::size_t size) { return AllocBlock(size); }
void FreeReport(void* block) { FreeBlock(block); }

std::string_view RecordText(const char (&text)[MDS_FEEDBACK_TEXT]) {
  return {text, strnlen(text, MDS_FEEDBACK_TEXT)};
}

// The object's fields. 0, or 81 with the object to be dropped (an
// exception pending, or thrown here for a failed step).
int32_t FillObject(MDS_SPI_DSC* dsc, jobject obj, jobject related, int32_t classId,
                   int32_t operation, const MDS_FEEDBACK& fb, uint32_t flags) {
  namespace f = jfld::MDSDiagnostic;
  constexpr int32_t c = jcls::MDSDiagnostic;
  const SPI_SLOTS& s = dsc->Slots;
  // A failed step throws its text (80: the section cannot serve the call).
  const auto step = [&](int32_t rc, const char* text) {
    if (rc < 2) return false;
    if (rc != MDS_RET_SPIJNIEXCP) {
      s.Spi_Jni_Throw(dsc, jcls::IllegalArgumentException,
                      rc == MDS_RET_SPIJSECBAD ? kJavaSecInvalid : text, nullptr);
    }
    return true;
  };
  if (step(s.Spi_Jni_SetObjectField(dsc, related, obj, c, f::related), "JMR - MDRD related Put") ||
      step(s.Spi_Jni_SetIntField(dsc, classId, obj, c, f::jmrId), "JMR - MDRD - RelId Put") ||
      step(s.Spi_Jni_SetIntField(dsc, operation, obj, c, f::mdsOper), "JMR - MDRD - mdsOper Put")) {
    return MDS_RET_SPIJNIEXCP;
  }
  if ((flags & kDiagColumnGiven) != 0 &&
      step(s.Spi_Jni_SetIntField(dsc, static_cast<jint>(flags & kDiagColumnMask), obj, c,
                                 f::vcolOrd),
           "JMR - MDRD - vcolOrd Put")) {
    return MDS_RET_SPIJNIEXCP;
  }
  // Codes and texts: only a pending exception stops them.
  const struct {
    int32_t value;
    int32_t field;
  } codes[] = {{fb.RCode, f::mdsRCode}, {fb.WCode, f::mdsWCode}, {fb.ICode, f::mdsICode}};
  for (const auto& code : codes) {
    if (code.value != 0 &&
        s.Spi_Jni_SetIntField(dsc, code.value, obj, c, code.field) == MDS_RET_SPIJNIEXCP) {
      return MDS_RET_SPIJNIEXCP;
    }
  }
  const struct {
    std::string_view text;
    int32_t field;
  } texts[] = {{RecordText(fb.MdsTxt), f::mdsTxt},
               {RecordText(fb.MdsWrn), f::mdsWrn},
               {RecordText(fb.IntTxt), f::ssmTxt}};
  for (const auto& t : texts) {
    if (t.text.empty()) continue;
    const std::string value = JavaText(t.text);
    if (s.Spi_Jni_NewStringUtf(dsc, nullptr, obj, value.c_str(), c, t.field) ==
        MDS_RET_SPIJNIEXCP) {
      return MDS_RET_SPIJNIEXCP;
    }
  }
  return MDS_RET_OK;
}

// Builds, prints and keeps the report. False when its buffer could not be
// had (OutOfMemoryError thrown).
bool Report(MDS_SPI_DSC* dsc, jobject owner, jobject related, int32_t classId, int32_t operation,
            JMR_INS_HDL* instance, JMR_SES_HDL* session, void* further, const MDS_FEEDBACK& fb,
            uint32_t flags) {
  ReportBuffer buffer(&AllocReport, &FreeReport);
  if (!buffer.ok()) {
    char text[96];
    std::snprintf(text, sizeof text, kDiagReportFatal, static_cast<int>(kReportCapacity));
    dsc->Slots.Spi_Jni_Throw(dsc, jcls::OutOfMemoryError, text, nullptr);
    return false;
  }
  const DiagBlocks blocks = ResolveDiagBlocks(instance, session, further, flags);
  std::tm now{};
  const std::time_t seconds = std::time(nullptr);
  DiagReportInput in;
  in.owner = owner;
  in.related = related;
  in.time = gmtime_r(&seconds, &now) != nullptr ? &now : nullptr;
  in.classId = classId;
  in.operation = operation;
  in.flags = flags;
  in.fb = &fb;
  in.blocks = &blocks;
  WriteDiagReport(buffer.get(), in);

  // Store texts may end inside a character; the report keeps whole ones.
  const std::string text = WholeCharacters(buffer.text());
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  if (owner != nullptr) {
    const std::string java = ModifiedUtf8(text);
    dsc->Slots.Spi_Jni_NewStringUtf(dsc, nullptr, owner, java.c_str(), jcls::MDSInstance,
                                    jfld::MDSInstance::feJMRDiag);
  }
  return true;
}

}  // namespace
}  // namespace jmr

int32_t Rctl_MdsDiag(JNIEnv* env, jobject owner, jobject related, jobject* diag,
                     int32_t classId, int32_t operation, JMR_INS_HDL* instance,
                     JMR_SES_HDL* session, void* further, MDS_FEEDBACK* fb, uint32_t flags,
                     jmr::DiagReportMode mode) {
  using namespace jmr;
  *diag = nullptr;
  MDS_SPI_DSC* dsc = BoundVector();
  if (env == nullptr || dsc == nullptr || fb == nullptr) return MDS_RET_SPIJSECBAD;
  if (env->ExceptionCheck()) return MDS_RET_SPIJNIEXCP;
  if (dsc->Slots.Spi_Jni_EnsureLocalCapacity(dsc, 2) < 0) return MDS_RET_SPIJNIEXCP;

  const SPI_JAVA_CLASS* cls = JavaSection().ClassList[jcls::MDSDiagnostic];
  const jmethodID ctor = cls->Methods[jmth::MDSDiagnostic::init].MethodId;
  if (cls->ClassRef == nullptr || ctor == nullptr) return MDS_RET_SPIJNIEXCP;
  LocalRef obj(dsc, env->NewObject(cls->ClassRef, ctor, owner));
  if (obj.get() == nullptr || env->ExceptionCheck()) return MDS_RET_SPIJNIEXCP;

  if (FillObject(dsc, obj.get(), related, classId, operation, *fb, flags) != MDS_RET_OK) {
    return MDS_RET_SPIJNIEXCP;
  }
  if (mode == DiagReportMode::kPrint &&
      !Report(dsc, owner, related, classId, operation, instance, session, further, *fb, flags)) {
    return MDS_RET_SPIJNIEXCP;
  }
  // Storing the report may have failed for want of memory: the exception is
  // the caller's to see, the object is still handed out only without one.
  if (env->ExceptionCheck()) return MDS_RET_SPIJNIEXCP;
  *diag = obj.release();
  return MDS_RET_OK;
}
