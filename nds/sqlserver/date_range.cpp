#include "nds/sqlserver/date_range.h"

#include "mds/convert/dtm_day.h"
#include "spi/byte_order.h"

namespace nds::sqlserver {
namespace {

using mds::convert::DayOfDate;

constexpr int64_t kFirstDay = DayOfDate(1753, 1, 1);
constexpr int64_t kLastDay = DayOfDate(9999, 12, 31);
constexpr uint32_t kTicksPerDay = 24 * mds::convert::kTicksPerHour;
constexpr uint16_t kMinutesPerDay = 24 * 60;

}  // namespace

bool DateInRange(uint8_t adt, const uint8_t* image) {
  switch (adt) {
    case 62: {
      const auto days = static_cast<int32_t>(spi::GetLE32(image));
      return days >= kFirstDay && days <= kLastDay && spi::GetLE32(image + 4) < kTicksPerDay;
    }
    case 63:
      return spi::GetLE16(image + 2) < kMinutesPerDay;
    default:
      return true;
  }
}

}  // namespace nds::sqlserver
