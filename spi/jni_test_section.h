// Test data of the JNI services. TestSection is the Java section that the
// JVM tests bind: the four classes every section starts with, then the
// fixture classes of spi/testdata, and a zeroed services vector that points
// at it. Each TestSection is its own copy of the tables, so a test may damage
// an entry without touching another test's. EveryService calls each of the
// 45 services once, for the answers without a VM or an environment.
#pragma once

#include <jni.h>

#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "spi/block_ids.h"
#include "spi/java_section.h"
#include "spi/jni_section.h"
#include "spi/jni_services.h"
#include "spi/return_codes.h"
#include "spi/spi_vector.h"

namespace spitest {

// Fixture class indexes begin at SPI_JCLS_FIRST_OWN and carry on in order. The list initializer
// below names classes[0] through classes[6] and then spare, so spare sits at list[kClassCount]
// only while kClassCount is 7; adding a class means updating that initializer.
enum FixtureClass : int32_t {
  kHolder = SPI_JCLS_FIRST_OWN,
  kLimits,
  kNatives,
  kClassCount,
  // kSpare is the index in list of the zeroed spare class, one past the classes slots.
  kSpare = kClassCount,  // an entry after the natives; counted only when a test sets it up
};

// Field indexes of spitest.Holder.
enum HolderField : int32_t {
  // These indexes follow the order of holderFields, so entry kText is the String field "text" and
  // kData the byte-array field "data"; reordering one needs the other reordered too.
  kFlag, kSmall, kLetter, kCount, kNumber, kBig, kRatio, kPrecise, kThing, kText, kData,
  kHolderFieldCount,
};

// Method indexes of spitest.Holder and spitest.Natives.
enum : int32_t { kHolderInit = 0, kHolderInitText = 1 };
// kNativesCallEcho indexes nativesMethods, where entry 1 is the instance method callEcho; callAdd
// is in nativesStaticMethods instead.
enum : int32_t { kNativesInit = 0, kNativesCallEcho = 1 };

// Registered as natives[0], matching the "(II)I" signature of add.
inline jint JNICALL NativeAdd(JNIEnv*, jclass, jint a, jint b) { return a + b; }

// Answers null without building a string when the UTF chars cannot be obtained. Otherwise it
// copies the chars into a std::string before releasing them, so the answer for "hi" is built from
// "echo:hi" after the release.
inline jstring JNICALL NativeEcho(JNIEnv* env, jobject, jstring text) {
  const char* chars = env->GetStringUTFChars(text, nullptr);
  if (chars == nullptr) return nullptr;
  const std::string echoed = std::string("echo:") + chars;
  env->ReleaseStringUTFChars(text, chars);
  return env->NewStringUTF(echoed.c_str());
}

// The tables are members, and list, section, dsc and each class's method and field pointers all
// point back into this one object.
struct TestSection {
  // Member initializers have already filled the tables and section when this body runs; the body
  // only zeroes dsc and links it to section, then points each class slot at its tables.
  explicit TestSection(JavaVM* vm) {
    std::memset(&dsc, 0, sizeof dsc);
    dsc.FMTID = MDS_SPI_DSC_FMTID;
    dsc.pJavaSec = &section;
    section.JavaVm = vm;
    // The first three class slots get these throwables in this order, each with the same two
    // methods from throwableMethods.
    const char* throwables[3] = {"java/lang/IllegalArgumentException",
                                 "java/lang/IllegalStateException", "java/lang/OutOfMemoryError"};
    for (int32_t i = 0; i < 3; ++i) {
      classes[i].ClassName = throwables[i];
      classes[i].MethodCount = 2;
      classes[i].Methods = throwableMethods[i];
    }
    // String's four methods are the byte-array constructors and the getBytes pair, with and
    // without a charset-name argument.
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
    // Limits has no instance methods or fields, only one static method and four static constants.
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
  // Copying is deleted because a copy's pointers would still aim at the original's tables and
  // section.
  TestSection(const TestSection&) = delete;
  TestSection& operator=(const TestSection&) = delete;

  // Goes through list, so Class(kSpare) reaches spare; there is no bounds check, so i must be in
  // 0..kClassCount.
  SPI_JAVA_CLASS& Class(int32_t i) { return *list[i]; }
  // Binding reads the classes only through dsc.pJavaSec, so a test that changes an entry must do
  // so before Bind.
  int32_t Bind(MDS_FEEDBACK* fb) { return Spi_Jni_SectionBind(&dsc, fb); }
  int32_t Unbind(MDS_FEEDBACK* fb) { return Spi_Jni_SectionUnbind(&dsc, fb); }

  // One row per throwable slot; each SPI_JAVA_ID starts with an empty first member and then holds
  // the name and JNI signature.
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
  // Sized by kHolderFieldCount so that adding an enumerator without adding a row leaves a zeroed
  // entry rather than failing to compile.
  SPI_JAVA_ID holderFields[kHolderFieldCount] = {
      {{}, "flag", "Z"},      {{}, "small", "B"},   {{}, "letter", "C"},
      {{}, "count", "S"},     {{}, "number", "I"},  {{}, "big", "J"},
      {{}, "ratio", "F"},     {{}, "precise", "D"}, {{}, "thing", "Ljava/lang/Object;"},
      {{}, "text", "Ljava/lang/String;"},           {{}, "data", "[B"},
  };
  SPI_JAVA_ID limitsStaticMethods[1] = {{{}, "describe", "()Ljava/lang/String;"}};
  // maxName and minValue carry 300 and -84 with short signatures; kept and table are marked
  // SPI_JAVA_CONST_UNWRITTEN, table with an int-array signature.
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
  // jni.h declares the name and signature members as char*, hence the const_casts; the function
  // pointers go in as void*, as JNINativeMethod requires.
  JNINativeMethod natives[2] = {
      {const_cast<char*>("add"), const_cast<char*>("(II)I"), reinterpret_cast<void*>(&NativeAdd)},
      {const_cast<char*>("echo"), const_cast<char*>("(Ljava/lang/String;)Ljava/lang/String;"),
       reinterpret_cast<void*>(&NativeEcho)},
  };

  // Zero-initialized, so any count a class does not set in the constructor stays 0.
  SPI_JAVA_CLASS classes[kClassCount] = {};
  SPI_JAVA_CLASS spare = {};
  SPI_JAVA_CLASS* list[kClassCount + 1] = {&classes[0], &classes[1], &classes[2], &classes[3],
                                           &classes[4], &classes[5], &classes[6], &spare};
  // Passes kClassCount, not kClassCount + 1, so the section's range stops just before spare.
  SPI_JAVA_SECTION section = {nullptr, 1, kClassCount, list};
  // Left uninitialized here; the constructor memsets it before setting its two members.
  MDS_SPI_DSC dsc;
};

}  // namespace spitest

namespace spitest {

// One call of a JNI service with arguments that reach no further than its
// environment lookup, and its answers without a VM and without an
// environment. Services that answer a value give it as a code (a reference
// as 1 when not null); those that answer nothing give 0; readers and makers
// give -99 when they wrote their out word although they had to leave it.
struct ServiceCall {
  const char* name;
  // Takes the descriptor under test and answers a code to compare with noVm or noEnv.
  std::function<int32_t(MDS_SPI_DSC*)> call;
  int32_t noVm;
  int32_t noEnv;
};

// Each entry's call builds its own arguments, so the list may be run against any number of
// sections.
inline std::vector<ServiceCall> EveryService() {
  // Short names for code 80, "SPI JavaSection invalid or damaged", and 81, "JNI indicates JAVA
  // Exception Pending".
  constexpr int32_t kBad = MDS_RET_SPIJSECBAD;
  constexpr int32_t kExc = MDS_RET_SPIJNIEXCP;
  // Turns a returned reference into 1 or 0 so that it fits the int32_t answer.
  auto isSet = [](const void* p) { return p != nullptr ? 1 : 0; };
  // A reader that must leave its out length alone.
  auto reader = []<typename Length>(int32_t (*fn)(MDS_SPI_DSC*, Length*)) {
    // Seeds the out length with 7 and answers -99 if the service changed it. For example, a
    // service that writes 0 into out answers -99 whatever its return code was.
    return [fn](MDS_SPI_DSC* d) {
      Length out = 7;
      const int32_t rc = fn(d, &out);
      return out == 7 ? rc : -99;
    };
  };
  // A maker that must leave its out reference alone.
  auto maker = [](auto fn) {
    // The sentinel 0x10 is only compared and never dereferenced.
    return [fn](MDS_SPI_DSC* d) {
      const auto sentinel = reinterpret_cast<jstring>(0x10);
      jstring out = sentinel;
      const int32_t rc = fn(d, &out);
      return out == sentinel ? rc : -99;
    };
  };
  // Field getters and setters of Holder's field f, on a null object.
  auto get = []<typename T>(int32_t (*fn)(MDS_SPI_DSC*, T*, jobject, int32_t, int32_t),
                            int32_t f) {
    // A value-initialized out value, a null object and Holder's class index make up each getter's
    // arguments.
    return [fn, f](MDS_SPI_DSC* d) {
      T v{};
      return fn(d, &v, nullptr, kHolder, f);
    };
  };
  // type_identity_t keeps v out of deduction, so T comes from fn alone: set(Spi_Jni_SetFloatField,
  // 1, kRatio) deduces jfloat from the setter and converts the literal 1.
  auto set = []<typename T>(int32_t (*fn)(MDS_SPI_DSC*, T, jobject, int32_t, int32_t),
                            std::type_identity_t<T> v, int32_t f) {
    return [fn, v, f](MDS_SPI_DSC* d) { return fn(d, v, nullptr, kHolder, f); };
  };
  // The long and double setters take pointers, and static storage keeps these addresses valid for
  // as long as the returned lambdas live.
  static constexpr jlong kOneLong = 1;
  static constexpr jdouble kOneDouble = 1;
  // Most services answer kBad in both cases, but EnsureLocalCapacity, DeleteGlobalRef,
  // DeleteLocalRef and SetObjectArrayElement expect kExc when only the environment is missing.
  return {
      {"ExceptionCheck", [](MDS_SPI_DSC* d) { return int32_t{Spi_Jni_ExceptionCheck(d)}; }, 1, 1},
      {"ExceptionClear", [](MDS_SPI_DSC* d) { Spi_Jni_ExceptionClear(d); return 0; }, 0, 0},
      {"ExceptionOccurred", [=](MDS_SPI_DSC* d) { return isSet(Spi_Jni_ExceptionOccurred(d)); },
       0, 0},
      {"Throw", [](MDS_SPI_DSC* d) { Spi_Jni_Throw(d, 0, "t", nullptr); return 0; }, 0, 0},
      {"ThrowObject", [](MDS_SPI_DSC* d) { Spi_Jni_ThrowObject(d, nullptr); return 0; }, 0, 0},
      {"EnsureLocalCapacity", [](MDS_SPI_DSC* d) { return Spi_Jni_EnsureLocalCapacity(d, 4); },
       kBad, kExc},
      {"NewGlobalRef", [=](MDS_SPI_DSC* d) { return isSet(Spi_Jni_NewGlobalRef(d, nullptr)); }, 0,
       0},
      {"DeleteGlobalRef", [](MDS_SPI_DSC* d) { return Spi_Jni_DeleteGlobalRef(d, nullptr); },
       kBad, kExc},
      {"DeleteLocalRef", [](MDS_SPI_DSC* d) { return Spi_Jni_DeleteLocalRef(d, nullptr); }, kBad,
       kExc},
      {"GetStringBytes", reader(+[](MDS_SPI_DSC* d, int32_t* n) {
         // The unary + before this lambda turns it into a plain function pointer, which reader
         // needs so that Length can be deduced as int32_t here and int16_t for GetStringUtf.
         char buf[8];
         return Spi_Jni_GetStringBytes(d, nullptr, nullptr, buf, kHolder, kText, n, 4);
       }), kBad, kBad},
      {"NewStringBytes", maker([](MDS_SPI_DSC* d, jstring* s) {
         return Spi_Jni_NewStringBytes(d, s, nullptr, "x", 0, 0, 1);
       }), kBad, kBad},
      {"GetStringUtf", reader(+[](MDS_SPI_DSC* d, int16_t* n) {
         char buf[8];
         return Spi_Jni_GetStringUtf(d, nullptr, nullptr, buf, kHolder, kText, n, 4);
       }), kBad, kBad},
      {"NewStringUtf", maker([](MDS_SPI_DSC* d, jstring* s) {
         return Spi_Jni_NewStringUtf(d, s, nullptr, "x", 0, 0);
       }), kBad, kBad},
      {"GetStringChars", reader(+[](MDS_SPI_DSC* d, int32_t* n) {
         jchar units[4];
         return Spi_Jni_GetStringChars(d, nullptr, nullptr, units, kHolder, kText, n, 4);
       }), kBad, kBad},
      {"NewStringChars", maker([](MDS_SPI_DSC* d, jstring* s) {
         const jchar x = 'x';
         // A single jchar given by address, with the last argument 1.
         return Spi_Jni_NewStringChars(d, s, nullptr, &x, 0, 0, 1);
       }), kBad, kBad},
      {"GetStringBytesCs", reader(+[](MDS_SPI_DSC* d, int32_t* n) {
         char buf[8];
         return Spi_Jni_GetStringBytesCs(d, nullptr, nullptr, nullptr, buf, kHolder, kText, n, 4);
       }), kBad, kBad},
      {"NewStringBytesCs", maker([](MDS_SPI_DSC* d, jstring* s) {
         return Spi_Jni_NewStringBytesCs(d, s, nullptr, nullptr, "x", 0, 0, 1);
       }), kBad, kBad},
      {"GetBooleanField", get(Spi_Jni_GetBooleanField, kFlag), kBad, kBad},
      {"SetBooleanField", set(Spi_Jni_SetBooleanField, 1, kFlag), kBad, kBad},
      {"GetByteField", get(Spi_Jni_GetByteField, kSmall), kBad, kBad},
      {"SetByteField", set(Spi_Jni_SetByteField, 1, kSmall), kBad, kBad},
      {"GetCharField", get(Spi_Jni_GetCharField, kLetter), kBad, kBad},
      {"SetCharField", set(Spi_Jni_SetCharField, 1, kLetter), kBad, kBad},
      {"GetShortField", get(Spi_Jni_GetShortField, kCount), kBad, kBad},
      {"SetShortField", set(Spi_Jni_SetShortField, 1, kCount), kBad, kBad},
      {"GetIntField", get(Spi_Jni_GetIntField, kNumber), kBad, kBad},
      {"SetIntField", set(Spi_Jni_SetIntField, 1, kNumber), kBad, kBad},
      {"GetLongField", get(Spi_Jni_GetLongField, kBig), kBad, kBad},
      {"SetLongField", set(Spi_Jni_SetLongField, &kOneLong, kBig), kBad, kBad},
      {"GetFloatField", get(Spi_Jni_GetFloatField, kRatio), kBad, kBad},
      {"SetFloatField", set(Spi_Jni_SetFloatField, 1, kRatio), kBad, kBad},
      {"GetDoubleField", get(Spi_Jni_GetDoubleField, kPrecise), kBad, kBad},
      {"SetDoubleField", set(Spi_Jni_SetDoubleField, &kOneDouble, kPrecise), kBad, kBad},
      {"GetObjectField", get(Spi_Jni_GetObjectField, kThing), kBad, kBad},
      {"SetObjectField", set(Spi_Jni_SetObjectField, jobject{}, kThing), kBad, kBad},
      {"GetArrayLength", [](MDS_SPI_DSC* d) { return Spi_Jni_GetArrayLength(d, nullptr); }, 0, 0},
      {"GetShortArrayRegion", [](MDS_SPI_DSC* d) {
         jshort v[1];
         return Spi_Jni_GetShortArrayRegion(d, nullptr, v, 0, 1);
       }, kBad, kBad},
      {"SetShortArrayRegion", [](MDS_SPI_DSC* d) {
         const jshort v[1] = {};
         return Spi_Jni_SetShortArrayRegion(d, nullptr, v, 0, 1);
       }, kBad, kBad},
      {"GetIntArrayRegion", [](MDS_SPI_DSC* d) {
         jint v[1];
         return Spi_Jni_GetIntArrayRegion(d, nullptr, v, 0, 1);
       }, kBad, kBad},
      {"SetIntArrayRegion", [](MDS_SPI_DSC* d) {
         const jint v[1] = {};
         return Spi_Jni_SetIntArrayRegion(d, nullptr, v, 0, 1);
       }, kBad, kBad},
      {"GetByteArray", reader(+[](MDS_SPI_DSC* d, int32_t* n) {
         uint8_t bytes[4];
         return Spi_Jni_GetByteArray(d, nullptr, nullptr, bytes, kHolder, kData, n, 4);
       }), kBad, kBad},
      {"NewByteArray", [](MDS_SPI_DSC* d) {
         // Written out by hand because maker's sentinel and out are jstring, while this service's
         // out is a jbyteArray.
         const auto sentinel = reinterpret_cast<jbyteArray>(0x10);
         jbyteArray out = sentinel;
         const uint8_t x = 1;
         const int32_t rc = Spi_Jni_NewByteArray(d, &out, nullptr, &x, 0, 0, 1);
         return out == sentinel ? rc : -99;
       }, kBad, kBad},
      {"GetObjectArrayElement",
       [=](MDS_SPI_DSC* d) { return isSet(Spi_Jni_GetObjectArrayElement(d, nullptr, 0)); }, 0, 0},
      {"SetObjectArrayElement",
       [](MDS_SPI_DSC* d) { return Spi_Jni_SetObjectArrayElement(d, nullptr, nullptr, 0); }, kBad,
       kExc},
      {"GetStringUtfLength",
       [](MDS_SPI_DSC* d) { return Spi_Jni_GetStringUtfLength(d, nullptr); }, -1, -1},
  };
}

}  // namespace spitest
