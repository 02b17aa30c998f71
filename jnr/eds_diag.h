// Rctl_EdsDiag: one DBMS diagnostic (EDS_DIAG_REC) as an EDSDiagnostic
// object, for the native that hands a connection's or a descriptor's
// diagnostics to Java one by one. Fields that the record's validity mask
// does not name stay unset. Any thread with a JNI environment.
#pragma once

#include <jni.h>

#include <cstdint>

#include "nds/framework/nds_layouts.h"

namespace jnr {

// 0 with *diag the new object (a local reference); 81 with *diag null and
// any exception already thrown.
int32_t Rctl_EdsDiag(JNIEnv* env, jobject related, int32_t jnrId, const EDS_DIAG_REC* rec,
                     jobject owner, jobject* diag);

}  // namespace jnr
