// Oracle INTERVAL YEAR TO MONTH (ADT 86) and DAY TO SECOND (ADT 87): each
// field biased (32-bit fields by 2^31, byte fields by 60), all fields of one
// value carrying its sign. A reader takes each field with its own sign, so
// bytes written by another writer with mixed signs read as their sum; a
// writer refuses a field its byte or word cannot hold (405).
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "mds/convert/dtm_formats.h"
#include "mds/convert/ora_fields.h"
#include "spi/feedback.h"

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

// Whether some fields are below zero and others above.
bool MixedSigns(std::initializer_list<int64_t> fields) {
  bool below = false, above = false;
  for (int64_t f : fields) {
    below |= f < 0;
    above |= f > 0;
  }
  return below && above;
}

// Whether a signed field fits its biased 32-bit word or byte.
bool FitsWord(int64_t v) { return v >= -kWordBias && v < kWordBias; }
bool FitsByte(int64_t v) { return v >= -kByteBias && v <= 255 - kByteBias; }

}  // namespace

void ReadOraInterval(uint8_t adt, const uint8_t* v, uint8_t mark, MDS_HOST_INTERVAL* image) {
  if (adt == 86) {
    const int64_t years = Word(v, mark);
    const int64_t months = v[4] - kByteBias;
    const int64_t total = 12 * years + months;
    // The sign is the value's: minus five months has a year field of 0.
    image->sign = total < 0 ? 0 : 1;
    if (MixedSigns({years, months})) {
      // Each field counts with its own sign: +1 year -5 months is 7 months.
      const int64_t all = total < 0 ? -total : total;
      image->years = static_cast<int32_t>(all / 12);
      image->months = static_cast<int32_t>(all % 12);
      return;
    }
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
  if (MixedSigns({days, hours, minutes, seconds, nanos})) {
    // Each field counts with its own sign: +1 day -5 hours is 19 hours.
    const unsigned __int128 all = static_cast<unsigned __int128>(total < 0 ? -total : total);
    const unsigned __int128 secs = all / 1000000000;
    image->nanos = static_cast<int32_t>(all % 1000000000);
    image->seconds = static_cast<int32_t>(secs % 60);
    image->minutes = static_cast<int32_t>(secs / 60 % 60);
    image->hours = static_cast<int32_t>(secs / 3600 % 24);
    // At most 2^31 + 1 days: the field's own bits, as Magnitude keeps them.
    image->days = static_cast<int32_t>(static_cast<uint32_t>(secs / 86400));
    return;
  }
  image->days = Magnitude(days);
  image->hours = Magnitude(hours);
  image->minutes = Magnitude(minutes);
  image->seconds = Magnitude(seconds);
  image->nanos = Magnitude(nanos);
}

int32_t WriteOraInterval(uint8_t adt, const MDS_HOST_INTERVAL& image, uint8_t* v, uint8_t mark,
                         MDS_FEEDBACK* fb) {
  const int64_t s = image.sign == 0 ? -1 : 1;
  // A field its biased byte or word cannot hold would wrap into another
  // value (200 months read back as -56): refused, nothing written.
  const auto refuse = [&](const char* field, int64_t value) {
    return spi::StoreFailureIfAnyF(fb, MDS_RET_IMGCVTOFLOW, " %s=%lld", field,
                                   static_cast<long long>(value));
  };
  if (adt == 86) {
    if (!FitsWord(s * image.years)) return refuse("Years", s * image.years);
    if (!FitsByte(s * image.months)) return refuse("Months", s * image.months);
    std::memset(v, 0, 5);
    PutWord(v, s * image.years, mark);
    v[4] = static_cast<uint8_t>(s * image.months + kByteBias);
    return MDS_RET_OK;
  }
  if (!FitsWord(s * image.days)) return refuse("Days", s * image.days);
  if (!FitsByte(s * image.hours)) return refuse("Hours", s * image.hours);
  if (!FitsByte(s * image.minutes)) return refuse("Minutes", s * image.minutes);
  if (!FitsByte(s * image.seconds)) return refuse("Seconds", s * image.seconds);
  if (!FitsWord(s * image.nanos)) return refuse("Nanos", s * image.nanos);
  std::memset(v, 0, 11);
  PutWord(v, s * image.days, mark);
  v[4] = static_cast<uint8_t>(s * image.hours + kByteBias);
  v[5] = static_cast<uint8_t>(s * image.minutes + kByteBias);
  v[6] = static_cast<uint8_t>(s * image.seconds + kByteBias);
  PutWord(v + 7, s * image.nanos, mark);
  return MDS_RET_OK;
}

}  // namespace mds::convert
