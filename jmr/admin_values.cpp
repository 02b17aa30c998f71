#include "jmr/admin_values.h"

#include <ctime>
#include <limits>

namespace jmr {

TableRefNumbers TableRefBytes(int32_t version, int32_t dsCategory, int32_t dsType) {
  TableRefNumbers out;
  if (version < 0 || version > 255) {
    out.refused = kTrefVersionInvalid;
  } else if (dsCategory < 0 || dsCategory > 15) {
    out.refused = kTrefDsCatInvalid;
  } else if (dsType < 0 || dsType > 15) {
    out.refused = kTrefDsTypeInvalid;
  } else {
    out.version = static_cast<uint8_t>(version);
    out.dsCode = static_cast<uint8_t>(dsCategory << 4 | dsType);
  }
  return out;
}

std::optional<uint8_t> DataSourceVersion(int32_t version) {
  if (version < 0 || version > 255) return std::nullopt;
  return static_cast<uint8_t>(version);
}

PackedTable DecodePackedTable(int32_t packed) {
  const auto bits = static_cast<uint32_t>(packed);
  constexpr uint32_t kPageUnit = 4096;
  constexpr uint32_t kDefaultPage = 16384;
  const uint32_t units = bits >> 11 & 0xF;
  PackedTable out;
  out.columns = static_cast<int16_t>(bits & 0x7FF);
  out.pageSize = units >= 1 && units <= 8 ? units * kPageUnit : kDefaultPage;
  out.withKey = (bits & 0x8000) != 0;
  out.indexes = static_cast<int16_t>(bits >> 16 & 0x1F);
  out.layoutOnly = (bits & 0x1000000) != 0;
  return out;
}

int32_t PartType(uint8_t letter) {
  if (letter == 0 || letter == 'r') return 1;
  if (letter == 'l') return 2;
  if (letter == 'k') return 3;
  if ((letter >= '0' && letter <= '9') || (letter >= 'a' && letter <= 'f')) return 4;
  return 0;
}

bool CreateTimeText(int64_t seconds, char (&text)[kCreateTimeTextSize]) {
  text[0] = '\0';
  if (seconds < std::numeric_limits<time_t>::min() ||
      seconds > std::numeric_limits<time_t>::max()) {
    return false;
  }
  const auto t = static_cast<time_t>(seconds);
  struct tm parts {};
  if (gmtime_r(&t, &parts) == nullptr) return false;
  return std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &parts) != 0;
}

}  // namespace jmr
