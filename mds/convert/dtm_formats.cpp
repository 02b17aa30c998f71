// The fixed-length date and time formats: Oracle DATE and TIMESTAMP (56 to
// 59), Sybase and SQL Server DATETIME and SMALLDATETIME (60 to 63), Morvane
// DATE (64), the store's DATE, TIME and TIMESTAMP (66 to 68), Sybase DATE
// and TIME (69, 70).
#include "mds/convert/dtm_formats.h"

#include <cstring>

#include "mds/convert/dtm_day.h"
#include "mds/convert/ora_fields.h"
#include "spi/byte_order.h"
#include "spi/feedback.h"

namespace mds::convert {
namespace {

// Oracle's century byte is the year div 100 plus 100 and its year byte the
// year mod 100 plus 100, both truncated: the years whose two bytes stay
// within 0 .. 255.
constexpr int kOraFirstYear = -10099;
// Truncating division gives the ends: 15599 yields bytes 255 and 199, and -10099 yields 0 and 1.
constexpr int kOraLastYear = 15599;

constexpr int32_t kSmallFirstDay = 0;      // 1900-01-01
constexpr int32_t kSmallLastDay = 0xFFFF;  // 2079-06-06

// TIME keeps midnight at the end of a day as 0.
constexpr uint8_t TimeHour(uint8_t hour) { return hour == 24 ? 0 : hour; }

// The store's formats keep each small field in a 16-bit word; only its low byte reaches the image.
uint8_t LowByte(const uint8_t* p) { return static_cast<uint8_t>(spi::GetLE16(p)); }

// Both failures answer MDS_RET_IMGCVTOFLOW with the refused value in the feedback detail; the year
// is narrowed to int16 to match %hd.
int32_t FailYear(MDS_FEEDBACK* fb, int year) {
  return spi::StoreFailureIfAnyF(fb, MDS_RET_IMGCVTOFLOW, " Year=%hd", static_cast<int16_t>(year));
}
int32_t FailDay(MDS_FEEDBACK* fb, int64_t day) {
  return spi::StoreFailureIfAnyF(fb, MDS_RET_IMGCVTOFLOW, " Day=%lld", static_cast<long long>(day));
}

// A stored day number (Sybase form) into the image, refused outside the
// years 1 to 9999 where the arithmetic no longer gives the day's date.
int32_t ReadDay(int64_t day, MDS_HOST_TIMESTAMP* image, MDS_FEEDBACK* fb) {
  // The range is checked before anything is written, so a refused day leaves the image's date as
  // it was.
  if (day < kFirstDay || day > kLastDay) return FailDay(fb, day);
  SetImageDate(image, day);
  return MDS_RET_OK;
}

// The image's day number (Sybase form) for a format that holds the days
// `first` .. `last`: the year must lie in 1 .. 9999 and the date, once month
// and day have carried, inside the format's range.
int32_t WriteDay(const MDS_HOST_TIMESTAMP& image, int32_t first, int32_t last, int32_t* day,
                 MDS_FEEDBACK* fb) {
  // The year is checked before carrying, so 9999-13-01 passes here and is then refused by the day
  // range once month 13 carries into the year 10000.
  if (image.year < 1 || image.year > 9999) return FailYear(fb, image.year);
  const int64_t n = ImageDay(image);
  if (n < first || n > last) return FailDay(fb, n);
  *day = static_cast<int32_t>(n);
  return MDS_RET_OK;
}

void ReadOraDate(uint8_t adt, const uint8_t* v, uint8_t mark, MDS_HOST_TIMESTAMP* image) {
  // The century and year bytes carry a bias of 100 and the time bytes a bias of 1: bytes 120 and
  // 105 give 12000 + 105 - 10100 = 2005.
  image->year = static_cast<int16_t>(100 * v[0] + v[1] - 10100);
  image->month = v[2];
  image->day = v[3];
  image->hour = static_cast<uint8_t>(v[4] - 1);
  image->minute = static_cast<uint8_t>(v[5] - 1);
  image->second = static_cast<uint8_t>(v[6] - 1);
  // ADT 56 ends after the seconds; 57 to 59 add nanoseconds at byte 7 in the order `mark` selects,
  // and only 58 adds the time-zone bytes.
  if (adt == 56) return;
  SetImageFraction(image, static_cast<int32_t>(GetOraField32(v + 7, mark)));
  if (adt == 58) {
    image->tzHour = v[11];
    image->tzMinute = v[12];
  }
}

int32_t WriteOraDate(uint8_t adt, const MDS_HOST_TIMESTAMP& image, uint8_t* v, uint8_t mark,
                     MDS_FEEDBACK* fb) {
  const int year = image.year;
  // The year is checked before the memset, so a refused year leaves the value bytes as they were.
  if (year < kOraFirstYear || year > kOraLastYear) return FailYear(fb, year);
  // Clears the format's whole length of 7, 13 or 11 bytes, so any bytes not set below are zero.
  std::memset(v, 0, adt == 56 ? 7 : adt == 58 ? 13 : 11);
  // Year -1 gives century byte 100 and year byte 99, which the reader turns back into 10000 + 99 -
  // 10100 = -1.
  v[0] = static_cast<uint8_t>(year / 100 + 100);
  v[1] = static_cast<uint8_t>(year % 100 + 100);
  v[2] = image.month;
  v[3] = image.day;
  v[4] = static_cast<uint8_t>(image.hour + 1);
  v[5] = static_cast<uint8_t>(image.minute + 1);
  v[6] = static_cast<uint8_t>(image.second + 1);
  if (adt == 56) return MDS_RET_OK;
  PutOraField32(v + 7, static_cast<uint32_t>(ImageFraction(image)), mark);
  if (adt == 58) {
    v[11] = image.tzHour;
    v[12] = image.tzMinute;
  }
  return MDS_RET_OK;
}

}  // namespace

int32_t ReadDtmValue(uint8_t adt, const uint8_t* v, uint8_t mark, MDS_HOST_TIMESTAMP* image,
                     MDS_FEEDBACK* fb) {
  switch (adt) {
    case 56:
    case 57:
    case 58:
    case 59:
      ReadOraDate(adt, v, mark, image);
      return MDS_RET_OK;
    case 60:
    case 62:
      if (int32_t rc = ReadDay(static_cast<int32_t>(spi::GetLE32(v)), image, fb);
          rc != MDS_RET_OK) {
        return rc;
      }
      // The second word counts 1/300 s since midnight, so the fraction comes out in steps of one
      // tick, truncated to the nanosecond.
      SetImageTime(image, static_cast<int32_t>(spi::GetLE32(v + 4)), true);
      return MDS_RET_OK;
    case 61:
    case 63: {
      // Minutes since midnight are set before the day is checked: 750 gives 12:30, and seconds and
      // fraction are not set.
      const uint16_t minutes = spi::GetLE16(v + 2);
      image->hour = static_cast<uint8_t>(minutes / 60);
      image->minute = static_cast<uint8_t>(minutes % 60);
      return ReadDay(spi::GetLE16(v), image, fb);
    }
    case 64:
      // The stored Morvane number is one greater; widening first keeps the subtraction of the
      // offset from overflowing.
      return ReadDay(int64_t{static_cast<int32_t>(spi::GetLE32(v))} - kMorvaneDayOffset, image, fb);
    case 66:
    case 68:
      image->year = static_cast<int16_t>(spi::GetLE16(v));
      image->month = LowByte(v + 2);
      image->day = LowByte(v + 4);
      if (adt == 66) return MDS_RET_OK;
      image->hour = TimeHour(LowByte(v + 6));
      image->minute = LowByte(v + 8);
      image->second = LowByte(v + 10);
      SetImageFraction(image, static_cast<int32_t>(spi::GetLE32(v + 12)));
      return MDS_RET_OK;
    case 67:
      image->hour = TimeHour(LowByte(v));
      image->minute = LowByte(v + 2);
      image->second = LowByte(v + 4);
      return MDS_RET_OK;
    case 69:
      return ReadDay(static_cast<int32_t>(spi::GetLE32(v)), image, fb);
    case 70:
      SetImageTime(image, static_cast<int32_t>(spi::GetLE32(v)), true);
      return MDS_RET_OK;
    default:
      // Any other ADT answers MDS_RET_IMGCVTVUMADTIVL with the category and the ADT in the detail,
      // and the image is not touched.
      return spi::StoreFailureIfAnyF(fb, MDS_RET_IMGCVTVUMADTIVL, " Cat=%hd InpAdt=%hd",
                                     static_cast<int16_t>(MDS_CAT_DATETIME),
                                     static_cast<int16_t>(adt));
  }
}

int32_t WriteDtmValue(uint8_t adt, MDS_HOST_TIMESTAMP* image, uint8_t* v, uint8_t mark,
                      MDS_FEEDBACK* fb) {
  int32_t day = 0;
  switch (adt) {
    case 56:
    case 57:
    case 58:
    case 59:
      return WriteOraDate(adt, *image, v, mark, fb);
    case 60:
    case 62:
      // The day is checked before any byte is written, so a refused date leaves the column as it
      // was.
      if (int32_t rc = WriteDay(*image, kFirstDay, kLastDay, &day, fb); rc != MDS_RET_OK) return rc;
      spi::PutLE32(v, static_cast<uint32_t>(day));
      // The ticks go through ImageTicks with the fraction, so a value read by this case writes
      // back as the same tick.
      spi::PutLE32(v + 4, static_cast<uint32_t>(ImageTicks(*image, true)));
      return MDS_RET_OK;
    case 61:
    case 63:
      if (int32_t rc = WriteDay(*image, kSmallFirstDay, kSmallLastDay, &day, fb);
          rc != MDS_RET_OK) {
        return rc;
      }
      // The checked range 0 .. 65535 fits the 16-bit word; seconds and fraction are dropped, and
      // 12:30 gives 750 minutes.
      spi::PutLE16(v, static_cast<uint16_t>(day));
      spi::PutLE16(v + 2, static_cast<uint16_t>(image->hour * 60 + image->minute));
      return MDS_RET_OK;
    case 64:
      if (int32_t rc = WriteDay(*image, kFirstDay, kLastDay, &day, fb); rc != MDS_RET_OK) return rc;
      spi::PutLE32(v, static_cast<uint32_t>(day + kMorvaneDayOffset));
      return MDS_RET_OK;
    case 66:
    case 68:
      // The year is stored as the int16's 16 bits, so -1 becomes 0xFFFF and reads back as -1.
      spi::PutLE16(v, static_cast<uint16_t>(image->year));
      spi::PutLE16(v + 2, image->month);
      spi::PutLE16(v + 4, image->day);
      if (adt == 66) return MDS_RET_OK;
      // An hour of 24 is written back as 0 into the caller's image as well as into the column.
      image->hour = TimeHour(image->hour);
      spi::PutLE16(v + 6, image->hour);
      spi::PutLE16(v + 8, image->minute);
      spi::PutLE16(v + 10, image->second);
      spi::PutLE32(v + 12, static_cast<uint32_t>(ImageFraction(*image)));
      return MDS_RET_OK;
    case 67:
      image->hour = TimeHour(image->hour);
      spi::PutLE16(v, image->hour);
      spi::PutLE16(v + 2, image->minute);
      spi::PutLE16(v + 4, image->second);
      return MDS_RET_OK;
    case 69:
      if (int32_t rc = WriteDay(*image, kFirstDay, kLastDay, &day, fb); rc != MDS_RET_OK) return rc;
      spi::PutLE32(v, static_cast<uint32_t>(day));
      return MDS_RET_OK;
    case 70:
      // There is no range check: each field is carried into the count, so hour 24 gives 25,920,000
      // ticks.
      spi::PutLE32(v, static_cast<uint32_t>(ImageTicks(*image, true)));
      return MDS_RET_OK;
    default:
      return spi::StoreFailureIfAnyF(fb, MDS_RET_IMGCVTVUMADTIVL, " Cat=%hd OutAdt=%hd",
                                     static_cast<int16_t>(MDS_CAT_DATETIME),
                                     static_cast<int16_t>(adt));
  }
}

}  // namespace mds::convert
