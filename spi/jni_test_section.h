// The Java section that the JVM tests bind: the four classes every section
// starts with, then the fixture classes of spi/testdata, and a zeroed
// services vector that points at it. Each TestSection is its own copy of the
// tables, so a test may damage an entry without touching another test's.
#pragma once

#include <jni.h>

#include <cstring>
#include <string>

#include "spi/block_ids.h"
#include "spi/java_section.h"
#include "spi/jni_section.h"
#include "spi/spi_vector.h"

namespace spitest {

enum FixtureClass : int32_t {
  kHolder = SPI_JCLS_FIRST_OWN,
  kLimits,
  kNatives,
  kClassCount,
  kSpare = kClassCount,  // an entry after the natives; counted only when a test sets it up
};

// Field indexes of spitest.Holder.
enum HolderField : int32_t {
  kFlag, kSmall, kLetter, kCount, kNumber, kBig, kRatio, kPrecise, kThing, kText, kData,
  kHolderFieldCount,
};

// Method indexes of spitest.Holder and spitest.Natives.
enum : int32_t { kHolderInit = 0, kHolderInitText = 1 };
enum : int32_t { kNativesInit = 0, kNativesCallEcho = 1 };

inline jint JNICALL NativeAdd(JNIEnv*, jclass, jint a, jint b) { return a + b; }

inline jstring JNICALL NativeEcho(JNIEnv* env, jobject, jstring text) {
  const char* chars = env->GetStringUTFChars(text, nullptr);
  if (chars == nullptr) return nullptr;
  const std::string echoed = std::string("echo:") + chars;
  env->ReleaseStringUTFChars(text, chars);
  return env->NewStringUTF(echoed.c_str());
}

struct TestSection {
  explicit TestSection(JavaVM* vm) {
    std::memset(&dsc, 0, sizeof dsc);
    dsc.FMTID = MDS_SPI_DSC_FMTID;
    dsc.pJavaSec = &section;
    section.JavaVm = vm;
    const char* throwables[3] = {"java/lang/IllegalArgumentException",
                                 "java/lang/IllegalStateException", "java/lang/OutOfMemoryError"};
    for (int32_t i = 0; i < 3; ++i) {
      classes[i].ClassName = throwables[i];
      classes[i].MethodCount = 2;
      classes[i].Methods = throwableMethods[i];
    }
    SPI_JAVA_CLASS& string = classes[SPI_JCLS_STRING];
    string.ClassName = "java/lang/String";
    string.MethodCount = 4;
    string.Methods = stringMethods;
    SPI_JAVA_CLASS& holder = classes[kHolder];
    holder.ClassName = "spitest/Holder";
    holder.MethodCount = 2;
    holder.Methods = holderMethods;
    holder.FieldCount = kHolderFieldCount;
    holder.Fields = holderFields;
    SPI_JAVA_CLASS& limits = classes[kLimits];
    limits.ClassName = "spitest/Limits";
    limits.StaticMethodCount = 1;
    limits.StaticMethods = limitsStaticMethods;
    limits.StaticFieldCount = 4;
    limits.StaticFields = limitsConstants;
    SPI_JAVA_CLASS& nat = classes[kNatives];
    nat.ClassName = "spitest/Natives";
    nat.StaticMethodCount = 1;
    nat.StaticMethods = nativesStaticMethods;
    nat.MethodCount = 2;
    nat.Methods = nativesMethods;
    nat.NativeCount = 2;
    nat.Natives = natives;
  }
  TestSection(const TestSection&) = delete;
  TestSection& operator=(const TestSection&) = delete;

  SPI_JAVA_CLASS& Class(int32_t i) { return *list[i]; }
  int32_t Bind(MDS_FEEDBACK* fb) { return Spi_Jni_SectionBind(&dsc, fb); }
  int32_t Unbind(MDS_FEEDBACK* fb) { return Spi_Jni_SectionUnbind(&dsc, fb); }

  SPI_JAVA_ID throwableMethods[3][2] = {
      {{{}, "<init>", "(Ljava/lang/String;)V"},
       {{}, "initCause", "(Ljava/lang/Throwable;)Ljava/lang/Throwable;"}},
      {{{}, "<init>", "(Ljava/lang/String;)V"},
       {{}, "initCause", "(Ljava/lang/Throwable;)Ljava/lang/Throwable;"}},
      {{{}, "<init>", "(Ljava/lang/String;)V"},
       {{}, "initCause", "(Ljava/lang/Throwable;)Ljava/lang/Throwable;"}},
  };
  SPI_JAVA_ID stringMethods[4] = {
      {{}, "<init>", "([B)V"},
      {{}, "<init>", "([BLjava/lang/String;)V"},
      {{}, "getBytes", "()[B"},
      {{}, "getBytes", "(Ljava/lang/String;)[B"},
  };
  SPI_JAVA_ID holderMethods[2] = {
      {{}, "<init>", "()V"},
      {{}, "<init>", "(Ljava/lang/String;)V"},
  };
  SPI_JAVA_ID holderFields[kHolderFieldCount] = {
      {{}, "flag", "Z"},      {{}, "small", "B"},   {{}, "letter", "C"},
      {{}, "count", "S"},     {{}, "number", "I"},  {{}, "big", "J"},
      {{}, "ratio", "F"},     {{}, "precise", "D"}, {{}, "thing", "Ljava/lang/Object;"},
      {{}, "text", "Ljava/lang/String;"},           {{}, "data", "[B"},
  };
  SPI_JAVA_ID limitsStaticMethods[1] = {{{}, "describe", "()Ljava/lang/String;"}};
  SPI_JAVA_CONST limitsConstants[4] = {
      {nullptr, 300, "maxName", "S"},
      {nullptr, -84, "minValue", "S"},
      {nullptr, SPI_JAVA_CONST_UNWRITTEN, "kept", "S"},
      {nullptr, SPI_JAVA_CONST_UNWRITTEN, "table", "[I"},
  };
  SPI_JAVA_ID nativesStaticMethods[1] = {{{}, "callAdd", "(II)I"}};
  SPI_JAVA_ID nativesMethods[2] = {
      {{}, "<init>", "()V"},
      {{}, "callEcho", "(Ljava/lang/String;)Ljava/lang/String;"},
  };
  JNINativeMethod natives[2] = {
      {const_cast<char*>("add"), const_cast<char*>("(II)I"), reinterpret_cast<void*>(&NativeAdd)},
      {const_cast<char*>("echo"), const_cast<char*>("(Ljava/lang/String;)Ljava/lang/String;"),
       reinterpret_cast<void*>(&NativeEcho)},
  };

  SPI_JAVA_CLASS classes[kClassCount] = {};
  SPI_JAVA_CLASS spare = {};
  SPI_JAVA_CLASS* list[kClassCount + 1] = {&classes[0], &classes[1], &classes[2], &classes[3],
                                           &classes[4], &classes[5], &classes[6], &spare};
  SPI_JAVA_SECTION section = {nullptr, 1, kClassCount, list};
  MDS_SPI_DSC dsc;
};

}  // namespace spitest
