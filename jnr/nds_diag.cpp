/*
 * Builds the Java diagnostic object for a failed driver call. It packs the driver feedback
 * record's codes and texts into tables keyed by NDSDiagnostic field, and gathers the inputs the
 * report writer needs: owner, related object, time, operation, connection, driver token, SQL text
 * or row table, and flags. Both go to the shared jmr::BuildDiagnostic with this bridge's class
 * description. The report writer and its allocator are passed as callbacks, so the shared builder
 * calls them, and the report block comes from and returns to the bridge heap.
 */
#include "jnr/nds_diag.h"

#include <ctime>

#include "jmr/bridge_heap.h"
#include "jmr/shared/diag_object.h"
#include "jnr/bridge_state.h"
#include "jnr/build_row.h"
#include "jnr/class_table.h"
#include "spi/return_codes.h"

namespace jnr {
namespace {

// Maps the shared builder onto NDSDiagnostic: its class, constructor, its related, jnrId, ndsOper
// and vcolOrd fields, and the attachment field that receives the report. It also holds the texts
// raised when a field put or the report allocation fails.
constexpr jmr::DiagClass kNdsDiagnostic = {
    jcls::NDSDiagnostic,
    jmth::NDSDiagnostic::init,
    jfld::NDSDiagnostic::related,
    jfld::NDSDiagnostic::jnrId,
    jfld::NDSDiagnostic::ndsOper,
    jfld::NDSDiagnostic::vcolOrd,
    jcls::NDSAttachment,
    jfld::NDSAttachment::feJNRDiag,
    kJavaSecInvalid,
    "JNR - NDRD related Put",
    "JNR - NDRD - RelId Put",
    "JNR - NDRD - ndsOper Put",
    "JNR - NDRD - vcolOrd Put",
    kDiagReportFatal,
};

void* AllocReport(std::size_t size) { return jmr::AllocBlock(size); }
void FreeReport(void* block) { jmr::FreeBlock(block); }

// Casts the untyped callback input back to the ReportInput built in Rctl_NdsDiag; that input lives
// on Rctl_NdsDiag's frame, so it is valid only during the BuildDiagnostic call.
void WriteReport(RCTL_RPT_BUF* buf, const void* input) {
  WriteNdsReport(buf, *static_cast<const ReportInput*>(input));
}

}  // namespace

int32_t Rctl_NdsDiag(JNIEnv* env, jobject owner, jobject related, jobject* diag, int32_t jnrId,
                     int32_t ndsOper, JNR_CON_HDL* connection, NDS_TOKEN driverToken,
                     void* textOrTable, NDS_FEEDBACK* fb, uint32_t flags) {
  *diag = nullptr;
  MDS_SPI_DSC* dsc = BoundVector();
  // Without an environment, bound vector or feedback record nothing is built, and *diag was
  // already cleared, so the caller sees no object.
  if (env == nullptr || dsc == nullptr || fb == nullptr) return MDS_RET_SPIJSECBAD;
  namespace f = jfld::NDSDiagnostic;
  const jmr::DiagCode codes[] = {{fb->RCode, f::ndsRCode},
                                 {fb->WCode, f::ndsWCode},
                                 {fb->ICode, f::ndsICode},
                                 {fb->CntEDiag, f::cntEDiag}};
  const jmr::DiagText texts[] = {{fb->NdsTxt, NDS_FEEDBACK_TEXT, f::ndsTxt},
                                 {fb->NdsWrn, NDS_FEEDBACK_TEXT, f::ndsWrn},
                                 {fb->IntTxt, NDS_FEEDBACK_TEXT, f::edsTxt}};
  // vcolOrd is put only when kDiagHasVcolOrd is set; its value is flags masked with
  // kDiagVcolOrdMask.
  const jmr::DiagValues values = {related,
                                  jnrId,
                                  ndsOper,
                                  (flags & kDiagHasVcolOrd) != 0,
                                  static_cast<int32_t>(flags & kDiagVcolOrdMask),
                                  codes,
                                  texts};
  ReportInput in{};
  in.owner = owner;
  in.related = related;
  in.adaptor = kThisBuild.adaptorClass;
  in.now = std::time(nullptr);
  in.jnrId = jnrId;
  in.ndsOper = ndsOper;
  in.connection = connection;
  in.driverToken = driverToken;
  // One pointer serves two roles, chosen by kDiagSqlText; the member not chosen keeps the value
  // that in{} gave it.
  if ((flags & kDiagSqlText) != 0) {
    in.sqlText = static_cast<const char*>(textOrTable);
  } else {
    in.rowTable = static_cast<MDS_RRS_TBL*>(textOrTable);
  }
  in.fb = fb;
  in.flags = flags;
  in.build = &kThisBuild;
  const jmr::DiagReport report = {&WriteReport, &in, &AllocReport, &FreeReport};
  return jmr::BuildDiagnostic(env, dsc, JavaSection(), kNdsDiagnostic, owner, values, report,
                              diag);
}

}  // namespace jnr
