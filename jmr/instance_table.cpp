#include "jmr/instance_table.h"

namespace jmr {
namespace {

bool InRange(int32_t index) { return index >= 0 && index < kInstanceSlots; }

}  // namespace

JMR_INS_HDL* InstanceTable::At(int32_t index) {
  if (!InRange(index)) return nullptr;
  std::lock_guard lock(mutex_);
  return slots_[index];
}

void InstanceTable::Open(JMR_INS_HDL* block) {
  std::lock_guard lock(mutex_);
  block->nextOpen = open_;
  open_ = block;
  if (InRange(block->slot)) slots_[block->slot] = block;
}

bool InstanceTable::Withdraw(JMR_INS_HDL* block) {
  std::lock_guard lock(mutex_);
  bool found = false;
  for (JMR_INS_HDL** at = &open_; *at != nullptr; at = &(*at)->nextOpen) {
    if (*at == block) {
      *at = block->nextOpen;
      block->nextOpen = nullptr;
      found = true;
      break;
    }
  }
  // Only its own slot: another instance may have taken it over since.
  if (InRange(block->slot) && slots_[block->slot] == block) slots_[block->slot] = nullptr;
  return found;
}

void InstanceTable::Reinstate(JMR_INS_HDL* block) {
  std::lock_guard lock(mutex_);
  block->nextOpen = open_;
  open_ = block;
  if (InRange(block->slot) && slots_[block->slot] == nullptr) slots_[block->slot] = block;
}

JMR_INS_HDL* InstanceTable::TakeAll() {
  std::lock_guard lock(mutex_);
  slots_.fill(nullptr);
  JMR_INS_HDL* all = open_;
  open_ = nullptr;
  return all;
}

int32_t InstanceTable::OpenCount() {
  std::lock_guard lock(mutex_);
  int32_t n = 0;
  for (const JMR_INS_HDL* b = open_; b != nullptr; b = b->nextOpen) ++n;
  return n;
}

InstanceTable& Instances() {
  static InstanceTable table;
  return table;
}

}  // namespace jmr
