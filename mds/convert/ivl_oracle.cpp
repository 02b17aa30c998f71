// Oracle INTERVAL YEAR TO MONTH (ADT 86) and DAY TO SECOND (ADT 87): each
// field biased (32-bit fields by 2^31, byte fields by 60), all fields of one
// value carrying its sign.
#include <cstdlib>
#include <cstring>

#include "mds/convert/dtm_formats.h"
#include "mds/convert/ora_fields.h"

namespace mds::convert {
namespace {

constexpr int64_t kWordBias = int64_t{1} << 31;
constexpr int kByteBias = 60;

int64_t Word(const uint8_t* p, uint8_t mark) { return int64_t{GetOraField32(p, mark)} - kWordBias; }
void PutWord(uint8_t* p, int64_t v, uint8_t mark) {
  PutOraField32(p, static_cast<uint32_t>(v + kWordBias), mark);
}

// A magnitude into a 32-bit image field; |-2^31| keeps its bits.
int32_t Magnitude(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(std::llabs(v))); }

}  // namespace

void ReadOraInterval(uint8_t adt, const uint8_t* v, uint8_t mark, MDS_HOST_INTERVAL* image) {
  if (adt == 86) {
    const int64_t years = Word(v, mark);
    const int64_t months = v[4] - kByteBias;
    // The sign is the value's: minus five months has a year field of 0.
    image->sign = 12 * years + months < 0 ? 0 : 1;
    image->years = Magnitude(years);
    image->months = Magnitude(months);
    return;
  }
  const int64_t days = Word(v, mark);
  const int64_t hours = v[4] - kByteBias;
  const int64_t minutes = v[5] - kByteBias;
  const int64_t seconds = v[6] - kByteBias;
  const int64_t nanos = Word(v + 7, mark);
  const __int128 total =
      ((((__int128{days} * 24 + hours) * 60 + minutes) * 60 + seconds) * 1000000000) + nanos;
  image->sign = total < 0 ? 0 : 1;
  image->days = Magnitude(days);
  image->hours = Magnitude(hours);
  image->minutes = Magnitude(minutes);
  image->seconds = Magnitude(seconds);
  image->nanos = Magnitude(nanos);
}

void WriteOraInterval(uint8_t adt, const MDS_HOST_INTERVAL& image, uint8_t* v, uint8_t mark) {
  const int64_t s = image.sign == 0 ? -1 : 1;
  if (adt == 86) {
    std::memset(v, 0, 5);
    PutWord(v, s * image.years, mark);
    v[4] = static_cast<uint8_t>(s * image.months + kByteBias);
    return;
  }
  std::memset(v, 0, 11);
  PutWord(v, s * image.days, mark);
  v[4] = static_cast<uint8_t>(s * image.hours + kByteBias);
  v[5] = static_cast<uint8_t>(s * image.minutes + kByteBias);
  v[6] = static_cast<uint8_t>(s * image.seconds + kByteBias);
  PutWord(v + 7, s * image.nanos, mark);
}

}  // namespace mds::convert
