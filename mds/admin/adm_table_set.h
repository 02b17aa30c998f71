// The table-set requests of an instance's control handle: create, drop and
// describe, each run through the administration frame (adm_frame.h).
//
// Vector slots 13, 14 and 15 of MDS_CTL_HDL. Every request takes the handle
// first and the caller's flag word last (MDS_ADM_TIMING: report the
// instance's request totals); none lets an exception out. A container or
// table lock that another request holds, or lock conflicts that outlast
// the retry, answer 290.
#pragma once

#include <cstdint>

#include "mds/admin/cts_blocks.h"
#include "mds/storage/mds_ctl_hdl.h"
#include "spi/mds_feedback.h"

extern "C" {

// Assigns the table of `input` (the version its reference names) to the
// container of `input`: the row data file, a LOB file when the table has
// LOB columns, a primary-key file when it has a key and one file per index
// are made in the data and index directories (the container's location
// when none is given), then the records are written and the table and the
// container rewritten. The container and table numbers go into the input.
// 0; 10 ("MDS_INP_CTS"); 12; 200; 204, 205 ("CTS DATADIR", "CTS IDXDIR")
// for a directory of the wrong length or holding a NUL; 230 ("CTS
// CHARSET"); 210, 211; 201, 202, 206, 207, 220..224; 214; 235; 290; 291
// (the table set exists); 293 (the table has 64 table sets); 800
// ("DIR_CTSDEF-Row", "DIR_CTSDEF-Part"); 1015 (a left-over file that
// cannot be removed); the file and sequence codes (1050..1063); the
// directory's codes. A failed create removes every file it made.
int32_t AdmAddCTS(MDS_CTL_HDL* hdl, MDS_INP_CTS* input, MDS_FEEDBACK* fb, uint32_t flags);

// Drops the table set of `input`: its records go in the request's
// transaction, its files and sequences once that has committed. 0; 1 with
// WCode 480 when a file or sequence could not be removed after the commit
// (the drop is done; the detail names what was left, which the next create
// of the table set removes); 10 ("MDS_INP_CTS"); 12; 200; 210, 211; 201,
// 202, 206, 207, 220..224; 214; 235; 290; 292 (no such table set); the
// directory's codes.
int32_t AdmDrpCTS(MDS_CTL_HDL* hdl, MDS_INP_CTS* input, MDS_FEEDBACK* fb, uint32_t flags);

// Describes the table set of `input`: `*description` receives a new
// MDS_MCTS (one C-heap block, released by the caller with free()), or null
// on failure. 0; 10 ("MDS_INP_CTS", "ppMCts"); 12; 200; 210, 211; 201,
// 202, 206, 207, 220..224; 214; 235; 290; 292; 800 ("MDS_MCTS"); the
// directory's codes.
int32_t AdmDscCTS(MDS_CTL_HDL* hdl, MDS_INP_CTS* input, MDS_MCTS** description, MDS_FEEDBACK* fb,
                  uint32_t flags);

// Their places in the handle's slots, and the types a caller casts a slot
// to.
enum MdsCtlTableSetSlot : int {
  MDS_CTL_SLOT_ADMADDCTS = 13,
  MDS_CTL_SLOT_ADMDRPCTS = 14,
  MDS_CTL_SLOT_ADMDSCCTS = 15,
};
typedef int32_t (*PFN_AdmAddCTS)(MDS_CTL_HDL* hdl, MDS_INP_CTS* input, MDS_FEEDBACK* fb,
                                 uint32_t flags);
typedef int32_t (*PFN_AdmDrpCTS)(MDS_CTL_HDL* hdl, MDS_INP_CTS* input, MDS_FEEDBACK* fb,
                                 uint32_t flags);
typedef int32_t (*PFN_AdmDscCTS)(MDS_CTL_HDL* hdl, MDS_INP_CTS* input, MDS_MCTS** description,
                                 MDS_FEEDBACK* fb, uint32_t flags);

}  // extern "C"
