/*
 * Builds and ends a services vector. MDS_Spi_Bind checks the debug word and the feedback record,
 * then Bind validates the requester and finds its MdsVector. It creates the shared clock block,
 * allocates a zeroed vector, fills its header and slots, binds an optional Java section and opens
 * the standard character sets. A failure after allocation frees the vector, and *ppDsc has been
 * null since the start. Spi_Unbind reverses this: it destroys the heap-object heads on the
 * vector's list, unbinds any Java section and frees the block after clearing its id word.
 */
#include "spi/services_bind.h"

#include <ctime>

#include "spi/codec_slots.h"
#include "spi/crt_alloc.h"
#include "spi/diag_switches.h"
#include "spi/ds_records.h"
#include "spi/feedback.h"
#include "spi/heap.h"
#include "spi/icu_charset.h"
#include "spi/icu_convert.h"
#include "spi/icu_records.h"
#include "spi/java_section.h"
#include "spi/jni_section.h"
#include "spi/jni_services.h"
#include "spi/os_services.h"
#include "spi/process_clock.h"
#include "spi/row_table_kind.h"
#include "spi/sql_parser.h"
#include "spi/token_pool.h"

namespace spi {

// This starts as the real opener. Bind opens the standard sets only through this pointer, so a
// test can put in an opener that fails for a chosen name and drive the cleanup path.
PFN_Spi_Icu_OpenCharset g_openStandardCharset = Spi_Icu_OpenCharset;

// clang-format off
const SPI_SLOTS kServiceSlots = {
    Spi_Unbind,                     // 1
    Spi_Tok_Acquire,                // 2
    Spi_Tok_Release,                // 3
    Spi_Tok_Resolve,                // 4
    Spi_Diag_Setup,                 // 5
    Spi_Diag_Break,                 // 6
    nullptr,                        // 7
    nullptr,                        // 8
    Spi_Hob_Create,                 // 9
    Spi_Hob_Destroy,                // 10
    Spi_Hob_Alloc,                  // 11
    Spi_Hob_Free,                   // 12
    Spi_Hob_AllocSet,               // 13
    nullptr,                        // 14
    nullptr,                        // 15
    nullptr,                        // 16
    Sps_Parse,                      // 17
    Spi_RrsTbl_Kind,                // 18
    nullptr,                        // 19
    nullptr,                        // 20
    nullptr,                        // 21
    nullptr,                        // 22
    nullptr,                        // 23
    nullptr,                        // 24
    Spi_Jni_ExceptionCheck,         // 25
    Spi_Jni_ExceptionClear,         // 26
    Spi_Jni_ExceptionOccurred,      // 27
    Spi_Jni_Throw,                  // 28
    Spi_Jni_ThrowObject,            // 29
    Spi_Jni_EnsureLocalCapacity,    // 30
    Spi_Jni_NewGlobalRef,           // 31
    Spi_Jni_DeleteGlobalRef,        // 32
    Spi_Jni_DeleteLocalRef,         // 33
    Spi_Jni_GetStringBytes,         // 34
    Spi_Jni_NewStringBytes,         // 35
    Spi_Jni_GetStringUtf,           // 36
    Spi_Jni_NewStringUtf,           // 37
    Spi_Jni_GetStringChars,         // 38
    Spi_Jni_NewStringChars,         // 39
    Spi_Jni_GetStringBytesCs,       // 40
    Spi_Jni_NewStringBytesCs,       // 41
    Spi_Jni_GetBooleanField,        // 42
    Spi_Jni_SetBooleanField,        // 43
    Spi_Jni_GetByteField,           // 44
    Spi_Jni_SetByteField,           // 45
    Spi_Jni_GetCharField,           // 46
    Spi_Jni_SetCharField,           // 47
    Spi_Jni_GetShortField,          // 48
    Spi_Jni_SetShortField,          // 49
    Spi_Jni_GetIntField,            // 50
    Spi_Jni_SetIntField,            // 51
    Spi_Jni_GetLongField,           // 52
    Spi_Jni_SetLongField,           // 53
    Spi_Jni_GetFloatField,          // 54
    Spi_Jni_SetFloatField,          // 55
    Spi_Jni_GetDoubleField,         // 56
    Spi_Jni_SetDoubleField,         // 57
    Spi_Jni_GetObjectField,         // 58
    Spi_Jni_SetObjectField,         // 59
    Spi_Jni_GetArrayLength,         // 60
    Spi_Jni_GetShortArrayRegion,    // 61
    Spi_Jni_SetShortArrayRegion,    // 62
    Spi_Jni_GetIntArrayRegion,      // 63
    Spi_Jni_SetIntArrayRegion,      // 64
    Spi_Jni_GetByteArray,           // 65
    Spi_Jni_NewByteArray,           // 66
    Spi_Jni_GetObjectArrayElement,  // 67
    Spi_Jni_SetObjectArrayElement,  // 68
    Spi_Jni_GetStringUtfLength,     // 69
    nullptr,                        // 70
    nullptr,                        // 71
    Spi_Crc32,                      // 72
    Spi_Sha256,                     // 73
    Spi_HexEncode,                  // 74
    Spi_HexDecode,                  // 75
    Spi_B64Encode,                  // 76
    Spi_B64Decode,                  // 77
    nullptr,                        // 78
    nullptr,                        // 79
    Spi_Icu_OpenCharset,            // 80
    Spi_Icu_OpenConverter,          // 81
    Spi_Icu_CloseConverter,         // 82
    Spi_Icu_MbdsToUt16,             // 83
    Spi_Icu_Ut16ToMbds,             // 84
    Spi_Icu_MbdsToMbds,             // 85
    Spi_Icu_MbdsToUt08,             // 86
    Spi_Icu_Ut08ToMbds,             // 87
    nullptr,                        // 88
    nullptr,                        // 89
    nullptr,                        // 90
    nullptr,                        // 91
    Eos_Query1,                     // 92
    Eos_Query2,                     // 93
    Eos_GetTimestamp,               // 94
    Eos_GetCwd,                     // 95
};
// clang-format on

namespace {

// The four character sets every vector carries, in the order they open.
struct StandardCharset {
  const char* name;
  uint32_t flags;
  // This is a pointer to the vector member that receives the opened set, so one loop fills all
  // four members through dsc->*field.
  MDS_SPI_ICSR* MDS_SPI_DSC::*field;
};
// The loop stops at the first entry that fails, so later entries are never opened for that bind.
constexpr StandardCharset kStandardCharsets[] = {
    {"$OSPD$", SPI_ICU_OPEN_OS_DEFAULT, &MDS_SPI_DSC::pCsOspd},
    {"UTF-8", 0, &MDS_SPI_DSC::pCsUtf8},
    {"UTF-16BE", 0, &MDS_SPI_DSC::pCsUtf16BE},
    {"UTF-16LE", 0, &MDS_SPI_DSC::pCsUtf16LE},
};

// The id word is cleared first because Spi_Unbind refuses any block whose id word is not
// MDS_SPI_DSC_FMTID. The tests show this refusal with a zeroed block standing for an ended vector.
void FreeVector(MDS_SPI_DSC* dsc) {
  ClearIdWord(dsc);
  CrtFree(dsc);
}

// This runs only after MDS_Spi_Bind has accepted the record. *ppDsc is nulled right after its own
// check, so every later failure leaves it null.
int32_t Bind(MDS_SPI_DSC** ppDsc, SPI_REQUESTER_ID requester, SPI_JAVA_SECTION* javaSection,
             MDS_FEEDBACK* fb) {
  if (ppDsc == nullptr) return Fail(fb, MDS_RET_IVL_REF, "ppDsc");
  *ppDsc = nullptr;
  // A zero id, or one whose kind RequesterKindValid rejects, is refused with the id as eight hex
  // digits, e.g. 00010800. Category and type problems are left to Mds_DsVectorGet.
  if (requester == 0 || !RequesterKindValid(requester))
    return FailF(fb, MDS_RET_IVL_REF, "%08X", requester);

  const MdsVector* entry = nullptr;
  // Looks up the entry by the requester's category and type. A failing code such as 201, 202 or
  // 207 is passed on through Report.
  if (const int32_t rc = Mds_DsVectorGet(RequesterCategory(requester), RequesterType(requester),
                                         &entry, fb);
      rc != MDS_RET_OK)
    return Report(fb, rc);

  // Eos_Create and Spi_Icu_OpenCharset build their own message lines.
  EOS_DSC* eos = nullptr;
  // The clock block is process-wide: two vectors see the same pEosDsc.
  if (const int32_t rc = Eos_Create(&eos, fb); rc != MDS_RET_OK) return rc;

  auto* dsc = static_cast<MDS_SPI_DSC*>(CrtAllocZeroed(sizeof(MDS_SPI_DSC)));
  // A null allocation answers MDS_RET_SYS_MALLOC with detail SPI_DSC, giving the line "CRT malloc
  // (SPI_DSC)".
  if (dsc == nullptr) return Fail(fb, MDS_RET_SYS_MALLOC, "SPI_DSC");
  *dsc = MDS_SPI_DSC{};
  // FMTID is the word IdWordIs checks. State stays BINDING until every step below has succeeded.
  dsc->FMTID = MDS_SPI_DSC_FMTID;
  dsc->State = SPI_STATE_BINDING;
  dsc->BoMark = SPI_BOMARK_LITTLE;
  dsc->PtrBits = SPI_PTRBITS;
  dsc->FmtVer = SPI_FMTVER;
  dsc->ReqKind = RequesterKind(requester);
  dsc->pMdsVector = entry;
  dsc->BindTime = static_cast<int64_t>(std::time(nullptr));
  dsc->pJavaSec = javaSection;
  dsc->pEosDsc = eos;
  // Each vector gets its own copy of the whole slot table.
  dsc->Slots = kServiceSlots;
  dsc->HobList.pFirst = nullptr;
  // While the list is empty, ppTail points at pFirst, so an append can always store through
  // *ppTail.
  dsc->HobList.ppTail = &dsc->HobList.pFirst;
  dsc->HobList.FMTID = SPI_HOB_LIST_FMTID;

  if (javaSection != nullptr) {
    // The VM word is stored process-wide before the section is bound against it.
    SetProcessJavaVm(javaSection->JavaVm);
    if (const int32_t rc = Spi_Jni_SectionBind(dsc, fb); rc != MDS_RET_OK) {
      FreeVector(dsc);
      return Report(fb, rc);
    }
  }

  for (const StandardCharset& cs : kStandardCharsets) {
    if (const int32_t rc = g_openStandardCharset(dsc, cs.name, &(dsc->*cs.field), fb, cs.flags);
        rc != MDS_RET_OK) {
      if (javaSection != nullptr) {
        // The Java section bound above is undone before the vector goes, and this call's own
        // outcome lands in a private record.
        MDS_FEEDBACK scratch = PrivateFeedback();
        Spi_Jni_SectionUnbind(dsc, &scratch);  // the record keeps the first failure
      }
      FreeVector(dsc);
      // rc is returned without Report because the opener already wrote its line. The test expects
      // MDS_RET_SPIICUCSNAME with the opener's line.
      return rc;
    }
  }

  // The VM word is process-wide, so a bind without a Java section still gets this flag once an
  // earlier bind stored a VM.
  if (ProcessJavaVm() != nullptr) dsc->Flags |= SPI_FLAG_JAVAVM_SET;
  if (Eos_Query2() != 0) dsc->Flags |= SPI_FLAG_EOS_QUERY2;

  *ppDsc = dsc;
  // BOUND is set only after *ppDsc is stored and no step remains that can fail.
  dsc->State = SPI_STATE_BOUND;
  return Report(fb, MDS_RET_OK);
}

}  // namespace
}  // namespace spi

// The exported entry wraps Bind in a catch-all, so no C++ exception crosses into a C caller.
extern "C" int32_t MDS_Spi_Bind(MDS_SPI_DSC** ppDsc, SPI_REQUESTER_ID requester,
                                SPI_JAVA_SECTION* javaSection, MDS_FEEDBACK* fb,
                                uint32_t debugWord) {
  using namespace spi;
  try {
    // The check masks and then compares, so every mask bit must be set: 0xDBDBDBDB and 0xFFFFFFFF
    // break, 0xDBDBDBDA does not.
    if ((debugWord & SPI_BIND_DEBUG_BREAK) == SPI_BIND_DEBUG_BREAK) DebugBreak("MDS_Spi_Bind");
    // A bad record is refused here, before *ppDsc is touched, so the caller's pointer stays as it
    // was.
    if (const int32_t rc = EnterFeedback(fb); rc != MDS_RET_OK) return rc;
    return Bind(ppDsc, requester, javaSection, fb);
  } catch (...) {
    // MDS_RET_FAIL is written into the record only when fb is a valid record; otherwise the bare
    // code is returned.
    return IsFeedback(fb) ? Report(fb, MDS_RET_FAIL) : MDS_RET_FAIL;
  }
}

extern "C" int32_t Spi_Unbind(MDS_SPI_DSC* dsc, MDS_FEEDBACK* fb) {
  using namespace spi;
  // The record is checked before the vector, so a missing record refuses with nothing changed and
  // the vector stays BOUND.
  if (!IsFeedback(fb)) return MDS_RET_IVL_EHR;
  if (!IdWordIs(dsc, MDS_SPI_DSC_FMTID)) return Fail(fb, MDS_RET_IVL_HDL);

  dsc->State = SPI_STATE_UNBINDING;
  for (SPI_HOB_HEAD* head = dsc->HobList.pFirst; head != nullptr;) {
    // next is read before the destroy, since the destroy releases the head it is given.
    SPI_HOB_HEAD* next = head->pNext;
    Spi_Hob_Destroy(dsc, head, fb, SPI_HOB_INTERNAL);
    head = next;
  }
  int32_t rc = MDS_RET_OK;
  // Only the Java unbind's answer is reported. The vector is freed whatever that answer is.
  if (dsc->pJavaSec != nullptr) rc = Spi_Jni_SectionUnbind(dsc, fb);

  FreeVector(dsc);
  return Report(fb, rc);
}
