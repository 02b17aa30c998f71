/*
 * Turns a move's Java options into the flags passed to its mover, decides whether the move owns
 * the store unit of work, and picks a statement's row count by its row table's target kind.
 */
#include "jnr/move_rules.h"

namespace jnr {

uint32_t MoverFlags(MoveKind kind, uint32_t options) {
  constexpr uint32_t kIndexDuplicates = 0x20;
  switch (kind) {
    case MoveKind::kCopy: return (options & 0x35u) | kMoverFromJava;
    case MoveKind::kReturn:
    case MoveKind::kTransfer: {
      const uint32_t asTheyStand = kind == MoveKind::kReturn ? 0x45u : 0x43u;
      uint32_t flags = (options & asTheyStand) | kMoverFromJava;
      // For example, a transfer with options 0x27 keeps 0x03, gains 0x80 for its 0x20 bit, and
      // returns 0x40000083.
      if ((options & kIndexDuplicates) != 0) flags |= 0x80u;
      return flags;
    }
  }
  return kMoverFromJava;
}

bool GovernsStoreUnit(MoveKind kind, uint32_t flags) {
  constexpr uint32_t kCommitStore = 0x4;
  return kind != MoveKind::kTransfer && (flags & kCommitStore) != 0;
}

int32_t RowsByTargetKind(int16_t targetKind, const NDS_FEEDBACK& fb) {
  switch (targetKind) {
    case 1: return fb.PsmField1;
    case 4: return fb.PsmField1 + fb.PsmField2;
    case 2:
    case 3: return fb.PsmRowSum;
    default: return -1;
  }
}

}  // namespace jnr
