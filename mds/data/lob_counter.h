// The segment-id counter of a table set's LOB file on an instance that is
// not shared. Such an instance draws segment ids from a counter kept in
// the LOB part entry (its first reserved word), which reaches the
// directory only when the table set closes; a shared instance draws them
// from the file's sequence instead and never calls these.
//
// Callers: table-set open raises the counter (RaiseLobCounter) once the
// LOB file is open, so that a counter that never reached the directory
// before a crash cannot hand out an id whose segment is still in the
// file; the session lists' segment put takes and gives back ids. The
// instance mutex guards the counter: the raise runs under the hold of
// the open itself, so no session can take an id between the open and the
// raise; the take and the give-back lock it themselves.
#pragma once

#include <cstdint>

#include "mds/directory/cts_entry.h"
#include "mds/storage/ctl_dsc.h"
#include "spi/mds_feedback.h"

namespace mds::data {

// Raises the counter of the LOB part `lobPart`, whose file is open, to the
// larger of the stored counter and the file's last record number. The
// caller holds the instance mutex and has just opened the file, so no
// other session writes to it meanwhile. Nothing on a shared instance. 0; 1064 (FILE get) when the file cannot be read,
// with WCode 480 kept on a lock conflict; -1 for a missing or closed file.
int32_t RaiseLobCounter(CTL_DSC* ctl, DIR_CTSDEF* lobPart, MDS_FEEDBACK* fb);

// The next segment id of `lobPart` into *id: 0, or 1065 (FILE put) when
// the counter has reached the largest record number (*id 0).
int32_t TakeSegmentId(CTL_DSC* ctl, DIR_CTSDEF* lobPart, uint32_t* id, MDS_FEEDBACK* fb);

// Gives back `id`, taken by TakeSegmentId, whose put failed without a
// record under that id: the counter goes back below it only while `id` is
// still the last id handed out, so an id another writer took meanwhile is
// never handed out twice.
void GiveBackSegmentId(CTL_DSC* ctl, DIR_CTSDEF* lobPart, uint32_t id);

}  // namespace mds::data
