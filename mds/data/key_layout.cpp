/*
 * Mds_KeyLayout turns the columns of a primary key, or of an index when MDS_KEYLAY_INDEX is set,
 * into the element list of its key image. Each column named in keySeq is fetched through the
 * columns.find callback. Its data type code picks between one and three steps in StepsOf. Each
 * step is then encoded as one MDS_KEY_ELEM_LEN-byte element into key->elements. cntElem counts the
 * elements written, and when a later column fails it keeps the count reached so far.
 */
#include "mds/data/key_layout.h"

#include <span>

#include "mds/admin/inp_keys.h"
#include "mds/directory/key_elem.h"
#include "mds/registry/ds_registry.h"
#include "spi/feedback.h"
#include "spi/row_table.h"

namespace {

using mds::admin::DecimalImageLen;
using mds::admin::QualifierDigits;

// How an element's length follows from its column.
enum class Len : uint8_t {
  kValue,      // the value length
  kDecimal,    // decimal image of the column's precision
  kQualifier,  // decimal image of the column's qualifier
  kGrouped,    // grouped string of the value length
  kZero,
};

// One element to write. Its kind and variant go into the element as they stand, except for the
// kSignedByOption sentinel, and len says how LengthOf derives the element's length from the
// column.
struct Step {
  uint8_t kind;
  uint8_t variant;
  Len len;
};

// Integers take the signed variant from the column's kind flags.
constexpr uint8_t kSignedByOption = 0xFF;

struct Steps {
  uint8_t count;
  Step step[MDS_KEY_ELEMS_PER_COLUMN];
};

constexpr Step kToNumber{MDS_KEK_STRUCT, MDS_KEF_TO_NUMBER, Len::kZero};
constexpr Step kNumberOfPrecision{MDS_KEK_NUMBER, MDS_KEF_PREVIOUS, Len::kDecimal};
constexpr Step kNumberOfQualifier{MDS_KEK_NUMBER, MDS_KEF_PREVIOUS, Len::kQualifier};

// A decimal column: convert to the work image, then to number form.
constexpr Steps Decimal(uint8_t kind, uint8_t variant) {
  // The column's own step comes first, then kToNumber with length 0, then a number element whose
  // length comes from the column's precision.
  return {3, {{kind, variant, Len::kValue}, kToNumber, kNumberOfPrecision}};
}
constexpr Steps One(uint8_t kind, uint8_t variant, Len len = Len::kValue) {
  return {1, {{kind, variant, len}}};
}

constexpr Steps StepsOf(uint8_t adt) {
  switch (adt) {
    case 1: case 2: case 3: case 4: return One(MDS_KEK_INTEGER, kSignedByOption);
    case 11: case 12: return One(MDS_KEK_IEEE, 0);
    case 13: case 14:
      return {2, {{MDS_KEK_T840, 0, Len::kValue}, {MDS_KEK_IEEE, MDS_KEF_PREVIOUS, Len::kValue}}};
    case 21: return Decimal(MDS_KEK_PACKED, 0);
    case 22: return Decimal(MDS_KEK_ZONED, 0);
    case 24: return One(MDS_KEK_NUMBER, 2, Len::kDecimal);
    case 25: return One(MDS_KEK_NUMBER, 0, Len::kDecimal);
    case 26: return Decimal(MDS_KEK_STRUCT, 2);
    case 29: return Decimal(MDS_KEK_STRUCT, 4);
    case 32: return Decimal(MDS_KEK_STRUCT, 6);
    case 33: return Decimal(MDS_KEK_STRUCT, 8);
    case 34: return Decimal(MDS_KEK_STRUCT, 10);
    case 27: return One(MDS_KEK_MONEY, 2);
    case 28: return One(MDS_KEK_MONEY, 6);
    case 30: return One(MDS_KEK_MONEY, 4);
    case 31: return One(MDS_KEK_MONEY, 8);
    case 51: case 106: case 111: case 112: case 116: case 117: return One(MDS_KEK_BYTES, 0);
    case 56: return One(MDS_KEK_TIMESTAMP, 2);
    case 57: return One(MDS_KEK_TIMESTAMP, 4);
    case 58: return One(MDS_KEK_TIMESTAMP, 8);
    case 59: return One(MDS_KEK_TIMESTAMP, 6);
    case 86: return One(MDS_KEK_TIMESTAMP, 10);
    case 87: return One(MDS_KEK_TIMESTAMP, 12);
    case 60: return One(MDS_KEK_DATETIME, 2);
    case 61: return One(MDS_KEK_DATETIME, 8);
    case 62: return One(MDS_KEK_DATETIME, 4);
    case 63: return One(MDS_KEK_DATETIME, 10);
    case 64: return One(MDS_KEK_DATETIME, 6);
    case 66: return One(MDS_KEK_DATETIME, 12);
    case 67: return One(MDS_KEK_DATETIME, 14);
    case 68: return One(MDS_KEK_DATETIME, 16);
    case 69: return One(MDS_KEK_DATETIME, 32);
    case 70: return One(MDS_KEK_DATETIME, 48);
    case 65: case 88: case 89: {
      const uint8_t variant = adt == 65 ? 12 : adt == 88 ? 14 : 16;
      return {3, {{MDS_KEK_STRUCT, variant, Len::kQualifier}, kToNumber, kNumberOfQualifier}};
    }
    case 121: case 122:
      return {2, {{MDS_KEK_UTF16, 0, Len::kValue}, {MDS_KEK_BYTES, MDS_KEF_VARYING, Len::kValue}}};
    case 141: case 142:
      return {2, {{MDS_KEK_UTF16, MDS_KEF_VARYING, Len::kValue},
                  {MDS_KEK_GROUPED, MDS_KEF_PREVIOUS, Len::kGrouped}}};
    case 126: case 131: case 132: case 136: case 137:
      return One(MDS_KEK_GROUPED, MDS_KEF_VARYING, Len::kGrouped);
    // An unknown type code gives no steps: the column adds no element and the call does not fail
    // because of it.
    default:
      return {0, {}};
  }
}

uint16_t LengthOf(Len len, const MDS_KEY_COLUMN& col) {
  const auto value = static_cast<uint32_t>(col.valueLen);
  switch (len) {
    case Len::kValue: return static_cast<uint16_t>(value);
    case Len::kDecimal: return static_cast<uint16_t>(DecimalImageLen(col.decP));
    case Len::kQualifier:
      return static_cast<uint16_t>(DecimalImageLen(QualifierDigits(col.mdsAdt, col.decP, col.decS)));
    // Uses the same rounding as GroupedBytes: a 20-byte value takes (27 / 8) * 9 = 27 bytes, and a
    // 0-byte value gives 0 here.
    case Len::kGrouped: return static_cast<uint16_t>((value + 7) / 8 * 9);
    case Len::kZero: return 0;
  }
  return 0;
}

}  // namespace

extern "C" int32_t Mds_KeyLayout(MDS_CTL_HDL*, MDS_KEY_LAYOUT* key, MDS_FEEDBACK* fb,
                                 uint32_t flags) {
  // EnterFeedback runs before any argument check, so even a null key is reported through fb.
  if (const int32_t rc = spi::EnterFeedback(fb); rc != MDS_RET_OK) return rc;
  const bool index = flags & MDS_KEYLAY_INDEX;
  const int32_t maxColumns = index ? MDS_TIDX_MAX_COLS : MDS_TKEY_MAX_COLS;
  if (key == nullptr) return spi::Fail(fb, MDS_RET_IVL_REF, "MDS_KEY_LAYOUT");
  if (key->columns.find == nullptr || key->keySeq == nullptr || key->cntKey < 0 ||
      key->cntKey > maxColumns)
    return spi::Fail(fb, MDS_RET_IVL_REF, "MDS_KEY_LAYOUT");
  const char* record = index ? "DIR_TBLIDX" : "DIR_TBLKEY";
  if (key->elements == nullptr || key->capacity < 0) return spi::Fail(fb, MDS_RET_IVL_REF, record);

  // Reset before the loop, so after any failure below it counts only the elements already written.
  key->cntElem = 0;
  const std::span<uint8_t> area(key->elements,
                                static_cast<std::size_t>(key->capacity) * MDS_KEY_ELEM_LEN);
  // k is 1-based, so a failed lookup reports seqno[k] by the column's position, while keySeq
  // itself is read at k - 1.
  for (int32_t k = 1; k <= key->cntKey; ++k) {
    MDS_KEY_COLUMN col{};
    if (!key->columns.find(key->columns.table, key->keySeq[k - 1], &col))
      return spi::FailF(fb, index ? MDS_RET_ADMIDXCOLSEQ : MDS_RET_ADMPKDCOLSEQ, "seqno[%d]", k);
    const Steps steps = StepsOf(col.mdsAdt);
    // Room is checked for the whole column before its first element is written, so a column never
    // adds only some of its steps.
    if (key->cntElem + steps.count > key->capacity) return spi::Fail(fb, MDS_RET_IVL_REF, record);

    // Only a column's first element carries MDS_KEF_NULLABLE, which is ORed into its variant.
    const uint8_t nullable = (*col.options & MDS_COLOPT_NULLABLE) ? MDS_KEF_NULLABLE : 0;
    for (uint8_t i = 0; i < steps.count; ++i) {
      const Step& s = steps.step[i];
      uint8_t variant = s.variant;
      // The 0xFF sentinel becomes MDS_KEF_VARYING when the column's options have MDS_NDT_SIGNED,
      // and 0 otherwise.
      if (variant == kSignedByOption) variant = (*col.options & MDS_NDT_SIGNED) ? MDS_KEF_VARYING : 0;
      const MDS_KEY_ELEM elem{s.kind, static_cast<uint8_t>(variant | (i == 0 ? nullable : 0)),
                              LengthOf(s.len, col), col.colIndex, 0, 0};
      // Each element goes into its own MDS_KEY_ELEM_LEN-byte slice at cntElem, and first<> fixes
      // the slice's size at compile time.
      mds::directory::EncodeKeyElem(
          elem, area.subspan(static_cast<std::size_t>(key->cntElem) * MDS_KEY_ELEM_LEN)
                    .first<MDS_KEY_ELEM_LEN>());
      ++key->cntElem;
    }
  }
  return spi::Report(fb, MDS_RET_OK);
}
