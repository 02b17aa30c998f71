// Magnitude routines between bytes and decimal digits: digit texts and
// base-100 digit arrays in, digit counts and formatted text out.
#include <algorithm>
#include <cstring>

#include "mds/convert/dsm_decimal.h"
#include "mds/convert/dsm_limbs.h"
#include "mds/convert/dsm_mag.h"

namespace {

using mds::convert::limbs::Limb;
namespace limbs = mds::convert::limbs;
namespace decimal = mds::convert::decimal;

// After limb arithmetic modulo 2^(64 x limbs): whether the value in v
// reaches 256^length, and v cut to that modulus.
bool CutToLength(Limb* v, int n, int length) {
  // Only a length that is not a multiple of 8 leaves bits above 256^length inside the top limb.
  // When n is below LimbsFor(length), that limb is unused and the value is already smaller. For
  // length 2 and a value of 65536, the top limb holds 0x10000, over is 1 and the limb becomes 0.
  const int tail = length % 8;
  if (tail == 0 || n < limbs::LimbsFor(length)) return false;
  Limb& top = v[length / 8];
  const Limb over = top >> (8 * tail);
  top &= (Limb{1} << (8 * tail)) - 1;
  return over != 0;
}

}  // namespace

extern "C" {

int32_t Mds_DsmMagFromDigits(uint16_t length, uint8_t* bytes, const char* digits) {
  // Counts the leading decimal digits; "65535x99" uses five.
  int count = 0;
  while (digits[count] >= '0' && digits[count] <= '9') ++count;
  const int cap = limbs::LimbsFor(length);
  limbs::Scratch v(cap);
  // Without scratch, each digit multiplies the bytes by 10 and adds the digit in place, ORing
  // every carry into the overflow answer.
  if (!v.ok()) {
    // Only for magnitudes of thousands of bytes: one digit at a time in place.
    int32_t over = 0;
    for (int i = 0; i < count; ++i) {
      over |= Mds_DsmMagMulShort(length, bytes, bytes, 10) != 0;
      over |= Mds_DsmMagAddShort(length, bytes, bytes, static_cast<uint16_t>(digits[i] - '0')) != 0;
    }
    return over;
  }
  int n = limbs::Load(bytes, length, v.data());
  // AppendDigits reports a value that outgrows cap limbs; CutToLength catches what overflows only
  // the partial top limb.
  const bool fits = decimal::AppendDigits(v.data(), &n, cap, digits, count);
  const bool over = CutToLength(v.data(), n, length);
  limbs::Store(v.data(), n, bytes, length);
  return fits && !over ? 0 : 1;
}

int32_t Mds_DsmMagFromBase100(uint16_t length, uint8_t* bytes, uint16_t count,
                              const uint8_t* digits) {
  const int cap = limbs::LimbsFor(length);
  limbs::Scratch v(cap);
  if (!v.ok()) {
    int32_t over = 0;
    for (int i = 0; i < count; ++i) {
      // A first digit below 10 counts as one decimal digit: {5, 12} is 5 x 100 + 12 = 512.
      const uint32_t factor = (i == 0 && digits[0] < 10) ? 10 : 100;
      over |= Mds_DsmMagMulShort(length, bytes, bytes, factor) != 0;
      over |= Mds_DsmMagAddShort(length, bytes, bytes, digits[i]) != 0;
    }
    return over;
  }
  int n = limbs::Load(bytes, length, v.data());
  bool fits = true;
  // Nine base-100 digits (at most 10^18 x 2.6) per limb multiply-add.
  for (int i = 0; i < count;) {
    // Folds up to nine digits into one limb: scale reaches at most 100^9 = 10^18 and chunk stays
    // below it, so neither overflows a limb.
    Limb chunk = 0;
    Limb scale = 1;
    const int end = std::min<int>(count, i + 9);
    for (; i < end; ++i) {
      const Limb factor = (i == 0 && digits[0] < 10) ? 10 : 100;
      chunk = chunk * factor + digits[i];
      scale *= factor;
    }
    // A nonzero carry from the multiply-add becomes a new top limb, or marks overflow when all cap
    // limbs are already used.
    const Limb carry = limbs::MulAdd1(v.data(), v.data(), n, scale, chunk);
    if (carry != 0) {
      if (n < cap) {
        v.data()[n++] = carry;
      } else {
        fits = false;
      }
    }
  }
  const bool over = CutToLength(v.data(), n, length);
  limbs::Store(v.data(), n, bytes, length);
  return fits && !over ? 0 : 1;
}

int32_t Mds_DsmMagDigits(uint16_t length, const uint8_t* bytes) {
  const int cap = limbs::LimbsFor(length);
  // The first cap limbs hold the value; the limbs after them are passed to Digits as its work
  // area.
  limbs::Scratch v(2 * cap + 2);
  if (!v.ok()) return -1;
  const int n = limbs::Trim(v.data(), limbs::Load(bytes, length, v.data()));
  return decimal::Digits(v.data(), n, v.data() + cap);
}

int32_t Mds_DsmMagFormat(char* area, uint32_t areaSize, uint16_t length, uint8_t* bytes,
                         int32_t /*digitEstimate*/, int32_t point, uint32_t flags) {
  const int cap = limbs::LimbsFor(length);
  // Value limbs first, then room for the decimal chunks that Format reads.
  limbs::Scratch v(cap + decimal::ChunksFor(cap));
  if (!v.ok()) {
    if (areaSize > 0) area[0] = '\0';
    return -1;
  }
  const int n = limbs::Trim(v.data(), limbs::Load(bytes, length, v.data()));
  Limb* chunks = v.data() + cap;
  const int count = decimal::ToChunks(v.data(), n, chunks);
  const int written = decimal::Format(area, areaSize, chunks, count, point, flags);
  // The magnitude is zeroed only when Format succeeds; an answer of -1 leaves it as it was.
  if (written >= 0) std::memset(bytes, 0, length);
  return written;
}

}  // extern "C"
