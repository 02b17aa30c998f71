// The diagnostic object of a failed call, as both bridges build it: an
// object of the bridge's diagnostic class made for its owner, its related
// object, ids, column and the record's codes and texts put into its
// fields, and (unless the bridge asks for the object alone) the bridge's
// report printed to standard output in one piece, flushed, and kept in
// the owner's report field.
//
// A bridge describes its diagnostic class once (DiagClass, beside its own
// class table) and writes its own report into the buffer; the steps, their
// order and what each failure leaves are the same for both.
//
// Nothing is done while a Java exception is pending: the first exception
// wins. Any thread with a JNI environment; reports of several threads do
// not interleave.
#pragma once

#include <jni.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "jmr/shared/report_buffer.h"
#include "spi/java_section.h"
#include "spi/spi_vector.h"

namespace jmr {

// Where a bridge's diagnostic class stands in its table, and the texts a
// failed step throws.
struct DiagClass {
  int32_t cls;
  int32_t ctor;                 // the constructor taking the owner
  int32_t relatedField;
  int32_t idField;
  int32_t operField;
  int32_t vcolOrdField;
  int32_t ownerClass;           // the owner's class and the field that keeps the report
  int32_t ownerReportField;
  const char* javaSecInvalid;   // a step the section cannot serve
  const char* relatedPut;       // a failed step's own text
  const char* idPut;
  const char* operPut;
  const char* vcolOrdPut;
  const char* reportFatal;      // printf format of the report buffer's size
};

// A record code, put when it is not 0.
struct DiagCode {
  int32_t value;
  int32_t field;
};

// A record text field of `size` bytes (NUL-ended or full), put when not empty.
struct DiagText {
  const char* text;
  std::size_t size;
  int32_t field;
};

struct DiagValues {
  jobject related;
  int32_t id;
  int32_t oper;
  bool vcolOrdGiven;
  int32_t vcolOrd;
  std::span<const DiagCode> codes;
  std::span<const DiagText> texts;
};

// Writes the bridge's report of the failure into `buf`.
using DiagReportWriter = void (*)(RCTL_RPT_BUF* buf, const void* input);

// The report to print and keep; `write` null for the object alone. Its
// buffer comes from the bridge's counted allocator.
struct DiagReport {
  DiagReportWriter write = nullptr;
  const void* input = nullptr;
  RCTL_ALLOC_FN alloc = nullptr;
  RCTL_FREE_FN release = nullptr;
};

// Builds the object of `k` for `owner` into *diag (a local reference) and
// reports it. 0 when the object was made; 81 when it was not (or the
// report's buffer could not be had), with a Java exception pending or none
// at all; *diag is null then. The caller has checked env and dsc.
int32_t BuildDiagnostic(JNIEnv* env, MDS_SPI_DSC* dsc, const SPI_JAVA_SECTION& section,
                        const DiagClass& k, jobject owner, const DiagValues& values,
                        const DiagReport& report, jobject* diag);

}  // namespace jmr
