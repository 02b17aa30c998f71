#include "mds/storage/unit_writes.h"

#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>

namespace mds::storage {
namespace {

// A unit whose writes went into more than one generation: no commit may
// hold them all.
constexpr uint32_t kSeveral = UINT32_MAX;

// A record put for a unit: the unit, the file, the key.
using RecordKey = std::tuple<const void*, const void*, std::string>;

struct UnitWrites {
  std::mutex mutex;
  // The generation of each record put for a unit that has not committed
  // since; by unit first, so a unit's go at once. Guarded by mutex.
  std::map<RecordKey, uint32_t> records;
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

namespace {

// The unit's notes, or only those of records put in `generation`.
void DropRecords(UnitWrites& w, const void* unit, std::optional<uint32_t> generation = {}) {
  auto it = w.records.lower_bound(RecordKey(unit, nullptr, std::string()));
  while (it != w.records.end() && std::get<0>(it->first) == unit) {
    it = !generation || it->second == *generation ? w.records.erase(it) : std::next(it);
  }
}

RecordKey KeyOf(const void* unit, const void* file, std::span<const uint8_t> key) {
  return RecordKey(unit, file, std::string(key.begin(), key.end()));
}

}  // namespace

void ForgetUnitWrites(const void* unit) {
  UnitWrites& w = TheUnitWrites();
  std::lock_guard<std::mutex> lock(w.mutex);
  w.open.erase(unit);
  w.ended.erase(unit);
  DropRecords(w, unit);
}

void NoteRecordPut(const void* unit, const void* file, std::span<const uint8_t> key,
                   uint32_t generation) {
  if (unit == nullptr) return;
  UnitWrites& w = TheUnitWrites();
  std::lock_guard<std::mutex> lock(w.mutex);
  w.records.insert_or_assign(KeyOf(unit, file, key), generation);
}

void UnitRecordsKept(const void* unit, uint32_t generation) {
  if (unit == nullptr) return;
  UnitWrites& w = TheUnitWrites();
  std::lock_guard<std::mutex> lock(w.mutex);
  DropRecords(w, unit, generation);
}

bool RecordStillOurs(const void* unit, const void* file, std::span<const uint8_t> key,
                     uint32_t generation, bool forget) {
  if (unit == nullptr) return true;
  UnitWrites& w = TheUnitWrites();
  std::lock_guard<std::mutex> lock(w.mutex);
  const auto it = w.records.find(KeyOf(unit, file, key));
  if (it == w.records.end()) return true;
  const bool ours = it->second == generation;
  if (forget) w.records.erase(it);
  return ours;
}

}  // namespace mds::storage
