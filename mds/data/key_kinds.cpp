/*
 * Writers for single key-image elements: each reads a row-image value from in and writes
 * order-keeping bytes to out. DatePartsOf gives the part widths and signs, and PutDateParts feeds
 * each part to PutInteger.
 */
#include "mds/data/key_kinds.h"

#include <cstring>

#include "spi/byte_order.h"

namespace mds::data {
namespace {

constexpr std::size_t kGroup = 8;
constexpr uint8_t kGroupMark = 0xFF;

}  // namespace

void PutGrouped(const uint8_t* in, std::size_t n, uint8_t* out) {
  // Example: 10 bytes give 8 bytes and 0xFF, then 2 bytes, 6 zeros and the count 2, 18 bytes in
  // all. Exactly 8 bytes stay one group ending in count 8, because the loop runs only while more
  // than 8 remain.
  if (n == 0) {
    *out = kGroup;
    return;
  }
  while (n > kGroup) {
    std::memcpy(out, in, kGroup);
    out[kGroup] = kGroupMark;
    in += kGroup;
    out += kGroup + 1;
    n -= kGroup;
  }
  std::memcpy(out, in, n);
  std::memset(out + n, 0, kGroup - n);
  out[kGroup] = static_cast<uint8_t>(n);
}

void PutInteger(const uint8_t* in, std::size_t width, bool isSigned, uint8_t* out) {
  switch (width) {
    case 1: out[0] = in[0]; break;
    case 2: spi::PutBE16(out, spi::GetLE16(in)); break;
    case 4: spi::PutBE32(out, spi::GetLE32(in)); break;
    default: spi::PutBE64(out, spi::GetLE64(in)); break;
  }
  // Once the bytes are most significant first, the sign bit sits in out[0]. Any width other than
  // 1, 2 or 4 is written as 8 bytes.
  if (isSigned) out[0] ^= 0x80;
}

void PutSortableFloat(const uint8_t* in, std::size_t width, uint8_t* out) {
  if (width == 4) {
    constexpr uint32_t sign = 0x80000000u;
    const uint32_t v = spi::GetLE32(in);
    // A negative float's magnitude is subtracted from the sign bit. So -0.0 gives 0x80000000, the
    // same as +0.0, and larger magnitudes come out lower.
    spi::PutBE32(out, (v & sign) == 0 ? v | sign : sign - (v & ~sign));
  } else {
    constexpr uint64_t sign = 0x8000000000000000ull;
    const uint64_t v = spi::GetLE64(in);
    spi::PutBE64(out, (v & sign) == 0 ? v | sign : ~v);
  }
}

void PutNumberForm(const uint8_t* in, std::size_t n, uint8_t* out) {
  const uint8_t length = in[0];
  const bool nonNegative = (in[1] & 0x80) != 0;
  // Fills all n bytes first, then copies the L value bytes over the start. Example: 1 as {0x02,
  // 0xC1, 0x02} with n 5 gives C1 02 01 01 01.
  std::memset(out, nonNegative ? 1 : 101, n);
  std::memcpy(out, in + 1, length);
}

void PutMoney(const uint8_t* in, std::size_t width, uint8_t* out) {
  spi::PutBE32(out, spi::GetLE32(in) ^ 0x80000000u);
  if (width == 8) spi::PutBE32(out + 4, spi::GetLE32(in + 4));
}

DateParts DatePartsOf(uint8_t variant) {
  switch (variant) {
    case 2: case 4: return {2, 0b11, {4, 4}};
    case 6: case 32: case 48: return {1, 0b1, {4}};
    case 8: case 10: return {2, 0, {2, 2}};
    case 12: return {3, 0b1, {2, 2, 2}};
    case 14: return {3, 0, {2, 2, 2}};
    case 16: return {7, 0b1, {2, 2, 2, 2, 2, 2, 4}};
    default: return {0, 0, {}};
  }
}

void PutDateParts(const DateParts& parts, const uint8_t* in, uint8_t* out) {
  for (uint8_t i = 0; i < parts.count; ++i) {
    const uint8_t w = parts.width[i];
    PutInteger(in, w, (parts.signedMask >> i) & 1, out);
    in += w;
    out += w;
  }
}

void PutTimestamp(const uint8_t* in, std::size_t length, uint8_t variant, uint8_t* out) {
  std::memcpy(out, in, length);
  if (variant == kTimestampWithZone && length > 12) {
    out[11] = 20;
    out[12] = 60;
  }
}

}  // namespace mds::data
