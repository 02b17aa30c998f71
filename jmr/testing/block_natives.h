// Test natives that look into the instance and session blocks the natives
// made (slot, debug bits, the URI field, JMR_INS_TABLE) and hang crafted
// blocks of the later natives on them (a query with its row table on a
// session, a generated row table on an instance, either pinned as a driver
// descriptor would pin it), so that the ends of instances and sessions can
// be shown to end them. Never part of the shipped library.
#pragma once

#include <jni.h>

namespace jmr::testing {

bool RegisterBlockNatives(JNIEnv* env, jclass cls);

}  // namespace jmr::testing
