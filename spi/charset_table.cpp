/*
 * Keeps the process's table of character sets and of the ICU converters opened on them.
 * OpenCharset finds a set by case-insensitive name, or else opens an ICU converter only to fill
 * the set's record, and closes it when it returns. OpenConverter accepts only a record that the
 * table itself holds. It then opens a fresh ICU converter by that record's ICU name and lists it
 * in the set's first free slot. CloseConverter finds a handle by address before reading it, then
 * unlists it and frees it. All three operations hold the table's mutex.
 */
#include "spi/charset_table.h"

#include <strings.h>
#include <unicode/ucnv.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "spi/feedback.h"
#include "spi/fmtid.h"
#include "spi/icu_charset.h"

namespace spi {
namespace {

// Closes the ICU converter on every early return, unless ownership was released first.
struct ConverterCloser {
  void operator()(UConverter* cnv) const { ucnv_close(cnv); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

// The default allocator. Zeroed memory means the native fields, the counts and the converter slots
// of a new block all start as zero or null.
void* ZeroedBlock(std::size_t size) { return std::calloc(1, size); }

// ICU names the Windows code pages by IBM's CCSIDs; callers know them by
// their code page numbers.
struct CcsidRemap {
  int32_t icu;
  int32_t stored;
};
constexpr CcsidRemap kRemaps[] = {
    {5346, 1250}, {5347, 1251}, {5348, 1252}, {5349, 1253}, {5350, 1254},
    {5354, 1258}, {9447, 1255}, {9448, 1256}, {9449, 1257}, {33722, 954},
};

struct CcsidFamily {
  int32_t icu;
  uint32_t flags;
};
// A CCSID missing from this table gets family 0. 33722 is in both tables, so it is stored as 954
// but keeps its own flags.
constexpr CcsidFamily kFamilies[] = {
    {932, 0x04010000},  {942, 0x04010000},  {943, 0x04010000},
    {952, 0x00020000},  {953, 0x00020000},  {954, 0x00020000},
    {5048, 0x00020000}, {5049, 0x00020000}, {5050, 0x00020000},
    {33722, 0x04020000},
    {960, 0x00080000},  {961, 0x00080000},  {964, 0x00080000},
    {5057, 0x00080000}, {5060, 0x00080000},
    {970, 0x00040000},  {971, 0x00040000},  {5066, 0x00040000}, {5067, 0x00040000},
    {1382, 0x00100000}, {1383, 0x00100000}, {5478, 0x00100000}, {5479, 0x00100000},
};

// The CCSID whose from-Unicode side completes the circled digits.
constexpr int32_t kCcsidEucJp = 954;

// Copies a NUL-terminated text into a fixed field, cut to fit.
template <std::size_t N>
void CopyName(char (&field)[N], const char* text) {
  // A null text leaves the field as it was, which is zero from the allocator.
  if (text == nullptr) return;
  // Copies at most N - 1 characters so that the terminating NUL always fits. A 70-character text
  // in a 64-byte field keeps its first 63.
  const std::size_t n = strnlen(text, N - 1);
  std::memcpy(field, text, n);
  field[n] = '\0';
}

// Fills the record from the converter just opened for `name`. These are
// facts of a converter that opened, so a lookup that fails leaves its field
// empty rather than failing the opening.
void FillRecord(MDS_SPI_ICSR& record, const char* name, UConverter* cnv) {
  CopyName(record.Name, name);
  UErrorCode err = U_ZERO_ERROR;
  CopyName(record.IcuName, ucnv_getName(cnv, &err));
  err = U_ZERO_ERROR;
  // Looked up by the caller's name, not by the converter's. A name ICU has no IANA entry for, such
  // as the OS-default pseudo name, leaves the field empty.
  CopyName(record.IanaName, ucnv_getStandardName(name, "IANA", &err));

  err = U_ZERO_ERROR;
  const CcsidFacts facts = FactsOfCcsid(ucnv_getCCSID(cnv, &err));
  record.Ccsid = facts.ccsid;
  record.FamilyFlags = facts.family;
  record.Type = static_cast<uint8_t>(ucnv_getType(cnv));
  record.MinCharSize = static_cast<uint8_t>(ucnv_getMinCharSize(cnv));
  record.MaxCharSize = static_cast<uint8_t>(ucnv_getMaxCharSize(cnv));

  // In, the room in Subst; out, the length ICU wrote.
  int8_t substLen = static_cast<int8_t>(sizeof record.Subst);
  err = U_ZERO_ERROR;
  ucnv_getSubstChars(cnv, reinterpret_cast<char*>(record.Subst), &substLen, &err);
  record.SubstLen = U_SUCCESS(err) ? static_cast<uint8_t>(substLen) : 0;
}

// Sets the stop callbacks (the circled-digit callback for EUC-JP) and
// fallback mappings on a new converter.
void SetUpConverter(UConverter* cnv, int32_t ccsid, UErrorCode* err) {
  // The record's CCSID is already remapped. So both ibm-954 and ibm-33722, which is stored as 954,
  // get the circled-digit callback.
  const UConverterFromUCallback fromU =
      ccsid == kCcsidEucJp ? SPI_ICU_FROM_U_CALLBACK_QUENBY954 : UCNV_FROM_U_CALLBACK_STOP;
  // Both setters share err. Under ICU's error convention, the second one does nothing once the
  // first has failed.
  ucnv_setFromUCallBack(cnv, fromU, nullptr, nullptr, nullptr, err);
  ucnv_setToUCallBack(cnv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, err);
  ucnv_setFallback(cnv, true);
}

// An ICU failure: its name in IntTxt and, after `prefix`, in the detail.
int32_t FailIcu(MDS_FEEDBACK* fb, int32_t code, UErrorCode err, const char* prefix) {
  // IntTxt gets the bare ICU error name, and the detail gets the prefix in front of it, such as
  // "ICUTxt=U_FILE_ACCESS_ERROR".
  SetIntText(fb, u_errorName(err));
  return FailF(fb, code, "%s%s", prefix, u_errorName(err));
}

}  // namespace

// The last matching entry of each table wins. An unlisted CCSID passes through unchanged with
// family 0. For example, 5348 becomes 1252 with family 0, and 943 stays 943 with its family flags.
CcsidFacts FactsOfCcsid(int32_t icuCcsid) {
  CcsidFacts facts{icuCcsid, 0};
  for (const CcsidFamily& f : kFamilies) {
    if (f.icu == icuCcsid) facts.family = f.flags;
  }
  for (const CcsidRemap& r : kRemaps) {
    if (r.icu == icuCcsid) facts.ccsid = r.stored;
  }
  return facts;
}

SPI_ICU_CVD* ListedConverter(const MDS_SPI_ICVT* handle, bool checkHandleWord,
                             bool checkListing) {
  // The handle itself is read here, so it must point at readable memory.
  if (checkHandleWord && handle->FMTID != MDS_SPI_ICVT_FMTID) return nullptr;
  SPI_ICU_CVD* cvd = handle->pCvd;
  if (cvd == nullptr || cvd->FMTID != SPI_ICU_CVD_FMTID) return nullptr;
  if (!checkListing) return cvd;
  // The slot is range-checked before it is used to index Converters. A descriptor that is no
  // longer in its set's list fails here.
  if (cvd->Slot < 0 || cvd->Slot >= kMaxConvertersPerCharset || cvd->pCsd == nullptr ||
      cvd->pCsd->Converters[cvd->Slot] != cvd) {
    return nullptr;
  }
  return cvd;
}

CharsetTable::CharsetTable(BlockAlloc alloc) : alloc_(alloc ? alloc : ZeroedBlock) {}

// Blocks are released with std::free, so any allocator passed in must hand out C-heap blocks.
CharsetTable::~CharsetTable() {
  for (SPI_ICU_CSD* csd : slots_) {
    if (csd == nullptr) continue;
    for (SPI_ICU_CVD* cvd : csd->Converters) {
      if (cvd == nullptr) continue;
      ucnv_close(cvd->pConverter);
      std::free(cvd);
    }
    std::free(csd);
  }
}

CharsetTable& CharsetTable::Process() {
  // Left allocated forever. Initialisation of a function-local static runs once, even when several
  // threads call at the same time.
  static CharsetTable* const table = new CharsetTable();
  return *table;
}

int CharsetTable::Count() {
  std::lock_guard lock(mu_);
  return count_;
}

bool CharsetTable::HoldsRecord(const MDS_SPI_ICSR* record) const {
  // A caller's copy of a record carries the same pCsd, so it passes. A record from another table
  // fails the check that this table's slot holds that very descriptor.
  if (record->FMTID != MDS_SPI_ICSR_FMTID) return false;
  const SPI_ICU_CSD* csd = record->pCsd;
  return csd != nullptr && csd->FMTID == SPI_ICU_CSD_FMTID && csd->Slot >= 0 &&
         csd->Slot < kMaxCharsets && slots_[csd->Slot] == csd;
}

// Finds the handle among the open converters by address, so that a handle
// already closed (its block freed) is refused without being read.
SPI_ICU_CVD* CharsetTable::FindOpen(const MDS_SPI_ICVT* handle) const {
  // Sets without open converters are skipped. Only addresses are compared, so the handle is never
  // read here.
  for (const SPI_ICU_CSD* csd : slots_) {
    if (csd == nullptr || csd->CvtCount == 0) continue;
    for (SPI_ICU_CVD* cvd : csd->Converters) {
      if (cvd != nullptr && &cvd->Handle == handle) return cvd;
    }
  }
  return nullptr;
}

int32_t CharsetTable::OpenCharset(const char* name, uint32_t flags, MDS_SPI_ICSR** out,
                                  MDS_FEEDBACK* fb) {
  // The name is checked before out, so on these failures *out is left untouched.
  if (name == nullptr) return Fail(fb, MDS_RET_IVL_REF, "null pCsName");
  const std::size_t length = std::strlen(name);
  if (length == 0) return Fail(fb, MDS_RET_IVL_REF, "Empty pCsName");
  // A name too long for the record's Name field is refused. The tests show 64 characters refused
  // and 63 let through to ICU.
  if (length >= SPI_ICU_NAME_SIZE) {
    return FailF(fb, MDS_RET_IVL_REF, "CsName L=%d exceeds max", static_cast<int>(length));
  }
  if (out == nullptr) return Fail(fb, MDS_RET_IVL_REF, "null ppCset");
  *out = nullptr;

  // Held through the ICU open too, so two callers opening the same new name cannot both take a
  // slot.
  std::lock_guard lock(mu_);
  int freeSlot = -1;
  // One pass both finds a match and remembers the lowest free slot. A name already open is
  // therefore found even when every slot is taken.
  for (int i = 0; i < kMaxCharsets; ++i) {
    SPI_ICU_CSD* csd = slots_[i];
    if (csd == nullptr) {
      if (freeSlot < 0) freeSlot = i;
    } else if (strcasecmp(csd->Record.Name, name) == 0) {
      *out = &csd->Record;
      return Report(fb, MDS_RET_OK);
    }
  }
  if (freeSlot < 0) return Fail(fb, MDS_RET_IVL_REF, "ICU SCD CSD Array full");

  UErrorCode err = U_ZERO_ERROR;
  // With the OS-default flag ICU opens its default converter, while the record keeps the caller's
  // name. Later opens then find that name without the flag.
  const ConverterPtr cnv(ucnv_open((flags & SPI_ICU_OPEN_OS_DEFAULT) ? nullptr : name, &err));
  if (U_FAILURE(err)) {
    // An unknown name comes back as U_FILE_ACCESS_ERROR. Other errors, such as the
    // U_ILLEGAL_ARGUMENT_ERROR for a name too long for ICU, count as service errors.
    const int32_t code = err == U_FILE_ACCESS_ERROR ? MDS_RET_SPIICUCSNAME : MDS_RET_SPIICUSERR;
    return FailIcu(fb, code, err, "ICUTxt=");
  }

  // The block is allocated only after ICU has opened the converter, so a failed open leaves
  // nothing behind.
  auto* csd = static_cast<SPI_ICU_CSD*>(alloc_(sizeof(SPI_ICU_CSD)));
  if (csd == nullptr) return Fail(fb, MDS_RET_SYS_MALLOC, "SPI_ICU_CSD");
  csd->FMTID = SPI_ICU_CSD_FMTID;
  csd->Slot = freeSlot;
  csd->Record.FMTID = MDS_SPI_ICSR_FMTID;
  // The back pointer is what HoldsRecord and OpenConverter follow from a record to its descriptor.
  csd->Record.pCsd = csd;
  FillRecord(csd->Record, name, cnv.get());

  // The record is published only once it is filled.
  slots_[freeSlot] = csd;
  ++count_;
  *out = &csd->Record;
  return Report(fb, MDS_RET_OK);
}

int32_t CharsetTable::OpenConverter(MDS_SPI_ICSR* charset, MDS_SPI_ICVT** out,
                                    MDS_FEEDBACK* fb) {
  if (charset == nullptr) return Fail(fb, MDS_RET_IVL_REF, "null pCset");
  std::lock_guard lock(mu_);
  // The record is checked before out, so a foreign record fails with IVL_HDL even when out is
  // null.
  if (!HoldsRecord(charset)) return Fail(fb, MDS_RET_IVL_HDL, "MDS_SPI_ICSR");
  if (out == nullptr) return Fail(fb, MDS_RET_IVL_REF, "null ppCvtr");
  *out = nullptr;

  // From here on the table's own record: the caller's pointer may name a
  // copy that neither lives as long nor stays the same.
  SPI_ICU_CSD* csd = charset->pCsd;
  // Handle.pCharset, IcuName and Ccsid are taken from the table's record. A copy whose IcuName has
  // drifted still gets the table's converter.
  charset = &csd->Record;
  // Takes the first free slot, so a closed slot is the next one used.
  SPI_ICU_CVD** const freeSlot =
      std::find(std::begin(csd->Converters), std::end(csd->Converters), nullptr);
  if (freeSlot == std::end(csd->Converters)) {
    return Fail(fb, MDS_RET_IVL_REF, "ICU CSD CVD Array full");
  }

  auto* cvd = static_cast<SPI_ICU_CVD*>(alloc_(sizeof(SPI_ICU_CVD)));
  if (cvd == nullptr) return Fail(fb, MDS_RET_SYS_MALLOC, "SPI_ICU_CVD");
  cvd->FMTID = SPI_ICU_CVD_FMTID;
  cvd->Slot = static_cast<int32_t>(freeSlot - std::begin(csd->Converters));
  cvd->pCsd = csd;
  cvd->Handle.FMTID = MDS_SPI_ICVT_FMTID;
  cvd->Handle.pCvd = cvd;
  cvd->Handle.pCharset = charset;

  UErrorCode err = U_ZERO_ERROR;
  // Opened by the canonical ICU name stored in the record, not by the name the caller used.
  ConverterPtr cnv(ucnv_open(charset->IcuName, &err));
  if (U_SUCCESS(err)) SetUpConverter(cnv.get(), charset->Ccsid, &err);
  if (U_FAILURE(err)) {
    // cnv still owns the ICU converter and closes it, and the unlisted descriptor is freed here.
    std::free(cvd);
    return FailIcu(fb, MDS_RET_SPIICUSERR, err, "");
  }
  // From now on the descriptor owns the converter, and CloseConverter or the destructor closes it.
  cvd->pConverter = cnv.release();

  *freeSlot = cvd;
  ++csd->CvtCount;
  *out = &cvd->Handle;
  return Report(fb, MDS_RET_OK);
}

int32_t CharsetTable::CloseConverter(MDS_SPI_ICVT* handle, MDS_FEEDBACK* fb) {
  // With fb null, ReportIfAny only returns the code, as an internal close expects.
  if (handle == nullptr) return ReportIfAny(fb, MDS_RET_IVL_REF, "null pCvtr");
  std::lock_guard lock(mu_);
  // FindOpen matches by address first, so the handle is read only if it names a descriptor still
  // listed. ListedConverter then checks its id words and its listing.
  SPI_ICU_CVD* cvd = FindOpen(handle);
  if (cvd == nullptr || ListedConverter(handle) != cvd) {
    return ReportIfAny(fb, MDS_RET_IVL_HDL, "MDS_SPI_ICVT");
  }

  // Unlisted and counted down before the block is freed, so the set never lists a freed
  // descriptor.
  cvd->pCsd->Converters[cvd->Slot] = nullptr;
  --cvd->pCsd->CvtCount;
  ucnv_close(cvd->pConverter);
  // Both id words are cleared, so the block no longer carries them.
  ClearIdWord(&cvd->Handle.FMTID);
  ClearIdWord(&cvd->FMTID);
  std::free(cvd);
  return fb == nullptr ? MDS_RET_OK : Report(fb, MDS_RET_OK);
}

}  // namespace spi
