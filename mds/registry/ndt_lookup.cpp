#include "mds/registry/ndt_lookup.h"

#include <cstring>

#include "spi/feedback.h"

namespace {

constexpr uint32_t kNullable = 0x1;        // column option
constexpr int16_t kMaxSeqNo = 1024;
constexpr uint8_t kMaxNameLen = 128;
constexpr uint8_t kMaxSetNameLen = 64;     // character-set and collation names
constexpr int32_t kColumnRecordBase = 116; // column record without its names

// Data-type categories the lookup treats apart.
constexpr uint8_t kCatInteger = 1;
constexpr uint8_t kCatDecimal = 3;
constexpr uint8_t kCatFirstSized = 7;      // 7..14: binary and character types
constexpr uint8_t kCatLastSized = 14;
constexpr uint8_t kCatLob = 15;

constexpr int32_t RoundUp8(int32_t n) { return (n + 7) & ~7; }

const MDS_NDTDEF* FindByName(const MDS_NDTCAT& catalogue, const char* dataType) {
  for (uint32_t i = 0; i < catalogue.count; ++i) {
    const MDS_NDTDEF& rec = catalogue.records[i];
    if (std::memcmp(rec.name, dataType, MDS_NDT_NAME_LEN) == 0) return &rec;
  }
  return nullptr;
}

// The record a redirect names; the column's type name follows it, so that
// what is stored reads as the type the column really has.
const MDS_NDTDEF* Redirect(const MDS_NDTCAT& catalogue, const MDS_NDTDEF* rec,
                           MDS_INP_TCOL& col) {
  const MDS_NDTDEF* target = &catalogue.records[rec->alias - 1];
  std::memcpy(col.dataType, target->name, MDS_NDT_NAME_LEN);
  return target;
}

// The special rules: the caller's "maximum" length and the scale marker.
const MDS_NDTDEF* ApplySpecialRules(const MDS_NDTCAT& catalogue, const MDS_NDTDEF* rec,
                                    MDS_INP_TCOL& col) {
  if ((rec->properties & MDS_NDT_MAXLEN) && col.lenValue < 0) {
    if (rec->properties & MDS_NDT_NEGLEN_ZERO) col.lenValue = 0;
    if (rec->properties & MDS_NDT_ALIAS) rec = Redirect(catalogue, rec, col);
  }
  if ((rec->properties & MDS_NDT_SCALE_MARK) && col.decS == MDS_NDT_SCALE_MARKER &&
      (rec->properties & MDS_NDT_ALIAS))
    rec = Redirect(catalogue, rec, col);
  return rec;
}

// Whether two records name one type of the database, as VARCHAR and
// CHARACTER VARYING do.
bool SameType(const MDS_NDTDEF& a, const MDS_NDTDEF& b) {
  return a.adtCat == b.adtCat && a.adtRel == b.adtRel && a.ntvAdt == b.ntvAdt &&
         a.ntvMinSize == b.ntvMinSize && a.ntvMaxSize == b.ntvMaxSize;
}

// A type that takes no length at all, like SYSNAME: neither it nor any
// other name of it takes one, and it has no length rule.
bool TakesNoLength(const MDS_NDTCAT& catalogue, const MDS_NDTDEF& rec) {
  if ((rec.properties & MDS_NDT_LENGTH) != 0 || rec.lengthRule != nullptr) return false;
  for (uint32_t i = 0; i < catalogue.count; ++i) {
    const MDS_NDTDEF& other = catalogue.records[i];
    if ((other.properties & MDS_NDT_LENGTH) != 0 && SameType(other, rec)) return false;
  }
  return true;
}

// Value length from the rule and the bounds; false when none can be had.
bool SettleLength(const MDS_NDTCAT& catalogue, const MDS_NDTDEF& rec, MDS_INP_TCOL& col) {
  if (rec.lengthRule != nullptr) col.lenValue = rec.lengthRule(&col);
  if (rec.ntvMinSize == rec.ntvMaxSize) col.lenValue = static_cast<int32_t>(rec.ntvMaxSize);
  if (col.lenValue != 0) return true;
  if (rec.adtCat >= kCatFirstSized && rec.adtCat <= kCatLastSized) {
    // A type that takes a length and was given none (or whose rule asks
    // for none) is as short as it may be; one that takes none holds every
    // value of its type.
    const bool largest = TakesNoLength(catalogue, rec);
    col.lenValue = static_cast<int32_t>(largest ? rec.ntvMaxSize : rec.ntvMinSize);
  } else if (rec.adtCat == kCatLob) {
    col.lenValue = static_cast<int32_t>(rec.ntvMaxSize);
  } else {
    return false;
  }
  return true;
}

// Integer and fixed-scale decimal types have a precision and scale of
// their own; other types keep the caller's.
void SetIntegerPrecision(MDS_INP_TCOL& col) {
  if (col.adtCat != kCatInteger && col.adtCat != kCatDecimal) return;
  int16_t p;
  int16_t s = 0;
  switch (col.mdsAdt) {
    case 1: p = 3; break;
    case 2: p = 5; break;
    case 3: p = 10; break;
    case 4: p = (col.options & MDS_NDT_SIGNED) ? 19 : 20; break;
    case 27: case 30: p = 19; s = 4; break;
    case 28: case 31: p = 10; s = 4; break;
    default: return;
  }
  col.decP = p;
  col.decS = s;
}

int32_t CheckSetNames(const MDS_INP_TCOL& col) {
  if (col.charSetLen > kMaxSetNameLen) return MDS_RET_ADMTBLILLCHR;
  if (col.charSetLen > 0 && col.charSet[0] == '\0') return MDS_RET_ADMTBLICHR;
  if (col.collSetLen > kMaxSetNameLen) return MDS_RET_ADMTBLILLCLL;
  if (col.collSetLen > 0 && col.collSet[0] == '\0') return MDS_RET_ADMTBLICLL;
  return MDS_RET_OK;
}

// One column; MDS_RET_OK or the code of its failure.
int32_t LookupColumn(const MDS_NDTCAT& catalogue, MDS_INP_TCOL& col, MDS_NDT_LOOKUP& req) {
  if (col.seqNo < 1 || col.seqNo > kMaxSeqNo) return MDS_RET_ADMTBLCOLSEQ;
  if (col.nameLen < 1 || col.nameLen > kMaxNameLen) return MDS_RET_ADMTBLILLCOL;
  if (col.name[0] == '\0') return MDS_RET_ADMTBLICOL;
  if (col.dataType[0] == '\0') return MDS_RET_ADMTBLILLNDT;

  const MDS_NDTDEF* rec = FindByName(catalogue, col.dataType);
  if (rec == nullptr) return MDS_RET_ADMTBLINDT;
  if (rec->properties & MDS_NDT_SPECIAL) rec = ApplySpecialRules(catalogue, rec, col);

  col.ntvRNum = static_cast<uint16_t>(rec->refNum);
  col.adtCat = rec->adtCat;
  col.mdsAdt = rec->adtRel;
  col.ntvAdt = rec->ntvAdt;
  col.options |= rec->options;

  if (!SettleLength(catalogue, *rec, col)) return MDS_RET_ADMTBLCOLLEN;
  SetIntegerPrecision(col);
  if (rec->options & MDS_NDT_SPECIAL_KIND) ++req.cntSpecCol;

  const uint32_t length = static_cast<uint32_t>(col.lenValue);
  if (length < rec->ntvMinSize || length > rec->ntvMaxSize) return MDS_RET_ADMTBLNDTLEN;
  if (const int32_t rc = CheckSetNames(col); rc != MDS_RET_OK) return rc;

  if (col.seqNo > req.maxSeqNo) req.maxSeqNo = col.seqNo;
  if (col.options & kNullable) ++req.cntNullCol;
  int32_t record = kColumnRecordBase + col.nameLen + 1;
  if (col.charSetLen > 0) record += col.charSetLen + 1;
  if (col.collSetLen > 0) record += col.collSetLen + 1;
  req.colAreaSize = RoundUp8(req.colAreaSize + record);
  return MDS_RET_OK;
}

}  // namespace

extern "C" int32_t Mds_NdtLookup(MDS_CTL_HDL*, MDS_NDT_LOOKUP* request, MDS_FEEDBACK* fb) {
  if (const int32_t rc = spi::EnterFeedback(fb); rc != MDS_RET_OK) return rc;
  if (request == nullptr) return spi::Fail(fb, MDS_RET_IVL_REF, "MDS_NDT_LOOKUP");
  if (request->catalogue == nullptr) return spi::Fail(fb, MDS_RET_IVL_REF, "MDS_NDTCAT");
  if (request->cntCol > 0 && request->columns == nullptr)
    return spi::Fail(fb, MDS_RET_IVL_REF, "MDS_INP_TCOL");

  request->maxSeqNo = 0;
  request->cntNullCol = 0;
  request->cntSpecCol = 0;
  request->colAreaSize = 0;
  for (int32_t i = 0; i < request->cntCol; ++i) {
    const int32_t rc = LookupColumn(*request->catalogue, request->columns[i], *request);
    if (rc != MDS_RET_OK) return spi::FailF(fb, rc, "tcol[%d]", i + 1);
  }
  return spi::Report(fb, MDS_RET_OK);
}
