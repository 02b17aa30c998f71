// The image descriptor's constant tables, built at compile time: one copy
// per process, shared by every instance's descriptor.
#include <array>
#include <cstdint>

#include "mds/convert/img_dsc.h"
#include "mds/convert/mag_len.h"

namespace {

// Builds an array at compile time by calling f with each index and storing the result as T.
template <typename T, std::size_t N, typename F>
constexpr std::array<T, N> Table(F f) {
  std::array<T, N> t{};
  for (std::size_t i = 0; i < N; ++i) t[i] = f(i);
  return t;
}

// Repeated multiplication. The tables call it with n up to 19, and 10^19 still fits in 64 bits.
constexpr uint64_t Pow10(std::size_t n) {
  uint64_t v = 1;
  while (n-- > 0) v *= 10;
  return v;
}

constexpr auto kPow10 = Table<uint64_t, 19>([](std::size_t n) { return Pow10(n); });
constexpr auto kNines64 = Table<uint64_t, 20>([](std::size_t n) {
  return n == 19 ? uint64_t{9999999999999999999ull} : Pow10(n) - 1;
});
// The division is done unsigned. A value v with 0 <= v <= limits64[n] can be multiplied by 10^n
// without passing INT64_MAX, since limits64[n] is INT64_MAX / 10^n. For example n = 18 gives 9.
constexpr auto kLimits64 = Table<int64_t, 19>(
    [](std::size_t n) { return static_cast<int64_t>(uint64_t{INT64_MAX} / Pow10(n)); });
// 10^10 - 1 does not fit 32 bits, so index 10 holds INT32_MAX.
constexpr auto kNines32 = Table<int32_t, 11>([](std::size_t n) {
  return n == 10 ? INT32_MAX : static_cast<int32_t>(Pow10(n) - 1);
});

// Written out: each literal is the correctly rounded power.
constexpr float kPow10f[39] = {
    1e0f,  1e1f,  1e2f,  1e3f,  1e4f,  1e5f,  1e6f,  1e7f,  1e8f,  1e9f,
    1e10f, 1e11f, 1e12f, 1e13f, 1e14f, 1e15f, 1e16f, 1e17f, 1e18f, 1e19f,
    1e20f, 1e21f, 1e22f, 1e23f, 1e24f, 1e25f, 1e26f, 1e27f, 1e28f, 1e29f,
    1e30f, 1e31f, 1e32f, 1e33f, 1e34f, 1e35f, 1e36f, 1e37f, 1e38f,
};
// kHalves[n] is 0.5 x 10^-n, so index 0 is 5e-1 and index 38 is 5e-39.
constexpr double kHalves[39] = {
    5e-1,  5e-2,  5e-3,  5e-4,  5e-5,  5e-6,  5e-7,  5e-8,  5e-9,  5e-10,
    5e-11, 5e-12, 5e-13, 5e-14, 5e-15, 5e-16, 5e-17, 5e-18, 5e-19, 5e-20,
    5e-21, 5e-22, 5e-23, 5e-24, 5e-25, 5e-26, 5e-27, 5e-28, 5e-29, 5e-30,
    5e-31, 5e-32, 5e-33, 5e-34, 5e-35, 5e-36, 5e-37, 5e-38, 5e-39,
};

constexpr uint8_t kB100Int32Min[8] = {21, 47, 48, 36, 48, 0, 0, 0};
// Each Max table differs from its Min table in one byte only: index 4 here and index 9 in the
// 64-bit pairs.
constexpr uint8_t kB100Int32Max[8] = {21, 47, 48, 36, 47, 0, 0, 0};
constexpr uint8_t kB100Int64MinRight[12] = {9, 22, 33, 72, 3, 68, 54, 77, 58, 8, 0, 0};
constexpr uint8_t kB100Int64MaxRight[12] = {9, 22, 33, 72, 3, 68, 54, 77, 58, 7, 0, 0};
constexpr uint8_t kB100Int64MinLeft[12] = {92, 23, 37, 20, 36, 85, 47, 75, 80, 80, 0, 0};
constexpr uint8_t kB100Int64MaxLeft[12] = {92, 23, 37, 20, 36, 85, 47, 75, 80, 70, 0, 0};

using mds::convert::kMagLen;

// The magnitude length plus one sign byte. The three trailing entries stay 0, as in kMagLen.
constexpr auto kSignedMagLen = Table<int16_t, IMG_MAGLEN_ENTRIES>([](std::size_t p) {
  return static_cast<int16_t>(p < IMG_MAGLEN_PRECISIONS ? kMagLen[p] + 1 : 0);
});

// 104 entries to match kPackedDigits, indices 0 .. 103.
constexpr auto kIdentity = Table<uint8_t, 104>([](std::size_t n) { return static_cast<uint8_t>(n); });
// 100 .. 103 have three digits; their tens count (10) fills the high half.
constexpr auto kPackedDigits =
    Table<uint8_t, 104>([](std::size_t n) { return static_cast<uint8_t>((n / 10) << 4 | n % 10); });
// NUL, 0x0C and 0x0D become blanks, and every other byte maps to itself.
constexpr auto kCleanChars = Table<uint8_t, 256>([](std::size_t c) {
  return static_cast<uint8_t>(c == 0x00 || c == 0x0C || c == 0x0D ? 0x20 : c);
});
// Value-initialised, so every byte is zero.
constexpr std::array<uint8_t, 64> kZeros64{};
constexpr std::array<uint8_t, 256> kZeros256{};
// One array serves both blanks and blanks2.
constexpr auto kBlanks = Table<char, 256>([](std::size_t) { return ' '; });
constexpr auto kAtSigns = Table<char, 256>([](std::size_t) { return '@'; });
constexpr auto kZeroDigits = Table<char, 256>([](std::size_t) { return '0'; });

}  // namespace

namespace mds::convert {

// Only assigns pointers into static storage. Nothing is allocated here, so Release has nothing of
// these to free.
void SetImgTables(IMG_DSC* img) {
  img->pow10 = kPow10.data();
  img->nines64 = kNines64.data();
  img->limits64 = kLimits64.data();
  img->pow10f = kPow10f;
  img->halves = kHalves;
  img->nines32 = kNines32.data();
  img->b100Int32Min = kB100Int32Min;
  img->b100Int32Max = kB100Int32Max;
  img->b100Int64MinRight = kB100Int64MinRight;
  img->b100Int64MaxRight = kB100Int64MaxRight;
  img->b100Int64MinLeft = kB100Int64MinLeft;
  img->b100Int64MaxLeft = kB100Int64MaxLeft;
  img->signedMagLen = kSignedMagLen.data();
  img->magLen = kMagLen.data();
  img->identity = kIdentity.data();
  img->packedDigits = kPackedDigits.data();
  img->cleanChars = kCleanChars.data();
  img->zeros64 = kZeros64.data();
  img->zeros256 = kZeros256.data();
  img->blanks = kBlanks.data();
  img->atSigns = kAtSigns.data();
  // blanks2 shares the kBlanks array with blanks.
  img->blanks2 = kBlanks.data();
  img->zeroDigits = kZeroDigits.data();
}

}  // namespace mds::convert
