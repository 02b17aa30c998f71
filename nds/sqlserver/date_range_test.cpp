// SQL Server's date types at both ends of their range and one step past
// each, in days and in the time of day.
#include "nds/sqlserver/date_range.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "spi/byte_order.h"

namespace nds::sqlserver {
namespace {

struct DateCase {
  uint8_t adt;
  int32_t days;
  uint32_t time;  // ticks or minutes
  bool inRange;
};

TEST(DateRange, DatesOutsideTheirTypesRangeAreSeen) {
  const DateCase cases[] = {
      {62, -53690, 0, true},           // 1753-01-01 00:00
      {62, 2958463, 25919999, true},   // 9999-12-31 23:59:59.997
      {62, -53691, 25919999, false},   // 1752-12-31
      {62, 2958464, 0, false},         // 10000-01-01
      {62, 0, 25920000, false},        // a whole day of ticks
      {62, 0, UINT32_MAX, false},
      {62, INT32_MIN, 0, false},
      {63, 0, 0, true},                // 1900-01-01 00:00
      {63, 65535, 1439, true},         // 2079-06-06 23:59
      {63, 65535, 1440, false},        // 2079-06-07 00:00
      {63, 0, 65535, false},
      {106, -1, UINT32_MAX, true},     // no date
  };
  for (const DateCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.adt) + " " + std::to_string(c.days) + " " +
                 std::to_string(c.time));
    uint8_t image[8];
    if (c.adt == 63) {
      spi::PutLE16(image, static_cast<uint16_t>(c.days));
      spi::PutLE16(image + 2, static_cast<uint16_t>(c.time));
    } else {
      spi::PutLE32(image, static_cast<uint32_t>(c.days));
      spi::PutLE32(image + 4, c.time);
    }
    EXPECT_EQ(DateInRange(c.adt, image), c.inRange);
  }
}

}  // namespace
}  // namespace nds::sqlserver
