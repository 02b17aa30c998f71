// Packed decimal (ADT 21): ⌊P/2⌋ + 1 bytes of P decimal digits, one per
// half-byte, most significant first, a leading 0 pad for even P, then the
// sign half-byte.
#include <algorithm>
#include <cstring>

#include "mds/convert/sdec_formats.h"
#include "mds/convert/sdec_work.h"
#include "spi/feedback.h"

namespace mds::convert {
namespace {

constexpr uint8_t kPlus = 0x0C;
constexpr uint8_t kMinus = 0x0D;

// The common convention: A, C, E and F mark a non-negative value, B and D
// a negative one; 0 to 9 are digits, never signs.
enum class Sign { kPlus, kMinus, kBad };
constexpr Sign SignOf(uint8_t half) {
  switch (half) {
    case 0xA:
    case 0xC:
    case 0xE:
    case 0xF:
      return Sign::kPlus;
    case 0xB:
    case 0xD:
      return Sign::kMinus;
    default:
      return Sign::kBad;
  }
}

// The field's bytes; a precision the work form cannot hold, or a field
// longer than the column's value, is refused.
int32_t FieldBytes(const MDS_RRS_COL& col, int* bytes, MDS_FEEDBACK* fb) {
  const int p = col.decP;
  if (p < 0 || p > kSdMaxDecimal) return FailPrecision(fb, p);
  *bytes = p / 2 + 1;
  if (*bytes > col.valLen) return FailValueLength(fb, *bytes);
  return MDS_RET_OK;
}

}  // namespace

int32_t ReadPacked(const uint8_t* value, const MDS_RRS_COL& col, MDS_SDEC* sd, MDS_FEEDBACK* fb) {
  int bytes = 0;
  if (int32_t rc = FieldBytes(col, &bytes, fb); rc != MDS_RET_OK) return rc;
  const int p = col.decP;
  const Sign sign = SignOf(value[bytes - 1] & 0x0F);
  if (sign == Sign::kBad) {
    return spi::StoreFailureIfAnyF(fb, MDS_RET_IMGSDSTRVAL, "Bad sign=%hd",
                                   static_cast<int16_t>(value[bytes - 1] & 0x0F));
  }
  // Half-byte h of the field holds digit h - first; the pad of an even
  // precision is no digit and is not read.
  uint8_t decimal[kSdDecimalDigits];
  const int first = 2 * bytes - 1 - p;
  for (int h = first; h < 2 * bytes - 1; ++h) {
    const uint8_t byte = value[h / 2];
    const uint8_t d = h % 2 == 0 ? byte >> 4 : byte & 0x0F;
    if (d > 9) return FailBadDigit(fb, d);
    decimal[h - first] = d;
  }
  SdSetDecimal(sd, decimal, p, sign == Sign::kMinus, col.decS);
  sd->precision = col.decP;
  return MDS_RET_OK;
}

int32_t WritePacked(const MDS_SDEC& sd, uint8_t* out, const MDS_RRS_COL& col, MDS_FEEDBACK* fb) {
  int bytes = 0;
  if (int32_t rc = FieldBytes(col, &bytes, fb); rc != MDS_RET_OK) return rc;
  const int p = col.decP;
  // A refused value leaves the field cleared with its sign, as it always has.
  std::memset(out, 0, bytes);
  out[bytes - 1] = sd.sign == 0 ? kMinus : kPlus;

  // Decimal digit i of n has the weight 10^(n - 1 - i - scale) and lands on
  // field digit p - 1 - (weight + column scale) = i + shift: digits before
  // the field overflow it, digits after it are dropped without a warning.
  uint8_t decimal[kSdDecimalDigits];
  const int n = SdDecimalDigits(sd, decimal);
  const int shift = p - n + sd.scale - col.decS;
  const int from = std::clamp(-shift, 0, n);
  for (int i = 0; i < from; ++i) {
    if (decimal[i] != 0) return FailBounds(fb, "T820 overflow");
  }
  // The field's half-bytes laid out first (the pad of an even precision
  // and the digits outside the value zero), then packed two to a byte.
  const int pad = p % 2 == 0 ? 1 : 0;
  const int halves = 2 * bytes - 1;
  const int to = std::min(n, p - shift);
  uint8_t half[kSdDecimalDigits + 1];
  std::memset(half, 0, halves);
  if (to > from) std::memcpy(half + from + shift + pad, decimal + from, to - from);
  uint8_t any = 0;
  for (int k = 0; k < bytes - 1; ++k) {
    out[k] = static_cast<uint8_t>(half[2 * k] << 4 | half[2 * k + 1]);
    any |= out[k];
  }
  any |= half[halves - 1];
  // Every digit dropped: zero is written non-negative.
  const uint8_t sign = any == 0 || sd.sign != 0 ? kPlus : kMinus;
  out[bytes - 1] = static_cast<uint8_t>(half[halves - 1] << 4 | sign);
  return MDS_RET_OK;
}

}  // namespace mds::convert

extern "C" int32_t Mds_PackedToSd(MDS_CTL_HDL*, const uint8_t* value, MDS_SDEC* sd,
                                  const MDS_RRS_COL* col, uint32_t, MDS_FEEDBACK* fb) {
  if (int32_t rc = mds::convert::EnterSd(fb, value, sd, col); rc != MDS_RET_OK) return rc;
  return mds::convert::ReadPacked(value, *col, sd, fb);
}

extern "C" int32_t Mds_SdToPacked(MDS_CTL_HDL*, const MDS_SDEC* sd, uint8_t* out,
                                  const MDS_RRS_COL* col, uint32_t, MDS_FEEDBACK* fb) {
  if (int32_t rc = mds::convert::EnterSd(fb, sd, out, col); rc != MDS_RET_OK) return rc;
  return mds::convert::WritePacked(*sd, out, *col, fb);
}
