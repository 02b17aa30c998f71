#include "mds/storage/unit_writes.h"

#include <mutex>
#include <unordered_map>

namespace mds::storage {
namespace {

// A unit whose writes went into more than one generation: no commit may
// hold them all.
constexpr uint32_t kSeveral = UINT32_MAX;

struct UnitWrites {
  std::mutex mutex;
  std::unordered_map<const void*, uint32_t> generations;  // guarded by mutex
};

UnitWrites& TheUnitWrites() {
  static UnitWrites* writes = new UnitWrites;  // used until the process ends
  return *writes;
}

}  // namespace

void NoteUnitWrite(const void* unit, uint32_t generation) {
  if (unit == nullptr) return;
  UnitWrites& w = TheUnitWrites();
  std::lock_guard<std::mutex> lock(w.mutex);
  const auto [it, made] = w.generations.try_emplace(unit, generation);
  if (!made && it->second != generation) it->second = kSeveral;
}

bool TakeUnitWritesElsewhere(const void* unit, uint32_t generation) {
  if (unit == nullptr) return false;
  UnitWrites& w = TheUnitWrites();
  std::lock_guard<std::mutex> lock(w.mutex);
  const auto it = w.generations.find(unit);
  if (it == w.generations.end()) return false;
  const bool elsewhere = it->second != generation;
  w.generations.erase(it);
  return elsewhere;
}

void ForgetUnitWrites(const void* unit) {
  UnitWrites& w = TheUnitWrites();
  std::lock_guard<std::mutex> lock(w.mutex);
  w.generations.erase(unit);
}

}  // namespace mds::storage
