// The date, time, timestamp and interval accessors of jmr/value_access.h:
// host date-time images (222 to 224) and interval images (225, 226), and
// their int-array encodings.
//
// An interval's sign is carried by every element: a negative interval
// reads as negated elements, and one negative element makes a stored
// interval negative, each part kept as its magnitude.
#include <cstddef>
#include <cstring>

#include "jmr/value_access.h"
#include "jmr/value_area.h"
#include "spi/return_codes.h"

namespace jmr {
namespace {

// One row per kind: the host type handed to Convert, the number of int elements exchanged with the
// Java array, and the read and write operation codes used for conversion and diagnostics.
struct KindRow {
  uint8_t hostAdt;
  int32_t elements;
  int32_t readOperation;
  int32_t writeOperation;
};

// Intervals reuse the date and time operation codes: year-month pairs with date, and day-time with
// time. An interval's element count is its parts plus one trailing precision/scale element: 2+1=3
// and 5+1=6. A timestamp's four elements are date, time, fraction and time zone. An out-of-range
// kind gets an all-zero row.
constexpr KindRow RowOf(DateTimeKind kind) {
  switch (kind) {
    case DateTimeKind::kDate: return {MDS_ADT_HOST_DATE, 1, value::kOpToJDate, value::kOpFromJDate};
    case DateTimeKind::kTime: return {MDS_ADT_HOST_TIME, 1, value::kOpToJTime, value::kOpFromJTime};
    case DateTimeKind::kTimestamp:
      return {MDS_ADT_HOST_TIMESTAMP, 4, value::kOpToJNDtg, value::kOpFromJNDtg};
    case DateTimeKind::kYearMonth:
      return {MDS_ADT_HOST_YM_INTERVAL, 3, value::kOpToJDate, value::kOpFromJDate};
    case DateTimeKind::kDayTime:
      return {MDS_ADT_HOST_DT_INTERVAL, 6, value::kOpToJTime, value::kOpFromJTime};
  }
  return {};
}

constexpr uint32_t kTimeZoneBit = 0x20;
// Sized for the largest row (day-time's 6), so one element array fits every kind.
constexpr int32_t kMaxElements = 6;

bool IsInterval(DateTimeKind kind) {
  return kind == DateTimeKind::kYearMonth || kind == DateTimeKind::kDayTime;
}

// Both images in one zeroed area; an interval gets the column's precision
// and scale behind its sign byte.
union HostImage {
  MDS_HOST_TIMESTAMP timestamp;
  MDS_HOST_INTERVAL interval;
};

// Zeroing first means every field the conversion or the caller does not set reads as 0. An
// interval also gets bridgeArea bytes: the precision truncated to 8 bits, then the high and low
// nibbles of the scale's low byte. For example, decS 0x25 stores 2 and 5.
void StartImage(HostImage* image, DateTimeKind kind, const MDS_RRS_COL& c) {
  std::memset(image, 0, sizeof *image);
  if (!IsInterval(kind)) return;
  const auto scale = static_cast<uint16_t>(c.decS);
  image->interval.bridgeArea[0] = static_cast<uint8_t>(c.decP);
  image->interval.bridgeArea[1] = static_cast<uint8_t>((scale >> 4) & 0xF);
  image->interval.bridgeArea[2] = static_cast<uint8_t>(scale & 0xF);
}

// Precision goes in the high 16 bits and scale in the low 16. For example, decP 10 and decS 3 give
// (10 << 16) + 3 = 655363.
int32_t PrecisionScale(const MDS_RRS_COL& c) {
  return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(c.decP)) << 16) +
                              static_cast<uint16_t>(c.decS));
}

// The year is widened through uint16_t, so a negative year fills only the top 16 bits and cannot
// spill into the month and day bytes.
int32_t DateInt(const MDS_HOST_TIMESTAMP& t) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(t.year)) << 16 |
                              uint32_t{t.month} << 8 | t.day);
}
int32_t TimeInt(const MDS_HOST_TIMESTAMP& t) {
  return static_cast<int32_t>(uint32_t{t.hour} << 16 | uint32_t{t.minute} << 8 | t.second);
}
// Inverse of DateInt: the top 16 bits go back into the signed year, and the next two bytes into
// month and day.
void PutDate(MDS_HOST_TIMESTAMP* t, int32_t v) {
  t->year = static_cast<int16_t>(static_cast<uint32_t>(v) >> 16);
  t->month = static_cast<uint8_t>(v >> 8);
  t->day = static_cast<uint8_t>(v);
}
void PutTime(MDS_HOST_TIMESTAMP* t, int32_t v) {
  t->hour = static_cast<uint8_t>(v >> 16);
  t->minute = static_cast<uint8_t>(v >> 8);
  t->second = static_cast<uint8_t>(v);
}

// The interval's value parts lie side by side in the image: years and
// months, or days to fraction.
std::size_t IntervalPartsAt(DateTimeKind kind) {
  return kind == DateTimeKind::kYearMonth ? offsetof(MDS_HOST_INTERVAL, years)
                                          : offsetof(MDS_HOST_INTERVAL, days);
}
int32_t IntervalPartCount(DateTimeKind kind) { return kind == DateTimeKind::kYearMonth ? 2 : 5; }
// A raw copy of 2 or 5 int32 values, which relies on the interval's parts from years (or from
// days) lying contiguously in MDS_HOST_INTERVAL.
void ReadParts(const MDS_HOST_INTERVAL& iv, DateTimeKind kind, int32_t* parts) {
  std::memcpy(parts, reinterpret_cast<const uint8_t*>(&iv) + IntervalPartsAt(kind),
              sizeof(int32_t) * static_cast<std::size_t>(IntervalPartCount(kind)));
}
void WriteParts(MDS_HOST_INTERVAL* iv, DateTimeKind kind, const int32_t* parts) {
  std::memcpy(reinterpret_cast<uint8_t*>(iv) + IntervalPartsAt(kind), parts,
              sizeof(int32_t) * static_cast<std::size_t>(IntervalPartCount(kind)));
}

// The elements of a stored interval: all of one sign, or a negative first
// element with the others as magnitudes ({-3, 4}: minus 3 years 4
// months). False for any other mix.
bool IntervalSign(const jint* e, int32_t count, bool* negative) {
  bool anyNegative = false;
  bool laterNegative = false;
  bool anyPositive = false;
  for (int32_t i = 0; i < count; ++i) {
    if (e[i] < 0) {
      anyNegative = true;
      if (i > 0) laterNegative = true;
    }
    if (e[i] > 0) anyPositive = true;
  }
  *negative = anyNegative;
  // A negative element after the first combined with any positive element is refused. For example,
  // {3, -4} fails, while {-3, -4}, {-3, 4} and {0, -4} all pass as negative.
  return !(laterNegative && anyPositive);
}

// Negating in unsigned arithmetic keeps INT32_MIN defined: it yields 2147483648.
uint32_t Magnitude(jint v) {
  return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
}

}  // namespace

// Direction 3 with the read operation fills the image from the column. If Convert raises, the Java
// array is left untouched. Otherwise the image is encoded into elements, written to the array, and
// only then is the diagnostic stored.
void ReturnDateTime(NativeCall& call, const ValueSite& site, DateTimeKind kind, jintArray out) {
  const KindRow row = RowOf(kind);
  const MDS_RRS_COL& c = *site.column;
  HostImage image;
  StartImage(&image, kind, c);
  if (value::Convert(call, site, 3, row.hostAdt, &image, 0, row.readOperation) ==
      Outcome::kRaised) {
    return;
  }
  jint e[kMaxElements] = {};
  const MDS_HOST_TIMESTAMP& t = image.timestamp;
  switch (kind) {
    case DateTimeKind::kDate: e[0] = DateInt(t); break;
    case DateTimeKind::kTime: e[0] = TimeInt(t); break;
    case DateTimeKind::kTimestamp: {
      e[0] = DateInt(t);
      e[1] = TimeInt(t);
      // The fraction's bytes are copied raw into e[2]. Without the time zone option bit, e[3]
      // stays 0.
      std::memcpy(&e[2], t.fraction, sizeof t.fraction);
      if ((c.options & kTimeZoneBit) != 0) e[3] = t.tzHour << 8 | t.tzMinute;
      break;
    }
    case DateTimeKind::kYearMonth:
    case DateTimeKind::kDayTime: {
      const int32_t parts = IntervalPartCount(kind);
      int32_t p[kMaxElements] = {};
      ReadParts(image.interval, kind, p);
      // A sign byte of 0 means negative, matching what ReplaceDateTime writes.
      const bool negative = image.interval.sign == 0;
      for (int32_t i = 0; i < parts; ++i) {
        // Unsigned negation avoids overflow on INT32_MIN magnitudes.
        e[i] = negative ? static_cast<jint>(0u - static_cast<uint32_t>(p[i])) : p[i];
      }
      // The trailing element after the parts carries the column's precision and scale.
      e[parts] = PrecisionScale(c);
      break;
    }
  }
  // If the array write fails, the diagnostic is not stored.
  if (!value::PutIntElements(call, out, e, row.elements)) return;
  call.StoreDiag();
}

// The diagnostic is prepared before the array is read. Each early return (a short array, mixed
// interval signs, or a raised conversion) leaves the column as it was.
void ReplaceDateTime(NativeCall& call, const ValueSite& site, DateTimeKind kind, jintArray in) {
  const KindRow row = RowOf(kind);
  const MDS_RRS_COL& c = *site.column;
  value::PrepareDiag(call, site, row.writeOperation);
  jint e[kMaxElements] = {};
  // A short array ends the native with the JVM's exception, the column as
  // it was.
  if (!value::GetIntElements(call, in, e, row.elements)) return;
  HostImage image;
  StartImage(&image, kind, c);
  MDS_HOST_TIMESTAMP& t = image.timestamp;
  switch (kind) {
    case DateTimeKind::kDate: PutDate(&t, e[0]); break;
    case DateTimeKind::kTime: PutTime(&t, e[0]); break;
    case DateTimeKind::kTimestamp:
      PutDate(&t, e[0]);
      PutTime(&t, e[1]);
      // The fraction bytes go back raw, mirroring ReturnDateTime. The time zone fields are set
      // only under the option bit and otherwise stay zero.
      std::memcpy(t.fraction, &e[2], sizeof t.fraction);
      if ((c.options & kTimeZoneBit) != 0) {
        t.tzHour = static_cast<uint8_t>(e[3] >> 8);
        t.tzMinute = static_cast<uint8_t>(e[3]);
      }
      break;
    case DateTimeKind::kYearMonth:
    case DateTimeKind::kDayTime: {
      const int32_t parts = IntervalPartCount(kind);
      bool negative = false;
      // Mixed signs are refused here, before Convert, so the column is unchanged.
      if (!IntervalSign(e, parts, &negative)) {
        call.Throw(jcls::IllegalArgumentException, value::kIntervalSigns);
        return;
      }
      int32_t p[kMaxElements] = {};
      // Only magnitudes are stored; the sign lives solely in the sign byte.
      for (int32_t i = 0; i < parts; ++i) p[i] = static_cast<int32_t>(Magnitude(e[i]));
      WriteParts(&image.interval, kind, p);
      image.interval.sign = negative ? 0 : 1;
      break;
    }
  }
  // Direction 4 with the write operation stores the image into the column.
  if (value::Convert(call, site, 4, row.hostAdt, &image, 0, row.writeOperation) ==
      Outcome::kRaised) {
    return;
  }
  call.StoreDiag();
}

}  // namespace jmr
