// Test natives over a store opened through the bridge: a container
// "PROBE" with the table S.PROBE (one INTEGER column ID, its primary key)
// and its table set, made through the instance handle's administration
// slots, and rows of it written and looked for through the store handles
// of a session opened by MDSSession.open (a statement or a query acquired
// and released around each call). The JUnit tests of the session natives
// see a unit of work's rows with them before the statement and query
// natives exist. Never part of the shipped library.
#pragma once

#include <jni.h>

namespace jmr::testing {

// Registers the probe natives on `cls`.
bool RegisterProbeNatives(JNIEnv* env, jclass cls);

}  // namespace jmr::testing
