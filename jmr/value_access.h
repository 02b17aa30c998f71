// The value accessors: one implementation of the natives that move a
// value needing a character set, a length prefix or a format conversion
// between Java and its place in a row image. The MDSRTbl natives run them
// on a row table's column, the MDSRParm natives on a parameter row's
// element; each native only says where its value lies (a ValueSite) and
// how its row kind differs (a ValueHome), then calls one accessor here.
//
// What a site must supply (a parameter row's element view fills the same):
//   column      the MDS_RRS_COL record of the value: category, ADT,
//               precision, scale, flag word, value pointer (into the row
//               buffer or the parameter buffer), value length, null-bit
//               byte and mask. The caller has checked the index against
//               the count of its array before making the site.
//   index       the column or element index, for the diagnostic's flag word.
//   cvtOwner    what the conversion request's column side names: the
//               MDS_RRS_TBL (mode 1) or the MDS_RRS_PARM (mode 4).
//   drvFlags    the owner's flag word holding MDS_RRS_DRV_NATIONAL_CS
//               (national values in the owner's character set).
//   charSet, converterSlot
//               the owner's ICU character-set record (its family flag
//               SPI_ICU_FAMILY_BY_ICU chooses ICU over the JVM) and the
//               converter slot a text conversion opens into for one call.
//   dataSource  the owner's data-source entry: edsProp bit 0x80 means the
//               source keeps UTF-16 big-endian.
//   rowTable    the row-table block whose conversion request, work areas
//               (textWork, utf16Work, sized at acquire) and character-set
//               String serve the text accessors: for a parameter row, its
//               owning row table.
//
// The accessors take the native's entered NativeCall: its record (the
// row table's or the parameter row's) takes the conversion's answer, its
// row gives the class id and mdsDiag field of the diagnostic, and its
// OwningInstance() the control handle for Mds_ImgCvt. Each accessor sets
// the operation and the diagnostic flag word itself.
//
// Every accessor ends the native: on success it has stored its result and
// mdsDiag (null, or a WCode 3 warning's diagnostic); on failure it has
// thrown, the value untouched unless said otherwise, and the owner's
// converter slot is empty again. No allocation but the Java results.
// One thread per row table (and its parameter rows) at a time.
#pragma once

#include <jni.h>

#include <cstdint>

#include "jmr/native_template.h"
#include "jmr/shared/bridge_blocks.h"

extern "C" {
struct MDS_RRS_COL;
struct MDS_SPI_ICSR;
struct MDS_SPI_ICVT;
struct MdsVector;
}

namespace jmr {

// How a row kind differs; one constexpr value per kind.
struct ValueHome {
  uint8_t cvtMode;              // MDS_IMG_CVTDESC mode of the column side: 1 or 4
  int32_t elementClass;         // class index of the Java column or element object
  int32_t optionsField;         // its `options` field (the sign carrier)
  const char* optionsPutText;   // "JMR - VCOL options Put"
  const char* bigDecOptionsText;
  const char* bigDecLengthText;
  const char* bigIntOptionsText;
  const char* bigIntLengthText;
  // Row table: a national value under MDS_RRS_DRV_NATIONAL_CS always goes
  // through ICU and is filled with 0x81 0x40 pairs; a parameter row treats
  // it as a character value (ICU or the JVM by the family flag, blanks).
  bool nationalCharSetByIcu;
  // Row table: a failed text conversion builds the diagnostic (operations
  // 80, 81); a parameter row throws IllegalArgumentException with the
  // record's texts instead.
  bool textFailureDiagnostic;
  // Bits of the diagnostic's flag word beside the index (0x10000000 for
  // both kinds; the row table's block bit comes from the NativeCall).
  uint32_t diagFlags;
  // A parameter row hands the store decimal and big-integer text images
  // whose positions past the NUL are zero bytes; a row table's hold "0"
  // characters there.
  bool digitsPastTextZeroed = false;
};

struct ValueSite {
  const ValueHome* home;
  MDS_RRS_COL* column;
  int16_t index;
  void* cvtOwner;
  uint32_t drvFlags;
  MDS_SPI_ICSR* charSet;
  MDS_SPI_ICVT** converterSlot;
  const MdsVector* dataSource;
  JMR_RTBL_DSC* rowTable;
};

// Byte arrays: the raw value (after a varying column's prefix).
jbyteArray ReturnByteArray(NativeCall& call, const ValueSite& site);
void ReplaceByteArray(NativeCall& call, const ValueSite& site, jbyteArray bytes);

// Strings: JVM character set, ICU, or UTF-16 units.
jstring ReturnString(NativeCall& call, const ValueSite& site);
void ReplaceString(NativeCall& call, const ValueSite& site, jstring text);

// Decimals and big integers: the magnitude returned, the sign in bit 0x200
// of the Java object's `options`; stored from unscaled digits.
jbyteArray ReturnBigDec(NativeCall& call, const ValueSite& site, jobject element);
jbyteArray ReturnBigInt(NativeCall& call, const ValueSite& site, jobject element);
void ReplaceBigDec(NativeCall& call, const ValueSite& site, jobject element, jint precision,
                   jint scale, jstring digits);
void ReplaceBigInt(NativeCall& call, const ValueSite& site, jobject element, jint precision,
                   jstring digits);

// Dates, times, timestamps and intervals as int arrays of 1, 1, 4, 3 and 6
// elements.
enum class DateTimeKind : uint8_t { kDate, kTime, kTimestamp, kYearMonth, kDayTime };
void ReturnDateTime(NativeCall& call, const ValueSite& site, DateTimeKind kind, jintArray out);
void ReplaceDateTime(NativeCall& call, const ValueSite& site, DateTimeKind kind, jintArray in);

}  // namespace jmr
