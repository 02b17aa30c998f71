// The directory's state record: its change counter and the keys and
// indexes that are being filled.
//
// Several processes share one store, each with caches of its own. Every
// administration request that commits a directory change raises the
// counter in the same transaction; every lookup reads it under the lock it
// takes and reloads the cache entries older than the value it read. A key
// or index is committed first in a "building" state, listed here; nobody
// uses it until the transaction of its fill's last batch takes it off the
// list (and raises the counter). An entry left on the list (a fill that
// crashed, or whose withdrawal failed) is withdrawn at the next open.
//
// Stored in dd00.mds under the key word 0x00050000 (key bytes
// 00 00 05 00 00 00), which no other record uses; the value is plain, not
// deflated, most significant byte first:
//
//   | Offset | Width | Field                                            |
//   | 0      | 8     | change counter                                   |
//   | 8      | 2     | n, the number of parts being filled (0..87)      |
//   | 10     | 4 x n | each: table number (2), part kind (1: 32 primary  |
//   |        |       | key, 33 index), index number (1; 0 for the key)   |
//
// A store without the record (made before it existed) reads as counter 0
// with nothing being filled; the first change writes it.
//
// Callers: the table and container lookups (read), the administration
// frame (raise, with the request's edits of the list), the fill of a new
// key or index (its last batch), the open's repair of interrupted fills.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "mds/directory/dir_files.h"
#include "mds/storage/ctl_dsc.h"
#include "spi/mds_feedback.h"

struct DIR_TBLDEF;

namespace mds::directory {

constexpr uint32_t kStateKeyWord = 0x00050000;
constexpr DirWordKey kStateKey = MakeDirWordKey(kStateKeyWord);
constexpr std::size_t kStateHead = 10;
constexpr std::size_t kBuildingEntry = 4;
// dd00.mds holds values of up to 360 bytes.
constexpr std::size_t kBuildingMax = (360 - kStateHead) / kBuildingEntry;  // 87
constexpr std::size_t kStateValueMax = kStateHead + kBuildingMax * kBuildingEntry;

// A key (kind 32, index 0) or an index (kind 33, index 1..16) of the table
// number `table` that is being filled.
struct BuildingPart {
  uint16_t table = 0;
  uint8_t kind = 0;
  uint8_t index = 0;
  bool operator==(const BuildingPart&) const = default;
};

struct DirState {
  uint64_t counter = 0;
  uint16_t count = 0;
  std::array<BuildingPart, kBuildingMax> parts{};

  std::span<const BuildingPart> Building() const { return {parts.data(), count}; }
  bool Has(const BuildingPart& part) const;
  // The bits of DIR_TBLDEF::building for `table`.
  uint32_t BuildingMaskOf(uint16_t table) const;
};

// Bits of DIR_TBLDEF::building: the primary key, index n (1..16).
constexpr uint32_t kBuildingKeyBit = 0x1;
constexpr uint32_t BuildingIndexBit(unsigned index) { return 1u << index; }

// What a request changes in the list: a part added (it is being filled)
// or taken off (it is whole, or withdrawn).
struct BuildingEdit {
  BuildingPart part;
  bool add;
};

std::size_t EncodeDirState(const DirState& state, std::span<uint8_t, kStateValueMax> out);
// False for a value that is short, long or inconsistent.
bool DecodeDirState(std::span<const uint8_t> value, DirState* state);

}  // namespace mds::directory

// Reads the committed state record (in `txn` when it is active, its read
// lock kept only for the read) into `*state`, and notes it as the instance's
// latest known state when it is newer. A missing record is counter 0. 0;
// 1 (WCode 480); 1064; 156 for a value that does not decode.
int32_t Dir_StateRead(CTL_DSC* ctl, SPC_TXN* txn, mds::directory::DirState* state,
                      MDS_FEEDBACK* fb);

// In `txn`: reads the record for update, applies `edits` to its list,
// raises the counter by one and writes it back; `*before` and `*after`
// receive the two states. Once `txn` has committed the caller hands both
// to Dir_StateCommitted. 0; 1 (WCode 480); 1064; 1065; 156; 200 when the
// list is full.
int32_t Dir_StateRaise(CTL_DSC* ctl, SPC_TXN* txn,
                       std::span<const mds::directory::BuildingEdit> edits,
                       mds::directory::DirState* before, mds::directory::DirState* after,
                       MDS_FEEDBACK* fb);

namespace mds::directory {

// After this process committed the change from `before` to `after`: the
// caches that were current as of `before` are current as of `after` too
// (the request kept them in step with its change), and the definitions of
// the tables the edits name get their building marks.
void Dir_StateCommitted(CTL_DSC* ctl, const DirState& before, const DirState& after);

// The building marks of `def` from the instance's latest known state. The
// caller holds the directory mutex, or is alone with `def`.
void ApplyBuildingMarks(const CTL_DSC* ctl, DIR_TBLDEF* def);

}  // namespace mds::directory
