/*
 * Builds the MDSDiagnostic object for a failed store call. Rctl_MdsDiag checks the environment,
 * the bound vector and the feedback record. It packs the record's three codes and three texts,
 * with the related object, class, operation and column, into DiagValues. It then passes these and
 * kMdsDiagnostic to BuildDiagnostic. Only in print mode does it also pass a report: WriteReport is
 * called back with a ReportSubject snapshot, resolves the diagnostic blocks, and writes a
 * timestamped report into a buffer from the bridge heap.
 */
#include "jmr/mds_diag.h"

#include <ctime>

#include "jmr/bridge_heap.h"
#include "jmr/bridge_state.h"
#include "jmr/class_table.h"
#include "jmr/shared/diag_object.h"
#include "spi/return_codes.h"

namespace jmr {
namespace {

// The classes, constructor and fields BuildDiagnostic fills, the MDSInstance field that takes the
// report, the texts of failed steps, and the fatal text used when no report buffer can be had.
constexpr DiagClass kMdsDiagnostic = {
    jcls::MDSDiagnostic,
    jmth::MDSDiagnostic::init,
    jfld::MDSDiagnostic::related,
    jfld::MDSDiagnostic::jmrId,
    jfld::MDSDiagnostic::mdsOper,
    jfld::MDSDiagnostic::vcolOrd,
    jcls::MDSInstance,
    jfld::MDSInstance::feJMRDiag,
    "JMR - JavaSec Invalid",
    "JMR - MDRD related Put",
    "JMR - MDRD - RelId Put",
    "JMR - MDRD - mdsOper Put",
    "JMR - MDRD - vcolOrd Put",
    kDiagReportFatal,
};

void* AllocReport(std::size_t size) { return AllocBlock(size); }
void FreeReport(void* block) { FreeBlock(block); }

// What the report names, taken when its buffer is had.
struct ReportSubject {
  jobject owner;
  jobject related;
  int32_t classId;
  int32_t operation;
  JMR_INS_HDL* instance;
  JMR_SES_HDL* session;
  void* further;
  const MDS_FEEDBACK* fb;
  uint32_t flags;
};

// BuildDiagnostic calls this back with the subject as its input. The subject lives on
// Rctl_MdsDiag's stack, so this can only run before that call returns.
void WriteReport(RCTL_RPT_BUF* buf, const void* input) {
  const auto& s = *static_cast<const ReportSubject*>(input);
  const DiagBlocks blocks = ResolveDiagBlocks(s.instance, s.session, s.further, s.flags);
  std::tm now{};
  const std::time_t seconds = std::time(nullptr);
  DiagReportInput in;
  in.owner = s.owner;
  in.related = s.related;
  // gmtime_r fills the caller's own tm, so threads never share one; when it fails, the report gets
  // a null time.
  in.time = gmtime_r(&seconds, &now) != nullptr ? &now : nullptr;
  in.classId = s.classId;
  in.operation = s.operation;
  in.flags = s.flags;
  in.fb = s.fb;
  in.blocks = &blocks;
  WriteDiagReport(buf, in);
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
  // Any of these null returns MDS_RET_SPIJSECBAD, and *diag was already set to null.
  if (env == nullptr || dsc == nullptr || fb == nullptr) return MDS_RET_SPIJSECBAD;
  namespace f = jfld::MDSDiagnostic;
  const DiagCode codes[] = {{fb->RCode, f::mdsRCode}, {fb->WCode, f::mdsWCode},
                            {fb->ICode, f::mdsICode}};
  const DiagText texts[] = {{fb->MdsTxt, MDS_FEEDBACK_TEXT, f::mdsTxt},
                            {fb->MdsWrn, MDS_FEEDBACK_TEXT, f::mdsWrn},
                            {fb->IntTxt, MDS_FEEDBACK_TEXT, f::ssmTxt}};
  // The column comes from the flags. kDiagColumnGiven says whether one is named, and the bits
  // under kDiagColumnMask give its ordinal. For example, with the given bit set and masked value
  // 3, column 3 is reported.
  const DiagValues values = {related,
                             classId,
                             operation,
                             (flags & kDiagColumnGiven) != 0,
                             static_cast<int32_t>(flags & kDiagColumnMask),
                             codes,
                             texts};
  const ReportSubject subject = {owner, related, classId, operation, instance,
                                 session, further, fb, flags};
  DiagReport report;
  // In kObjectOnly mode the report keeps DiagReport's default, so only the object is built.
  if (mode == DiagReportMode::kPrint) {
    report = {&WriteReport, &subject, &AllocReport, &FreeReport};
  }
  return BuildDiagnostic(env, dsc, JavaSection(), kMdsDiagnostic, owner, values, report, diag);
}
