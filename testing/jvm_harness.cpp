/*
 * Starts one JVM per process through the invocation API and routes all of its printing through
 * CaptureJvmOutput into a mutex-guarded string. JvmTest's SetUp fetches the env and opens a local
 * frame. TearDown reports a pending exception, pops the frame and fails on any captured output.
 * TakeJvmOutput drains that string at both ends, so each test is charged only with its own output.
 */
#include "testing/jvm_harness.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

#ifndef KYO_JVM_CLASS_PATH
#error "KYO_JVM_CLASS_PATH names the test's jars; kyo_add_jvm_tests defines it"
#endif

namespace kyotest {
namespace {

std::mutex output_mutex;
std::string output;  // guarded by output_mutex

jint JNICALL CaptureJvmOutput(FILE*, const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  // The first vsnprintf consumes its va_list, so the length is measured on a copy and args stays
  // usable for the real write.
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n <= 0) return n;
  std::string line(static_cast<size_t>(n), '\0');
  std::vsnprintf(line.data(), line.size() + 1, format, args);
  std::fputs(line.c_str(), stderr);
  std::lock_guard lock(output_mutex);
  output += line;
  return n;
}

JavaVM* StartJvm() {
  std::string classPath = std::string("-Djava.class.path=") + KYO_JVM_CLASS_PATH;
  std::vector<JavaVMOption> options = {
      {const_cast<char*>("-Xcheck:jni"), nullptr},
      {const_cast<char*>("-Dfile.encoding=UTF-8"), nullptr},
      {classPath.data(), nullptr},
      // Small and single-threaded where it costs nothing: many test
      // processes run side by side.
      {const_cast<char*>("-Xmx64m"), nullptr},
      {const_cast<char*>("-XX:+UseSerialGC"), nullptr},
      {const_cast<char*>("vfprintf"), reinterpret_cast<void*>(&CaptureJvmOutput)},
  };
  JavaVMInitArgs args{};
  args.version = JNI_VERSION_10;
  args.nOptions = static_cast<jint>(options.size());
  args.options = options.data();
  // An unknown option makes creation fail instead of being skipped, and StartJvm then returns
  // null.
  args.ignoreUnrecognized = JNI_FALSE;
  JavaVM* vm = nullptr;
  JNIEnv* env = nullptr;
  if (JNI_CreateJavaVM(&vm, reinterpret_cast<void**>(&env), &args) != JNI_OK) return nullptr;
  return vm;
}

}  // namespace

JavaVM* TestJvm() {
  // The JVM starts only once. A failed start is kept as well, so every later test fails here
  // instead of retrying.
  static JavaVM* const vm = StartJvm();
  if (vm == nullptr) ADD_FAILURE() << "the JVM did not start";
  return vm;
}

std::string TakeJvmOutput() {
  std::lock_guard lock(output_mutex);
  return std::exchange(output, std::string());
}

void JvmTest::SetUp() {
  JavaVM* vm = TestJvm();
  ASSERT_NE(vm, nullptr);
  // GetEnv succeeds only on a thread attached to the JVM, such as the one that created it.
  ASSERT_EQ(vm->GetEnv(reinterpret_cast<void**>(&env_), JNI_VERSION_1_4), JNI_OK);
  ASSERT_EQ(env_->PushLocalFrame(32), 0);
  // Output printed between tests, startup output among it, is reported here rather than charged to
  // the test body.
  const std::string before = TakeJvmOutput();
  EXPECT_TRUE(before.empty()) << "the JVM printed before the test:\n" << before;
}

void JvmTest::TearDown() {
  if (env_ == nullptr) return;
  const std::string pending = TakeException();
  EXPECT_TRUE(pending.empty()) << "exception left pending: " << pending;
  env_->PopLocalFrame(nullptr);
  const std::string printed = TakeJvmOutput();
  EXPECT_TRUE(printed.empty()) << "the JVM printed while the test ran:\n" << printed;
}

jclass JvmTest::FindClass(const char* name) {
  jclass cls = env_->FindClass(name);
  // TakeException also clears the exception, so TearDown does not report it a second time.
  if (cls == nullptr) ADD_FAILURE() << "class " << name << ": " << TakeException();
  return cls;
}

jstring JvmTest::JString(const char* text) { return env_->NewStringUTF(text); }

std::string JvmTest::Text(jstring str) {
  if (str == nullptr) return "<null>";
  const char* chars = env_->GetStringUTFChars(str, nullptr);
  std::string text(chars != nullptr ? chars : "");
  env_->ReleaseStringUTFChars(str, chars);
  return text;
}

std::string JvmTest::TakeException() {
  jthrowable pending = env_->ExceptionOccurred();
  if (pending == nullptr) return "";
  // The exception is cleared before FindClass and the toString call, which must not run while an
  // exception is pending.
  env_->ExceptionClear();
  jclass throwable = env_->FindClass("java/lang/Throwable");
  jmethodID toString = env_->GetMethodID(throwable, "toString", "()Ljava/lang/String;");
  jstring description = static_cast<jstring>(env_->CallObjectMethod(pending, toString));
  // If toString itself threw, a placeholder stands in, and the next clear drops that exception.
  std::string text = env_->ExceptionCheck() ? "<toString threw>" : Text(description);
  env_->ExceptionClear();
  env_->DeleteLocalRef(description);
  env_->DeleteLocalRef(throwable);
  env_->DeleteLocalRef(pending);
  return text;
}

}  // namespace kyotest
