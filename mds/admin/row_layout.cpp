#include "mds/admin/row_layout.h"

#include "mds/admin/page_size.h"
#include "mds/directory/tbl_flags.h"
#include "mds/registry/adt_attributes.h"
#include "spi/feedback.h"
#include "spi/row_table.h"

namespace {

constexpr int32_t kMaxColumns = 1024;
constexpr uint8_t kCatLob = 15;
constexpr uint8_t kCatSpecial = 16;
constexpr int32_t kVaryingSlot = 4;   // offset << 16 | length
constexpr int32_t kLobSlot = 80;      // the stored LOB reference
// The LOB list token in the row image.
constexpr int32_t kLobImageSlot = static_cast<int32_t>(MDS_LOB_SLOT_LEN);

// The options the layout sets; cleared first, so that laying out the same
// input again (layout-only mode, then the create) gives the same words.
constexpr uint32_t kLayoutOptions = MDS_COLOPT_PLAIN | MDS_COLOPT_FIXED | MDS_COLOPT_VARY_SLOT |
                                    MDS_COLOPT_LOB_SLOT | MDS_COLOPT_PADDED | MDS_COLOPT_CAT16;

// Fixed columns with extra bytes behind their value.
constexpr bool HasFixedExtra(uint8_t adt) { return adt == 112 || adt == 117 || adt == 122; }

constexpr int32_t RoundUp8(int32_t n) { return (n + 7) & ~7; }

// Where the running totals of one layout stand.
struct Cursor {
  int64_t ext;    // row image
  int64_t fixed;  // stored row, fixed part
  int64_t full;   // stored row, longest
  int32_t bit;    // next null bit
  int32_t groups;
  int32_t run;    // plain columns in the open run
};

bool EveryColumnHasBit(uint32_t flags) {
  return (flags & MDS_TBLFLG_NULL_VECTOR) && !(flags & MDS_TBLFLG_NULLABLE_BITS);
}

// The null vector must hold a bit for every column that gets one.
bool NullVectorFits(const MDS_ROW_LAYOUT& req) {
  if (req.nullVecLen < 0 || req.prefixLen < req.nullVecLen) return false;
  if (!(req.tblFlags & MDS_TBLFLG_NULL_VECTOR)) return true;
  int32_t bits = req.cntCol;
  if (!EveryColumnHasBit(req.tblFlags)) {
    bits = 0;
    for (int32_t i = 0; i < req.cntCol; ++i) bits += (req.columns[i].options & MDS_COLOPT_NULLABLE) ? 1 : 0;
  }
  return int64_t{req.nullVecLen} * 8 >= bits;
}

// Lays out column `c` (from 1); MDS_RET_OK or 243 with its detail.
int32_t LayOutColumn(MDS_ROW_LAYOUT& req, int32_t c, Cursor& at, MDS_FEEDBACK* fb) {
  MDS_INP_TCOL& col = req.columns[c - 1];
  uint32_t options = col.options & ~kLayoutOptions;
  uint32_t cls = MDS_COLOPT_PLAIN;

  int32_t nullBit = 0;
  uint8_t mapByte = 0;
  uint8_t mapBit = 0;
  const bool nullable = options & MDS_COLOPT_NULLABLE;
  if ((req.tblFlags & MDS_TBLFLG_NULL_VECTOR) && (nullable || EveryColumnHasBit(req.tblFlags))) {
    nullBit = at.bit++;
    mapByte = static_cast<uint8_t>(nullBit >> 3);
    mapBit = static_cast<uint8_t>(0x80 >> (nullBit & 7));
    if (nullable) cls = MDS_COLOPT_FIXED;
  }

  if (options & MDS_COLOPT_VIRTUAL) ++req.cntVirtCol;
  if (options & MDS_COLOPT_IDENTITY) req.tblFlags |= MDS_TBLFLG_IDENTITY;
  if (HasFixedExtra(col.mdsAdt)) cls = MDS_COLOPT_FIXED;
  if (options & MDS_COLOPT_VARYING) {
    ++req.cntVaryCol;
    cls = MDS_COLOPT_VARY_SLOT;
    req.tblFlags |= MDS_TBLFLG_VARYING;
  }

  // A value length is a byte count; a negative one reads as too long.
  int64_t lenRow;
  if (col.adtCat == kCatLob) {
    ++req.cntLobCol;
    if (options & MDS_COLOPT_LOB_OUTSIDE) ++req.cntLobEds;
    cls = MDS_COLOPT_LOB_SLOT;
    req.tblFlags |= MDS_TBLFLG_LOB;
    lenRow = kLobImageSlot;
  } else {
    lenRow = static_cast<uint32_t>(col.lenValue);
    if (options & MDS_COLOPT_DOUBLED) lenRow *= 2;
    if (col.adtCat == kCatSpecial) {
      options |= MDS_COLOPT_CAT16;
      req.tblFlags |= MDS_TBLFLG_CAT16;
      ++req.cntEvdCol;
    }
  }

  const int64_t aligned = mds::AlignForAdt(static_cast<int32_t>(at.ext), col.mdsAdt);
  if (aligned != at.ext) {
    options |= MDS_COLOPT_PADDED;
    req.tblFlags |= MDS_TBLFLG_PADDED;
    if (cls == MDS_COLOPT_PLAIN) cls = MDS_COLOPT_FIXED;
  }
  const int64_t offRel = aligned;
  at.ext = aligned + lenRow + mds::AdtExtraBytes(col.mdsAdt);
  if (at.ext > MDS_ROW_MAX)
    return spi::FailF(fb, MDS_RET_ADMTBLMAXROW, "tcol[%d] Erow=%lld", c,
                      static_cast<long long>(at.ext));
  options |= cls;

  const int64_t offArp = at.fixed;
  if (cls == MDS_COLOPT_VARY_SLOT) {
    at.fixed += kVaryingSlot;
    at.full += kVaryingSlot + lenRow;
  } else if (options & MDS_COLOPT_LOB) {
    at.fixed += kLobSlot;
    at.full += kLobSlot;
  } else {
    at.fixed += lenRow;
    at.full += lenRow;
  }
  if (at.full > MDS_ROW_MAX)
    return spi::FailF(fb, MDS_RET_ADMTBLMAXROW, "tcol[%d] Irow=%lld", c,
                      static_cast<long long>(at.full));

  if (cls == MDS_COLOPT_PLAIN) {
    ++at.run;
  } else {
    if (at.run > 0) ++at.groups;
    at.run = 0;
    ++at.groups;
  }

  col.options = options;
  col.offRel = static_cast<int16_t>(offRel);
  col.offArp = static_cast<int16_t>(offArp);
  col.lenRow = static_cast<int16_t>(lenRow);
  col.nullRelId = static_cast<int16_t>(nullBit);
  col.charSetId = 0;
  col.collSetId = 0;
  col.mapByte = mapByte;
  col.mapBit = mapBit;
  return MDS_RET_OK;
}

}  // namespace

extern "C" int32_t Mds_RowSizeCheck(MDS_CTL_HDL*, MDS_ROW_LAYOUT* req, MDS_FEEDBACK* fb) {
  if (const int32_t rc = spi::EnterFeedback(fb); rc != MDS_RET_OK) return rc;
  if (req == nullptr) return spi::Fail(fb, MDS_RET_IVL_REF, "MDS_ROW_LAYOUT");
  if (req->columns == nullptr || req->cntCol < 1 || req->cntCol > kMaxColumns)
    return spi::Fail(fb, MDS_RET_IVL_REF, "MDS_INP_TCOL");
  if (!NullVectorFits(*req))
    return spi::FailF(fb, MDS_RET_IVL_REF, "nullVecLen=%d", req->nullVecLen);

  req->cntVaryCol = 0;
  req->cntLobCol = 0;
  req->cntLobEds = 0;
  req->cntVirtCol = 0;
  req->cntEvdCol = 0;
  Cursor at{req->nullVecLen, req->prefixLen, req->prefixLen, 0, 0, 0};
  for (int32_t c = 1; c <= req->cntCol; ++c) {
    if (const int32_t rc = LayOutColumn(*req, c, at, fb); rc != MDS_RET_OK) return rc;
  }
  if (at.run > 0) ++at.groups;
  req->groups = at.groups > 0 ? at.groups : 1;
  req->intFixedLen = static_cast<int32_t>(at.fixed);
  req->extRowLen = RoundUp8(static_cast<int32_t>(at.ext));
  req->intRowLen = RoundUp8(static_cast<int32_t>(at.full));
  req->pageSize = mds::admin::RowPageSize(req->pageSize, req->intRowLen);
  return spi::Report(fb, MDS_RET_OK);
}
