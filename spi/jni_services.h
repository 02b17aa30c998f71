// The JNI services of the services vector, slot positions 25 to 69.
//
// The Java bridges do all their JNI work on Java objects through these
// slots: exceptions, references, instance fields of all nine kinds, strings
// in four encodings, and arrays. Each takes the caller's vector first, finds
// the calling thread's environment through the vector's bound Java section
// (see java_section.h) and addresses fields by (class index c, field index
// f) into that section. None takes a feedback record: they answer with
//   0  done
//   1  (readers) the string or array read from the field is null
//   80 no Java VM in the section or no environment (where the slot says so),
//      or a request that cannot be addressed: a class or field index outside
//      the section, a field of another type, a section not bound, a null
//      object where a field is read or written, a null buffer, array or out
//      pointer where one is needed, a negative length
//   81 a Java exception is pending afterwards, a JNI allocation failed, or
//      local capacity could not be ensured
//   82 the value does not fit the caller's capacity
// A pending exception is left for the caller. Capacities count bytes (units
// for UTF-16) without the NUL that the terminating readers write at
// buffer[length]. Any JVM thread may call them at once; the section is only
// read.
#pragma once

#include <jni.h>

#include <cstdint>

#include "spi/spi_vector.h"

extern "C" {

// 25 to 29: exceptions. ExceptionCheck answers 1 when there is no
// environment. Throw and ThrowObject leave an exception already pending in
// place (the first one wins) and throw nothing that is not a Throwable.
uint8_t Spi_Jni_ExceptionCheck(MDS_SPI_DSC* dsc);
void Spi_Jni_ExceptionClear(MDS_SPI_DSC* dsc);
jthrowable Spi_Jni_ExceptionOccurred(MDS_SPI_DSC* dsc);
// Throws class `classIndex` of the section with text1 (at most 254 bytes,
// cut on a character boundary) followed by text2 when both fit.
void Spi_Jni_Throw(MDS_SPI_DSC* dsc, int32_t classIndex, const char* text1, const char* text2);
void Spi_Jni_ThrowObject(MDS_SPI_DSC* dsc, jthrowable throwable);

// 30 to 33: references.
int32_t Spi_Jni_EnsureLocalCapacity(MDS_SPI_DSC* dsc, int32_t count);
jobject Spi_Jni_NewGlobalRef(MDS_SPI_DSC* dsc, jobject obj);
int32_t Spi_Jni_DeleteGlobalRef(MDS_SPI_DSC* dsc, jobject ref);
int32_t Spi_Jni_DeleteLocalRef(MDS_SPI_DSC* dsc, jobject ref);

// 34 to 41: strings. A reader reads `str`, or when it is null the String in
// field (c, f) of obj; a maker stores the new String through `str` when
// given and into field (c, f) of obj when obj is given.
int32_t Spi_Jni_GetStringBytes(MDS_SPI_DSC* dsc, jstring str, jobject obj, char* buffer,
                               int32_t c, int32_t f, int32_t* length, int32_t capacity);
int32_t Spi_Jni_NewStringBytes(MDS_SPI_DSC* dsc, jstring* str, jobject obj, const char* bytes,
                               int32_t c, int32_t f, int32_t length);
// The modified UTF-8 reader hands its length out in 16 bits, as the
// bridges keep name lengths; a text longer than 32,767 bytes does not fit
// that word and is answered like one over the capacity (82).
int32_t Spi_Jni_GetStringUtf(MDS_SPI_DSC* dsc, jstring str, jobject obj, char* buffer, int32_t c,
                             int32_t f, int16_t* length, int32_t capacity);
int32_t Spi_Jni_NewStringUtf(MDS_SPI_DSC* dsc, jstring* str, jobject obj, const char* text,
                             int32_t c, int32_t f);
int32_t Spi_Jni_GetStringChars(MDS_SPI_DSC* dsc, jstring str, jobject obj, jchar* buffer,
                               int32_t c, int32_t f, int32_t* count, int32_t capacity);
int32_t Spi_Jni_NewStringChars(MDS_SPI_DSC* dsc, jstring* str, jobject obj, const jchar* units,
                               int32_t c, int32_t f, int32_t count);
int32_t Spi_Jni_GetStringBytesCs(MDS_SPI_DSC* dsc, jstring str, jstring charset, jobject obj,
                                 char* buffer, int32_t c, int32_t f, int32_t* length,
                                 int32_t capacity);
int32_t Spi_Jni_NewStringBytesCs(MDS_SPI_DSC* dsc, jstring* str, jstring charset, jobject obj,
                                 const char* bytes, int32_t c, int32_t f, int32_t length);

// 42 to 59: instance fields, a getter and a setter per Java type.
int32_t Spi_Jni_GetBooleanField(MDS_SPI_DSC* dsc, jboolean* value, jobject obj, int32_t c,
                                int32_t f);
int32_t Spi_Jni_SetBooleanField(MDS_SPI_DSC* dsc, jboolean value, jobject obj, int32_t c,
                                int32_t f);
int32_t Spi_Jni_GetByteField(MDS_SPI_DSC* dsc, jbyte* value, jobject obj, int32_t c, int32_t f);
int32_t Spi_Jni_SetByteField(MDS_SPI_DSC* dsc, jbyte value, jobject obj, int32_t c, int32_t f);
int32_t Spi_Jni_GetCharField(MDS_SPI_DSC* dsc, jchar* value, jobject obj, int32_t c, int32_t f);
int32_t Spi_Jni_SetCharField(MDS_SPI_DSC* dsc, jchar value, jobject obj, int32_t c, int32_t f);
int32_t Spi_Jni_GetShortField(MDS_SPI_DSC* dsc, jshort* value, jobject obj, int32_t c,
                              int32_t f);
int32_t Spi_Jni_SetShortField(MDS_SPI_DSC* dsc, jshort value, jobject obj, int32_t c, int32_t f);
int32_t Spi_Jni_GetIntField(MDS_SPI_DSC* dsc, jint* value, jobject obj, int32_t c, int32_t f);
int32_t Spi_Jni_SetIntField(MDS_SPI_DSC* dsc, jint value, jobject obj, int32_t c, int32_t f);
int32_t Spi_Jni_GetLongField(MDS_SPI_DSC* dsc, jlong* value, jobject obj, int32_t c, int32_t f);
int32_t Spi_Jni_SetLongField(MDS_SPI_DSC* dsc, const jlong* value, jobject obj, int32_t c,
                             int32_t f);
int32_t Spi_Jni_GetFloatField(MDS_SPI_DSC* dsc, jfloat* value, jobject obj, int32_t c,
                              int32_t f);
int32_t Spi_Jni_SetFloatField(MDS_SPI_DSC* dsc, jfloat value, jobject obj, int32_t c, int32_t f);
int32_t Spi_Jni_GetDoubleField(MDS_SPI_DSC* dsc, jdouble* value, jobject obj, int32_t c,
                               int32_t f);
int32_t Spi_Jni_SetDoubleField(MDS_SPI_DSC* dsc, const jdouble* value, jobject obj, int32_t c,
                               int32_t f);
int32_t Spi_Jni_GetObjectField(MDS_SPI_DSC* dsc, jobject* value, jobject obj, int32_t c,
                               int32_t f);
int32_t Spi_Jni_SetObjectField(MDS_SPI_DSC* dsc, jobject value, jobject obj, int32_t c,
                               int32_t f);

// 60 to 69: arrays, and the modified UTF-8 length of a String. With no VM
// or environment GetArrayLength answers 0, GetObjectArrayElement null and
// GetStringUtfLength -1; they answer the same for a null array or string.
int32_t Spi_Jni_GetArrayLength(MDS_SPI_DSC* dsc, jarray array);
int32_t Spi_Jni_GetShortArrayRegion(MDS_SPI_DSC* dsc, jshortArray array, jshort* buffer,
                                    int32_t start, int32_t count);
int32_t Spi_Jni_SetShortArrayRegion(MDS_SPI_DSC* dsc, jshortArray array, const jshort* buffer,
                                    int32_t start, int32_t count);
int32_t Spi_Jni_GetIntArrayRegion(MDS_SPI_DSC* dsc, jintArray array, jint* buffer, int32_t start,
                                  int32_t count);
int32_t Spi_Jni_SetIntArrayRegion(MDS_SPI_DSC* dsc, jintArray array, const jint* buffer,
                                  int32_t start, int32_t count);
int32_t Spi_Jni_GetByteArray(MDS_SPI_DSC* dsc, jbyteArray array, jobject obj, uint8_t* buffer,
                             int32_t c, int32_t f, int32_t* length, int32_t capacity);
int32_t Spi_Jni_NewByteArray(MDS_SPI_DSC* dsc, jbyteArray* array, jobject obj,
                             const uint8_t* bytes, int32_t c, int32_t f, int32_t length);
jobject Spi_Jni_GetObjectArrayElement(MDS_SPI_DSC* dsc, jobjectArray array, int32_t index);
int32_t Spi_Jni_SetObjectArrayElement(MDS_SPI_DSC* dsc, jobjectArray array, jobject value,
                                      int32_t index);
int32_t Spi_Jni_GetStringUtfLength(MDS_SPI_DSC* dsc, jstring str);

}  // extern "C"
