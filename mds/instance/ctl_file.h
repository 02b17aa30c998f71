// The instance records file "ebds.mds" in the location directory: IdrRec
// (owner and logical name) and MdlRec (directory path), each stored as one
// deflated record under its 2-byte record number.
//
// Written once when the instance is created, read back at every later open,
// so that an opener that names only mdsacc= and loc= learns the names and
// the directory path. A stored record is applied only after its decoder has
// checked it (instance_records.h); a damaged one ends the open with 90 or
// 92 and the failing field as the detail, never with garbage in the block.
//
// Callers: MDS_Initialize opens the file after the process and slot locks;
// Mds_Terminate closes it (also in its clean-up mode after a failed start).
// The file and both zlib streams live in the instance block; all Berkeley
// DB work goes through the storage layer.
#pragma once

#include <cstdint>

#include "spi/mds_feedback.h"

struct CTL_DSC;

// The names stored when the creating URI gives none.
constexpr char MDS_DEFAULT_LOGICAL_NAME[] = "tavdflt";
constexpr char MDS_DEFAULT_OWNER_NAME[] = "tavAgent";

// Sets up the deflate (94) and inflate (97) streams, opens "ebds.mds"
// (creating it exclusively when the instance is being created), then writes
// both records with the defaults applied, or reads both.
int32_t Mds_CtlFileOpen(CTL_DSC* ctl, MDS_FEEDBACK* fb);

// Closes the file when it is open and ends both streams. It removes the
// file in discard mode, and in the clean-up mode of a failed create when
// this instance made it. The close's result, else the removal's.
int32_t Mds_CtlFileClose(CTL_DSC* ctl, MDS_FEEDBACK* fb, uint32_t mode);

// Builds, deflates (95) and stores (91 / 93) one record.
int32_t Mds_IdrRecWrite(CTL_DSC* ctl, MDS_FEEDBACK* fb);
int32_t Mds_MdlRecWrite(CTL_DSC* ctl, MDS_FEEDBACK* fb);

// Gets (90 / 92), inflates (98), checks (90 / 92) and applies one record:
// IdrRec its two names; MdlRec the directory path, which the location
// replaces when jspec= and uld= are in force.
int32_t Mds_IdrRecRead(CTL_DSC* ctl, MDS_FEEDBACK* fb);
int32_t Mds_MdlRecRead(CTL_DSC* ctl, MDS_FEEDBACK* fb);
