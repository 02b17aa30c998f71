// The test natives of the raisers, the report and the native template
// (template_natives.cpp), registered by the test build's load extension.
#pragma once

#include <jni.h>

namespace jmr::testing {

bool RegisterTemplateNatives(JNIEnv* env, jclass cls);

}  // namespace jmr::testing
