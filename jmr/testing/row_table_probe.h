// Test natives that look into a row-table block and its store row table
// (the columns, the flag words, the prepare definition, the row and LOB
// buffers), set what a fetch would set (a LOB's lengths, the null bit, an
// identity name), call the row callbacks as a driver bridge calls them,
// and run generate, release and prepare on the store from C++ for the
// benchmark. Never part of the shipped library.
#pragma once

#include <jni.h>

namespace jmr::testing {

bool RegisterRowTableProbe(JNIEnv* env, jclass cls);

}  // namespace jmr::testing
