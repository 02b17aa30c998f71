#include "jmr/instance_table.h"

namespace jmr {

JMR_INS_HDL* InstanceTable::At(int32_t index) {
  if (index < 0 || index >= kInstanceSlots) return nullptr;
  std::lock_guard lock(mutex_);
  return slots_[index];
}

JMR_INS_HDL* InstanceTable::Exchange(int32_t index, JMR_INS_HDL* block) {
  if (index < 0 || index >= kInstanceSlots) return nullptr;
  std::lock_guard lock(mutex_);
  JMR_INS_HDL* previous = slots_[index];
  slots_[index] = block;
  return previous;
}

void InstanceTable::ClearIf(int32_t index, const JMR_INS_HDL* block) {
  if (index < 0 || index >= kInstanceSlots) return;
  std::lock_guard lock(mutex_);
  if (slots_[index] == block) slots_[index] = nullptr;
}

InstanceTable::Slots InstanceTable::TakeAll() {
  std::lock_guard lock(mutex_);
  Slots taken = slots_;
  slots_.fill(nullptr);
  return taken;
}

InstanceTable& Instances() {
  static InstanceTable table;
  return table;
}

void EndOpenInstances() {
  // The instance natives fill the slots; ending an instance (terminate its
  // store handle, drop its MDSInstance reference, free its block) comes
  // with them. Until then no slot is ever filled.
  (void)Instances().TakeAll();
}

}  // namespace jmr
