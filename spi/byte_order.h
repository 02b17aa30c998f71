// Little- and big-endian put and get of fixed-width integers.
//
// Every record that leaves memory (files, keys, timestamps, external
// formats) is written and read through these helpers, one field at a time,
// never by copying a struct. The compiler turns each into a single move (and
// a byte swap for the big-endian forms) on this little-endian host.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace spi {

static_assert(std::endian::native == std::endian::little,
              "the byte-order marks of the shared blocks assume a little-endian host");

namespace detail {
template <typename T>
inline T load(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <typename T>
inline void store(void* p, T v) {
  std::memcpy(p, &v, sizeof v);
}
}  // namespace detail

// Little-endian: the host's own order.
inline void PutLE16(void* p, uint16_t v) { detail::store(p, v); }
inline void PutLE32(void* p, uint32_t v) { detail::store(p, v); }
inline void PutLE64(void* p, uint64_t v) { detail::store(p, v); }
inline uint16_t GetLE16(const void* p) { return detail::load<uint16_t>(p); }
inline uint32_t GetLE32(const void* p) { return detail::load<uint32_t>(p); }
inline uint64_t GetLE64(const void* p) { return detail::load<uint64_t>(p); }

// Big-endian: most significant byte first, so that byte order is value order.
inline void PutBE16(void* p, uint16_t v) { detail::store(p, __builtin_bswap16(v)); }
inline void PutBE32(void* p, uint32_t v) { detail::store(p, __builtin_bswap32(v)); }
inline void PutBE64(void* p, uint64_t v) { detail::store(p, __builtin_bswap64(v)); }
inline uint16_t GetBE16(const void* p) { return __builtin_bswap16(detail::load<uint16_t>(p)); }
inline uint32_t GetBE32(const void* p) { return __builtin_bswap32(detail::load<uint32_t>(p)); }
inline uint64_t GetBE64(const void* p) { return __builtin_bswap64(detail::load<uint64_t>(p)); }

}  // namespace spi
