// The byte-array and string accessors of jmr/value_access.h.
//
// A replace converts the Java value into the row table's work area first
// and touches the value only once it is known to fit: a value too long for
// its column is refused with the row as it was.
#include <algorithm>
#include <cstring>

#include "jmr/value_access.h"
#include "jmr/utf8_text.h"
#include "jmr/value_area.h"
#include "mds/registry/ds_registry.h"
#include "spi/block_ids.h"
#include "spi/feedback.h"
#include "spi/icu_records.h"
#include "spi/return_codes.h"

namespace jmr {
namespace {

using value::ValueData;

// The source keeps UTF-16 big-endian: its values are swapped on this host.
constexpr uint32_t kEdsUtf16BigEndian = 0x80;

bool KeepsBigEndian(const ValueSite& site) {
  return site.dataSource != nullptr && (site.dataSource->edsProp & kEdsUtf16BigEndian) != 0;
}
bool SwapUnits(MDS_SPI_DSC* dsc, const ValueSite& site) {
  return KeepsBigEndian(site) && dsc->BoMark != SPI_BOMARK_BIG;
}
bool IsNational(const MDS_RRS_COL& c) { return (c.options & MDS_COLOPT_DOUBLED) != 0; }
bool ByIcu(const ValueSite& site) {
  return site.charSet != nullptr && (site.charSet->FamilyFlags & SPI_ICU_FAMILY_BY_ICU) != 0;
}

// How a String crosses to and from the value.
enum class TextWay : uint8_t { kJvm, kIcu, kUnits };

TextWay WayOf(const ValueSite& site) {
  const bool national = IsNational(*site.column);
  const bool inCharSet = (site.drvFlags & MDS_RRS_DRV_NATIONAL_CS) != 0;
  if (national && !inCharSet) return TextWay::kUnits;
  if (national && site.home->nationalCharSetByIcu) return TextWay::kIcu;
  return ByIcu(site) ? TextWay::kIcu : TextWay::kJvm;
}

// Copies `count` UTF-16 units, swapping each one's bytes when asked.
void CopyUnits(uint8_t* to, const uint8_t* from, int32_t count, bool swap) {
  if (!swap) {
    std::memcpy(to, from, static_cast<std::size_t>(count) * 2);
    return;
  }
  for (int32_t i = 0; i < count; ++i) {
    to[2 * i] = from[2 * i + 1];
    to[2 * i + 1] = from[2 * i];
  }
}

// A failed text conversion service: the row table's diagnostic and raise,
// or a parameter row's IllegalArgumentException with the record's texts.
void TextFailure(NativeCall& call, const ValueSite& site, int32_t rc) {
  if (site.home->textFailureDiagnostic) {
    call.Finish(rc);
    return;
  }
  MDS_FEEDBACK* fb = call.Record();
  Mds_ErrText(fb);
  call.Throw(jcls::IllegalArgumentException, fb->MdsTxt, fb->IntTxt);
}

// Points the row table's conversion request at a source and a target.
MDS_SPI_ICPC& Request(const ValueSite& site, const void* source, int32_t sourceLen,
                      int32_t sourceUnit, void* target, int32_t targetCap, int32_t targetUnit) {
  MDS_SPI_ICPC& r = site.rowTable->cvt;
  r.Flags = 0;
  r.pFromCvtr = nullptr;
  r.pToCvtr = nullptr;
  r.pSource = static_cast<const char*>(source);
  r.SourceLen = sourceLen;
  r.pSourceLimit = r.pSource + static_cast<std::ptrdiff_t>(sourceLen) * sourceUnit;
  r.pTarget = static_cast<char*>(target);
  r.TargetCap = targetCap;
  r.pTargetLimit = r.pTarget + static_cast<std::ptrdiff_t>(targetCap) * targetUnit;
  r.ResultLen = 0;
  return r;
}

// The value area's fill before a String goes in: zeros for a varying
// value, else the blank of its kind.
void FillValue(const ValueSite& site, uint8_t* data, uint16_t capacity) {
  const MDS_RRS_COL& c = *site.column;
  if (value::IsVarying(c)) {
    std::memset(data, 0, capacity);
    return;
  }
  if (!IsNational(c)) {
    std::memset(data, ' ', capacity);
    return;
  }
  uint8_t pair[2] = {0x20, 0x00};
  if ((site.drvFlags & MDS_RRS_DRV_NATIONAL_CS) != 0) {
    if (!site.home->nationalCharSetByIcu) {
      std::memset(data, ' ', capacity);
      return;
    }
    pair[0] = 0x81;
    pair[1] = 0x40;
  } else if (KeepsBigEndian(site)) {
    pair[0] = 0x00;
    pair[1] = 0x20;
  }
  for (uint16_t i = 0; i + 1 < capacity; i += 2) {
    data[i] = pair[0];
    data[i + 1] = pair[1];
  }
}

// Ends a JNI service call of a string accessor: true below 2; 81 leaves
// the JVM's exception, 82 (the value does not fit) is refused as too long.
bool JniDone(NativeCall& call, int32_t rc) {
  if (rc == MDS_RET_SPINTVMAXLEN) {
    call.Throw(jcls::IllegalArgumentException, value::kTooLong);
    return false;
  }
  return call.Check(rc, kJavaSecInvalid);
}

// The String of a UTF-8 value, made here with the JVM's result and one
// call: from the bytes themselves when they read alike as modified UTF-8
// (ASCII without NUL), else from the units they decode to. True when made
// (*out null when the JVM's exception is pending), false when the JVM's
// way must decide.
bool MakeUtf8String(JNIEnv* env, const value::ValueData& v, JMR_RTBL_DSC* rt, jstring* out) {
  if (v.length < rt->textWorkBytes) {
    uint8_t high = 0;
    uint8_t low = 0xFF;
    for (uint16_t i = 0; i < v.length; ++i) {
      high |= v.data[i];
      low = std::min(low, v.data[i]);
    }
    if (high < 0x80 && low != 0) {
      std::memcpy(rt->textWork, v.data, v.length);
      rt->textWork[v.length] = '\0';
      *out = env->NewStringUTF(rt->textWork);
      return true;
    }
  }
  int32_t units = 0;
  if (!Utf8ToUnits(v.data, v.length, rt->utf16Work, rt->utf16WorkUnits, &units)) return false;
  *out = env->NewString(reinterpret_cast<const jchar*>(rt->utf16Work), units);
  return true;
}

// The String's UTF-8 bytes, encoded here into the text work area: false
// when the JVM's way must decide (a String longer than the work area, an
// unpaired surrogate, bytes beyond `room`).
bool Utf8OfString(JNIEnv* env, jstring text, JMR_RTBL_DSC* rt, int32_t room, int32_t* length) {
  const jsize units = env->GetStringLength(text);
  if (units > rt->utf16WorkUnits) return false;
  env->GetStringRegion(text, 0, units, reinterpret_cast<jchar*>(rt->utf16Work));
  return UnitsToUtf8(rt->utf16Work, units, reinterpret_cast<uint8_t*>(rt->textWork), room, length);
}

}  // namespace

jbyteArray ReturnByteArray(NativeCall& call, const ValueSite& site) {
  ValueData v;
  if (!value::ReadValue(call, *site.column, &v)) return nullptr;
  return value::NewJavaBytes(call, v.data, v.length);
}

void ReplaceByteArray(NativeCall& call, const ValueSite& site, jbyteArray bytes) {
  const MDS_RRS_COL& c = *site.column;
  const bool varying = value::IsVarying(c);
  uint8_t* data = varying ? c.value + 2 : c.value;
  MDS_SPI_DSC* dsc = call.dsc();
  // Measured first: an array longer than the value is refused before the
  // value changes.
  const int32_t length = bytes != nullptr ? dsc->Slots.Spi_Jni_GetArrayLength(dsc, bytes) : 0;
  if (length > c.valLen) {
    call.Throw(jcls::IllegalArgumentException, value::kTooLong);
    return;
  }
  std::memset(data, 0, c.valLen);
  int32_t copied = 0;
  if (bytes != nullptr) {
    const int32_t rc =
        dsc->Slots.Spi_Jni_GetByteArray(dsc, bytes, nullptr, data, -1, -1, &copied, c.valLen);
    if (!JniDone(call, rc)) return;
  }
  if (varying) value::StorePrefix(c, static_cast<uint16_t>(copied));
}

jstring ReturnString(NativeCall& call, const ValueSite& site) {
  ValueData v;
  if (!value::ReadValue(call, *site.column, &v)) return nullptr;
  value::PrepareDiag(call, site, value::kOpFromEStr, value::kDiagTextDumps);
  MDS_SPI_DSC* dsc = call.dsc();
  JMR_RTBL_DSC* rt = site.rowTable;
  jstring out = nullptr;
  switch (WayOf(site)) {
    case TextWay::kJvm:
      if (rt->utf8CharSet && MakeUtf8String(call.env(), v, rt, &out)) {
        if (out == nullptr) return nullptr;  // the JVM's exception is pending
        break;
      }
      if (!call.Check(dsc->Slots.Spi_Jni_NewStringBytesCs(
                          dsc, &out, static_cast<jstring>(rt->charSetString), nullptr,
                          reinterpret_cast<const char*>(v.data), -1, -1, v.length),
                      kJavaSecInvalid)) {
        return nullptr;
      }
      break;
    case TextWay::kIcu: {
      // Each byte makes at most one unit; the area holds the longest value
      // of the row table and its NUL.
      const int32_t units = std::min<int32_t>(v.length, rt->utf16WorkUnits - 1);
      std::memset(rt->utf16Work, 0, static_cast<std::size_t>(units + 1) * 2);
      int32_t made = 0;
      if (units > 0) {
        value::ConverterGuard converter(dsc, site);
        MDS_FEEDBACK* fb = call.Record();
        spi::ClearFeedback(fb);
        int32_t rc = converter.Open(fb);
        if (rc < 2) {
          MDS_SPI_ICPC& r = Request(site, v.data, units, 1, rt->utf16Work, units, 2);
          r.pFromCvtr = converter.get();
          rc = dsc->Slots.Spi_Icu_MbdsToUt16(dsc, &r, fb);
          made = r.ResultLen;
        }
        if (rc >= 2) {
          TextFailure(call, site, rc);
          return nullptr;
        }
      }
      if (!call.Check(dsc->Slots.Spi_Jni_NewStringChars(
                          dsc, &out, nullptr, reinterpret_cast<const jchar*>(rt->utf16Work), -1,
                          -1, made),
                      kJavaSecInvalid)) {
        return nullptr;
      }
      break;
    }
    case TextWay::kUnits: {
      // Copied, swapped where the source asks: the row keeps its bytes.
      const int32_t units = std::min<int32_t>(v.length / 2, rt->utf16WorkUnits);
      CopyUnits(reinterpret_cast<uint8_t*>(rt->utf16Work), v.data, units, SwapUnits(dsc, site));
      out = call.env()->NewString(reinterpret_cast<const jchar*>(rt->utf16Work), units);
      if (out == nullptr) return nullptr;  // the JVM's exception is pending
      break;
    }
  }
  if (!call.StoreDiag()) return nullptr;
  return out;
}

void ReplaceString(NativeCall& call, const ValueSite& site, jstring text) {
  const MDS_RRS_COL& c = *site.column;
  const bool varying = value::IsVarying(c);
  uint8_t* data = varying ? c.value + 2 : c.value;
  const uint16_t capacity = c.valLen;
  value::PrepareDiag(call, site, value::kOpToEStr, value::kDiagTextDumps);
  MDS_SPI_DSC* dsc = call.dsc();
  JMR_RTBL_DSC* rt = site.rowTable;
  // The bytes to store, in the work area; none for a null String.
  const uint8_t* made = nullptr;
  int32_t length = 0;
  if (text != nullptr) {
    switch (WayOf(site)) {
      case TextWay::kJvm: {
        const int32_t room = std::min<int32_t>(capacity, rt->textWorkBytes);
        made = reinterpret_cast<const uint8_t*>(rt->textWork);
        if (rt->utf8CharSet && Utf8OfString(call.env(), text, rt, room, &length)) break;
        const int32_t rc = dsc->Slots.Spi_Jni_GetStringBytesCs(
            dsc, text, static_cast<jstring>(rt->charSetString), nullptr, rt->textWork, -1, -1,
            &length, room);
        if (!JniDone(call, rc)) return;
        break;
      }
      case TextWay::kIcu: {
        // Every unit makes at least one byte: a String with more units than
        // the value has bytes cannot fit.
        int32_t units = 0;
        const int32_t rc = dsc->Slots.Spi_Jni_GetStringChars(
            dsc, text, nullptr, reinterpret_cast<jchar*>(rt->utf16Work), -1, -1, &units,
            std::min<int32_t>(capacity, rt->utf16WorkUnits));
        if (!JniDone(call, rc)) return;
        if (units > 0) {
          const int32_t room = std::min<int32_t>(capacity, rt->textWorkBytes - 1);
          value::ConverterGuard converter(dsc, site);
          MDS_FEEDBACK* fb = call.Record();
          spi::ClearFeedback(fb);
          int32_t conv = converter.Open(fb);
          if (conv < 2) {
            MDS_SPI_ICPC& r = Request(site, rt->utf16Work, units, 2, rt->textWork, room, 1);
            r.pToCvtr = converter.get();
            conv = dsc->Slots.Spi_Icu_Ut16ToMbds(dsc, &r, fb);
            length = r.ResultLen;
          }
          if (conv == MDS_RET_SPIICUPARMT) {
            call.Throw(jcls::IllegalArgumentException, value::kTooLong);
            return;
          }
          if (conv >= 2) {
            TextFailure(call, site, conv);
            return;
          }
        }
        made = reinterpret_cast<const uint8_t*>(rt->textWork);
        break;
      }
      case TextWay::kUnits: {
        int32_t units = 0;
        const int32_t rc = dsc->Slots.Spi_Jni_GetStringChars(
            dsc, text, nullptr, reinterpret_cast<jchar*>(rt->utf16Work), -1, -1, &units,
            std::min<int32_t>(capacity / 2, rt->utf16WorkUnits));
        if (!JniDone(call, rc)) return;
        length = units * 2;
        made = reinterpret_cast<const uint8_t*>(rt->utf16Work);
        break;
      }
    }
  }
  FillValue(site, data, capacity);
  if (length > 0) {
    if (WayOf(site) == TextWay::kUnits) {
      CopyUnits(data, made, length / 2, SwapUnits(dsc, site));
    } else {
      std::memcpy(data, made, static_cast<std::size_t>(length));
    }
  }
  if (varying) value::StorePrefix(c, static_cast<uint16_t>(length));
  call.StoreDiag();
}

}  // namespace jmr
