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
  // Puts since the unit's last end, and those of the unit that ended,
  // until it begins again; both guarded by mutex.
  std::unordered_map<const void*, uint32_t> open;
  std::unordered_map<const void*, uint32_t> ended;
};

UnitWrites& TheUnitWrites() {
  static UnitWrites* writes = new UnitWrites;  // used until the process ends
  return *writes;
}

void Note(std::unordered_map<const void*, uint32_t>& notes, const void* unit,
          uint32_t generation) {
  const auto [it, made] = notes.try_emplace(unit, generation);
  if (!made && it->second != generation) it->second = kSeveral;
}

}  // namespace

void NoteUnitWrite(const void* unit, uint32_t generation) {
  if (unit == nullptr) return;
  UnitWrites& w = TheUnitWrites();
  std::lock_guard<std::mutex> lock(w.mutex);
  Note(w.open, unit, generation);
}

bool EndUnitWrites(const void* unit, uint32_t generation) {
  if (unit == nullptr) return false;
  UnitWrites& w = TheUnitWrites();
  std::lock_guard<std::mutex> lock(w.mutex);
  w.ended.erase(unit);
  const auto it = w.open.find(unit);
  if (it == w.open.end()) return false;
  const uint32_t written = it->second;
  w.open.erase(it);
  w.ended.emplace(unit, written);
  return written != generation;
}

void BeginUnitWrites(const void* unit) {
  if (unit == nullptr) return;
  UnitWrites& w = TheUnitWrites();
  std::lock_guard<std::mutex> lock(w.mutex);
  w.ended.erase(unit);
}

bool UnitDeleteAllowedIn(const void* unit, uint32_t generation) {
  if (unit == nullptr) return true;
  UnitWrites& w = TheUnitWrites();
  std::lock_guard<std::mutex> lock(w.mutex);
  for (const auto* notes : {&w.open, &w.ended}) {
    const auto it = notes->find(unit);
    if (it != notes->end() && it->second != generation) return false;
  }
  return true;
}

void ForgetUnitWrites(const void* unit) {
  UnitWrites& w = TheUnitWrites();
  std::lock_guard<std::mutex> lock(w.mutex);
  w.open.erase(unit);
  w.ended.erase(unit);
}

}  // namespace mds::storage
