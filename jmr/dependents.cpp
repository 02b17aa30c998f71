#include "jmr/dependents.h"

#include <mutex>

#include "jmr/block_release.h"
#include "jmr/bridge_heap.h"
#include "jmr/shared/block_gate.h"
#include "spi/token.h"

namespace jmr {
namespace {

std::mutex& ListsMutex() {
  static std::mutex mutex;
  return mutex;
}

bool Add(JMR_DEPENDENT** list, void* block, int32_t tokClass) noexcept {
  auto* entry = static_cast<JMR_DEPENDENT*>(AllocBlock(sizeof(JMR_DEPENDENT)));
  if (entry == nullptr) return false;
  entry->block = block;
  entry->tokClass = tokClass;
  std::lock_guard lock(ListsMutex());
  entry->next = *list;
  *list = entry;
  return true;
}

bool Remove(JMR_DEPENDENT** list, const void* block) noexcept {
  JMR_DEPENDENT* found = nullptr;
  {
    std::lock_guard lock(ListsMutex());
    for (JMR_DEPENDENT** at = list; *at != nullptr; at = &(*at)->next) {
      if ((*at)->block == block) {
        found = *at;
        *at = found->next;
        break;
      }
    }
  }
  FreeDependent(found);
  return found != nullptr;
}

// A query's or statement's row table pins it; a generated row table pins
// itself. The caller holds the mutex.
bool EntryPinned(const JMR_DEPENDENT& entry);

bool ListPinned(const JMR_DEPENDENT* list) {
  for (const JMR_DEPENDENT* e = list; e != nullptr; e = e->next) {
    if (EntryPinned(*e)) return true;
  }
  return false;
}

bool EntryPinned(const JMR_DEPENDENT& entry) {
  switch (entry.tokClass) {
    case SPI_TOKCLS_MSES:
      return ListPinned(static_cast<const JMR_SES_HDL*>(entry.block)->dependents);
    case SPI_TOKCLS_MQRY:
    case SPI_TOKCLS_MSTM:
      return IsPinned(static_cast<const JMR_QRY_DSC*>(entry.block)->rowTable);
    case SPI_TOKCLS_RTBL:
      return IsPinned(static_cast<const JMR_RTBL_DSC*>(entry.block));
    default:
      return false;
  }
}

TakenList Take(JMR_DEPENDENT** list) noexcept {
  TakenList taken;
  std::lock_guard lock(ListsMutex());
  if (ListPinned(*list)) {
    taken.pinned = true;
    return taken;
  }
  taken.first = *list;
  *list = nullptr;
  return taken;
}

}  // namespace

bool AddDependent(JMR_INS_HDL* owner, void* block, int32_t tokClass) noexcept {
  return Add(&owner->dependents, block, tokClass);
}
bool AddDependent(JMR_SES_HDL* owner, void* block, int32_t tokClass) noexcept {
  return Add(&owner->dependents, block, tokClass);
}

bool RemoveDependent(JMR_INS_HDL* owner, const void* block) noexcept {
  return Remove(&owner->dependents, block);
}
bool RemoveDependent(JMR_SES_HDL* owner, const void* block) noexcept {
  return Remove(&owner->dependents, block);
}

bool DependentsPinned(const JMR_INS_HDL* owner) noexcept {
  std::lock_guard lock(ListsMutex());
  return ListPinned(owner->dependents);
}
bool DependentsPinned(const JMR_SES_HDL* owner) noexcept {
  std::lock_guard lock(ListsMutex());
  return ListPinned(owner->dependents);
}

TakenList TakeDependents(JMR_INS_HDL* owner) noexcept { return Take(&owner->dependents); }
TakenList TakeDependents(JMR_SES_HDL* owner) noexcept { return Take(&owner->dependents); }

void FreeDependent(JMR_DEPENDENT* entry) noexcept { FreeBlock(entry); }

bool CloseSessionWords(JMR_SES_HDL* session) noexcept {
  bool inside = false;
  const auto close = [&inside](uint32_t* word) {
    CloseWord(word);
    inside = inside || IsHeld(word);
  };
  // A word closed stays closed: one seen without a native keeps none.
  std::lock_guard lock(ListsMutex());
  close(&session->busy);
  for (JMR_DEPENDENT* e = session->dependents; e != nullptr; e = e->next) {
    auto* data = static_cast<JMR_QRY_DSC*>(e->block);
    close(&data->busy);
    if (data->rowTable != nullptr) close(&data->rowTable->busy);
  }
  return !inside;
}

}  // namespace jmr
