// The C++ side of the query, statement and LOB channel benchmark
// (bench/jmr/DataCost.java): the same work as the bridge's natives do for
// Java, on the store handles behind a statement or query token that Java
// acquired and prepared beforehand, called directly with records of their
// own and timed in the calling thread's processor time. The rows are those
// of the benchmark's 10-column table (ID INTEGER, three BIGINT, three IEEE
// DOUBLE, three BINARY columns), filled and read exactly as the Java side
// fills and reads them through vBuf. Never part of the shipped library.
#pragma once

#include <jni.h>

namespace jmr::testing {

bool RegisterDataBenchNatives(JNIEnv* env, jclass cls);

}  // namespace jmr::testing
