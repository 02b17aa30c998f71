/*
 * Serves five text conversions, on caller-filled MDS_SPI_ICPC requests, between a converter's own
 * character set, UTF-16 and UTF-8. Each entry point passes a constant Conversion row to Serve,
 * which runs Convert inside RunIcuService. Convert checks the request's format id, then the
 * converter handles the row reads, then the source and target buffers. It then clears the error
 * bits, opens a temporary UTF-8 converter where one side is UTF-8, and lets RunIcu call ICU. On
 * failure it sets the error bits, the chosen converter record's LastError, the invalid input and
 * the feedback text.
 */
#include "spi/icu_convert.h"

#include <unicode/ucnv.h>

#include <cstdint>
#include <type_traits>

#include "spi/charset_table.h"
#include "spi/feedback.h"
#include "spi/icu_charset.h"
#include "spi/icu_guard.h"

// RunIcu reinterprets the request's UTF-16 buffers as UChar arrays, which holds only while UChar
// is char16_t.
static_assert(std::is_same_v<UChar, char16_t>, "the request's UTF-16 fields are ICU's UChar");

namespace spi {
namespace {

enum class Kind { kMbds, kUt16, kUt08 };

// The name goes into feedback texts, for example "SLen.UT16=0" for an empty UTF-16 source.
const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kMbds: return "MBDS";
    case Kind::kUt16: return "UT16";
    case Kind::kUt08: return "UT08";
  }
  return "";
}
// UTF-16 lengths count 16-bit units and all others count bytes; UnitSize turns a length into the
// address span it needs.
int32_t MaxLength(Kind kind) {
  return kind == Kind::kUt16 ? SPI_ICPC_MAX_UNITS : SPI_ICPC_MAX_BYTES;
}
uintptr_t UnitSize(Kind kind) { return kind == Kind::kUt16 ? sizeof(UChar) : 1; }

// How far a converter handle is tested; the slots differ.
enum class CvtCheck { kFull, kSkipHandleWord, kIdWordsOnly };

// Where the conversion's own UTF-8 converter stands.
enum class Utf8Side { kNone, kSource, kTarget };

// One row per entry point: the kind of each side, which request converters are read and how
// strictly, and which side, if any, uses a temporary UTF-8 converter.
struct Conversion {
  Kind source;
  Kind target;
  bool usesFrom;
  bool usesTo;
  CvtCheck check;
  Utf8Side utf8;
};

// Decoding to UTF-16 reads only pFromCvtr and tests it with kSkipHandleWord.
constexpr Conversion kMbdsToUt16{Kind::kMbds, Kind::kUt16, true, false,
                                 CvtCheck::kSkipHandleWord, Utf8Side::kNone};
constexpr Conversion kUt16ToMbds{Kind::kUt16, Kind::kMbds, false, true, CvtCheck::kFull,
                                 Utf8Side::kNone};
// Byte-to-byte conversion reads both converters, and a refused handle's text says whether it was
// the From or the To one.
constexpr Conversion kMbdsToMbds{Kind::kMbds, Kind::kMbds, true, true, CvtCheck::kIdWordsOnly,
                                 Utf8Side::kNone};
// In this row and the next the UTF-8 side is the temporary converter, so only the other side's
// converter is read from the request.
constexpr Conversion kMbdsToUt08{Kind::kMbds, Kind::kUt08, true, false, CvtCheck::kFull,
                                 Utf8Side::kTarget};
constexpr Conversion kUt08ToMbds{Kind::kUt08, Kind::kMbds, false, true, CvtCheck::kFull,
                                 Utf8Side::kSource};

// A null handle gives MDS_RET_IVL_REF naming the field. Otherwise ListedConverter gets two flags:
// kFull sets both, kSkipHandleWord clears the first and kIdWordsOnly the second. A null answer
// gives MDS_RET_IVL_HDL.
int32_t CheckConverter(const MDS_SPI_ICVT* handle, bool from, CvtCheck check,
                       MDS_FEEDBACK* fb, SPI_ICU_CVD** cvd) {
  if (handle == nullptr) return Fail(fb, MDS_RET_IVL_REF, from ? "null pFCvtr" : "null pTCvtr");
  *cvd = ListedConverter(handle, check != CvtCheck::kSkipHandleWord,
                         check != CvtCheck::kIdWordsOnly);
  if (*cvd != nullptr) return MDS_RET_OK;
  if (check == CvtCheck::kIdWordsOnly) {
    return Fail(fb, MDS_RET_IVL_HDL, from ? "From MDS_SPI_ICVT" : "To MDS_SPI_ICVT");
  }
  return Fail(fb, MDS_RET_IVL_HDL, "MDS_SPI_ICVT");
}

// Source (74) or target (73) description: buffer, length or capacity within
// its bounds, and a limit at or behind the buffer's end. Addresses compare
// unsigned.
int32_t CheckBuffer(const void* buffer, int32_t length, const void* limit, Kind kind,
                    bool source, MDS_FEEDBACK* fb) {
  // Source faults report MDS_RET_SPIICUPARMF and target faults MDS_RET_SPIICUPARMT, with texts
  // prefixed S or T.
  const int32_t code = source ? MDS_RET_SPIICUPARMF : MDS_RET_SPIICUPARMT;
  const char side = source ? 'S' : 'T';
  const char* name = KindName(kind);
  if (buffer == nullptr) return FailF(fb, code, "%cBuf.%s", side, name);
  // Zero, negative or over-limit lengths are refused before the limit pointer is examined.
  if (length < 1 || length > MaxLength(kind)) {
    return FailF(fb, code, source ? "SLen.%s=%d" : "TCap.%s=%d", name, length);
  }
  if (limit == nullptr) return FailF(fb, code, "%cLim.%s", side, name);
  const auto start = reinterpret_cast<uintptr_t>(buffer);
  const auto end = reinterpret_cast<uintptr_t>(limit);
  // Testing end < start first keeps the subtraction from wrapping. A UTF-16 source of 10 units
  // needs a limit at least 20 bytes past the buffer, and a limit further out passes.
  if (end < start || end - start < static_cast<uintptr_t>(length) * UnitSize(kind)) {
    return FailF(fb, code, source ? "%s buf=%08lx Slim=%08lX len=%d" : "%s buf=%08lx Tlim=%08lX len=%d",
                 name, static_cast<unsigned long>(start), static_cast<unsigned long>(end), length);
  }
  return MDS_RET_OK;
}

// The general ICU bit is always set and five ICU codes add a specific bit; any other code, such as
// U_BUFFER_OVERFLOW_ERROR, sets only the general one.
uint32_t ErrorBits(UErrorCode err) {
  uint32_t bits = SPI_ICPC_ERR_ICU;
  switch (err) {
    case U_INVALID_CHAR_FOUND: bits |= SPI_ICPC_ERR_INVALID_CHAR; break;
    case U_TRUNCATED_CHAR_FOUND: bits |= SPI_ICPC_ERR_TRUNCATED_CHAR; break;
    case U_ILLEGAL_CHAR_FOUND: bits |= SPI_ICPC_ERR_ILLEGAL_CHAR; break;
    case U_ILLEGAL_ESCAPE_SEQUENCE: bits |= SPI_ICPC_ERR_ILLEGAL_ESCAPE; break;
    case U_UNSUPPORTED_ESCAPE_SEQUENCE: bits |= SPI_ICPC_ERR_UNSUPPORTED_ESCAPE; break;
    default: break;
  }
  return bits;
}

// The conversion's own UTF-8 converter, closed (internally) on every way out.
class TemporaryConverter {
 public:
  TemporaryConverter(MDS_SPI_DSC* dsc, MDS_FEEDBACK* fb) : dsc_(dsc), fb_(fb) {}
  ~TemporaryConverter() {
    // Closed with SPI_ICU_CLOSE_INTERNAL so that this cleanup leaves the caller's feedback record
    // as the conversion set it.
    if (handle_ != nullptr) Spi_Icu_CloseConverter(dsc_, handle_, fb_, SPI_ICU_CLOSE_INTERNAL);
  }
  TemporaryConverter(const TemporaryConverter&) = delete;
  TemporaryConverter& operator=(const TemporaryConverter&) = delete;

  int32_t Open(MDS_SPI_ICSR* charset) {
    return Spi_Icu_OpenConverter(dsc_, charset, &handle_, fb_, 0);
  }
  // Valid only after Open has succeeded; Convert calls it only for rows that opened one.
  UConverter* get() const { return handle_->pCvd->pConverter; }

 private:
  MDS_SPI_DSC* dsc_;
  MDS_FEEDBACK* fb_;
  MDS_SPI_ICVT* handle_ = nullptr;
};

// The converters of one run: `source` decodes bytes (toUnicode), `target`
// encodes UTF-16 (fromUnicode); either is null when that side is UTF-16.
struct Converters {
  UConverter* source = nullptr;
  UConverter* target = nullptr;
};

// Keeps what ICU could not convert: bytes from the decoding side, UTF-16
// units from the encoding side, so that the offending input is reported
// whichever side stopped.
void FetchInvalidUnits(MDS_SPI_ICPC* req, const Converters& cnv, SPI_ICU_CVD* record) {
  // A side without a converter reports zero items and U_ZERO_ERROR. If ICU fails, the count is
  // zeroed but the error is still kept in the record.
  int8_t units = 0;
  int8_t bytes = 0;
  UErrorCode unitsErr = U_ZERO_ERROR;
  UErrorCode bytesErr = U_ZERO_ERROR;
  if (cnv.target != nullptr) {
    units = static_cast<int8_t>(SPI_ICPC_INVALID_UNITS);
    ucnv_getInvalidUChars(cnv.target, req->InvalidUnits, &units, &unitsErr);
    if (U_FAILURE(unitsErr)) units = 0;
  }
  if (cnv.source != nullptr) {
    bytes = static_cast<int8_t>(SPI_ICPC_INVALID_BYTES);
    ucnv_getInvalidChars(cnv.source, req->InvalidBytes, &bytes, &bytesErr);
    if (U_FAILURE(bytesErr)) bytes = 0;
  }
  req->InvalidUnitCount = units;
  req->InvalidByteCount = bytes;
  record->InvalidUnitsError = unitsErr;
  record->InvalidBytesError = bytesErr;
}

// Points the request's double pointers at its own pSource, pTarget and empty pivot, so
// ucnv_convertEx advances pSource and pTarget inside the request itself.
void PointAtPivot(MDS_SPI_ICPC* req) {
  req->ppSource = &req->pSource;
  req->ppTarget = &req->pTarget;
  req->pPivotStart = req->Pivot;
  req->pPivotSource = req->Pivot;
  req->pPivotTarget = req->Pivot;
  req->ppPivotSource = &req->pPivotSource;
  req->ppPivotTarget = &req->pPivotTarget;
  req->pPivotLimit = req->Pivot + SPI_ICPC_PIVOT_UNITS;
}

UErrorCode RunIcu(MDS_SPI_ICPC* req, const Conversion& conv, const Converters& cnv) {
  UErrorCode err = U_ZERO_ERROR;
  // One side is UTF-16, so only the other side's converter takes part.
  if (conv.target == Kind::kUt16) {
    // ucnv_toUChars and ucnv_fromUChars reset the converter first.
    req->ResultLen = ucnv_toUChars(cnv.source, reinterpret_cast<UChar*>(req->pTarget),
                                   req->TargetCap, req->pSource, req->SourceLen, &err);
  } else if (conv.source == Kind::kUt16) {
    req->ResultLen = ucnv_fromUChars(cnv.target, req->pTarget, req->TargetCap,
                                     reinterpret_cast<const UChar*>(req->pSource),
                                     req->SourceLen, &err);
  } else {
    // Both sides are bytes: ICU converts through the request's pivot buffer with reset and flush
    // set. Because ICU moves pTarget, its start is kept to measure ResultLen.
    PointAtPivot(req);
    char* const start = req->pTarget;
    ucnv_convertEx(cnv.target, cnv.source, req->ppTarget, req->pTargetLimit, req->ppSource,
                   req->pSourceLimit, req->pPivotStart, req->ppPivotSource, req->ppPivotTarget,
                   req->pPivotLimit, true, true, &err);
    req->ResultLen = static_cast<int32_t>(req->pTarget - start);
  }
  return err;
}

int32_t Convert(MDS_SPI_DSC* dsc, MDS_SPI_ICPC* req, MDS_FEEDBACK* fb, const Conversion& conv) {
  if (req == nullptr) return Fail(fb, MDS_RET_IVL_REF, "null pCReq");
  if (req->FMTID != MDS_SPI_ICPC_FMTID) return Fail(fb, MDS_RET_IVL_HDL, "MDS_SPI_ICPC");

  SPI_ICU_CVD* from = nullptr;
  SPI_ICU_CVD* to = nullptr;
  int32_t rc;
  // Each check returns its failure code at once, so the first failing check decides the code and
  // the text.
  if (conv.usesFrom && (rc = CheckConverter(req->pFromCvtr, true, conv.check, fb, &from))) {
    return rc;
  }
  if (conv.usesTo && (rc = CheckConverter(req->pToCvtr, false, conv.check, fb, &to))) {
    return rc;
  }
  if ((rc = CheckBuffer(req->pSource, req->SourceLen, req->pSourceLimit, conv.source, true,
                        fb))) {
    return rc;
  }
  if ((rc = CheckBuffer(req->pTarget, req->TargetCap, req->pTargetLimit, conv.target, false,
                        fb))) {
    return rc;
  }
  // Error bits from an earlier run are cleared once the request passes its checks, so a success
  // leaves none.
  req->Flags &= ~SPI_ICPC_ERR_BITS;

  // Declared before the streaming check so that a converter already opened is also closed on that
  // return.
  TemporaryConverter utf8(dsc, fb);
  if (conv.utf8 != Utf8Side::kNone && (rc = utf8.Open(dsc->pCsUtf8))) return rc;
  if (req->Flags & SPI_ICPC_STREAMING) {
    return Fail(fb, MDS_RET_SPIICUPARMF, "Streaming mode not valid");
  }

  Converters cnv;
  if (from != nullptr) cnv.source = from->pConverter;
  if (to != nullptr) cnv.target = to->pConverter;
  // The temporary UTF-8 converter fills the side that the row leaves without a request converter.
  if (conv.utf8 == Utf8Side::kSource) cnv.source = utf8.get();
  if (conv.utf8 == Utf8Side::kTarget) cnv.target = utf8.get();

  // The converter the caller chose for the text's own character set keeps
  // the outcome.
  SPI_ICU_CVD* const record = from != nullptr ? from : to;
  record->LastError = U_ZERO_ERROR;

  UErrorCode err = RunIcu(req, conv, cnv);
  if (err <= U_ZERO_ERROR) return Report(fb, MDS_RET_OK);  // ICU's warnings are success
  // The whole-string conversions count on past a full target, so a stop
  // that lies behind the room was met only while counting: the room ran out
  // first, and the answer must agree with the result length.
  if (req->ResultLen > req->TargetCap) err = U_BUFFER_OVERFLOW_ERROR;

  // U_BUFFER_OVERFLOW_ERROR, whether from ICU or set just above, takes the room branch below;
  // every other error is treated as bad input.
  record->LastError = err;
  req->Flags |= ErrorBits(err);
  SetIntText(fb, u_errorName(err));
  if (err == U_BUFFER_OVERFLOW_ERROR) {
    // The text is sound; only the room is short, and the result length
    // tells how far it got (slots 83 and 84: how much room it needs).
    req->InvalidUnitCount = 0;
    req->InvalidByteCount = 0;
    return FailF(fb, MDS_RET_SPIICUPARMT, "TCap.%s=%d too small", KindName(conv.target),
                 req->TargetCap);
  }
  FetchInvalidUnits(req, cnv, record);
  // Only a UTF-16 source gives MDS_RET_SPIICUBADUTF; bad UTF-8 source text, as in kUt08ToMbds, is
  // reported as MDS_RET_SPIICUBADMBD.
  const int32_t code = conv.source == Kind::kUt16 ? MDS_RET_SPIICUBADUTF : MDS_RET_SPIICUBADMBD;
  return FailF(fb, code, "ICUTxt=%s", u_errorName(err));
}

int32_t Serve(MDS_SPI_DSC* dsc, MDS_SPI_ICPC* req, MDS_FEEDBACK* fb, const Conversion& conv) {
  return RunIcuService(dsc, fb, [&] { return Convert(dsc, req, fb, conv); });
}

}  // namespace
}  // namespace spi

// The five entry points differ only in the Conversion row they pass.
extern "C" int32_t Spi_Icu_MbdsToUt16(MDS_SPI_DSC* dsc, MDS_SPI_ICPC* request,
                                      MDS_FEEDBACK* fb) {
  return spi::Serve(dsc, request, fb, spi::kMbdsToUt16);
}

extern "C" int32_t Spi_Icu_Ut16ToMbds(MDS_SPI_DSC* dsc, MDS_SPI_ICPC* request,
                                      MDS_FEEDBACK* fb) {
  return spi::Serve(dsc, request, fb, spi::kUt16ToMbds);
}

extern "C" int32_t Spi_Icu_MbdsToMbds(MDS_SPI_DSC* dsc, MDS_SPI_ICPC* request,
                                      MDS_FEEDBACK* fb) {
  return spi::Serve(dsc, request, fb, spi::kMbdsToMbds);
}

extern "C" int32_t Spi_Icu_MbdsToUt08(MDS_SPI_DSC* dsc, MDS_SPI_ICPC* request,
                                      MDS_FEEDBACK* fb) {
  return spi::Serve(dsc, request, fb, spi::kMbdsToUt08);
}

extern "C" int32_t Spi_Icu_Ut08ToMbds(MDS_SPI_DSC* dsc, MDS_SPI_ICPC* request,
                                      MDS_FEEDBACK* fb) {
  return spi::Serve(dsc, request, fb, spi::kUt08ToMbds);
}
