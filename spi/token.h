// SPI_TOKEN: the opaque 32-bit handle that Java and the other libraries hold
// in place of a native block's address, and the token element that maps it
// back.
//
// Shared layout: the Java bridges acquire, resolve and release tokens
// through slots 2 to 4 of their services vector, store their block's address
// into the element's user word after acquiring, and read it from there after
// resolving. One process-wide pool serves every library, so a token made by
// one bridge resolves in another.
#pragma once

#include <cstddef>
#include <cstdint>

#include "spi/spi_vector.h"

extern "C" {

// Token classes, each a pool of its own.
enum SPI_TOK_CLASS : int32_t {
  SPI_TOKCLS_MINS = 1,   // managed-store instance
  SPI_TOKCLS_MSES = 2,   // managed-store session
  SPI_TOKCLS_MQRY = 3,   // managed-store query
  SPI_TOKCLS_MSTM = 4,   // managed-store statement
  SPI_TOKCLS_RTBL = 5,   // row table
  SPI_TOKCLS_MLOB = 6,   // LOB channel of a row table
  SPI_TOKCLS_RPRM = 7,   // parameter row
  SPI_TOKCLS_NATT = 8,   // driver attachment
  SPI_TOKCLS_NCON = 9,   // driver connection
  SPI_TOKCLS_NCMD = 10,  // driver command
  SPI_TOKCLS_NPRC = 11,  // driver procedure
  SPI_TOKCLS_NQRY = 12,  // driver query
  SPI_TOKCLS_NSTM = 13,  // driver statement
};

// One token's element. The pool owns every field but `User`.
struct SPI_TOK_ELE {
  uint8_t EleId;   // index in its segment, 0 to 30
  uint8_t SeqNo;   // advanced by every release
  uint8_t InUse;   // SPI_TOK_FREE or SPI_TOK_INUSE
  uint8_t Spare;
  uintptr_t User;  // the owner's block address; 0 after acquire and release
};

constexpr uint8_t SPI_TOK_FREE = 0;
constexpr uint8_t SPI_TOK_INUSE = 127;

}  // extern "C"

static_assert(offsetof(SPI_TOK_ELE, User) == sizeof(uintptr_t), "natural 64-bit layout");

namespace spi {

constexpr int32_t kTokClassMin = SPI_TOKCLS_MINS;
constexpr int32_t kTokClassMax = SPI_TOKCLS_NSTM;

// Bits 0-7 class, 8-11 segment, 12-15 region, 16-23 sequence, 24-31 element.
constexpr SPI_TOKEN MakeToken(uint8_t element, uint8_t sequence, uint8_t region, uint8_t segment,
                              uint8_t tokClass) {
  return SPI_TOKEN{element} << 24 | SPI_TOKEN{sequence} << 16 | SPI_TOKEN(region & 0xF) << 12 |
         SPI_TOKEN(segment & 0xF) << 8 | tokClass;
}
constexpr uint8_t TokenClass(SPI_TOKEN t) { return static_cast<uint8_t>(t); }
constexpr uint8_t TokenSegment(SPI_TOKEN t) { return (t >> 8) & 0xF; }
constexpr uint8_t TokenRegion(SPI_TOKEN t) { return (t >> 12) & 0xF; }
constexpr uint8_t TokenSequence(SPI_TOKEN t) { return static_cast<uint8_t>(t >> 16); }
constexpr uint8_t TokenElement(SPI_TOKEN t) { return static_cast<uint8_t>(t >> 24); }

}  // namespace spi
