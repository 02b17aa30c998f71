// SPI_JAVA_SECTION: a Java bridge's static JNI class table.
//
// Shared layout: every Java bridge builds one of these tables in its own
// writable static data and hands it to MDS_Spi_Bind; the service layer
// resolves it in place (class references, method and field ids, static
// constants, natives) and clears the references again at unbind, so the same
// table can be bound again. The JNI services then address classes and fields
// by (class index, member index) into this table. Field order is fixed;
// sizes and offsets are the natural 64-bit ones.
#pragma once

#include <jni.h>

#include <cstddef>
#include <cstdint>

extern "C" {

// A method or instance-field entry.
typedef struct SPI_JAVA_ID {
  union {                 // 0 in the static table; filled by the binding
    jmethodID MethodId;
    jfieldID FieldId;
  };
  const char* Name;       // member name; constructors are "<init>"
  const char* Signature;  // JNI signature, e.g. "(Ljava/lang/String;)V" or "I"
} SPI_JAVA_ID;

// A static field that the binding resolves and, unless its value is
// SPI_JAVA_CONST_UNWRITTEN, writes as a Java short (low 16 bits of Value).
typedef struct SPI_JAVA_CONST {
  jfieldID Id;            // filled by the binding
  int32_t Value;
  const char* Name;
  const char* Signature;  // "S" for every written constant
} SPI_JAVA_CONST;

// One class of the table. A count of 0 or less means its list is absent.
typedef struct SPI_JAVA_CLASS {
  jclass ClassRef;                // weak global reference while bound, else null
  const char* ClassName;          // JNI name with slashes, e.g. "java/lang/String"
  int32_t StaticMethodCount;
  SPI_JAVA_ID* StaticMethods;
  int32_t MethodCount;
  SPI_JAVA_ID* Methods;           // constructors included, as "<init>"
  int32_t StaticFieldCount;
  SPI_JAVA_CONST* StaticFields;
  int32_t FieldCount;
  SPI_JAVA_ID* Fields;
  int32_t NativeCount;
  int32_t RegisteredCount;        // NativeCount while registered, else 0
  const JNINativeMethod* Natives; // as RegisterNatives takes them
} SPI_JAVA_CLASS;

typedef struct SPI_JAVA_SECTION {
  JavaVM* JavaVm;                 // set by the bridge before the bind; null after the unbind
  uint32_t SecVersion;            // 1; not read
  int32_t ClassCount;
  SPI_JAVA_CLASS** ClassList;     // ClassCount entries, class index order
} SPI_JAVA_SECTION;

}  // extern "C"

// A static constant with this value is resolved but left as Java set it.
constexpr int32_t SPI_JAVA_CONST_UNWRITTEN = -311;

// The JNI version every lookup of the calling thread's environment asks for.
constexpr jint SPI_JNI_VERSION = JNI_VERSION_1_4;

// Class indexes that every section shares; a bridge's own classes follow.
enum SpiJavaClassIndex : int32_t {
  SPI_JCLS_ILLEGAL_ARGUMENT = 0,  // "java/lang/IllegalArgumentException"
  SPI_JCLS_ILLEGAL_STATE = 1,     // "java/lang/IllegalStateException"
  SPI_JCLS_OUT_OF_MEMORY = 2,     // "java/lang/OutOfMemoryError"
  SPI_JCLS_STRING = 3,            // "java/lang/String"
  SPI_JCLS_FIRST_OWN = 4,
};

// Method positions in the Methods list of the String entry.
enum SpiJavaStringMethod : int32_t {
  SPI_JSTR_NEW_BYTES = 0,     // "<init>" "([B)V"
  SPI_JSTR_NEW_BYTES_CS = 1,  // "<init>" "([BLjava/lang/String;)V"
  SPI_JSTR_GET_BYTES = 2,     // "getBytes" "()[B"
  SPI_JSTR_GET_BYTES_CS = 3,  // "getBytes" "(Ljava/lang/String;)[B"
  SPI_JSTR_METHOD_COUNT = 4,
};

static_assert(sizeof(SPI_JAVA_ID) == 3 * sizeof(void*));
static_assert(offsetof(SPI_JAVA_CONST, Value) == sizeof(void*));
static_assert(offsetof(SPI_JAVA_CLASS, Natives) == sizeof(SPI_JAVA_CLASS) - sizeof(void*));
static_assert(offsetof(SPI_JAVA_SECTION, ClassList) == 2 * sizeof(void*));
