// Day numbers and ticks: the calendar arithmetic under every date and time
// format that counts days or 1/300 seconds.
//
// A day number counts days of the proleptic Gregorian calendar with day 0 =
// 1900-01-01 (the Sybase and SQL Server form); the Morvane form is one
// greater. Ticks are 1/300 s since midnight. The arithmetic divides with
// truncation and is exact for the years 1 to 9999; the formats refuse dates
// outside that range (kFirstDay .. kLastDay) rather than wrap them. Month,
// day and time fields are not validated: an out-of-range field is carried
// arithmetically into its neighbours.
//
// Called by the date and time converters, and through the Mds_ entry points
// by the store's other code that holds an instance handle. Pure functions;
// any thread.
#pragma once

#include <cstdint>

#include "mds/convert/img_cvtdesc.h"
#include "mds/storage/mds_ctl_hdl.h"
#include "spi/mds_feedback.h"

// Flags of the entry points below.
constexpr uint32_t MDS_DTM_FRACTION = 0x4;  // ticks carry the fraction of a second
constexpr uint32_t MDS_DTM_MORVANE = 0x8;   // day numbers in the Morvane form

extern "C" {

// Year, month and day of `day` into the image; nothing else is written.
int32_t Mds_DayToDate(MDS_CTL_HDL* hdl, int32_t day, MDS_HOST_TIMESTAMP* image, MDS_FEEDBACK* fb,
                      uint32_t flags);
// The day number of the image's year, month and day.
int32_t Mds_DateToDay(MDS_CTL_HDL* hdl, const MDS_HOST_TIMESTAMP* image, int32_t* day,
                      MDS_FEEDBACK* fb, uint32_t flags);
// Hour, minute and second of `ticks` into the image, and with
// MDS_DTM_FRACTION the fraction; nothing else is written.
int32_t Mds_TicksToTime(MDS_CTL_HDL* hdl, int32_t ticks, MDS_HOST_TIMESTAMP* image,
                        MDS_FEEDBACK* fb, uint32_t flags);
// The ticks of the image's time, with MDS_DTM_FRACTION its fraction added.
int32_t Mds_TimeToTicks(MDS_CTL_HDL* hdl, const MDS_HOST_TIMESTAMP* image, int32_t* ticks,
                        MDS_FEEDBACK* fb, uint32_t flags);

}  // extern "C"

namespace mds::convert {

// Sybase day numbers of 0001-01-01 and 9999-12-31: the range in which the
// arithmetic is exact and which the day-number formats hold.
constexpr int32_t kFirstDay = -693595;
constexpr int32_t kLastDay = 2958463;
constexpr int32_t kMorvaneDayOffset = 1;

constexpr int32_t kTicksPerSecond = 300;
constexpr int32_t kTicksPerMinute = 60 * kTicksPerSecond;
constexpr int32_t kTicksPerHour = 60 * kTicksPerMinute;

struct CivilDate {
  int64_t year;
  int32_t month;
  int32_t day;
};

// Day number (Sybase form) of a date; fields outside their ranges carry.
constexpr int64_t DayOfDate(int64_t year, int64_t month, int64_t day) {
  const int64_t y = month < 3 ? year - 1 : year;
  const int64_t m = month < 3 ? month + 9 : month - 3;
  // 693901 days lie between 0000-03-01 and 1900-01-01; one more in the
  // Sybase form, whose day 0 is 1900-01-01 itself.
  return (y / 100) * 146097 / 4 + (y % 100) * 1461 / 4 + (153 * m + 2) / 5 + day - 693901 - 1;
}

// Date of a day number (Sybase form). Exact from 0000-03-01 on.
constexpr CivilDate DateOfDay(int64_t n) {
  const int64_t a = 4 * n + 2775607;  // 4 x (n + 693901) + 3
  const int64_t q = a / 146097;
  const int64_t r = (a % 146097) / 4;
  const int64_t b = 4 * r + 3;
  const int64_t y = b / 1461;
  const int64_t c = 5 * (((b % 1461) + 4) / 4) - 3;
  const int64_t m = c / 153;  // 0 is March, 11 February
  const int32_t day = static_cast<int32_t>((c % 153 + 5) / 5);
  return {100 * q + y + (m > 9 ? 1 : 0), static_cast<int32_t>(m < 10 ? m + 3 : m - 9), day};
}

// The image's date as a day number (Sybase form).
int64_t ImageDay(const MDS_HOST_TIMESTAMP& image);
// Writes the date of a day number (Sybase form) into the image.
void SetImageDate(MDS_HOST_TIMESTAMP* image, int64_t day);

// The image's time (and with `fraction` its nanoseconds) in ticks.
int32_t ImageTicks(const MDS_HOST_TIMESTAMP& image, bool fraction);
// Writes hour, minute, second and, with `fraction`, the nanoseconds.
void SetImageTime(MDS_HOST_TIMESTAMP* image, int32_t ticks, bool fraction);

// The image's nanoseconds, and their setter (the field is unaligned).
int32_t ImageFraction(const MDS_HOST_TIMESTAMP& image);
void SetImageFraction(MDS_HOST_TIMESTAMP* image, int32_t nanos);

}  // namespace mds::convert
