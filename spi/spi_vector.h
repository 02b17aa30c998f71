// MDS_SPI_DSC: the services vector, the one block through which every
// library of the system reaches the service layer.
//
// Shared layout: every library that binds the service layer reads this
// header. MDS_Spi_Bind makes one vector per binder and Spi_Unbind (slot 1)
// ends it. The header describes the binder; the slot table behind it holds
// the services at fixed positions 1 to 95, empty positions null. Every slot
// except the four operating-system slots (92 to 95) takes the vector first.
// Field order is fixed; sizes and offsets are the natural 64-bit ones.
#pragma once

#include <jni.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "spi/block_ids.h"
#include "spi/mds_feedback.h"
#include "spi/requester_id.h"

extern "C" {

// Acquire writes a token through a pointer, while Release and Resolve take it by value. All three
// also pass the same class argument.
typedef uint32_t SPI_TOKEN;

// Blocks owned by the services behind the slots; each is defined by the
// unit that owns it.
struct MdsVector;          // data-source registry entry
// These blocks are only declared here, and the vector holds pointers to them. Their layouts can
// therefore change without changing the size or offsets of anything in this header.
struct EOS_DSC;            // process clock block
struct SPI_JAVA_SECTION;   // a bridge's static JNI class table
struct SPI_DIAG_DSC;       // a component's diagnostics descriptor
struct MDS_SPI_ICSR;       // character-set record
struct MDS_SPI_ICVT;       // converter record
struct MDS_SPI_ICPC;       // text conversion request
struct SPI_HOB_HEAD;       // heap-object head
struct SPI_TOK_ELE;        // token element
struct SPS_PARSE;          // SQL parse block
struct MDS_SPI_SDEF;       // SQL statement definition
struct MDS_CTL_HDL;        // instance control handle
struct MDS_RRS_TBL;        // row table

// Declared ahead so that the trace exit and every slot signature below can name the vector before
// its definition.
struct MDS_SPI_DSC;

// The list of heap-object heads made through one vector.
typedef struct SPI_HOB_LIST {
  SPI_HOB_HEAD* pFirst;   // first head
  // Because the list keeps the address of the last link field, a new head can be linked with one
  // store through ppTail and no walk of the list.
  SPI_HOB_HEAD** ppTail;  // link field of the last head; &pFirst while empty
  uint32_t FMTID;         // 0x06100018
  int32_t Created;        // heads created
  // Created minus Destroyed gives the number of heads still live in the list.
  int32_t Destroyed;      // heads destroyed
  int32_t TotalBytes;     // area and control bytes the live heads were made with
} SPI_HOB_LIST;

// Trace exit of the SQL parser: (vector, parse block, phase 1 to 4).
typedef void (*PFN_Spi_TrcExit)(MDS_SPI_DSC* dsc, SPS_PARSE* parse, int32_t phase);

// --- Slot signatures, in slot order --------------------------------------
typedef int32_t (*PFN_Spi_Unbind)(MDS_SPI_DSC* dsc, MDS_FEEDBACK* fb);

// Both the token and its element come back through out pointers.
typedef int32_t (*PFN_Spi_Tok_Acquire)(MDS_SPI_DSC* dsc, SPI_TOKEN* token, int32_t tokClass,
                                       SPI_TOK_ELE** element, MDS_FEEDBACK* fb);
typedef int32_t (*PFN_Spi_Tok_Release)(MDS_SPI_DSC* dsc, SPI_TOKEN token, int32_t tokClass,
                                       SPI_TOK_ELE* element, MDS_FEEDBACK* fb);
// The trailing word is named ignored, like trailing words of other slots, but callers still pass
// it because it is part of the signature every library calls through.
typedef int32_t (*PFN_Spi_Tok_Resolve)(MDS_SPI_DSC* dsc, SPI_TOKEN token, int32_t tokClass,
                                       SPI_TOK_ELE** element, MDS_FEEDBACK* fb, uint32_t ignored);

// The descriptor passed here is the one the vector's pDiagDsc field records, so a later setup
// replaces the earlier one there.
typedef int32_t (*PFN_Spi_Diag_Setup)(MDS_SPI_DSC* dsc, SPI_DIAG_DSC* diag, uint32_t* flags,
                                      MDS_FEEDBACK* fb);
typedef int32_t (*PFN_Spi_Diag_Break)(MDS_SPI_DSC* dsc, int32_t kind, uint32_t ignored1,
                                      MDS_FEEDBACK* fb, uint32_t ignored2);

// The area size is a signed 16-bit count of kilobytes, so the type itself limits a request to
// 32767. The new head comes back through the out pointer.
typedef int32_t (*PFN_Spi_Hob_Create)(MDS_SPI_DSC* dsc, int16_t areaKb, SPI_HOB_HEAD** head,
                                      MDS_FEEDBACK* fb);
typedef int32_t (*PFN_Spi_Hob_Destroy)(MDS_SPI_DSC* dsc, SPI_HOB_HEAD* head, MDS_FEEDBACK* fb,
                                       uint32_t flags);
typedef int32_t (*PFN_Spi_Hob_Alloc)(MDS_SPI_DSC* dsc, SPI_HOB_HEAD* head, int32_t length,
                                     void** element, MDS_FEEDBACK* fb);
// The element's length is passed back in with the element itself, and a flags word follows the
// feedback block.
typedef int32_t (*PFN_Spi_Hob_Free)(MDS_SPI_DSC* dsc, SPI_HOB_HEAD* head, int32_t length,
                                    void* element, MDS_FEEDBACK* fb, uint32_t flags);
// Unlike Alloc, this takes a count of elements of the given length and answers a single pointer,
// first. linkOffset gives a byte position inside each element.
typedef int32_t (*PFN_Spi_Hob_AllocSet)(MDS_SPI_DSC* dsc, SPI_HOB_HEAD* head, int32_t length,
                                        int32_t count, int32_t linkOffset, void** first,
                                        MDS_FEEDBACK* fb);

// Takes the instance control handle and the requester by value, and writes the statement
// definition through the out pointer. The vector's TrcFlags word and pTrcExit are the parser's
// trace controls.
typedef int32_t (*PFN_Sps_Parse)(MDS_SPI_DSC* dsc, MDS_CTL_HDL* ctl, SPI_REQUESTER_ID requester,
                                 const char* text, int32_t length, MDS_SPI_SDEF** definition,
                                 MDS_FEEDBACK* fb, uint32_t flags);
// Unlike most slots, this one takes no feedback block. The kind comes back through a 16-bit out
// pointer.
typedef int32_t (*PFN_Spi_RrsTbl_Kind)(MDS_SPI_DSC* dsc, MDS_RRS_TBL* table, int16_t* kind);

// Takes only the vector, with no JNIEnv argument, so the environment these exception calls act on
// is reached through the service layer rather than supplied by the caller. The answer is a byte,
// not a return code.
typedef uint8_t (*PFN_Spi_Jni_ExceptionCheck)(MDS_SPI_DSC* dsc);
typedef void (*PFN_Spi_Jni_ExceptionClear)(MDS_SPI_DSC* dsc);
typedef jthrowable (*PFN_Spi_Jni_ExceptionOccurred)(MDS_SPI_DSC* dsc);
// The class to throw is picked by an index rather than by a jclass, and the message comes from two
// text arguments.
typedef void (*PFN_Spi_Jni_Throw)(MDS_SPI_DSC* dsc, int32_t classIndex, const char* text1,
                                  const char* text2);
typedef void (*PFN_Spi_Jni_ThrowObject)(MDS_SPI_DSC* dsc, jthrowable throwable);
typedef int32_t (*PFN_Spi_Jni_EnsureLocalCapacity)(MDS_SPI_DSC* dsc, int32_t count);
typedef jobject (*PFN_Spi_Jni_NewGlobalRef)(MDS_SPI_DSC* dsc, jobject obj);
// One signature serves both slot 32 and slot 33. Which slot is called decides whether a global or
// a local reference is deleted.
typedef int32_t (*PFN_Spi_Jni_DeleteRef)(MDS_SPI_DSC* dsc, jobject ref);

// Strings: `c` and `f` name a class of the bound Java section and a field
// of it; the string argument, when null, is read from or written to that
// field of `obj`.
typedef int32_t (*PFN_Spi_Jni_GetStringBytes)(MDS_SPI_DSC* dsc, jstring str, jobject obj,
                                              char* buffer, int32_t c, int32_t f,
                                              int32_t* length, int32_t capacity);
// Like every New call in this group, it writes the result through a jstring pointer. The Get calls
// instead read a jstring argument and fill a caller buffer bounded by capacity.
typedef int32_t (*PFN_Spi_Jni_NewStringBytes)(MDS_SPI_DSC* dsc, jstring* str, jobject obj,
                                              const char* bytes, int32_t c, int32_t f,
                                              int32_t length);
// Unlike its neighbours, this reports the length through an int16_t. NewStringUtf below takes no
// length argument at all.
typedef int32_t (*PFN_Spi_Jni_GetStringUtf)(MDS_SPI_DSC* dsc, jstring str, jobject obj,
                                            char* buffer, int32_t c, int32_t f, int16_t* length,
                                            int32_t capacity);
typedef int32_t (*PFN_Spi_Jni_NewStringUtf)(MDS_SPI_DSC* dsc, jstring* str, jobject obj,
                                            const char* text, int32_t c, int32_t f);
// count and capacity here are in jchar units, not bytes.
typedef int32_t (*PFN_Spi_Jni_GetStringChars)(MDS_SPI_DSC* dsc, jstring str, jobject obj,
                                              jchar* buffer, int32_t c, int32_t f,
                                              int32_t* count, int32_t capacity);
typedef int32_t (*PFN_Spi_Jni_NewStringChars)(MDS_SPI_DSC* dsc, jstring* str, jobject obj,
                                              const jchar* units, int32_t c, int32_t f,
                                              int32_t count);
// The Cs variants add a charset jstring ahead of obj; the other arguments follow the same order as
// the plain byte calls.
typedef int32_t (*PFN_Spi_Jni_GetStringBytesCs)(MDS_SPI_DSC* dsc, jstring str, jstring charset,
                                                jobject obj, char* buffer, int32_t c, int32_t f,
                                                int32_t* length, int32_t capacity);
typedef int32_t (*PFN_Spi_Jni_NewStringBytesCs)(MDS_SPI_DSC* dsc, jstring* str, jstring charset,
                                                jobject obj, const char* bytes, int32_t c,
                                                int32_t f, int32_t length);

// Field access: getters store through an out pointer, setters take the value
// (long and double by pointer). Both answer 0, or 80 when there is no VM.
#define SPI_JNI_FIELD_SLOT_TYPES(Name, GetType, SetType)                                     \
  typedef int32_t (*PFN_Spi_Jni_Get##Name##Field)(MDS_SPI_DSC * dsc, GetType * value,        \
                                                  jobject obj, int32_t c, int32_t f);        \
  typedef int32_t (*PFN_Spi_Jni_Set##Name##Field)(MDS_SPI_DSC * dsc, SetType value,          \
                                                  jobject obj, int32_t c, int32_t f);
// Each line expands to a Get and a Set pointer type, such as PFN_Spi_Jni_GetBooleanField and
// PFN_Spi_Jni_SetBooleanField. The slot table uses them at positions 42 to 59, getter before
// setter.
SPI_JNI_FIELD_SLOT_TYPES(Boolean, jboolean, jboolean)
SPI_JNI_FIELD_SLOT_TYPES(Byte, jbyte, jbyte)
SPI_JNI_FIELD_SLOT_TYPES(Char, jchar, jchar)
SPI_JNI_FIELD_SLOT_TYPES(Short, jshort, jshort)
SPI_JNI_FIELD_SLOT_TYPES(Int, jint, jint)
SPI_JNI_FIELD_SLOT_TYPES(Long, jlong, const jlong*)
SPI_JNI_FIELD_SLOT_TYPES(Float, jfloat, jfloat)
SPI_JNI_FIELD_SLOT_TYPES(Double, jdouble, const jdouble*)
SPI_JNI_FIELD_SLOT_TYPES(Object, jobject, jobject)
#undef SPI_JNI_FIELD_SLOT_TYPES

typedef int32_t (*PFN_Spi_Jni_GetArrayLength)(MDS_SPI_DSC* dsc, jarray array);
// start and count are element positions within the Java array, as in the JNI region calls.
typedef int32_t (*PFN_Spi_Jni_GetShortArrayRegion)(MDS_SPI_DSC* dsc, jshortArray array,
                                                   jshort* buffer, int32_t start, int32_t count);
typedef int32_t (*PFN_Spi_Jni_SetShortArrayRegion)(MDS_SPI_DSC* dsc, jshortArray array,
                                                   const jshort* buffer, int32_t start,
                                                   int32_t count);
typedef int32_t (*PFN_Spi_Jni_GetIntArrayRegion)(MDS_SPI_DSC* dsc, jintArray array, jint* buffer,
                                                 int32_t start, int32_t count);
typedef int32_t (*PFN_Spi_Jni_SetIntArrayRegion)(MDS_SPI_DSC* dsc, jintArray array,
                                                 const jint* buffer, int32_t start,
                                                 int32_t count);
// Follows the string pattern: the c and f pair, a length out pointer and a capacity bounding the
// caller's buffer.
typedef int32_t (*PFN_Spi_Jni_GetByteArray)(MDS_SPI_DSC* dsc, jbyteArray array, jobject obj,
                                            uint8_t* buffer, int32_t c, int32_t f,
                                            int32_t* length, int32_t capacity);
typedef int32_t (*PFN_Spi_Jni_NewByteArray)(MDS_SPI_DSC* dsc, jbyteArray* array, jobject obj,
                                            const uint8_t* bytes, int32_t c, int32_t f,
                                            int32_t length);
// Answers the element itself rather than a return code, and takes no feedback block.
typedef jobject (*PFN_Spi_Jni_GetObjectArrayElement)(MDS_SPI_DSC* dsc, jobjectArray array,
                                                     int32_t index);
typedef int32_t (*PFN_Spi_Jni_SetObjectArrayElement)(MDS_SPI_DSC* dsc, jobjectArray array,
                                                     jobject value, int32_t index);
typedef int32_t (*PFN_Spi_Jni_GetStringUtfLength)(MDS_SPI_DSC* dsc, jstring str);

// The running CRC is passed by pointer and the slot also returns a uint32_t. The length here is
// signed, unlike the Sha256 slot's.
typedef uint32_t (*PFN_Spi_Crc32)(MDS_SPI_DSC* dsc, int32_t length, uint32_t* crc,
                                  const void* data);
// Puts the vector in front of Spi_Sha256Calc's own arguments and keeps their order: length,
// digest, data.
typedef void (*PFN_Spi_Sha256)(MDS_SPI_DSC* dsc, uint32_t length, uint8_t* digest,
                               const void* data);
// Shared by the hex and Base64 encode slots, 74 and 76. lineLength and capacity bound the text
// written.
typedef int32_t (*PFN_Spi_Encode)(MDS_SPI_DSC* dsc, const void* data, int32_t count, char* text,
                                  int32_t capacity, int32_t lineLength);
// Shared by the hex and Base64 decode slots, 75 and 77.
typedef int32_t (*PFN_Spi_Decode)(MDS_SPI_DSC* dsc, const char* text, int32_t length,
                                  void* bytes, int32_t capacity);

// The bind's own opener of standard character sets has this same argument list. That is why a test
// can swap in an opener that fails for one chosen name.
typedef int32_t (*PFN_Spi_Icu_OpenCharset)(MDS_SPI_DSC* dsc, const char* name,
                                           MDS_SPI_ICSR** charset, MDS_FEEDBACK* fb,
                                           uint32_t flags);
typedef int32_t (*PFN_Spi_Icu_OpenConverter)(MDS_SPI_DSC* dsc, MDS_SPI_ICSR* charset,
                                             MDS_SPI_ICVT** converter, MDS_FEEDBACK* fb,
                                             uint32_t ignored);
typedef int32_t (*PFN_Spi_Icu_CloseConverter)(MDS_SPI_DSC* dsc, MDS_SPI_ICVT* converter,
                                              MDS_FEEDBACK* fb, uint32_t flags);
// One signature serves all five conversion directions in slots 83 to 87. Each takes the whole
// request in one block.
typedef int32_t (*PFN_Spi_Icu_Convert)(MDS_SPI_DSC* dsc, MDS_SPI_ICPC* request, MDS_FEEDBACK* fb);

// The operating-system slots take no vector. When the second query answers non-zero at bind,
// SPI_FLAG_EOS_QUERY2 is set in the vector's Flags.
typedef int32_t (*PFN_Eos_Query)(void);
// No buffer length is passed, so the caller's buffer must be as large as what the service writes.
typedef int32_t (*PFN_Eos_GetTimestamp)(uint8_t* timestamp, MDS_FEEDBACK* fb);
typedef int32_t (*PFN_Eos_GetCwd)(char* buffer, int32_t length, MDS_FEEDBACK* fb,
                                  uint32_t ignored);

// --- The slot table ---------------------------------------------------------
typedef struct SPI_SLOTS {
  // Position n sits at byte offset (n-1)*sizeof(void*). With 8-byte pointers, Spi_Unbind is at
  // offset 0 and Eos_GetCwd at 94*8 = 752.
  PFN_Spi_Unbind Spi_Unbind;                                     // 1
  PFN_Spi_Tok_Acquire Spi_Tok_Acquire;                           // 2
  PFN_Spi_Tok_Release Spi_Tok_Release;                           // 3
  PFN_Spi_Tok_Resolve Spi_Tok_Resolve;                           // 4
  PFN_Spi_Diag_Setup Spi_Diag_Setup;                             // 5
  PFN_Spi_Diag_Break Spi_Diag_Break;                             // 6
  // Empty positions are kept as void* so that every later position keeps its fixed offset. They
  // hold null in a vector.
  void* Empty7;                                                  // 7
  void* Empty8;                                                  // 8
  PFN_Spi_Hob_Create Spi_Hob_Create;                             // 9
  PFN_Spi_Hob_Destroy Spi_Hob_Destroy;                           // 10
  PFN_Spi_Hob_Alloc Spi_Hob_Alloc;                               // 11
  PFN_Spi_Hob_Free Spi_Hob_Free;                                 // 12
  PFN_Spi_Hob_AllocSet Spi_Hob_AllocSet;                         // 13
  void* Empty14;                                                 // 14
  void* Empty15;                                                 // 15
  void* Empty16;                                                 // 16
  PFN_Sps_Parse Sps_Parse;                                       // 17
  PFN_Spi_RrsTbl_Kind Spi_RrsTbl_Kind;                           // 18
  void* Empty19;                                                 // 19
  void* Empty20;                                                 // 20
  void* Empty21;                                                 // 21
  void* Empty22;                                                 // 22
  void* Empty23;                                                 // 23
  void* Empty24;                                                 // 24
  PFN_Spi_Jni_ExceptionCheck Spi_Jni_ExceptionCheck;             // 25
  PFN_Spi_Jni_ExceptionClear Spi_Jni_ExceptionClear;             // 26
  PFN_Spi_Jni_ExceptionOccurred Spi_Jni_ExceptionOccurred;       // 27
  PFN_Spi_Jni_Throw Spi_Jni_Throw;                               // 28
  PFN_Spi_Jni_ThrowObject Spi_Jni_ThrowObject;                   // 29
  PFN_Spi_Jni_EnsureLocalCapacity Spi_Jni_EnsureLocalCapacity;   // 30
  PFN_Spi_Jni_NewGlobalRef Spi_Jni_NewGlobalRef;                 // 31
  // Slots 32 and 33 share one pointer type; the position alone tells global from local.
  PFN_Spi_Jni_DeleteRef Spi_Jni_DeleteGlobalRef;                 // 32
  PFN_Spi_Jni_DeleteRef Spi_Jni_DeleteLocalRef;                  // 33
  PFN_Spi_Jni_GetStringBytes Spi_Jni_GetStringBytes;             // 34
  PFN_Spi_Jni_NewStringBytes Spi_Jni_NewStringBytes;             // 35
  PFN_Spi_Jni_GetStringUtf Spi_Jni_GetStringUtf;                 // 36
  PFN_Spi_Jni_NewStringUtf Spi_Jni_NewStringUtf;                 // 37
  PFN_Spi_Jni_GetStringChars Spi_Jni_GetStringChars;             // 38
  PFN_Spi_Jni_NewStringChars Spi_Jni_NewStringChars;             // 39
  PFN_Spi_Jni_GetStringBytesCs Spi_Jni_GetStringBytesCs;         // 40
  PFN_Spi_Jni_NewStringBytesCs Spi_Jni_NewStringBytesCs;         // 41
  PFN_Spi_Jni_GetBooleanField Spi_Jni_GetBooleanField;           // 42
  PFN_Spi_Jni_SetBooleanField Spi_Jni_SetBooleanField;           // 43
  PFN_Spi_Jni_GetByteField Spi_Jni_GetByteField;                 // 44
  PFN_Spi_Jni_SetByteField Spi_Jni_SetByteField;                 // 45
  PFN_Spi_Jni_GetCharField Spi_Jni_GetCharField;                 // 46
  PFN_Spi_Jni_SetCharField Spi_Jni_SetCharField;                 // 47
  PFN_Spi_Jni_GetShortField Spi_Jni_GetShortField;               // 48
  PFN_Spi_Jni_SetShortField Spi_Jni_SetShortField;               // 49
  PFN_Spi_Jni_GetIntField Spi_Jni_GetIntField;                   // 50
  PFN_Spi_Jni_SetIntField Spi_Jni_SetIntField;                   // 51
  PFN_Spi_Jni_GetLongField Spi_Jni_GetLongField;                 // 52
  PFN_Spi_Jni_SetLongField Spi_Jni_SetLongField;                 // 53
  PFN_Spi_Jni_GetFloatField Spi_Jni_GetFloatField;               // 54
  PFN_Spi_Jni_SetFloatField Spi_Jni_SetFloatField;               // 55
  PFN_Spi_Jni_GetDoubleField Spi_Jni_GetDoubleField;             // 56
  PFN_Spi_Jni_SetDoubleField Spi_Jni_SetDoubleField;             // 57
  PFN_Spi_Jni_GetObjectField Spi_Jni_GetObjectField;             // 58
  PFN_Spi_Jni_SetObjectField Spi_Jni_SetObjectField;             // 59
  PFN_Spi_Jni_GetArrayLength Spi_Jni_GetArrayLength;             // 60
  PFN_Spi_Jni_GetShortArrayRegion Spi_Jni_GetShortArrayRegion;   // 61
  PFN_Spi_Jni_SetShortArrayRegion Spi_Jni_SetShortArrayRegion;   // 62
  PFN_Spi_Jni_GetIntArrayRegion Spi_Jni_GetIntArrayRegion;       // 63
  PFN_Spi_Jni_SetIntArrayRegion Spi_Jni_SetIntArrayRegion;       // 64
  PFN_Spi_Jni_GetByteArray Spi_Jni_GetByteArray;                 // 65
  PFN_Spi_Jni_NewByteArray Spi_Jni_NewByteArray;                 // 66
  PFN_Spi_Jni_GetObjectArrayElement Spi_Jni_GetObjectArrayElement; // 67
  PFN_Spi_Jni_SetObjectArrayElement Spi_Jni_SetObjectArrayElement; // 68
  PFN_Spi_Jni_GetStringUtfLength Spi_Jni_GetStringUtfLength;     // 69
  void* Empty70;                                                 // 70
  void* Empty71;                                                 // 71
  PFN_Spi_Crc32 Spi_Crc32;                                       // 72
  PFN_Spi_Sha256 Spi_Sha256;                                     // 73
  // Hex and Base64 share the Encode and Decode types, so slots 74 to 77 alternate encode and
  // decode.
  PFN_Spi_Encode Spi_HexEncode;                                  // 74
  PFN_Spi_Decode Spi_HexDecode;                                  // 75
  PFN_Spi_Encode Spi_B64Encode;                                  // 76
  PFN_Spi_Decode Spi_B64Decode;                                  // 77
  void* Empty78;                                                 // 78
  void* Empty79;                                                 // 79
  PFN_Spi_Icu_OpenCharset Spi_Icu_OpenCharset;                   // 80
  PFN_Spi_Icu_OpenConverter Spi_Icu_OpenConverter;               // 81
  PFN_Spi_Icu_CloseConverter Spi_Icu_CloseConverter;             // 82
  // All five conversions, 83 to 87, share PFN_Spi_Icu_Convert.
  PFN_Spi_Icu_Convert Spi_Icu_MbdsToUt16;                        // 83
  PFN_Spi_Icu_Convert Spi_Icu_Ut16ToMbds;                        // 84
  PFN_Spi_Icu_Convert Spi_Icu_MbdsToMbds;                        // 85
  PFN_Spi_Icu_Convert Spi_Icu_MbdsToUt08;                        // 86
  PFN_Spi_Icu_Convert Spi_Icu_Ut08ToMbds;                        // 87
  void* Empty88;                                                 // 88
  void* Empty89;                                                 // 89
  void* Empty90;                                                 // 90
  void* Empty91;                                                 // 91
  // Slots 92 and 93 share one type and differ only by position.
  PFN_Eos_Query Eos_Query1;                                      // 92
  PFN_Eos_Query Eos_Query2;                                      // 93
  PFN_Eos_GetTimestamp Eos_GetTimestamp;                         // 94
  PFN_Eos_GetCwd Eos_GetCwd;                                     // 95
} SPI_SLOTS;

// Vector states.
enum SpiVectorState : uint32_t {
  SPI_STATE_BINDING = 1,
  // These are fixed codes in a shared layout and are not consecutive, so other libraries must
  // compare State against these exact values.
  SPI_STATE_BOUND = 6,
  SPI_STATE_UNBINDING = 10,
};

// Vector flags.
constexpr uint32_t SPI_FLAG_JAVAVM_SET = 0x1;   // process-wide Java VM word set at bind end
// Each flag is a separate bit ORed into Flags, so both can be set at once.
constexpr uint32_t SPI_FLAG_EOS_QUERY2 = 0x2;   // second OS query answered non-zero at bind

typedef struct MDS_SPI_DSC {
  // This identifier word sits at offset 0, and the four marker bytes follow it directly, as the
  // assertions below check.
  uint32_t FMTID;                  // 0x06010280
  uint8_t BoMark;                  // 0x1F: little-endian host
  // Given the natural 64-bit layout this header assumes, this is 64.
  uint8_t PtrBits;                 // pointer width in bits
  uint8_t FmtVer;                  // format version 1
  // For a requester id of 0x1234, this byte holds 0x12.
  uint8_t ReqKind;                 // requester kind, bits 8 to 15 of the requester id
  const MdsVector* pMdsVector;     // the binder's data-source registry entry
  EOS_DSC* pEosDsc;                // the process-wide clock block
  // A signed 64-bit count of seconds.
  int64_t BindTime;                // seconds since 1970 at the bind
  // Null when the binder has no Java section. The c and f arguments of the JNI slots name classes
  // and fields of this table.
  SPI_JAVA_SECTION* pJavaSec;      // the binder's JNI class table, or null
  // Overwritten by each Spi_Diag_Setup call, so only the most recent descriptor is kept.
  SPI_DIAG_DSC* pDiagDsc;          // last descriptor given to Spi_Diag_Setup
  uint32_t State;                  // SpiVectorState
  uint32_t Flags;                  // SPI_FLAG_*
  uint32_t TrcFlags;               // parser trace word
  // These four records are opened during the bind.
  MDS_SPI_ICSR* pCsOspd;           // "$OSPD$": the process's default converter
  MDS_SPI_ICSR* pCsUtf8;           // "UTF-8"
  MDS_SPI_ICSR* pCsUtf16BE;        // "UTF-16BE"
  MDS_SPI_ICSR* pCsUtf16LE;        // "UTF-16LE"
  // Held by value, so an empty list's ppTail points into this very vector. A bytewise copy of the
  // vector would leave the copy's ppTail pointing at the original's pFirst.
  SPI_HOB_LIST HobList;            // heap-object heads made through this vector
  PFN_Spi_TrcExit pTrcExit;        // parser trace exit, or null
  // Placed last, so every header field has an offset independent of the slot table.
  SPI_SLOTS Slots;                 // positions 1 to 95
} MDS_SPI_DSC;

}  // extern "C"

// Every slot type must be exactly pointer-sized with no padding, because each position is found at
// (position-1)*sizeof(void*).
static_assert(sizeof(SPI_SLOTS) == 95 * sizeof(void*), "95 slot positions, no padding");
static_assert(offsetof(SPI_SLOTS, Spi_Unbind) == 0 * sizeof(void*));
// Spi_Hob_Create is position 9, so its offset is 8 pointers, which is 64 bytes with 8-byte
// pointers.
static_assert(offsetof(SPI_SLOTS, Spi_Hob_Create) == 8 * sizeof(void*));
static_assert(offsetof(SPI_SLOTS, Sps_Parse) == 16 * sizeof(void*));
static_assert(offsetof(SPI_SLOTS, Spi_Jni_ExceptionCheck) == 24 * sizeof(void*));
// Position 34 lies 33 pointers in, which is 264 bytes with 8-byte pointers.
static_assert(offsetof(SPI_SLOTS, Spi_Jni_GetStringBytes) == 33 * sizeof(void*));
static_assert(offsetof(SPI_SLOTS, Spi_Jni_GetBooleanField) == 41 * sizeof(void*));
static_assert(offsetof(SPI_SLOTS, Spi_Jni_GetArrayLength) == 59 * sizeof(void*));
static_assert(offsetof(SPI_SLOTS, Spi_Crc32) == 71 * sizeof(void*));
static_assert(offsetof(SPI_SLOTS, Spi_Icu_OpenCharset) == 79 * sizeof(void*));
static_assert(offsetof(SPI_SLOTS, Eos_Query1) == 91 * sizeof(void*));
static_assert(offsetof(SPI_SLOTS, Eos_GetCwd) == 94 * sizeof(void*));
// FMTID takes four bytes, so BoMark lands at 4 and the three bytes after it at 5, 6 and 7.
static_assert(offsetof(MDS_SPI_DSC, BoMark) == 4 && offsetof(MDS_SPI_DSC, ReqKind) == 7,
              "the marker bytes follow the id word directly");

namespace spi {

// The slot at `position` (1 to 95) as an untyped pointer; null for empty
// positions. For generic checks over the whole table.
inline void* SlotAt(const SPI_SLOTS& slots, int position) {
  void* p;
  // The bytes are copied rather than read through a cast typed pointer. Position 1 reads offset 0
  // and position 95 reads offset 752 with 8-byte pointers. Callers must keep position within 1 to
  // 95, since the offset is used as computed.
  std::memcpy(&p, reinterpret_cast<const char*>(&slots) + (position - 1) * sizeof(void*),
              sizeof p);
  // An empty position yields null, and so does a service slot that was never filled.
  return p;
}

}  // namespace spi
