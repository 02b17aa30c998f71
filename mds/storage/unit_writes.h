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
// another generation than its puts. A segment number is never handed out
// twice (its sequence step reaches the system before it is used,
// sequence.cpp), so such a delete would meet at most a segment of the
// unit's own that no row names; it leaves it in place all the same, a
// second guard should a number ever name another unit's segment: the
// next open alone purges it.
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
// the unit commits in the generation of the put, when the commit's synced
// log holds it for good, or until the record is deleted. A commit in a
// later generation holds nothing of an earlier one's log: a list that a
// failed unit left may still name those numbers when the session's next
// unit has committed. A session deletes what a unit of its left
// half written by number; a number put in a generation given up since is
// no longer the session's to delete by (the guard above).
void NoteRecordPut(const void* unit, const void* file, std::span<const uint8_t> key,
                   uint32_t generation);
// The unit committed in `generation`: the notes of its records put in
// that generation go.
void UnitRecordsKept(const void* unit, uint32_t generation);
// False when `unit` put `file`'s record `key` into another generation
// than `generation` and no commit of the unit in that one kept it since; the note goes then when
// `forget`, as it does on a true answer with `forget` (the record is
// deleted). True for a record not noted for the unit.
bool RecordStillOurs(const void* unit, const void* file, std::span<const uint8_t> key,
                     uint32_t generation, bool forget);

}  // namespace mds::storage
