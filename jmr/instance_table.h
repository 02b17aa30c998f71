// JMR_INS_TABLE: the store instances open through this bridge, eight slots;
// slot n-1 belongs to the instance opened with ordLocSet n. Beside the
// slots the table keeps every open instance on one list: an instance
// opened with the ordLocSet of another that is still open takes the slot
// over, and the one it displaced stays known, so that the unload and the
// JVM's exit still end it.
//
// Guarded by one mutex, because instance natives on any Java thread fill
// and clear slots while the unload may empty them all. The instance block
// itself (JMR_INS_HDL) belongs to the instance natives; whoever takes a
// block off the table (Withdraw, TakeAll) ends it.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>

#include "jmr/shared/bridge_blocks.h"

namespace jmr {

constexpr int32_t kInstanceSlots = 8;

class InstanceTable {
 public:
  using Slots = std::array<JMR_INS_HDL*, kInstanceSlots>;

  // The block in slot `index` (0 to 7), or null.
  JMR_INS_HDL* At(int32_t index);
  // Puts `block` on the list of open instances and into its slot
  // (block->slot), displacing whatever the slot held.
  void Open(JMR_INS_HDL* block);
  // Takes `block` off the list, and out of its slot when the slot still
  // holds it: true when it was on the list (the caller ends it).
  bool Withdraw(JMR_INS_HDL* block);
  // Puts a withdrawn block back whose end was refused: on the list, and
  // into its slot unless another instance has taken the slot since.
  void Reinstate(JMR_INS_HDL* block);
  // Empties the slots and the list; every open instance, linked through
  // nextOpen, for the unload to end.
  JMR_INS_HDL* TakeAll();
  // How many instances are open, in a slot or displaced.
  int32_t OpenCount();

 private:
  std::mutex mutex_;
  Slots slots_{};                // guarded by mutex_
  JMR_INS_HDL* open_ = nullptr;  // guarded by mutex_; linked through nextOpen
};

// The process's table.
InstanceTable& Instances();

}  // namespace jmr
