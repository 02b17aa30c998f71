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
// Nor do the deletes that settle a unit once it has ended (an abort's of
// the segments it made, a commit's of those it made obsolete) run in
// another generation than its puts: segments put in a generation given
// up may be gone with the sequence steps that numbered them, and the
// generation opened again may have handed those numbers out to another
// unit's segments since. Such a delete leaves its segment in place.
//
// Keyed by the unit's transaction descriptor (a session's unit of work).
// Private to mds/storage; safe from any number of threads.
#pragma once

#include <cstdint>
#include <span>

namespace mds::storage {

// A write made for `unit` went into `generation`.
void NoteUnitWrite(const void* unit, uint32_t generation);
// The unit ends: true when a write noted for it since its last end went
// into another generation than `generation`. The notes are kept for the
// settling deletes until the unit begins again.
bool EndUnitWrites(const void* unit, uint32_t generation);
// The unit begins: the notes of its last end go (those of puts made for
// it since stay).
void BeginUnitWrites(const void* unit);
// Whether a delete made for `unit` may run in `generation`: true unless a
// put noted for it went into another one.
bool UnitDeleteAllowedIn(const void* unit, uint32_t generation);
// The unit's descriptor goes (its session closes): its notes go with it.
void ForgetUnitWrites(const void* unit);

// Each record put for a unit is noted by its number (file and key) until
// the unit commits, when the commit's synced log holds it for good, or
// until the record is deleted. A session deletes what a unit of its left
// half written by number; a number put in a generation given up since
// may have been lost with its sequence step and handed out again, in the
// generation opened again, to a segment of another unit, of this process
// or another. Such a number is no longer the session's.
void NoteRecordPut(const void* unit, const void* file, std::span<const uint8_t> key,
                   uint32_t generation);
// The unit committed: the notes of its records go.
void UnitRecordsKept(const void* unit);
// False when `unit` put `file`'s record `key` into another generation
// than `generation` and has not committed since; the note goes then when
// `forget`, as it does on a true answer with `forget` (the record is
// deleted). True for a record not noted for the unit.
bool RecordStillOurs(const void* unit, const void* file, std::span<const uint8_t> key,
                     uint32_t generation, bool forget);

}  // namespace mds::storage
