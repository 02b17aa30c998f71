/*
 * Keeps the directory's state record, a change counter plus a list of key and index parts still
 * being filled, and the instance's latest known copy of it in the directory block. A raise reads
 * the record under the write lock, applies edits to the list, increments the counter and writes it
 * in the caller's transaction. Once that commits, Dir_StateCommitted carries the cache entries
 * forward. A read fetches the committed record without holding its lock and notes it under the
 * directory mutex. The latest known copy only ever moves to a higher counter.
 */
#include "mds/directory/dir_state.h"

#include <algorithm>

#include "mds/directory/def_records.h"
#include "mds/directory/dir_answers.h"
#include "mds/directory/dir_dsc.h"
#include "mds/directory/dir_mutex.h"
#include "mds/storage/storage.h"
#include "spi/byte_order.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

namespace mds::directory {

namespace {

constexpr uint8_t kKindKey = 32;
constexpr uint8_t kKindIndex = 33;

// A stored part is accepted only with a nonzero table, a key with index 0, or an index numbered
// 1..kMaxIndexes. Any other kind is rejected.
bool ValidPart(const BuildingPart& part) {
  if (part.table == 0) return false;
  if (part.kind == kKindKey) return part.index == 0;
  return part.kind == kKindIndex && part.index >= 1 && part.index <= kMaxIndexes;
}

// Notes `state` as the latest known one when it is newer. The caller holds
// the directory mutex.
void Note(DIR_DSC* dir, const DirState& state) {
  // The copy only moves forward, so a read that finished late cannot bring back an older list.
  if (state.counter > dir->state.counter) dir->state = state;
}

}  // namespace

bool DirState::Has(const BuildingPart& part) const {
  const auto list = Building();
  return std::find(list.begin(), list.end(), part) != list.end();
}

// Each part of `table` sets one bit. For example, table 3 with its key and index 2 being filled
// gives 0x1 | (1 << 2) = 0x5, and a table with nothing being filled gives 0.
uint32_t DirState::BuildingMaskOf(uint16_t table) const {
  uint32_t mask = 0;
  for (const BuildingPart& part : Building()) {
    if (part.table != table) continue;
    mask |= part.kind == kKindKey ? kBuildingKeyBit : BuildingIndexBit(part.index);
  }
  return mask;
}

// Writes 10 + 4n bytes, so two parts take 18. A count above kBuildingMax writes nothing and
// returns 0.
std::size_t EncodeDirState(const DirState& state, std::span<uint8_t, kStateValueMax> out) {
  if (state.count > kBuildingMax) return 0;
  spi::PutBE64(out.data(), state.counter);
  spi::PutBE16(out.data() + 8, state.count);
  uint8_t* at = out.data() + kStateHead;
  for (const BuildingPart& part : state.Building()) {
    spi::PutBE16(at, part.table);
    at[2] = part.kind;
    at[3] = part.index;
    at += kBuildingEntry;
  }
  return static_cast<std::size_t>(at - out.data());
}

// Decodes into a local copy, so `*state` is left untouched unless the whole value checks out.
bool DecodeDirState(std::span<const uint8_t> value, DirState* state) {
  if (value.size() < kStateHead) return false;
  DirState read;
  read.counter = spi::GetBE64(value.data());
  read.count = spi::GetBE16(value.data() + 8);
  // The length must match the count exactly. Count 2 needs 18 bytes, so a trailing or missing byte
  // fails.
  if (read.count > kBuildingMax || value.size() != kStateHead + kBuildingEntry * read.count) {
    return false;
  }
  const uint8_t* at = value.data() + kStateHead;
  for (uint16_t i = 0; i < read.count; ++i, at += kBuildingEntry) {
    BuildingPart& part = read.parts[i];
    part.table = spi::GetBE16(at);
    part.kind = at[2];
    part.index = at[3];
    if (!ValidPart(part)) return false;
  }
  *state = read;
  return true;
}

void ApplyBuildingMarks(const CTL_DSC* ctl, DIR_TBLDEF* def) {
  def->building = ctl->directory->state.BuildingMaskOf(TableNumberOf(def->key));
}

// A change noted from another process since `before` breaks the step. Then no entry is advanced
// and each one is reloaded by its next lookup.
void Dir_StateCommitted(CTL_DSC* ctl, const DirState& before, const DirState& after) {
  DIR_DSC* dir = ctl->directory;
  MutexHold hold(ctl, dir->mutex, nullptr);
  // Known current before: still current, since this process's request kept
  // its caches in step with the change it committed.
  const bool inStep = dir->state.counter == before.counter;
  Note(dir, after);
  for (DIR_TBLMST* master = dir->mstCache.head; master != nullptr; master = master->next) {
    if (inStep && master->seen == before.counter) master->seen = after.counter;
    for (DIR_TBLDEF* def = master->definitions.head; def != nullptr; def = def->next) {
      const uint16_t table = TableNumberOf(def->key);
      // Only tables whose mask differs between the two states get new marks. Other definitions
      // keep what they had.
      if (before.BuildingMaskOf(table) != after.BuildingMaskOf(table)) {
        def->building = after.BuildingMaskOf(table);
      }
    }
  }
  for (DIR_CTNDEF* ctn = dir->ctnCache.head; ctn != nullptr; ctn = ctn->next) {
    if (inStep && ctn->seen == before.counter) ctn->seen = after.counter;
  }
}

}  // namespace mds::directory

using namespace mds::directory;

namespace {

// The record of `txn` (for update with `forUpdate`): 0 with `*state` (a
// missing record: counter 0), or the failure.
int32_t GetState(CTL_DSC* ctl, SPC_TXN* txn, bool forUpdate, DirState* state, MDS_FEEDBACK* fb) {
  SPC_DBF* file = &ctl->directory->files[kFileControl];
  std::array<uint8_t, kStateValueMax> value;
  uint32_t length = 0;
  mds::storage::DbAnswer answer{};
  if (forUpdate) {
    // Read with the write lock, so that two raises never both hold the read
    // lock and deadlock on the upgrade.
    mds::storage::Cursor cursor;
    answer = cursor.Open(file, txn);
    if (answer.ok()) {
      DirWordKey key = kStateKey;
      answer = cursor.Get(mds::storage::CursorMove::kSet, key, nullptr, value, &length,
                          mds::storage::CursorLock::kWrite);
      const mds::storage::DbAnswer closed = cursor.Close();
      if (answer.ok() && !closed.ok()) answer = closed;
    }
  } else if (txn != nullptr && (txn->flags & SPC_TXN_ACTIVE) != 0) {
    // In the caller's transaction, without keeping the read lock to its
    // end: a session's transaction lasts as long as the session, and a
    // lock kept that long would hold off every other process's change.
    mds::storage::Cursor cursor;
    answer = cursor.Open(file, txn, mds::storage::CursorMode::kReadCommitted);
    if (answer.ok()) {
      DirWordKey key = kStateKey;
      answer = cursor.Get(mds::storage::CursorMove::kSet, key, nullptr, value, &length);
      const mds::storage::DbAnswer closed = cursor.Close();
      if (answer.ok() && !closed.ok()) answer = closed;
    }
  } else {
    // With no active transaction the record is read without one.
    answer = mds::storage::RecordGet(file, nullptr, kStateKey, value, &length);
  }
  // A store that never had the record reads as counter 0 with an empty list.
  if (answer.outcome == mds::storage::Outcome::kNotFound) {
    *state = DirState{};
    return MDS_RET_OK;
  }
  if (!answer.ok()) return AnswerOf(answer, DirAccess::kGet, fb, "DIR_STATE");
  // A value that does not decode, or that was longer than the buffer, fails with
  // MDS_RET_DIRZLIBIE.
  if (!DecodeDirState(std::span(value).first(std::min<uint32_t>(length, value.size())), state) ||
      length > value.size()) {
    return spi::Fail(fb, MDS_RET_DIRZLIBIE, "DIR_STATE");
  }
  return MDS_RET_OK;
}

}  // namespace

int32_t Dir_StateRead(CTL_DSC* ctl, SPC_TXN* txn, DirState* state, MDS_FEEDBACK* fb) {
  // The read takes no mutex. Only noting the result needs the directory mutex.
  if (int32_t rc = GetState(ctl, txn, false, state, fb)) return rc;
  DIR_DSC* dir = ctl->directory;
  MutexHold hold(ctl, dir->mutex, fb);
  if (int32_t rc = hold.Failure()) return rc;
  if (state->counter > dir->state.counter) dir->state = *state;
  return MDS_RET_OK;
}

int32_t Dir_StateRaise(CTL_DSC* ctl, SPC_TXN* txn, std::span<const BuildingEdit> edits,
                       DirState* before, DirState* after, MDS_FEEDBACK* fb) {
  if (int32_t rc = GetState(ctl, txn, true, before, fb)) return rc;
  DirState next = *before;
  for (const BuildingEdit& edit : edits) {
    auto* const begin = next.parts.data();
    auto* const end = begin + next.count;
    auto* const found = std::find(begin, end, edit.part);
    // Adding a part that is already listed, or removing one that is not, changes nothing. A full
    // list fails before anything is written.
    if (edit.add && found == end) {
      if (next.count == kBuildingMax) return spi::Fail(fb, MDS_RET_ADMACTSESADM, "DIR_STATE");
      next.parts[next.count++] = edit.part;
    } else if (!edit.add && found != end) {
      // Shifts the tail down over the removed part and resets the freed last slot. With [A, B, C],
      // removing B gives [A, C].
      std::copy(found + 1, end, found);
      next.parts[--next.count] = BuildingPart{};
    }
  }
  // The counter rises even with no edits, so every committed change moves it. For example, 7
  // becomes 8, and lookups that saw 7 reload.
  ++next.counter;
  std::array<uint8_t, kStateValueMax> value;
  const std::size_t length = EncodeDirState(next, value);
  const mds::storage::DbAnswer answer =
      mds::storage::RecordPut(&ctl->directory->files[kFileControl], txn, kStateKey,
                         std::span(value).first(length), mds::storage::PutMode::kOverwrite);
  if (!answer.ok()) return AnswerOf(answer, DirAccess::kPut, fb, "DIR_STATE");
  *after = next;
  return MDS_RET_OK;
}
