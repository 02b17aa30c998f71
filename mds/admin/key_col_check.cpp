/*
 * Checks the column list of a primary key or an index, marks each listed column and sums the size
 * of its key image. Mds_KeyColCheck picks its error codes by the index flag, looks each sequence
 * number up through a column finder (the stored definition's, or one over the create input), marks
 * the column with Mark and sizes it with KeyColumnBytes. It then adds grouping for categories
 * 11..14 and a null byte for nullable index columns. It stops at the first failing column, naming
 * its 1-based list position. Marks are written through the column's pointers, so they persist in
 * the caller's records.
 */
#include "mds/admin/key_col_check.h"

#include "mds/admin/inp_keys.h"
#include "spi/feedback.h"
#include "spi/row_table.h"

namespace mds::admin {
namespace {

// Categories above this one have no key image, so KeyColumnBytes gives them no segments whatever
// their ADT.
constexpr uint8_t kCatLastKeyable = 14;
constexpr uint8_t kCatFirstVarying = 11;  // 11..14: grouped string images

// The codes of one kind of key.
struct KeyCodes {
  // One set of codes per kind of key, so a single loop serves both kinds; maxColumns is the upper
  // bound on cntKey.
  int32_t noColumns, tooManyColumns, sequence, type, tooLong;
  int32_t maxColumns;
};
constexpr KeyCodes kPrimaryKeyCodes{MDS_RET_ADMPKDNOCOL,  MDS_RET_ADMPKDMAXCOL,
                                    MDS_RET_ADMPKDCOLSEQ, MDS_RET_ADMPKDIDTYPE,
                                    MDS_RET_ADMPKDMAXROW, MDS_TKEY_MAX_COLS};
constexpr KeyCodes kIndexCodes{MDS_RET_ADMIDXNOCOL,  MDS_RET_ADMIDXMAXCOL, MDS_RET_ADMIDXCOLSEQ,
                               MDS_RET_ADMIDXIDTYPE, MDS_RET_ADMIDXMAXROW, MDS_TIDX_MAX_COLS};

// Adds 7 and clears the low three bits: 37 gives 40, and 8192 stays 8192.
constexpr int32_t RoundUp8(int32_t n) { return (n + 7) & ~7; }

// Bytes of a grouped string image: 8 bytes and a marker byte per started
// group of 8.
constexpr int64_t Grouped(int64_t bytes) { return (bytes + 7) / 8 * 9; }

// Adds the index's bit, or the key position, to the column; false when the
// column already carries it.
bool Mark(const MDS_KEY_COLUMN& col, bool index, int32_t aId, int32_t position) {
  // The column arrives by const reference, but its fields are pointers into the caller's records,
  // so the mark persists. For an index it uses bit aId-1, high bit first: aId 9 is byte 1, mask
  // 0x80, and aId 3 is byte 0, mask 0x20.
  if (index) {
    uint8_t& byte = col.idxBits[(aId - 1) >> 3];
    const uint8_t bit = static_cast<uint8_t>(0x80 >> ((aId - 1) & 7));
    if (byte & bit) return false;
    byte |= bit;
    return true;
  }
  // Key positions start at 1, so 0 means the column is not yet in the key.
  if (*col.keyPos != 0) return false;
  *col.keyPos = static_cast<uint8_t>(position);
  return true;
}

}  // namespace

KeyColumnSize KeyColumnBytes(const MDS_KEY_COLUMN& col) {
  // Widening through uint32_t turns a negative length into a large byte count (-1 reads as
  // 4294967295). It then fails the length limit instead of shrinking the key.
  const int64_t v = static_cast<uint32_t>(col.valueLen);
  // The category is tested before the ADT, so a category-15 column is refused even with an ADT
  // such as 111.
  if (col.adtCat > kCatLastKeyable) return {0, 0};
  switch (col.mdsAdt) {
    // These ADTs and the two-segment group below take the value length as it stands; the decimal
    // and qualified groups take their size from precision or qualifier digits instead.
    case 1: case 2: case 3: case 4: case 11: case 12: case 27: case 28: case 30: case 31:
    case 51: case 56: case 57: case 58: case 59: case 60: case 61: case 62: case 63: case 64:
    case 66: case 67: case 68: case 69: case 70: case 86: case 87: case 106: case 111:
    case 112: case 116: case 117: case 126: case 131: case 132: case 136: case 137:
      return {1, v};
    case 13: case 14: case 121: case 122: case 141: case 142:
      return {2, v};
    case 21: case 22: case 26: case 29: case 32: case 33: case 34:
      return {3, DecimalImageLen(col.decP)};
    case 24: case 25:
      return {1, DecimalImageLen(col.decP)};
    case 65: case 88: case 89:
      return {3, DecimalImageLen(QualifierDigits(col.mdsAdt, col.decP, col.decS))};
    default:  // 90 and 91 among them
      return {0, 0};
  }
}

}  // namespace mds::admin

extern "C" int32_t Mds_KeyColCheck(MDS_CTL_HDL*, MDS_KEYCOL_CHECK* req, MDS_FEEDBACK* fb,
                                   uint32_t flags) {
  using mds::admin::kIndexCodes;
  using mds::admin::kPrimaryKeyCodes;
  // Feedback is entered first, so every later failure, including a null request, reports through
  // it; a failing entry code is returned unchanged.
  if (const int32_t rc = spi::EnterFeedback(fb); rc != MDS_RET_OK) return rc;
  if (req == nullptr) return spi::Fail(fb, MDS_RET_IVL_REF, "MDS_KEYCOL_CHECK");
  const bool index = flags & MDS_KEYCHK_INDEX;
  const auto& codes = index ? kIndexCodes : kPrimaryKeyCodes;
  const char* input = index ? "MDS_INP_TIDX" : "MDS_INP_TKEY";
  // The count limits are checked before keySeq is read, so an over-long list fails without any
  // lookup.
  if (req->cntKey < 1) return spi::Fail(fb, codes.noColumns);
  if (req->cntKey > codes.maxColumns) return spi::Fail(fb, codes.tooManyColumns);
  if (req->keySeq == nullptr) return spi::Fail(fb, MDS_RET_IVL_REF, input);
  if (index && (req->aId < 1 || req->aId > MDS_TIDX_MAX_COLS))
    return spi::Fail(fb, MDS_RET_IVL_REF, input);

  // Stored columns by default; with the create-input flag, the input columns are wrapped in a
  // finder instead.
  MDS_KEY_COLUMNS columns = req->stored;
  if (flags & MDS_KEYCHK_CREATE_INPUT) columns = mds::admin::InputKeyColumns(&req->input);
  if (columns.find == nullptr) return spi::Fail(fb, MDS_RET_IVL_REF, "MDS_KEY_COLUMNS");

  // Outputs are cleared up front. On failure keyLen stays 0, while segments, cntNullCol and
  // resultFlags keep what the columns before the failing one added.
  req->segments = 0;
  req->keyLen = 0;
  req->cntNullCol = 0;
  req->resultFlags = 0;
  int64_t length = 0;
  for (int32_t k = 1; k <= req->cntKey; ++k) {
    MDS_KEY_COLUMN col{};
    if (!columns.find(columns.table, req->keySeq[k - 1], &col))
      return spi::FailF(fb, codes.sequence, "seqno[%d]", k);
    // Marking comes before the type and null checks, so a column refused later keeps its mark; the
    // options bit is set only once all its checks pass.
    if (!mds::admin::Mark(col, index, req->aId, k))
      return spi::FailF(fb, codes.sequence, "Dup seqno[%d]", k);

    const mds::admin::KeyColumnSize size = mds::admin::KeyColumnBytes(col);
    if (size.segments == 0) return spi::FailF(fb, codes.type, "seqno[%d]", k);
    int64_t bytes = size.bytes;
    // Example: VARCHAR(20) gives 3 started groups, times 9, so 27 bytes.
    if (col.adtCat >= mds::admin::kCatFirstVarying) {
      bytes = mds::admin::Grouped(bytes);
      req->resultFlags |= MDS_KEYFLG_VARYING;
    }
    // The null byte is added after grouping, so a nullable VARCHAR(20) counts 28.
    if (*col.options & MDS_COLOPT_NULLABLE) {
      if (!index) return spi::FailF(fb, MDS_RET_ADMPKDNONULL, "seqno[%d]", k);
      ++req->cntNullCol;
      req->resultFlags |= MDS_KEYFLG_NULLABLE;
      bytes += 1;
    }
    if (!index && (*col.options & MDS_COLOPT_IDENTITY)) req->resultFlags |= MDS_KEYFLG_IDENTITY;
    *col.options |= index ? MDS_COLOPT_INDEXED : MDS_COLOPT_KEY;

    req->segments += size.segments;
    length += bytes;
    // The running total is kept in int64 and checked after each column, so even 4294967295 cannot
    // overflow; the first column that crosses 8192 is reported with the total.
    if (length > MDS_KEY_MAX)
      return spi::FailF(fb, codes.tooLong, "seqno[%d] len=%lld", k, static_cast<long long>(length));
  }
  // Here length is at most 8192, so the int32 cast holds; 8185 rounds to 8192.
  req->keyLen = mds::admin::RoundUp8(static_cast<int32_t>(length));
  return spi::Report(fb, MDS_RET_OK);
}
