#include "spi/crc32.h"

#include <array>
#include <cstddef>

#include "spi/byte_order.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace spi {
namespace {

// Slicing tables: kTables[0] is the classic byte table of the reflected
// polynomial; kTables[k][b] is the CRC of byte b followed by k zero bytes,
// so eight table lookups retire eight input bytes at once.
using CrcTables = std::array<std::array<uint32_t, 256>, 8>;

constexpr CrcTables MakeTables() {
  CrcTables t{};
  for (uint32_t b = 0; b < 256; ++b) {
    uint32_t c = b;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    t[0][b] = c;
  }
  for (std::size_t k = 1; k < t.size(); ++k)
    for (uint32_t b = 0; b < 256; ++b) t[k][b] = (t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 0xFF];
  return t;
}

constexpr CrcTables kTables = MakeTables();
static_assert(kTables[0][1] == 0x77073096u && kTables[0][255] == 0x2D02EF8Du);

uint32_t UpdateTables(uint32_t crc, const uint8_t* p, std::size_t n) {
  const auto& t = kTables;
  for (; n >= 8; p += 8, n -= 8) {
    const uint32_t lo = GetLE32(p) ^ crc;
    const uint32_t hi = GetLE32(p + 4);
    crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
          t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
  }
  for (; n > 0; ++p, --n) crc = (crc >> 8) ^ t[0][(crc ^ *p) & 0xFF];
  return crc;
}

#if defined(__x86_64__)

// Below this the folding set-up costs more than the tables.
constexpr std::size_t kFoldMin = 64;

// Carry-less multiplication folding. The CRC is linear, so the running CRC
// XOR-ed into the first four bytes turns the task into the remainder of the
// data alone; four 128-bit lanes are folded forward 512 bits at a time by
// multiplying with x^(512+64) and x^512 mod P (reflected), then folded into
// one lane (x^(128+64), x^128), whose 16 bytes the tables finish. The
// constants are those of the reflected polynomial 0x04C11DB7.
__attribute__((target("pclmul,sse2"))) inline __m128i Fold(__m128i x, __m128i k, __m128i next) {
  const __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
  const __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

__attribute__((target("pclmul,sse2"))) uint32_t UpdateFolding(uint32_t crc, const uint8_t* p,
                                                              std::size_t n) {
  auto load = [](const uint8_t* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); };
  __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x1 = load(p + 16);
  __m128i x2 = load(p + 32);
  __m128i x3 = load(p + 48);
  p += 64;
  n -= 64;

  const __m128i by4 = _mm_set_epi64x(0x1C6E41596, 0x154442BD4);
  for (; n >= 64; p += 64, n -= 64) {
    x0 = Fold(x0, by4, load(p));
    x1 = Fold(x1, by4, load(p + 16));
    x2 = Fold(x2, by4, load(p + 32));
    x3 = Fold(x3, by4, load(p + 48));
  }

  const __m128i by1 = _mm_set_epi64x(0x0CCAA009E, 0x1751997D0);
  x1 = Fold(x0, by1, x1);
  x2 = Fold(x1, by1, x2);
  x3 = Fold(x2, by1, x3);
  for (; n >= 16; p += 16, n -= 16) x3 = Fold(x3, by1, load(p));

  alignas(16) uint8_t lane[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(lane), x3);
  return UpdateTables(UpdateTables(0, lane, sizeof lane), p, n);
}

const bool kHasFolding = [] {
  __builtin_cpu_init();  // may run before the run time's own constructors
  return __builtin_cpu_supports("pclmul");
}();

#endif  // __x86_64__

}  // namespace

uint32_t Crc32UpdateTables(uint32_t crc, std::span<const uint8_t> bytes) {
  return UpdateTables(crc, bytes.data(), bytes.size());
}

uint32_t Crc32Update(uint32_t crc, std::span<const uint8_t> bytes) {
#if defined(__x86_64__)
  if (bytes.size() >= kFoldMin && kHasFolding)
    return UpdateFolding(crc, bytes.data(), bytes.size());
#endif
  return UpdateTables(crc, bytes.data(), bytes.size());
}

}  // namespace spi

extern "C" uint32_t Spi_Crc32Calc(int32_t length, uint32_t* crc, const void* data) {
  uint32_t value = 0;
  if (length > 0 && data != nullptr)
    value =
        spi::Crc32Update(0, {static_cast<const uint8_t*>(data), static_cast<std::size_t>(length)});
  if (crc != nullptr) *crc = value;
  return value;
}
