#include "spi/sha256.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <utility>

#include "spi/byte_order.h"

namespace spi {
namespace {

constexpr std::array<uint32_t, 64> kRound = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr std::array<uint32_t, 8> kInitial = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                              0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// Round I with the working variables a..h held in v rotated by I, so that no
// round moves a variable: a is v[-I mod 8], h is v[7-I mod 8]. The message
// schedule is a 16-word ring filled from the block in rounds 0 to 15.
template <std::size_t I>
inline void Round(uint32_t (&v)[8], uint32_t (&w)[16], const uint8_t* block) {
  constexpr std::size_t a = (64 - I) % 8, b = (65 - I) % 8, c = (66 - I) % 8, d = (67 - I) % 8;
  constexpr std::size_t e = (68 - I) % 8, f = (69 - I) % 8, g = (70 - I) % 8, h = (71 - I) % 8;
  if constexpr (I < 16) {
    w[I] = GetBE32(block + 4 * I);
  } else {
    const uint32_t w2 = w[(I - 2) % 16], w15 = w[(I - 15) % 16];
    const uint32_t s0 = std::rotr(w15, 7) ^ std::rotr(w15, 18) ^ (w15 >> 3);
    const uint32_t s1 = std::rotr(w2, 17) ^ std::rotr(w2, 19) ^ (w2 >> 10);
    w[I % 16] += s0 + w[(I - 7) % 16] + s1;
  }
  const uint32_t sum1 = std::rotr(v[e], 6) ^ std::rotr(v[e], 11) ^ std::rotr(v[e], 25);
  const uint32_t choose = v[g] ^ (v[e] & (v[f] ^ v[g]));
  const uint32_t t1 = v[h] + sum1 + choose + kRound[I] + w[I % 16];
  const uint32_t sum0 = std::rotr(v[a], 2) ^ std::rotr(v[a], 13) ^ std::rotr(v[a], 22);
  const uint32_t majority = (v[a] & v[b]) | (v[c] & (v[a] | v[b]));
  v[d] += t1;
  v[h] = t1 + sum0 + majority;
}

// One 64-byte block, straight from wherever it lies (no alignment needed).
// The 64 rounds are expanded at compile time: no loop, no index arithmetic.
void Compress(uint32_t (&state)[8], const uint8_t* block) {
  uint32_t v[8];
  uint32_t w[16];
  std::memcpy(v, state, sizeof v);
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (Round<I>(v, w, block), ...);
  }(std::make_index_sequence<64>{});
  for (int i = 0; i < 8; ++i) state[i] += v[i];
}

class Sha256 {
 public:
  Sha256() { std::memcpy(state_, kInitial.data(), sizeof state_); }

  // Tops up a partial block first, then compresses whole blocks directly
  // from the caller's data and keeps the remainder.
  void Update(const uint8_t* p, std::size_t n) {
    const std::size_t used = count_ % 64;
    count_ += n;
    if (used != 0) {
      const std::size_t take = std::min(n, 64 - used);
      std::memcpy(buffer_ + used, p, take);
      p += take;
      n -= take;
      if (used + take < 64) return;
      Compress(state_, buffer_);
    }
    for (; n >= 64; p += 64, n -= 64) Compress(state_, p);
    if (n != 0) std::memcpy(buffer_, p, n);
  }

  // 0x80, zeros up to 56 bytes in the last block, the bit length big-endian.
  void Final(uint8_t* digest) {
    const uint64_t bits = count_ * 8;
    std::size_t used = count_ % 64;
    buffer_[used++] = 0x80;
    if (used > 56) {
      std::memset(buffer_ + used, 0, 64 - used);
      Compress(state_, buffer_);
      used = 0;
    }
    std::memset(buffer_ + used, 0, 56 - used);
    PutBE64(buffer_ + 56, bits);
    Compress(state_, buffer_);
    for (int i = 0; i < 8; ++i) PutBE32(digest + 4 * i, state_[i]);
  }

 private:
  uint32_t state_[8];
  uint64_t count_ = 0;  // bytes hashed so far
  uint8_t buffer_[64];
};

}  // namespace
}  // namespace spi

extern "C" void Spi_Sha256Calc(uint32_t length, uint8_t* digest, const void* data) {
  if (digest == nullptr) return;
  spi::Sha256 sha;
  if (data != nullptr) sha.Update(static_cast<const uint8_t*>(data), length);
  sha.Final(digest);
}
