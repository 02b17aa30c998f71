// Test natives for parameter rows. The store fills no parameter
// definition, so rprmAttach builds a synthetic one from a row table's
// columns (one C-heap block, as the store's are) and hands it over the way
// MDSRTbl.adapt does when a prepare produced one; the store then frees it
// with the row table. The others look into a parameter-row block, pin it,
// take its definition away, make one JNI service of the vector fail once,
// and tell whether a definition's memory was freed (AddressSanitizer
// builds). Never part of the shipped library.
#pragma once

#include <jni.h>

namespace jmr::testing {

bool RegisterParameterRowProbe(JNIEnv* env, jclass cls);

}  // namespace jmr::testing
