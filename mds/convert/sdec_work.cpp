/*
 * Holds the shared helpers of the decimal readers and writers. Reporters store a failure or
 * truncation code with its detail in the feedback record. Builders fill the work form from
 * base-100 or single decimal digits, and SdEvenDigits rewrites a value at an even scale for
 * base-100 formats. DecInt, a multi-limb integer, is loaded from bytes or from the work form,
 * scaled by powers of ten, and stored back as bytes or turned into the work form. Apart from a
 * DecInt's own limbs, nothing keeps state.
 */
#include "mds/convert/sdec_work.h"

#include <algorithm>
#include <cstring>

#include "spi/feedback.h"

namespace mds::convert {

using limbs::Limb;

namespace {

constexpr int kPairsPerChunk = 9;  // base-100 digits of one 10^18 chunk
constexpr Limb kTen18 = limbs::kPow10[2 * kPairsPerChunk];

// Clamps to int16 so the %hd detail shows an extreme value rather than a wrapped one.
int16_t Short(int v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }

}  // namespace

int32_t FailBadDigit(MDS_FEEDBACK* fb, int digit) {
  return spi::StoreFailureIfAnyF(fb, MDS_RET_IMGSDSTRVAL, "Bad digit=%hd", Short(digit));
}

int32_t FailPrecision(MDS_FEEDBACK* fb, int precision) {
  return spi::StoreFailureIfAnyF(fb, MDS_RET_IMGSDVALBND, "Precision=%hd", Short(precision));
}

int32_t FailValueLength(MDS_FEEDBACK* fb, int length) {
  return spi::StoreFailureIfAnyF(fb, MDS_RET_IMGCVTFORMAT, " ValLen=%hu",
                                 static_cast<unsigned short>(std::clamp(length, 0, 65535)));
}

int32_t FailBounds(MDS_FEEDBACK* fb, const char* detail) {
  return spi::StoreFailureIfAnyF(fb, MDS_RET_IMGSDVALBND, "%s", detail);
}

int32_t FailOverflow(MDS_FEEDBACK* fb) {
  return spi::StoreFailureIfAnyF(fb, MDS_RET_IMGCVTOFLOW, "%s", "");
}

// The detail is set before the warning code is stored; a null detail stores an empty one.
int32_t WarnTruncated(MDS_FEEDBACK* fb, const char* detail) {
  spi::SetDetail(fb, detail != nullptr ? detail : "");
  return spi::StoreWarning(fb, MDS_RET_WARN_SDTRUNC);
}

// Leading zero digits are skipped, and an all-zero list becomes the zero form. memmove allows the
// source to overlap the work form's digits. Precision is left as it was.
void SdSetDigits(MDS_SDEC* sd, const uint8_t* digits, int count, bool negative, int scale) {
  int lead = 0;
  while (lead < count && digits[lead] == 0) ++lead;
  if (lead == count) {
    SdSetZero(sd);
    return;
  }
  const int n = count - lead;
  std::memmove(sd->digits, digits + lead, n);
  sd->length = static_cast<uint8_t>(n);
  sd->scale = static_cast<int16_t>(scale);
  sd->sign = negative ? 0 : 1;
}

void SdSetDecimal(MDS_SDEC* sd, const uint8_t* decimal, int count, bool negative, int scale) {
  int i = 0;
  while (i < count && decimal[i] == 0) ++i;
  const int n = count - i;
  if (n == 0) {
    SdSetZero(sd);
    return;
  }
  int out = 0;
  // An odd count of decimal digits puts the first one alone so the rest pair up: 1, 2, 3 becomes
  // 1, 23.
  if (n % 2 != 0) sd->digits[out++] = decimal[i++];
  for (; i < count; i += 2) sd->digits[out++] = static_cast<uint8_t>(decimal[i] * 10 + decimal[i + 1]);
  sd->length = static_cast<uint8_t>(out);
  sd->scale = static_cast<int16_t>(scale);
  sd->sign = negative ? 0 : 1;
}

int SdDecimalDigits(const MDS_SDEC& sd, uint8_t* out) {
  // Length 0 still yields the first digit; 1, 23 expands to 1, 2, 3 and returns 3.
  const int len = std::max<int>(sd.length, 1);
  int n = 0;
  const uint8_t first = sd.digits[0];
  if (first >= 10) out[n++] = first / 10;
  out[n++] = first % 10;
  for (int i = 1; i < len; ++i) {
    out[n++] = sd.digits[i] / 10;
    out[n++] = sd.digits[i] % 10;
  }
  return n;
}

// Example: 1, 23 at scale 1 (12.3) shifts to 0, 12, 30 at scale 2, loses the leading 0, and leaves
// 12, 30. Trailing zero digits are dropped two places at a time, so 1, 00 at scale 2 becomes 1 at
// scale 0. The output needs room for length + 1 digits.
void SdEvenDigits(const MDS_SDEC& sd, EvenDigits* out) {
  out->count = 0;
  out->scale = 0;
  if (SdIsZero(sd)) return;
  const int len = sd.length;
  int scale = sd.scale;
  int count;
  if (scale % 2 != 0) {
    // One decimal place to the left: each new digit is the units of one
    // digit and the tens of the next.
    out->d[0] = sd.digits[0] / 10;
    for (int i = 0; i < len; ++i) {
      const int next = i + 1 < len ? sd.digits[i + 1] / 10 : 0;
      out->d[i + 1] = static_cast<uint8_t>(sd.digits[i] % 10 * 10 + next);
    }
    count = len + 1;
    scale += 1;
  } else {
    std::memcpy(out->d, sd.digits, len);
    count = len;
  }
  while (count > 0 && out->d[count - 1] == 0) {
    --count;
    scale -= 2;
  }
  int lead = 0;
  while (lead < count && out->d[lead] == 0) ++lead;
  if (lead > 0) std::memmove(out->d, out->d + lead, count - lead);
  out->count = count - lead;
  out->scale = out->count == 0 ? 0 : scale;
}

// --- DecInt ----------------------------------------------------------------------

void DecInt::SetU64(uint64_t v) {
  v_[0] = v;
  n_ = v != 0 ? 1 : 0;
}

void DecInt::FromSd(const MDS_SDEC& sd) {
  n_ = 0;
  const int len = sd.length;
  // The first group takes the remainder so the rest are full nine-pair chunks: 10 pairs go in as
  // 1, then 9.
  int group = len % kPairsPerChunk;
  if (group == 0) group = kPairsPerChunk;
  for (int pos = 0; pos < len; group = kPairsPerChunk) {
    Limb chunk = 0;
    for (int j = 0; j < group; ++j) chunk = chunk * 100 + sd.digits[pos++];
    const Limb carry = limbs::MulAdd1(v_, v_, n_, limbs::kPow10[2 * group], chunk);
    if (carry != 0) v_[n_++] = carry;
  }
}

void DecInt::FromBigEndian(const uint8_t* bytes, int len) {
  // Whole 8-byte limbs are read from the end, least significant first; the first len % 8 bytes
  // form the top limb.
  const int full = len / 8;
  for (int k = 0; k < full; ++k) v_[k] = spi::GetBE64(bytes + len - 8 * (k + 1));
  const int top = len % 8;
  if (top != 0) {
    Limb t = 0;
    for (int i = 0; i < top; ++i) t = t << 8 | bytes[i];
    v_[full] = t;
  }
  n_ = limbs::Trim(v_, limbs::LimbsFor(len));
}

void DecInt::FromLittleEndian(const uint8_t* bytes, int len) {
  n_ = limbs::Trim(v_, limbs::Load(bytes, len, v_));
}

bool DecInt::MulPow10(int k) {
  while (k > 0 && n_ > 0) {
    const int step = std::min(k, limbs::kChunkDigits);
    const Limb carry = limbs::MulAdd1(v_, v_, n_, limbs::kPow10[step], 0);
    if (carry != 0) {
      // Fails when a carry needs a limb beyond kLimbs; the limbs are then only partly multiplied.
      if (n_ == kLimbs) return false;
      v_[n_++] = carry;
    }
    k -= step;
  }
  return true;
}

bool DecInt::DivPow10(int k) {
  bool cut = false;
  while (k > 0 && n_ > 0) {
    const int step = std::min(k, limbs::kChunkDigits);
    // Any non-zero remainder means non-zero digits were lost and sets the returned flag.
    if (limbs::Div1(v_, v_, n_, limbs::kPow10[step]) != 0) cut = true;
    n_ = limbs::Trim(v_, n_);
    k -= step;
  }
  return cut;
}

bool DecInt::StoreBigEndian(uint8_t* out, int len) const {
  // Refuses only when the value needs more bytes than len; unused high bytes are written as zero.
  if (n_ > 0 && UsedBytes() > len) return false;
  for (int i = 0; i < len; ++i) {
    out[len - 1 - i] = i / 8 < n_ ? static_cast<uint8_t>(v_[i / 8] >> (8 * (i % 8))) : 0;
  }
  return true;
}

bool DecInt::StoreLittleEndian(uint8_t* out, int len) const {
  if (n_ > 0 && UsedBytes() > len) return false;
  limbs::Store(v_, n_, out, len);
  return true;
}

void DecInt::ToSd(bool negative, int scale, MDS_SDEC* sd) {
  // Values of up to two limbs, with the top one below kChunk, take the shorter path. Both paths
  // leave the DecInt at zero.
  if (n_ < 2 || (n_ == 2 && v_[1] < limbs::kChunk)) {
    ToSdTwoLimbs(negative, scale, sd);
    return;
  }
  // Room for every chunk of a full DecInt: 64 x 28 bits < 10^540.
  uint8_t pairs[30 * kPairsPerChunk];
  int end = sizeof pairs;
  while (n_ > 0) {
    Limb chunk = limbs::Div1(v_, v_, n_, kTen18);
    n_ = limbs::Trim(v_, n_);
    for (int j = 0; j < kPairsPerChunk; ++j) {
      pairs[--end] = static_cast<uint8_t>(chunk % 100);
      chunk /= 100;
    }
  }
  SdSetDigits(sd, pairs + end, static_cast<int>(sizeof pairs) - end, negative, scale);
}

// Values below 10^19 x 2^64 (every 38-digit value): one division by 10^19
// splits off the low 19 digits, the rest fits a limb, and both are spread
// into base-100 digits by multiplications alone.
void DecInt::ToSdTwoLimbs(bool negative, int scale, MDS_SDEC* sd) {
  const Limb hi = n_ == 2 ? v_[1] : 0;
  const Limb lo = n_ >= 1 ? v_[0] : 0;
  Limb low19;
  Limb high = hi == 0 ? lo / limbs::kChunk : limbs::Div128(hi, lo, limbs::kChunk, &low19);
  if (hi == 0) low19 = lo % limbs::kChunk;
  uint8_t pairs[20];
  int end = sizeof pairs;
  for (int j = 0; j < kPairsPerChunk; ++j) {
    pairs[--end] = static_cast<uint8_t>(low19 % 100);
    low19 /= 100;
  }
  // low19 is now its 19th digit: it pairs with the units of the rest.
  pairs[--end] = static_cast<uint8_t>(high % 10 * 10 + low19);
  high /= 10;
  while (high != 0) {
    pairs[--end] = static_cast<uint8_t>(high % 100);
    high /= 100;
  }
  n_ = 0;
  SdSetDigits(sd, pairs + end, static_cast<int>(sizeof pairs) - end, negative, scale);
}

}  // namespace mds::convert

namespace mds::convert {

int32_t EnterSd(MDS_FEEDBACK* fb, const void* in, const void* out, const MDS_RRS_COL* col) {
  // The feedback record is checked first, so its code wins over a missing pointer. Input, output
  // and column are then checked in that order, each answering MDS_RET_IVL_REF with its name.
  if (int32_t rc = spi::EnterFeedback(fb); rc != MDS_RET_OK) return rc;
  if (in == nullptr) return spi::StoreFailureIfAnyF(fb, MDS_RET_IVL_REF, " InpValue");
  if (out == nullptr) return spi::StoreFailureIfAnyF(fb, MDS_RET_IVL_REF, " OutValue");
  if (col == nullptr) return spi::StoreFailureIfAnyF(fb, MDS_RET_IVL_REF, " MDS_RRS_COL");
  return MDS_RET_OK;
}

}  // namespace mds::convert
