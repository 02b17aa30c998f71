// JMR_INS_TABLE: the store instances open through this bridge, eight slots;
// slot n-1 belongs to the instance opened with ordLocSet n.
//
// Guarded by one mutex, because instance natives on any Java thread fill
// and clear slots while the unload may empty them all. The instance block
// itself (JMR_INS_HDL) belongs to the instance natives.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>

extern "C" {
struct JMR_INS_HDL;
}

namespace jmr {

constexpr int32_t kInstanceSlots = 8;

class InstanceTable {
 public:
  using Slots = std::array<JMR_INS_HDL*, kInstanceSlots>;

  // The block in slot `index` (0 to 7), or null.
  JMR_INS_HDL* At(int32_t index);
  // Puts `block` into slot `index` and returns what was there.
  JMR_INS_HDL* Exchange(int32_t index, JMR_INS_HDL* block);
  // Empties slot `index` when it still holds `block`.
  void ClearIf(int32_t index, const JMR_INS_HDL* block);
  // Empties every slot and returns what they held, for the unload.
  Slots TakeAll();

 private:
  std::mutex mutex_;
  Slots slots_{};  // guarded by mutex_
};

// The process's table.
InstanceTable& Instances();

// The unload's walk: empties the table and ends every instance it held.
void EndOpenInstances();

}  // namespace jmr
