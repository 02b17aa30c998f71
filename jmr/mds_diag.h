// Rctl_MdsDiag: the diagnostic of a failed store call. It builds the
// MDSDiagnostic object that the native stores in its object's mdsDiag, and
// (unless asked not to) writes the "JMR Diagnostic" report to standard
// output, in one piece and flushed, and into the owner's feJMRDiag.
//
// Nothing is done while a Java exception is pending: the first exception
// wins, and JNI takes no other call then. Any thread; reports of several
// threads never interleave.
#pragma once

#include <jni.h>

#include <cstdint>

#include "jmr/diag_report.h"
#include "jmr/shared/bridge_blocks.h"
#include "spi/mds_feedback.h"

namespace jmr {

enum class DiagReportMode : uint8_t {
  kPrint,     // the object and the report
  kObjectOnly,  // a warning's diagnostic: the object, no report
};

constexpr char kDiagReportFatal[] = "JMR - Fatal Error; cannot acquire Diag Report size=%d";

}  // namespace jmr

// Builds the MDSDiagnostic of `fb` for `owner` (an MDSInstance) into *diag
// (a local reference) and reports the failure. 0 when the object was made;
// 81 when it was not (or the report's buffer could not be had), with a Java
// exception pending or none at all; *diag is null then.
int32_t Rctl_MdsDiag(JNIEnv* env, jobject owner, jobject related, jobject* diag,
                     int32_t classId, int32_t operation, JMR_INS_HDL* instance,
                     JMR_SES_HDL* session, void* further, MDS_FEEDBACK* fb, uint32_t flags,
                     jmr::DiagReportMode mode = jmr::DiagReportMode::kPrint);
