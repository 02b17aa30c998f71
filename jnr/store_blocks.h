// The store bridge's row tables and parameter rows as the driver bridge
// uses them.
//
// A driver query or statement keeps its row table's token, a procedure
// its parameter row's, never the block: each use resolves the token,
// checks the block's id word and enters the block's own busy word (the
// store bridge's), so the store bridge's natives stay out while the driver
// fills or reads the row, and a released block is refused, not read.
//
// While a driver descriptor holds a row table or parameter row, the
// bridge counts it in the block's pin count, and the store bridge refuses
// to release a pinned block. Pins change atomically, without the busy
// word, so a cascade may lower them while another thread reads the row.
// Any thread.
#pragma once

#include <cstdint>

#include "jmr/shared/block_gate.h"
#include "jnr/block_resolve.h"

namespace jnr {

// A store block entered for one native; left when it goes out of scope.
template <typename Block>
class EnteredStoreBlock {
 public:
  EnteredStoreBlock() = default;
  EnteredStoreBlock(const EnteredStoreBlock&) = delete;
  EnteredStoreBlock& operator=(const EnteredStoreBlock&) = delete;
  ~EnteredStoreBlock() { jmr::Leave(words_); }

  Block* get() const { return block_; }
  Block* operator->() const { return block_; }

  // Resolves `token` and enters the block's busy word: kEntered, or why
  // not (the token service's detail in `fb`).
  Resolved Enter(MDS_SPI_DSC* dsc, SPI_TOKEN token, MDS_FEEDBACK* fb);

 private:
  Block* block_ = nullptr;
  jmr::BusyWords words_;
};

using EnteredRowTable = EnteredStoreBlock<JMR_RTBL_DSC>;
using EnteredParameterRow = EnteredStoreBlock<JMR_RPRM_DSC>;

// One driver descriptor more or fewer on the block.
void Pin(JMR_RTBL_DSC* rt);
void Pin(JMR_RPRM_DSC* prm);
// Lowers the pin of the block behind `token` when it still resolves (a
// block the store bridge's unload ended is gone with its pins).
void UnpinRowTable(MDS_SPI_DSC* dsc, SPI_TOKEN token);
void UnpinParameterRow(MDS_SPI_DSC* dsc, SPI_TOKEN token);

}  // namespace jnr
