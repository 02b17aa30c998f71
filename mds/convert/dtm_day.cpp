/*
 * Moves dates and times between the host timestamp image and the header's day-number and tick
 * arithmetic: the Image helpers read or write the image's fields, and the four exported entry
 * points call them once the flags are applied. Date calls touch only year, month and day. Time
 * calls touch only hour, minute, second and, with the fraction flag, the nanoseconds, so separate
 * calls can fill one image. The handle and feedback arguments go unused, and each entry point
 * returns 0.
 */
#include "mds/convert/dtm_day.h"

#include "spi/byte_order.h"

namespace mds::convert {

int32_t ImageFraction(const MDS_HOST_TIMESTAMP& image) {
  return static_cast<int32_t>(spi::GetLE32(image.fraction));
}

void SetImageFraction(MDS_HOST_TIMESTAMP* image, int32_t nanos) {
  spi::PutLE32(image->fraction, static_cast<uint32_t>(nanos));
}

int64_t ImageDay(const MDS_HOST_TIMESTAMP& image) {
  return DayOfDate(image.year, image.month, image.day);
}

void SetImageDate(MDS_HOST_TIMESTAMP* image, int64_t day) {
  const CivilDate d = DateOfDay(day);
  image->year = static_cast<int16_t>(d.year);
  image->month = static_cast<uint8_t>(d.month);
  image->day = static_cast<uint8_t>(d.day);
}

int32_t ImageTicks(const MDS_HOST_TIMESTAMP& image, bool fraction) {
  int32_t t =
      image.hour * kTicksPerHour + image.minute * kTicksPerMinute + image.second * kTicksPerSecond;
  if (fraction) {
    // The reader gives a tick's fraction truncated to the nanosecond, up to
    // 2/3 ns short of the tick; the 2 in 3f + 2 makes it write back as the
    // same tick, and 999,999,999 ns still as 299 ticks.
    const int64_t f = ImageFraction(image);
    if (f != 0) t += static_cast<int32_t>((f * 3 + 2) / 10000000);
  }
  return t;
}

void SetImageTime(MDS_HOST_TIMESTAMP* image, int32_t ticks, bool fraction) {
  // Each field is the quotient once the larger units are taken off: 13,504,650 ticks gives hour
  // 12, then 544,650 gives minute 30, then 4,650 gives second 15, leaving 150 ticks of fraction.
  image->hour = static_cast<uint8_t>(ticks / kTicksPerHour);
  image->minute = static_cast<uint8_t>(ticks % kTicksPerHour / kTicksPerMinute);
  image->second = static_cast<uint8_t>(ticks % kTicksPerMinute / kTicksPerSecond);
  if (fraction) {
    // The nanoseconds are truncated: 1 tick is 3,333,333 ns and 299 ticks are 996,666,666 ns; the
    // int64 keeps 299 x 10,000,000 within range.
    SetImageFraction(image, static_cast<int32_t>(int64_t{ticks % kTicksPerSecond} * 10000000 / 3));
  }
}

}  // namespace mds::convert

using namespace mds::convert;

extern "C" int32_t Mds_DayToDate(MDS_CTL_HDL*, int32_t day, MDS_HOST_TIMESTAMP* image,
                                 MDS_FEEDBACK*, uint32_t flags) {
  // The day is widened first so that taking off the Morvane offset cannot overflow at the int32
  // minimum.
  SetImageDate(image, (flags & MDS_DTM_MORVANE) != 0 ? int64_t{day} - kMorvaneDayOffset : day);
  return 0;
}

extern "C" int32_t Mds_DateToDay(MDS_CTL_HDL*, const MDS_HOST_TIMESTAMP* image, int32_t* day,
                                 MDS_FEEDBACK*, uint32_t flags) {
  const int64_t n = ImageDay(*image) + ((flags & MDS_DTM_MORVANE) != 0 ? kMorvaneDayOffset : 0);
  *day = static_cast<int32_t>(n);
  return 0;
}

extern "C" int32_t Mds_TicksToTime(MDS_CTL_HDL*, int32_t ticks, MDS_HOST_TIMESTAMP* image,
                                   MDS_FEEDBACK*, uint32_t flags) {
  SetImageTime(image, ticks, (flags & MDS_DTM_FRACTION) != 0);
  return 0;
}

extern "C" int32_t Mds_TimeToTicks(MDS_CTL_HDL*, const MDS_HOST_TIMESTAMP* image, int32_t* ticks,
                                   MDS_FEEDBACK*, uint32_t flags) {
  *ticks = ImageTicks(*image, (flags & MDS_DTM_FRACTION) != 0);
  return 0;
}
