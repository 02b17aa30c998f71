// The Morvane decimal structure (ADT 32 to 34): 16-bit exponent e (the
// value is 0.d1 d2 ... x 100^e), 16-bit sign (1 non-negative, 0 negative),
// 16-bit digit count n (0 to 16), then n base-100 digits, all in host byte
// order. Zero is exponent -64, sign 1, no digits; a writer stores 6 + n
// bytes.
#include <algorithm>
#include <cstring>

#include "mds/convert/sdec_formats.h"
#include "mds/convert/sdec_work.h"
#include "mds/convert/zqf_qualified.h"
#include "spi/byte_order.h"
#include "spi/feedback.h"

namespace mds::convert {
namespace {

constexpr int kHeader = 6;
constexpr int kMaxExponent = 63;
constexpr int kMinExponent = -64;

constexpr bool IsOdd(int v) { return v % 2 != 0; }
// ⌊a / 2⌋ for either sign.
constexpr int Half(int a) { return a >= 0 ? a / 2 : -((1 - a) / 2); }

}  // namespace

// Checks come in the order the bytes are needed: the header against valLen, the count against 0 to
// kZqfMaxDigits, header plus digits against valLen, then each digit against 99. Any sign other
// than 1 reads as negative.
int32_t ReadZqfDec(const uint8_t* value, const MDS_RRS_COL& col, MDS_SDEC* sd, MDS_FEEDBACK* fb) {
  sd->precision = col.decP;
  if (col.valLen < kHeader) return FailValueLength(fb, kHeader);
  const int exponent = static_cast<int16_t>(spi::GetLE16(value));
  const int16_t sign = static_cast<int16_t>(spi::GetLE16(value + 2));
  const int count = static_cast<int16_t>(spi::GetLE16(value + 4));
  if (count < 0 || count > kZqfMaxDigits) {
    return spi::StoreFailureIfAnyF(fb, MDS_RET_IMGCVTFORMAT, " Digits=%hd",
                                   static_cast<int16_t>(count));
  }
  if (kHeader + count > col.valLen) return FailValueLength(fb, kHeader + count);
  if (count == 0) {
    SdSetZero(sd);
    return MDS_RET_OK;
  }
  const uint8_t* digits = value + kHeader;
  for (int i = 0; i < count; ++i) {
    if (digits[i] > 99) return FailBadDigit(fb, digits[i]);
  }
  // The digits are 0.d1 d2 ... x 100^exponent, so exponent 2 with digits 1, 23, 45 gives scale 2,
  // that is 123.45.
  const int scale = 2 * (count - exponent);
  if (scale < INT16_MIN || scale > INT16_MAX) {
    return spi::StoreFailureIfAnyF(fb, MDS_RET_IMGCVTFORMAT, " Exponent=%hd",
                                   static_cast<int16_t>(exponent));
  }
  SdSetDigits(sd, digits, count, sign != 1, scale);
  sd->precision = col.decP;
  return MDS_RET_OK;
}

int32_t WriteZqfDec(const MDS_SDEC& sd, uint8_t* out, const MDS_RRS_COL& col, uint8_t adt,
                    MDS_FEEDBACK* fb) {
  EvenDigits ev;
  SdEvenDigits(sd, &ev);
  int count = ev.count;
  bool zero = count == 0;
  bool cut = false;     // digits beyond the structure's 16, or a value too small for it
  bool fitCut = false;  // digits beyond the column
  int exponent = 0;
  if (!zero) {
    // Keeping the top 16 digits drops two decimal places for each digit cut, so the value's
    // magnitude is unchanged.
    if (count > kZqfMaxDigits) {
      ev.scale -= 2 * (count - kZqfMaxDigits);
      count = kZqfMaxDigits;
      cut = true;
    }
    // ev.scale is even here, so 1, 23, 45 at scale 2 gives exponent 3 - 1 = 2.
    exponent = count - ev.scale / 2;
    if (exponent > kMaxExponent) return FailBounds(fb, "BCDZQF overflow");
    if (exponent < kMinExponent) {
      zero = true;
      cut = true;
    }
  }
  if (!zero) {
    const int p = col.decP;
    const int single = ev.d[0] < 10 ? 1 : 0;
    bool dropUnits = false;
    if (adt == MDS_ADT_ZQF_DECIMAL) {
      const int s = col.decS;
      if (exponent > 0 && p - s < 2 * exponent - single) return FailBounds(fb, "ZQF overflow");
      // These are the base-100 fraction digits covering s decimal places, rounded up for s of 0 or
      // more: an s of 1 or 2 keeps one digit, and an s of 3 keeps two.
      const int fraction = Half(s + 1);  // digits the scale keeps after the point
      if (count - exponent > fraction) {
        count = exponent + fraction;
        fitCut = true;
      }
      // With an odd scale, the last kept fraction digit holds one decimal place beyond the scale,
      // so its units digit goes.
      dropUnits = count > 0 && IsOdd(s) && count - exponent == fraction;
    } else {
      // This counts the base-100 digits that hold p decimal digits, with a leading single digit
      // counted as a whole one. For p 5 with leading digit 12 it gives 3, so 123456 keeps 12, 34,
      // 56 until the drop below turns 56 into 50.
      const int b = p / 2 + (single == 1 || IsOdd(p) ? 1 : 0);
      const int limit = std::min(b, kZqfMaxDigits);
      if (count > limit) {
        count = std::max(limit, 0);
        fitCut = true;
      }
      dropUnits = count > 0 && single != (IsOdd(p) ? 1 : 0) && b <= kZqfMaxDigits && count == b;
    }
    if (dropUnits) {
      uint8_t& last = ev.d[count - 1];
      if (last % 10 != 0) fitCut = true;
      last = static_cast<uint8_t>(last / 10 * 10);
    }
    while (count > 0 && ev.d[count - 1] == 0) --count;
    if (count <= 0) zero = true;
  }
  if (zero) count = 0;
  // The length check follows all fitting and comes before any store, so a refused value leaves the
  // output untouched.
  if (kHeader + count > col.valLen) return FailOverflow(fb);
  spi::PutLE16(out, static_cast<uint16_t>(zero ? kZqfZeroExponent : exponent));
  // Zero is always written non-negative, also when the value was negative before it was cut.
  spi::PutLE16(out + 2, static_cast<uint16_t>(zero || sd.sign != 0 ? 1 : 0));
  spi::PutLE16(out + 4, static_cast<uint16_t>(count));
  std::memcpy(out + kHeader, ev.d, count);
  // A fitting cut reports ZQFDEC ahead of a structure cut's BCDZQF.
  if (fitCut) return WarnTruncated(fb, "ZQFDEC");
  return cut ? WarnTruncated(fb, "BCDZQF") : MDS_RET_OK;
}

}  // namespace mds::convert

extern "C" int32_t Mds_ZqfDecToSd(MDS_CTL_HDL*, const uint8_t* value, MDS_SDEC* sd,
                                  const MDS_RRS_COL* col, uint32_t, MDS_FEEDBACK* fb) {
  if (int32_t rc = mds::convert::EnterSd(fb, value, sd, col); rc != MDS_RET_OK) return rc;
  return mds::convert::ReadZqfDec(value, *col, sd, fb);
}

extern "C" int32_t Mds_SdToZqfDec(MDS_CTL_HDL*, const MDS_SDEC* sd, uint8_t* out,
                                  const MDS_RRS_COL* col, uint32_t, uint8_t adt,
                                  MDS_FEEDBACK* fb) {
  if (int32_t rc = mds::convert::EnterSd(fb, sd, out, col); rc != MDS_RET_OK) return rc;
  return mds::convert::WriteZqfDec(*sd, out, *col, adt, fb);
}
