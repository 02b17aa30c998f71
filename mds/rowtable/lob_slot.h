// The LOB slot of a row image: the 4 bytes of a LOB column's value. They
// hold a token of the process-wide token pool, class SPI_TOKCLS_MLOB, whose
// element's user word is the address of the column's current LOB list
// handle: a row image never carries an address, and a slot that a caller
// overwrote, or whose list is gone, resolves to nothing instead of to
// freed memory.
//
// The one way to write and read the slot, for the store, both Java bridges
// and every driver back end: the functions work through the caller's own
// services vector (token slots 2 to 4), so they serve every library. The
// LOB lists acquire a handle's token when they make the handle and release
// it before they free it; whoever chooses a column's current list writes
// that list's token into the slot.
#pragma once

#include <cstdint>
#include <cstring>

#include "spi/feedback.h"
#include "spi/fmtid.h"
#include "spi/mds_feedback.h"
#include "spi/return_codes.h"
#include "spi/row_table.h"
#include "spi/spi_vector.h"
#include "spi/token.h"

extern "C" {

struct MDS_STBL_LOBL;

// The id word every LOB list handle begins with.
constexpr FMTID MDS_STBL_LOBL_FMTID = 0x02050108;

}  // extern "C"

namespace mds::rowtable {

constexpr std::size_t kLobSlotBytes = MDS_LOB_SLOT_LEN;
static_assert(kLobSlotBytes == sizeof(SPI_TOKEN));

// The token in the slot at `slot` (machine order; 0 for an empty slot).
inline SPI_TOKEN LobSlotToken(const uint8_t* slot) {
  SPI_TOKEN token;
  std::memcpy(&token, slot, sizeof token);
  return token;
}

// Writes `token` into the slot at `slot`; 0 empties it.
inline void PutLobSlot(uint8_t* slot, SPI_TOKEN token) { std::memcpy(slot, &token, sizeof token); }

// A new token for `handle` into *token: 0, or the token service's code
// (its detail in MdsWrn) with *token 0.
inline int32_t AcquireLobToken(MDS_SPI_DSC* dsc, MDS_STBL_LOBL* handle, SPI_TOKEN* token,
                               MDS_FEEDBACK* fb) {
  SPI_TOK_ELE* element = nullptr;
  *token = 0;
  const int32_t rc = dsc->Slots.Spi_Tok_Acquire(dsc, token, SPI_TOKCLS_MLOB, &element, fb);
  if (rc != MDS_RET_OK) return rc;
  element->User = reinterpret_cast<uintptr_t>(handle);
  return MDS_RET_OK;
}

// Ends `handle`'s token; called before the handle is freed.
inline int32_t ReleaseLobToken(MDS_SPI_DSC* dsc, MDS_STBL_LOBL* handle, SPI_TOKEN token,
                               MDS_FEEDBACK* fb) {
  SPI_TOK_ELE* element = nullptr;
  int32_t rc = dsc->Slots.Spi_Tok_Resolve(dsc, token, SPI_TOKCLS_MLOB, &element, fb, 0);
  if (rc != MDS_RET_OK) return rc;
  if (element->User != reinterpret_cast<uintptr_t>(handle)) {
    return spi::StoreCodeIfAny(fb, MDS_RET_SPITOKIVL);
  }
  return dsc->Slots.Spi_Tok_Release(dsc, token, SPI_TOKCLS_MLOB, element, fb);
}

// The LOB list handle the slot at `slot` names, into *handle: 0 (null for
// an empty slot); the token service's code for a token that is not live;
// 12 (MDS_RET_IVL_HDL) for a live token of the class whose block is no
// LOB list handle (the Java bridge's LOB channels share the class). The
// record gets the code and a detail, no message lines, as the token
// services leave them.
inline int32_t GetLobSlot(MDS_SPI_DSC* dsc, const uint8_t* slot, MDS_STBL_LOBL** handle,
                          MDS_FEEDBACK* fb) {
  *handle = nullptr;
  const SPI_TOKEN token = LobSlotToken(slot);
  if (token == 0) return spi::StoreCodeIfAny(fb, MDS_RET_OK);
  SPI_TOK_ELE* element = nullptr;
  const int32_t rc = dsc->Slots.Spi_Tok_Resolve(dsc, token, SPI_TOKCLS_MLOB, &element, fb, 0);
  if (rc != MDS_RET_OK) return rc;
  auto* block = reinterpret_cast<MDS_STBL_LOBL*>(element->User);
  if (!spi::IdWordIs(block, MDS_STBL_LOBL_FMTID)) return spi::StoreCodeIfAny(fb, MDS_RET_IVL_HDL);
  *handle = block;
  return spi::StoreCodeIfAny(fb, MDS_RET_OK);
}

}  // namespace mds::rowtable
