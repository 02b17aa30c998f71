/*
 * Resolves the store bridge's row tables and parameter rows by token and keeps their pin counts.
 * StoreKind maps each block type to its token class, its id word and the function naming its busy
 * word, so Enter and Unpin share one template across both types. EnteredStoreBlock::Enter first
 * leaves whatever it held, then resolves and enters the new block. Pin raises the pin count and
 * the Unpin functions lower it, atomically and outside the busy word.
 */
#include "jnr/store_blocks.h"

#include <atomic>

#include "spi/feedback.h"

namespace jnr {
namespace {

jmr::BusyWords RowTableWord(void* block) { return {&static_cast<JMR_RTBL_DSC*>(block)->busy}; }
jmr::BusyWords ParameterRowWord(void* block) {
  return {&static_cast<JMR_RPRM_DSC*>(block)->busy};
}

// Per-type constants chosen at compile time; only the two specializations below exist.
template <typename Block>
struct StoreKind;
template <>
struct StoreKind<JMR_RTBL_DSC> {
  static constexpr int32_t kClass = SPI_TOKCLS_RTBL;
  static constexpr FMTID kIdWord = JMR_RTBL_DSC_FMTID;
  static constexpr auto kWords = &RowTableWord;
};
template <>
struct StoreKind<JMR_RPRM_DSC> {
  static constexpr int32_t kClass = SPI_TOKCLS_RPRM;
  static constexpr FMTID kIdWord = JMR_RPRM_DSC_FMTID;
  static constexpr auto kWords = &ParameterRowWord;
};

// Any positive delta adds exactly one; zero or negative subtracts one, so the size of delta does
// not matter.
void Add(uint32_t& pins, int32_t delta) {
  std::atomic_ref<uint32_t> word(pins);
  if (delta > 0) {
    word.fetch_add(1, std::memory_order_acq_rel);
    return;
  }
  // Never below 0: a count the store bridge reset stays at 0.
  uint32_t seen = word.load(std::memory_order_acquire);
  // compare_exchange_weak reloads seen on failure, so the loop retries with the latest value and
  // stops once it reads 0.
  while (seen > 0 && !word.compare_exchange_weak(seen, seen - 1, std::memory_order_acq_rel)) {
  }
}

template <typename Block>
void Unpin(MDS_SPI_DSC* dsc, SPI_TOKEN token) {
  if (dsc == nullptr || token == 0) return;
  // Resolves with no busy-word function and an empty word set, so the pin drops without entering
  // the block. A token that no longer resolves leaves nothing to lower.
  MDS_FEEDBACK fb = spi::PrivateFeedback();
  void* block = nullptr;
  jmr::BusyWords none;
  if (jmr::EnterByToken(dsc, token, StoreKind<Block>::kClass, StoreKind<Block>::kIdWord, nullptr,
                        &block, &fb, &none) == jmr::Entry::kEntered) {
    Add(static_cast<Block*>(block)->pins, -1);
  }
}

}  // namespace

template <typename Block>
Resolved EnteredStoreBlock<Block>::Enter(MDS_SPI_DSC* dsc, SPI_TOKEN token, MDS_FEEDBACK* fb) {
  // Leaving the old words first lets one object be reused for another token; block_ stays null
  // unless this entry succeeds.
  jmr::Leave(words_);
  words_ = {};
  block_ = nullptr;
  void* found = nullptr;
  const Resolved r = ResolvedOf(jmr::EnterByToken(dsc, token, StoreKind<Block>::kClass,
                                                  StoreKind<Block>::kIdWord,
                                                  StoreKind<Block>::kWords, &found, fb, &words_),
                                fb);
  if (r == Resolved::kEntered) block_ = static_cast<Block*>(found);
  return r;
}

// The template's body lives in this file, so both block types are instantiated here for their
// callers.
template class EnteredStoreBlock<JMR_RTBL_DSC>;
template class EnteredStoreBlock<JMR_RPRM_DSC>;

void Pin(JMR_RTBL_DSC* rt) { Add(rt->pins, 1); }
void Pin(JMR_RPRM_DSC* prm) { Add(prm->pins, 1); }
void UnpinRowTable(MDS_SPI_DSC* dsc, SPI_TOKEN token) { Unpin<JMR_RTBL_DSC>(dsc, token); }
void UnpinParameterRow(MDS_SPI_DSC* dsc, SPI_TOKEN token) { Unpin<JMR_RPRM_DSC>(dsc, token); }

}  // namespace jnr
