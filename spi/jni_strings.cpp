// Slots 34 to 41 and 69: Strings read into and made from the caller's
// buffers, in the JVM's default charset, modified UTF-8, UTF-16 and a named
// charset. The String class and its four methods come from entry 3 of the
// section.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "spi/jni_call.h"
#include "spi/jni_services.h"
#include "spi/return_codes.h"

namespace {

using spi::jni::Call;
using spi::jni::EnvOf;
using spi::jni::LocalRef;

// A reader's String: the caller's, or the one in field (c, f) of obj, which
// `owned` then deletes. 1 when there is none, 80 when the field cannot be
// addressed.
int32_t TakeString(const Call& j, jstring given, jobject obj, int32_t c, int32_t f,
                   LocalRef<jstring>& owned, jstring* str) {
  *str = given;
  // A String the caller passes is used as is and is never deleted here; only a String fetched from
  // the field goes into `owned`.
  if (given != nullptr) return MDS_RET_OK;
  // The lookup is made with the String signature, so an int or Object field at (c, f) yields null
  // here, just as an index outside the section does.
  const jfieldID id = spi::jni::FieldId(j.sec, c, f, spi::jni::kStringSignature);
  if (id == nullptr || obj == nullptr) return MDS_RET_SPIJSECBAD;
  owned.reset(static_cast<jstring>(j.env->GetObjectField(obj, id)));
  *str = owned.get();
  // A null field is the warning 1, which every reader passes straight back with its buffer
  // untouched and its length already zeroed.
  return *str == nullptr ? MDS_RET_WARN : MDS_RET_OK;
}

// The checks every reader makes before it touches Java: an environment, the
// caller's buffer and out word, and a capacity that holds at least nothing.
template <typename Unit, typename Length>
int32_t EnterReader(const Call& j, const Unit* buffer, Length* length, int32_t capacity) {
  // A missing environment answers 80 before *length is written, so only in this case is the
  // caller's out word left as it was.
  if (!j.ready() || buffer == nullptr || length == nullptr) return MDS_RET_SPIJSECBAD;
  *length = 0;
  // The length is zeroed first so that every later failure reports 0; a negative capacity counts
  // as too small for anything and answers 82, even for an empty String.
  return capacity < 0 ? MDS_RET_SPINTVMAXLEN : MDS_RET_OK;
}

// getBytes() or, when `named`, getBytes(charset) into the buffer; only the
// first writes a NUL at buffer[length].
int32_t ReadEncoded(MDS_SPI_DSC* dsc, jstring given, jstring charset, bool named, jobject obj,
                    char* buffer, int32_t c, int32_t f, int32_t* length, int32_t capacity) {
  const Call j = EnvOf(dsc);
  int32_t rc = EnterReader(j, buffer, length, capacity);
  if (rc != MDS_RET_OK) return rc;
  const jmethodID getBytes =
      spi::jni::StringMethod(j.sec, named ? SPI_JSTR_GET_BYTES_CS : SPI_JSTR_GET_BYTES);
  if (getBytes == nullptr) return MDS_RET_SPIJSECBAD;
  LocalRef<jstring> owned(j.env);
  jstring str = nullptr;
  rc = TakeString(j, given, obj, c, f, owned, &str);
  if (rc != MDS_RET_OK) return rc;

  if (j.env->EnsureLocalCapacity(2) < 0) return MDS_RET_SPIJNIEXCP;
  LocalRef<jbyteArray> bytes(j.env, static_cast<jbyteArray>(
                                        named ? j.env->CallObjectMethod(str, getBytes, charset)
                                              : j.env->CallObjectMethod(str, getBytes)));
  // getBytes(charset) throws for an unknown charset name, which comes back here as 81 with the
  // exception left pending and the buffer untouched.
  if (j.env->ExceptionCheck() || bytes.get() == nullptr) return MDS_RET_SPIJNIEXCP;
  const jsize n = j.env->GetArrayLength(bytes.get());
  // Capacity excludes the NUL the unnamed form writes at buffer[n], so that form needs capacity +
  // 1 bytes: ten bytes fit capacity 10 and answer 82 with capacity 9, before anything is copied.
  if (n > capacity) return MDS_RET_SPINTVMAXLEN;
  // An empty array is not copied, so an empty String with capacity 0 still succeeds.
  if (n > 0) {
    j.env->GetByteArrayRegion(bytes.get(), 0, n, reinterpret_cast<jbyte*>(buffer));
    if (j.env->ExceptionCheck()) return MDS_RET_SPIJNIEXCP;
  }
  // The named form leaves buffer[n] as it was, so its callers rely on *length alone; an encoding
  // such as UTF-16BE can put zero bytes inside the data anyway.
  if (!named) buffer[n] = '\0';
  *length = n;
  return MDS_RET_OK;
}

// The checks every maker makes before it touches Java; `id` is the field to
// store into when obj is given.
int32_t EnterMaker(const Call& j, jstring* str, jobject obj, int32_t c, int32_t f, jfieldID* id) {
  // Answering 80 here leaves *str as the caller set it; every later failure finds it already null.
  if (!j.ready()) return MDS_RET_SPIJSECBAD;
  if (str != nullptr) *str = nullptr;
  *id = nullptr;
  if (obj != nullptr) {
    *id = spi::jni::FieldId(j.sec, c, f, spi::jni::kStringSignature);
    if (*id == nullptr) return MDS_RET_SPIJSECBAD;
  }
  return MDS_RET_OK;
}

// Hands a made String to the caller: through `str` when given, into the
// field when obj is given; deleted when only the field keeps it.
int32_t DeliverString(const Call& j, jstring made, jstring* str, jobject obj, jfieldID id) {
  // Wrapping the new local at once means it is deleted on every path unless released to the caller
  // below.
  LocalRef<jstring> owned(j.env, made);
  // A null result or a pending exception, such as from an unknown charset, answers 81 before the
  // field is written, so the field keeps its old String.
  if (made == nullptr || j.env->ExceptionCheck()) return MDS_RET_SPIJNIEXCP;
  if (obj != nullptr) j.env->SetObjectField(obj, id, made);
  // Releasing hands the local reference to the caller; when only obj was given it is deleted here
  // and the field's reference keeps the String alive.
  if (str != nullptr) *str = owned.release();
  return MDS_RET_OK;
}

// new String(bytes) or new String(bytes, charset).
int32_t MakeEncoded(MDS_SPI_DSC* dsc, jstring* str, jstring charset, bool named, jobject obj,
                    const char* bytes, int32_t c, int32_t f, int32_t length) {
  const Call j = EnvOf(dsc);
  jfieldID id;
  const int32_t rc = EnterMaker(j, str, obj, c, f, &id);
  if (rc != MDS_RET_OK) return rc;
  const jmethodID ctor =
      spi::jni::StringMethod(j.sec, named ? SPI_JSTR_NEW_BYTES_CS : SPI_JSTR_NEW_BYTES);
  // A null buffer is accepted for length 0 and yields an empty String; these checks come after
  // EnterMaker, so *str is already null when they fail.
  if (ctor == nullptr || length < 0 || (bytes == nullptr && length > 0)) {
    return MDS_RET_SPIJSECBAD;
  }

  if (j.env->EnsureLocalCapacity(2) < 0) return MDS_RET_SPIJNIEXCP;
  LocalRef<jbyteArray> array(j.env, j.env->NewByteArray(length));
  if (array.get() == nullptr || j.env->ExceptionCheck()) return MDS_RET_SPIJNIEXCP;
  if (length > 0) {
    j.env->SetByteArrayRegion(array.get(), 0, length, reinterpret_cast<const jbyte*>(bytes));
    if (j.env->ExceptionCheck()) return MDS_RET_SPIJNIEXCP;
  }
  const jclass stringClass = j.sec->ClassList[SPI_JCLS_STRING]->ClassRef;
  const jobject made = named ? j.env->NewObject(stringClass, ctor, array.get(), charset)
                             : j.env->NewObject(stringClass, ctor, array.get());
  return DeliverString(j, static_cast<jstring>(made), str, obj, id);
}

}  // namespace

extern "C" int32_t Spi_Jni_GetStringBytes(MDS_SPI_DSC* dsc, jstring str, jobject obj, char* buffer,
                                          int32_t c, int32_t f, int32_t* length,
                                          int32_t capacity) {
  return ReadEncoded(dsc, str, nullptr, false, obj, buffer, c, f, length, capacity);
}

extern "C" int32_t Spi_Jni_NewStringBytes(MDS_SPI_DSC* dsc, jstring* str, jobject obj,
                                          const char* bytes, int32_t c, int32_t f,
                                          int32_t length) {
  return MakeEncoded(dsc, str, nullptr, false, obj, bytes, c, f, length);
}

extern "C" int32_t Spi_Jni_GetStringUtf(MDS_SPI_DSC* dsc, jstring str, jobject obj, char* buffer,
                                        int32_t c, int32_t f, int16_t* length,
                                        int32_t capacity) {
  const Call j = EnvOf(dsc);
  int32_t rc = EnterReader(j, buffer, length, capacity);
  if (rc != MDS_RET_OK) return rc;
  LocalRef<jstring> owned(j.env);
  rc = TakeString(j, str, obj, c, f, owned, &str);
  if (rc != MDS_RET_OK) return rc;

  // A length the 16-bit out word cannot carry would reach the caller cut.
  const jsize room = std::min<jsize>(capacity, std::numeric_limits<int16_t>::max());
  // GetStringUTFRegion takes its range in these UTF-16 units while writing modified UTF-8 bytes,
  // whose count n can reach three per unit.
  const jsize units = j.env->GetStringLength(str);
  jsize n = 0;
  // An empty String skips both calls and leaves n at 0, so only the NUL is written and a capacity
  // of 0 suffices.
  if (units > 0) {
    n = j.env->GetStringUTFLength(str);
    // n excludes the NUL: a surrogate pair is 3 + 3 = 6 bytes, so capacity 6 fits and 5 answers
    // 82; a 32,768-byte text answers 82 even with capacity 40000, because room stops at 32,767.
    if (n > room) return MDS_RET_SPINTVMAXLEN;
    j.env->GetStringUTFRegion(str, 0, units, buffer);
  }
  // An exception raised by the region copy answers 81 before the terminator or the length is
  // written.
  if (j.env->ExceptionCheck()) return MDS_RET_SPIJNIEXCP;
  buffer[n] = '\0';
  *length = static_cast<int16_t>(n);
  return MDS_RET_OK;
}

extern "C" int32_t Spi_Jni_NewStringUtf(MDS_SPI_DSC* dsc, jstring* str, jobject obj,
                                        const char* text, int32_t c, int32_t f) {
  const Call j = EnvOf(dsc);
  jfieldID id;
  const int32_t rc = EnterMaker(j, str, obj, c, f, &id);
  if (rc != MDS_RET_OK) return rc;
  // Checked after EnterMaker so *str is already cleared; NewStringUTF is never handed a null
  // pointer.
  if (text == nullptr) return MDS_RET_SPIJSECBAD;
  if (j.env->EnsureLocalCapacity(2) < 0) return MDS_RET_SPIJNIEXCP;
  return DeliverString(j, j.env->NewStringUTF(text), str, obj, id);
}

extern "C" int32_t Spi_Jni_GetStringChars(MDS_SPI_DSC* dsc, jstring str, jobject obj,
                                          jchar* buffer, int32_t c, int32_t f, int32_t* count,
                                          int32_t capacity) {
  const Call j = EnvOf(dsc);
  int32_t rc = EnterReader(j, buffer, count, capacity);
  if (rc != MDS_RET_OK) return rc;
  LocalRef<jstring> owned(j.env);
  rc = TakeString(j, str, obj, c, f, owned, &str);
  if (rc != MDS_RET_OK) return rc;

  const jsize units = j.env->GetStringLength(str);
  if (units > 0) {
    // Capacity counts UTF-16 units and no terminator is written, so a buffer of exactly capacity
    // units is enough; a surrogate pair needs 2.
    if (units > capacity) return MDS_RET_SPINTVMAXLEN;
    j.env->GetStringRegion(str, 0, units, buffer);
  }
  if (j.env->ExceptionCheck()) return MDS_RET_SPIJNIEXCP;
  *count = units;
  return MDS_RET_OK;
}

extern "C" int32_t Spi_Jni_NewStringChars(MDS_SPI_DSC* dsc, jstring* str, jobject obj,
                                          const jchar* units, int32_t c, int32_t f,
                                          int32_t count) {
  const Call j = EnvOf(dsc);
  jfieldID id;
  const int32_t rc = EnterMaker(j, str, obj, c, f, &id);
  if (rc != MDS_RET_OK) return rc;
  if (count < 0 || (units == nullptr && count > 0)) return MDS_RET_SPIJSECBAD;
  if (j.env->EnsureLocalCapacity(2) < 0) return MDS_RET_SPIJNIEXCP;
  // A non-null pointer for the empty case, so NewString never receives null even when count is 0.
  static constexpr jchar kNoUnits[1] = {0};
  return DeliverString(j, j.env->NewString(count > 0 ? units : kNoUnits, count), str, obj, id);
}

extern "C" int32_t Spi_Jni_GetStringBytesCs(MDS_SPI_DSC* dsc, jstring str, jstring charset,
                                            jobject obj, char* buffer, int32_t c, int32_t f,
                                            int32_t* length, int32_t capacity) {
  return ReadEncoded(dsc, str, charset, true, obj, buffer, c, f, length, capacity);
}

extern "C" int32_t Spi_Jni_NewStringBytesCs(MDS_SPI_DSC* dsc, jstring* str, jstring charset,
                                            jobject obj, const char* bytes, int32_t c,
                                            int32_t f, int32_t length) {
  return MakeEncoded(dsc, str, charset, true, obj, bytes, c, f, length);
}

extern "C" int32_t Spi_Jni_GetStringUtfLength(MDS_SPI_DSC* dsc, jstring str) {
  const Call j = EnvOf(dsc);
  // -1 stands for both no environment and a null String, since 0 is the valid length of an empty
  // one.
  if (!j.ready() || str == nullptr) return -1;
  return j.env->GetStringUTFLength(str);
}
