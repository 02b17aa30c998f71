// The token pool: hands out tokens per class, maps them back to their
// elements, and refuses every token that was released or never made.
//
// Three levels under each class record: up to 16 regions of up to 8
// segments of 31 elements, so a class holds at most 3968 live tokens.
// Region 0 with its segment 0 of every class is part of the pool; the rest
// comes from the C heap when needed and stays until the pool ends (the
// process-wide pool never ends). One mutex guards every change to the pool,
// so any thread may call any operation; a resolve of a live token reads
// without it (every Java call into a bridge resolves one). The element's
// user word is its owner's to write after acquiring.
//
// The three extern "C" operations are slots 2 to 4 of the services vector.
// They ignore the vector, neither check nor clear the feedback record, store
// their code in RCode and, on failure, a detail in MdsWrn; the caller builds
// the message lines when it reports the failure.
#pragma once

#include <cstdint>
#include <mutex>
#include <type_traits>

#include "spi/mds_feedback.h"
#include "spi/spi_vector.h"
#include "spi/token.h"

extern "C" {

constexpr uint16_t SPI_TOK_ELEMENTS = 31;  // per segment
constexpr uint16_t SPI_TOK_SEGMENTS = 8;   // per region
constexpr uint16_t SPI_TOK_REGIONS = 16;   // per class
constexpr int32_t SPI_TOK_CLASS_MAX_LIVE = SPI_TOK_REGIONS * SPI_TOK_SEGMENTS * SPI_TOK_ELEMENTS;

struct SPI_TOK_SEG {
  uint16_t SegId;     // index in its region
  uint16_t Capacity;  // 31
  uint16_t Count;     // 31
  uint16_t InUse;     // elements in use
  SPI_TOK_ELE Ele[SPI_TOK_ELEMENTS];
};

struct SPI_TOK_RGN {
  uint16_t RgnId;     // index in its class
  uint16_t SegCount;  // segments made
  uint16_t MaxSegs;   // 8
  SPI_TOK_SEG* pSeg[SPI_TOK_SEGMENTS];
};

// One class record per token class.
struct SPI_TOK_CLSREC {
  uint16_t ClassNo;   // 1 to 13
  uint16_t RgnCount;  // regions made
  uint16_t MaxRgns;   // 16
  SPI_TOK_RGN* pRgn[SPI_TOK_REGIONS];
};

// Slot 2: a new token of `tokClass` and its element (user word 0).
int32_t Spi_Tok_Acquire(MDS_SPI_DSC* dsc, SPI_TOKEN* token, int32_t tokClass,
                        SPI_TOK_ELE** element, MDS_FEEDBACK* fb);
// Slot 3: ends `token`; `element` must be the one it resolves to.
int32_t Spi_Tok_Release(MDS_SPI_DSC* dsc, SPI_TOKEN token, int32_t tokClass, SPI_TOK_ELE* element,
                        MDS_FEEDBACK* fb);
// Slot 4: the element of a live token of class `tokClass`.
int32_t Spi_Tok_Resolve(MDS_SPI_DSC* dsc, SPI_TOKEN token, int32_t tokClass,
                        SPI_TOK_ELE** element, MDS_FEEDBACK* fb, uint32_t ignored);

}  // extern "C"

static_assert(std::is_same_v<decltype(&Spi_Tok_Acquire), PFN_Spi_Tok_Acquire>);
static_assert(std::is_same_v<decltype(&Spi_Tok_Release), PFN_Spi_Tok_Release>);
static_assert(std::is_same_v<decltype(&Spi_Tok_Resolve), PFN_Spi_Tok_Resolve>);

namespace spi {

// A pool of its own; the extern "C" operations use ProcessTokenPool().
// `fb` may be null when the caller wants the code only.
class TokenPool {
 public:
  TokenPool();
  ~TokenPool();
  TokenPool(const TokenPool&) = delete;
  TokenPool& operator=(const TokenPool&) = delete;

  int32_t Acquire(SPI_TOKEN* token, int32_t tokClass, SPI_TOK_ELE** element, MDS_FEEDBACK* fb);
  int32_t Release(SPI_TOKEN token, int32_t tokClass, SPI_TOK_ELE* element, MDS_FEEDBACK* fb);
  int32_t Resolve(SPI_TOKEN token, int32_t tokClass, SPI_TOK_ELE** element, MDS_FEEDBACK* fb);
  // Live tokens of `tokClass`; -1 for a class outside 1 to 13. For tests
  // that show a caller released every token it made.
  int32_t InUse(int32_t tokClass);

 private:
  // The element of a live token, read without the mutex; null for anything
  // else (the locked resolve then answers with its refusal).
  SPI_TOK_ELE* FindLive(SPI_TOKEN token, int32_t tokClass);
  int32_t ResolveLocked(SPI_TOKEN token, int32_t tokClass, SPI_TOK_SEG** segment,
                        SPI_TOK_ELE** element, MDS_FEEDBACK* fb);
  int32_t FindRoomLocked(int32_t tokClass, SPI_TOK_RGN** region, SPI_TOK_SEG** segment,
                         MDS_FEEDBACK* fb);

  std::mutex mutex_;
  // Changed under mutex_: the class records and all below them. The region
  // and segment pointers and the elements' SeqNo and InUse are also read
  // without it, through atomic references.
  SPI_TOK_CLSREC classes_[kTokClassMax];
  SPI_TOK_RGN firstRegions_[kTokClassMax];
  SPI_TOK_SEG firstSegments_[kTokClassMax];
};

// The pool that every library of the process shares.
TokenPool& ProcessTokenPool();

}  // namespace spi
