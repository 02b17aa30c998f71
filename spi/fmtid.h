// Id words: the 32-bit word that identifies every control block.
//
// An id word is type << 24 | subtype << 16 | length. An operation accepts a
// block only when its id word holds exactly the expected value, and an
// operation that ends a block's life sets the word to 0 before freeing the
// block, so a stale pointer is refused instead of used. The low 16 bits are
// a format constant: block sizes always come from sizeof.
#pragma once

#include <cstdint>
#include <cstring>

typedef uint32_t FMTID;

namespace spi {

constexpr FMTID MakeFmtid(uint8_t type, uint8_t subtype, uint16_t length) {
  return FMTID{type} << 24 | FMTID{subtype} << 16 | length;
}
constexpr uint8_t FmtidType(FMTID id) { return static_cast<uint8_t>(id >> 24); }
constexpr uint8_t FmtidSubtype(FMTID id) { return static_cast<uint8_t>(id >> 16); }
constexpr uint16_t FmtidLength(FMTID id) { return static_cast<uint16_t>(id); }

// True when `word` (the address of a block's id word; its first word for
// most blocks) is non-null and holds exactly `expected`.
inline bool IdWordIs(const void* word, FMTID expected) {
  if (word == nullptr) return false;
  FMTID v;
  std::memcpy(&v, word, sizeof v);
  return v == expected;
}

// Marks a block as ended; called before the block is freed.
inline void ClearIdWord(void* word) {
  const FMTID zero = 0;
  std::memcpy(word, &zero, sizeof zero);
}

}  // namespace spi
