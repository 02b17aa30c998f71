// Morvane DATETIME (ADT 65): the fields from the qualifier's start to its
// end as base-100 digits, the year as two, the point after SECOND.
#include <cstring>

#include "mds/convert/dtm_day.h"
#include "mds/convert/dtm_formats.h"
#include "mds/convert/zqf_qualified.h"
#include "spi/feedback.h"

namespace mds::convert {
namespace {

// Exponent that the first field written gives the value: the base-100
// positions from that field down to SECOND, the year counting two.
constexpr int kFirstFieldExponent[] = {7, 0, 5, 0, 4, 0, 3, 0, 2, 0, 1};

// Nanoseconds of the first fraction digits for an end unit FRACTION(n).
// Worked in 64 bits: a damaged value's digit may exceed 99, and its
// product must not overflow; the image field keeps the low 32 bits.
int32_t FractionNanos(const ZqfView& z) {
  const int64_t f1 = z.DigitAt(-1), f2 = z.DigitAt(-2), f3 = z.DigitAt(-3);
  switch (z.end) {
    case kZqfFraction1:
    case kZqfFraction1 + 1:
      return static_cast<int32_t>(f1 * 10000000);
    case kZqfFraction1 + 2:
    case kZqfFraction1 + 3:
      return static_cast<int32_t>((100 * f1 + f2) * 100000);
    default:
      return static_cast<int32_t>((10000 * f1 + 100 * f2 + f3) * 1000);
  }
}

bool Spans(int start, int end, int unit) { return start <= unit && unit <= end; }

}  // namespace

int32_t ReadZqfDatetime(const uint8_t* value, uint16_t valueLen, MDS_HOST_TIMESTAMP* image,
                        MDS_FEEDBACK* fb) {
  ZqfView z;
  if (!ReadZqf(value, valueLen, &z)) return FailZqf(value, valueLen, fb);
  if (z.count == 0) return MDS_RET_OK;
  if (ZqfIsFraction(z.end)) SetImageFraction(image, FractionNanos(z));
  const int last = z.end < kZqfSecond ? z.end : kZqfSecond;
  auto field = [&](int unit) { return static_cast<uint8_t>(z.DigitAt(ZqfWeight(unit))); };
  if (Spans(z.start, last, kZqfSecond)) image->second = field(kZqfSecond);
  if (Spans(z.start, last, kZqfMinute)) image->minute = field(kZqfMinute);
  if (Spans(z.start, last, kZqfHour)) image->hour = field(kZqfHour);
  if (Spans(z.start, last, kZqfDay)) image->day = field(kZqfDay);
  if (Spans(z.start, last, kZqfMonth)) image->month = field(kZqfMonth);
  if (Spans(z.start, last, kZqfYear)) {
    image->year = static_cast<int16_t>(100 * z.DigitAt(6) + z.DigitAt(5));
  }
  return MDS_RET_OK;
}

int32_t WriteZqfDatetime(const MDS_HOST_TIMESTAMP& image, uint8_t* value, const MDS_RRS_COL& col,
                         MDS_FEEDBACK* fb) {
  const uint8_t q = static_cast<uint8_t>(col.decP);
  const int start = q >> 4, end = q & 0xF;
  const int last = end < kZqfSecond ? end : kZqfSecond;
  // Two base-100 digits hold the years 0 to 9999 and no others.
  if (Spans(start, last, kZqfYear) && (image.year < 0 || image.year > 9999)) {
    return spi::StoreFailureIfAnyF(fb, MDS_RET_IMGCVTOFLOW, " Year=%hd", image.year);
  }

  ZqfDigits d;
  const int fields[] = {image.month, image.day, image.hour, image.minute, image.second};
  for (int unit = kZqfYear; unit <= last; unit += 2) {
    if (unit < start) continue;
    if (d.count() == 0) d.SetExponent(kFirstFieldExponent[unit]);
    if (unit == kZqfYear) {
      d.Append(image.year / 100);
      d.Append(image.year % 100);
    } else {
      d.Append(fields[unit / 2 - 1]);
    }
  }
  if (ZqfIsFraction(end)) d.AppendFraction(end, ImageFraction(image));
  d.Trim();
  if (d.Length() > col.valLen) {
    return spi::StoreFailureIfAnyF(fb, MDS_RET_IMGCVTOFLOW, " ValLen=%hu", col.valLen);
  }
  std::memset(value, 0, col.valLen);
  const int digits = end - start + (start == kZqfYear ? 4 : 2);
  d.Write(value, static_cast<uint16_t>(digits << 8 | q), 1);
  return MDS_RET_OK;
}

}  // namespace mds::convert
