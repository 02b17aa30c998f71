// What the row-move natives pass their mover and read back: the flags made
// from Java's options, and a statement's row count by its row table's
// target prepare kind. Pure, so every move chooses alike.
#pragma once

#include <cstdint>

#include "nds/framework/nds_layouts.h"

namespace jnr {

enum class MoveKind : uint8_t { kCopy, kReturn, kTransfer };

// Every mover call carries it: the caller is the Java bridge.
constexpr uint32_t kMoverFromJava = 0x40000000;

// The options a move passes on as they stand, the index-duplicate bit
// renamed for the drivers' side (0x20 -> 0x80) where the target is a
// driver statement, and kMoverFromJava; every other bit, the mover's own
// progress bits among them, is dropped.
uint32_t MoverFlags(MoveKind kind, uint32_t options);

// Whether the mover begins, commits and ends the store session's unit of
// work (a copy's or a return's flag 0x4): the session is then the move's
// alone for its whole run.
bool GovernsStoreUnit(MoveKind kind, uint32_t flags);

// The rows a statement's move wrote, by the target prepare kind of its row
// table: 1 the primary execution's, 4 the primary and alternate ones',
// 2 and 3 the sum over executions, any other kind -1.
int32_t RowsByTargetKind(int16_t targetKind, const NDS_FEEDBACK& fb);

}  // namespace jnr
