// The container requests of an instance's control handle: create, drop and
// describe, each run through the administration frame (adm_frame.h).
//
// Vector slots 9, 10 and 11 of MDS_CTL_HDL. Every one takes the handle
// first and the caller's flag word last (MDS_ADM_TIMING: report the
// instance's request totals); none lets an exception out.
#pragma once

#include <cstdint>

#include "mds/admin/ctn_blocks.h"
#include "mds/storage/mds_ctl_hdl.h"
#include "spi/mds_feedback.h"

extern "C" {

// Creates the container named in `input`, kept at its location (the
// instance's directory path when none is given); the new number goes into
// the input. 0; 10 ("MDS_INP_CTN"); 12; 200; 204 and 205 ("CTN DIRLOC") for
// a location of the wrong length or holding a NUL; 210, 211 for a bad name;
// 212 when another request holds the name's lock (or lock conflicts
// outlast the retry); 213 for a name that exists; 121 for the 8193rd
// container; 800 ("DIR_CTNDEF"); the directory's codes.
int32_t AdmCreCtn(MDS_CTL_HDL* hdl, MDS_INP_CTN* input, MDS_FEEDBACK* fb, uint32_t flags);

// Drops the container of `ref` with every table set it holds: their
// records go in one transaction, their files once it has committed, and
// the table definitions lose their table-set slots. 0; 10
// ("MDS_EXT_CTNREF"); 12; 200; 210; 211; 212; 214 for an unknown name; the
// directory's codes.
int32_t AdmDrpCtn(MDS_CTL_HDL* hdl, MDS_EXT_CTNREF* ref, MDS_FEEDBACK* fb, uint32_t flags);

// Describes the container of `ref`: `*description` receives a new MDS_MCTN
// (one C-heap block, released by the caller with free()), or null on
// failure. 0 (on an instance without transactions 1 with WCode 1 when the
// container holds no table sets); 10 ("MDS_EXT_CTNREF", "ppMCtn"); 12; 200;
// 210; 211; 212; 214; 800 ("MDS_MCTN"); the directory's codes.
int32_t AdmDscCtn(MDS_CTL_HDL* hdl, MDS_EXT_CTNREF* ref, MDS_MCTN** description,
                  MDS_FEEDBACK* fb, uint32_t flags);

// Their places in the handle's slots, and the types a caller casts a slot
// to.
enum MdsCtlContainerSlot : int {
  MDS_CTL_SLOT_ADMCRECTN = 9,
  MDS_CTL_SLOT_ADMDRPCTN = 10,
  MDS_CTL_SLOT_ADMDSCCTN = 11,
};
typedef int32_t (*PFN_AdmCreCtn)(MDS_CTL_HDL* hdl, MDS_INP_CTN* input, MDS_FEEDBACK* fb,
                                 uint32_t flags);
typedef int32_t (*PFN_AdmDrpCtn)(MDS_CTL_HDL* hdl, MDS_EXT_CTNREF* ref, MDS_FEEDBACK* fb,
                                 uint32_t flags);
typedef int32_t (*PFN_AdmDscCtn)(MDS_CTL_HDL* hdl, MDS_EXT_CTNREF* ref, MDS_MCTN** description,
                                 MDS_FEEDBACK* fb, uint32_t flags);

}  // extern "C"
