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
  // A closing mark stays: the block is on its way out; so does an end's
  // mark: it waits for this native to leave.
  Word(word).fetch_and(JMR_BUSY_CLOSING | JMR_BUSY_ENDING, std::memory_order_release);
}

bool TryEnterShared(uint32_t* word) {
  if (word == nullptr) return true;
  std::atomic_ref<uint32_t> w = Word(word);
  uint32_t seen = w.load(std::memory_order_relaxed);
  do {
    if ((seen & (JMR_BUSY_HELD | JMR_BUSY_CLOSING | JMR_BUSY_ENDING)) != 0) return false;
  } while (!w.compare_exchange_weak(seen, seen + JMR_BUSY_SHARED, std::memory_order_acquire,
                                    std::memory_order_relaxed));
  return true;
}

void LeaveShared(uint32_t* word) {
  if (word == nullptr) return;
  Word(word).fetch_sub(JMR_BUSY_SHARED, std::memory_order_release);
}

namespace {

// The natives inside a word, alone or shared.
constexpr uint32_t kInside = ~(JMR_BUSY_CLOSING | JMR_BUSY_ENDING);

uint32_t Load(const uint32_t* word) {
  return word == nullptr ? 0 : Word(const_cast<uint32_t*>(word)).load(std::memory_order_acquire);
}

void Mark(uint32_t* word) {
  if (word != nullptr) Word(word).fetch_or(JMR_BUSY_ENDING, std::memory_order_acq_rel);
}

void Unmark(uint32_t* word) {
  if (word != nullptr) Word(word).fetch_and(~JMR_BUSY_ENDING, std::memory_order_acq_rel);
}

// Under the gate, a word its end marked and nobody is inside: the mark
// keeps every native out and the gate every release, so nothing comes
// between; the end holds it alone, as any native would.
void TakeMarked(uint32_t* word) {
  if (word != nullptr) Word(word).store(JMR_BUSY_HELD, std::memory_order_release);
}

// The resolve under the gate: the token's block, when it is live and of
// the id word's kind.
Entry Resolve(MDS_SPI_DSC* dsc, SPI_TOKEN token, int32_t tokClass, FMTID idWord, void** block,
              MDS_FEEDBACK* fb) {
  SPI_TOK_ELE* element = nullptr;
  if (dsc->Slots.Spi_Tok_Resolve(dsc, token, tokClass, &element, fb, 0) != MDS_RET_OK) {
    return Entry::kBadToken;
  }
  void* found = reinterpret_cast<void*>(element->User);
  if (found == nullptr) return Entry::kNoBlock;
  if (!spi::IdWordIs(found, idWord)) return Entry::kForeign;
  *block = found;
  return Entry::kEntered;
}

// Enters both words alone, or neither.
bool TryEnterBoth(const BusyWords& w) {
  if (!(w.shared ? TryEnterShared(w.first) : TryEnter(w.first))) return false;
  if (TryEnter(w.second)) return true;
  Leave(BusyWords{w.first, nullptr, w.shared});
  return false;
}

}  // namespace

void Leave(const BusyWords& words) {
  Leave(words.second);
  if (words.shared) {
    LeaveShared(words.first);
  } else {
    Leave(words.first);
  }
}

void CloseWord(uint32_t* word) {
  if (word == nullptr) return;
  // Under the gate, as a release closes: an end that is about to take a
  // word it marked sees the close.
  std::lock_guard gate(Gate());
  Word(word).fetch_or(JMR_BUSY_CLOSING, std::memory_order_acq_rel);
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
  const Entry resolved = Resolve(dsc, token, tokClass, idWord, block, fb);
  if (resolved != Entry::kEntered || words == nullptr) return resolved;
  const BusyWords w = words(*block);
  if (!TryEnterBoth(w)) return Entry::kBusy;
  *entered = w;
  return Entry::kEntered;
}

Entry EnterToEndByToken(MDS_SPI_DSC* dsc, SPI_TOKEN token, int32_t tokClass, FMTID idWord,
                        BusyWords (*words)(void* block), void** block, MDS_FEEDBACK* fb,
                        BusyWords* entered, int64_t limitMs) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limitMs);
  // Ends are rare and the natives they wait for are short: a plain poll.
  const auto pause = [] { std::this_thread::sleep_for(std::chrono::microseconds(100)); };
  for (;; pause()) {
    *block = nullptr;
    *entered = {};
    void* found = nullptr;
    BusyWords w;
    {
      std::lock_guard gate(Gate());
      const Entry resolved = Resolve(dsc, token, tokClass, idWord, &found, fb);
      if (resolved != Entry::kEntered) return resolved;
      *block = found;
      if (words == nullptr) return resolved;
      w = words(found);
      w.shared = false;  // an end holds its block alone
      if (TryEnterBoth(w)) {
        *entered = w;
        return Entry::kEntered;
      }
      *block = nullptr;
      if (((Load(w.first) | Load(w.second)) & (JMR_BUSY_CLOSING | JMR_BUSY_ENDING)) != 0) {
        // Another end is under way: its outcome decides, seen afresh.
        if (Clock::now() >= deadline) return Entry::kBusy;
        continue;
      }
      Mark(w.first);
      Mark(w.second);
    }
    // Marked, the block stays: a release of it waits for the mark as for
    // a native inside.
    for (;; pause()) {
      std::lock_guard gate(Gate());
      const uint32_t first = Load(w.first);
      const uint32_t second = Load(w.second);
      const bool closing = ((first | second) & JMR_BUSY_CLOSING) != 0;
      if (!closing && ((first | second) & kInside) == 0) {
        TakeMarked(w.first);
        TakeMarked(w.second);
        *block = found;
        *entered = w;
        return Entry::kEntered;
      }
      if (closing || Clock::now() >= deadline) {
        Unmark(w.second);
        Unmark(w.first);
        if (!closing) return Entry::kBusy;
        break;  // a release came first: the token is seen afresh
      }
    }
  }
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
  if (busy == nullptr) return rc;
  // The native inside finishes its store call first, and an end waiting
  // to enter sees the closing mark and lets go; releases are rare and a
  // native is short, so a plain poll does.
  const uint32_t waitFor = held ? JMR_BUSY_ENDING : ~JMR_BUSY_CLOSING;
  while ((Load(busy) & waitFor) != 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
  return rc;
}

}  // namespace jmr
