// Morvane intervals: year-month class (ADT 88) and day-time class (ADT 89).
// The leading field takes ceil(lp / 2) base-100 digits, lp being the
// column's leading precision (bits 4 to 7 of its scale); each later field
// one digit; day-time fractions follow the point after SECOND.
#include <cstddef>
#include <cstring>

#include "mds/convert/dtm_formats.h"
#include "mds/convert/zqf_qualified.h"
#include "spi/feedback.h"

namespace mds::convert {
namespace {

struct Shape {
  int start;
  int end;
  int lp;          // leading precision in decimal digits
  int leadDigits;  // base-100 digits of the leading field
};

Shape ColumnShape(const MDS_RRS_COL& col) {
  const uint8_t q = static_cast<uint8_t>(col.decP);
  const int lp = col.decS >> 4 & 0xF;
  return {q >> 4, q & 0xF, lp, (lp + 1) / 2};
}

bool IsDayTimeStart(int unit) {
  return unit == kZqfDay || unit == kZqfHour || unit == kZqfMinute || unit == kZqfSecond;
}

// The field of the day-time image that a unit names.
template <typename Image>
auto& DayTimeField(Image& image, int unit) {
  switch (unit) {
    case kZqfDay:
      return image.days;
    case kZqfHour:
      return image.hours;
    case kZqfMinute:
      return image.minutes;
    default:
      return image.seconds;
  }
}

// The leading field: `digits` base-100 digits ending at the unit's weight.
int64_t LeadingField(const ZqfView& z, int unit, int digits) {
  int64_t v = 0;
  for (int j = digits - 1; j >= 0; --j) v = 100 * v + z.DigitAt(ZqfWeight(unit) + j);
  return v;
}

// Nanoseconds of the first fraction digits for an end unit FRACTION(n),
// counted in units of 10^4 ns first.
// Worked in 64 bits: a damaged value's digit may exceed 99, and its
// product must not overflow; the image field keeps the low 32 bits.
int32_t FractionNanos(const ZqfView& z) {
  const int64_t f1 = z.DigitAt(-1), f2 = z.DigitAt(-2), f3 = z.DigitAt(-3);
  int64_t t = f1 * 1000;
  if (z.end >= kZqfFraction1 + 2) t += f2 * 10;
  if (z.end == kZqfFraction5) t += f3 / 10;
  return static_cast<int32_t>(t * 10000);
}

int64_t Power100(int n) {
  int64_t p = 1;
  while (n-- > 0) p *= 100;
  return p;
}

int64_t Power10(int n) {
  int64_t p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

}  // namespace

int32_t ReadZqfInterval(uint8_t adt, const uint8_t* value, const MDS_RRS_COL& col,
                        MDS_HOST_INTERVAL* image, MDS_FEEDBACK* fb) {
  ZqfView z;
  if (!ReadZqf(value, col.valLen, &z)) return FailZqf(value, col.valLen, fb);
  image->sign = z.sign == 1 ? 1 : 0;
  if (z.count == 0) return MDS_RET_OK;
  const int lead = ColumnShape(col).leadDigits;
  if (adt == 88) {
    if (z.start == kZqfYear) {
      image->years = static_cast<int32_t>(LeadingField(z, kZqfYear, lead));
      if (z.end == kZqfMonth) image->months = z.DigitAt(ZqfWeight(kZqfMonth));
    } else if (z.start == kZqfMonth) {
      image->months = static_cast<int32_t>(LeadingField(z, kZqfMonth, lead));
    }
    return MDS_RET_OK;
  }
  if (IsDayTimeStart(z.start)) {
    DayTimeField(*image, z.start) = static_cast<int32_t>(LeadingField(z, z.start, lead));
    for (int unit = z.start + 2; unit <= z.end && unit <= kZqfSecond; unit += 2) {
      DayTimeField(*image, unit) = z.DigitAt(ZqfWeight(unit));
    }
  }
  if (ZqfIsFraction(z.end)) image->nanos = FractionNanos(z);
  return MDS_RET_OK;
}

int32_t WriteZqfInterval(uint8_t adt, const MDS_HOST_INTERVAL& image, uint8_t* value,
                         const MDS_RRS_COL& col, MDS_FEEDBACK* fb) {
  const Shape s = ColumnShape(col);
  ZqfDigits d;
  // The leading field and the unit whose weight it ends at; no field for a
  // start the class does not have.
  int leadUnit = -1;
  int32_t leadValue = 0;
  if (adt == 88) {
    if (s.start == kZqfYear || s.start == kZqfMonth) {
      leadUnit = s.start;
      leadValue = s.start == kZqfYear ? image.years : image.months;
    }
  } else if (IsDayTimeStart(s.start)) {
    leadUnit = s.start;
    leadValue = DayTimeField(image, s.start);
  }
  if (leadUnit >= 0) {
    // A leading field holds lp decimal digits: wider, it would lose its
    // high digits or, for an odd lp, take one more than the column has.
    if (leadValue < 0 || leadValue >= Power10(s.lp)) {
      return spi::StoreFailureIfAnyF(fb, MDS_RET_IMGCVTOFLOW, " Leading=%d Precision=%d", leadValue,
                                     s.lp);
    }
    d.SetExponent(s.leadDigits + ZqfWeight(leadUnit));
    for (int j = s.leadDigits - 1; j >= 0; --j) d.Append(leadValue / Power100(j) % 100);
    if (adt == 88) {
      if (leadUnit == kZqfYear && s.end != kZqfYear) d.Append(image.months);
    } else {
      for (int unit = leadUnit + 2; unit <= s.end && unit <= kZqfSecond; unit += 2) {
        d.Append(DayTimeField(image, unit));
      }
    }
  }
  if (adt == 89 && ZqfIsFraction(s.end)) d.AppendFraction(s.end, image.nanos);
  d.Trim();
  if (d.Length() > col.valLen) {
    return spi::StoreFailureIfAnyF(fb, MDS_RET_IMGCVTOFLOW, " ValLen=%hu", col.valLen);
  }
  std::memset(value, 0, col.valLen);
  const int digits = adt == 89 && ZqfIsFraction(s.start) ? s.end - 10 : s.end - s.start + s.lp;
  d.Write(value, static_cast<uint16_t>(digits << 8 | static_cast<uint8_t>(col.decP)),
          static_cast<int16_t>(image.sign));
  return MDS_RET_OK;
}

}  // namespace mds::convert
