// The writes a unit of work makes outside its transaction (a LOB's
// segments, unsynced: the unit's commit syncs the log past them), and the
// generation of the shared environment they went into.
//
// A shared environment given up after a break takes with it whatever of
// its log no one had written out, so segments put unsynced before the
// break may be gone while the unit, begun or taken over into the
// environment opened again, would commit the row that names them. A unit
// of work therefore never spans two generations: its commit fails (it is
// aborted instead) when a write made for it outside the transaction went
// into another generation than the transaction's.
//
// Keyed by the unit's transaction descriptor (a session's unit of work).
// Private to mds/storage; safe from any number of threads.
#pragma once

#include <cstdint>

namespace mds::storage {

// A write made for `unit` went into `generation`.
void NoteUnitWrite(const void* unit, uint32_t generation);
// The unit ends: true when a write noted for it since its last end went
// into another generation than `generation`. The notes go.
bool TakeUnitWritesElsewhere(const void* unit, uint32_t generation);
// The unit's descriptor goes (its session closes): its notes go with it.
void ForgetUnitWrites(const void* unit);

}  // namespace mds::storage
