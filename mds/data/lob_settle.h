// What a row write does with the LOB columns' lists once the row is put
// or deleted, for statements and for updatable queries.
//
// LOB segments are written outside the transactions. On a transactional
// node the LOBs a write makes or makes obsolete are noted in the session's
// LOB journal (lob_journal.h), which the end of the unit of work settles:
// a commit deletes the obsolete ones, an abort the new ones; a write whose
// own transaction is undone takes its notes back (write_txn.h). Without
// transactions an obsolete LOB is purged at once. A list whose LOB went
// into a written row is in state ROW until its caller resets it; it goes
// there when the write's transaction has ended well (EndLobWrite), so that
// a write that fails leaves its lists as they were, a new LOB still its
// list's to write again or to purge.
//
// Works on the row record's LOB items; runs inside the session's call and
// allocates nothing but the journal's nodes.
#pragma once

#include <cstdint>

#include "mds/data/row_record.h"
#include "spi/mds_feedback.h"

namespace mds::data {

// After an insert: each LOB column's list (the one its slot names; none
// for a null column) noted as made when it holds a LOB and `journal`;
// lists that are not read only go to state ROW (at EndLobWrite, as for
// every settling below). 0, or the note's 800.
int32_t SettleInsertedLobs(SES_ROWREC* rec, bool journal, MDS_FEEDBACK* fb);

// An update, before its writes: the row image holds the stored row (its
// LOB columns loaded into the first lists), `newImage` the new row. Marks
// each column whose list changes (oldList: the stored LOB's list, none for
// a null column; newList: the new row's). 0, or 310 "BadFmt LobId=%d"
// when the new list is not the column's finished second list, "NULL
// LobId=%d" when a non-null new value names no list.
int32_t MarkChangedLobs(SES_ROWREC* rec, const uint8_t* newImage, MDS_FEEDBACK* fb);

// An update reads the stored row again before it writes, and the read
// loads each LOB column's stored reference into the first list anew,
// rewound to be read. A caller that keeps a fetched LOB has finished that
// list to give its reference back to the row; NoteFinishedLobs marks the
// first lists that stand finished before the read, and FinishLoadedLobs
// finishes them again after it (a loaded list's finish writes nothing), so
// that the row is encoded with them as the caller left them.
void NoteFinishedLobs(SES_ROWREC* rec);
int32_t FinishLoadedLobs(SES_ROWREC* rec, MDS_FEEDBACK* fb);

// An update, after the row was put: the changed columns' old LOBs noted
// as replaced (`journal`) or purged, their new LOBs noted as made and
// their lists put in state ROW; the marks cleared. 0 or the first failure.
int32_t SettleUpdatedLobs(SES_ROWREC* rec, bool journal, MDS_FEEDBACK* fb);
// Clears the marks of an update that did not get that far.
void ClearLobMarks(SES_ROWREC* rec);

// After a delete: each first list (it holds the deleted row's LOB) noted
// as deleted (`journal`) or purged when it holds a LOB; lists that are not
// read only go to state ROW. 0 or the first failure.
int32_t SettleDeletedLobs(SES_ROWREC* rec, bool journal, MDS_FEEDBACK* fb);

// The end of a write that settled its LOB columns, after its transaction
// ended: when the write stands, the lists the settling named go to state
// ROW; either way the record forgets them.
void EndLobWrite(SES_ROWREC* rec, bool stands);

}  // namespace mds::data
