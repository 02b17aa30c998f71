// Rctl_NdsDiag: a failed driver operation made visible to Java. It builds
// the NDSDiagnostic the native stores in the resource's ndsDiag field, and
// writes the "JNR Diagnostic" report (jnr/report_text.h) to standard output
// and into the attachment object's feJNRDiag, every time the object exists.
// Any thread with a JNI environment.
#pragma once

#include <jni.h>

#include <cstdint>

#include "jnr/blocks.h"
#include "jnr/report_text.h"

namespace jnr {

constexpr char kJavaSecInvalid[] = "JNR - JavaSec Invalid";
constexpr char kDiagReportFatal[] = "JNR - Fatal Error; cannot acquire Diag Report size=%d";

// `textOrTable` is the SQL text with kDiagSqlText, else the store row table
// (MDS_RRS_TBL) involved or null. Below 2 with *diag the new object (a
// local reference); 81 with *diag null and an exception pending (or none
// could be thrown).
int32_t Rctl_NdsDiag(JNIEnv* env, jobject owner, jobject related, jobject* diag, int32_t jnrId,
                     int32_t ndsOper, JNR_CON_HDL* connection, NDS_TOKEN driverToken,
                     void* textOrTable, NDS_FEEDBACK* fb, uint32_t flags);

}  // namespace jnr
