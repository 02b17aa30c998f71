#include "jmr/shared/block_gate.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "spi/feedback.h"
#include "spi/fmtid.h"
#include "spi/return_codes.h"

namespace jmr {
namespace {

std::mutex& Gate() {
  static std::mutex gate;
  return gate;
}

std::atomic_ref<uint32_t> Word(uint32_t* word) { return std::atomic_ref<uint32_t>(*word); }

}  // namespace

bool TryEnter(uint32_t* word) {
  if (word == nullptr) return true;
  uint32_t idle = JMR_BUSY_IDLE;
  return Word(word).compare_exchange_strong(idle, JMR_BUSY_HELD, std::memory_order_acquire,
                                            std::memory_order_relaxed);
}

void Leave(uint32_t* word) {
  if (word == nullptr) return;
  // A closing mark stays: the block is on its way out.
  Word(word).fetch_and(JMR_BUSY_CLOSING, std::memory_order_release);
}

bool TryEnterShared(uint32_t* word) {
  if (word == nullptr) return true;
  std::atomic_ref<uint32_t> w = Word(word);
  uint32_t seen = w.load(std::memory_order_relaxed);
  do {
    if ((seen & (JMR_BUSY_HELD | JMR_BUSY_CLOSING)) != 0) return false;
  } while (!w.compare_exchange_weak(seen, seen + JMR_BUSY_SHARED, std::memory_order_acquire,
                                    std::memory_order_relaxed));
  return true;
}

void LeaveShared(uint32_t* word) {
  if (word == nullptr) return;
  Word(word).fetch_sub(JMR_BUSY_SHARED, std::memory_order_release);
}

void Leave(const BusyWords& words) {
  Leave(words.second);
  if (words.shared) {
    LeaveShared(words.first);
  } else {
    Leave(words.first);
  }
}

bool IsHeld(const uint32_t* word) {
  return word != nullptr &&
         (std::atomic_ref<uint32_t>(*const_cast<uint32_t*>(word)).load(std::memory_order_acquire) &
          ~JMR_BUSY_CLOSING) != 0;
}

Entry EnterByToken(MDS_SPI_DSC* dsc, SPI_TOKEN token, int32_t tokClass, FMTID idWord,
                   BusyWords (*words)(void* block), void** block, MDS_FEEDBACK* fb,
                   BusyWords* entered) {
  *block = nullptr;
  *entered = {};
  std::lock_guard gate(Gate());
  SPI_TOK_ELE* element = nullptr;
  if (dsc->Slots.Spi_Tok_Resolve(dsc, token, tokClass, &element, fb, 0) != MDS_RET_OK) {
    return Entry::kBadToken;
  }
  void* found = reinterpret_cast<void*>(element->User);
  if (found == nullptr) return Entry::kNoBlock;
  if (!spi::IdWordIs(found, idWord)) return Entry::kForeign;
  *block = found;
  if (words == nullptr) return Entry::kEntered;
  const BusyWords w = words(found);
  if (!(w.shared ? TryEnterShared(w.first) : TryEnter(w.first))) return Entry::kBusy;
  if (!TryEnter(w.second)) {
    Leave(BusyWords{w.first, nullptr, w.shared});
    return Entry::kBusy;
  }
  *entered = w;
  return Entry::kEntered;
}

int32_t CloseBlock(MDS_SPI_DSC* dsc, void* block, SPI_TOKEN token, int32_t tokClass,
                   uint32_t* busy, bool held, MDS_FEEDBACK* fb) {
  int32_t rc = MDS_RET_OK;
  {
    std::lock_guard gate(Gate());
    if (token != 0) {
      SPI_TOK_ELE* element = nullptr;
      rc = dsc->Slots.Spi_Tok_Resolve(dsc, token, tokClass, &element, fb, 0);
      if (rc == MDS_RET_OK) {
        rc = element->User == reinterpret_cast<uintptr_t>(block)
                 ? dsc->Slots.Spi_Tok_Release(dsc, token, tokClass, element, fb)
                 : spi::StoreCodeIfAny(fb, MDS_RET_SPITOKIVL);
      }
    }
    if (busy != nullptr) Word(busy).fetch_or(JMR_BUSY_CLOSING, std::memory_order_acq_rel);
  }
  if (busy == nullptr || held) return rc;
  // The native inside finishes its store call first; releases are rare and
  // a native is short, so a plain poll does.
  while (IsHeld(busy)) std::this_thread::sleep_for(std::chrono::microseconds(100));
  return rc;
}

}  // namespace jmr
