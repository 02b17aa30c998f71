// Test helpers for the date, time and interval conversions: host images
// built from their fields, and the category converters called as the
// dispatcher calls them (mds/convert/cvt_testing.h).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

#include "mds/convert/cvt_testing.h"
#include "mds/convert/img_cvt_dtm.h"
#include "mds/convert/img_cvtdesc.h"
#include "mds/storage/ctl_dsc.h"
#include "spi/block_ids.h"
#include "spi/byte_order.h"
#include "spi/feedback_testing.h"
#include "spi/return_codes.h"

namespace mds::convert::testing {

// The 46 bytes of a host timestamp image.
inline Bytes Timestamp(int16_t year, uint8_t month, uint8_t day, uint8_t hour = 0,
                       uint8_t minute = 0, uint8_t second = 0, int32_t nanos = 0,
                       uint8_t tzHour = 0, uint8_t tzMinute = 0) {
  Bytes b(sizeof(MDS_HOST_TIMESTAMP), 0);
  spi::PutLE16(&b[0], static_cast<uint16_t>(year));
  b[2] = month;
  b[3] = day;
  b[4] = hour;
  b[5] = minute;
  b[6] = second;
  spi::PutLE32(&b[7], static_cast<uint32_t>(nanos));
  b[12] = tzHour;
  b[13] = tzMinute;
  return b;
}
inline Bytes Time(uint8_t hour, uint8_t minute, uint8_t second, int32_t nanos = 0) {
  return Timestamp(0, 0, 0, hour, minute, second, nanos);
}

// The 29 bytes of a host interval image that the conversion reads and writes.
inline Bytes Interval(uint8_t sign, int32_t years, int32_t months, int32_t days = 0,
                      int32_t hours = 0, int32_t minutes = 0, int32_t seconds = 0,
                      int32_t nanos = 0) {
  Bytes b(offsetof(MDS_HOST_INTERVAL, sign) + 1, 0);
  const int32_t fields[] = {years, months, days, hours, minutes, seconds, nanos};
  for (int i = 0; i < 7; ++i) spi::PutLE32(&b[4 * i], static_cast<uint32_t>(fields[i]));
  b[28] = sign;
  return b;
}
inline Bytes DayTime(uint8_t sign, int32_t days, int32_t hours, int32_t minutes,
                     int32_t seconds, int32_t nanos = 0) {
  return Interval(sign, 0, 0, days, hours, minutes, seconds, nanos);
}

// A Morvane qualified value in a column of `valueLen` bytes.
inline Bytes Zqf(uint16_t qualifier, int16_t exponent, int16_t sign,
                 std::initializer_list<uint8_t> digits, uint16_t valueLen = 24) {
  Bytes b(valueLen, 0);
  spi::PutLE16(&b[0], qualifier);
  spi::PutLE16(&b[2], static_cast<uint16_t>(exponent));
  spi::PutLE16(&b[4], static_cast<uint16_t>(sign));
  spi::PutLE16(&b[6], static_cast<uint16_t>(digits.size()));
  std::copy(digits.begin(), digits.end(), b.begin() + 8);
  return b;
}

constexpr uint8_t CategoryOf(uint8_t adt) { return adt < 80 ? MDS_CAT_DATETIME : MDS_CAT_INTERVAL; }

// Column to host image: Mds_ImgCvtDtm or Mds_ImgCvtIvl by the column's
// category; `host` receives the image.
inline int32_t ToHost(CvtInstance& inst, Column& c, uint8_t hostAdt, uint8_t* host,
                      MDS_FEEDBACK* fb) {
  return ColumnToHost(c.col.adtCat == MDS_CAT_DATETIME ? Mds_ImgCvtDtm : Mds_ImgCvtIvl, inst, c,
                      hostAdt, host, fb);
}

// Host image into the column.
inline int32_t FromHost(CvtInstance& inst, uint8_t hostAdt, uint8_t* host, Column& c,
                        MDS_FEEDBACK* fb) {
  return HostToColumn(Mds_ImgCvtDtmFromHost, inst, hostAdt, host, c, fb);
}

}  // namespace mds::convert::testing
