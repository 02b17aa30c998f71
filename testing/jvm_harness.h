// A real JVM for tests of JNI code.
//
// One JVM per test process, started on first use through the invocation API
// with -Xcheck:jni, -Dfile.encoding=UTF-8 and the class path of the jars
// that kyo_add_jvm_tests (cmake/kyo_helpers.cmake) gives the test binary.
// Everything the JVM itself prints (the JNI checks' warnings among it) is
// captured through the vfprintf hook, echoed to standard error and turned
// into a test failure by JvmTest. Tests run on the thread that started the
// JVM; the capture buffer has its own mutex because JVM threads print too.
#pragma once

#include <gtest/gtest.h>
#include <jni.h>

#include <string>

namespace kyotest {

// The process's JVM; null (and a failure of the running test) when it
// cannot start.
JavaVM* TestJvm();

// What the JVM printed since the last call, and clears it.
std::string TakeJvmOutput();

// Base fixture of JVM tests: env() for the test's thread and a local frame
// per test. A test fails when it leaves an exception pending or when the JVM
// printed anything while it ran.
class JvmTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  JNIEnv* env() const { return env_; }

  // The class, or null and a test failure.
  jclass FindClass(const char* name);
  // A Java String of modified UTF-8 text.
  jstring JString(const char* text);
  // The String's text as modified UTF-8; "<null>" for null.
  std::string Text(jstring str);
  // "class-name: message" of the pending exception, which is cleared; ""
  // when none is pending.
  std::string TakeException();

 private:
  JNIEnv* env_ = nullptr;
};

}  // namespace kyotest
